#include "command_line.h"

#include "command_line_texts.h"
#include "no_port.h"
#include "qt_text.h"
#include "shell.h"
#include "texts.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Qt's own options, which the application object reads from the same command line.
constexpr const char* QtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "qmljsdebugger", "session", "display", "geometry",
    "title", "name", "visual", "style", "stylesheet"};
constexpr const char* QtFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount",
                                   "testability"};

std::string_view nameOf(Program program) {
    return program == Program::Demo ? command_line_texts::DemoName : command_line_texts::Name;
}

void describeOptions(QCommandLineParser& parser, Program program) {
    using namespace command_line_texts;
    // As Qt reads its own: "-platform xcb" is one option, not eight letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        qtText(program == Program::Demo ? DemoDescription : Description));
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        qtText(HelpOption)));
    parser.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                                        qtText(VersionOption)));
    if (program == Program::Demo)
        parser.addOption(QCommandLineOption(QStringLiteral("trace-status"),
                                            qtText(TraceStatusOption), qtText(TraceStatusValue)));
    else
        parser.addOption(QCommandLineOption(QStringLiteral("port"), qtText(PortOption),
                                            qtText(PortValue), QStringLiteral("0")));
    for (const char* name : QtOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), {}, QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : QtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Gives up every privilege, on the port thread as well when the port has one (capabilities
// belong to each thread: it would keep a file capability); says so when a step fails.
bool leavePrivileges(const Startup& startup, const AcquiredPort* acquired = nullptr) {
    bool left = startup.leavePrivileges();
    if (left && acquired && acquired->runOnPortThread)
        acquired->runOnPortThread([&] { left = startup.leavePrivileges(); });
    if (!left)
        startup.err << command_line_texts::Name << ": " << command_line_texts::NoPrivilegeDrop
                    << '\n';
    return left;
}

} // namespace

QStringList commandLineArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

CommandLine parseCommandLine(const QStringList& arguments, Program program, const PortList& ports) {
    QCommandLineParser parser;
    describeOptions(parser, program);
    CommandLine result;
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Refuse;
        return result;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        result.action = CommandLine::Action::ShowHelp;
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        result.action = CommandLine::Action::ShowVersion;
        return result;
    }
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
        result.action = CommandLine::Action::Refuse;
        result.error = qtText(command_line_texts::ExtraArgument).arg(extra.front());
        return result;
    }
    if (program == Program::Demo) {
        result.traceStatus = parser.value(QStringLiteral("trace-status"));
        return result;
    }
    const QString port = parser.value(QStringLiteral("port"));
    const PortLookup lookup = resolvePortName(
        port.toStdString(), ports ? ports : [] { return registeredPorts(realPortSystem()); });
    if (!lookup.choice) {
        result.action = CommandLine::Action::Refuse;
        result.error = lookup.refusal.empty() ? qtText(command_line_texts::BadPort).arg(port)
                                              : qtText(lookup.refusal);
        return result;
    }
    // The simulated port is the demo's, a program of its own.
    if (lookup.choice->kind == PortChoice::Kind::Simulated) {
        result.action = CommandLine::Action::Refuse;
        result.error = qtText(command_line_texts::SimulatedIsDemo);
        return result;
    }
    result.port = *lookup.choice;
    return result;
}

// Qt's parser words its part in Russian once Qt's Russian texts are loaded, which needs an
// application object: one is made here unless the caller has one.
int answerWithoutWindow(int argc, char** argv, const CommandLine& options, Program program,
                        std::ostream& out, std::ostream& err) {
    std::unique_ptr<QCoreApplication> ownApplication;
    if (!QCoreApplication::instance())
        ownApplication = std::make_unique<QCoreApplication>(argc, argv);
    loadTranslations();

    QCommandLineParser parser;
    describeOptions(parser, program);
    parser.parse(commandLineArguments(argc, argv));
    switch (options.action) {
    case CommandLine::Action::ShowHelp:
        out << parser.helpText().toStdString();
        return 0;
    case CommandLine::Action::ShowVersion:
        out << nameOf(program) << ' ' << LPTPANEL_VERSION << '\n';
        return 0;
    case CommandLine::Action::Refuse:
    case CommandLine::Action::Run:
        break;
    }
    const QString error = options.error.isEmpty() ? parser.errorText() : options.error;
    std::string seeHelp(command_line_texts::SeeHelp);
    seeHelp.replace(seeHelp.find("{}"), 2, nameOf(program));
    err << nameOf(program) << ": " << error.toStdString() << '\n' << seeHelp << '\n';
    return 2;
}

std::string captionFor(std::string_view caption, const PortChoice& port) {
    std::string result(caption);
    if (port.kind != PortChoice::Kind::Parport || port.number != 0)
        result += std::string(command_line_texts::CaptionSeparator) + port.device;
    return result;
}

int startLptpanel(int argc, char** argv, const Startup& startup) {
    const CommandLine options =
        parseCommandLine(commandLineArguments(argc, argv), Program::Lptpanel, startup.ports);
    if (options.action != CommandLine::Action::Run) {
        // Neither help nor a complaint needs the port or a privilege.
        if (!leavePrivileges(startup))
            return 1;
        return answerWithoutWindow(argc, argv, options, Program::Lptpanel, startup.out,
                                   startup.err);
    }

    // The port is taken while the process is still alone and may be privileged; the window
    // never runs with a privilege, nor as root for a caller who came through sudo or pkexec.
    const std::string caption = captionFor(texts::Caption, options.port);
    if (options.port.kind == PortChoice::Kind::UsbPrinter) {
        // usblp speaks only the printer protocol: there is nothing to open for lines.
        if (!leavePrivileges(startup))
            return 1;
        NoPort none;
        return startup.run(argc, argv, none, {PortProblem::PrinterOnlyAdapter}, caption, {});
    }
    AcquiredPort acquired = startup.acquire(options.port.number);
    if (!leavePrivileges(startup, &acquired))
        return 1;
    PortReacquirer reacquire = [reacquirePort = startup.reacquire, number = options.port.number] {
        return reacquirePort(number);
    };
    return startup.run(argc, argv, *acquired.port, acquired.failure, caption,
                       std::move(reacquire));
}
