#include "fake_port_system.h"
#include "port_acquisition.h"

#include <QTest>
#include <csignal>
#include <optional>
#include <sys/time.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// /proc/ioports of a PC with no parallel port driver loaded.
const std::string ioportsWithoutParport = "0000-0cf7 : PCI Bus 0000:00\n"
                                          "  0000-001f : dma1\n"
                                          "  0020-0021 : pic1\n"
                                          "  0060-0060 : keyboard\n"
                                          "  0070-0077 : rtc0\n"
                                          "  03c0-03df : vga+\n"
                                          "  03f8-03ff : serial\n"
                                          "0cf8-0cff : PCI conf1\n"
                                          "0d00-ffff : PCI Bus 0000:00\n"
                                          "  1000-107f : 0000:00:1f.0\n";

// The same PC with parport_pc bound to the port but no ppdev loaded.
const std::string ioportsWithParport = "0000-0cf7 : PCI Bus 0000:00\n"
                                       "  0000-001f : dma1\n"
                                       "  0070-0077 : rtc0\n"
                                       "  0378-037a : parport0\n"
                                       "  03c0-03df : vga+\n"
                                       "0cf8-0cff : PCI conf1\n";

// What the fake machine has; an unset path does not exist there.
struct Setup {
    std::optional<int> parportOpen = 0; // errno of opening /dev/parport0
    int flock = 0;
    int exclusiveClaim = 0;
    int sharedClaim = 0;
    bool claimBlocks = false;
    std::string ioports = ioportsWithoutParport;
    std::optional<int> rawOpen = std::nullopt; // errno of opening /dev/port
};

const QStringList openPpdev{"open /dev/parport0", "flock"};
const QStringList claim{"arm timeout", "PPCLAIM", "disarm timeout"};
const QStringList exclusiveClaim = QStringList(openPpdev) << "PPEXCL" << claim;
const QStringList sharedClaim = QStringList(openPpdev) << claim;
const QStringList rawFallback{"open /dev/parport0", "read /proc/ioports", "open /dev/port"};

} // namespace

Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(PortProblem)

class TestPortAcquisition : public QObject {
    Q_OBJECT

private slots:
    void acquisition_data();
    void acquisition();
    void portRangeOwnership_data();
    void portRangeOwnership();
    void realTimeoutInterruptsABlockedCall();
};

void TestPortAcquisition::acquisition_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<PortProblem>("problem");
    QTest::addColumn<int>("osError");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("statusRead"); // how the port reads 0x379 afterwards

    const QStringList ppdevStatus{"PPRSTATUS"};
    const QStringList rawStatus{"pread 1 at 379"};
    const QStringList noPort;
    using P = PortProblem;

    QTest::newRow("ppdev claimed exclusively")
        << Setup{} << P::None << 0 << exclusiveClaim << ppdevStatus;
    QTest::newRow("printer driver on the port: claimed again without PPEXCL")
        << Setup{.exclusiveClaim = ENXIO} << P::None << 0
        << (QStringList(exclusiveClaim) << "close" << sharedClaim) << ppdevStatus;
    QTest::newRow("another program's exclusive device: the shared claim is refused too")
        << Setup{.exclusiveClaim = ENXIO, .sharedClaim = ENXIO} << P::HeldByOtherProgram << ENXIO
        << (QStringList(exclusiveClaim) << "close" << sharedClaim << "close") << noPort;
    QTest::newRow("claim never returns: gives up after its bound")
        << Setup{.claimBlocks = true} << P::HeldByOtherProgram << EINTR
        << (QStringList(exclusiveClaim) << "close") << noPort;
    QTest::newRow("claim fails otherwise") << Setup{.exclusiveClaim = ENOMEM} << P::NoPort << ENOMEM
                                           << (QStringList(exclusiveClaim) << "close") << noPort;
    QTest::newRow("lock held by another copy")
        << Setup{.flock = EWOULDBLOCK} << P::UsedByOtherCopy << EWOULDBLOCK
        << (QStringList(openPpdev) << "close") << noPort;
    QTest::newRow("lock fails otherwise") << Setup{.flock = ENOLCK} << P::NoPort << ENOLCK
                                          << (QStringList(openPpdev) << "close") << noPort;

    QTest::newRow("/dev/parport0 not for this user (EACCES)")
        << Setup{.parportOpen = EACCES} << P::PermissionDenied << EACCES
        << QStringList{"open /dev/parport0"} << noPort;
    QTest::newRow("/dev/parport0 not for this user (EPERM)")
        << Setup{.parportOpen = EPERM} << P::PermissionDenied << EPERM
        << QStringList{"open /dev/parport0"} << noPort;
    QTest::newRow("/dev/parport0 busy") << Setup{.parportOpen = EBUSY} << P::HeldByOtherProgram
                                        << EBUSY << QStringList{"open /dev/parport0"} << noPort;
    QTest::newRow("/dev/parport0 fails otherwise: no raw fallback")
        << Setup{.parportOpen = EIO} << P::NoPort << EIO << QStringList{"open /dev/parport0"}
        << noPort;

    QTest::newRow("no ppdev, a driver owns the range: /dev/port left alone")
        << Setup{.parportOpen = std::nullopt, .ioports = ioportsWithParport} << P::NoPort << ENOENT
        << QStringList{"open /dev/parport0", "read /proc/ioports"} << noPort;
    QTest::newRow("no ppdev, /proc/ioports unreadable: /dev/port left alone")
        << Setup{.parportOpen = ENODEV, .ioports = ""} << P::NoPort << ENODEV
        << QStringList{"open /dev/parport0", "read /proc/ioports"} << noPort;
    QTest::newRow("nothing there at all")
        << Setup{.parportOpen = std::nullopt} << P::NoPort << ENOENT << rawFallback << noPort;
    QTest::newRow("no ppdev (ENXIO), /dev/port refused (EACCES)")
        << Setup{.parportOpen = ENXIO, .rawOpen = EACCES} << P::RawAccessRefused << EACCES
        << rawFallback << noPort;
    QTest::newRow("no ppdev (ENODEV), /dev/port refused (EPERM)")
        << Setup{.parportOpen = ENODEV, .rawOpen = EPERM} << P::RawAccessRefused << EPERM
        << rawFallback << noPort;
    QTest::newRow("no ppdev, /dev/port opened") << Setup{.parportOpen = std::nullopt, .rawOpen = 0}
                                                << P::None << 0 << rawFallback << rawStatus;
}

void TestPortAcquisition::acquisition() {
    QFETCH(Setup, setup);
    QFETCH(PortProblem, problem);
    QFETCH(int, osError);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, statusRead);

    FakeMachine machine;
    if (setup.parportOpen)
        machine.openError["/dev/parport0"] = *setup.parportOpen;
    if (setup.rawOpen)
        machine.openError["/dev/port"] = *setup.rawOpen;
    machine.flockError = setup.flock;
    machine.exclusiveClaimError = setup.exclusiveClaim;
    machine.sharedClaimError = setup.sharedClaim;
    machine.claimBlocks = setup.claimBlocks;
    machine.ioports = setup.ioports;
    machine.status = 0x7F;
    FakePortSystem system(machine);

    AcquiredPort acquired = acquirePort(system);

    QCOMPARE(machine.log, calls);
    QCOMPARE(acquired.failure.problem, problem);
    QCOMPARE(acquired.failure.osError, osError);
    if (calls.contains("PPCLAIM")) {
        QVERIFY(machine.lastTimeout);
        QVERIFY2(*machine.lastTimeout >= 500ms && *machine.lastTimeout <= 2s,
                 "the wait for the claim is bounded to about a second");
    }

    const bool acquiredPort = problem == PortProblem::None;
    QVERIFY(acquired.port);
    QCOMPARE(machine.openFds.size(), std::size_t{acquiredPort ? 1u : 0u});

    machine.log.clear();
    QCOMPARE(int(acquired.port->Inp32(port_address::Status)), acquiredPort ? 0x7F : 0xFF);
    QCOMPARE(machine.log, statusRead);

    acquired.port.reset();
    QCOMPARE(machine.openFds.size(), std::size_t{0});
}

void TestPortAcquisition::portRangeOwnership_data() {
    QTest::addColumn<QString>("ioports");
    QTest::addColumn<bool>("owned");

    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    QTest::newRow("PC without a parport driver") << text(ioportsWithoutParport) << false;
    QTest::newRow("parport0 nested under the PCI bus window") << text(ioportsWithParport) << true;
    QTest::newRow("top-level entry") << "0378-037a : parport0\n" << true;
    QTest::newRow("last line without newline") << "0000-001f : dma1\n0378-037a : parport0" << true;
    QTest::newRow("deeper nesting") << "0000-0cf7 : PCI Bus 0000:00\n"
                                       "  0300-03ff : pnp 00:0a\n"
                                       "    0378-037a : parport0\n"
                                    << true;
    QTest::newRow("overlaps the start") << "0370-0378 : other\n0400-04ff : x\n" << true;
    QTest::newRow("overlaps the end") << "037a-037f : other\n" << true;
    QTest::newRow("covers it") << "0300-03ff : other\n" << true;
    QTest::newRow("ends just below") << "0370-0377 : ide1\n" << false;
    QTest::newRow("starts just above") << "037b-037f : other\n" << false;
    QTest::newRow("second port only") << "0278-027a : parport1\n" << false;
    QTest::newRow("addresses hidden from an unprivileged reader")
        << "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n  0000-0000 : parport0\n"
        << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("garbage") << "not a table\n" << true;
}

void TestPortAcquisition::portRangeOwnership() {
    QFETCH(QString, ioports);
    QFETCH(bool, owned);

    QCOMPARE(portRangeOwned(ioports.toStdString()), owned);
}

namespace {
void previousHandler(int) {}
} // namespace

// The one piece of the real system the acquisition depends on for not hanging at start.
void TestPortAcquisition::realTimeoutInterruptsABlockedCall() {
    struct sigaction previous {};
    previous.sa_handler = previousHandler;
    sigemptyset(&previous.sa_mask);
    struct sigaction saved {};
    QCOMPARE(sigaction(SIGALRM, &previous, &saved), 0);

    int fds[2];
    QCOMPARE(pipe2(fds, O_CLOEXEC), 0);
    PortSystem& system = realPortSystem();
    char byte = 0;
    system.armTimeout(20ms);
    const ssize_t got = read(fds[0], &byte, 1); // nothing ever comes
    const int error = errno;
    system.disarmTimeout();
    close(fds[0]);
    close(fds[1]);

    QCOMPARE(got, ssize_t{-1});
    QCOMPARE(error, EINTR);
    struct sigaction restored {};
    sigaction(SIGALRM, &saved, &restored);
    QVERIFY(restored.sa_handler == previousHandler);
    itimerval left{};
    getitimer(ITIMER_REAL, &left);
    QCOMPARE(left.it_value.tv_sec + left.it_value.tv_usec + left.it_interval.tv_sec +
                 left.it_interval.tv_usec,
             0L);
}

QTEST_APPLESS_MAIN(TestPortAcquisition)
#include "tst_port_acquisition.moc"
