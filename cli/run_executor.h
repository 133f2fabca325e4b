#pragma once

#include "command_port.h"
#include "environment.h"
#include "record_writer.h"
#include "run_log.h"
#include "vcd.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

class LineReader;
struct RunStep;

struct RunOptions {
    RunFormat format = RunFormat::Jsonl;
    bool watch = false;
    std::chrono::nanoseconds interval{std::chrono::milliseconds{1}};
    bool restore = false;
    std::string fifo;          // empty: the environment's input, ended by its end
    bool onsetRecords = false; // an onset record at the first edge of each code and pulse
    // waitedge Status3 rising and --watch poll even where nAck's interrupt serves
    bool noIrq = false;
    std::chrono::nanoseconds vcdTick = DefaultVcdTick;
};

// Executes the lines of a run script from a descriptor, or from the FIFO named in the options
// (reopened whenever its writer goes), until their end or a stop: one record per line on
// env.out and, with a VCD descriptor, every line's changes there. Both are written by record
// writers of their own: the port's work never waits for them.
class RunExecutor {
public:
    // `vcd`: a descriptor open for writing, or -1; `vcdPath` names it in messages.
    RunExecutor(CommandPort& port, const RunOptions& options, int vcd, std::string vcdPath,
                CliEnvironment& env);
    ~RunExecutor();
    RunExecutor(const RunExecutor&) = delete;
    RunExecutor& operator=(const RunExecutor&) = delete;

    // Returns exit_status::BadUsage when a line was refused, StoppedAnswering when an access
    // failed, Failure when the log or the VCD could not be written whole.
    int run(int input);

private:
    using Clock = Timing::Clock;
    enum class StatusRead { Now, Already }; // after a command: read it now, or it was just read

    bool stoppedAnswering() const { return m_port.stoppedAnswering(); }
    bool stopped() const { return m_env.stop.load() || m_outputEnded.load(); }
    Stamp stamp() { return {m_timing.now(), m_timing.wallNow()}; }

    // Only what reached the port is kept: a failed write leaves no trace in the log or VCD.
    Access write(Register reg, std::uint8_t value);
    // nAck's interrupts taken at one wake: when it woke, how many.
    struct Interrupts {
        Stamp woke;
        int count = 0;
    };
    // A change of the status lines, whichever read sees it, goes into the VCD and (--watch)
    // the log at the time of that read. After `interrupts` the record is theirs, at their
    // wake: Status3 rose, also when this read finds it high as before or low again.
    Stamp readStatus(const std::optional<Interrupts>& interrupts = std::nullopt);
    // --watch waits for nAck's interrupts too: the port has an IRQ, no --no-irq, no failure.
    bool watchesInterrupts() const;
    // The script's descriptor for a wait to watch, or -1: lines are read ahead up to a bound,
    // and waiting for input (`forInput`) always watches it.
    int inputToWatch(bool forInput) const;
    // A wake of the interrupt's descriptor outside waitedge: the count taken, the status read
    // and its record given at once. A failed take is said once; the waits poll from then on.
    void takeInterrupts(const Stamp& woke);
    // Said once: the interrupt's count could not be taken.
    void interruptsFailed(int error);
    // Waits until `deadline`, sampling the status lines for --watch on the way (and taking
    // nAck's interrupts as they come, where they serve) and, with `takeInput`, reading the
    // lines that come meanwhile (each stamped as it comes). Without a deadline it returns once
    // input is there. Deadline also when the port failed during a sample.
    Timing::Wake idle(Clock::time_point deadline, bool takeInput);
    // `reg` at `value` for `width` from now, then back to what it was: code and pulse.
    void holdAway(Register reg, std::uint8_t value, std::chrono::nanoseconds width,
                  std::optional<Stamp>& first, RunLog::Ending& ending);

    // waitfor and waitedge: reads on the --interval grid from now until the line is seen as
    // asked, the timeout or a stop.
    void waitForInput(const RunStep& step, WaitOutcome& outcome, RunLog::Ending& ending);
    // waitedge Status3 rising by nAck's interrupt, where the port has one; false when it has
    // none or it failed, and the wait polls (on from where this left it). The lines that come
    // meanwhile are read and stamped as they come.
    bool waitForInterrupt(std::optional<Clock::time_point> deadline, WaitOutcome& outcome,
                          RunLog::Ending& ending);

    void execute(std::string_view line, Clock::time_point readAt);
    void refuse(std::string_view line, Clock::time_point readAt, const std::string& reason);
    // Reads the status after a command unless it was just read; false when the port stopped
    // answering, and then nothing is logged.
    bool settle(StatusRead statusRead);
    // Hands what the log and the VCD have made to their writers.
    void hand(const Stamp& at);
    // A record made now and put into words later, when the port's work can spare the time:
    // never between a command and the next. Its order among the records stays.
    void record(std::function<void()> words);
    // Puts the records into words while `until` leaves time for it; max(): all of them.
    void makeRecords(Clock::time_point until);
    // Before a wait until `wake`: puts the records into words and lets the writers write
    // what they hold, as far as there is time.
    void promptWriters(Clock::time_point wake);
    int finishWriters(int status);

    CommandPort& m_port;
    Timing& m_timing;
    const RunOptions& m_options;
    CliEnvironment& m_env;
    std::ostringstream m_logText;
    std::unique_ptr<RunLog> m_log;
    RecordWriter m_logWriter;
    std::deque<std::function<void()>> m_unwritten; // records not yet put into words
    std::ostringstream m_vcdText;
    std::optional<VcdWriter> m_vcd;
    std::string m_vcdPath;
    std::optional<RecordWriter> m_vcdWriter;
    LineReader* m_reader = nullptr;

    RunRegisters m_registers;
    std::vector<Access> m_writes; // of the command under way
    unsigned long m_lineNumber = 0;
    Clock::time_point m_lineReadAt{};
    Clock::time_point m_lastWrite{}; // the run's latest write to the port, or its start
    bool m_anyRefused = false;
    bool m_inputLost = false;               // the FIFO could not be opened again
    bool m_portDone = false;                // past the last access: the records may wait
    std::atomic<bool> m_outputEnded{false}; // the log takes no more: its reader went, or a failure
    std::atomic<int> m_logError{0};
    std::atomic<int> m_vcdError{0};
    Clock::time_point m_nextSample{};
    bool m_saidNoIrq = false;
    bool m_interruptsFailed = false;
};
