#pragma once

#include "command_port.h"
#include "environment.h"
#include "run_log.h"
#include "vcd.h"

#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RunOptions {
    RunFormat format = RunFormat::Jsonl;
    bool watch = false;
    std::chrono::nanoseconds interval{std::chrono::milliseconds{1}};
    bool restore = false;
    std::string fifo; // empty: the environment's input, ended by its end
};

// Executes the lines of a run script from a descriptor, or from the FIFO named in the options
// (reopened whenever its writer goes), until their end or a stop: one record per line on
// env.out and, with a VCD stream, every line's changes there.
class RunExecutor {
public:
    RunExecutor(CommandPort& port, const RunOptions& options, std::ostream* vcd,
                CliEnvironment& env);

    // Returns exit_status::BadUsage when a line was refused, StoppedAnswering when an access
    // failed, Failure when the log could not be written.
    int run(int input);

private:
    using Clock = Timing::Clock;
    enum class StatusRead { Now, Already }; // after a command: read it now, or it was just read

    bool stoppedAnswering() const { return m_port.stoppedAnswering(); }
    Stamp stamp() { return {m_timing.now(), m_timing.wallNow()}; }

    Access write(Register reg, std::uint8_t value);
    // A change of the status lines, whichever read sees it, goes into the VCD and (--watch)
    // the log at the time of that read.
    Stamp readStatus();
    // Waits until `deadline` or input on `input` (-1: none), sampling the status lines for
    // --watch on the way. Deadline also when the port failed during a sample or a wait
    // without a deadline came to its end.
    Timing::Wake idle(Clock::time_point deadline, int input);
    // `reg` at `value` for `width` from now, then back to what it was: code and pulse.
    void holdAway(Register reg, std::uint8_t value, std::chrono::nanoseconds width,
                  std::optional<Stamp>& first, RunLog::Ending& ending);

    void execute(std::string_view line);
    void refuse(std::string_view line, const std::string& reason);
    // Reads the status after a command unless it was just read; false when the port stopped
    // answering, and then nothing is logged.
    bool settle(StatusRead statusRead);
    bool flushLog();

    CommandPort& m_port;
    Timing& m_timing;
    const RunOptions& m_options;
    CliEnvironment& m_env;
    std::unique_ptr<RunLog> m_log;
    std::optional<VcdWriter> m_vcd;

    RunRegisters m_registers;
    std::vector<Access> m_writes; // of the command under way
    unsigned long m_lineNumber = 0;
    bool m_anyRefused = false;
    bool m_logFailed = false;
    bool m_inputLost = false; // the FIFO could not be opened again
    Clock::time_point m_nextSample{};
};
