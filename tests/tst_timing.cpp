#include "forked_child.h"
#include "pulse.h"
#include "timing.h"

#include <QTest>
#include <cerrno>
#include <csignal>
#include <deque>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = Timing::Clock;
using Woke = WaitBase::Woke;

namespace {

// A machine whose sleeps wake as late as the test says and whose clock moves by `step` at
// every look, so that a spin ends.
class FakeBase final : public WaitBase {
public:
    static constexpr Clock::time_point Start{1000s};
    static constexpr int InterruptFd = 1; // any other descriptor is the input

    Clock::time_point now() override {
        ++looks;
        if (stopAtLook && looks == *stopAtLook)
            stop = true;
        if (inputAtLook && looks == *inputAtLook)
            inputReady = true;
        if (interruptAtLook && looks == *interruptAtLook)
            interruptReady = true;
        return std::exchange(m_now, m_now + step);
    }
    Woke sleep(Clock::time_point until, int, int) override {
        sleeps.push_back(until - Start);
        Woke woke = Woke::Timeout;
        if (!outcomes.empty()) {
            woke = outcomes.front();
            outcomes.pop_front();
        }
        if (woke == Woke::Stop)
            stop = true;
        if (woke != Woke::Timeout)
            return woke;
        Clock::duration late = oversleep;
        if (!lateness.empty()) {
            late = lateness.front();
            lateness.pop_front();
        }
        m_now = std::max(m_now, until + late);
        return woke;
    }
    bool stopped() override { return stop; }
    bool readable(int fd) override { return fd == InterruptFd ? interruptReady : inputReady; }

    Clock::duration elapsed() const { return m_now - Start; }

    Clock::duration step = 100ns;
    Clock::duration oversleep{};
    std::deque<Clock::duration> lateness; // by sleep, before `oversleep` takes over
    std::deque<Woke> outcomes;            // by sleep; Timeout after them
    std::optional<int> stopAtLook;
    std::optional<int> inputAtLook;
    std::optional<int> interruptAtLook;
    bool stop = false;
    bool inputReady = false;
    bool interruptReady = false;
    int looks = 0;
    std::vector<Clock::duration> sleeps; // wake-up times asked for, from the start

private:
    Clock::time_point m_now = Start;
};

// The system's waits with a poll that fails as the test says, and a clock that moves by 100 ns
// at every look.
class FailingPoll final : public SystemWaits {
public:
    FailingPoll(std::atomic<bool>& stop, int error)
        : SystemWaits(stop)
        , m_stop(stop)
        , m_error(error) {}
    Clock::time_point now() override { return std::exchange(m_now, m_now + 100ns); }

    int polls = 0;
    int stopAtPoll = 0; // 0: never

protected:
    int poll(pollfd*, nfds_t, const timespec*, const sigset_t*) override {
        if (++polls == stopAtPoll)
            m_stop = true;
        errno = m_error;
        return -1;
    }

private:
    std::atomic<bool>& m_stop;
    int m_error;
    Clock::time_point m_now{1000s};
};

// A pipe with a line in it.
struct FilledPipe {
    FilledPipe() {
        if (pipe(fds) != 0 || write(fds[1], "x\n", 2) != 2)
            qFatal("pipe");
    }
    ~FilledPipe() {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

// Waits `count` times for deadlines `period` apart.
void waitPeriods(ExactWaits& waits, FakeBase& base, int count, Clock::duration period) {
    Clock::time_point deadline = base.now();
    for (int i = 0; i < count; ++i) {
        deadline += period;
        waits.sleepUntil(deadline);
    }
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Clock::duration>)
Q_DECLARE_METATYPE(Clock::duration)

class TestTiming : public QObject {
    Q_OBJECT

private slots:
    void marginFollowsTheWakeUps_data();
    void marginFollowsTheWakeUps();
    void oddWakeUpIsLeftOut();
    void heavyTailMakesNoLateDeadlines();
    void marginNeverStopsTheLearning();
    void sleepsThenSpinsToTheDeadline();
    void shortWaitOnlySpins();
    void lateWakeUpIsNotWaitedOn();
    void otherSignalSleepsOn();
    void stopEndsTheWait_data();
    void stopEndsTheWait();
    void inputEndsTheWait_data();
    void inputEndsTheWait();
    void interruptEndsTheWait_data();
    void interruptEndsTheWait();
    void systemSleepTellsWhichWoke();
    void limitedSpinSleepsCloser();
    void calibrationLearnsBeforeTheFirstDeadline();
    void failedPollIsNoInput_data();
    void failedPollIsNoInput();
    void systemSleepEndsOnItsTimer();
    void stopBetweenCheckAndWaitIsTaken_data();
    void stopBetweenCheckAndWaitIsTaken();
    void lateness_data();
    void lateness();
};

void TestTiming::marginFollowsTheWakeUps_data() {
    QTest::addColumn<std::vector<Clock::duration>>("wakeUps");
    QTest::addColumn<Clock::duration>("margin");

    using D = std::vector<Clock::duration>;
    using T = OversleepTally;
    const auto mixed = [](std::size_t usual, Clock::duration late, std::size_t odd,
                          Clock::duration oddLate) {
        // The odd ones among the others, not at the end.
        D wakeUps;
        for (std::size_t i = 0; i < usual + odd; ++i)
            wakeUps.push_back(i % 3 == 1 && i / 3 < odd ? oddLate : late);
        return wakeUps;
    };
    QTest::newRow("none seen yet") << D{} << Clock::duration{T::Initial};
    QTest::newRow("a few, early: the start's margin")
        << D(T::Settled - 1, 30us) << Clock::duration{T::Initial};
    QTest::newRow("a few, late: twice the worst of them")
        << mixed(49, 10us, 1, 150us) << Clock::duration{2 * 150us + T::Guard};
    QTest::newRow("settled: twice the 99th percentile")
        << D(T::Settled, 30us) << Clock::duration{2 * 30us + T::Guard};
    QTest::newRow("the worst 1 % left out")
        << mixed(T::Window - 10, 20us, 10, 1ms) << Clock::duration{2 * 20us + T::Guard};
    QTest::newRow("more than 1 % late: covered twice over")
        << mixed(T::Window - 11, 20us, 11, 200us) << Clock::duration{2 * 200us + T::Guard};
    QTest::newRow("a VM's milliseconds, bounded") << D(200, 5ms) << Clock::duration{T::Most};
    QTest::newRow("bare metal's nothing, bounded") << D(200, 0us) << Clock::duration{T::Least};
    QTest::newRow("the old ones forgotten") << [] {
        D wakeUps(T::Window, 1ms);
        wakeUps.insert(wakeUps.end(), T::Window, 20us);
        return wakeUps;
    }() << Clock::duration{2 * 20us + T::Guard};
}

void TestTiming::marginFollowsTheWakeUps() {
    QFETCH(std::vector<Clock::duration>, wakeUps);
    QFETCH(Clock::duration, margin);

    // Through the waits, as the engine learns it: each wait's sleep wakes as late as listed.
    FakeBase base;
    base.lateness.assign(wakeUps.begin(), wakeUps.end());
    ExactWaits waits(base);
    waitPeriods(waits, base, static_cast<int>(wakeUps.size()), 10ms);
    QCOMPARE(waits.oversleep().margin(), margin);

    // The next long wait sleeps until that margin before its deadline.
    base.sleeps.clear();
    const Clock::time_point deadline = base.now() + 10ms;
    waits.sleepUntil(deadline);
    QVERIFY(!base.sleeps.empty());
    QCOMPARE(base.sleeps.front(), deadline - FakeBase::Start - margin);
}

// While few wake-ups are known an odd one counts; once the margin has settled it is left out.
void TestTiming::oddWakeUpIsLeftOut() {
    FakeBase base;
    base.oversleep = 30us;
    base.lateness.emplace_back(3ms); // one wake-up held up by the scheduler
    ExactWaits waits(base);
    waitPeriods(waits, base, static_cast<int>(OversleepTally::Settled) - 1, 5ms);
    QCOMPARE(waits.oversleep().margin(), Clock::duration{OversleepTally::Most});
    waitPeriods(waits, base, 1, 5ms);
    QCOMPARE(waits.oversleep().margin(), Clock::duration{62us});
    waitPeriods(waits, base, static_cast<int>(OversleepTally::Window), 5ms);
    QCOMPARE(waits.oversleep().margin(), Clock::duration{62us});
}

// A heavy tail: every 50th wake-up is odd, each 3 % later than the one before. A margin of the
// worst seen is broken by each of them, a late edge each time; twice the percentile is ahead.
void TestTiming::heavyTailMakesNoLateDeadlines() {
    FakeBase base;
    Clock::duration odd = 100us;
    for (int i = 1; i <= 2000; ++i) {
        base.lateness.push_back(i % 50 == 0 ? odd : 20us);
        if (i % 50 == 0)
            odd = odd * 103 / 100;
    }
    ExactWaits waits(base);
    Clock::time_point deadline = base.now();
    int late = 0;
    for (int i = 0; i < 2000; ++i) {
        deadline += 1ms;
        waits.sleepUntil(deadline);
        late += base.elapsed() > deadline - FakeBase::Start + 1us;
    }
    QCOMPARE(late, 0);
    QCOMPARE(base.sleeps.size(), std::size_t{2000});
}

// A margin as long as the wait would leave no sleep to learn from, and the spin would stay
// for good after a burst of late wake-ups: a wait of a millisecond always sleeps.
void TestTiming::marginNeverStopsTheLearning() {
    FakeBase base;
    base.lateness.assign(20, 5ms);
    base.oversleep = 30us;
    ExactWaits waits(base);
    waitPeriods(waits, base, 20, 10ms);
    QCOMPARE(waits.oversleep().margin(), Clock::duration{OversleepTally::Most});
    base.sleeps.clear();
    const int waited = 2 * static_cast<int>(OversleepTally::Window);
    waitPeriods(waits, base, waited, 1ms);
    QCOMPARE(base.sleeps.size(), std::size_t(waited));
    QCOMPARE(waits.oversleep().margin(), Clock::duration{62us});
}

void TestTiming::sleepsThenSpinsToTheDeadline() {
    FakeBase base;
    base.oversleep = 50us; // within the first margin of 200 us
    ExactWaits waits(base);
    const Clock::time_point deadline = FakeBase::Start + 1ms;
    QCOMPARE(waits.waitUntil(deadline, -1, -1), Timing::Wake::Deadline);
    const std::vector<Clock::duration> expected{800us};
    QVERIFY(base.sleeps == expected);
    // Returned at the deadline, not before it and not a look of the clock after it.
    QVERIFY(base.elapsed() >= 1ms);
    QVERIFY(base.elapsed() <= 1ms + 2 * base.step);
    QVERIFY(base.looks > 10); // it spun
}

void TestTiming::shortWaitOnlySpins() {
    FakeBase base;
    ExactWaits waits(base);
    QCOMPARE(waits.waitUntil(FakeBase::Start + 150us, -1, -1), Timing::Wake::Deadline);
    QVERIFY(base.sleeps.empty());
    QVERIFY(base.elapsed() >= 150us);
}

void TestTiming::lateWakeUpIsNotWaitedOn() {
    FakeBase base;
    base.oversleep = 700us; // past the deadline
    ExactWaits waits(base);
    QCOMPARE(waits.waitUntil(FakeBase::Start + 1ms, -1, -1), Timing::Wake::Deadline);
    QCOMPARE(base.sleeps.size(), std::size_t{1});
    QVERIFY(base.elapsed() >= 1500us);
    QVERIFY(base.elapsed() < 1501us);
}

void TestTiming::otherSignalSleepsOn() {
    FakeBase base;
    base.outcomes = {Woke::Interrupted};
    ExactWaits waits(base);
    QCOMPARE(waits.waitUntil(FakeBase::Start + 1ms, -1, -1), Timing::Wake::Deadline);
    QCOMPARE(base.sleeps.size(), std::size_t{2});
    QVERIFY(base.elapsed() >= 1ms);
}

void TestTiming::stopEndsTheWait_data() {
    QTest::addColumn<bool>("stopBefore");
    QTest::addColumn<bool>("stopInSleep");
    QTest::addColumn<int>("stopAtLook");
    QTest::addColumn<int>("sleeps");

    QTest::newRow("asked for before the wait") << true << false << 0 << 0;
    QTest::newRow("during the sleep") << false << true << 0 << 1;
    QTest::newRow("during the spin") << false << false << 20 << 1;
}

void TestTiming::stopEndsTheWait() {
    QFETCH(bool, stopBefore);
    QFETCH(bool, stopInSleep);
    QFETCH(int, stopAtLook);
    QFETCH(int, sleeps);

    FakeBase base;
    base.stop = stopBefore;
    if (stopInSleep)
        base.outcomes = {Woke::Stop};
    if (stopAtLook > 0)
        base.stopAtLook = stopAtLook;
    ExactWaits waits(base);
    QCOMPARE(waits.waitUntil(FakeBase::Start + 10s, -1, -1), Timing::Wake::Stop);
    QCOMPARE(base.sleeps.size(), std::size_t(sleeps));
    QVERIFY(base.elapsed() < 10s);
}

void TestTiming::inputEndsTheWait_data() {
    QTest::addColumn<bool>("inSleep");
    QTest::newRow("during the sleep") << true;
    QTest::newRow("during the spin") << false;
}

void TestTiming::inputEndsTheWait() {
    QFETCH(bool, inSleep);

    FakeBase base;
    if (inSleep)
        base.outcomes = {Woke::Input};
    else
        base.inputAtLook = 20;
    ExactWaits waits(base);
    QCOMPARE(waits.waitUntil(FakeBase::Start + 10s, 0, -1), Timing::Wake::Input);
    QVERIFY(base.elapsed() < 10s);
    // Without a descriptor to watch, the same wait runs to its deadline.
    FakeBase plain;
    plain.inputAtLook = 20;
    ExactWaits plainWaits(plain);
    QCOMPARE(plainWaits.waitUntil(FakeBase::Start + 10ms, -1, -1), Timing::Wake::Deadline);
}

void TestTiming::interruptEndsTheWait_data() {
    QTest::addColumn<bool>("inSleep");
    QTest::addColumn<bool>("inputToo"); // the input is there as well
    QTest::newRow("during the sleep") << true << false;
    QTest::newRow("during the spin") << false << false;
    QTest::newRow("during the spin, with input") << false << true;
}

// The interrupt's descriptor ends a wait as the input does, and goes first when both are there.
void TestTiming::interruptEndsTheWait() {
    QFETCH(bool, inSleep);
    QFETCH(bool, inputToo);

    FakeBase base;
    if (inSleep)
        base.outcomes = {Woke::Interrupt};
    else
        base.interruptAtLook = 20;
    if (inputToo)
        base.inputAtLook = 20;
    ExactWaits waits(base);
    QCOMPARE(waits.waitUntil(FakeBase::Start + 10s, 0, FakeBase::InterruptFd),
             Timing::Wake::Interrupt);
    QVERIFY(base.elapsed() < 10s);
    // Not watched, the same count wakes nothing.
    FakeBase plain;
    plain.interruptAtLook = 20;
    ExactWaits plainWaits(plain);
    QCOMPARE(plainWaits.waitUntil(FakeBase::Start + 10ms, 0, -1), Timing::Wake::Deadline);
}

// The real sleep over the input and an interrupt count: it says which one woke it.
void TestTiming::systemSleepTellsWhichWoke() {
    std::atomic<bool> stop{false};
    SystemWaits system(stop);
    FilledPipe input;
    const int count = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    QVERIFY(count >= 0);
    QCOMPARE(system.sleep(system.now() + 1000s, input.fds[0], count), Woke::Input);
    const std::uint64_t two = 2;
    QCOMPARE(write(count, &two, sizeof two), ssize_t(sizeof two));
    QCOMPARE(system.sleep(system.now() + 1000s, input.fds[0], count), Woke::Interrupt);
    QCOMPARE(system.sleep(system.now() + 1000s, -1, count), Woke::Interrupt);
    std::uint64_t taken = 0;
    QCOMPARE(read(count, &taken, sizeof taken), ssize_t(sizeof taken));
    QCOMPARE(taken, two);
    QCOMPARE(system.sleep(system.now() + 1ms, -1, count), Woke::Timeout);
    close(count);
}

void TestTiming::limitedSpinSleepsCloser() {
    FakeBase base;
    ExactWaits waits(base);
    waits.limitSpin(0.01);
    QCOMPARE(waits.waitUntil(FakeBase::Start + 1ms, -1, -1), Timing::Wake::Deadline);
    const std::vector<Clock::duration> expected{990us};
    QVERIFY(base.sleeps == expected);

    // No spin at all: one sleep to the deadline.
    FakeBase sleeper;
    ExactWaits sleepOnly(sleeper);
    sleepOnly.limitSpin(0);
    QCOMPARE(sleepOnly.waitUntil(FakeBase::Start + 1ms, -1, -1), Timing::Wake::Deadline);
    const std::vector<Clock::duration> whole{1ms};
    QVERIFY(sleeper.sleeps == whole);
}

void TestTiming::calibrationLearnsBeforeTheFirstDeadline() {
    FakeBase base;
    base.oversleep = 150us;
    ExactWaits waits(base);
    waits.calibrate();
    QCOMPARE(base.sleeps.size(), ExactWaits::CalibrationSleeps);
    QCOMPARE(waits.oversleep().margin(), Clock::duration{2 * 150us + OversleepTally::Guard});

    // A stop ends it too.
    FakeBase stopped;
    stopped.outcomes = {Woke::Timeout, Woke::Stop};
    ExactWaits stoppedWaits(stopped);
    stoppedWaits.calibrate();
    QCOMPARE(stopped.sleeps.size(), std::size_t{2});
}

void TestTiming::failedPollIsNoInput_data() {
    QTest::addColumn<int>("error");
    QTest::newRow("interrupted") << EINTR;
    QTest::newRow("out of memory") << ENOMEM;
}

// A poll that fails says nothing about the input: taken for input, it would send a stopping
// run into a read that blocks until the next line comes.
void TestTiming::failedPollIsNoInput() {
    QFETCH(int, error);

    FilledPipe input;
    std::atomic<bool> stop{false};
    SystemWaits system(stop);
    QVERIFY(system.readable(input.fds[0]));
    FailingPoll failing(stop, error);
    QVERIFY(!failing.readable(input.fds[0]));

    ExactWaits waits(failing);
    const Clock::time_point deadline = failing.now() + 1ms;
    QCOMPARE(waits.waitUntil(deadline, input.fds[0], -1), Timing::Wake::Deadline);
    QVERIFY(failing.now() >= deadline);

    // A stop in the meantime ends the wait as a stop.
    failing.stopAtPoll = failing.polls + 5;
    QCOMPARE(waits.waitUntil(failing.now() + 10s, input.fds[0], -1), Timing::Wake::Stop);
}

// The real sleep: not before its time, and input ends it at once.
void TestTiming::systemSleepEndsOnItsTimer() {
    std::atomic<bool> stop{false};
    SystemWaits system(stop);
    const Clock::time_point until = system.now() + 2ms;
    QCOMPARE(system.sleep(until, -1, -1), Woke::Timeout);
    QVERIFY(system.now() >= until);

    FilledPipe input;
    const Clock::time_point before = system.now();
    QCOMPARE(system.sleep(before + 1000s, input.fds[0], -1), Woke::Input);
    QVERIFY(system.now() < before + 1000s);
    char line[2];
    QCOMPARE(read(input.fds[0], line, 2), ssize_t{2});
    QVERIFY(!system.readable(input.fds[0]));
    QCOMPARE(system.sleep(system.now() + 1ms, input.fds[0], -1), Woke::Timeout);
}

void TestTiming::stopBetweenCheckAndWaitIsTaken_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("withInput");
    QTest::newRow("SIGINT") << SIGINT << false;
    QTest::newRow("SIGTERM") << SIGTERM << false;
    QTest::newRow("SIGHUP, watching input") << SIGHUP << true;
}

// The real clock and sleep in a child. A stop signal held pending until the wait has begun is
// a signal that lands after the stop check: the wait must take it, not sleep the 1000 s.
void TestTiming::stopBetweenCheckAndWaitIsTaken() {
    QFETCH(int, signal);
    QFETCH(bool, withInput);

    struct Report {
        bool returned = false;
        bool stopped = false;
        bool flagRaised = false;
    };
    const Report report = reportFromChild<Report>([&] {
        alarm(60); // a hang guard only: a lost stop ends here, killed
        static std::atomic<bool> stop{false};
        installStopSignals(stop);
        RealTiming timing(stop);
        int fds[2] = {-1, -1};
        if (withInput && pipe(fds) != 0)
            return Report{};
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, nullptr);
        raise(signal); // pending: the flag is not raised yet
        const Timing::Wake wake =
            timing.waitUntil(timing.now() + 1000s, withInput ? fds[0] : -1, -1);
        return Report{true, wake == Timing::Wake::Stop, stop.load()};
    });
    QVERIFY(report.returned);
    QVERIFY(report.stopped);
    QVERIFY(report.flagRaised);
}

void TestTiming::lateness_data() {
    QTest::addColumn<std::vector<Clock::duration>>("edges");
    QTest::addColumn<Clock::duration>("worst");
    QTest::addColumn<Clock::duration>("p99");
    QTest::addColumn<int>("late");

    using D = std::vector<Clock::duration>;
    const auto mixed = [](int exact, Clock::duration usual, int odd, Clock::duration rare) {
        D edges(static_cast<std::size_t>(exact), usual);
        edges.insert(edges.end(), static_cast<std::size_t>(odd), rare);
        return edges;
    };
    QTest::newRow("no edge") << D{} << Clock::duration{} << Clock::duration{} << 0;
    QTest::newRow("early counts as on time")
        << D{-5us, 0us} << Clock::duration{} << Clock::duration{} << 0;
    QTest::newRow("the worst 1 % left out")
        << mixed(990, 1us, 10, 50us) << Clock::duration{50us} << Clock::duration{1us} << 10;
    QTest::newRow("more than 1 % late")
        << mixed(980, 1us, 20, 50us) << Clock::duration{50us} << Clock::duration{50us} << 20;
    QTest::newRow("to 100 ns, rounded up")
        << mixed(100, 1234ns, 0, 0ns) << Clock::duration{1234ns} << Clock::duration{1234ns} << 0;
    QTest::newRow("just at the limit is on time")
        << mixed(100, LateEdge, 0, 0ns) << Clock::duration{LateEdge} << Clock::duration{LateEdge}
        << 0;
    QTest::newRow("milliseconds to 10 us")
        << mixed(99, 2341us, 1, 5ms) << Clock::duration{5ms} << Clock::duration{2350us} << 100;
    QTest::newRow("beyond the steps: the worst")
        << mixed(1, 1s, 0, 0ns) << Clock::duration{1s} << Clock::duration{1s} << 1;
}

void TestTiming::lateness() {
    QFETCH(std::vector<Clock::duration>, edges);
    QFETCH(Clock::duration, worst);
    QFETCH(Clock::duration, p99);
    QFETCH(int, late);

    LatenessTally tally;
    for (Clock::duration edge : edges)
        tally.note(edge);
    QCOMPARE(tally.count(), edges.size());
    QCOMPARE(tally.worst(), worst);
    QCOMPARE(tally.quantile(0.99), p99);
    QCOMPARE(tally.late(), std::uint64_t(late));
}

QTEST_GUILESS_MAIN(TestTiming)
#include "tst_timing.moc"
