#pragma once

#include "device_class.h"
#include "lptctl.h"
#include "parport_list.h"
#include "port_name.h"
#include "wall_time.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A value from the command line, or why it is not one (a whole message, without the prefix).
template <typename T> struct Parsed {
    std::optional<T> value;
    std::string error;
};

// Which bits of a register `set` changes, and to what.
struct RegisterChange {
    std::uint8_t mask = 0;
    std::uint8_t bits = 0;
};

struct SetPlan {
    RegisterChange data;
    RegisterChange control; // logical levels
};

enum class WatchFormat { Text, Csv, Jsonl, Vcd };

struct WatchOptions {
    std::chrono::nanoseconds interval{std::chrono::milliseconds{1}}; // 0: no wait
    bool realtime = false;
    std::optional<std::chrono::nanoseconds> duration;
    WatchFormat format = WatchFormat::Text;
};

struct PulseOptions {
    int tag = 1; // an output line of the line map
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
    static constexpr std::size_t FineSteps = 1000;   // up to 100 us
    static constexpr std::size_t CoarseSteps = 990;  // up to 10 ms
    static constexpr std::size_t Buckets = FineSteps + CoarseSteps + 2; // and one beyond
    static std::size_t bucketOf(Duration lateness);
    Duration upperEdge(std::size_t bucket) const;

    std::array<std::uint64_t, Buckets> m_buckets{};
    std::uint64_t m_count = 0;
    std::uint64_t m_late = 0;
    Duration m_worst{};
};

// The driver as the commands use it, with the first failed access it reported: from then on
// it reaches the port no more, and the command stops.
struct CommandPort {
    explicit CommandPort(PortAccess& port);
    CommandPort(const CommandPort&) = delete;
    CommandPort& operator=(const CommandPort&) = delete;

    bool stoppedAnswering() const { return failure.has_value(); }

    std::optional<Verdict> failure;
    drv device;
};

// Fills the "{}" of `pattern` in order.
std::string fillText(std::string_view pattern, const std::vector<std::string>& values);

// "N", "/dev/parportN", "/dev/usb/lpN" or "sim".
Parsed<PortChoice> parsePort(const std::string& text);
// A number in 0..limit as the window's entry fields take it. `what` names it in errors.
Parsed<int> parseValue(const std::string& text, int limit, std::string_view what);
// A whole number with the unit us, ms or s; milliseconds without one. `what` names it in errors.
// Zero is a period only where it means "no wait at all".
enum class PeriodZero { Refused, NoWait };
Parsed<std::chrono::nanoseconds> parsePeriod(const std::string& text, std::string_view what,
                                             PeriodZero zero = PeriodZero::Refused);
// A pulse count: plain decimal digits, 0 for "until stopped".
Parsed<unsigned> parseCount(const std::string& text);
Parsed<WatchFormat> parseFormat(const std::string& text);
// The tag of an output line named as in the panel (case does not matter).
Parsed<int> parseOutputLine(const std::string& name);
Parsed<SetPlan> parseSetItems(const std::vector<std::string>& items);

// Each stops at the first failed access and then returns exit_status::StoppedAnswering,
// having written nothing more to the output than what was true.
int readPort(CommandPort& port, bool json, CliEnvironment& env);
int setOutputs(CommandPort& port, const SetPlan& plan, bool hold, CliEnvironment& env);
int watchStatus(CommandPort& port, const WatchOptions& options, CliEnvironment& env);
int pulseLine(CommandPort& port, const PulseOptions& options, CliEnvironment& env);
int listPorts(CliEnvironment& env);
