#include "ack_interrupts.h"
#include "fake_port_system.h"
#include "loopback_plug.h"
#include "no_port.h"
#include "port_acquisition.h"

#include <QTest>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = AckInterrupts::Clock;
using Reason = AckInterrupts::Wake::Reason;

namespace {

// A stop as a signal handler would raise it: an eventfd that turns readable.
class StopFd {
public:
    StopFd()
        : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~StopFd() { ::close(m_fd); }
    StopFd(const StopFd&) = delete;
    StopFd& operator=(const StopFd&) = delete;

    void raise() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// /dev/parport0 claimed through the fake, the way lptctl acquires it, on a port whose claim
// raises an interrupt as QEMU's does.
struct Bench {
    Bench() {
        machine.openError = {{"/dev/parport0", 0}};
        machine.claimRaisesInterrupt = true;
        acquired = acquirePpdevPort(system, 0);
        machine.log.clear();
    }

    FakeMachine machine;
    FakePortSystem system{machine};
    AcquiredPort acquired;
};

} // namespace

Q_DECLARE_METATYPE(AckInterrupts::Wake::Reason)

class AckInterruptsTest : public QObject {
    Q_OBJECT

private slots:
    void drainsWhatTheClaimRaised_data();
    void drainsWhatTheClaimRaised();
    void waits_data();
    void waits();
    void stampsRightAfterPoll();
    void waitsThroughSignals();
    void reportsFailures_data();
    void reportsFailures();
    void notAvailableWithoutIrq_data();
    void notAvailableWithoutIrq();
    void simulatedPortRaisesOnAck();
    void simulatedPortFromAnotherThread();
    void simulatedPortWithoutIrq();
};

void AckInterruptsTest::drainsWhatTheClaimRaised_data() {
    QTest::addColumn<int>("settleMs");
    QTest::addColumn<int>("late"); // counted only once the drain has begun
    QTest::addColumn<int>("drained");

    QTest::newRow("at once") << 0 << 0 << 1;
    QTest::newRow("a late one within the settle") << 20 << 1 << 2;
}

void AckInterruptsTest::drainsWhatTheClaimRaised() {
    QFETCH(int, settleMs);
    QFETCH(int, late);
    QFETCH(int, drained);

    Bench bench;
    QVERIFY(bench.acquired.failure.problem == PortProblem::None);
    AckInterrupts interrupts(*bench.acquired.port, true);
    QVERIFY(interrupts.available());
    bench.machine.duringPoll = [&] {
        bench.machine.interrupts.raise(static_cast<unsigned>(late));
        bench.machine.duringPoll = nullptr;
    };

    const AckInterrupts::Drained result = interrupts.drain(std::chrono::milliseconds(settleMs));
    QCOMPARE(result.count, drained);
    QCOMPARE(result.osError, 0);
    if (settleMs == 0)
        QCOMPARE(bench.machine.log, QStringList{"PPCLRIRQ"});

    // The claim's interrupts are gone: the first wait sees no edge.
    QCOMPARE(interrupts.waitUntil(Clock::now()).reason, Reason::Deadline);
}

void AckInterruptsTest::waits_data() {
    QTest::addColumn<int>("countedBefore");
    QTest::addColumn<int>("countedDuring");
    QTest::addColumn<bool>("stopBefore");
    QTest::addColumn<bool>("stopDuring");
    QTest::addColumn<int>("deadlineMs"); // from the call; -1: none
    QTest::addColumn<Reason>("reason");
    QTest::addColumn<int>("count");

    // Far deadlines only bound a wait that goes wrong.
    const int far = 10000;
    QTest::newRow("one edge during the wait")
        << 0 << 1 << false << false << far << Reason::Edge << 1;
    QTest::newRow("three edges merged, told")
        << 0 << 3 << false << false << far << Reason::Edge << 3;
    QTest::newRow("counted before, deadline past: reported")
        << 1 << 0 << false << false << 0 << Reason::Edge << 1;
    QTest::newRow("no edge by the deadline")
        << 0 << 0 << false << false << 20 << Reason::Deadline << 0;
    QTest::newRow("stop during the wait") << 0 << 0 << false << true << far << Reason::Stop << 0;
    QTest::newRow("stop raised before") << 0 << 0 << true << false << far << Reason::Stop << 0;
    QTest::newRow("stop without a deadline") << 0 << 0 << false << true << -1 << Reason::Stop << 0;
    QTest::newRow("edge and stop together: the edge first")
        << 0 << 2 << false << true << far << Reason::Edge << 2;
}

void AckInterruptsTest::waits() {
    QFETCH(int, countedBefore);
    QFETCH(int, countedDuring);
    QFETCH(bool, stopBefore);
    QFETCH(bool, stopDuring);
    QFETCH(int, deadlineMs);
    QFETCH(Reason, reason);
    QFETCH(int, count);

    Bench bench;
    AckInterrupts interrupts(*bench.acquired.port, true);
    interrupts.drain();
    bench.machine.log.clear();
    const StopFd stop;
    if (countedBefore)
        bench.machine.interrupts.raise(static_cast<unsigned>(countedBefore));
    if (stopBefore)
        stop.raise();
    bench.machine.duringPoll = [&] {
        if (countedDuring)
            bench.machine.interrupts.raise(static_cast<unsigned>(countedDuring));
        if (stopDuring)
            stop.raise();
        bench.machine.duringPoll = nullptr;
    };

    std::optional<Clock::time_point> deadline;
    if (deadlineMs >= 0)
        deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
    const AckInterrupts::Wake wake = interrupts.waitUntil(deadline, stop.fd());

    QCOMPARE(wake.reason, reason);
    QCOMPARE(wake.count, count);
    QCOMPARE(wake.osError, 0);
    if (reason == Reason::Deadline) {
        QVERIFY(wake.at >= *deadline);
        QVERIFY(!bench.machine.log.contains("PPCLRIRQ"));
        // One poll, bounded by what was left of the deadline.
        QCOMPARE(bench.machine.pollTimeouts.size(), std::size_t{1});
        QVERIFY(bench.machine.pollTimeouts[0].has_value());
        QVERIFY(*bench.machine.pollTimeouts[0] > 0ns);
        QVERIFY(*bench.machine.pollTimeouts[0] <= std::chrono::milliseconds(deadlineMs));
    }
    // What a wake took is not there for the next one.
    if (reason == Reason::Edge && !stopDuring)
        QCOMPARE(interrupts.waitUntil(Clock::now(), stop.fd()).reason, Reason::Deadline);
}

// The stamp is read after poll() returns and before PPCLRIRQ, whose global lock may keep it
// waiting behind another device's ioctl.
void AckInterruptsTest::stampsRightAfterPoll() {
    Bench bench;
    AckInterrupts interrupts(*bench.acquired.port, true);
    interrupts.drain();
    bench.machine.log.clear();
    Clock::time_point raisedAt;
    bench.machine.duringPoll = [&] {
        raisedAt = Clock::now();
        bench.machine.interrupts.raise();
    };

    const AckInterrupts::Wake wake = interrupts.waitUntil(std::nullopt);
    const Clock::time_point after = Clock::now();

    QCOMPARE(wake.reason, Reason::Edge);
    QVERIFY(wake.at >= raisedAt);
    QVERIFY(wake.at <= after);
    QCOMPARE(bench.machine.log, (QStringList{"poll", "clock", "PPCLRIRQ"}));
    QCOMPARE(bench.machine.pollTimeouts,
             (std::vector<std::optional<std::chrono::nanoseconds>>{std::nullopt}));
}

// A signal that lands in poll() (EINTR) is not a stop: the wait goes on, with what is left of
// its deadline, not the whole of it again.
void AckInterruptsTest::waitsThroughSignals() {
    Bench bench;
    AckInterrupts interrupts(*bench.acquired.port, true);
    interrupts.drain();
    bench.machine.pollErrors = {EINTR, EINTR};
    const Clock::time_point deadline = Clock::now() + 20ms;

    const AckInterrupts::Wake wake = interrupts.waitUntil(deadline);

    QCOMPARE(wake.reason, Reason::Deadline);
    QVERIFY(wake.at >= deadline);
    const auto& timeouts = bench.machine.pollTimeouts;
    QCOMPARE(timeouts.size(), std::size_t{3});
    QVERIFY(*timeouts[1] < *timeouts[0]);
    QVERIFY(*timeouts[2] < *timeouts[1]);

    bench.machine.pollErrors = {EINTR};
    bench.machine.interrupts.raise();
    QCOMPARE(interrupts.waitUntil(std::nullopt).count, 1);
}

void AckInterruptsTest::reportsFailures_data() {
    QTest::addColumn<int>("pollError");
    QTest::addColumn<int>("clearError");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("expected");

    QTest::newRow("poll out of memory") << ENOMEM << 0 << false << ENOMEM;
    QTest::newRow("poll refused") << EINVAL << 0 << false << EINVAL;
    QTest::newRow("the device's descriptor closed under it") << 0 << 0 << true << EBADF;
    QTest::newRow("PPCLRIRQ: the port went away") << 0 << ENODEV << false << ENODEV;
}

// Failures end the wait at once with their errno, never as a stop, an edge or a deadline.
void AckInterruptsTest::reportsFailures() {
    QFETCH(int, pollError);
    QFETCH(int, clearError);
    QFETCH(bool, closed);
    QFETCH(int, expected);

    Bench bench;
    AckInterrupts interrupts(*bench.acquired.port, true);
    interrupts.drain();
    if (pollError)
        bench.machine.pollErrors = {pollError};
    bench.machine.clearIrqError = clearError;
    if (closed)
        bench.system.close(*bench.machine.openFds.begin());
    bench.machine.interrupts.raise();
    bench.machine.log.clear();

    const AckInterrupts::Wake wake = interrupts.waitUntil(std::nullopt);

    QCOMPARE(wake.reason, Reason::Failed);
    QCOMPARE(wake.osError, expected);
    QCOMPARE(wake.count, 0);
    QCOMPARE(bench.machine.log.count("poll"), 1);
    if (clearError)
        QCOMPARE(interrupts.drain().osError, clearError);
}

void AckInterruptsTest::notAvailableWithoutIrq_data() {
    QTest::addColumn<bool>("ppdev");
    QTest::addColumn<bool>("portHasIrq");
    QTest::newRow("ppdev, the port has no IRQ") << true << false;
    QTest::newRow("no ppdev: nothing counts, IRQ or not") << false << true;
}

// Without an IRQ ppdev's poll() would never turn readable: the wait must not be tried.
void AckInterruptsTest::notAvailableWithoutIrq() {
    QFETCH(bool, ppdev);
    QFETCH(bool, portHasIrq);

    Bench bench;
    NoPort none;
    PortAccess& port = ppdev ? *bench.acquired.port : none;
    AckInterrupts interrupts(port, portHasIrq);

    QVERIFY(!interrupts.available());
    const AckInterrupts::Drained drained = interrupts.drain();
    QCOMPARE(drained.count, 0);
    QCOMPARE(drained.osError, 0);
    const AckInterrupts::Wake wake = interrupts.waitUntil(std::nullopt);
    QCOMPARE(wake.reason, Reason::Failed);
    QCOMPARE(wake.osError, ENXIO);
    QVERIFY(bench.machine.log.isEmpty());
}

// The loopback plug wires D3 to pin 10: setting D3 is an edge of nAck, as `--port sim` shows it.
void AckInterruptsTest::simulatedPortRaisesOnAck() {
    const std::unique_ptr<SimulatedPort> port = makeLoopbackPort();
    port->Out32(port_address::Data, 0x08);
    port->Out32(port_address::Data, 0x00); // before the counting began: not counted
    AckInterrupts interrupts(*port, port->hasIrq());
    QVERIFY(interrupts.available());
    QCOMPARE(interrupts.drain().count, 0);

    port->Out32(port_address::Data, 0x08);
    AckInterrupts::Wake wake = interrupts.waitUntil(std::nullopt);
    QCOMPARE(wake.reason, Reason::Edge);
    QCOMPARE(wake.count, 1);

    port->Out32(port_address::Data, 0x00);
    port->Out32(port_address::Data, 0x08);
    port->Out32(port_address::Data, 0x00);
    port->Out32(port_address::Data, 0x08);
    wake = interrupts.waitUntil(Clock::now());
    QCOMPARE(wake.reason, Reason::Edge);
    QCOMPARE(wake.count, 2);
    QCOMPARE(interrupts.waitUntil(Clock::now()).reason, Reason::Deadline);
}

void AckInterruptsTest::simulatedPortFromAnotherThread() {
    const std::unique_ptr<SimulatedPort> port = makeLoopbackPort();
    AckInterrupts interrupts(*port, true);
    interrupts.drain();
    std::thread writer([&] { port->Out32(port_address::Data, 0x08); });

    const AckInterrupts::Wake wake = interrupts.waitUntil(Clock::now() + 10s);
    writer.join();

    QCOMPARE(wake.reason, Reason::Edge);
    QCOMPARE(wake.count, 1);
}

// A simulated port without an IRQ, as a port the kernel gave none: not available, and counting
// nothing when waited on all the same.
void AckInterruptsTest::simulatedPortWithoutIrq() {
    const std::unique_ptr<SimulatedPort> port = makeLoopbackPort();
    port->setIrq(false);
    QVERIFY(!AckInterrupts(*port, port->hasIrq()).available());

    AckInterrupts regardless(*port, true);
    regardless.drain();
    port->Out32(port_address::Data, 0x08);
    QCOMPARE(regardless.waitUntil(Clock::now()).reason, Reason::Deadline);
}

QTEST_APPLESS_MAIN(AckInterruptsTest)
#include "tst_ack_interrupts.moc"
