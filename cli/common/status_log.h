#pragma once

#include "option_values.h"
#include "record_writer.h"
#include "timing.h"
#include "vcd.h"

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The names of the status lines in `bits` of a status value, Status0 first.
std::vector<std::string_view> statusLineNames(int bits);

// The status value and the lines that rose and fell since the one before.
struct StatusChange {
    int value = 0;
    int rose = 0;
    int fell = 0;
};

inline StatusChange statusChange(int before, int after) {
    return {after, after & ~before, before & ~after};
}

// The formats of `watch`: named ones, one line (or VCD value change) per change of the status
// lines, or a template of the user's with one line per edge.
struct WatchFormat {
    enum class Kind { Text, Csv, Jsonl, Vcd, Template };
    Kind kind = Kind::Text;
    std::string pattern; // Template: the line, with its % fields
};

// A format's name, or a template: any text with a "%" in it, its fields checked.
Parsed<WatchFormat> parseWatchFormat(const std::string& text);

// Which clock a template's %S shows.
enum class EventClock { Monotonic, Realtime };

// One record of `watch`: the state at the start, or the reported edges that one look saw.
struct StatusRecord {
    using Clock = Timing::Clock;

    Clock::time_point at;                       // the look, by the monotonic clock
    std::chrono::system_clock::time_point wall; // the same look by the wall clock
    int value = 0;        // the status value the look read (Status0 = 1 … Status4 = 16)
    int rose = 0;         // the watched lines reported as risen, as weights
    int fell = 0;         // and as fallen
    int levels = 0;       // the watched lines' levels after the record
    int interrupts = 0;   // 0: a read saw the edges; else the interrupt count of the wake
    bool initial = false; // the state right after the claim, no edge
};

// What every format of one watch is told once.
struct StatusLogSetup {
    int watched = 0x1F;       // the watched lines, as weights
    bool byInterrupt = false; // the watch waits for nAck's interrupt: records say how each came
    EventClock clock = EventClock::Monotonic;
    std::chrono::nanoseconds vcdTick = DefaultVcdTick; // the VCD's time unit
};

// The output of `watch`, fed one record at a time; the format is chosen once.
class StatusLog {
public:
    using Clock = Timing::Clock;

    virtual ~StatusLog() = default;

    // The initial record, then one per look whose edges are reported.
    virtual void write(const StatusRecord& record) = 0;
    // Each accepted change of the watched lines' levels at `at`, reported or not (the VCD
    // shows levels, whatever --edges reports).
    virtual void levelsChanged(Clock::time_point at, int levels) {
        static_cast<void>(at);
        static_cast<void>(levels);
    }
    // Records the output could not take in time (a template shows none: stderr says it).
    virtual void lost(const RecordWriter::Lost& lost) { static_cast<void>(lost); }
    // After the last look, at `lastSample`; true when it wrote something.
    virtual bool finish(Clock::time_point lastSample) {
        static_cast<void>(lastSample);
        return false;
    }
};

std::unique_ptr<StatusLog> makeStatusLog(const WatchFormat& format, const StatusLogSetup& setup,
                                         std::ostream& out);
