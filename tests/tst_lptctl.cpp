/*
 * Runs lptctl's entry point, runLptctl, on whole command lines and checks the exit status, both
 * output streams and the register accesses. Most tests go through Bench, which fills a
 * CliEnvironment with a simulated port or, over a fake machine, the real acquisition code, plus a
 * fake clock whose after-sleep hook lets a test change inputs, break the port or ask for a stop in
 * mid-command. The tests near the end fork a child with real time, signals and pipes instead.
 * Functions ending in _data fill the rows that the test of the same name fetches.
 */
#include "cli_texts.h"
#include "fake_port_system.h"
#include "fake_timing.h"
#include "forked_child.h"
#include "lptctl.h"
#include "notifying_port.h"
#include "option_values.h"
#include "port_hints.h"
#include "printable_text.h"
#include "simulated_port.h"
#include "texts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = Timing::Clock;

namespace {

// Status lines driven by the test: bit i is the level of Status<i>.
struct ScriptedInputs final : AttachedDevice {
    // Both arguments are ignored, so the inputs depend on `levels` alone and nothing the command
    // writes can loop back into what it reads.
    std::uint8_t statusLines(std::uint8_t, std::uint8_t) const override { return levels; }
    std::uint8_t levels = 0;
};

// One register write as the port sees it: `value` is the raw byte, so a control value stands here
// already passed through drv::ControlCode. The defaulted comparison lets a test compare whole
// vectors, which checks the order and the number of writes as well as their values.
struct Write {
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const Write&) const = default;
};

// The simulated port as the acquisition hands it over: it logs writes and notices its release.
class HandedPort final : public PortAccess {
public:
    // Keeps references to the bench's port, log and flag, so the bench has to outlive it. It does:
    // the command owns this object and drops it before Bench::run returns.
    HandedPort(SimulatedPort& port, std::vector<Write>& writes, bool& released)
        : m_port(port)
        , m_writes(writes)
        , m_released(released) {}
    // The flag is how a test sees when the port was given back: heldPortStaysUntilStopped wants it
    // still false during the hold and true afterwards. Nothing sets it back to false between two
    // runs of one bench.
    ~HandedPort() override { m_released = true; }
    HandedPort(const HandedPort&) = delete;
    HandedPort& operator=(const HandedPort&) = delete;

    // Logs the write first and then passes it on, so the simulated registers follow and a later
    // read-back by the command sees the new value.
    void Out32(std::uint16_t port, std::uint8_t value) override {
        m_writes.push_back({port, value});
        m_port.Out32(port, value);
    }
    // Reads are passed on without a trace in the log, so an empty `writes` means that no line was
    // driven, not that the port was left unread.
    std::uint8_t Inp32(std::uint16_t port) override { return m_port.Inp32(port); }

private:
    SimulatedPort& m_port;
    std::vector<Write>& m_writes;
    bool& m_released;
};

// The scheduler and memory calls, answered as the test says.
struct FakeRealtime final : RealtimeSystem {
    // The call is recorded before the configured error is returned, so a test can count a refused
    // request too. 0 stands for success, anything else is an errno value.
    int scheduleFifo(int priority) override {
        priorities.push_back(priority);
        return fifoError;
    }
    int lockMemory() override {
        ++locks;
        return lockError;
    }
    int fifoError = 0;
    int lockError = 0;
    std::vector<int> priorities;
    int locks = 0;
};

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

// One lptctl over the simulated port, or with `fakeSystem` over the real acquisition code
// against the fake system calls.
struct Bench {
    SimulatedPort port;
    // Shared with the port, which the constructor attaches it to: a test that changes `levels`
    // from the after-sleep hook changes what the next sample reads.
    std::shared_ptr<ScriptedInputs> inputs = std::make_shared<ScriptedInputs>();
    std::vector<Write> writes;
    bool released = false;
    // Stays empty until the command asks for a port, which tells "never asked" from "asked for
    // port 0". Several tests rely on it to show that a command line was answered or refused before
    // any port was taken.
    std::optional<unsigned> acquiredNumber;
    bool dropSucceeds = true;
    int drops = 0; // privilege drops asked for
    bool fakeSystem = false;
    FakeMachine machine;
    // Plays the part of the flag a signal handler sets. Tests raise it from hooks that run inside
    // the command; it stays raised, so a bench stopped once would stop its next command as well.
    std::atomic<bool> stop{false};
    FakeTiming timing;
    std::string root;
    // When set, the command writes here and Run::out stays empty, since the captured stream is
    // passed over.
    std::ostream* out = nullptr;      // another output stream than the captured one
    int registerErrorOnceClaimed = 0; // the port dies right after the acquisition
    FakeRealtime realtime;

    Bench() { port.attach(inputs); }

    // Runs one command line, given without the program name. The two captured streams are new for
    // each run, but the port, the write log, the counters and the stop flag belong to the bench
    // and carry over to the next run.
    Run run(const std::vector<std::string>& args) {
        FakePortSystem system(machine);
        std::ostringstream captured;
        std::ostringstream err;
        CliEnvironment env{
            [&](unsigned number) {
                // Noted before the acquisition is tried, so a port that could not be had still
                // counts as asked for.
                acquiredNumber = number;
                if (fakeSystem) {
                    // With `fakeSystem` the real acquisition code decides between ppdev, the raw
                    // path and each kind of failure; just the system calls beneath it are answered
                    // by the fake machine.
                    AcquiredPort acquired = acquirePort(RawRights::CallingThread, system, number);
                    if (registerErrorOnceClaimed)
                        machine.registerError = registerErrorOnceClaimed;
                    // The register error is switched on only after acquirePort has returned. Set
                    // earlier it would also hit the accesses of the claim itself, such as its
                    // write to the control register, and the test would see a failed acquisition
                    // instead of a port that dies later.
                    return acquired;
                }
                // The simulated port is handed over whatever number was asked for, with an empty
                // second member; a test that cares about the number looks at `acquiredNumber`.
                return AcquiredPort{std::make_unique<HandedPort>(port, writes, released), {}};
            },
            [this] {
                // Counted even when the drop is set to fail, so a test can tell a drop that was
                // refused from one that was never asked for.
                ++drops;
                return dropSucceeds;
            },
            timing,
            stop,
            out ? *out : captured,
            err,
            root,
            realPortSystem(),
            realtime};
        // runLptctl expects the program name first, as in argv.
        std::vector<std::string> line{"lptctl"};
        line.insert(line.end(), args.begin(), args.end());
        Run result;
        result.status = runLptctl(line, env);
        result.out = captured.str();
        result.err = err.str();
        return result;
    }
};

// Splits at spaces and drops empty parts, so "set data 200" becomes three arguments. There is no
// quoting: an argument that is empty or holds a space cannot be written this way, and such tests
// pass a list to Bench::run directly.
std::vector<std::string> words(const QString& text) {
    std::vector<std::string> list;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts))
        list.push_back(word.toStdString());
    return list;
}

// Accepts `room` characters, then fails every write with `error`: EPIPE as a pipe whose
// reader has gone, ENOSPC as a full disk.
class ClosingBuffer final : public std::streambuf {
public:
    // `room` counts characters over the whole life of the buffer. With 0 the very first character
    // fails; with 60 a 40-character line gets through and the next one breaks off after 20.
    explicit ClosingBuffer(std::size_t room, int error = EPIPE)
        : m_room(room)
        , m_error(error) {}
    std::string written;

protected:
    // The buffer never sets up a put area, so the stream hands over its characters one by one
    // through this method and the limit holds to the character, even in the middle of a line.
    int_type overflow(int_type c) override {
        if (written.size() >= m_room || traits_type::eq_int_type(c, traits_type::eof())) {
            // errno is set as a failed write call would leave it, because the reason for the
            // failure is taken from there. It is per thread, so it can be read only on the thread
            // that made the write.
            errno = m_error;
            // The end-of-file value makes the ostream set its bad bit, which is how the command
            // notices that the output is gone.
            return traits_type::eof();
        }
        written.push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    std::size_t m_room;
    int m_error;
};

} // namespace

// Values of these types travel from the data functions to QFETCH inside a QVariant, which needs
// them declared as metatypes. The macro specialises a Qt template and so has to stand outside the
// unnamed namespace, before the first use of the types.
Q_DECLARE_METATYPE(std::vector<Write>)
Q_DECLARE_METATYPE(std::vector<Clock::duration>)
Q_DECLARE_METATYPE(std::function<void(FakeMachine&)>)
Q_DECLARE_METATYPE(PortAcquisitionFailure)

class TestLptctl : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this one slot before all tests, and calls a slot ending in _data before the test
    // it belongs to instead of as a test of its own.
    void initTestCase();
    void read_data();
    void read();
    void readToClosedOutput_data();
    void readToClosedOutput();
    void set_data();
    void set();
    void badValuesWriteNothing_data();
    void badValuesWriteNothing();
    void portChoice_data();
    void portChoice();
    void unavailablePort_data();
    void unavailablePort();
    void secondPortThroughPpdev();
    void usbPrinterAdapterIsNoPort_data();
    void usbPrinterAdapterIsNoPort();
    void simulatedPort_data();
    void simulatedPort();
    void simulatedPortNeedsThePrivilegeDrop();
    void answersWithoutPort_data();
    void answersWithoutPort();
    void portStopsAnswering_data();
    void portStopsAnswering();
    void stoppedAnsweringPointsToTheNextCommand();
    void stopDuringTheClaim_data();
    void stopDuringTheClaim();
    void ppdevClaimSetsControlLow_data();
    void ppdevClaimSetsControlLow();
    void rawReadChangesNoLine();
    void keptPrivilegesStopTheCommand();
    void heldPortStaysUntilStopped();
    void watchFormats_data();
    void watchFormats();
    void watchKeepsItsGridWhenLate();
    void watchSummaryOnStop();
    void pulseStoppedInItsFirstWait();
    void watchEndsOnClosedOutput();
    void pulse_data();
    void pulse();
    void pulseRestoresLineOnStop();
    void backToBack_data();
    void backToBack();
    void countIsPlainDecimal_data();
    void countIsPlainDecimal();
    void pulseLateness_data();
    void pulseLateness();
    void watchSpinsLittleFromAMillisecond_data();
    void watchSpinsLittleFromAMillisecond();
    void watchToAFullDiskFails();
    void realtime_data();
    void realtime();
    void ports();
    void portsFromEverySource_data();
    void portsFromEverySource();
    void noPorts_data();
    void noPorts();
    void printableText_data();
    void printableText();
    void messagesShowInputBytesEscaped();
    void help();
    void realSignalEndsWatch();
    void realSignalRestoresPulse_data();
    void realSignalRestoresPulse();
    void watchToDevFullFails();
    void closedPipeEndsWatch();
    void closedOutputEndsEveryVerb_data();
    void closedOutputEndsEveryVerb();
};

void TestLptctl::initTestCase() {
    // The expected outputs hold wall-clock times such as 2026-12-22 07:40:00.000 and the offset
    // +00:00, which would differ with the time zone of the machine. tzset makes the C library take
    // up the new value; forked children inherit it.
    setenv("TZ", "UTC", 1);
    tzset();
}

void TestLptctl::read_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("control"); // logical
    QTest::addColumn<int>("inputs");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all low") << "read" << 0 << 0 << 0
                             << "data=0 control=0 Control0=0 Control1=0 Control2=0 Control3=0 "
                                "status=0 Status0=0 Status1=0 Status2=0 Status3=0 Status4=0\n";
    // Traced by bits: 0xA5 is 165; control 5 is binary 0101, so Control0 and Control2 are high;
    // 0x13 is 19, binary 10011, so Status0, Status1 and Status4 are high.
    QTest::newRow("mixed lines") << "read" << 0xA5 << 5 << 0x13
                                 << "data=165 control=5 Control0=1 Control1=0 Control2=1 "
                                    "Control3=0 status=19 Status0=1 Status1=1 Status2=0 "
                                    "Status3=0 Status4=1\n";
    QTest::newRow("json") << "read --json" << 0x0F << 8 << 0x10
                          << R"({"data":15,"control":8,"Control0":0,"Control1":0,"Control2":0,)"
                             R"("Control3":1,"status":16,"Status0":0,"Status1":0,"Status2":0,)"
                             R"("Status3":0,"Status4":1})"
                             "\n";
}

void TestLptctl::read() {
    QFETCH(QString, args);
    QFETCH(int, data);
    QFETCH(int, control);
    QFETCH(int, inputs);
    QFETCH(QString, expected);

    Bench bench;
    // Written to the simulated port itself and not through the handed-over one, so this
    // preparation does not show up in `writes`, which has to stay empty below.
    bench.port.Out32(drv::DataPort, static_cast<std::uint8_t>(data));
    // The register holds some control lines inverted; ControlCode turns a logical value into the
    // raw byte. The ppdev tests show the pairs: logical 0 is 0x0b and logical 5 is 0x0e.
    bench.port.Out32(drv::ControlPort, drv::ControlCode(static_cast<std::uint8_t>(control)));
    bench.inputs->levels = static_cast<std::uint8_t>(inputs);
    // Bits 0-2 carry no line: whatever they read, the value stays the same.
    bench.port.setUnusedStatusBits(0x05);

    const Run run = bench.run(words(args));
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(QString::fromStdString(run.out), expected);
    QVERIFY(bench.writes.empty());
    // The port has to be given back by the time the command returns, not at some later point in
    // the life of the process.
    QVERIFY(bench.released);
}

void TestLptctl::readToClosedOutput_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    // The error decides the outcome: EPIPE counts as the reader's way of stopping the command,
    // with status Ok and nothing on stderr, while a full disk is a failure with one line that
    // gives the reason.
    QTest::newRow("the reader has gone: a stop") << EPIPE << exit_status::Ok << QString();
    QTest::newRow("a full disk") << ENOSPC << exit_status::Failure
                                 << "lptctl: " + QString::fromStdString(outputFailedText(ENOSPC)) +
                                        "\n";
}

void TestLptctl::readToClosedOutput() {
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(QString, err);
    Bench bench;
    // No room at all, so the first character of the output already fails.
    ClosingBuffer pipe(0, error);
    std::ostream out(&pipe);
    bench.out = &out;
    const Run run = bench.run({"read"});
    QCOMPARE(run.status, status);
    QCOMPARE(QString::fromStdString(run.err), err);
}

void TestLptctl::set_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("dataBefore");
    QTest::addColumn<int>("controlBefore"); // logical
    QTest::addColumn<std::vector<Write>>("writes");

    // These two helpers build the expected writes: data values stand as they are, control values
    // are given as logical levels and converted to the raw byte.
    const auto data = [](int value) { return Write{drv::DataPort, std::uint8_t(value)}; };
    const auto control = [](int logical) {
        return Write{drv::ControlPort, drv::ControlCode(std::uint8_t(logical))};
    };
    using W = std::vector<Write>;
    QTest::newRow("data decimal") << "set data 200" << 7 << 0 << W{data(200)};
    QTest::newRow("data $FF") << "set data $FF" << 0 << 0 << W{data(255)};
    QTest::newRow("data 0xa5") << "set data 0xa5" << 0 << 0 << W{data(0xA5)};
    QTest::newRow("data 0 over all high") << "set data 0" << 255 << 0 << W{data(0)};
    QTest::newRow("control 12") << "set control 12" << 0 << 3 << W{control(12)};
    // Both lines go out in a single write, merged with what was there: 0x40 with bits 3 and 0
    // added is 0x49. Two writes would let the lines change one after the other.
    QTest::newRow("two data lines, one write")
        << "set Data3=1 Data0=1" << 0x40 << 0 << W{data(0x49)};
    // Clearing bit 6 of 0xFF leaves 0xBF; the other seven lines keep their level.
    QTest::newRow("a data line cleared") << "set Data6=0" << 0xFF << 0 << W{data(0xBF)};
    // 0x0E is binary 1110. Raising bit 0 and clearing bit 3 gives 0111, that is 0x07, with
    // Control1 and Control2 untouched.
    QTest::newRow("control lines keep the rest")
        << "set Control0=1 Control3=0" << 0 << 0x0E << W{control(0x07)};
    // The data register is written before the control register, although the control line comes
    // first on the command line: the order of the arguments does not decide the order of the
    // writes.
    QTest::newRow("one write per register")
        << "set Control2=1 Data7=1 Data1=1" << 0 << 0 << W{data(0x82), control(4)};
    QTest::newRow("names in any case")
        << "set data3=1 CONTROL1=1" << 0 << 0 << W{data(8), control(2)};
    // The two levels for Data2 are settled before anything is written, so the line does not go
    // through the first one: there is one write, 0.
    QTest::newRow("the last of one line counts")
        << "set Data2=1 Data2=0" << 0x04 << 0 << W{data(0)};
    QTest::newRow("hold after the port option") << "set --port 0 Data0=1" << 0 << 0 << W{data(1)};
}

void TestLptctl::set() {
    QFETCH(QString, args);
    QFETCH(int, dataBefore);
    QFETCH(int, controlBefore);
    QFETCH(std::vector<Write>, writes);

    Bench bench;
    bench.port.Out32(drv::DataPort, static_cast<std::uint8_t>(dataBefore));
    bench.port.Out32(drv::ControlPort, drv::ControlCode(static_cast<std::uint8_t>(controlBefore)));

    const Run run = bench.run(words(args));
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(run.out, std::string());
    // The whole log has to match, so a needless extra write fails the test just as a wrong value
    // does.
    QVERIFY(bench.writes == writes);
    QVERIFY(bench.timing.deadlines.empty()); // without --hold nothing waits
}

void TestLptctl::badValuesWriteNothing_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("named"); // what the message has to name

    // 256 is the first value that no longer fits the eight data lines, as 16 is for the four
    // control lines.
    QTest::newRow("data too big") << "set data 256"
                                  << "«256» — не число от 0 до 255 для data";
    QTest::newRow("data negative") << "set data -1"
                                   << "«-1» — не число от 0 до 255";
    QTest::newRow("data not a number") << "set data abc"
                                       << "«abc»";
    QTest::newRow("a dollar alone") << "set data $"
                                    << "«$»";
    QTest::newRow("control too big") << "set control 16"
                                     << "«16» — не число от 0 до 15 для control";
    QTest::newRow("data without value") << "set data"
                                        << "«data»";
    QTest::newRow("data with two values") << "set data 1 2"
                                          << "«2»";
    QTest::newRow("no such line") << "set Data8=1"
                                  << "«Data8»";
    QTest::newRow("an input line") << "set Status0=1"
                                   << "Status0 — линия ввода";
    QTest::newRow("a level of 2") << "set Data3=2"
                                  << "«2» — не число от 0 до 1 для Data3";
    // The first assignment is valid, yet it must not reach the port: the whole command line is
    // checked before a port is asked for, so a typo at the end cannot leave half of the lines
    // changed.
    QTest::newRow("a good line before a bad one") << "set Data0=1 Data3=x"
                                                  << "«x»";
    QTest::newRow("no level") << "set Data3"
                              << "«Data3» — не хватает уровня";
    QTest::newRow("no line name") << "set =1"
                                  << "«=1»";
    QTest::newRow("pulse an input") << "pulse Status4 --high 1ms --low 1ms"
                                    << "Status4";
    // A sign is refused even when the number is zero, so "-0" is no time although "0" is one for
    // --high. For --duration zero itself is refused, as the next row shows.
    QTest::newRow("pulse a negative time") << "pulse Data0 --high -0 --low 1ms"
                                           << "«-0» — не время для --high";
    QTest::newRow("watch no duration") << "watch --duration 0"
                                       << "«0» — не время для --duration";
    QTest::newRow("pulse a fraction") << "pulse Data0 --high 1.5ms --low 1ms"
                                      << "«1.5ms»";
    QTest::newRow("pulse a bad count") << "pulse Data0 --high 1ms --low 1ms --count -1"
                                       << "«-1»";
    QTest::newRow("watch a bad format") << "watch --format xml"
                                        << "«xml»";
    QTest::newRow("watch a VCD timescale finer than the choice")
        << "watch --format vcd --vcd-timescale 1ps"
        << "«1ps»";
    QTest::newRow("watch a VCD timescale without VCD")
        << "watch --vcd-timescale 1ns"
        << "--vcd-timescale действует только с --format vcd";
    QTest::newRow("watch a negative interval") << "watch --interval -1ms"
                                               << "«-1ms»";
    QTest::newRow("watch an unknown unit") << "watch --duration 5min"
                                           << "«5min»";
    QTest::newRow("port not a number") << "--port abc read"
                                       << "«abc» — не порт";
    QTest::newRow("port another device")
        << "--port /dev/lp0 read"
        << "«/dev/lp0» — не порт (номер N, /dev/parportN, адрес вроде 0x378, "
           "LPT1…LPT4 или sim)";
    // The wrong value is reported ahead of the device: for a correct command line this path ends
    // with the status PrinterOnlyAdapter, here it has to be BadUsage.
    QTest::newRow("USB printer adapter, a bad value") << "--port /dev/usb/lp0 set data x"
                                                      << "«x»";
    QTest::newRow("unknown option") << "read --hold"
                                    << "--hold";
    QTest::newRow("no command") << "--port 0"
                                << "не указана команда";
    QTest::newRow("a wrong command")
        << "raed"
        << "«raed» — нет такой команды (read, set, watch, pulse, run, ports, doctor)";
    // The port option is accepted in front of the command, and the message still names the wrong
    // word and not the option or the --json after it.
    QTest::newRow("a wrong command after the port") << "--port 1 raed --json"
                                                    << "«raed» — нет такой команды";
    QTest::newRow("ports given a port") << "--port 1 ports"
                                        << "«ports» показывает все порты и не принимает --port";
    QTest::newRow("ports given a port after it") << "ports --port sim"
                                                 << "не принимает --port";
    // The simulated port gets no looser checking: the same value is refused as for a real one.
    QTest::newRow("sim, a bad value") << "--port sim set data 256"
                                      << "«256»";
    QTest::newRow("missing time") << "pulse Data0 --high 1ms"
                                  << "--low";
}

void TestLptctl::badValuesWriteNothing() {
    QFETCH(QString, args);
    QFETCH(QString, named);

    Bench bench;
    const Run run = bench.run(words(args));
    // Bad input has a status of its own, so a script can tell it from a port that was not
    // available.
    QCOMPARE(run.status, exit_status::BadUsage);
    QVERIFY2(QString::fromStdString(run.err).contains(named), run.err.c_str());
    QVERIFY(QString::fromStdString(run.err).startsWith("lptctl: "));
    QCOMPARE(run.out, std::string());
    // Not even taken: on ppdev the claim alone would reset the control lines.
    QVERIFY(!bench.acquiredNumber);
    QVERIFY(bench.writes.empty());
}

void TestLptctl::portChoice_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<unsigned>("number");

    QTest::newRow("default") << "read" << 0U;
    QTest::newRow("number") << "--port 1 read" << 1U;
    QTest::newRow("device") << "--port /dev/parport2 read" << 2U;
    QTest::newRow("after the command") << "read --port 3" << 3U;
}

void TestLptctl::portChoice() {
    QFETCH(QString, args);
    QFETCH(unsigned, number);

    Bench bench;
    const Run run = bench.run(words(args));
    QCOMPARE(run.status, exit_status::Ok);
    // Comparing the optional with a number is false when it is empty, so this also fails if the
    // command never asked for a port.
    QVERIFY(bench.acquiredNumber == number);
}

void TestLptctl::unavailablePort_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<std::function<void(FakeMachine&)>>("machine");
    QTest::addColumn<int>("status");
    QTest::addColumn<PortAcquisitionFailure>("failure");
    QTest::addColumn<QString>("opened"); // the ppdev device the acquisition tried

    using M = std::function<void(FakeMachine&)>;
    // The wrapper M gives each lambda the exact type of the column; a bare lambda would not match
    // the declared std::function. In this row no ppdev device can be opened, and the range
    // 0378-037a in ioports bears the driver's name, which rules out the raw path.
    QTest::newRow("no ppdev, the driver owns the range")
        << "read" << M([](FakeMachine& m) { m.ioports = "0378-037a : parport0\n"; })
        << exit_status::OwnedByDriver << PortAcquisitionFailure{PortProblem::OwnedByDriver, ENOENT}
        << "/dev/parport0";
    QTest::newRow("addresses hidden, the driver's port at 0x378")
        << "set data 1" << M([](FakeMachine& m) {
               // Every range reads as 0000-0000 here, so ioports names the port but not its place.
               // The base address comes from the sysctl file instead, in decimal: 888 is 0x378 and
               // 1912 is 0x778.
               m.ioports = "0000-0000 : PCI Bus 0000:00\n  0000-0000 : parport0\n";
               m.files["/proc/sys/dev/parport/parport0/base-addr"] = "888\t1912\n";
           })
        << exit_status::OwnedByDriver << PortAcquisitionFailure{PortProblem::OwnedByDriver, ENOENT}
        << "/dev/parport0";
    QTest::newRow("not in group lp")
        << "set data 1" << M([](FakeMachine& m) { m.openError["/dev/parport0"] = EACCES; })
        << exit_status::PermissionDenied
        << PortAcquisitionFailure{PortProblem::PermissionDenied, EACCES} << "/dev/parport0";
    QTest::newRow("other copy") << "watch" << M([](FakeMachine& m) {
        // An entry of 0 lets the open succeed. The refusal then comes from the lock on the device,
        // and its EWOULDBLOCK means that another copy holds it.
        m.openError["/dev/parport0"] = 0;
        m.flockError = EWOULDBLOCK;
    }) << exit_status::UsedByOtherCopy
                                << PortAcquisitionFailure{PortProblem::UsedByOtherCopy, EWOULDBLOCK}
                                << "/dev/parport0";
    QTest::newRow("held by another program")
        << "pulse Data0 --high 1ms --low 1ms" << M([](FakeMachine& m) {
               m.openError["/dev/parport0"] = 0;
               // A claim that waits for another program is ended by an interruption, which is why
               // the expected error is EINTR.
               m.claimBlocks = true;
           })
        << exit_status::HeldByOtherProgram
        << PortAcquisitionFailure{PortProblem::HeldByOtherProgram, EINTR} << "/dev/parport0";
    QTest::newRow("raw access refused")
        << "read" << M([](FakeMachine& m) {
               // These ranges name no owner for 0x378, so the raw path is open to try and gets as
               // far as ioperm.
               m.ioports = "0000-0cf7 : PCI Bus 0000:00\n  03f8-03ff : serial\n";
               m.iopermError = EPERM;
           })
        << exit_status::RawAccessRefused
        << PortAcquisitionFailure{PortProblem::RawAccessRefused, EPERM} << "/dev/parport0";
    QTest::newRow("raw access refused by the locked-down kernel")
        << "set control 1" << M([](FakeMachine& m) {
               m.ioports = "0000-0cf7 : PCI Bus 0000:00\n  03f8-03ff : serial\n";
               m.iopermError = EPERM;
               // The brackets mark the active mode. ioperm fails with the same EPERM as in the row
               // above, so this file alone makes the difference between "refused" and "locked
               // down", with a status for each.
               m.files["/sys/kernel/security/lockdown"] = "none [integrity] confidentiality\n";
           })
        << exit_status::KernelLockdown << PortAcquisitionFailure{PortProblem::KernelLockdown, EPERM}
        << "/dev/parport0";
    QTest::newRow("the claim fails with EIO on an existing device")
        << "read" << M([](FakeMachine& m) {
               // The device opens but the claim on it fails, so the expected failure also records
               // which call it was.
               m.openError["/dev/parport0"] = 0;
               m.exclusiveClaimError = EIO;
           })
        << exit_status::DeviceFailed
        << PortAcquisitionFailure{.problem = PortProblem::DeviceFailed,
                                  .osError = EIO,
                                  .failedCall = PpdevCall::Claim}
        << "/dev/parport0";
    // The raw path's lock: each thing that may stand in its place is named with the lock.
    const std::vector<std::pair<const char*, LockFault>> plants{
        {"no lock", LockFault::Missing},
        {"lock directory unsafe", LockFault::UnsafeDirectory},
        {"symbolic link for the lock", LockFault::Symlink},
        {"FIFO for the lock", LockFault::Fifo},
        {"directory for the lock", LockFault::Directory},
        {"socket for the lock", LockFault::Socket},
        {"device for the lock", LockFault::Device},
        {"another user's lock", LockFault::UnsafeFile}};
    // The lambda takes its own copy of `fault`, because it runs in the test function, long after
    // this loop and the local `plants` are gone.
    for (const auto& [name, fault] : plants) {
        QTest::newRow(name) << "read" << M([fault = fault](FakeMachine& m) { m.lockFault = fault; })
                            << exit_status::RawLockUnusable
                            << PortAcquisitionFailure{.problem = PortProblem::RawLockUnusable,
                                                      .deviceMissing = true,
                                                      .lockFault = fault}
                            << "/dev/parport0";
    }
    // The raw path is meant for the first port alone: for parport1 a missing device means that
    // there is no port, and ioperm is not tried.
    QTest::newRow("second port missing, no raw path")
        << "--port 1 read" << M([](FakeMachine& m) { m.ioports = "0000-0cf7 : PCI Bus 0000:00\n"; })
        << exit_status::NoPort << PortAcquisitionFailure{PortProblem::NoPort, ENOENT}
        << "/dev/parport1";
}

void TestLptctl::unavailablePort() {
    QFETCH(QString, args);
    QFETCH(std::function<void(FakeMachine&)>, machine);
    QFETCH(int, status);
    QFETCH(PortAcquisitionFailure, failure);
    QFETCH(QString, opened);

    Bench bench;
    bench.fakeSystem = true;
    // The row's function sets up the machine before the run, since the acquisition looks at it
    // from the first call on.
    machine(bench.machine);
    const Run run = bench.run(words(args));
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, std::string());
    // The device tried, then the window's hint for the same reason and port, word for word.
    const auto number = static_cast<unsigned>(opened.mid(opened.indexOf("parport") + 7).toUInt());
    // The whole text is compared, so nothing else may be on stderr. The number in the hint comes
    // from the device path: the digits after the seven letters of "parport", 1 for /dev/parport1.
    QCOMPARE(run.err, "lptctl: " + opened.toStdString() + ": " + portHint(number, failure) + "\n");
    if (failure.problem == PortProblem::RawLockUnusable)
        QVERIFY(run.err.find(raw_lock::Path) != std::string::npos);
    // The ppdev device is tried before anything else in every row, even where the raw path decides
    // the outcome. An empty log yields an empty string here and fails the comparison.
    QCOMPARE(bench.machine.log.value(0), "open " + opened);
    QVERIFY(bench.machine.log.filter("ioperm").isEmpty() || opened == "/dev/parport0");
    // Neither way of writing a register, outb on the raw path or the ppdev write calls, may appear
    // when the port could not be had.
    QVERIFY(bench.machine.log.filter(QRegularExpression("^(outb|PPW)")).isEmpty());
    // A failed acquisition must leave nothing behind: no port rights still granted and no
    // descriptor still open.
    QVERIFY(bench.machine.portRights.empty());
    QVERIFY(bench.machine.openFds.empty());
}

void TestLptctl::secondPortThroughPpdev() {
    Bench bench;
    bench.fakeSystem = true;
    bench.machine.openError["/dev/parport1"] = 0;
    bench.machine.data = 0x81;
    bench.machine.control = 0x04; // the claim restores 0x1C over it
    // Status0 is bit 3 of the register and Status4 is bit 7 read inverted. So 0x08 gives Status0
    // high, and the clear bit 7 makes Status4 high: 1 + 16 is the status=17 expected below.
    bench.machine.status = 0x08;  // Status0 high, and Status4 reads high through its inversion
    const Run run = bench.run({"--port", "/dev/parport1", "read"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(QString::fromStdString(run.out),
             "data=129 control=0 Control0=0 Control1=0 Control2=0 Control3=0 status=17 Status0=1 "
             "Status1=0 Status2=0 Status3=0 Status4=1\n");
    QCOMPARE(bench.machine.log.value(0), "open /dev/parport1");
    QVERIFY(bench.machine.log.contains("PPRSTATUS"));
    // The claim's own write, every control line low, is the only one: the data lines keep
    // their levels.
    QCOMPARE(bench.machine.log.filter("PPW"), QStringList{"PPWCONTROL 0x0b"});
    const qsizetype claim = bench.machine.log.indexOf("PPCLAIM");
    // The write has to come directly after the claim, because the claim puts back an older control
    // value; until this write the control lines carry levels nobody asked for.
    QCOMPARE(bench.machine.log.value(claim + 1), "PPWCONTROL 0x0b");
    QCOMPARE(bench.machine.data, 0x81);
    QVERIFY(bench.machine.openFds.empty()); // released at the end
}

void TestLptctl::usbPrinterAdapterIsNoPort_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<bool>("given"); // named by --port, not found by the acquisition
    QTest::addColumn<QString>("device");

    QTest::newRow("given to read") << "--port /dev/usb/lp0 read" << true << "/dev/usb/lp0";
    QTest::newRow("given to set, after the command")
        << "set data 1 --port /dev/usb/lp12" << true << "/dev/usb/lp12";
    // In the last two rows no adapter is named: the acquisition fails to find a parallel port and
    // then gives the adapter as the reason, with the parport device it tried in the message.
    QTest::newRow("found while no parallel port exists") << "read" << false << "/dev/parport0";
    QTest::newRow("found for the second port") << "--port 1 watch" << false << "/dev/parport1";
}

// A USB-to-parallel printer adapter says what it is instead of an ioctl error, and the first
// port's raw path is not tried for it.
void TestLptctl::usbPrinterAdapterIsNoPort() {
    QFETCH(QString, args);
    QFETCH(bool, given);
    QFETCH(QString, device);

    Bench bench;
    bench.fakeSystem = true;
    // hiddev0 sits in the same directory but is no printer, so it must not be what the command
    // goes by; lp0 is.
    bench.machine.directories["/dev/usb"] = {"hiddev0", "lp0"};
    bench.machine.directories["/dev"] = {"null", "usb"};
    bench.machine.iopermError = 0; // the raw path would succeed
    const Run run = bench.run(words(args));
    QCOMPARE(run.status, exit_status::PrinterOnlyAdapter);
    QCOMPARE(run.out, std::string());
    QCOMPARE(run.err, "lptctl: " + device.toStdString() + ": " +
                          portHint(PortAcquisitionFailure{PortProblem::PrinterOnlyAdapter}) + "\n");
    QVERIFY(QString::fromStdString(run.err).contains("usblp"));
    QVERIFY(QString::fromStdString(run.err).contains("PCIe"));
    // A device named on the command line is recognised by its path, so the command ends without a
    // single system call. In the other rows the acquisition has looked around and the log is not
    // empty.
    if (given) {
        QVERIFY(!bench.acquiredNumber); // nothing touched
        QCOMPARE(bench.machine.log, QStringList());
    }
    // Looking for devices is allowed, touching a port is not: no raw rights, no lock, no register
    // write and no ppdev call may be logged.
    QVERIFY(bench.machine.log.filter(QRegularExpression("^(ioperm|lock|outb|PP)")).isEmpty());
    QVERIFY(bench.machine.openFds.empty());
    QCOMPARE(bench.drops, 0);
}

void TestLptctl::simulatedPort_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // how stderr starts

    // The registers of a simulated port start at zero, so its first read shows every output low as
    // well.
    const QString allLow = "data=0 control=0 Control0=0 Control1=0 Control2=0 Control3=0 "
                           "status=0 Status0=0 Status1=0 Status2=0 Status3=0 Status4=0\n";
    QTest::newRow("read: the plug drives every status line low")
        << "--port sim read" << allLow << "";
    QTest::newRow("read --json, the port after the command")
        << "read --json --port sim"
        << R"({"data":0,"control":0,"Control0":0,"Control1":0,"Control2":0,"Control3":0,)"
           R"("status":0,"Status0":0,"Status1":0,"Status2":0,"Status3":0,"Status4":0})"
           "\n"
        << "";
    QTest::newRow("set") << "--port sim set Data4=1 Control2=1"
                         << ""
                         << "";
    // The simulated port has an IRQ: the records say how each edge came, and the watch waits
    // for an interrupt until the end.
    QTest::newRow("watch") << "--port sim watch --format csv --duration 3ms"
                           << "time,ns,status,rose,fell,by,count\n"
                              "2026-12-22T07:40:00.000+00:00,1000000000000,0,,,poll,\n"
                           << "Итог: отсчётов 3 за 0.003 с";
    QTest::newRow("pulse") << "--port sim pulse Data0 --high 1ms --low 1ms --count 2"
                           << ""
                           << "Итог: импульсов 2";
}

// --port sim: the demo's loopback plug on a simulated port; nothing is acquired and no system
// call reaches a port.
void TestLptctl::simulatedPort() {
    QFETCH(QString, args);
    QFETCH(QString, out);
    QFETCH(QString, err);

    Bench bench;
    bench.fakeSystem = true;
    // A real port is made available on purpose: the empty log below then shows that it was left
    // alone and not merely that it was missing.
    bench.machine.openError["/dev/parport0"] = 0;
    const Run run = bench.run(words(args));
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(QString::fromStdString(run.out), out);
    // An empty `err` matches whatever stderr holds, so the rows for read and set make no statement
    // about it.
    QVERIFY2(QString::fromStdString(run.err).startsWith(err), run.err.c_str());
    QVERIFY(!bench.acquiredNumber);
    QCOMPARE(bench.machine.log, QStringList());
    QVERIFY(bench.writes.empty());
    // No port is acquired, yet the privileges are dropped once, just as for a real port; the next
    // test shows that the command depends on it.
    QCOMPARE(bench.drops, 1);
}

void TestLptctl::simulatedPortNeedsThePrivilegeDrop() {
    Bench bench;
    bench.dropSucceeds = false;
    const Run run = bench.run({"--port", "sim", "read"});
    // A drop that fails ends the command before it prints a single value, even though the
    // simulated port needs no privileges at all.
    QCOMPARE(run.status, exit_status::Failure);
    QCOMPARE(run.out, std::string());
    QVERIFY(QString::fromStdString(run.err).contains("привилегий"));
}

void TestLptctl::answersWithoutPort_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("out");

    const QString version = QStringLiteral("lptctl %1\n").arg(LPTPANEL_VERSION);
    QTest::newRow("--version") << "--version" << version;
    QTest::newRow("--version with a port") << "--port 1 --version" << version;
}

void TestLptctl::answersWithoutPort() {
    QFETCH(QString, args);
    QFETCH(QString, out);

    Bench bench;
    const Run run = bench.run(words(args));
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(QString::fromStdString(run.out), out);
    QCOMPARE(run.err, std::string());
    QVERIFY(!bench.acquiredNumber);
    // These answers come before the step that drops privileges, so neither a port nor a drop is
    // asked for, with or without --port in front.
    QCOMPARE(bench.drops, 0);
}

void TestLptctl::portStopsAnswering_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("failingFromSleep"); // 0: every access after the claim fails
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("summary");      // on stderr before the hint; empty: the hint alone
    QTest::addColumn<QStringList>("accesses"); // register calls after the claim

    // Read takes the data register first, so with a dead port this is the one access in the log;
    // the control and status registers are not tried after it.
    const QStringList readData{"PPRDATA"};
    QTest::newRow("read") << "read" << 0 << ""
                          << "" << readData;
    QTest::newRow("read --json") << "read --json" << 0 << ""
                                 << "" << readData;
    QTest::newRow("set data") << "set data 0x5a" << 0 << ""
                              << "" << QStringList{"PPWDATA 0x5a"};
    // Logical 5 goes out as 0x0e because of the inverted control lines.
    QTest::newRow("set control") << "set control 5" << 0 << ""
                                 << "" << QStringList{"PPWCONTROL 0x0e"};
    // Setting single lines has to read the register first to keep the others. When that read fails
    // there is no value to merge into, so neither the data nor the control register is written.
    QTest::newRow("set lines: the read-back fails, nothing is written")
        << "set Data3=1 Control0=1" << 0 << ""
        << "" << readData;
    QTest::newRow("set --hold: not held") << "set --hold data 1" << 0 << ""
                                          << "" << QStringList{"PPWDATA 0x01"};
    // Without a first sample there is no header either: the output stays empty, not a table
    // without rows, and the summary speaks of 0 samples.
    QTest::newRow("watch, dead from the start: no CSV header")
        << "watch --format csv --no-irq" << 0 << ""
        << "Итог: отсчётов 0 за 0.000 с" << QStringList{"PPRSTATUS"};
    // The samples at 0, 1 and 2 ms succeed, which gives 3 samples over 0.002 s; the error begins
    // with the third sleep, so the fourth status read is the one that fails.
    QTest::newRow("watch, the port goes during the run")
        << "watch --interval 1ms --no-irq" << 3 << "2026-12-22 07:40:00.000 1000000000000 0\n"
        << "Итог: отсчётов 3 за 0.002 с" << QStringList(4, "PPRSTATUS");
    QTest::newRow("pulse, dead from the start") << "pulse Data0 --high 1ms --low 1ms" << 0 << ""
                                                << "" << readData;
    // The line is read, driven high and, after the first wait, written low. That last write fails,
    // and the command gives up there instead of making the remaining four pulses.
    QTest::newRow("pulse, the port goes during the high time")
        << "pulse Data0 --high 1ms --low 1ms --count 5" << 1 << ""
        << "" << QStringList{"PPRDATA", "PPWDATA 0x01", "PPWDATA 0x00"};
}

// A port that was claimed but whose accesses fail (adapter pulled, EIO) is not reported as
// all lines low, a set that worked or pulses that were made.
void TestLptctl::portStopsAnswering() {
    QFETCH(QString, args);
    QFETCH(int, failingFromSleep);
    QFETCH(QString, out);
    QFETCH(QString, summary);
    QFETCH(QStringList, accesses);

    Bench bench;
    bench.fakeSystem = true;
    bench.machine.openError["/dev/parport0"] = 0;
    bench.machine.status = 0x80; // every status line low
    if (failingFromSleep == 0)
        bench.registerErrorOnceClaimed = EIO;
    // Sleeps are counted from 1, so a row with 0 never matches in this hook and depends on the
    // error set right after the claim.
    bench.timing.afterSleep = [&](std::size_t sleeps) {
        if (sleeps == std::size_t(failingFromSleep))
            bench.machine.registerError = EIO;
    };
    const Run run = bench.run(words(args));

    QCOMPARE(run.status, exit_status::StoppedAnswering);
    QCOMPARE(QString::fromStdString(run.out), out);
    const std::string hint = "lptctl: /dev/parport0: " + std::string(cli_texts::StoppedAnswering) +
                             "\n" + systemErrorNote(EIO) + "\n";
    // Guards the expected text itself: a note without the system's wording for the error would
    // otherwise match on both sides and say nothing.
    QVERIFY(QString::fromStdString(hint).contains(QString::fromStdString(systemErrorText(EIO))));
    // For rows without a summary the hint must be all of stderr. With one, the summary comes first
    // and the hint last, and the text between them is left open.
    if (summary.isEmpty()) {
        QCOMPARE(run.err, hint);
    } else {
        QVERIFY2(QString::fromStdString(run.err).startsWith(summary), run.err.c_str());
        QVERIFY2(run.err.ends_with(hint), run.err.c_str());
    }
    // Nothing more is tried after the first failed access.
    const QStringList& log = bench.machine.log;
    // The log is cut after the entry "disarm timeout", which ends the claim, so the claim's own
    // register calls do not count. The pattern keeps the ppdev register reads and writes.
    QCOMPARE(log.mid(log.indexOf("disarm timeout") + 1).filter(QRegularExpression("^PP[RW]")),
             accesses);
    QVERIFY(bench.machine.openFds.empty());
    if (args.contains("--hold"))
        QVERIFY(bench.timing.deadlines.empty());
}

// The window's hint asks for its Reset button; lptctl has none, and its next command takes
// the port again.
void TestLptctl::stoppedAnsweringPointsToTheNextCommand() {
    Bench bench;
    bench.fakeSystem = true;
    bench.machine.openError["/dev/parport0"] = 0;
    // Another error than the EIO of the rows above, so the message has to carry the error that
    // really came and not a fixed one.
    bench.registerErrorOnceClaimed = ENODEV;
    const Run run = bench.run(words("read"));

    QCOMPARE(run.status, exit_status::StoppedAnswering);
    const QString err = QString::fromStdString(run.err);
    // The window's text is passed with its length, since a view's data need not end in a null
    // character.
    QVERIFY2(!err.contains(QString::fromUtf8(texts::HintStoppedAnswering.data(),
                                             qsizetype(texts::HintStoppedAnswering.size()))),
             run.err.c_str());
    QVERIFY2(!err.contains("Сброс"), run.err.c_str());
    QVERIFY2(err.contains("перестал отвечать") && err.contains("Следующая команда"),
             run.err.c_str());
    QVERIFY2(err.contains(QString::fromStdString(systemErrorText(ENODEV))), run.err.c_str());
}

void TestLptctl::stopDuringTheClaim_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<bool>("claimBlocks"); // still waiting when the stop comes

    for (const char* args :
         {"read", "set data 0x5a", "watch", "pulse Data0 --high 1ms --low 1ms"}) {
        // Each command is tried with both outcomes of the race: the claim is cut short by the
        // stop, or it succeeds although the stop came meanwhile. The result has to be the same.
        QTest::addRow("%s, the claim cut short", args) << args << true;
        QTest::addRow("%s, the claim got through", args) << args << false;
    }
}

// Ctrl-C while the claim waits for another program: the user's stop, not a port held by
// someone else, and no command runs once the port is had.
void TestLptctl::stopDuringTheClaim() {
    QFETCH(QString, args);
    QFETCH(bool, claimBlocks);

    Bench bench;
    bench.fakeSystem = true;
    bench.machine.openError["/dev/parport0"] = 0;
    bench.machine.claimBlocks = claimBlocks;
    // The stop arrives from inside the claim call, the one moment at which the command has neither
    // failed nor got its port.
    bench.machine.duringClaim = [&] { bench.stop = true; };
    const Run run = bench.run(words(args));

    // Status Ok and no message, even where the claim did not succeed: the hint that another
    // program holds the port would blame the wrong cause.
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(run.out, std::string());
    QCOMPARE(run.err, std::string());
    const QStringList& log = bench.machine.log;
    // After the claim no register is read or written, so a set or a pulse whose stop has come does
    // not move a line first.
    QCOMPARE(log.mid(log.indexOf("disarm timeout") + 1).filter(QRegularExpression("^PP[RW]")),
             QStringList());
    QVERIFY(bench.timing.deadlines.empty());
    QVERIFY(bench.machine.openFds.empty());
}

void TestLptctl::ppdevClaimSetsControlLow_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<QStringList>("writes"); // after the claim
    QTest::addColumn<int>("control");        // the register when the command is done

    // Taking the port through ppdev has a visible effect even for read: the control lines go low,
    // raw 0x0b, and are still so when the command is done.
    QTest::newRow("read") << "read" << QStringList{"PPWCONTROL 0x0b"} << 0x0B;
    QTest::newRow("set control") << "set control 5"
                                 << QStringList{"PPWCONTROL 0x0b", "PPWCONTROL 0x0e"} << 0x0E;
    QTest::newRow("set data keeps the control lines low")
        << "set data 0x5a" << QStringList{"PPWCONTROL 0x0b", "PPWDATA 0x5a"} << 0x0B;
}

// A control value set by an earlier command (0x0E, Control0 and Control2 high) and the claim's
// restore (0x1C) are both gone once the port is taken.
void TestLptctl::ppdevClaimSetsControlLow() {
    QFETCH(QString, args);
    QFETCH(QStringList, writes);
    QFETCH(int, control);

    Bench bench;
    bench.fakeSystem = true;
    bench.machine.openError["/dev/parport0"] = 0;
    bench.machine.control = 0x0E;
    const Run run = bench.run(words(args));
    QCOMPARE(run.status, exit_status::Ok);
    const QStringList& log = bench.machine.log;
    // Cut after the claim, the log holds its own write first and then those of the command, in
    // order.
    QCOMPARE(log.mid(log.indexOf("PPCLAIM") + 1).filter(QRegularExpression("^PPW")), writes);
    QCOMPARE(int{bench.machine.control}, control);
}

void TestLptctl::rawReadChangesNoLine() {
    Bench bench;
    bench.fakeSystem = true;
    // No ppdev device opens and nobody owns 0x378 in this list, so the acquisition takes the raw
    // path.
    bench.machine.ioports = "0000-0cf7 : PCI Bus 0000:00\n  03f8-03ff : serial\n";
    bench.machine.data = 0x3C;
    // The raw 0x0C reads as logical 7, the 1, 1, 1, 0 of the expected line. A reset as on ppdev
    // would show 0 here instead.
    bench.machine.control = 0x0C; // as a ppdev claim left it: Control0-Control2 high
    bench.machine.status = 0x80;  // Status4 low through its inversion, the rest low
    const Run run = bench.run({"read"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(QString::fromStdString(run.out),
             "data=60 control=7 Control0=1 Control1=1 Control2=1 Control3=0 status=0 Status0=0 "
             "Status1=0 Status2=0 Status3=0 Status4=0\n");
    // The rights cover the three registers from 0x378 on: data, status and control.
    QVERIFY(bench.machine.log.contains("ioperm 0x378 3 on"));
    // On the raw path taking the port writes nothing, so read leaves every line as it found it;
    // the two register values are checked below for the same reason.
    QVERIFY(bench.machine.log.filter("outb").isEmpty());
    QVERIFY(bench.machine.log.filter("without rights").isEmpty());
    QCOMPARE(int{bench.machine.control}, 0x0C);
    QCOMPARE(int{bench.machine.data}, 0x3C);
}

void TestLptctl::keptPrivilegesStopTheCommand() {
    Bench bench;
    bench.dropSucceeds = false;
    const Run run = bench.run({"set", "data", "5"});
    QCOMPARE(run.status, exit_status::Failure);
    // The value was valid and a port could be had, so the missing write is due to the failed drop
    // alone.
    QVERIFY(bench.writes.empty());
    QVERIFY(QString::fromStdString(run.err).contains("привилегий"));
}

void TestLptctl::heldPortStaysUntilStopped() {
    Bench bench;
    bool heldAsSet = true;
    bench.timing.afterSleep = [&](std::size_t sleeps) {
        // Looked at in every wait, and once false it stays false: a line that dropped for a moment
        // or a port released too early is not covered up by a later good look.
        heldAsSet = heldAsSet && !bench.released && bench.port.controlPins() == 0x02;
        if (sleeps == 3)
            bench.stop = true;
    };
    const Run run = bench.run({"set", "--hold", "Control1=1"});
    QCOMPARE(run.status, exit_status::Ok);
    // The third wait is the last: the stop raised during it is noticed as soon as it ends.
    QCOMPARE(bench.timing.deadlines.size(), 3U);
    QVERIFY(heldAsSet);
    QVERIFY(bench.released);
    // Nothing is written on the way out: the lines stay as set.
    QVERIFY((bench.writes == std::vector<Write>{{drv::ControlPort, drv::ControlCode(2)}}));
}

void TestLptctl::watchFormats_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");

    // The change comes from 1 to 18, binary 00001 to 10010: Status1 and Status4 rise and Status0
    // falls. The last step to 16 drops Status1 alone.
    QTest::newRow("text") << "text"
                          << "2026-12-22 07:40:00.000 1000000000000 1\n"
                             "2026-12-22 07:40:00.002 1000002000000 18 +Status1 +Status4 -Status0\n"
                             "2026-12-22 07:40:00.005 1000005000000 16 -Status1\n";
    QTest::newRow("csv")
        << "csv"
        << "time,ns,status,rose,fell\n"
           "2026-12-22T07:40:00.000+00:00,1000000000000,1,,\n"
           "2026-12-22T07:40:00.002+00:00,1000002000000,18,Status1 Status4,Status0\n"
           "2026-12-22T07:40:00.005+00:00,1000005000000,16,,Status1\n";
    QTest::newRow("jsonl")
        << "jsonl"
        << R"({"ns":1000000000000,"time":"2026-12-22T07:40:00.000+00:00","status":1,"rose":[],"fell":[]})"
           "\n"
           R"({"ns":1000002000000,"time":"2026-12-22T07:40:00.002+00:00","status":18,"rose":["Status1","Status4"],"fell":["Status0"]})"
           "\n"
           R"({"ns":1000005000000,"time":"2026-12-22T07:40:00.005+00:00","status":16,"rose":[],"fell":["Status1"]})"
           "\n";
}

void TestLptctl::watchFormats() {
    QFETCH(QString, format);
    QFETCH(QString, expected);

    Bench bench;
    bench.inputs->levels = 0x01;
    // The hook runs between a wait and the sample after it, so a change made after the second
    // sleep bears the time of 2 ms. Samples without a change write no line, which is why ten
    // samples give three.
    bench.timing.afterSleep = [&](std::size_t sleeps) {
        if (sleeps == 2)
            bench.inputs->levels = 0x12;
        if (sleeps == 5)
            bench.inputs->levels = 0x10;
    };
    const Run run = bench.run({"watch", "--format", format.toStdString(), "--duration", "10ms"});
    // The samples lie at 0 to 9 ms, the end at 10 ms being excluded: ten samples with nine gaps
    // over 0.009 s make the 1000 per second of the summary.
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(QString::fromStdString(run.out), expected);
    // The port has no IRQ: Status3 is read with the others, and the watch says so once.
    QCOMPARE(QString::fromStdString(run.err),
             "lptctl: прерывания nAck нет (у порта нет IRQ или доступ к нему не через ppdev): "
             "Status3 опрашивается, как остальные линии, каждые 1.000 мс.\n"
             "Итог: отсчётов 10 за 0.009 с (1000 в секунду), наибольший промежуток между "
             "отсчётами 1.000 мс.\n"
             "Изменения (вверх/вниз): Status0 0/1, Status1 1/1, Status2 0/0, Status3 0/0, "
             "Status4 1/0\n");
    QVERIFY(bench.writes.empty());
}

void TestLptctl::watchKeepsItsGridWhenLate() {
    Bench bench;
    bench.timing.delays[3] = 2500us; // the third wake-up comes 2.5 ms late
    const Run run = bench.run({"watch", "--interval", "1000us", "--duration", "10ms"});
    QCOMPARE(run.status, exit_status::Ok);
    // The missed samples at 4 and 5 ms are skipped; the rest stay on the millisecond grid.
    const std::vector<Clock::duration> expected{1ms, 2ms, 3ms, 6ms, 7ms, 8ms, 9ms};
    QVERIFY(bench.timing.deadlines == expected);
    // Eight samples have seven gaps, and 7 / 0.009 s is 778 per second. The longest gap runs from
    // the sample at 2 ms to the late one at 5.5 ms, hence 3.500 ms.
    QVERIFY2(QString::fromStdString(run.err).contains(
                 "отсчётов 8 за 0.009 с (778 в секунду), наибольший промежуток между "
                 "отсчётами 3.500 мс"),
             run.err.c_str());
}

void TestLptctl::watchSummaryOnStop() {
    Bench bench;
    bench.timing.afterSleep = [&](std::size_t sleeps) {
        // The level follows the number of the sleep, so the samples read 0, 1, 0, 1, 0: two edges
        // up and two down, the 2/2 expected for Status0.
        bench.inputs->levels = static_cast<std::uint8_t>(sleeps % 2);
        if (sleeps == 5)
            bench.stop = true;
    };
    const Run run = bench.run({"watch", "--interval", "2ms"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(bench.timing.deadlines.size(), 5U);
    // The stop comes in the fifth wait and no sample is taken after it. Five samples, the first at
    // once, span four intervals of 2 ms.
    QVERIFY2(QString::fromStdString(run.err).contains("отсчётов 5 за 0.008 с"), run.err.c_str());
    QVERIFY(QString::fromStdString(run.err).contains("Status0 2/2, Status1 0/0"));
}

// A stop during the first wait: both edges were written, neither had a time to keep.
void TestLptctl::pulseStoppedInItsFirstWait() {
    Bench bench;
    // Raised in every wait, so the first one already ends the pulse and its 100 s are not waited
    // out.
    bench.timing.afterSleep = [&](std::size_t) { bench.stop = true; };
    const Run run = bench.run({"pulse", "Data0", "--high", "100s", "--low", "1s"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(bench.writes,
             (std::vector<Write>{{port_address::Data, 0x01}, {port_address::Data, 0x00}}));
    // The second edge came from the stop and not from the clock, so no lateness can be given; the
    // summary says so instead of printing zeros.
    QCOMPARE(run.err, "Итог: импульсов 1, фронтов 2; остановлено до первого фронта по сроку.\n");
}

void TestLptctl::watchEndsOnClosedOutput() {
    Bench bench;
    // An input that changes with each sample makes each sample write a line, so the pipe is sure
    // to fill up.
    bench.timing.afterSleep = [&](std::size_t sleeps) {
        bench.inputs->levels = static_cast<std::uint8_t>(sleeps % 2);
    };
    ClosingBuffer pipe(60); // room for one line and a half
    std::ostream out(&pipe);
    bench.out = &out;
    const Run run = bench.run({"watch"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(pipe.written, std::string("2026-12-22 07:40:00.000 1000000000000 0\n"
                                       "2026-12-22 07:40:00."));
    // The lines go out on a thread of their own: how many samples came before the writer
    // met the closed pipe is not fixed.
    QVERIFY2(QString::fromStdString(run.err).contains("Итог: отсчётов "), run.err.c_str());
    QVERIFY2(run.err.find("не удалось записать вывод") == std::string::npos, run.err.c_str());
}

void TestLptctl::pulse_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("dataBefore");
    QTest::addColumn<std::vector<Write>>("writes");
    QTest::addColumn<std::vector<Clock::duration>>("deadlines");

    const auto data = [](int value) { return Write{drv::DataPort, std::uint8_t(value)}; };
    const auto control = [](int logical) {
        return Write{drv::ControlPort, drv::ControlCode(std::uint8_t(logical))};
    };
    using W = std::vector<Write>;
    using D = std::vector<Clock::duration>;
    // One pulse has a single wait: the low time after the last pulse is not kept, so 2 ms does not
    // appear among the deadlines.
    QTest::newRow("one pulse from low")
        << "pulse Data0 --high 3ms --low 2ms" << 0 << W{data(1), data(0)} << D{3ms};
    // Deadlines count from the first edge and add up, 3, 3 + 2 and 3 + 2 + 3 ms, so a late edge
    // does not push the ones after it.
    QTest::newRow("two pulses from low")
        << "pulse Data0 --high 3ms --low 2ms --count 2" << 0
        << W{data(1), data(0), data(1), data(0)} << D{3ms, 5ms, 8ms};
    // A line that starts high is pulsed low and ends high again. Clearing bit 7 of 0x81 leaves
    // 0x01, so Data0 keeps its level throughout, and the waits begin with the low time.
    QTest::newRow("from high: low first")
        << "pulse Data7 --high 3ms --low 2ms --count 2" << 0x81
        << W{data(0x01), data(0x81), data(0x01), data(0x81)} << D{2ms, 5ms, 7ms};
    QTest::newRow("a control line")
        << "pulse Control0 --high 1s --low 500us" << 0 << W{control(1), control(0)} << D{1s};
}

void TestLptctl::pulse() {
    QFETCH(QString, args);
    QFETCH(int, dataBefore);
    QFETCH(std::vector<Write>, writes);
    QFETCH(std::vector<Clock::duration>, deadlines);

    Bench bench;
    // Sets the starting level past the log, so `writes` holds the pulse's own edges.
    bench.port.Out32(drv::DataPort, static_cast<std::uint8_t>(dataBefore));
    const Run run = bench.run(words(args));
    QCOMPARE(run.status, exit_status::Ok);
    QVERIFY(bench.writes == writes);
    QVERIFY(bench.timing.deadlines == deadlines);
    QVERIFY(QString::fromStdString(run.err).startsWith("Итог: импульсов"));
}

void TestLptctl::pulseRestoresLineOnStop() {
    Bench bench;
    bench.port.Out32(drv::DataPort, 0x30);
    bench.timing.afterSleep = [&](std::size_t sleeps) {
        if (sleeps == 3) // in the middle of the second high time
            bench.stop = true;
    };
    // A count of 0 means pulses until stopped, so the stop is what ends this command.
    const Run run = bench.run({"pulse", "Data1", "--high", "1ms", "--low", "1ms", "--count", "0"});
    QCOMPARE(run.status, exit_status::Ok);
    // Data1 is bit 1, so 0x30 becomes 0x32 when high. The fourth write comes from the stop, not
    // from a deadline: it puts the line back to the level it had before the command.
    const std::vector<Write> expected{
        {drv::DataPort, 0x32}, {drv::DataPort, 0x30}, {drv::DataPort, 0x32}, {drv::DataPort, 0x30}};
    QVERIFY(bench.writes == expected);
    QCOMPARE(bench.port.dataPins(), 0x30);
    QVERIFY(QString::fromStdString(run.err).contains("импульсов 2"));
}

void TestLptctl::backToBack_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<std::vector<Write>>("writes");
    QTest::addColumn<QString>("summary");

    using W = std::vector<Write>;
    const auto data = [](int value) { return Write{drv::DataPort, std::uint8_t(value)}; };
    // With each look at the clock worth 1 µs and one look in 16 samples, the run ends at 145
    // samples. Their 144 gaps are nine times 16, and 144 over 10 µs is 14,400,000 per second.
    QTest::newRow("watch without a pause")
        << "watch --interval 0 --duration 10us" << W{}
        << "отсчётов 145 за 0.000 с (14400000 в секунду), наибольший промежуток между "
           "отсчётами не больше 0.001 мс (без пауз часы читаются раз в 16 отсчётов).";
    QTest::newRow("pulse without pauses") << "pulse Data0 --high 0 --low 0 --count 3"
                                          << W{data(1), data(0), data(1), data(0), data(1), data(0)}
                                          << "Итог: импульсов 3, фронтов 6, без пауз.\n";
    QTest::newRow("pulse high without a pause")
        << "pulse Data0 --high 0us --low 0s --count 2" << W{data(1), data(0), data(1), data(0)}
        << "импульсов 2";
}

void TestLptctl::backToBack() {
    QFETCH(QString, args);
    QFETCH(std::vector<Write>, writes);
    QFETCH(QString, summary);

    Bench bench;
    // Without waits the fake clock has to move by being read; if it stood still, the duration of
    // 10 µs would never run out.
    bench.timing.perNow = 1us;
    const Run run = bench.run(words(args));
    QCOMPARE(run.status, exit_status::Ok);
    QVERIFY(bench.timing.deadlines.empty()); // not one wait
    QVERIFY(bench.writes == writes);
    QVERIFY2(QString::fromStdString(run.err).contains(summary), run.err.c_str());
    // Edges without a deadline cannot be late, so the note on late edges has to be missing.
    QVERIFY(!QString::fromStdString(run.err).contains("опоздавших"));
}

void TestLptctl::countIsPlainDecimal_data() {
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("pulses"); // -1: refused

    QTest::newRow("decimal") << "3" << 3;
    // A leading zero is accepted, but signs, hexadecimal forms and spaces are not, although set
    // data takes $FF and 0xa5.
    QTest::newRow("leading zero") << "03" << 3;
    QTest::newRow("minus zero") << "-0" << -1;
    QTest::newRow("minus") << "-1" << -1;
    QTest::newRow("plus") << "+3" << -1;
    QTest::newRow("dollar hex") << "$10" << -1;
    QTest::newRow("0x hex") << "0x3" << -1;
    QTest::newRow("leading space") << " 3" << -1;
    QTest::newRow("trailing space") << "3 " << -1;
    QTest::newRow("empty") << "" << -1;
    // One more than the largest 32-bit signed number, 2147483647: it has to be refused, not
    // wrapped to a negative count.
    QTest::newRow("too big") << "2147483648" << -1;
}

void TestLptctl::countIsPlainDecimal() {
    QFETCH(QString, count);
    QFETCH(int, pulses);

    Bench bench;
    // The arguments are passed as a list because words() would lose the empty count and the spaces
    // around the 3.
    const Run run = bench.run(
        {"pulse", "Data0", "--high", "1ms", "--low", "1ms", "--count", count.toStdString()});
    if (pulses < 0) {
        QCOMPARE(run.status, exit_status::BadUsage);
        QVERIFY2(QString::fromStdString(run.err).contains("«" + count +
                                                          "» — не число импульсов для --count"),
                 run.err.c_str());
        QVERIFY(bench.writes.empty());
    } else {
        QCOMPARE(run.status, exit_status::Ok);
        // Two edges for each pulse, so a count of 3 makes 6 writes.
        QCOMPARE(bench.writes.size(), std::size_t(2 * pulses));
    }
}

void TestLptctl::pulseLateness_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<std::vector<Clock::duration>>("delays"); // by sleep, from 1
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("late"); // edges more than 10 µs late; 0: no note of them

    using D = std::vector<Clock::duration>;
    // The first edge starts the clock: of six edges five have a deadline.
    QTest::newRow("every edge on time")
        << "pulse Data0 --high 1ms --low 1ms --count 3" << D{}
        << "импульсов 3, фронтов 6, из них по сроку 5; опоздание фронта по сроку: наибольшее "
           "0.000 мс, у 99 % — не больше 0.000 мс."
        << 0;
    // The second timed edge is 30 µs late and counts; the fourth, 5 µs late, stays under the limit
    // of 10 µs. With five timed edges the 99 % value is the largest one.
    QTest::newRow("one edge late")
        << "pulse Data0 --high 1ms --low 1ms --count 3" << D{0us, 30us, 0us, 5us}
        << "по сроку 5; опоздание фронта по сроку: наибольшее 0.030 мс, у 99 % — не больше "
           "0.030 мс."
        << 1;
    // Late by 2 ms on a 1 ms grid: the next edge is due where it was, so it comes at once and
    // late too; the edges after it are back on time.
    QTest::newRow("a wake-up past the next deadline")
        << "pulse Data0 --high 1ms --low 1ms --count 3" << D{2ms} << "наибольшее 2.000 мс" << 2;
    // After a wait of 0 an edge has no deadline either: two of four have one.
    QTest::newRow("late, then back to back")
        << "pulse Data0 --high 1ms --low 0 --count 2" << D{40us}
        << "импульсов 2, фронтов 4, из них по сроку 2; опоздание фронта по сроку: наибольшее "
           "0.040 мс"
        << 1;
}

// The summary's counts agree: the late edges are counted among the edges with a deadline,
// and the summary says how many those are.
void TestLptctl::pulseLateness() {
    QFETCH(QString, args);
    QFETCH(std::vector<Clock::duration>, delays);
    QFETCH(QString, summary);
    QFETCH(int, late);

    Bench bench;
    // The rows list the delays from the first sleep on, while the fake clock numbers its sleeps
    // from 1.
    for (std::size_t i = 0; i < delays.size(); ++i)
        bench.timing.delays[i + 1] = delays[i];
    const Run run = bench.run(words(args));
    QCOMPARE(run.status, exit_status::Ok);
    const QString err = QString::fromStdString(run.err);
    QVERIFY2(err.contains(summary), run.err.c_str());
    // The counts are taken from the summary itself, so the test checks that they agree with each
    // other whatever the row expects.
    const QRegularExpressionMatch counts =
        QRegularExpression("^Итог: импульсов (\\d+), фронтов (\\d+), из них по сроку (\\d+);")
            .match(err);
    QVERIFY2(counts.hasMatch(), run.err.c_str());
    // A run that ends by its count has two edges for each pulse.
    QCOMPARE(counts.captured(2).toInt(), 2 * counts.captured(1).toInt());
    const QString timed = counts.captured(3);
    if (late == 0)
        QVERIFY2(!err.contains("опоздавших"), run.err.c_str());
    else
        QVERIFY2(err.contains(QStringLiteral("Фронтов по сроку, опоздавших больше чем на 0.010 мс: "
                                             "%1 из %2.\n")
                                  .arg(late)
                                  .arg(timed)),
                 run.err.c_str());
}

void TestLptctl::watchSpinsLittleFromAMillisecond_data() {
    QTest::addColumn<QString>("interval");
    QTest::addColumn<bool>("limited");
    // One millisecond already belongs to the limited intervals. The 100 µs row needs exact
    // wake-ups and sets no limit.
    QTest::newRow("the default 1 ms") << "1ms" << true;
    QTest::newRow("a second") << "1s" << true;
    QTest::newRow("100 us: exact") << "100us" << false;
}

void TestLptctl::watchSpinsLittleFromAMillisecond() {
    QFETCH(QString, interval);
    QFETCH(bool, limited);

    Bench bench;
    const Run run = bench.run({"watch", "--interval", interval.toStdString(), "--duration", "3s"});
    QCOMPARE(run.status, exit_status::Ok);
    // The limit is set once for the whole watch and not before every sleep; for short intervals it
    // is not set at all.
    QCOMPARE(bench.timing.spinLimits.size(), std::size_t(limited ? 1 : 0));
    if (limited)
        QVERIFY(bench.timing.spinLimits.front() < 0.05);
}

void TestLptctl::watchToAFullDiskFails() {
    Bench bench;
    bench.timing.afterSleep = [&](std::size_t sleeps) {
        bench.inputs->levels = static_cast<std::uint8_t>(sleeps % 2);
    };
    // The same 60 characters as for the closed pipe, but with ENOSPC: the reason alone turns a
    // quiet stop into a failure.
    ClosingBuffer disk(60, ENOSPC);
    std::ostream out(&disk);
    bench.out = &out;
    const Run run = bench.run({"watch", "--no-irq"});
    QCOMPARE(run.status, exit_status::Failure);
    // Said once, with the reason, when the write failed: before the summary.
    QVERIFY2(run.err.starts_with(std::string(cli_texts::Prefix) + outputFailedText(ENOSPC) + "\n" +
                                 "Итог: отсчётов "),
             run.err.c_str());
}

void TestLptctl::realtime_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("fifoError");
    QTest::addColumn<int>("lockError");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("named"); // in the one line; empty: no line

    // Both calls are set to fail, yet no warning is expected: without --realtime they must not be
    // made.
    QTest::newRow("not asked for")
        << "pulse Data0 --high 1ms --low 1ms" << EPERM << EPERM << false << QStringList{};
    QTest::newRow("pulse, given") << "pulse Data0 --high 1ms --low 1ms --realtime" << 0 << 0 << true
                                  << QStringList{};
    QTest::newRow("watch, given") << "watch --realtime --no-irq --duration 3ms" << 0 << 0 << true
                                  << QStringList{};
    // The advice is the same whichever call failed, so the rows share it: where to set the limits,
    // the group, the capability, and that the work goes on without real time.
    const QStringList how{
        "/etc/security/limits.d", "@realtime - rtprio 99", "@realtime - memlock unlimited",
        "группе realtime",        "CAP_SYS_NICE",          "работа идёт без него"};
    QTest::newRow("no rtprio")
        << "pulse Data0 --high 1ms --low 1ms --realtime" << EPERM << 0 << true
        << QStringList{"SCHED_FIFO (" + QString::fromStdString(systemErrorText(EPERM)) + ")"} + how;
    QTest::newRow("no memlock")
        << "watch --realtime --no-irq --duration 3ms" << 0 << ENOMEM << true
        << QStringList{"mlockall (" + QString::fromStdString(systemErrorText(ENOMEM)) + ")"} + how;
    // Two failures still make one line that names both calls, so the second is tried although the
    // first was refused.
    QTest::newRow("neither") << "watch --realtime --no-irq --duration 3ms" << EPERM << EAGAIN
                             << true << QStringList{"SCHED_FIFO", "mlockall"};
}

void TestLptctl::realtime() {
    QFETCH(QString, args);
    QFETCH(int, fifoError);
    QFETCH(int, lockError);
    QFETCH(bool, asked);
    QFETCH(QStringList, named);

    Bench bench;
    bench.realtime.fifoError = fifoError;
    bench.realtime.lockError = lockError;
    const Run run = bench.run(words(args));
    QCOMPARE(run.status, exit_status::Ok); // it runs on in every case
    QCOMPARE(bench.realtime.priorities.size(), std::size_t(asked ? 1 : 0));
    QCOMPARE(bench.realtime.locks, asked ? 1 : 0);
    const QStringList lines = QString::fromStdString(run.err).split('\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // The summary stays at the end of stderr: the warning comes before the work, not after it.
    QVERIFY(lines.last().startsWith("Итог") || lines.last().startsWith("Изменения"));
    const QStringList warnings = lines.filter("lptctl: ");
    if (named.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), run.err.c_str());
        return;
    }
    // One line in all, and the first one on stderr, however many calls failed.
    QCOMPARE(warnings.size(), 1);
    QVERIFY(lines.first().startsWith("lptctl: режим реального времени не получен: "));
    for (const QString& part : named)
        QVERIFY2(warnings.first().contains(part), qPrintable(part));
}

void TestLptctl::ports() {
    QTemporaryDir root;
    // Writes one file below the temporary root and creates its directories first, because an
    // ofstream does not. An empty text still creates the file, which is enough where only its
    // presence counts.
    const auto file = [&](const QString& path, const std::string& text) {
        const QString full = root.filePath(path);
        QDir().mkpath(QFileInfo(full).path());
        std::ofstream(full.toStdString()) << text;
    };
    // A 6.1 kernel: the first port on the parport bus with lp registered, ppdev loaded.
    file("sys/bus/parport/devices/parport0/uevent", "");
    // lp.0 is a driver's device on the same bus and no port, so it must not become a line of its
    // own.
    file("sys/bus/parport/devices/lp.0/uevent", "");
    // In decimal, 888 is 0x378 and the second number, 1912, is the ECP address 0x778; a second
    // number of 0, as for the card below, leaves the ECP part out.
    file("proc/sys/dev/parport/parport0/base-addr", "888\t1912\n");
    file("proc/sys/dev/parport/parport0/irq", "7\n");
    file("proc/sys/dev/parport/parport0/modes", "PCSPP,TRISTATE,COMPAT,EPP,ECP\n");
    file("proc/sys/dev/parport/parport0/devices/active", "none\n");
    // The directories beside `active` name the registered devices, while `active` names the one
    // that holds the port: here lp is registered and the port is free.
    file("proc/sys/dev/parport/parport0/devices/lp/timeslice", "200\n");
    file("dev/parport0", "");
    // A PCIe card as a class entry, claimed, without a ppdev device node.
    file("sys/class/parport/parport10/uevent", "");
    file("proc/sys/dev/parport/parport10/base-addr", "53248\t0\n");
    // An IRQ of -1 is shown as none, which differs from the question mark of parport2, about which
    // nothing is known.
    file("proc/sys/dev/parport/parport10/irq", "-1\n");
    file("proc/sys/dev/parport/parport10/modes", "PCSPP\n");
    file("proc/sys/dev/parport/parport10/devices/active", "ppdev0\n");
    file("proc/sys/dev/parport/parport10/devices/ppdev0/timeslice", "200\n");
    // A port without any sysctl files is still listed, with question marks. It also checks the
    // order: 2 comes before 10, so the ports sort by number and not as text, and the LPT names
    // count positions in the list: LPT2 here, not LPT3.
    file("sys/class/parport/parport2/uevent", "");
    // A USB printer adapter: listed, but as what it is.
    file("dev/usb/lp0", "");
    file("dev/usb/hiddev0", "");

    Bench bench;
    bench.root = root.path().toStdString();
    const Run run = bench.run({"ports"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(
        QString::fromStdString(run.out),
        "parport0  LPT1  /dev/parport0  адрес 0x378 ECP 0x778  IRQ 7  режимы "
        "PCSPP,TRISTATE,COMPAT,EPP,ECP  свободен  устройства: lp  открыть можно\n"
        "parport2  LPT2  нет ppdev  адрес ?  IRQ ?  режимы ?  ?\n"
        "parport10  LPT3  нет ppdev  адрес 0xd000  IRQ нет  режимы PCSPP  занят: ppdev0  "
        "устройства: ppdev0\n"
        "lp0  /dev/usb/lp0  printer-only: USB-адаптер принтера, драйвер usblp даёт только печать, "
        "не линии\n");
    // Listing reads files and takes no port, so it works while another program holds one.
    QVERIFY(!bench.acquiredNumber);
}

void TestLptctl::portsFromEverySource_data() {
    QTest::addColumn<QMap<QString, QString>>("tree"); // files by path, with their text
    QTest::addColumn<QString>("expected");

    using Tree = QMap<QString, QString>;
    QTest::newRow("Linux 6.1: no parport class, the port only on the bus")
        << Tree{{"sys/bus/parport/devices/parport0/uevent", ""},
                {"sys/bus/parport/devices/lp.0/uevent", ""},
                {"proc/sys/dev/parport/parport0/base-addr", "888\t0\n"},
                {"proc/sys/dev/parport/parport0/irq", "7\n"},
                {"proc/sys/dev/parport/parport0/modes", "PCSPP,TRISTATE\n"},
                {"proc/sys/dev/parport/parport0/devices/active", "lp\n"},
                {"proc/sys/dev/parport/parport0/devices/lp/timeslice", "200\n"},
                {"dev/parport0", ""}}
        << "parport0  LPT1  /dev/parport0  адрес 0x378  IRQ 7  режимы PCSPP,TRISTATE  занят: lp  "
           "устройства: lp  открыть можно\n";
    // 632 is 0x278. The entry `default` lies beside the ports in the sysctl tree but is none, so
    // it gets no line; parport1 is the first in the list and therefore LPT1.
    QTest::newRow("no sysfs entry: the sysctl tree names the port")
        << Tree{{"proc/sys/dev/parport/parport1/base-addr", "632\t0\n"},
                {"proc/sys/dev/parport/parport1/devices/active", "none\n"},
                {"proc/sys/dev/parport/default/timeslice", "200\n"}}
        << "parport1  LPT1  нет ppdev  адрес 0x278  IRQ нет  режимы ?  свободен\n";
    // The port appears twice in the list and must be shown once. Its zeroed ranges say nothing
    // about the address, so that is a question mark and not 0x0.
    QTest::newRow("only /proc/ioports names the port")
        << Tree{{"proc/ioports", "0000-0000 : PCI Bus 0000:00\n  0000-0000 : parport0\n"
                                 "  0000-0000 : parport0\n"}}
        << "parport0  LPT1  нет ppdev  адрес ?  IRQ ?  режимы ?  ?\n";
}

// `lptctl ports` and the raw path's ownership check read one listing of the ports.
void TestLptctl::portsFromEverySource() {
    using Tree = QMap<QString, QString>;
    // The macro splits its arguments at commas, so the map type with its two parameters needs the
    // alias.
    QFETCH(Tree, tree);
    QFETCH(QString, expected);

    QTemporaryDir root;
    for (auto file = tree.cbegin(); file != tree.cend(); ++file) {
        const QString full = root.filePath(file.key());
        QDir().mkpath(QFileInfo(full).path());
        // The temporary stream is closed at the end of the statement, so each file is complete
        // before the command reads it.
        std::ofstream(full.toStdString()) << file.value().toStdString();
    }
    Bench bench;
    bench.root = root.path().toStdString();
    const Run run = bench.run({"ports"});
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(QString::fromStdString(run.out), expected);
}

void TestLptctl::noPorts_data() {
    QTest::addColumn<QStringList>("devices"); // under /dev
    QTest::addColumn<QString>("adapters");    // what follows the advice

    QTest::newRow("nothing at all") << QStringList() << "";
    // The names are given as 10 and then 2, while the output has lp2 first: adapters are sorted by
    // number too.
    QTest::newRow("only USB printer adapters, by number")
        << QStringList{"usb/lp10", "usb/lp2"}
        << "lp2  /dev/usb/lp2  printer-only: USB-адаптер принтера, драйвер usblp даёт только "
           "печать, не линии\n"
           "lp10  /dev/usb/lp10  printer-only: USB-адаптер принтера, драйвер usblp даёт только "
           "печать, не линии\n";
}

// None found: what to do next, as read's hint says it.
void TestLptctl::noPorts() {
    QFETCH(QStringList, devices);
    QFETCH(QString, adapters);

    QTemporaryDir root;
    for (const QString& device : devices) {
        QDir().mkpath(QFileInfo(root.filePath("dev/" + device)).path());
        std::ofstream(root.filePath("dev/" + device).toStdString());
    }
    Bench bench;
    bench.root = root.path().toStdString();
    const Run run = bench.run({"ports"});
    // Finding no port is an answer, not a failure. The adapters follow the advice, since they
    // cannot stand in for a port.
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(QString::fromStdString(run.out),
             "Параллельных портов не найдено.\nЗагрузите драйверы: sudo modprobe parport_pc ppdev. "
             "USB-адаптер принтера (/dev/usb/lp…) не в счёт: это не параллельный порт для линий. "
             "Подробнее: lptctl doctor.\n" +
                 adapters);
}

void TestLptctl::printableText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("data 5") << "data 5";
    QTest::newRow("newline and tab stay") << QByteArray("a\tb\nc") << "a\tb\nc";
    // The length is given because the text holds a NUL, at which a plain literal would end: four
    // letters, the NUL, a space and a digit make 7.
    QTest::newRow("NUL") << QByteArray("data\0 5", 7) << R"(data\x00 5)";
    QTest::newRow("ESC, CR, BEL") << QByteArray("\x1b]0;x\x07\r") << R"(\x1b]0;x\x07\x0d)";
    QTest::newRow("DEL") << QByteArray("\x7f") << R"(\x7f)";
    // C2 80 to C2 9F is valid UTF-8 for U+0080 to U+009F, which a terminal may take as commands,
    // so validity alone does not let a character through. U+00A0 in the next row is the first that
    // stays.
    QTest::newRow("C1 controls") << QByteArray("\xc2\x80\xc2\x9f") << R"(\xc2\x80\xc2\x9f)";
    QTest::newRow("just above C1") << QByteArray("\xc2\xa0") << QString::fromUtf8("\xc2\xa0");
    QTest::newRow("Russian and a euro sign") << QByteArray("порт €") << "порт €";
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x94\x8c")
                                << QString::fromUtf8("\xf0\x9f\x94\x8c");
    QTest::newRow("lone continuation byte") << QByteArray("a\x80") << R"(a\x80)";
    // C0 AF would decode to a slash in two bytes. Such overlong forms are invalid UTF-8 and are
    // shown byte by byte, like the surrogate U+D800 and the value U+110000 in the next rows.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << R"(\xc0\xaf)";
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << R"(\xed\xa0\x80)";
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << R"(\xf4\x90\x80\x80)";
    // E2 82 begins a three-byte character whose last byte is missing; the decoder must stop at the
    // end of the text and show the two bytes it has.
    QTest::newRow("cut short at the end") << QByteArray("ok\xe2\x82") << R"(ok\xe2\x82)";
    // The backslash is doubled, or a typed \x1b could not be told from an escaped ESC byte.
    QTest::newRow("backslash") << QByteArray(R"(C:\x)") << R"(C:\\x)";
}

// What a message quotes of its input can neither repaint the terminal nor hide a byte.
void TestLptctl::printableText() {
    QFETCH(QByteArray, text);
    QFETCH(QString, shown);
    // Inside the method its own name hides the free function, so the call needs the leading
    // colons.
    QCOMPARE(QString::fromStdString(::printableText(text.toStdString())), shown);
}

// Every message goes through one funnel, and what it quotes of the command line is escaped.
void TestLptctl::messagesShowInputBytesEscaped() {
    Bench bench;
    const Run port = bench.run({"--port", "\x1b[2J", "read"});
    QCOMPARE(port.status, exit_status::BadUsage);
    QVERIFY2(port.err.starts_with("lptctl: " + fillText(cli_texts::BadPort, {R"(\x1b[2J)"})),
             port.err.c_str());
    // Built with its length, so that the NUL after the 5 is part of the argument.
    const Run value = bench.run({"set", "data", std::string("5\0", 2)});
    QCOMPARE(value.status, exit_status::BadUsage);
    QVERIFY2(value.err.find(R"(«5\x00»)") != std::string::npos, value.err.c_str());
    // The cast matters: where char is signed, the bytes of the Russian text are negative and would
    // fail the comparison.
    for (const char c : port.err + value.err)
        QVERIFY(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
}

void TestLptctl::help() {
    Bench bench;
    const Run run = bench.run({"--help"});
    QCOMPARE(run.status, exit_status::Ok);
    const QString help = QString::fromStdString(run.out);
    for (const char* command :
         {"read", "set", "watch", "pulse", "ports", "doctor", "--port", "sim", "--version"})
        QVERIFY2(help.contains(command), command);
    // The statuses run without a gap from Ok to PrinterOnlyAdapter, and each needs its line in the
    // help text. A status added behind the last one is not covered until this bound moves.
    for (int status = exit_status::Ok; status <= exit_status::PrinterOnlyAdapter; ++status)
        QVERIFY(help.contains(QStringLiteral("\n  %1  ").arg(status)));

    const Run set = bench.run({"set", "--help"});
    QCOMPARE(set.status, exit_status::Ok);
    QVERIFY(QString::fromStdString(set.out).contains("--hold"));
    QVERIFY(QString::fromStdString(set.out).contains("линии Control в низкий уровень"));
    QVERIFY(QString::fromStdString(set.out).contains("Примеры:\n  lptctl set data 0xA5"));
    const Run watch = bench.run({"watch", "--help"});
    QVERIFY(QString::fromStdString(watch.out).contains("(по умолчанию text)"));
    QVERIFY(!bench.acquiredNumber);
}

namespace {

// Inputs that change at every read, so that a watch always has a line to write.
struct TogglingInputs final : AttachedDevice {
    // The first read gives 1, the next 0 and so on, whatever the arguments. The counter is an
    // unsigned byte, so its wrap from 255 to 0 keeps the alternation.
    std::uint8_t statusLines(std::uint8_t, std::uint8_t) const override { return ++m_reads & 1; }

private:
    mutable std::uint8_t m_reads = 0;
};

// What the parent keeps of a child: its process id and the read ends of three pipes, for stdout,
// stderr and one byte per register write.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    int notify = -1;
};

// lptctl in a child process with the real clock, sleeps and signal handling, over a simulated
// port; after the command the child adds its data register to stdout.
Child startChild(const std::vector<std::string>& args, std::shared_ptr<AttachedDevice> inputs,
                 const char* output = nullptr) {
    int out[2];
    int err[2];
    int notify[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(notify) != 0)
        qFatal("pipe");
    // Both streams are flushed before the fork; text still in their buffers would exist in both
    // processes and come out twice.
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // With `output` the child's stdout goes to that file instead of the pipe, which then
        // carries nothing.
        if (output) {
            const int file = ::open(output, O_WRONLY | O_CLOEXEC);
            dup2(file, STDOUT_FILENO);
        }
        // The read ends have to go as well: a child that kept the read end of its own stdout pipe
        // would be its own reader and never get EPIPE once the parent closes. The write end of
        // `notify` stays open for the port.
        for (int fd : {out[0], out[1], err[0], err[1], notify[0]})
            close(fd);
        static std::atomic<bool> stop{false};
        // Installed before the command starts, with a static flag, because the signal handler
        // needs one that lasts as long as the process.
        installStopSignals(stop);
        RealTiming timing(stop);
        SimulatedPort port;
        port.attach(std::move(inputs));
        CliEnvironment env{
            [&](unsigned) {
                // Each register write also sends its value as a byte to the parent, which can so
                // wait for an edge instead of guessing a delay.
                return AcquiredPort{std::make_unique<NotifyingPort>(port, notify[1]), {}};
            },
            [] { return true; },
            timing,
            stop,
            std::cout,
            std::cerr,
            {}};
        // Gives the command the descriptor behind its output stream, so that it can notice a
        // closed reader while it has nothing to write.
        env.output = STDOUT_FILENO;
        std::vector<std::string> line{"lptctl"};
        line.insert(line.end(), args.begin(), args.end());
        const int status = runLptctl(line, env);
        // Shows the parent how the command left the data lines. The endl flushes, which _exit
        // below would not do.
        std::cout << "data after=" << int{port.dataPins()} << std::endl;
        std::cerr.flush();
        // _exit leaves without running the destructors and exit handlers that the child copied
        // from the test program.
        _exit(status);
    }
    // The parent gives up its copies of the write ends; with them open, reading a pipe to its end
    // would wait forever.
    close(out[1]);
    close(err[1]);
    close(notify[1]);
    return {pid, out[0], err[0], notify[0]};
}

// Reads byte by byte so that nothing behind the newline is taken from the pipe: the caller reads
// the rest later. The newline is dropped, and at the end of the input the result is what came so
// far, perhaps empty.
std::string readLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

} // namespace

void TestLptctl::realSignalEndsWatch() {
    const Child child = startChild({"watch", "--no-irq"}, std::make_shared<ScriptedInputs>());
    // Waiting for a line also makes sure that the signal handlers are in place: a signal sent
    // right after the fork could end the child by default.
    QVERIFY(readLine(child.out).ends_with(" 0")); // the first sample is in
    kill(child.pid, SIGINT);
    const std::string rest = readAll(child.out);
    const std::string err = readAll(child.err);
    close(child.notify);
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Ok);
    // The inputs do not change, so no second sample line follows, just the line the child adds
    // itself.
    QCOMPARE(rest, std::string("data after=0\n"));
    QVERIFY2(QString::fromStdString(err).startsWith("Итог: отсчётов "), err.c_str());
}

void TestLptctl::realSignalRestoresPulse_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("terminal closed") << SIGHUP;
}

void TestLptctl::realSignalRestoresPulse() {
    QFETCH(int, signal);
    // With 1000 s for each level no edge comes by the clock during the test: the return to low has
    // to come from the signal.
    const Child child = startChild({"pulse", "Data5", "--high", "1000s", "--low", "1000s"},
                                   std::make_shared<ScriptedInputs>());
    char edge = 0;
    QCOMPARE(::read(child.notify, &edge, 1), ssize_t{1}); // the line went high
    // Right after the edge: the signal may come before the wait begins or within it.
    kill(child.pid, signal);
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Ok);
    const std::string out = readAll(child.out);
    const std::string err = readAll(child.err);
    // Read to the end, the pipe holds exactly one more byte: the line was put back once, and no
    // further pulse began.
    QCOMPARE(readAll(child.notify), std::string(1, '\0')); // one more write: back low
    QCOMPARE(out, std::string("data after=0\n"));
    QVERIFY2(QString::fromStdString(err).contains("импульсов 1"), err.c_str());
}

void TestLptctl::closedPipeEndsWatch() {
    const Child child = startChild({"watch", "--interval", "100us", "--no-irq"},
                                   std::make_shared<TogglingInputs>());
    // The first line shows that the watch is running before its reader goes away.
    QVERIFY(!readLine(child.out).empty());
    close(child.out); // the reader goes away, as `| head -1` does
    const std::string err = readAll(child.err);
    close(child.notify);
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Ok);
    QVERIFY2(QString::fromStdString(err).startsWith("Итог: отсчётов "), err.c_str());
}

void TestLptctl::watchToDevFullFails() {
    // Every write to /dev/full fails with ENOSPC, so this is the real-system counterpart of
    // watchToAFullDiskFails.
    const Child child = startChild({"watch", "--interval", "100us", "--no-irq"},
                                   std::make_shared<TogglingInputs>(), "/dev/full");
    close(child.out);
    const std::string err = readAll(child.err);
    close(child.notify);
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Failure);
    QVERIFY2(err.starts_with(std::string(cli_texts::Prefix) + outputFailedText(ENOSPC) + "\n" +
                             "Итог: отсчётов "),
             err.c_str());
}

void TestLptctl::closedOutputEndsEveryVerb_data() {
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("written");    // the write to wait for before the output closes, or -1
    QTest::addColumn<bool>("firstLine"); // wait for a first line
    QTest::addColumn<QString>("after");  // the writes after the close, as byte values
    QTest::addColumn<QString>("err");    // how stderr starts

    QTest::newRow("read") << "read" << -1 << false << ""
                          << "";
    QTest::newRow("ports") << "ports" << -1 << false << ""
                           << "";
    QTest::newRow("set --hold, noticed while it holds")
        << "set --hold data 1" << 1 << false << ""
        << QString::fromStdString("lptctl: " + std::string(cli_texts::Holding) + "\n");
    // One line is written and then nothing more, so no failing write can reveal the closed pipe:
    // the command has to watch the descriptor itself.
    QTest::newRow("watch | head -1 on inputs that never change")
        << "watch --no-irq" << -1 << true << ""
        << "Итог: отсчётов ";
    // Data1 is bit 1, so the first write is the byte 2; closing the output must bring the byte 0,
    // the line back low, long before the 1000 s are over.
    QTest::newRow("pulse until stopped, its line put back")
        << "pulse Data1 --high 1000s --low 1s --count 0" << 2 << false << "0"
        << "Итог: импульсов 1";
}

// A reader that closes the pipe ends every verb as a stop does (what it holds put back),
// noticed also while nothing is written, with status 0 and no complaint.
void TestLptctl::closedOutputEndsEveryVerb() {
    QFETCH(QString, args);
    QFETCH(int, written);
    QFETCH(bool, firstLine);
    QFETCH(QString, after);
    QFETCH(QString, err);
    const Child child = startChild(words(args), std::make_shared<ScriptedInputs>());
    if (written >= 0) {
        char byte = 0;
        // Blocks until the line has been driven, so the output is closed while the command holds
        // it and not before it began.
        QCOMPARE(::read(child.notify, &byte, 1), ssize_t{1});
        QCOMPARE(int(byte), written);
    }
    if (firstLine)
        QVERIFY(!readLine(child.out).empty());
    close(child.out);
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Ok);
    // Joins the bytes left in the pipe with spaces, so two writes of 2 and 0 would read "2 0". The
    // cast keeps values above 127 positive.
    std::string afterText;
    for (const char byte : readAll(child.notify))
        afterText += (afterText.empty() ? "" : " ") + std::to_string(int(std::uint8_t(byte)));
    QCOMPARE(QString::fromStdString(afterText), after);
    const QString errText = QString::fromStdString(readAll(child.err));
    // An empty expectation has to mean an empty stderr, and startsWith would accept any text for
    // it, so that case is checked apart.
    QVERIFY2(err.isEmpty() ? errText.isEmpty() : errText.startsWith(err), qPrintable(errText));
    QVERIFY2(!errText.contains("не удалось записать вывод"), qPrintable(errText));
}

// Runs the tests with a core application object, so they need no display.
QTEST_GUILESS_MAIN(TestLptctl)
#include "tst_lptctl.moc"
