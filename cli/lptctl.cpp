#include "lptctl.h"

#include "cli_texts.h"
#include "loopback_plug.h"
#include "option_values.h"
#include "parport_list.h"
#include "port_hints.h"
#include "usage_error.h"
#include "verb.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

// Each verb's own file defines its maker; the help lists the verbs in this order.
VerbMaker readVerb, setVerb, watchVerb, pulseVerb, runVerb, portsVerb, doctorVerb;

namespace {

int badUsage(CliEnvironment& env, const UsageError& error) {
    reportError(env, error.message + std::string(cli_texts::NothingWritten));
    env.err << fillText(cli_texts::SeeHelp, {error.help}) << '\n';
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

// What happened, and that the next command takes the port again: lptctl has no Reset button.
std::string stoppedAnsweringText(const Verdict& verdict) {
    std::string text(cli_texts::StoppedAnswering);
    if (verdict.osError != 0)
        text += "\n" + systemErrorNote(verdict.osError);
    return text;
}

bool portHasIrq(CliEnvironment& env, unsigned number) {
    return registeredIrq(env.system, number, env.root).has_value();
}

int refuseKeptPrivileges(CliEnvironment& env) {
    reportError(env, cli_texts::PrivilegesKept);
    return exit_status::Failure;
}

// Takes the chosen port, gives up what a root start may have, runs the verb on the port and
// says why when the port stopped answering.
int runOnPort(Verb& verb, const PortChoice& choice, CliEnvironment& env) {
    if (choice.kind == PortChoice::Kind::UsbPrinter) {
        reportError(env, choice.device + ": " +
                             portHint(PortAcquisitionFailure{PortProblem::PrinterOnlyAdapter}));
        return exit_status::PrinterOnlyAdapter;
    }
    if (choice.kind == PortChoice::Kind::Simulated) {
        const std::unique_ptr<SimulatedPort> simulated = makeLoopbackPort();
        if (!env.dropPrivileges())
            return refuseKeptPrivileges(env);
        CommandPort port(*simulated, verb.wantsInterrupts() && simulated->hasIrq());
        return verb.run(port, env);
    }

    const AcquiredPort acquired = env.acquire(choice.number);
    // Ctrl-C or SIGTERM during the claim's wait cuts it short with EINTR, as its bound would:
    // that is the user's stop, not another program holding the port.
    if (env.stop.load())
        return exit_status::Ok;
    if (acquired.failure.problem != PortProblem::None) {
        reportError(env, choice.device + ": " + portHint(choice.number, acquired.failure));
        return exitStatusFor(acquired.failure.problem);
    }
    // Before the drop: what a root start may have, the verb keeps.
    if (verb.realtime())
        if (const std::string refused = enterRealtime(env.realtime); !refused.empty())
            reportError(env, refused);
    if (!env.dropPrivileges())
        return refuseKeptPrivileges(env);

    CommandPort port(*acquired.port, verb.wantsInterrupts() && portHasIrq(env, choice.number));
    const int status = verb.run(port, env);
    if (port.stoppedAnswering()) {
        reportError(env, choice.device + ": " + stoppedAnsweringText(port.verdict()));
        return exit_status::StoppedAnswering;
    }
    return status;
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
    app.fallthrough();                              // --port may also follow the command
    app.option_defaults()->disable_flag_override(); // "--json=3" is no flag

    std::string portText = "0";
    const CLI::Option* portOption =
        app.add_option("--port", portText, std::string(texts::PortOption))
            ->type_name(std::string(texts::PortValue));
    app.set_version_flag("--version", "lptctl " LPTCTL_VERSION, std::string(texts::VersionOption));

    std::vector<std::unique_ptr<Verb>> verbs;
    for (VerbMaker* make :
         {readVerb, setVerb, watchVerb, pulseVerb, runVerb, portsVerb, doctorVerb})
        verbs.push_back(make(app));

    if (const std::optional<UsageError> fault = checkCommandLine(app, args))
        return badUsage(env, *fault);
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
        return badUsage(env, describeParseError(app, error));
    }

    // Every value is checked before the port is taken: a bad one leaves the port untouched.
    const Parsed<PortChoice> portChoice =
        parsePort(portText, [&env] { return registeredPorts(env.system, env.root); });
    if (!portChoice.value)
        return badUsage(env, {portChoice.error, "lptctl"});
    const auto chosen =
        std::find_if(verbs.begin(), verbs.end(), [](const auto& verb) { return verb->chosen(); });
    if (chosen == verbs.end())
        return badUsage(env, {std::string(texts::NoCommand), "lptctl"});
    Verb& verb = **chosen;
    const std::string verbHelp = "lptctl " + verb.name();
    if (const std::string error = verb.parseOptions(); !error.empty())
        return badUsage(env, {error, verbHelp});

    if (verb.takesPortItself())
        return verb.runOnChoice(*portChoice.value, env);
    if (!verb.needsPort()) {
        if (portOption->count() > 0)
            return badUsage(env, {std::string(texts::PortsTakeNoPort), verbHelp});
        if (!env.dropPrivileges())
            return refuseKeptPrivileges(env);
        return verb.runWithoutPort(env);
    }
    return runOnPort(verb, *portChoice.value, env);
}
