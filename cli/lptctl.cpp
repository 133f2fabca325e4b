#include "lptctl.h"

#include "cli_texts.h"
#include "commands.h"
#include "line_limits.h"
#include "line_reader.h"
#include "loopback_plug.h"
#include "port_hints.h"
#include "realtime.h"
#include "run_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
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

// The first word that is neither an option nor an option's value: where a command belongs.
std::optional<std::string> firstWord(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--port") {
            ++i;
            continue;
        }
        if (!args[i].starts_with("-"))
            return args[i];
    }
    return std::nullopt;
}

// CLI11's own messages are English; the common ones are said again in Russian.
std::string describe(const CLI::ParseError& error, const std::vector<std::string>& args) {
    std::string what = error.what();
    const std::size_t colon = what.find(": ");
    const std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
    if (dynamic_cast<const CLI::RequiredError*>(&error)) {
        if (what.find("subcommand") != std::string::npos) {
            // Only a word that is no command can leave the command missing.
            if (const std::optional<std::string> word = firstWord(args))
                return fillText(cli_texts::UnknownCommand, {*word});
            return std::string(cli_texts::NoCommand);
        }
        return std::string(cli_texts::Missing) + what.substr(0, what.find(' '));
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error))
        return std::string(cli_texts::Unexpected) + detail;
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error))
        return std::string(cli_texts::ValueCount) + what;
    return what;
}

// One subcommand: its options as CLI11 collects them, the step that turns them into the
// command's options (every value checked before the port is taken), and the run.
class Command {
public:
    explicit Command(CLI::App& app)
        : m_app(app) {}
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;
    virtual ~Command() = default;

    bool chosen() const { return m_app.parsed(); }
    // Empty when every value is good; else the whole message.
    virtual std::string parseOptions() { return {}; }
    virtual bool needsPort() const { return true; }
    virtual bool realtime() const { return false; }
    virtual int run(CommandPort& port, CliEnvironment& env) = 0;
    virtual int runWithoutPort(CliEnvironment&) { return exit_status::Failure; }

protected:
    CLI::App& m_app;
};

CLI::App& addCommand(CLI::App& app, std::string_view name, std::string_view description) {
    CLI::App* command = app.add_subcommand(std::string(name), std::string(description));
    command->group("Команды");
    command->footer("");
    command->get_help_ptr()->group("Параметры");
    return *command;
}

class ReadCommand final : public Command {
public:
    explicit ReadCommand(CLI::App& app)
        : Command(addCommand(app, "read", cli_texts::ReadCommand)) {
        m_app.add_flag("--json", m_json, std::string(cli_texts::JsonOption));
    }
    int run(CommandPort& port, CliEnvironment& env) override { return readPort(port, m_json, env); }

private:
    bool m_json = false;
};

class SetCommand final : public Command {
public:
    explicit SetCommand(CLI::App& app)
        : Command(addCommand(app, "set", cli_texts::SetCommand)) {
        m_app.add_option("ЗНАЧЕНИЯ", m_items, std::string(cli_texts::SetItems))
            ->required()
            ->type_name("");
        m_app.add_flag("--hold", m_hold, std::string(cli_texts::HoldOption));
        m_app.footer(std::string(cli_texts::ControlResetNote) + "\n\n" +
                     std::string(cli_texts::SetExamples));
    }
    std::string parseOptions() override {
        Parsed<SetPlan> parsed = parseSetItems(m_items);
        if (!parsed.value)
            return parsed.error;
        m_plan = *parsed.value;
        return {};
    }
    int run(CommandPort& port, CliEnvironment& env) override {
        return setOutputs(port, m_plan, m_hold, env);
    }

private:
    std::vector<std::string> m_items;
    bool m_hold = false;
    SetPlan m_plan;
};

class WatchCommand final : public Command {
public:
    explicit WatchCommand(CLI::App& app)
        : Command(addCommand(app, "watch", cli_texts::WatchCommand)) {
        m_app.add_option("--interval", m_interval, std::string(cli_texts::IntervalOption))
            ->type_name("T");
        m_app.add_option("--format", m_format, std::string(cli_texts::FormatOption))
            ->type_name("text|csv|jsonl|vcd");
        m_app.add_option("--duration", m_duration, std::string(cli_texts::DurationOption))
            ->type_name("T");
        m_app.add_flag("--realtime", m_options.realtime, std::string(cli_texts::RealtimeOption));
    }
    bool realtime() const override { return m_options.realtime; }
    std::string parseOptions() override {
        const auto interval = parsePeriod(m_interval, "--interval", PeriodZero::NoWait);
        const auto format = parseFormat(m_format);
        const auto duration = m_duration.empty()
                                  ? Parsed<std::chrono::nanoseconds>{std::chrono::nanoseconds{}, {}}
                                  : parsePeriod(m_duration, "--duration");
        for (const std::string* error : {&interval.error, &format.error, &duration.error})
            if (!error->empty())
                return *error;
        m_options.interval = *interval.value;
        m_options.format = *format.value;
        if (!m_duration.empty())
            m_options.duration = *duration.value;
        return {};
    }
    int run(CommandPort& port, CliEnvironment& env) override {
        return watchStatus(port, m_options, env);
    }

private:
    std::string m_interval = "1ms";
    std::string m_format = "text";
    std::string m_duration;
    WatchOptions m_options;
};

class PulseCommand final : public Command {
public:
    explicit PulseCommand(CLI::App& app)
        : Command(addCommand(app, "pulse", cli_texts::PulseCommand)) {
        m_app.add_option("ЛИНИЯ", m_line, std::string(cli_texts::PulseLine))
            ->required()
            ->type_name("");
        m_app.add_option("--high", m_high, std::string(cli_texts::HighOption))
            ->required()
            ->type_name("T");
        m_app.add_option("--low", m_low, std::string(cli_texts::LowOption))
            ->required()
            ->type_name("T");
        m_app.add_option("--count", m_count, std::string(cli_texts::CountOption))->type_name("N");
        m_app.add_flag("--realtime", m_realtime, std::string(cli_texts::RealtimeOption));
    }
    bool realtime() const override { return m_realtime; }
    std::string parseOptions() override {
        const auto line = parseOutputLine(m_line);
        const auto high = parsePeriod(m_high, "--high", PeriodZero::NoWait);
        const auto low = parsePeriod(m_low, "--low", PeriodZero::NoWait);
        const auto count = parseCount(m_count);
        for (const std::string* error : {&line.error, &high.error, &low.error, &count.error})
            if (!error->empty())
                return *error;
        m_options = {*line.value, *high.value, *low.value, *count.value, m_realtime};
        return {};
    }
    int run(CommandPort& port, CliEnvironment& env) override {
        return pulseLine(port, m_options, env);
    }

private:
    std::string m_line;
    std::string m_high;
    std::string m_low;
    std::string m_count = "1";
    bool m_realtime = false;
    PulseOptions m_options;
};

class RunCommand final : public Command {
public:
    explicit RunCommand(CLI::App& app)
        : Command(addCommand(app, "run", cli_texts::RunCommand)) {
        m_app.add_option("--format", m_format, std::string(cli_texts::RunFormatOption))
            ->type_name("jsonl|text");
        m_app.add_flag("--watch", m_options.watch, std::string(cli_texts::RunWatchOption));
        m_app.add_option("--interval", m_interval, std::string(cli_texts::RunIntervalOption))
            ->type_name("T");
        m_app.add_flag("--restore", m_options.restore, std::string(cli_texts::RestoreOption));
        m_app.add_option("--input", m_options.fifo, std::string(cli_texts::InputOption))
            ->type_name("FIFO");
        m_app.add_option("--vcd", m_vcdPath, std::string(cli_texts::VcdOption))->type_name("FILE");
        m_app.footer(std::string(cli_texts::RunFooter));
    }
    std::string parseOptions() override {
        const auto format = parseRunFormat(m_format);
        const auto interval = parsePeriod(m_interval, "--interval");
        for (const std::string* error : {&format.error, &interval.error})
            if (!error->empty())
                return *error;
        m_options.format = *format.value;
        m_options.interval = *interval.value;
        return {};
    }
    // The pipe and the file are opened as the caller, once privileges are given up.
    int run(CommandPort& port, CliEnvironment& env) override {
        int input = env.input;
        if (!m_options.fifo.empty()) {
            input = openFifo(m_options.fifo);
            if (input < 0) {
                env.err << cli_texts::Prefix
                        << fillText(cli_texts::InputFailed, {m_options.fifo, std::strerror(errno)})
                        << cli_texts::NothingWritten << '\n';
                return exit_status::BadUsage;
            }
        }
        std::ofstream vcd;
        if (!m_vcdPath.empty()) {
            vcd.open(m_vcdPath, std::ios::out | std::ios::trunc);
            if (!vcd) {
                env.err << cli_texts::Prefix << fillText(cli_texts::VcdFailed, {m_vcdPath})
                        << cli_texts::NothingWritten << '\n';
                return exit_status::Failure;
            }
        }
        int status = runLines(port, m_options, input, m_vcdPath.empty() ? nullptr : &vcd, env);
        if (!m_vcdPath.empty()) {
            vcd.close();
            if (!vcd && status != exit_status::StoppedAnswering) {
                env.err << cli_texts::Prefix << fillText(cli_texts::VcdFailed, {m_vcdPath}) << '\n';
                status = exit_status::Failure;
            }
        }
        return status;
    }

private:
    std::string m_format = "jsonl";
    std::string m_interval = "1ms";
    std::string m_vcdPath;
    RunOptions m_options;
};

class PortsCommand final : public Command {
public:
    explicit PortsCommand(CLI::App& app)
        : Command(addCommand(app, "ports", cli_texts::PortsCommand)) {}
    bool needsPort() const override { return false; }
    int run(CommandPort&, CliEnvironment&) override { return exit_status::Failure; }
    int runWithoutPort(CliEnvironment& env) override { return listPorts(env); }
};

int refuseKeptPrivileges(CliEnvironment& env) {
    env.err << cli_texts::Prefix << cli_texts::PrivilegesKept << '\n';
    return exit_status::Failure;
}

} // namespace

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
    const CLI::Option* portOption =
        app.add_option("--port", portText, std::string(texts::PortOption))
            ->type_name("N|/dev/parportN|sim");
    app.set_version_flag("--version", "lptctl " LPTCTL_VERSION, std::string(texts::VersionOption));

    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<ReadCommand>(app));
    commands.push_back(std::make_unique<SetCommand>(app));
    commands.push_back(std::make_unique<WatchCommand>(app));
    commands.push_back(std::make_unique<PulseCommand>(app));
    commands.push_back(std::make_unique<RunCommand>(app));
    commands.push_back(std::make_unique<PortsCommand>(app));

    try {
        // CLI11 takes the arguments last first and without the program's name.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        if (!reversed.empty())
            reversed.pop_back();
        app.parse(std::move(reversed));
    } catch (const CLI::CallForHelp&) {
        env.out << app.help();
        return env.out.flush() ? exit_status::Ok : exit_status::Failure;
    } catch (const CLI::CallForVersion& version) {
        env.out << version.what() << '\n';
        return env.out.flush() ? exit_status::Ok : exit_status::Failure;
    } catch (const CLI::ParseError& error) {
        env.err << texts::Prefix << texts::BadArguments << describe(error, args) << '\n'
                << texts::SeeHelp << '\n';
        return exit_status::BadUsage;
    }

    // Every value is checked before the port is taken: a bad one leaves the port untouched.
    const Parsed<PortChoice> portChoice = parsePort(portText);
    if (!portChoice.value)
        return badUsage(env, portChoice.error);
    const PortChoice& choice = *portChoice.value;
    const auto chosen = std::find_if(commands.begin(), commands.end(),
                                     [](const auto& command) { return command->chosen(); });
    if (chosen == commands.end())
        return badUsage(env, std::string(texts::NoCommand));
    Command& command = **chosen;
    if (const std::string error = command.parseOptions(); !error.empty())
        return badUsage(env, error);

    if (!command.needsPort()) {
        if (portOption->count() > 0)
            return badUsage(env, std::string(texts::PortsTakeNoPort));
        if (!env.dropPrivileges())
            return refuseKeptPrivileges(env);
        return command.runWithoutPort(env);
    }

    if (choice.kind == PortChoice::Kind::UsbPrinter) {
        env.err << texts::Prefix << choice.device << ": "
                << portHint(PortAcquisitionFailure{PortProblem::PrinterOnlyAdapter}) << '\n';
        return exit_status::PrinterOnlyAdapter;
    }
    if (choice.kind == PortChoice::Kind::Simulated) {
        const std::unique_ptr<SimulatedPort> simulated = makeLoopbackPort();
        if (!env.dropPrivileges())
            return refuseKeptPrivileges(env);
        CommandPort port(*simulated);
        return command.run(port, env);
    }

    const AcquiredPort acquired = env.acquire(choice.number);
    // Ctrl-C or SIGTERM during the claim's wait cuts it short with EINTR, as its bound would:
    // that is the user's stop, not another program holding the port.
    if (env.stop.load())
        return exit_status::Ok;
    if (acquired.failure.problem != PortProblem::None) {
        env.err << texts::Prefix << choice.device << ": "
                << portHint(choice.number, acquired.failure) << '\n';
        return exitStatusFor(acquired.failure.problem);
    }
    // Before the drop: what a root start may have, the command keeps.
    if (command.realtime())
        if (const std::string refused = enterRealtime(env.realtime); !refused.empty())
            env.err << texts::Prefix << refused << std::endl;
    if (!env.dropPrivileges())
        return refuseKeptPrivileges(env);

    CommandPort port(*acquired.port);
    const int status = command.run(port, env);
    if (port.failure) {
        env.err << texts::Prefix << choice.device << ": "
                << portHint(choice.number, {}, *port.failure) << '\n';
        return exit_status::StoppedAnswering;
    }
    return status;
}
