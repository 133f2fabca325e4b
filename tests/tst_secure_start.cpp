#include "detached_start.h"
#include "fake_port_system.h"
#include "forked_child.h"
#include "port_acquisition.h"
#include "secure_environment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestSecureStart : public QObject {
    Q_OBJECT

private slots:
    void entryAllowed_data();
    void entryAllowed();
    void secureStartKeepsOnlyAllowedEntries_data();
    void secureStartKeepsOnlyAllowedEntries();
    void pluginPathArguments_data();
    void pluginPathArguments();
    void detachedStartRunsTheHookBeforeTheProgram();
    void detachedStartRunsNoForkHandler();
    void detachedStartOfAMissingProgramFails();
    void detachedStartTellsTheEnd_data();
    void detachedStartTellsTheEnd();
    void detachedStartWaiterHoldsNoDescriptor();
};

void TestSecureStart::entryAllowed_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("display") << "DISPLAY=:0" << true;
    QTest::newRow("wayland socket") << "WAYLAND_DISPLAY=wayland-0" << true;
    QTest::newRow("X authority") << "XAUTHORITY=/home/u/.Xauthority" << true;
    QTest::newRow("session bus") << "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus" << true;
    QTest::newRow("session bus, abstract socket with a guid")
        << "DBUS_SESSION_BUS_ADDRESS=unix:abstract=/tmp/dbus-x,guid=0123456789abcdef" << true;
    QTest::newRow("session bus that starts a program")
        << "DBUS_SESSION_BUS_ADDRESS=unixexec:path=/tmp/evil" << false;
    QTest::newRow("session bus list with a program after the socket")
        << "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus;unixexec:path=/tmp/evil" << false;
    QTest::newRow("session bus over TCP")
        << "DBUS_SESSION_BUS_ADDRESS=tcp:host=evil,port=1" << false;
    QTest::newRow("session bus autolaunch") << "DBUS_SESSION_BUS_ADDRESS=autolaunch:" << false;
    QTest::newRow("runtime dir") << "XDG_RUNTIME_DIR=/run/user/1000" << true;
    QTest::newRow("home") << "HOME=/home/u" << true;
    QTest::newRow("locale") << "LANG=ru_RU.UTF-8" << true;
    QTest::newRow("locale category") << "LC_NUMERIC=C" << true;
    QTest::newRow("all categories") << "LC_ALL=C.UTF-8" << true;
    QTest::newRow("platform name") << "QT_QPA_PLATFORM=xcb" << true;
    QTest::newRow("platform list") << "QT_QPA_PLATFORM=wayland;xcb" << true;
    QTest::newRow("scale") << "QT_SCALE_FACTOR=1.5" << true;
    QTest::newRow("screen scales") << "QT_SCREEN_SCALE_FACTORS=HDMI-1=1.5;DP-2=2" << true;
    QTest::newRow("high-dpi switch") << "QT_ENABLE_HIGHDPI_SCALING=1" << true;

    QTest::newRow("plugin path") << "QT_PLUGIN_PATH=/tmp/evil" << false;
    QTest::newRow("platform plugin path") << "QT_QPA_PLATFORM_PLUGIN_PATH=/tmp/evil" << false;
    QTest::newRow("plugin debugging") << "QT_DEBUG_PLUGINS=1" << false;
    QTest::newRow("platform with options") << "QT_QPA_PLATFORM=linuxfb:fb=/dev/fb1" << false;
    QTest::newRow("platform theme") << "QT_QPA_PLATFORMTHEME=evil" << false;
    QTest::newRow("input method") << "QT_IM_MODULE=evil" << false;
    QTest::newRow("style override") << "QT_STYLE_OVERRIDE=evil" << false;
    QTest::newRow("scale that is no number") << "QT_SCALE_FACTOR=/tmp/x" << false;
    QTest::newRow("library path") << "LD_LIBRARY_PATH=/tmp/evil" << false;
    QTest::newRow("preload") << "LD_PRELOAD=/tmp/evil.so" << false;
    QTest::newRow("gconv modules") << "GCONV_PATH=/tmp/evil" << false;
    QTest::newRow("locale files") << "LOCPATH=/tmp/evil" << false;
    QTest::newRow("LC_ lookalike") << "LC_/X=1" << false;
    QTest::newRow("no value") << "DISPLAY" << false;
    QTest::newRow("empty name") << "=x" << false;
}

void TestSecureStart::entryAllowed() {
    QFETCH(QString, entry);
    QFETCH(bool, allowed);
    QCOMPARE(environmentEntryAllowed(entry.toStdString()), allowed);
}

void TestSecureStart::secureStartKeepsOnlyAllowedEntries_data() {
    QTest::addColumn<bool>("secure");
    QTest::newRow("file capabilities or set-id") << true;
    QTest::newRow("ordinary start: left as it is") << false;
}

namespace {

struct EnvironmentReport {
    bool ran = false;
    bool cleaned = false; // what keepSafeEnvironment returned
    bool pluginPathKept = false;
    bool pluginDebugKept = false;
    bool displayKept = false;
    bool platformKept = false;
    bool onlyAllowedLeft = false;
};

QStringList currentEnvironment() {
    QStringList entries;
    for (char** entry = environ; *entry; ++entry)
        entries << QString::fromLocal8Bit(*entry);
    entries.sort();
    return entries;
}

} // namespace

// In a child: the secure start empties PATH, TMPDIR and the sanitizers' options, which the
// tests after this one still need.
void TestSecureStart::secureStartKeepsOnlyAllowedEntries() {
    QFETCH(bool, secure);
    const QStringList before = currentEnvironment();

    const auto report = reportFromChild<EnvironmentReport>([secure] {
        setenv("QT_PLUGIN_PATH", "/tmp/evil", 1);
        setenv("QT_DEBUG_PLUGINS", "1", 1);
        setenv("DISPLAY", ":7", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FakeMachine machine;
        machine.secureExecution = secure;
        FakePortSystem system(machine);

        EnvironmentReport found;
        found.ran = true;
        found.cleaned = keepSafeEnvironment(system);
        found.pluginPathKept = std::getenv("QT_PLUGIN_PATH") != nullptr;
        found.pluginDebugKept = std::getenv("QT_DEBUG_PLUGINS") != nullptr;
        found.displayKept = QByteArray(std::getenv("DISPLAY")) == ":7";
        found.platformKept = QByteArray(std::getenv("QT_QPA_PLATFORM")) == "offscreen";
        found.onlyAllowedLeft = true;
        for (char** entry = environ; *entry; ++entry)
            found.onlyAllowedLeft = found.onlyAllowedLeft && environmentEntryAllowed(*entry);
        return found;
    });

    QVERIFY(report.ran);
    QCOMPARE(report.cleaned, secure);
    QCOMPARE(report.pluginPathKept, !secure);
    QCOMPARE(report.pluginDebugKept, !secure);
    QVERIFY(report.displayKept);
    QVERIFY(report.platformKept);
    if (secure)
        QVERIFY(report.onlyAllowedLeft);
    QCOMPARE(currentEnvironment(), before);
}

void TestSecureStart::pluginPathArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("kept");

    QTest::newRow("platform stays") << QStringList{"lptpanel", "-platform", "xcb"}
                                    << QStringList{"lptpanel", "-platform", "xcb"};
    QTest::newRow("plugin path and its value go")
        << QStringList{"lptpanel", "-platformpluginpath", "/tmp/evil", "-platform", "xcb"}
        << QStringList{"lptpanel", "-platform", "xcb"};
    QTest::newRow("with an equals sign")
        << QStringList{"lptpanel", "-platformpluginpath=/tmp/e"} << QStringList{"lptpanel"};
    QTest::newRow("double dash") << QStringList{"lptpanel", "--platformpluginpath", "/tmp/e"}
                                 << QStringList{"lptpanel"};
    QTest::newRow("at the end without a value")
        << QStringList{"lptpanel", "-platformpluginpath"} << QStringList{"lptpanel"};
    QTest::newRow("the program's name is never taken")
        << QStringList{"-platformpluginpath", "x"} << QStringList{"-platformpluginpath", "x"};
}

void TestSecureStart::pluginPathArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, kept);

    std::vector<QByteArray> storage;
    storage.reserve(std::size_t(arguments.size()));
    for (const QString& arg : arguments)
        storage.push_back(arg.toUtf8());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = int(arguments.size());

    dropPluginPathArguments(argc, argv.data());
    QStringList result;
    for (int i = 0; i < argc; ++i)
        result << QString::fromUtf8(argv[std::size_t(i)]);
    QCOMPARE(result, kept);
    QVERIFY(argv[std::size_t(argc)] == nullptr);
}

// The opener of the help document must not inherit the port rights: the hook that gives them
// back runs in the new process, before its program, and the program still runs.
void TestSecureStart::detachedStartRunsTheHookBeforeTheProgram() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string marks = dir.filePath("marks").toStdString();
    const int fd = open(marks.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);

    const bool started =
        startDetached({"sh", "-c", "echo program \"$0\" >> \"$1\"", "an argument", marks}, [fd] {
            const char hook[] = "hook\n";
            [[maybe_unused]] const ssize_t written = write(fd, hook, sizeof hook - 1);
        });
    close(fd);
    QVERIFY(started);

    const auto content = [&] {
        QFile file(QString::fromStdString(marks));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY(content().contains("program"));
    QCOMPARE(content(), QByteArray("hook\nprogram an argument\n"));
}

namespace {

// Set by the test below: a pthread_atfork handler writes to it in every child that fork makes.
int forkMarks = -1;

void markFork() {
    if (forkMarks >= 0) {
        const char mark = 'f';
        [[maybe_unused]] const ssize_t written = write(forkMarks, &mark, 1);
    }
}

} // namespace

// The window has threads when "?" is clicked: a child of fork would run their pthread_atfork
// handlers, which may take locks that another thread held at the fork.
void TestSecureStart::detachedStartRunsNoForkHandler() {
    int marks[2];
    QCOMPARE(pipe2(marks, O_CLOEXEC | O_NONBLOCK), 0);
    forkMarks = marks[1];
    static const bool registered = pthread_atfork(nullptr, nullptr, markFork) == 0;
    QVERIFY(registered);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ran = dir.filePath("ran");
    QVERIFY(startDetached({"touch", ran.toStdString()}, {}));
    QTRY_VERIFY(QFile::exists(ran));
    forkMarks = -1;

    char mark = 0;
    const ssize_t got = read(marks[0], &mark, 1);
    close(marks[0]);
    close(marks[1]);
    QCOMPARE(got, ssize_t{-1});
}

void TestSecureStart::detachedStartOfAMissingProgramFails() {
    bool hookRan = false;
    QVERIFY(!startDetached({"/nonexistent/lptpanel-opener"}, [&] { hookRan = true; }));
    QVERIFY(!hookRan); // it ran in the new process, not here
    QVERIFY(!startDetached({}, {}));
}

namespace {

// The wait status that `ended` gives, once the program ended; -1 when it gave none.
int endOf(int ended) {
    int status = -1;
    pollfd readable{ended, POLLIN, 0};
    if (poll(&readable, 1, int(std::chrono::milliseconds(HangGuard).count())) != 1 ||
        read(ended, &status, sizeof status) != ssize_t(sizeof status))
        status = -1;
    close(ended);
    return status;
}

// A writer of the FIFO that comes and goes, which ends a reader's cat; at the latest when the
// test leaves, so that a failed check leaves no program behind.
struct FifoVisit {
    const std::string& path;
    bool done = false;

    void now() {
        close(open(path.c_str(), O_WRONLY | O_CLOEXEC));
        done = true;
    }
    ~FifoVisit() {
        if (!done)
            close(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
};

} // namespace

void TestSecureStart::detachedStartTellsTheEnd_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("success") << "exit 0" << 0;
    // What xdg-open says when nothing on the desktop opens the file.
    QTest::newRow("no method available") << "exit 3" << 3;
}

// The opener started and then failed: the caller hears how it ended.
void TestSecureStart::detachedStartTellsTheEnd() {
    QFETCH(QString, script);
    QFETCH(int, exitStatus);

    int ended = -1;
    QVERIFY(startDetached({"sh", "-c", script.toStdString()}, {}, &ended));
    QVERIFY(ended > 2);
    QVERIFY(fcntl(ended, F_GETFD) & FD_CLOEXEC);
    const int status = endOf(ended);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), exitStatus);
}

// Whatever waits for the opener's end keeps none of the starter's descriptors: the port's would
// stay open, and so claimed, for as long as the opener (or the browser it became) runs.
void TestSecureStart::detachedStartWaiterHoldsNoDescriptor() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string fifo = dir.filePath("fifo").toStdString();
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    int held[2];
    QCOMPARE(pipe2(held, O_CLOEXEC | O_NONBLOCK), 0);

    int ended = -1;
    // The program runs until a writer of the FIFO comes and goes; also when a check fails.
    QVERIFY(startDetached({"sh", "-c", "cat \"$0\" > /dev/null", fifo}, {}, &ended));
    FifoVisit visit{fifo};
    close(held[1]);
    char byte = 0;
    QCOMPARE(read(held[0], &byte, 1), ssize_t{0}); // no other writer left: end of file
    close(held[0]);

    visit.now();
    const int status = endOf(ended);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

QTEST_GUILESS_MAIN(TestSecureStart)
#include "tst_secure_start.moc"
