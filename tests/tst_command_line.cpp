// lptpanel's command line: what it runs, what it answers, and that the port is taken only
// after every option was found valid.
#include "command_line.h"
#include "command_line_texts.h"
#include "fake_port_system.h"
#include "qt_text.h"
#include "texts.h"

#include <QTest>
#include <sstream>
#include <thread>

namespace {

// The world as startLptpanel meets it, every step written down in order.
struct Recorded {
    // Must be declared before system, which is built from it; members are initialised in the order
    // of their declaration.
    FakeMachine machine;
    FakePortSystem system{machine};
    QStringList steps;
    std::string caption;
    // Kept from the run step so that a test can play the window's Reset. It stays empty if run was
    // never reached or was handed an empty one.
    PortReacquirer reacquire;
    PortAcquisitionFailure failure;
    std::ostringstream out;
    std::ostringstream err;
    bool dropFails = false;           // on the main thread
    bool portThreadDropFails = false; // on the raw path's port thread

    // An entry of 0 lets the open succeed. Tests that need the raw path erase the entry for
    // /dev/parport0, after which that device is not there.
    Recorded() { machine.openError = {{"/dev/parport0", 0}, {"/dev/parport1", 0}, {"/dev/parport2", 0}}; }

    // Builds an argument list as main() would receive it and returns the status of
    // startLptpanel(). The program name is added here, so tests pass only the options.
    int start(const QStringList& options) {
        QList<QByteArray> words{"lptpanel"};
        for (const QString& option : options)
            words << option.toLocal8Bit();
        // The pointers refer to the bytes owned by words, so words is filled completely first and
        // lives until the call below is over.
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        // The terminating null that C guarantees after the last argument; it is not part of the
        // count, which comes from words.
        argv.push_back(nullptr);
        // Each of the four callbacks that log a step does so before its work, so steps shows the
        // order even when the work fails. Acquiring and reacquiring go through the real functions
        // on top of the fake system, while run opens no window and only keeps what it was given.
        const Startup startup{
            .acquire =
                [this](unsigned number) {
                    steps << QStringLiteral("acquire %1").arg(number);
                    return acquirePort(RawRights::PortThread, system, number);
                },
            .reacquire =
                [this](unsigned number) {
                    steps << QStringLiteral("reacquire %1").arg(number);
                    return acquirePpdevPort(system, number);
                },
            .leavePrivileges =
                [this] {
                    // The same callback serves both threads, and only the thread id tells which
                    // one is giving up its rights. That lets a test make the drop fail on one
                    // thread and succeed on the other.
                    const bool portThread = std::this_thread::get_id() != machine.ownThread;
                    steps << (portThread ? QStringLiteral("leave privileges on the port thread")
                                         : QStringLiteral("leave privileges"));
                    // True means the privileges were dropped, hence the negation of the failure
                    // flags.
                    return !(portThread ? portThreadDropFails : dropFails);
                },
            .run =
                [this](int, char**, PortAccess&, PortAcquisitionFailure given,
                       std::string_view shown, PortReacquirer again) {
                    steps << QStringLiteral("run");
                    failure = given;
                    // Copied into a string, because the view need not stay valid after run
                    // returns.
                    caption = shown;
                    reacquire = std::move(again);
                    return 0;
                },
            .out = out,
            .err = err,
            .ports = [this] { return registeredPorts(system); }};
        return startLptpanel(static_cast<int>(words.size()), argv.data(), startup);
    }
};

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void options_data();
    void options();
    void portsNamedAsUsersKnowThem_data();
    void portsNamedAsUsersKnowThem();
    void resetTakesTheSamePort();
    void usbPrinterAdapterIsNamedNotOpened();
    void portThreadLeavesPrivilegesToo();
    void demoOptions_data();
    void demoOptions();
    void failedPrivilegeDropStopsTheStart_data();
    void failedPrivilegeDropStopsTheStart();
};

// The texts expected below are Russian, so the default locale is fixed instead of being taken from
// the machine running the test.
void CommandLineTest::initTestCase() {
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

// Each row gives the options and all that may be seen from outside: status, port taken, caption,
// output and complaint. Answers such as the help end with status 0, refusals with 2, and both have
// port -1.
void CommandLineTest::options_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("port"); // -1: the port is not taken
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("out"); // lines the output holds
    QTest::addColumn<QString>("err");     // the complaint; empty: none

    const QString program = qtText(texts::Caption);
    const QStringList none;
    // The full complaint about a port value, with the value quoted as it was typed: bad("-1")
    // begins with «-1».
    const auto bad = [](const QString& port) {
        return "«" + port +
               "» — не порт (номер N, /dev/parportN, адрес вроде 0x378 или LPT1…LPT4).";
    };
    QTest::newRow("no options: the first port") << none << 0 << 0 << program << none << "";
    QTest::newRow("--port 1") << QStringList{"--port", "1"} << 0 << 1
                              << program + " — /dev/parport1" << none << "";
    QTest::newRow("--port=/dev/parport2") << QStringList{"--port=/dev/parport2"} << 0 << 2
                                          << program + " — /dev/parport2" << none << "";
    QTest::newRow("the first port named: caption unchanged")
        << QStringList{"--port", "/dev/parport0"} << 0 << 0 << program << none << "";
    QTest::newRow("the last --port counts")
        << QStringList{"--port", "2", "--port", "1"} << 0 << 1 << program + " — /dev/parport1"
        << none << "";
    // The words offscreen and fusion must be taken as values of Qt's options. Left over, they
    // would be refused as surplus arguments, as the last row of this table shows for a bare word.
    QTest::newRow("Qt's own options pass to Qt")
        << QStringList{"-platform", "offscreen", "-style", "fusion", "-reverse", "--port", "1"}
        << 0 << 1 << program + " — /dev/parport1" << none << "";

    // A selection of lines from the help, each compared whole, so the spacing between the columns
    // counts too.
    const QStringList help{
        "Параметры:",
        "  --port <N|/dev/parportN|АДРЕС|LPTn>  Параллельный порт: номер N, устройство",
        "  -h, --help                           Показать эту справку и выйти.",
        "  -v, --version                        Показать версию программы и выйти."};
    QTest::newRow("--help") << QStringList{"--help"} << 0 << -1 << "" << help << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << -1 << "" << help << "";
    // The help wins over the wrong value: status 0 and no complaint, though x alone would be
    // refused.
    QTest::newRow("--help over a bad port")
        << QStringList{"--port", "x", "--help"} << 0 << -1 << "" << help << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << -1 << ""
                               << QStringList{"lptpanel " LPTPANEL_VERSION} << "";

    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << -1 << "" << none
                                    << "Неизвестный параметр «bogus».";
    // The valid port after the unknown option must not be taken either.
    QTest::newRow("unknown before --port")
        << QStringList{"--bogus", "--port", "1"} << 2 << -1 << "" << none
        << "Неизвестный параметр «bogus».";
    QTest::newRow("--port without its value") << QStringList{"--port"} << 2 << -1 << "" << none
                                              << "Отсутствует значение после «--port».";
    QTest::newRow("--port with a word")
        << QStringList{"--port", "first"} << 2 << -1 << "" << none << bad("first");
    // Written with an equals sign, the value may start with a dash and still reach the port check
    // as "-1", not as an option of its own.
    QTest::newRow("--port negative")
        << QStringList{"--port=-1"} << 2 << -1 << "" << none << bad("-1");
    QTest::newRow("--port /dev/parport alone")
        << QStringList{"--port", "/dev/parport"} << 2 << -1 << "" << none << bad("/dev/parport");
    QTest::newRow("--port another device")
        << QStringList{"--port", "/dev/lp0"} << 2 << -1 << "" << none << bad("/dev/lp0");
    QTest::newRow("--port sim: the demo's, not the window's")
        << QStringList{"--port", "sim"} << 2 << -1 << "" << none
        << "имитация порта («sim») — это окно lptpanel-demo: запустите lptpanel-demo.";
    QTest::newRow("a value for --help") << QStringList{"--help=all"} << 2 << -1 << "" << none
                                        << "Неожиданное значение после «--help».";
    QTest::newRow("an argument") << QStringList{"/dev/parport1"} << 2 << -1 << "" << none
                                 << "Лишний аргумент «/dev/parport1».";
}

// The expected steps are derived from the port column. Port 1 gives "acquire 1", "leave
// privileges", "run"; port -1 leaves only "leave privileges".
void CommandLineTest::options() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(int, port);
    QFETCH(QString, caption);
    QFETCH(QStringList, out);
    QFETCH(QString, err);

    Recorded world;
    QCOMPARE(world.start(arguments), status);

    QStringList steps;
    if (port >= 0)
        steps << QStringLiteral("acquire %1").arg(port);
    // Expected in every row, even for the help or a refused option: the privileges go before
    // anything is answered.
    steps << "leave privileges";
    if (port >= 0)
        steps << "run";
    // Comparing the whole list checks the order as well: the port is acquired while the privileges
    // are still there, and the window runs only after they are gone.
    QCOMPARE(world.steps, steps);
    if (port < 0)
        QCOMPARE(world.machine.log, QStringList()); // no system call reached for a port
    else
        QVERIFY(world.machine.log.startsWith(QStringLiteral("open /dev/parport%1").arg(port)));
    QCOMPARE(fromUtf8(world.caption), caption);

    const QStringList shown = fromUtf8(world.out.str()).split('\n');
    for (const QString& line : out)
        QVERIFY2(shown.contains(line), qPrintable(fromUtf8(world.out.str())));
    // A row without expected lines demands silence, not just the absence of certain lines.
    if (out.isEmpty())
        QCOMPARE(fromUtf8(world.out.str()), QString());
    if (out.contains("Параметры:")) // the usage line names the program as it was started
        QVERIFY(shown.front().startsWith("Использование: ") &&
                shown.front().endsWith(" [параметры]"));
    // The exact comparison also rules out a second complaint after the first.
    if (err.isEmpty())
        QCOMPARE(fromUtf8(world.err.str()), QString());
    else
        QCOMPARE(fromUtf8(world.err.str()), "lptpanel: " + err + "\nСправка: lptpanel --help\n");
}

void CommandLineTest::portsNamedAsUsersKnowThem_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("port"); // -1: refused
    QTest::addColumn<QString>("err");

    QTest::newRow("the motherboard's address") << "0x378" << 0 << "";
    // D010h is 13 * 4096 + 16 = 53264, the base address the test gives parport1; the next row
    // names the same port in decimal.
    QTest::newRow("a PCIe card's address, as Windows writes it") << "D010h" << 1 << "";
    QTest::newRow("the same in decimal") << "53264" << 1 << "";
    QTest::newRow("LPT2") << "LPT2" << 1 << "";
    // 0x278 is 632, which matches neither 888 nor 53264. The complaint lists the ports that do
    // exist, with their addresses in hex and their LPT names.
    QTest::newRow("an address with no port")
        << "0x278" << -1
        << "по адресу 0x278 нет параллельного порта. Порты ядра: parport0 (0x378, LPT1), "
           "parport1 (0xd010, LPT2). Что с портами: lptctl doctor.";
}

// An address or LPTn is looked up among the kernel's ports before anything is opened.
void CommandLineTest::portsNamedAsUsersKnowThem() {
    QFETCH(QString, name);
    QFETCH(int, port);
    QFETCH(QString, err);

    Recorded world;
    // Lays out two kernel ports in the fake /proc. The first number in each file is the address
    // looked up: 888 is 0x378 for parport0, 53264 is 0xd010 for parport1.
    for (const auto& [number, base] : {std::pair{0, "888\t1912\n"}, {1, "53264\t0\n"}}) {
        const std::string folder = "/proc/sys/dev/parport/parport" + std::to_string(number);
        world.machine.addFile(folder + "/base-addr", base);
    }
    QCOMPARE(world.start({"--port", name}), port < 0 ? 2 : 0);
    if (port < 0) {
        QVERIFY(!world.steps.contains("run"));
        // The entries are joined because an open is logged together with its path; contains() on
        // the list itself would match only an entry that is exactly "open".
        QVERIFY(!world.machine.log.join(' ').contains("open"));
        QCOMPARE(fromUtf8(world.err.str()), "lptpanel: " + err + "\nСправка: lptpanel --help\n");
    } else {
        // Only the first step is checked here, since options() already covers the rest of the
        // sequence.
        QCOMPARE(world.steps.first(), QStringLiteral("acquire %1").arg(port));
    }
}

// The window calls the reacquirer without an argument, so the port number from the command line
// must already be bound into it. Port 2 is used because a lost number that fell back to 0 would
// then show.
void CommandLineTest::resetTakesTheSamePort() {
    Recorded world;
    QCOMPARE(world.start({"--port", "2"}), 0);
    QVERIFY(world.reacquire);
    // Without this the log would still begin with the open from the start, and the last check
    // would pass whatever Reset did.
    world.machine.log.clear();
    world.reacquire();
    QCOMPARE(world.steps.last(), "reacquire 2");
    QVERIFY(world.machine.log.startsWith("open /dev/parport2"));
}

// usblp offers no lines: the window says so and tries nothing, Reset included.
void CommandLineTest::usbPrinterAdapterIsNamedNotOpened() {
    Recorded world;
    QCOMPARE(world.start({"--port", "/dev/usb/lp0"}), 0);
    // There is no acquire step at all: the adapter is recognised by its name, yet the window still
    // runs and is given the reason as its failure.
    QCOMPARE(world.steps, (QStringList{"leave privileges", "run"}));
    QCOMPARE(world.machine.log, QStringList());
    QCOMPARE(world.failure.problem, PortProblem::PrinterOnlyAdapter);
    QCOMPARE(fromUtf8(world.caption),
             qtText(texts::Caption) + qtText(command_line_texts::CaptionSeparator) +
                 "/dev/usb/lp0");
    // An empty reacquirer is how the window learns that there is nothing to try again.
    QVERIFY(!world.reacquire);
}

// Capabilities belong to each thread: the raw path's port thread gives up its own as well,
// before the window runs.
void CommandLineTest::portThreadLeavesPrivilegesToo() {
    Recorded world;
    // With the device gone, acquirePort() falls back to the raw registers, which are served by a
    // thread of their own.
    world.machine.openError.erase("/dev/parport0");
    QCOMPARE(world.start({}), 0);
    QVERIFY(world.machine.log.contains("start thread"));
    // Both drops have to come after the port is acquired, since opening the raw registers needs
    // the rights, and both before run.
    QCOMPARE(world.steps, QStringList({"acquire 0", "leave privileges",
                                       "leave privileges on the port thread", "run"}));
}

void CommandLineTest::demoOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("trace");
    using Action = CommandLine::Action;
    QTest::newRow("nothing") << QStringList{} << int(Action::Run) << "";
    QTest::newRow("--trace-status FILE")
        << QStringList{"--trace-status", "reads.txt"} << int(Action::Run) << "reads.txt";
    QTest::newRow("--trace-status=FILE beside Qt's options")
        << QStringList{"-platform", "offscreen", "--trace-status=reads.txt"} << int(Action::Run)
        << "reads.txt";
    // The file given before --help must not be kept: an answer that ends the program leaves the
    // trace empty.
    QTest::newRow("--help") << QStringList{"--trace-status", "x", "--help"} << int(Action::ShowHelp)
                            << "";
    QTest::newRow("--version") << QStringList{"-v"} << int(Action::ShowVersion) << "";
    QTest::newRow("--port is the window's")
        << QStringList{"--port", "0"} << int(Action::Refuse) << "";
}

// Calls the parser directly, without Recorded, since the demo's options are judged by the parsed
// result alone. The program name goes first, as in the argument list of a real start.
void CommandLineTest::demoOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QString, trace);

    const CommandLine options =
        parseCommandLine(QStringList{"lptpanel-demo"} + arguments, Program::Demo);
    QCOMPARE(int(options.action), action);
    QCOMPARE(options.traceStatus, trace);
}

// Covers the ways a start can go: an answer, a refusal, an adapter that is not opened, a ppdev
// port and the raw path. The raw path appears twice because either of its two threads may fail to
// give up its rights.
void CommandLineTest::failedPrivilegeDropStopsTheStart_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("rawPath"); // no /dev/parport0: the registers on a port thread
    QTest::addColumn<bool>("onPortThread");
    QTest::newRow("--help") << QStringList{"--help"} << false << false;
    QTest::newRow("a bad option") << QStringList{"--bogus"} << false << false;
    QTest::newRow("USB printer adapter") << QStringList{"--port", "/dev/usb/lp0"} << false << false;
    QTest::newRow("ppdev port") << QStringList{} << false << false;
    QTest::newRow("raw path, main thread") << QStringList{} << true << false;
    QTest::newRow("raw path, port thread") << QStringList{} << true << true;
}

// Whichever way the start went, a privilege that could not be given up ends it in Russian,
// before any window or answer.
void CommandLineTest::failedPrivilegeDropStopsTheStart() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, rawPath);
    QFETCH(bool, onPortThread);

    Recorded world;
    if (rawPath)
        world.machine.openError.erase("/dev/parport0");
    (onPortThread ? world.portThreadDropFails : world.dropFails) = true;
    // Status 1 sets this apart from a refused option. For --bogus the start ends with 1 instead of
    // 2, and the message about privileges replaces the one about the option.
    QCOMPARE(world.start(arguments), 1);
    QVERIFY(!world.steps.contains("run"));
    // Holds for --help too: the help text must not appear once the drop has failed.
    QCOMPARE(fromUtf8(world.out.str()), QString());
    QCOMPARE(fromUtf8(world.err.str()),
             "lptpanel: не удалось отказаться от привилегий; программа не запущена.\n");
}

// A core application without a GUI is enough, because the run callback never opens a window; the
// test therefore needs no display.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
