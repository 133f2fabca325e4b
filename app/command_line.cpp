#include "command_line.h"

#include "command_line_texts.h"
#include "form.h"
#include "no_port.h"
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

constexpr std::string_view NoPrivilegeDrop =
    "lptpanel: could not give up privileges; refusing to run.\n";

// Qt's own options, which the application object reads from the same command line.
constexpr const char* QtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "qmljsdebugger", "session", "display", "geometry",
    "title", "name", "visual", "style", "stylesheet"};
constexpr const char* QtFlags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount",
                                   "testability"};

void describeOptions(QCommandLineParser& parser) {
    using namespace command_line_texts;
    // As Qt reads its own: "-platform xcb" is one option, not eight letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(qtText(Description));
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        qtText(HelpOption)));
    parser.addOption(QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                                        qtText(VersionOption)));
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


// Help, version or the complaint about a bad option. Qt's parser words its part in Russian
// once Qt's Russian texts are loaded, which needs an application object: one is made here
// unless the caller has one.
int answerWithoutRunning(int argc, char** argv, const QStringList& arguments,
                         const CommandLine& options, const Startup& startup) {
    std::unique_ptr<QCoreApplication> ownApplication;
    if (!QCoreApplication::instance())
        ownApplication = std::make_unique<QCoreApplication>(argc, argv);
    loadTranslations();

    QCommandLineParser parser;
    describeOptions(parser);
    parser.parse(arguments);
    switch (options.action) {
    case CommandLine::Action::ShowHelp:
        startup.out << parser.helpText().toStdString();
        return 0;
    case CommandLine::Action::ShowVersion:
        startup.out << "lptpanel " << LPTPANEL_VERSION << '\n';
        return 0;
    case CommandLine::Action::Refuse:
    case CommandLine::Action::Run:
        break;
    }
    const QString error = options.error.isEmpty() ? parser.errorText() : options.error;
    startup.err << command_line_texts::Prefix << error.toStdString() << '\n'
                << command_line_texts::SeeHelp << '\n';
    return 2;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments, const PortList& ports) {
    QCommandLineParser parser;
    describeOptions(parser);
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

std::string captionFor(std::string_view caption, const PortChoice& port) {
    std::string result(caption);
    if (port.kind != PortChoice::Kind::Parport || port.number != 0)
        result += std::string(command_line_texts::CaptionSeparator) + port.device;
    return result;
}

int startLptpanel(int argc, char** argv, const Startup& startup) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine options = parseCommandLine(arguments, startup.ports);
    if (options.action != CommandLine::Action::Run) {
        // Neither help nor a complaint needs the port or a privilege.
        if (!startup.leavePrivileges()) {
            startup.err << NoPrivilegeDrop;
            return 1;
        }
        return answerWithoutRunning(argc, argv, arguments, options, startup);
    }

    // The port is taken while the process is still alone and may be privileged; the window
    // never runs with a privilege, nor as root for a caller who came through sudo or pkexec.
    const std::string caption = captionFor(texts::Caption, options.port);
    if (options.port.kind == PortChoice::Kind::UsbPrinter) {
        // usblp speaks only the printer protocol: there is nothing to open for lines.
        if (!startup.leavePrivileges()) {
            startup.err << NoPrivilegeDrop;
            return 1;
        }
        NoPort none;
        return startup.run(argc, argv, none, {PortProblem::PrinterOnlyAdapter}, caption, {});
    }
    AcquiredPort acquired = startup.acquire(options.port.number);
    bool left = startup.leavePrivileges();
    // Capabilities belong to each thread: the port thread would keep a file capability.
    if (left && acquired.runOnPortThread)
        acquired.runOnPortThread([&] { left = startup.leavePrivileges(); });
    if (!left) {
        startup.err << NoPrivilegeDrop;
        return 1;
    }
    PortReacquirer reacquire = [reacquirePort = startup.reacquire, number = options.port.number] {
        return reacquirePort(number);
    };
    return startup.run(argc, argv, *acquired.port, acquired.failure, caption,
                       std::move(reacquire));
}
