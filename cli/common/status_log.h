#pragma once

#include "option_values.h"
#include "record_writer.h"
#include "timing.h"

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

// The formats of `watch`, one line (or VCD value change) per change of the status lines.
enum class WatchFormat { Text, Csv, Jsonl, Vcd };

Parsed<WatchFormat> parseWatchFormat(const std::string& text);

// The output of `watch`, fed one change at a time; the format is chosen once.
class StatusLog {
public:
    using Clock = Timing::Clock;

    virtual ~StatusLog() = default;

    // A change of the status lines seen at `at`; the first sample (`first`, nothing rose or
    // fell) also counts as one. Each record shows `at` (the monotonic ns) and the wall time.
    virtual void write(const StatusChange& change, bool first, const Stamp& at) = 0;
    // Records the output could not take in time.
    virtual void lost(const RecordWriter::Lost& lost) = 0;
    // After the last sample, at `lastSample`; true when it wrote something.
    virtual bool finish(Clock::time_point lastSample) {
        static_cast<void>(lastSample);
        return false;
    }
};

std::unique_ptr<StatusLog> makeStatusLog(WatchFormat format, std::ostream& out);
