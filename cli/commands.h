#pragma once

#include "command_port.h"
#include "environment.h"
#include "option_values.h"
#include "wall_time.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class WatchFormat { Text, Csv, Jsonl, Vcd };

struct WatchOptions {
    std::chrono::nanoseconds interval{std::chrono::milliseconds{1}}; // 0: no wait
    bool realtime = false;
    std::optional<std::chrono::nanoseconds> duration;
    WatchFormat format = WatchFormat::Text;
};

struct PulseOptions {
    int tag = 1;                     // an output line of the line map
    std::chrono::nanoseconds high{}; // 0: no wait
    std::chrono::nanoseconds low{};
    unsigned count = 1; // 0: until stopped
    bool realtime = false;
};

// An edge later than this counts as late in the summary.
inline constexpr std::chrono::microseconds LateEdge{10};

// How late the edges of a pulse came: to 100 ns up to 100 us, to 10 us up to 10 ms, the worst
// exactly; in a fixed space however long the run.
class LatenessTally {
public:
    using Duration = std::chrono::nanoseconds;

    void note(Duration lateness);
    std::uint64_t count() const { return m_count; }
    std::uint64_t late() const { return m_late; } // later than LateEdge
    Duration worst() const { return m_worst; }
    // The lateness that `share` of the edges did not exceed, rounded up to its step.
    Duration quantile(double share) const;

private:
    static constexpr Duration FineStep{100};
    static constexpr Duration CoarseStep{10'000};
    static constexpr std::size_t FineSteps = 1000;                      // up to 100 us
    static constexpr std::size_t CoarseSteps = 990;                     // up to 10 ms
    static constexpr std::size_t Buckets = FineSteps + CoarseSteps + 2; // and one beyond
    static std::size_t bucketOf(Duration lateness);
    Duration upperEdge(std::size_t bucket) const;

    std::array<std::uint64_t, Buckets> m_buckets{};
    std::uint64_t m_count = 0;
    std::uint64_t m_late = 0;
    Duration m_worst{};
};

Parsed<WatchFormat> parseFormat(const std::string& text);

// Each stops at the first failed access and then returns exit_status::StoppedAnswering,
// having written nothing more to the output than what was true.
int readPort(CommandPort& port, bool json, CliEnvironment& env);
int setOutputs(CommandPort& port, const SetPlan& plan, bool hold, CliEnvironment& env);
int watchStatus(CommandPort& port, const WatchOptions& options, CliEnvironment& env);
int pulseLine(CommandPort& port, const PulseOptions& options, CliEnvironment& env);
int listPorts(CliEnvironment& env);
