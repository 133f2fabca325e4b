#include "lptctl.h"

#include "cli_texts.h"
#include "commands.h"
#include "line_limits.h"
#include "number_text.h"
#include "port_hints.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace {

int badUsage(CliEnvironment& env, const std::string& message) {
    env.err << cli_texts::Prefix << message << cli_texts::NothingWritten << '\n'
            << cli_texts::SeeHelp << '\n';
    return exit_status::BadUsage;
}

void translateHelp(CLI::App& app) {
    const auto formatter = app.get_formatter();
    formatter->label("Usage", "Использование");
    formatter->label("OPTIONS", "ПАРАМЕТРЫ");
    formatter->label("SUBCOMMAND", "КОМАНДА");
    formatter->label("SUBCOMMANDS", "КОМАНДЫ");
    formatter->label("Positionals", "Аргументы");
    formatter->label("REQUIRED", "(обязательно)");
    formatter->label("TEXT", "ТЕКСТ");
    formatter->column_width(34);
}

// CLI11's own messages are English; the common ones are said again in Russian.
std::string describe(const CLI::ParseError& error) {
    std::string what = error.what();
    const std::size_t colon = what.find(": ");
    const std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        if (what.find("subcommand") != std::string::npos)
            return std::string(cli_texts::NoCommand);
        return std::string(cli_texts::Missing) + what.substr(0, what.find(' '));
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error))
        return std::string(cli_texts::Unexpected) + detail;
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error))
        return std::string(cli_texts::ValueCount) + what;
    return what;
}

} // namespace

int exitStatusFor(PortProblem problem) {
    switch (problem) {
    case PortProblem::None:
        return exit_status::Ok;
    case PortProblem::NoPort:
        return exit_status::NoPort;
    case PortProblem::PermissionDenied:
        return exit_status::PermissionDenied;
    case PortProblem::UsedByOtherCopy:
        return exit_status::UsedByOtherCopy;
    case PortProblem::HeldByOtherProgram:
        return exit_status::HeldByOtherProgram;
    case PortProblem::RawAccessRefused:
        return exit_status::RawAccessRefused;
    case PortProblem::KernelLockdown:
        return exit_status::KernelLockdown;
    case PortProblem::OwnedByDriver:
        return exit_status::OwnedByDriver;
    }
    return exit_status::Failure; // not a PortProblem at all
}

int runLptctl(const std::vector<std::string>& args, CliEnvironment& env) {
    namespace texts = cli_texts;
    CLI::App app{std::string(texts::Description), "lptctl"};
    translateHelp(app);
    app.option_defaults()->group("Параметры");
    app.set_help_flag("-h,--help", std::string(texts::HelpOption));
    app.footer(std::string(texts::Footer));
    app.require_subcommand(1);
    app.fallthrough(); // --port may also follow the command
    app.failure_message([](const CLI::App*, const CLI::Error& error) { return error.what(); });

    std::string portText = "0";
    app.add_option("--port", portText, std::string(texts::PortOption))
        ->type_name("N|/dev/parportN");

    CLI::App* read = app.add_subcommand("read", std::string(texts::ReadCommand));
    bool json = false;
    read->add_flag("--json", json, std::string(texts::JsonOption));

    CLI::App* set = app.add_subcommand("set", std::string(texts::SetCommand));
    std::vector<std::string> setItems;
    set->add_option("ЗНАЧЕНИЯ", setItems, std::string(texts::SetItems))->required()->type_name("");
    bool hold = false;
    set->add_flag("--hold", hold, std::string(texts::HoldOption));

    CLI::App* watch = app.add_subcommand("watch", std::string(texts::WatchCommand));
    std::string intervalText = "1ms";
    std::string formatText = "text";
    std::string durationText;
    watch->add_option("--interval", intervalText, std::string(texts::IntervalOption))
        ->type_name("T");
    watch->add_option("--format", formatText, std::string(texts::FormatOption))
        ->type_name("text|csv|jsonl");
    watch->add_option("--duration", durationText, std::string(texts::DurationOption))
        ->type_name("T");

    CLI::App* pulse = app.add_subcommand("pulse", std::string(texts::PulseCommand));
    std::string lineText;
    std::string highText;
    std::string lowText;
    std::string countText = "1";
    pulse->add_option("ЛИНИЯ", lineText, std::string(texts::PulseLine))->required()->type_name("");
    pulse->add_option("--high", highText, std::string(texts::HighOption))
        ->required()
        ->type_name("T");
    pulse->add_option("--low", lowText, std::string(texts::LowOption))->required()->type_name("T");
    pulse->add_option("--count", countText, std::string(texts::CountOption))->type_name("N");

    CLI::App* ports = app.add_subcommand("ports", std::string(texts::PortsCommand));
    for (CLI::App* command : {read, set, watch, pulse, ports}) {
        command->group("Команды");
        command->footer("");
        command->get_help_ptr()->group("Параметры");
    }
    set->footer(std::string(texts::ControlResetNote));

    try {
        // CLI11 takes the arguments last first and without the program's name.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        if (!reversed.empty())
            reversed.pop_back();
        app.parse(std::move(reversed));
    } catch (const CLI::CallForHelp&) {
        env.out << app.help();
        return env.out.flush() ? exit_status::Ok : exit_status::Failure;
    } catch (const CLI::ParseError& error) {
        env.err << texts::Prefix << texts::BadArguments << describe(error) << '\n'
                << texts::SeeHelp << '\n';
        return exit_status::BadUsage;
    }

    // Every value is checked before the port is taken: a bad one leaves the port untouched.
    const Parsed<unsigned> portNumber = parsePort(portText);
    if (!portNumber.value)
        return badUsage(env, portNumber.error);

    SetPlan plan;
    if (set->parsed()) {
        const Parsed<SetPlan> parsed = parseSetItems(setItems);
        if (!parsed.value)
            return badUsage(env, parsed.error);
        plan = *parsed.value;
    }
    WatchOptions watchOptions;
    if (watch->parsed()) {
        const auto interval = parsePeriod(intervalText, "--interval");
        const auto format = parseFormat(formatText);
        const auto duration = durationText.empty()
                                  ? Parsed<std::chrono::nanoseconds>{std::chrono::nanoseconds{}, {}}
                                  : parsePeriod(durationText, "--duration");
        for (const std::string* error : {&interval.error, &format.error, &duration.error})
            if (!error->empty())
                return badUsage(env, *error);
        watchOptions.interval = *interval.value;
        watchOptions.format = *format.value;
        if (!durationText.empty())
            watchOptions.duration = *duration.value;
    }
    PulseOptions pulseOptions;
    if (pulse->parsed()) {
        const auto line = parseOutputLine(lineText);
        const auto high = parsePeriod(highText, "--high");
        const auto low = parsePeriod(lowText, "--low");
        const std::optional<int> count = StrToInt(countText);
        const std::string countError =
            count && *count >= 0 ? std::string()
                                 : fillText(texts::BadNumber, {countText, "2147483647", "--count"});
        for (const std::string* error : {&line.error, &high.error, &low.error, &countError})
            if (!error->empty())
                return badUsage(env, *error);
        pulseOptions = {*line.value, *high.value, *low.value, static_cast<unsigned>(*count)};
    }

    if (ports->parsed()) {
        if (!env.dropPrivileges()) {
            env.err << texts::Prefix << texts::PrivilegesKept << '\n';
            return exit_status::Failure;
        }
        return listPorts(env);
    }

    const AcquiredPort acquired = env.acquire(*portNumber.value);
    // Ctrl-C or SIGTERM during the claim's wait cuts it short with EINTR, as its bound would:
    // that is the user's stop, not another program holding the port.
    if (env.stop.load())
        return exit_status::Ok;
    if (acquired.failure.problem != PortProblem::None) {
        // The hint names /dev/parport0, the window's port; the path says which one was tried.
        env.err << texts::Prefix << ppdevPath(*portNumber.value) << ": "
                << portHint(acquired.failure) << '\n';
        return exitStatusFor(acquired.failure.problem);
    }
    if (!env.dropPrivileges()) {
        env.err << texts::Prefix << texts::PrivilegesKept << '\n';
        return exit_status::Failure;
    }

    CommandPort port(*acquired.port);
    int status = exit_status::Ok;
    if (read->parsed())
        status = readPort(port, json, env);
    else if (set->parsed())
        status = setOutputs(port, plan, hold, env);
    else if (watch->parsed())
        status = watchStatus(port, watchOptions, env);
    else
        status = pulseLine(port, pulseOptions, env);
    if (port.failure) {
        env.err << texts::Prefix << ppdevPath(*portNumber.value) << ": "
                << portHint({}, *port.failure) << '\n';
        return exit_status::StoppedAnswering;
    }
    return status;
}
