/*
 * Drives the two register back ends, PpdevPort and RawPort, against a fake machine, and checks
 * both the calls that reach it and the register values left behind. Bench opens the descriptor,
 * builds the chosen port over it and then empties the call log, so a test sees just the calls made
 * by its own accesses. Both back ends take absolute addresses through Out32 and Inp32 and are held
 * to the same rules: control writes keep four bits, status is not written, and an address outside
 * the port reads as 0xFF without any call. Errors of failed accesses are kept in the port until
 * takeAccessError hands them out.
 */
#include "fake_port_system.h"
#include "ppdev_port.h"
#include "raw_port.h"

#include <QTest>
#include <memory>

namespace {

enum class Backend { Ppdev, Raw };

// The three registers start with different values, so that an access to the wrong one shows in the
// result.
constexpr std::uint8_t initialData = 0x11;
constexpr std::uint8_t initialStatus = 0x7F; // BUSY (bit 7) low: the register as read
constexpr std::uint8_t initialControl = 0x04;

// A port over a descriptor the fake has opened, the way acquirePort hands it over.
struct Bench {
    // The order matters: the fake must know the device and hold its register values before a port
    // is built, and the log is cleared last.
    explicit Bench(Backend backend) {
        // An entry with error 0 lets the open of this path succeed.
        machine.openError = {{"/dev/parport0", 0}};
        machine.data = initialData;
        machine.status = initialStatus;
        machine.control = initialControl;
        // The raw port first needs I/O rights for three addresses from 0x378, that is 0x378 to
        // 0x37A. If ioperm were refused, no port would be built and the pointer would stay null.
        if (backend == Backend::Ppdev)
            port = std::make_unique<PpdevPort>(system, system.open("/dev/parport0", O_RDWR));
        else if (system.ioperm(0x378, 3, 1) == 0)
            port = std::make_unique<RawPort>(
                system, system.openLockFile("/run", "port.lock", fault), RawRights::CallingThread);
        // Drops the calls made while setting up, so that tests can compare the log with an exact
        // list.
        machine.log.clear();
    }

    // The order of the members is part of the setup: system refers to machine, and port closes its
    // descriptor through system. Members are destroyed in reverse, so port goes first, while both
    // still exist.
    FakeMachine machine;
    FakePortSystem system{machine};
    LockFault fault = LockFault::None;
    std::unique_ptr<PortAccess> port;
};

} // namespace

Q_DECLARE_METATYPE(Backend)

class TestRegisterBackends : public QObject {
    Q_OBJECT

private slots:
    void writes_data();
    void writes();
    void reads_data();
    void reads();
    void failingAccessReadsAllOnes_data();
    void failingAccessReadsAllOnes();
    void closesItsDescriptor_data();
    void closesItsDescriptor();
    void rawBackendStaysOnItsRegisters();
};

// Each row gives the exact calls expected and the values of the data and control registers
// afterwards. A write that must be ignored has an empty call list and leaves both at their initial
// values.
void TestRegisterBackends::writes_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<int>("expectedData");
    QTest::addColumn<int>("expectedControl");

    const auto ppdev = Backend::Ppdev;
    const auto raw = Backend::Raw;
    const int data = initialData;
    const int control = initialControl;
    const QStringList none;

    QTest::newRow("ppdev: data byte goes to the data lines")
        << ppdev << 0x378 << 0xA5 << QStringList{"PPWDATA 0xa5"} << 0xA5 << control;
    // The upper four bits are masked off before the call: 0xFF & 0x0F = 0x0F.
    QTest::newRow("ppdev: control 0xff sets only the four outputs")
        << ppdev << 0x37A << 0xFF << QStringList{"PPWCONTROL 0x0f"} << data << 0x0F;
    // Bit 5 of the control register switches the data lines to input. 0x25 has it set, and 0x25 &
    // 0x0F = 0x05 drops it while keeping the outputs asked for.
    QTest::newRow("ppdev: control never turns the data lines around")
        << ppdev << 0x37A << 0x25 << QStringList{"PPWCONTROL 0x05"} << data << 0x05;
    QTest::newRow("ppdev: control outputs alone pass unchanged")
        << ppdev << 0x37A << 0x0A << QStringList{"PPWCONTROL 0x0a"} << data << 0x0A;
    QTest::newRow("ppdev: status is input only")
        << ppdev << 0x379 << 0x55 << none << data << control;
    QTest::newRow("ppdev: below the port") << ppdev << 0x377 << 0x55 << none << data << control;
    QTest::newRow("ppdev: above the port") << ppdev << 0x37B << 0x55 << none << data << control;
    // 0x278 is another port's base; it must be ignored and not mapped onto the port that is open.
    QTest::newRow("ppdev: second port's data") << ppdev << 0x278 << 0x55 << none << data << control;

    QTest::newRow("raw: data byte to the data register")
        << raw << 0x378 << 0xA5 << QStringList{"outb 0xa5 0x378"} << 0xA5 << control;
    QTest::newRow("raw: control 0xff sets only the four outputs")
        << raw << 0x37A << 0xFF << QStringList{"outb 0x0f 0x37a"} << data << 0x0F;
    QTest::newRow("raw: control never turns the data lines around")
        << raw << 0x37A << 0x25 << QStringList{"outb 0x05 0x37a"} << data << 0x05;
    QTest::newRow("raw: below the port") << raw << 0x377 << 0x55 << none << data << control;
    QTest::newRow("raw: status is input only") << raw << 0x379 << 0x55 << none << data << control;
    QTest::newRow("raw: above the port") << raw << 0x37B << 0x55 << none << data << control;
    QTest::newRow("raw: second port's data") << raw << 0x278 << 0x55 << none << data << control;
}

void TestRegisterBackends::writes() {
    QFETCH(Backend, backend);
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(QStringList, expectedCalls);
    QFETCH(int, expectedData);
    QFETCH(int, expectedControl);

    Bench bench(backend);
    bench.port->Out32(static_cast<std::uint16_t>(address), static_cast<std::uint8_t>(value));

    QCOMPARE(bench.machine.log, expectedCalls);
    QCOMPARE(int(bench.machine.data), expectedData);
    QCOMPARE(int(bench.machine.control), expectedControl);
    // Status has no column of its own because no write in the table may change it.
    QCOMPARE(int(bench.machine.status), int(initialStatus));
}

void TestRegisterBackends::reads_data() {
    QTest::addColumn<Backend>("backend");
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::addColumn<int>("expected");

    const auto ppdev = Backend::Ppdev;
    const auto raw = Backend::Raw;
    const QStringList none;

    QTest::newRow("ppdev: data latch") << ppdev << 0x378 << QStringList{"PPRDATA"} << 0x11;
    // The printer port's hardware inverts BUSY, and callers get the bit as the register holds it.
    // If the back end inverted it once more, 0x7F would come back as 0xFF.
    QTest::newRow("ppdev: status as the register holds it, BUSY not inverted")
        << ppdev << 0x379 << QStringList{"PPRSTATUS"} << 0x7F;
    QTest::newRow("ppdev: control") << ppdev << 0x37A << QStringList{"PPRCONTROL"} << 0x04;
    // Outside the port the result is 0xFF with no call at all, as if nothing on the bus answered.
    QTest::newRow("ppdev: above the port is open bus") << ppdev << 0x37B << none << 0xFF;
    QTest::newRow("ppdev: second port's status is open bus") << ppdev << 0x279 << none << 0xFF;

    QTest::newRow("raw: data latch") << raw << 0x378 << QStringList{"inb 0x378"} << 0x11;
    QTest::newRow("raw: status, BUSY not inverted")
        << raw << 0x379 << QStringList{"inb 0x379"} << 0x7F;
    QTest::newRow("raw: control") << raw << 0x37A << QStringList{"inb 0x37a"} << 0x04;
    QTest::newRow("raw: above the port is open bus") << raw << 0x37B << none << 0xFF;
    QTest::newRow("raw: below the port is open bus") << raw << 0x377 << none << 0xFF;
    QTest::newRow("raw: second port's status is open bus") << raw << 0x279 << none << 0xFF;
}

void TestRegisterBackends::reads() {
    QFETCH(Backend, backend);
    QFETCH(int, address);
    QFETCH(QStringList, expectedCalls);
    QFETCH(int, expected);

    Bench bench(backend);
    QCOMPARE(int(bench.port->Inp32(static_cast<std::uint16_t>(address))), expected);
    QCOMPARE(bench.machine.log, expectedCalls);
}

// There is no row for a status write: it makes no call, so it could not fail and would leave no
// ENODEV to collect.
void TestRegisterBackends::failingAccessReadsAllOnes_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("read");

    QTest::newRow("data read") << 0x378 << true;
    QTest::newRow("status read") << 0x379 << true;
    QTest::newRow("control read") << 0x37A << true;
    QTest::newRow("data write") << 0x378 << false;
    QTest::newRow("control write") << 0x37A << false;
}

// The port went away under the program (adapter unplugged, driver unloaded): the access
// fails and says why, once.
void TestRegisterBackends::failingAccessReadsAllOnes() {
    QFETCH(int, address);
    QFETCH(bool, read);

    // Just the ppdev back end is tested, because its ioctl calls can report an error, while inb
    // and outb have no way to return one.
    Bench bench(Backend::Ppdev);
    bench.machine.registerError = ENODEV;
    // With the registers at zero, a result of 0xFF can only come from the handling of the failure.
    bench.machine.data = 0x00;
    bench.machine.status = 0x00;
    bench.machine.control = 0x00;
    const auto port = static_cast<std::uint16_t>(address);

    QCOMPARE(bench.port->takeAccessError(), 0);
    if (read) {
        QCOMPARE(int(bench.port->Inp32(port)), 0xFF);
    } else {
        bench.port->Out32(port, 0x03);
        QCOMPARE(int(bench.machine.data), 0x00);
        QCOMPARE(int(bench.machine.control), 0x00);
    }
    // A second failure with another errno follows, to show that it does not replace the one
    // already kept.
    bench.machine.registerError = EIO;
    bench.port->Inp32(port);
    QCOMPARE(bench.port->takeAccessError(), ENODEV); // the first failure's errno
    // Taking the error also clears it, so one failure is reported once.
    QCOMPARE(bench.port->takeAccessError(), 0);

    // A failure does not disable the port: when the calls work again, so do reads and writes, and
    // no error is left over.
    bench.machine.registerError = 0;
    bench.port->Out32(port, 0x03);
    // 0x03 fits within the four control bits, so data and control both read it back; the status
    // write is dropped, and the register stays at 0x00.
    QCOMPARE(int(bench.port->Inp32(port)), address == 0x379 ? 0x00 : 0x03);
    QCOMPARE(bench.port->takeAccessError(), 0);
}

void TestRegisterBackends::closesItsDescriptor_data() {
    QTest::addColumn<Backend>("backend");
    QTest::newRow("ppdev: the claimed device") << Backend::Ppdev;
    QTest::newRow("raw: the lock against a second copy") << Backend::Raw;
}

void TestRegisterBackends::closesItsDescriptor() {
    QFETCH(Backend, backend);
    Bench bench(backend);
    QCOMPARE(bench.machine.openFds.size(), std::size_t{1});
    // Destroying the port is what closes the descriptor; there is no separate close call to
    // remember.
    bench.port.reset();
    QCOMPARE(bench.machine.openFds.size(), std::size_t{0});
    // The log must hold this one entry, so closing twice would fail too.
    QCOMPARE(bench.machine.log, QStringList{"close"});
    // The lock is held through the descriptor, so it has to be gone once that is closed; otherwise
    // another copy could not take the port.
    QVERIFY(bench.machine.flocks.empty());
}

// The raw backend never reaches a port outside the three registers, whatever it is asked.
void TestRegisterBackends::rawBackendStaysOnItsRegisters() {
    Bench bench(Backend::Raw);
    // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and the loop would
    // not end.
    for (int address = 0; address <= 0xFFFF; address += 1) {
        bench.port->Out32(static_cast<std::uint16_t>(address), 0xFF);
        bench.port->Inp32(static_cast<std::uint16_t>(address));
    }
    // The entries are joined first, so a single one with this text among all the addresses is
    // enough to fail.
    QVERIFY(!bench.machine.log.join('\n').contains("without rights"));
    // Over the whole range two writes get through, to data and control, and three reads, as status
    // can be read but not written.
    QCOMPARE(bench.machine.log.filter("outb").size(), 2);
    QCOMPARE(bench.machine.log.filter("inb").size(), 3);
}

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestRegisterBackends)
#include "tst_ppdev_port.moc"
