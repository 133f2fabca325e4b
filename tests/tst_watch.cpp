/*
 * Runs the whole watch command through runLptctl in a simulated world and compares its output,
 * exit status and wait deadlines with tables. A Bench ties the parts together: the fake clock
 * moves when the command waits, the status lines follow a list of timed steps read against that
 * clock, and interrupts are delivered by the timing object during a wait. The recorded deadlines
 * show when the command looked at the port, which the printed text alone cannot. One test replaces
 * the simulated port with the real acquisition over a fake ppdev, and the last checks that bad
 * arguments fail before a port is taken.
 */
#include "cli_texts.h"
#include "fake_port_system.h"
#include "fake_timing.h"
#include "lptctl.h"
#include "simulated_port.h"

#include <QTest>
#include <cerrno>
#include <ctime>
#include <memory>
#include <sstream>

// lptctl watch over the simulated port and the fake clock: which lines, which edges, how
// many, how long idle, debounce, the template's fields, the banner, the initial record, and
// nAck's edges by the port's interrupt.

using namespace std::chrono_literals;
using Clock = Timing::Clock;

namespace {

// Status pins that change at set times of the fake clock: bit i is Status<i>'s level.
struct TimedInputs final : AttachedDevice {
    // Keeps a reference, so the clock has to outlive the device.
    explicit TimedInputs(FakeTiming& clock)
        : m_clock(clock) {}
    // Computes the levels anew at each read from the clock's present time; nothing is stored
    // between reads. Both arguments are ignored, so what the command writes to the port has no
    // effect on these lines.
    std::uint8_t statusLines(std::uint8_t, std::uint8_t) const override {
        std::uint8_t levels = 0;
        const Clock::time_point now = m_clock.now();
        // The last step whose time has come wins, so steps must be in ascending order. With {2ms,
        // 0x08} and {4ms, 0x18}, a read at 3 ms gives 0x08 and one at exactly 4 ms gives 0x18.
        // Before the first step, or with no steps, the levels are 0.
        for (const auto& [at, value] : steps)
            if (FakeTiming::Start + at <= now)
                levels = value;
        return levels;
    }
    // Times count from FakeTiming::Start; a value is the full set of levels from then on, not the
    // bits that change.
    std::vector<std::pair<Clock::duration, std::uint8_t>> steps;

private:
    FakeTiming& m_clock;
};

using Steps = std::vector<std::pair<Clock::duration, std::uint8_t>>;

// The bench's simulated port, as the acquisition hands a port over.
class BorrowedPort final : public PortAccess {
public:
    // The command receives a port it owns and destroys; this wrapper can go while the
    // SimulatedPort behind it stays with the Bench.
    explicit BorrowedPort(SimulatedPort& port)
        : m_port(port) {}
    void Out32(std::uint16_t port, std::uint8_t value) override { m_port.Out32(port, value); }
    std::uint8_t Inp32(std::uint16_t port) override { return m_port.Inp32(port); }
    // Passed through like the register accesses, so the command learns from the simulated port
    // whether there is an interrupt to wait for.
    std::optional<InterruptCounter> interruptCounter() override {
        return m_port.interruptCounter();
    }

private:
    SimulatedPort& m_port;
};

// The fake clock, with nAck's interrupts at set times: a wait on the interrupt count's
// descriptor wakes at the next one, which `raise` has counted by then.
class InterruptTiming final : public Timing {
public:
    struct Interrupt {
        Clock::duration at; // from FakeTiming::Start
        // More than 1 stands for interrupts that merged before the wake: they arrive as one wake
        // with this count.
        unsigned count = 1;
    };

    // Time is the inner fake's alone; this class adds only what happens in waitUntil.
    Clock::time_point now() override { return fake.now(); }
    std::chrono::system_clock::time_point wallNow() override { return fake.wallNow(); }
    void sleepUntil(Clock::time_point deadline) override { fake.sleepUntil(deadline); }
    // Delivers the next interrupt if it is due by the deadline, otherwise waits as the plain fake
    // does. An interrupt exactly at the deadline still counts as one, as the comparison is strict.
    Wake waitUntil(Clock::time_point deadline, int /*input*/, int interrupt) override {
        // No descriptor means that the caller does not wait for interrupts; the pending one is
        // then left in the list, not skipped. The size check must come before the indexing.
        if (interrupt < 0 || m_next == interrupts.size() ||
            FakeTiming::Start + interrupts[m_next].at > deadline)
            return fake.waitUntil(deadline, -1, -1);
        // The inner fake knows inputs at set times, so the interrupt's time and descriptor are
        // handed to it as an input. For an interrupt at 2.5 ms and a deadline of 3 ms the clock
        // therefore stops at 2.5 ms.
        fake.inputAt = {interrupts[m_next].at};
        fake.waitUntil(deadline, interrupt, -1);
        // Raised after the clock has moved and before the return, so that the caller finds the
        // count ready at the interrupt's own time. The index moves on here, so each interrupt is
        // delivered once and the list must be in order of time.
        raise(interrupts[m_next++].count, interrupt);
        return Wake::Interrupt;
    }
    void limitSpin(double share) override { fake.limitSpin(share); }
    void calibrate() override { fake.calibrate(); }

    FakeTiming fake;
    std::vector<Interrupt> interrupts;
    // Must be set before the first interrupt is due, since calling an empty std::function throws.
    // Bench sets one, and overPpdev puts its own in its place.
    std::function<void(unsigned count, int fd)> raise;

private:
    // Index of the first interrupt not yet delivered; equal to the list's size when none is left.
    std::size_t m_next = 0;
};

using Interrupts = std::vector<InterruptTiming::Interrupt>;

struct Run {
    // Stays -1 until runLptctl has returned a status.
    int status = -1;
    std::string out;
    std::string err;
};

constexpr const char* IrqFile = "/proc/sys/dev/parport/parport0/irq";

// watch over the simulated port, whose status lines follow `steps`; with `irq` the port has
// an interrupt line and the interrupts come as `timing.interrupts` says.
struct Bench {
    // The order of the members matters: clock refers into timing, and inputs is built from clock,
    // so both must be declared before it.
    InterruptTiming timing;
    FakeTiming& clock = timing.fake;
    FakeMachine machine;
    SimulatedPort port;
    // Shared with the port it is attached to, which lets the constructor fill in the steps through
    // this pointer.
    std::shared_ptr<TimedInputs> inputs = std::make_shared<TimedInputs>(clock);
    // The command's stop flag. No test here raises it, so the runs end by their limits, by a port
    // failure or by bad arguments.
    std::atomic<bool> stop{false};
    std::ostringstream out;
    std::ostringstream err;
    // Set when the command asks for the port, so a test can tell that it never did.
    bool acquired = false;

    // The IRQ is set in two places, the simulated port and the machine's file, so that both tell
    // the same story whichever the command asks.
    explicit Bench(Steps steps = {}, bool irq = false) {
        inputs->steps = std::move(steps);
        port.attach(inputs);
        port.setIrq(irq);
        machine.files[IrqFile] = irq ? "7\n" : "-1\n";
        // The count goes out as eight bytes, the form an eventfd takes, which adds the value to
        // its counter. A short or failed write fails the test, but QCOMPARE returns from this
        // lambda only, not from the test.
        timing.raise = [](unsigned count, int fd) {
            const std::uint64_t added = count;
            QCOMPARE(::write(fd, &added, sizeof added), ssize_t(sizeof added));
        };
    }

    // Good for one run per Bench: the streams are not cleared and the clock is not set back, so a
    // second run would return the first one's text as well.
    Run run(const QStringList& args) {
        FakePortSystem system(machine);
        // Any port number gets the same simulated port; the call is noted before the port is
        // handed over.
        CliEnvironment env{[&](unsigned) {
                               acquired = true;
                               return AcquiredPort{std::make_unique<BorrowedPort>(port), {}};
                           },
                           [] { return true; },
                           timing,
                           stop,
                           out,
                           err,
                           {},
                           system};
        // Shaped like argv, with the program's name and the subcommand first.
        std::vector<std::string> line{"lptctl", "watch"};
        for (const QString& arg : args)
            line.push_back(arg.toStdString());
        Run result;
        result.status = runLptctl(line, env);
        result.out = out.str();
        result.err = err.str();
        return result;
    }
};

QString lines(const std::string& text) {
    // fromStdString reads UTF-8, which the Russian messages need; as QString they are also shown
    // readably when a comparison fails.
    return QString::fromStdString(text);
}

// The stamps of a template line, as %M shows them: seconds from the fake clock's start.
QString at(Clock::duration sinceStart) {
    // The start is included because %M prints the clock's own reading, not the time since the
    // watch began.
    const auto ns = std::chrono::nanoseconds(FakeTiming::Start.time_since_epoch() + sinceStart);
    // The fraction is padded to nine digits: at(2ms) is 1000002000000 ns, which gives 1000 and
    // 2000000, printed as 1000.002000000. Without the padding it would read 1000.2000000.
    return QStringLiteral("%1.%2")
        .arg(ns.count() / 1'000'000'000)
        .arg(ns.count() % 1'000'000'000, 9, 10, QLatin1Char('0'));
}

} // namespace

Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(Interrupts)
Q_DECLARE_METATYPE(std::vector<Clock::duration>)

class TestWatch : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this slot once before the others, so the time zone is set before a run prints a
    // local time.
    void initTestCase();
    void lineSelection_data();
    void lineSelection();
    void edgeFilter_data();
    void edgeFilter();
    void numEvents_data();
    void numEvents();
    void idleTimeout_data();
    void idleTimeout();
    void debounce_data();
    void debounce();
    void lateLookAcceptsTwoStamps();
    void templateFields_data();
    void templateFields();
    void initialRecord_data();
    void initialRecord();
    void vcdShowsLevelsWhateverTheEdges();
    void bannerOnceThePortIsHeld_data();
    void bannerOnceThePortIsHeld();
    void byInterrupt_data();
    void byInterrupt();
    void interruptRecords_data();
    void interruptRecords();
    void saysOnceHowStatus3IsWatched_data();
    void saysOnceHowStatus3IsWatched();
    void overPpdev_data();
    void overPpdev();
    void badValuesTakeNoPort_data();
    void badValuesTakeNoPort();
};

void TestWatch::initTestCase() {
    // The expected texts hold local times with +00:00; a fixed zone makes them the same on any
    // machine. tzset makes the C library take up the new value.
    setenv("TZ", "UTC", 1);
    tzset();
}

// Status3 rises at 2 ms, Status4 at 4 ms, Status3 falls at 6 ms, Status0 rises at 8 ms.
const Steps FourEdges{{2ms, 0x08}, {4ms, 0x18}, {6ms, 0x10}, {8ms, 0x11}};

// Register values are printed in decimal: 0x08 is 8, 0x18 is 24, 0x10 is 16 and 0x11 is 17. The
// first line of each output is the state at the start and names no edge.
void TestWatch::lineSelection_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("changes");

    QTest::newRow("all five by default")
        << QStringList{}
        << "2026-12-22 07:40:00.000 1000000000000 0\n"
           "2026-12-22 07:40:00.002 1000002000000 8 +Status3\n"
           "2026-12-22 07:40:00.004 1000004000000 24 +Status4\n"
           "2026-12-22 07:40:00.006 1000006000000 16 -Status3\n"
           "2026-12-22 07:40:00.008 1000008000000 17 +Status0\n"
        << " Status0 1/0, Status1 0/0, Status2 0/0, Status3 1/1, Status4 1/0";
    // The value is the register's: Status4 is in it, though not watched.
    QTest::newRow("one line by name") << QStringList{"Status3"}
                                      << "2026-12-22 07:40:00.000 1000000000000 0\n"
                                         "2026-12-22 07:40:00.002 1000002000000 8 +Status3\n"
                                         "2026-12-22 07:40:00.006 1000006000000 16 -Status3\n"
                                      << " Status3 1/1";
    // The summary lists the lines in their own order, Status3 before Status4, although pin11 was
    // named first.
    QTest::newRow("by pin, any case") << QStringList{"pin11", "PIN10"}
                                      << "2026-12-22 07:40:00.000 1000000000000 0\n"
                                         "2026-12-22 07:40:00.002 1000002000000 8 +Status3\n"
                                         "2026-12-22 07:40:00.004 1000004000000 24 +Status4\n"
                                         "2026-12-22 07:40:00.006 1000006000000 16 -Status3\n"
                                      << " Status3 1/1, Status4 1/0";
    // status0 and pin15 are the same line: its edge is printed once and the summary has one entry
    // for it.
    QTest::newRow("a line named twice") << QStringList{"status0", "pin15"}
                                        << "2026-12-22 07:40:00.000 1000000000000 0\n"
                                           "2026-12-22 07:40:00.008 1000008000000 17 +Status0\n"
                                        << " Status0 1/0";
}

void TestWatch::lineSelection() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, changes);

    Bench bench(FourEdges);
    // Steps are on whole milliseconds and so are the looks, so each edge is stamped with the time
    // of its step; the 10 ms end leaves room for the last one at 8 ms.
    const Run run = bench.run(args + QStringList{"--duration", "10ms"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(lines(run.out), out);
    // endsWith also proves that a run ended by --duration adds no closing line after the summary.
    QVERIFY2(lines(run.err).endsWith("Изменения (вверх/вниз):" + changes + "\n"), run.err.c_str());
}

void TestWatch::edgeFilter_data() {
    QTest::addColumn<QString>("edges");
    QTest::addColumn<QString>("out");

    const QString start = "2026-12-22 07:40:00.000 1000000000000 0\n";
    const QString up2 = "2026-12-22 07:40:00.002 1000002000000 2 +Status1\n";
    const QString down4 = "2026-12-22 07:40:00.004 1000004000000 0 -Status1\n";
    const QString up6 = "2026-12-22 07:40:00.006 1000006000000 2 +Status1\n";
    const QString down8 = "2026-12-22 07:40:00.008 1000008000000 0 -Status1\n";
    // The value column follows the register in all three rows, so a rise always shows 2 and a fall
    // 0.
    QTest::newRow("both") << "both" << start + up2 + down4 + up6 + down8;
    QTest::newRow("rising") << "rising" << start + up2 + up6;
    QTest::newRow("falling") << "falling" << start + down4 + down8;
}

// The filter chooses what is reported; the levels are followed all the same, so the
// summary counts every change.
void TestWatch::edgeFilter() {
    QFETCH(QString, edges);
    QFETCH(QString, out);

    Bench bench({{2ms, 0x02}, {4ms, 0x00}, {6ms, 0x02}, {8ms, 0x00}});
    const Run run = bench.run({"Status1", "--edges", edges, "--duration", "10ms"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(lines(run.out), out);
    // 2/2 is expected in each row, also where two of the four edges were filtered out.
    QVERIFY2(lines(run.err).contains("Status1 2/2\n"), run.err.c_str());
}

void TestWatch::numEvents_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    // Deadline of the last wait, from the clock's start: it shows that the watch stopped at the
    // look that reached the limit and did not wait again.
    QTest::addColumn<Clock::duration>("lastDeadline");
    QTest::addColumn<QString>("ending"); // the summary's last line; empty: none

    const QString start = "2026-12-22 07:40:00.000 1000000000000 0\n";
    // Status0 and Status2 rise in the same look, but the limit leaves room for one. The value is
    // still the whole register, 5, with the bit of the edge that was not named.
    QTest::newRow("one: of two edges in one look, the first line's")
        << QStringList{"--num-events", "1"}
        << start + "2026-12-22 07:40:00.002 1000002000000 5 +Status0\n"
        << Clock::duration{2ms} << "Конец: фронтов 1 (--num-events).";
    // Two rises at 2 ms and the first fall at 4 ms make three; the fall of Status2 in that same
    // look is dropped.
    QTest::newRow("three: the look that brings the third")
        << QStringList{"--num-events", "3"}
        << start + "2026-12-22 07:40:00.002 1000002000000 5 +Status0 +Status2\n"
                   "2026-12-22 07:40:00.004 1000004000000 0 -Status0\n"
        << Clock::duration{4ms} << "Конец: фронтов 3 (--num-events).";
    // The two rises at 2 ms are filtered out before counting, so the limit is reached by the two
    // falls at 4 ms.
    QTest::newRow("only the reported edges count")
        << QStringList{"--num-events", "2", "--edges", "falling"}
        << start + "2026-12-22 07:40:00.004 1000004000000 0 -Status0 -Status2\n"
        << Clock::duration{4ms} << "Конец: фронтов 2 (--num-events).";
    // The run goes on to --duration. Its last wait is for 9 ms, since the watch does not wait for
    // a look at the 10 ms end itself.
    QTest::newRow("0: no limit")
        << QStringList{"--num-events", "0"}
        << start + "2026-12-22 07:40:00.002 1000002000000 5 +Status0 +Status2\n"
                   "2026-12-22 07:40:00.004 1000004000000 0 -Status0 -Status2\n"
                   "2026-12-22 07:40:00.006 1000006000000 2 +Status1\n"
        << Clock::duration{9ms} << "";
    // The two initial lines are not counted: five lines come out for a limit of three.
    QTest::newRow("a template: a line per edge, as many as asked")
        << QStringList{"Status0", "Status2", "--num-events", "3", "--format", "%l %E"}
        << "Status0 initial\nStatus2 initial\n"
           "Status0 rising\nStatus2 rising\nStatus0 falling\n"
        << Clock::duration{4ms} << "Конец: фронтов 3 (--num-events).";
}

// Status0 and Status2 rise together at 2 ms and fall at 4 ms, Status1 rises at 6 ms.
void TestWatch::numEvents() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(Clock::duration, lastDeadline);
    QFETCH(QString, ending);

    Bench bench({{2ms, 0x05}, {4ms, 0x00}, {6ms, 0x02}});
    const Run run = bench.run(args + QStringList{"--duration", "10ms"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(lines(run.out), out);
    QCOMPARE(bench.clock.deadlines.back(), lastDeadline);
    // Empty parts are skipped so that back() is the last line with text, not what follows the
    // final line break.
    const QStringList err = lines(run.err).split('\n', Qt::SkipEmptyParts);
    if (ending.isEmpty())
        QVERIFY2(!err.back().startsWith("Конец"), run.err.c_str());
    else
        QCOMPARE(err.back(), ending);
}

void TestWatch::idleTimeout_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<std::vector<Clock::duration>>("deadlines");
    // False means that --duration came first, and then the closing line must not name
    // --idle-timeout.
    QTest::addColumn<bool>("idle"); // ended by --idle-timeout

    using D = std::vector<Clock::duration>;
    const QStringList every2ms{"--interval", "2ms", "--duration", "100ms"};
    // The grid has looks at 2, 4 and 6 ms, but the timeout at 5 ms gets a look between them
    // instead of waiting for 6 ms.
    QTest::newRow("nothing happens: a look of its own at the timeout")
        << (every2ms + QStringList{"--idle-timeout", "5ms"}) << Steps{} << D{2ms, 4ms, 5ms} << true;
    // The edge seen at 4 ms moves the timeout from 5 ms to 4 + 5 = 9 ms, which is again off the 2
    // ms grid.
    QTest::newRow("an edge starts it again")
        << (every2ms + QStringList{"--idle-timeout", "5ms"}) << Steps{{4ms, 0x01}}
        << D{2ms, 4ms, 6ms, 8ms, 9ms} << true;
    // The rise at 4 ms is seen but not reported, so the timeout stays at 5 ms, counted from the
    // start.
    QTest::newRow("an edge --edges does not report does not")
        << (every2ms + QStringList{"--idle-timeout", "5ms", "--edges", "falling"})
        << Steps{{4ms, 0x01}} << D{2ms, 4ms, 5ms} << true;
    // The timeout and a grid look coincide at 3 ms and give one wait, not two.
    QTest::newRow("on a point of the grid")
        << QStringList{"--idle-timeout", "3ms", "--duration", "100ms"} << Steps{}
        << D{1ms, 2ms, 3ms} << true;
    QTest::newRow("--duration first") << QStringList{"--idle-timeout", "1s", "--duration", "3ms"}
                                      << Steps{} << D{1ms, 2ms} << false;
}

void TestWatch::idleTimeout() {
    QFETCH(QStringList, args);
    QFETCH(Steps, steps);
    QFETCH(std::vector<Clock::duration>, deadlines);
    QFETCH(bool, idle);

    Bench bench(steps);
    const Run run = bench.run(args);
    QCOMPARE(run.status, exit_status::Ok);
    // The whole list is compared, so an extra or missing look fails the test even if the output is
    // the same.
    QCOMPARE(bench.clock.deadlines, deadlines);
    QCOMPARE(lines(run.err).contains("(--idle-timeout)"), idle);
}

// Status3: a press at 10 ms that bounces once and holds from 12 ms, a release at 20 ms that
// bounces and holds from 22 ms, a 2 ms glitch at 30 ms, and a press at 40 ms that the end at
// 42 ms cuts short.
const Steps BouncingButton{{10ms, 0x08}, {11ms, 0x00}, {12ms, 0x08}, {20ms, 0x00}, {21ms, 0x08},
                           {22ms, 0x00}, {30ms, 0x08}, {32ms, 0x00}, {40ms, 0x08}};

void TestWatch::debounce_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<Clock::duration>("lastDeadline");

    const QString initial = at(0ms) + " initial 0 0";
    // The rise at 10 ms is gone at 11 ms, so the count starts again at 12 ms. The glitch from 30
    // to 32 ms is shorter than 3 ms. The press at 40 ms has been held for just 1 ms at the last
    // look, 41 ms, and is not reported.
    QTest::newRow("3 ms: the levels that held, stamped at their first look")
        << QStringList{"--debounce-period", "3ms"}
        << QStringList{initial, at(12ms) + " rising 1 8", at(22ms) + " falling 0 0"}
        << Clock::duration{41ms};
    // The record is stamped 12 ms but is accepted only at the look at 15 ms, 12 + 3, and that is
    // where the limit ends the watch.
    QTest::newRow("reported once the level has held")
        << QStringList{"--debounce-period", "3ms", "--num-events", "1"}
        << QStringList{initial, at(12ms) + " rising 1 8"} << Clock::duration{15ms};
    // A level has to be there still at the look 1 ms later. High at 10 ms is low at 11 ms and
    // fails; high at 30 ms is high at 31 ms and passes, as does the press at 40 ms, seen again at
    // 41 ms.
    QTest::newRow("1 ms: the glitch holds, a bounce of one look does not")
        << QStringList{"--debounce-period", "1ms", "--edges", "rising"}
        << QStringList{initial, at(12ms) + " rising 1 8", at(30ms) + " rising 1 8",
                       at(40ms) + " rising 1 8"}
        << Clock::duration{41ms};
    // The rise at 21 ms is the bounce inside the release, which shows up here and in neither
    // debounced list.
    QTest::newRow("without: every bounce is an edge") << QStringList{"--edges", "rising"}
                                                      << QStringList{initial,
                                                                     at(10ms) + " rising 1 8",
                                                                     at(12ms) + " rising 1 8",
                                                                     at(21ms) + " rising 1 8",
                                                                     at(30ms) + " rising 1 8",
                                                                     at(40ms) + " rising 1 8"}
                                                      << Clock::duration{41ms};
}

void TestWatch::debounce() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, out);
    QFETCH(Clock::duration, lastDeadline);

    Bench bench(BouncingButton);
    // The 42 ms end is part of the tables: it leaves 41 ms as the last look, between the 1 ms and
    // 3 ms periods of the press at 40 ms.
    const Run run =
        bench.run(QStringList{"Status3", "--format", "%M %E %v %s", "--duration", "42ms"} + args);
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(lines(run.out).split('\n', Qt::SkipEmptyParts), out);
    QCOMPARE(bench.clock.deadlines.back(), lastDeadline);
}

// Status0 rises at 10 ms, Status1 at 11 ms; the look after 11 ms comes at 15 ms and accepts
// both: two records, in the order of their first looks.
void TestWatch::lateLookAcceptsTwoStamps() {
    Bench bench({{10ms, 0x01}, {11ms, 0x03}});
    // The wait due at 12 ms wakes 3 ms late, at 15 ms. By then Status0 has been high for 5 ms and
    // Status1 for 4 ms, so both pass the 3 ms period in the same look.
    bench.clock.delays[12] = 3ms;
    const Run run = bench.run({"Status0", "Status1", "--debounce-period", "3ms", "--duration",
                               "20ms", "--format", "jsonl"});
    QCOMPARE(run.status, exit_status::Ok);
    // Each record keeps its own stamp and the register as accepted up to it: 1 after Status0, then
    // 3 after Status1. Merging them into one record would lose the 1 ms between the edges.
    QCOMPARE(
        lines(run.out),
        R"({"ns":1000000000000,"time":"2026-12-22T07:40:00.000+00:00","status":0,"rose":[],"fell":[]})"
        "\n"
        R"({"ns":1000010000000,"time":"2026-12-22T07:40:00.010+00:00","status":1,"rose":["Status0"],"fell":[]})"
        "\n"
        R"({"ns":1000011000000,"time":"2026-12-22T07:40:00.011+00:00","status":3,"rose":["Status1"],"fell":[]})"
        "\n");
}

void TestWatch::templateFields_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("out");

    // %e gives the edge as a number, 0 for initial, 1 for rising and 2 for falling, and %E the
    // same as a word. %v is the watched line's level, while %s is the whole register: 24 is
    // Status3 on top of the standing 16 of Status4.
    QTest::newRow("the line and its edge")
        << QStringList{"--format", "%l %o %p %e %E %v %s"}
        << QStringList{"Status3 3 10 0 initial 0 16", "Status3 3 10 1 rising 1 24",
                       "Status3 3 10 2 falling 0 16"};
    // Without --event-clock, %S follows the monotonic clock and equals %M; %R is the wall clock in
    // seconds.
    QTest::newRow("both clocks") << QStringList{"--format", "%S|%M|%R"}
                                 << QStringList{at(0ms) + "|" + at(0ms) + "|1797925200.000000000",
                                                at(2ms) + "|" + at(2ms) + "|1797925200.002000000",
                                                at(5ms) + "|" + at(5ms) + "|1797925200.005000000"};
    QTest::newRow("--event-clock realtime")
        << QStringList{"--format", "%S", "--event-clock", "realtime"}
        << QStringList{"1797925200.000000000", "1797925200.002000000", "1797925200.005000000"};
    QTest::newRow("--event-clock monotonic")
        << QStringList{"--format", "%S", "--event-clock", "monotonic"}
        << QStringList{at(0ms), at(2ms), at(5ms)};
    // Both fields show the same hour because initTestCase set the zone to UTC; they differ in the
    // ending, Z against an offset.
    QTest::newRow("wall time in UTC and local")
        << QStringList{"--format", "%U %L"}
        << QStringList{"2026-12-22T07:40:00.000000000Z 2026-12-22T07:40:00.000000000+00:00",
                       "2026-12-22T07:40:00.002000000Z 2026-12-22T07:40:00.002000000+00:00",
                       "2026-12-22T07:40:00.005000000Z 2026-12-22T07:40:00.005000000+00:00"};
    // For an edge found by reading, %b is poll and %k is 0, since no interrupt was counted. %%
    // prints a single percent sign.
    QTest::newRow("how it was seen, a percent sign, text around")
        << QStringList{"--format", "[%b %k] 100%% %E"}
        << QStringList{"[poll 0] 100% initial", "[poll 0] 100% rising", "[poll 0] 100% falling"};
}

// Status4 stands high; Status3 rises at 2 ms and falls at 5 ms.
void TestWatch::templateFields() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, out);

    // The step at 0 ms makes Status4 high from the first look, so it belongs to the initial state
    // and never counts as an edge.
    Bench bench({{0ms, 0x10}, {2ms, 0x18}, {5ms, 0x10}});
    const Run run = bench.run(QStringList{"Status3", "--duration", "10ms"} + args);
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(lines(run.out).split('\n', Qt::SkipEmptyParts), out);
}

void TestWatch::initialRecord_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");

    // The value is 9, 0x09, for Status0 and Status3 high; the two lines are not listed as having
    // risen.
    QTest::newRow("text") << QStringList{} << "2026-12-22 07:40:00.000 1000000000000 9\n";
    // The header line comes before the record, and the rose and fell columns stay empty.
    QTest::newRow("csv")
        << QStringList{"--format", "csv"}
        << "time,ns,status,rose,fell\n2026-12-22T07:40:00.000+00:00,1000000000000,9,,\n";
    QTest::newRow("jsonl")
        << QStringList{"--format", "jsonl"}
        << R"({"ns":1000000000000,"time":"2026-12-22T07:40:00.000+00:00","status":9,"rose":[],"fell":[]})"
           "\n";
    // A template speaks of one line at a time, so the single initial state becomes three output
    // lines.
    QTest::newRow("a template: one line per watched line")
        << QStringList{"--format", "%l=%v"} << "Status0=1\nStatus2=0\nStatus3=1\n";
    // With a limit of one event all three initial lines still come out, and a filter for falls
    // does not remove them.
    QTest::newRow("neither --edges nor --num-events count it")
        << QStringList{"--edges", "falling", "--num-events", "1", "--format", "%l=%v %E"}
        << "Status0=1 initial\nStatus2=0 initial\nStatus3=1 initial\n";
}

// The state right after the claim, in every format, with no edge in it.
void TestWatch::initialRecord() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);

    Bench bench({{0ms, 0x09}});
    // The lines do not change during the 5 ms, so anything beyond the initial record would show as
    // extra text.
    const Run run =
        bench.run(QStringList{"Status0", "Status2", "Status3", "--duration", "5ms"} + args);
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(lines(run.out), out);
}

void TestWatch::vcdShowsLevelsWhateverTheEdges() {
    Bench bench({{2ms, 0x18}, {4ms, 0x10}});
    // With a 1 ns timescale the stamps are plain nanoseconds from the start, so 2 ms reads as
    // #2000000.
    const Run run = bench.run({"Status3", "Status4", "--format", "vcd", "--vcd-timescale", "1ns",
                               "--edges", "rising", "--duration", "6ms"});
    QCOMPARE(run.status, exit_status::Ok);
    const QString vcd = lines(run.out);
    QVERIFY2(vcd.contains("$comment pins: Status3=10 Status4=11 $end\n"), run.out.c_str());
    // Lines that are not watched must not appear anywhere in the document, neither in the pin
    // comment nor as a variable.
    QVERIFY2(!vcd.contains("Status0"), run.out.c_str());
    // The mark ! stands for Status3 and the double quote for Status4. The fall of Status3 at 4 ms
    // is written although --edges asks for rises, since a waveform without it would show a wrong
    // level. The closing stamp is the last look, 5 ms.
    QVERIFY2(vcd.endsWith("$dumpvars\n0!\n0\"\n$end\n"
                          "#2000000\n1!\n1\"\n"
                          "#4000000\n0!\n"
                          "#5000000\n"),
             run.out.c_str());
}

void TestWatch::bannerOnceThePortIsHeld_data() {
    QTest::addColumn<bool>("irq");
    QTest::addColumn<QString>("err"); // by the first wait

    // The note comes out before the ready line and gives the interval in use, here the default of
    // 1 ms.
    const QString noIrq = "lptctl: прерывания nAck нет (у порта нет IRQ или доступ к нему не "
                          "через ppdev): Status3 опрашивается, как остальные линии, каждые "
                          "1.000 мс.\n";
    QTest::newRow("read") << false
                          << noIrq + "Готово: порт захвачен, наблюдение за Status3 (10), Status4 "
                                     "(11).\n";
    // With an interrupt line there is no note; the ready line itself says that Status3 is watched
    // by the interrupt.
    QTest::newRow("by the interrupt")
        << true
        << "Готово: порт захвачен, наблюдение за Status3 (10), Status4 (11); Status3 — по "
           "прерыванию nAck.\n";
}

// The ready line comes once the port is held and the initial record is out, before the first
// wait.
void TestWatch::bannerOnceThePortIsHeld() {
    QFETCH(bool, irq);
    QFETCH(QString, err);

    Bench bench({}, irq);
    QString outAtFirstSleep;
    QString errAtFirstSleep;
    // Copies both streams after the first sleep. Run holds only the final text, in which it could
    // not be seen whether the ready line came before or after waiting began.
    bench.clock.afterSleep = [&](std::size_t sleeps) {
        if (sleeps == 1) {
            outAtFirstSleep = lines(bench.out.str());
            errAtFirstSleep = lines(bench.err.str());
        }
    };
    const Run run = bench.run({"pin10", "Status4", "--banner", "--duration", "3ms"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(outAtFirstSleep, "2026-12-22 07:40:00.000 1000000000000 0\n");
    QCOMPARE(errAtFirstSleep, err);
    // The summary must follow directly, so nothing was added to stderr between the ready line and
    // the end.
    QVERIFY(lines(run.err).startsWith(errAtFirstSleep + "Итог: "));

    // A new Bench, because the first one's streams already hold a ready line. Without --banner the
    // word must not appear.
    Bench quiet({}, irq);
    QVERIFY(!lines(quiet.run({"--duration", "3ms"}).err).contains("Готово"));
}

void TestWatch::byInterrupt_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<Interrupts>("interrupts");
    QTest::addColumn<QStringList>("out");
    // A wait that an interrupt cuts short does not appear in these lists, so they show the waits
    // that ran to their deadline.
    QTest::addColumn<std::vector<Clock::duration>>("deadlines");

    using D = std::vector<Clock::duration>;
    // The reads' grid, then a wait for an interrupt until the end.
    const D everyMs{1ms, 2ms, 3ms, 4ms, 5ms, 6ms, 7ms, 8ms, 9ms, 10ms};
    const QString initial = at(0ms) + " initial poll 0 0";
    const QStringList rising{"Status3", "--edges", "rising"};
    // The watch sleeps until the 10 ms end and is woken twice. The fall at 4 ms goes unseen, yet
    // the rise at 7 ms is reported, because the interrupt itself tells of it. The merged pair at 7
    // ms is one record with a count of 2.
    QTest::newRow("rises only: no read between the interrupts, merged ones counted")
        << rising << Steps{{3ms, 0x08}, {4ms, 0x00}, {7ms, 0x08}} << Interrupts{{3ms, 1}, {7ms, 2}}
        << QStringList{initial, at(3ms) + " rising irq 1 1", at(7ms) + " rising irq 2 1"}
        << D{10ms};
    // The initial state is already high, and the fall at 4 ms is not seen; the interrupt at 7 ms
    // must still give a rise.
    QTest::newRow("rises only, high at the start")
        << rising << Steps{{0ms, 0x08}, {4ms, 0x00}, {7ms, 0x08}} << Interrupts{{7ms, 1}}
        << QStringList{at(0ms) + " initial poll 0 1", at(7ms) + " rising irq 1 1"} << D{10ms};
    // The rise carries the interrupt's time, 2.5 ms, not that of the next read. That wake does not
    // shift the reads, which stay on whole milliseconds and find the fall at 5 ms.
    QTest::newRow("both edges: the rise by the interrupt, the fall by a read, the grid kept")
        << QStringList{"Status3"} << Steps{{2500us, 0x08}, {5ms, 0x00}} << Interrupts{{2500us, 1}}
        << QStringList{initial, at(2500us) + " rising irq 1 1", at(5ms) + " falling poll 0 0"}
        << everyMs;
    // The interrupt is served at 2.4 ms, when the line is low again. The count proves the rise and
    // the read finds the low level, so both edges get the same stamp, one by irq and one by poll.
    QTest::newRow("a pulse over before the read after the interrupt")
        << QStringList{"Status3"} << Steps{{2200us, 0x08}, {2300us, 0x00}}
        << Interrupts{{2400us, 1}}
        << QStringList{initial, at(2400us) + " rising irq 1 1", at(2400us) + " falling poll 0 0"}
        << everyMs;
    // The pulse from 2.2 to 2.3 ms lies between the reads at 2 and 3 ms. The list stops at 9 ms,
    // without the last wait up to 10 ms that the interrupt brings.
    QTest::newRow("the same pulse with --no-irq: no read sees it")
        << QStringList{"Status3", "--no-irq"} << Steps{{2200us, 0x08}, {2300us, 0x00}}
        << Interrupts{{2400us, 1}} << QStringList{initial}
        << D{1ms, 2ms, 3ms, 4ms, 5ms, 6ms, 7ms, 8ms, 9ms};
    // No read has found a change of level, but an interrupt means that the line rose, so the
    // record is made from the count alone.
    QTest::newRow("an interrupt while Status3 reads high is reported all the same")
        << QStringList{"Status3"} << Steps{{0ms, 0x08}} << Interrupts{{2500us, 1}}
        << QStringList{at(0ms) + " initial poll 0 1", at(2500us) + " rising irq 1 1"} << everyMs;
    // Debouncing compares held levels: Status3 was high before the interrupt and is high
    // afterwards, so no edge is left to report.
    QTest::newRow("debounced: that one is a bounce")
        << QStringList{"Status3", "--debounce-period", "2ms"} << Steps{{0ms, 0x08}}
        << Interrupts{{2500us, 1}} << QStringList{at(0ms) + " initial poll 0 1"} << everyMs;
    // A bounce from 2 ms to 2.4 ms, then high from 3.5 ms: reads only while a level is held
    // for the period, from each interrupt on.
    QTest::newRow("rises only, debounced: reads from each interrupt until the level held")
        << (rising + QStringList{"--debounce-period", "3ms"})
        << Steps{{2ms, 0x08}, {2400us, 0x00}, {3500us, 0x08}} << Interrupts{{2ms, 1}, {3500us, 1}}
        << QStringList{initial, at(3500us) + " rising irq 1 1"} << D{3ms, 4ms, 5ms, 6ms, 7ms, 10ms};
}

void TestWatch::byInterrupt() {
    QFETCH(QStringList, args);
    QFETCH(Steps, steps);
    QFETCH(Interrupts, interrupts);
    QFETCH(QStringList, out);
    QFETCH(std::vector<Clock::duration>, deadlines);

    Bench bench(steps, true);
    // Set after the Bench is built and before the run, as the timing object reads the list during
    // the waits.
    bench.timing.interrupts = interrupts;
    const Run run =
        bench.run(args + QStringList{"--format", "%M %E %b %k %v", "--duration", "10ms"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(lines(run.out).split('\n', Qt::SkipEmptyParts), out);
    QCOMPARE(bench.clock.deadlines, deadlines);
    // Neither watching by interrupt nor turning it off with --no-irq on a port with an IRQ calls
    // for a note.
    QVERIFY2(!lines(run.err).contains("lptctl:"), run.err.c_str());
}

void TestWatch::interruptRecords_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("out");

    // The mark irq=2 is on the rise alone; the fall was found by a read and looks as it does on a
    // port without an interrupt.
    QTest::newRow("text") << "text"
                          << "2026-12-22 07:40:00.000 1000000000000 0\n"
                             "2026-12-22 07:40:00.003 1000003000000 8 +Status3 irq=2\n"
                             "2026-12-22 07:40:00.005 1000005000000 0 -Status3\n";
    // The by and count columns are there because the interrupt is in use; the csv header in
    // initialRecord, on a port without one, ends at fell. A poll record leaves its count empty.
    QTest::newRow("csv") << "csv"
                         << "time,ns,status,rose,fell,by,count\n"
                            "2026-12-22T07:40:00.000+00:00,1000000000000,0,,,poll,\n"
                            "2026-12-22T07:40:00.003+00:00,1000003000000,8,Status3,,irq,2\n"
                            "2026-12-22T07:40:00.005+00:00,1000005000000,0,,Status3,poll,\n";
    // A poll record has "by" but no "count" at all, unlike csv, where the column has to stay.
    QTest::newRow("jsonl")
        << "jsonl"
        << R"({"ns":1000000000000,"time":"2026-12-22T07:40:00.000+00:00","status":0,"rose":[],"fell":[],"by":"poll"})"
           "\n"
           R"({"ns":1000003000000,"time":"2026-12-22T07:40:00.003+00:00","status":8,"rose":["Status3"],"fell":[],"by":"irq","count":2})"
           "\n"
           R"({"ns":1000005000000,"time":"2026-12-22T07:40:00.005+00:00","status":0,"rose":[],"fell":["Status3"],"by":"poll"})"
           "\n";
}

// The line formats say how each record's edges came; the count above 1 is there to see.
void TestWatch::interruptRecords() {
    QFETCH(QString, format);
    QFETCH(QString, out);

    Bench bench({{3ms, 0x08}, {5ms, 0x00}}, true);
    bench.timing.interrupts = {{3ms, 2}};
    const Run run = bench.run({"Status3", "--format", format, "--duration", "10ms"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(lines(run.out), out);
    // Two interrupts arrived in one wake, which makes 2 - 1 = 1 merged edge.
    QVERIFY2(lines(run.err).contains(
                 "\nПрерывания nAck: пробуждений 1, прерываний 2, слитых фронтов 1.\n"),
             run.err.c_str());
}

void TestWatch::saysOnceHowStatus3IsWatched_data() {
    QTest::addColumn<bool>("irq");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("note"); // empty: none

    const QString reads = "lptctl: прерывания nAck нет (у порта нет IRQ или доступ к нему не "
                          "через ppdev): Status3 опрашивается, как остальные линии, каждые "
                          "2.000 мс.\n";
    const QStringList every2ms{"--interval", "2ms"};
    // The note is due when Status3 is watched, whether by name or because no line was named, and
    // the port has no IRQ. The 2.000 in it comes from --interval.
    QTest::newRow("no IRQ") << false << every2ms + QStringList{"Status3"} << reads;
    QTest::newRow("no IRQ, all lines") << false << every2ms << reads;
    // Status0 alone needs no interrupt, so its absence is not worth a word.
    QTest::newRow("no IRQ, Status3 not watched")
        << false << every2ms + QStringList{"Status0"} << "";
    QTest::newRow("no IRQ, --no-irq") << false << every2ms + QStringList{"--no-irq"} << "";
    QTest::newRow("an IRQ") << true << every2ms << "";
    // The port has an IRQ here, but reading without pauses leaves no wait in which an interrupt
    // could wake the watch, and the note says so.
    QTest::newRow("an IRQ, --interval 0")
        << true << QStringList{"--interval", "0"}
        << "lptctl: при --interval 0 прерывание nAck не используется: Status3 опрашивается без "
           "пауз.\n";
}

void TestWatch::saysOnceHowStatus3IsWatched() {
    QFETCH(bool, irq);
    QFETCH(QStringList, args);
    QFETCH(QString, note);

    Bench bench({}, irq);
    // With --interval 0 there are no pauses to move the fake clock; it has to advance by itself
    // for the 5 ms to pass.
    bench.clock.perNow = 1us;
    const Run run = bench.run(QStringList{"--duration", "5ms"} + args);
    QCOMPARE(run.status, exit_status::Ok);
    const QString err = lines(run.err);
    // The note is followed directly by the summary, so it is printed once and nothing else comes
    // with it. In rows without a note stderr must begin with the summary.
    QVERIFY2(err.startsWith(note + "Итог: "), run.err.c_str());
    // Of the table's rows this holds for "an IRQ" alone: the others have no interrupt, or a note
    // saying that it is not used.
    QCOMPARE(err.contains("Прерывания nAck"), irq && note.isEmpty() && !args.contains("Status0"));
}

// The real acquisition over ppdev's fake: the count drained after the claim, then taken by
// PPCLRIRQ at each wake; a failing PPCLRIRQ ends the watch as a port that stopped answering.
void TestWatch::overPpdev_data() {
    QTest::addColumn<QString>("irq");
    QTest::addColumn<int>("clearIrqError");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // how stderr starts

    // The count is 3, exactly what was raised at 4 ms. An interrupt left over from the claim would
    // have made it larger or given a record of its own.
    QTest::newRow("an IRQ") << "7\n"
                            << 0 << exit_status::Ok
                            << "2026-12-22 07:40:00.000 1000000000000 0\n"
                               "2026-12-22 07:40:00.004 1000004000000 8 +Status3 irq=3\n"
                            << "Итог: отсчётов ";
    QTest::newRow("no IRQ") << "-1\n"
                            << 0 << exit_status::Ok << "2026-12-22 07:40:00.000 1000000000000 0\n"
                            << "lptctl: прерывания nAck нет";
    // The first PPCLRIRQ, right after the claim, already fails, so the watch ends before the
    // initial record: empty output and no samples in the summary.
    QTest::newRow("PPCLRIRQ fails") << "7\n"
                                    << EIO << exit_status::StoppedAnswering << ""
                                    << "Итог: отсчётов 0 ";
}

void TestWatch::overPpdev() {
    QFETCH(QString, irq);
    QFETCH(int, clearIrqError);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // Lends its machine, timing and stop flag; its simulated port and its streams are not used, as
    // the port comes from acquirePort.
    Bench bench;
    bench.machine.openError["/dev/parport0"] = 0;
    bench.machine.files[IrqFile] = irq.toStdString();
    // Leaves an interrupt pending at the claim, which the command has to drain before it starts to
    // watch.
    bench.machine.claimRaisesInterrupt = true;
    bench.machine.clearIrqError = clearIrqError;
    bench.machine.status = 0x80; // every line low: Status4 reads inverted
    bench.timing.interrupts = {{4ms, 3}};
    // Replaces the write to the descriptor: the fake ppdev keeps its own count for PPCLRIRQ to
    // collect. The level changes first, so that the read after the wake finds Status3 high. From
    // 0x80 to 0xC0 one bit is added, and the output shows 8.
    bench.timing.raise = [&](unsigned count, int) {
        bench.machine.status = 0xC0;
        bench.machine.interrupts.raise(count);
    };
    // Declared before the environment, which refers to it, and used by the acquisition as well.
    FakePortSystem system(bench.machine);
    std::ostringstream output;
    std::ostringstream errors;
    CliEnvironment env{
        [&](unsigned number) { return acquirePort(RawRights::CallingThread, system, number); },
        [] { return true; },
        bench.timing,
        bench.stop,
        output,
        errors,
        {},
        system};
    const int result = runLptctl({"lptctl", "watch", "Status3", "--duration", "10ms"}, env);
    QCOMPARE(result, status);
    QCOMPARE(lines(output.str()), out);
    QVERIFY2(lines(errors.str()).startsWith(err), errors.str().c_str());
    const QStringList clears = bench.machine.log.filter("PPCLRIRQ");
    // Two calls in a good run, one to drain the count after the claim and one for the wake at 4
    // ms. A failing first call is the last, and without an IRQ the call is not made.
    QCOMPARE(clears.size(), irq == "-1\n" ? 0 : clearIrqError ? 1 : 2);
    if (clearIrqError)
        QVERIFY2(lines(errors.str()).contains("прерывание nAck перестало работать"),
                 errors.str().c_str());
}

void TestWatch::badValuesTakeNoPort_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    // The messages are the beginnings of the expected ones, without the "lptctl: " that the test
    // puts in front.
    QTest::newRow("an output line")
        << QStringList{"Data3"}
        << "Data3 — линия вывода; следить можно только за линиями ввода Status0…Status4.";
    // One valid line does not save the command, and the message names both the pin as typed and
    // the line it belongs to.
    QTest::newRow("an output line's pin")
        << QStringList{"Status3", "pin2"} << "pin2 (Data0) — линия вывода";
    QTest::newRow("a ground pin") << QStringList{"pin18"} << "«pin18» — нет такой линии ввода";
    QTest::newRow("no line") << QStringList{"Status5"} << "«Status5» — нет такой линии ввода";
    QTest::newRow("edges") << QStringList{"--edges", "up"}
                           << "«up» — не фронты для --edges (rising, falling или both).";
    QTest::newRow("a negative count")
        << QStringList{"--num-events", "-1"} << "«-1» — не число событий для --num-events";
    // Counts are decimal only; 0x10 is refused, not read as 16 or cut to 0.
    QTest::newRow("a count in hex")
        << QStringList{"--num-events", "0x10"} << "«0x10» — не число событий";
    // Zero is an error here, unlike for --num-events and --interval, where it has a meaning of its
    // own.
    QTest::newRow("no idle time") << QStringList{"--idle-timeout", "0"}
                                  << "«0» — не время для --idle-timeout";
    QTest::newRow("no debounce time")
        << QStringList{"--debounce-period", "0"} << "«0» — не время для --debounce-period";
    QTest::newRow("a clock") << QStringList{"--event-clock", "tai"}
                             << "«tai» — не часы для --event-clock (monotonic или realtime).";
    QTest::newRow("an unknown field")
        << QStringList{"--format", "%S %q"} << "«%q» — нет такого поля в шаблоне «%S %q»";
    // A percent sign with nothing after it is an incomplete field, quoted as it stands; %% is the
    // way to print one.
    QTest::newRow("a percent sign at the end")
        << QStringList{"--format", "%S 100%"} << "«%» — нет такого поля в шаблоне «%S 100%»";
    // Text without a percent sign is taken for a format's name, so xml is reported as unknown and
    // not printed as a constant template.
    QTest::newRow("neither a name nor a template")
        << QStringList{"--format", "xml"}
        << "«xml» — неизвестный формат (text, csv, jsonl, vcd или шаблон с полями %";
}

void TestWatch::badValuesTakeNoPort() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    Bench bench;
    const Run run = bench.run(args);
    QCOMPARE(run.status, exit_status::BadUsage);
    // Nothing may reach stdout, not even a csv header, since a reader of the output would take it
    // for the start of a record.
    QCOMPARE(run.out, std::string());
    QVERIFY2(lines(run.err).startsWith("lptctl: " + message), run.err.c_str());
    // The arguments are checked before the port is asked for, so a typing error does not disturb a
    // port in use.
    QVERIFY(!bench.acquired);
}

// Runs with a QCoreApplication, so no display is needed. The .moc include below is required
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestWatch)
#include "tst_watch.moc"
