#pragma once

#include "line_map.h"
#include "option_values.h"
#include "record_writer.h"
#include "stamp.h"
#include "timing.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The formats of the run's log, one record a line.
enum class RunFormat { Jsonl, Text };

Parsed<RunFormat> parseRunFormat(const std::string& text);

// One write to the port.
struct Access {
    Stamp stamp;
    Register reg = Register::Data;
    std::uint8_t value = 0; // control: logical levels
};

// The registers as the run last wrote or read them.
struct RunRegisters {
    std::uint8_t data = 0;
    std::uint8_t control = 0; // logical
    int status = 0;           // the status value, Status0 = 1 …
    Stamp statusRead{};
};

// How a waitfor or waitedge ended, for its record.
struct WaitOutcome {
    bool timedOut = false;
    std::optional<Timing::Clock::time_point> edge; // the read that saw it; none: timed out, stopped
    std::chrono::nanoseconds sinceWrite{};         // from the run's last write to the edge
    std::chrono::nanoseconds interval{};           // of the polls that sampled the line
    bool byInterrupt = false; // nAck's interrupt served the wait, not the polls
    int interrupts = 0;       // that the edge's wake took; above 1: edges merged
};

// The records of a run, each written whole; the format is chosen once, when the log is made.
// A line's records carry `readAt`, when the line was read from the input.
class RunLog {
public:
    using Clock = Timing::Clock;

    virtual ~RunLog() = default;

    enum class Ending { Completed, Stopped }; // stopped: a stop cut its wait short

    // The registers as the run found them.
    virtual void start(const Stamp& at, const RunRegisters& registers) = 0;
    // Line `line`, `command` as written, done from `at` with `writes`, and the registers after.
    // `wait`: how a waitfor or waitedge ended; null for the other commands.
    virtual void command(unsigned long line, std::string_view command, Clock::time_point readAt,
                         const Stamp& at, const RunRegisters& registers,
                         const std::vector<Access>& writes, Ending ending,
                         const WaitOutcome* wait) = 0;
    // The first edge of line `line`'s code or pulse, at once (--onset-records).
    virtual void onset(unsigned long line, Clock::time_point readAt, const Stamp& at) = 0;
    // Status lines that changed, at the read that saw it (--watch), or Status3's rise at the
    // wake of `interrupts` of nAck (0: a read saw it; above 1: edges merged).
    virtual void status(const Stamp& at, int status, int rose, int fell, int interrupts) = 0;
    // A refused line at `at`; `command` as written, without its comment.
    virtual void error(unsigned long line, std::string_view command, Clock::time_point readAt,
                       const Stamp& at, std::string_view reason) = 0;
    // The lines put back as they were at the start (--restore).
    virtual void restore(const Stamp& at, const RunRegisters& registers,
                         const std::vector<Access>& writes) = 0;
    // Records the output could not take in time: how many, from when to when.
    virtual void lost(const RecordWriter::Lost& lost) = 0;
};

// `byInterrupt`: the run's --watch waits for nAck's interrupt, and the status records say how
// each came, as watch's do.
std::unique_ptr<RunLog> makeRunLog(RunFormat format, std::ostream& out, bool byInterrupt = false);
