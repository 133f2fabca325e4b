/*
 * Exercises drv against a RecordingPort, which holds settable register values, logs the accesses
 * that reach it and can fail them with a chosen errno. A test sets up the port, builds the driver,
 * usually with drv::Create, which probes at once, and then checks Ready, the logged calls and the
 * verdicts gathered by Verdicts. Whether accesses go through hangs on Ready: while it is false,
 * writes are dropped and reads give idle values. Tests that want a later probe therefore set Ready
 * themselves before they call CheckPort.
 */
#include "device_class.h"
#include "recording_port.h"

#include <QTest>
#include <cerrno>
#include <vector>

namespace {

// Collects verdicts in the order they are posted. The sink captures this, so the object must stay
// in place and outlive the driver, which is why tests declare it before the device.
struct Verdicts {
    std::vector<Verdict> posted;
    drv::VerdictSink sink() {
        return [this](Verdict verdict) { posted.push_back(verdict); };
    }
};

using Reason = Verdict::Reason;

} // namespace

namespace QTest {
// Lets QCOMPARE print a Verdict. The array is indexed by the enum value, so its order must follow
// Verdict::Reason; qstrdup makes the heap copy that QTest frees after printing.
template <> inline char* toString(const Verdict& verdict) {
    const char* reasons[] = {"Passed", "ProbeFailed", "StoppedAnswering"};
    return qstrdup(QByteArray(reasons[int(verdict.reason)]) + " errno " +
                   QByteArray::number(verdict.osError));
}
} // namespace QTest

class DriverTest : public QObject {
    Q_OBJECT

private slots:
    void probeVerdict_data();
    void probeVerdict();
    void probeOrder();
    void disabledDriverNeverTouchesThePort();
    void failingAccessDisables_data();
    void failingAccessDisables();
    void probeWhoseAccessesFail_data();
    void probeWhoseAccessesFail();
    void portAnsweringAgainPassesTheNextProbe();
    void controlCodeWorkedValues_data();
    void controlCodeWorkedValues();
    void controlCodeIsItsOwnInverse();
};

// The data register is judged first: 0xFF fails without a look at control. Otherwise control
// decides: 0xF4, the complement of the written 0x0B (0xFF - 0x0B), fails, while 0x0B, 0xCB and
// 0x0A pass.
void DriverTest::probeVerdict_data() {
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("control");
    QTest::addColumn<bool>("verdict");
    QTest::addColumn<bool>("controlRead");

    QTest::newRow("open bus on data fails, control not read") << 0xFF << 0x0B << false << false;
    QTest::newRow("control reads complement of 0x0B") << 0x00 << 0xF4 << false << true;
    QTest::newRow("control 0xCB passes") << 0x00 << 0xCB << true << true;
    QTest::newRow("control 0x0B passes") << 0x00 << 0x0B << true << true;
    QTest::newRow("control 0x0A passes: only 0xF4 fails") << 0x00 << 0x0A << true << true;
    QTest::newRow("data 0x5A passes the data test") << 0x5A << 0x0B << true << true;
    QTest::newRow("data 0x5A, verdict rests on control") << 0x5A << 0xF4 << false << true;
}

void DriverTest::probeVerdict() {
    QFETCH(int, data);
    QFETCH(int, control);
    QFETCH(bool, verdict);
    QFETCH(bool, controlRead);

    RecordingPort port;
    port.registers = {{drv::DataPort, std::uint8_t(data)},
                      {drv::ControlPort, std::uint8_t(control)}};
    Verdicts verdicts;
    const auto device = drv::Create(port, verdicts.sink());

    QCOMPARE(device->Ready, verdict);
    QCOMPARE(verdicts.posted.size(), 1u);
    QCOMPARE(verdicts.posted.front(), (Verdict{verdict ? Reason::Passed : Reason::ProbeFailed, 0}));
    const bool sawControlRead = std::count(port.calls.begin(), port.calls.end(),
                                           read(drv::ControlPort, std::uint8_t(control))) == 1;
    QCOMPARE(sawControlRead, controlRead);

    // CheckPort reports without touching Ready.
    device->Ready = true;
    // Ready was raised because a disabled driver reads the idle values 0x00 and 0x0B, the very
    // pair that passes in the table, so a bad port could not be told from a good one.
    QCOMPARE(device->CheckPort(), verdict);
    QVERIFY(device->Ready);
}

void DriverTest::probeOrder() {
    RecordingPort port;
    port.registers = {{drv::DataPort, 0x00}, {drv::ControlPort, 0x0B}};
    const auto device = drv::Create(port, {});

    // Both writes come before both reads. The values written set all outputs low: 0x00 for data,
    // and 0x0B, which is ControlCode(0), for control.
    const std::vector<RecordingPort::Call> expected = {written(0x378, 0x00), written(0x37A, 0x0B),
                                                       read(0x378, 0x00), read(0x37A, 0x0B)};
    QCOMPARE(port.calls, expected);
}

void DriverTest::disabledDriverNeverTouchesThePort() {
    RecordingPort port;
    // Built directly instead of through Create, so no probe has run and Ready is still false.
    drv device(port, {});
    QVERIFY(!device.Ready);

    device.WritePort(drv::DataPort, 0x55);
    device.WritePort(drv::ControlPort, 0x01);
    QCOMPARE(device.ReadPort(drv::DataPort), 0x00);
    QCOMPARE(device.ReadPort(drv::StatusPort), 0x80);
    QCOMPARE(device.ReadPort(drv::ControlPort), 0x0B);
    QVERIFY(port.calls.empty());

    // A failed probe leaves it disabled: after Create nothing more reaches the port.
    const auto probed = drv::Create(port, {});
    QVERIFY(!probed->Ready);
    port.calls.clear();
    probed->WritePort(drv::DataPort, 1);
    probed->ReadPort(drv::StatusPort);
    QVERIFY(port.calls.empty());
}

void DriverTest::failingAccessDisables_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("idle"); // what reads give afterwards: every line low

    QTest::newRow("status poll") << true << 0x379 << 0x80;
    QTest::newRow("data read-back") << true << 0x378 << 0x00;
    QTest::newRow("control read-back") << true << 0x37A << 0x0B;
    QTest::newRow("data write") << false << 0x378 << 0x00;
    QTest::newRow("control write") << false << 0x37A << 0x0B;
}

// The card pulled or the driver unloaded while the window runs: the first failing access
// says so once, and nothing more reaches the port or shows as a signal.
void DriverTest::failingAccessDisables() {
    QFETCH(bool, read);
    QFETCH(int, address);
    QFETCH(int, idle);
    const auto port16 = std::uint16_t(address);

    RecordingPort port = passingPort();
    Verdicts verdicts;
    const auto device = drv::Create(port, verdicts.sink());
    QVERIFY(device->Ready);
    // The error is armed only after Create has passed, and the log is then emptied, so the counts
    // below start at the failing access.
    port.accessError = ENODEV;
    port.calls.clear();

    if (read)
        QCOMPARE(int(device->ReadPort(port16)), idle);
    else
        device->WritePort(port16, 0x01);
    QVERIFY(!device->Ready);
    QCOMPARE(port.calls.size(), 1u);
    // The first verdict is the Passed from Create, the second the failure. Later accesses add none
    // because Ready is already false.
    QCOMPARE(verdicts.posted.size(), 2u);
    QCOMPARE(verdicts.posted.back(), (Verdict{Reason::StoppedAnswering, ENODEV}));

    QCOMPARE(int(device->ReadPort(port16)), idle);
    device->WritePort(drv::DataPort, 0x55);
    QCOMPARE(port.calls.size(), 1u);
    QCOMPARE(verdicts.posted.size(), 2u);
}

void DriverTest::probeWhoseAccessesFail_data() {
    QTest::addColumn<int>("error");
    QTest::newRow("device gone (ENODEV)") << ENODEV;
    QTest::newRow("I/O error (EIO)") << EIO;
}

// A port that passes the register test only because the failed accesses were dropped is not
// a port that passes.
void DriverTest::probeWhoseAccessesFail() {
    QFETCH(int, error);

    RecordingPort port = passingPort();
    port.accessError = error;
    Verdicts verdicts;
    const auto device = drv::Create(port, verdicts.sink());
    QVERIFY(!device->Ready);
    // The failed first access posts StoppedAnswering and the probe adds no verdict of its own,
    // although the idle values would pass the register test.
    QCOMPARE(verdicts.posted, std::vector<Verdict>({{Reason::StoppedAnswering, error}}));
    QCOMPARE(port.calls.size(), 1u); // nothing after the first failure

    // Reset's probe: enabled again, still failing.
    device->Ready = true;
    QVERIFY(!device->CheckPort());
    QVERIFY(!device->Ready);
    QCOMPARE(verdicts.posted.back(), (Verdict{Reason::StoppedAnswering, error}));
    QCOMPARE(verdicts.posted.size(), 2u);
}

// Ready does not return by itself when the port recovers. The test raises it by hand; CheckPort
// then reaches the port again and posts Passed after the earlier StoppedAnswering.
void DriverTest::portAnsweringAgainPassesTheNextProbe() {
    RecordingPort port = passingPort();
    Verdicts verdicts;
    const auto device = drv::Create(port, verdicts.sink());
    port.accessError = EIO;
    device->ReadPort(drv::StatusPort);
    QVERIFY(!device->Ready);

    port.accessError = 0;
    device->Ready = true;
    QVERIFY(device->CheckPort());
    QVERIFY(device->Ready);
    QCOMPARE(verdicts.posted.back(), (Verdict{Reason::Passed, 0}));
    QCOMPARE(int(device->ReadPort(drv::StatusPort)), 0x87);
}

// The rows agree with (value & 0x0F) ^ 0x0B: 0x0F ^ 0x0B is 0x04, and 0xFF is first cut to 0x0F
// and so gives 0x04 as well.
void DriverTest::controlCodeWorkedValues_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("code");
    QTest::newRow("0 -> 0x0B") << 0x00 << 0x0B;
    QTest::newRow("0x0B -> 0") << 0x0B << 0x00;
    QTest::newRow("0x0F -> 0x04") << 0x0F << 0x04;
    QTest::newRow("0x04 -> 0x0F") << 0x04 << 0x0F;
    QTest::newRow("0xFF -> 0x04, upper bits ignored") << 0xFF << 0x04;
}

void DriverTest::controlCodeWorkedValues() {
    QFETCH(int, value);
    QFETCH(int, code);
    QCOMPARE(int(drv::ControlCode(std::uint8_t(value))), code);
}

// Applied twice, the code gives back the low four bits: 0x04 becomes 0x0F and then 0x04 again,
// while 0xF4 also ends as 0x04 because its upper bits are lost.
void DriverTest::controlCodeIsItsOwnInverse() {
    for (int v = 0; v < 256; ++v) {
        const auto byte = std::uint8_t(v);
        QCOMPARE(drv::ControlCode(drv::ControlCode(byte)), std::uint8_t(byte & 0x0F));
    }
}

// The tests need neither an application object nor an event loop, so the runner starts without
// one.
QTEST_APPLESS_MAIN(DriverTest)
#include "tst_driver.moc"
