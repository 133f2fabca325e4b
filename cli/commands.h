#pragma once

#include "device_class.h"
#include "lptctl.h"
#include "parport_list.h"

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
    std::chrono::nanoseconds interval{std::chrono::milliseconds{1}};
    std::optional<std::chrono::nanoseconds> duration;
    WatchFormat format = WatchFormat::Text;
};

struct PulseOptions {
    int tag = 1; // an output line of the line map
    std::chrono::nanoseconds high{};
    std::chrono::nanoseconds low{};
    unsigned count = 1; // 0: until stopped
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

Parsed<unsigned> parsePort(const std::string& text);
// A number in 0..limit as the window's entry fields take it. `what` names it in errors.
Parsed<int> parseValue(const std::string& text, int limit, std::string_view what);
// A whole number with the unit us, ms or s; milliseconds without one. `what` names it in errors.
Parsed<std::chrono::nanoseconds> parsePeriod(const std::string& text, std::string_view what);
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

// "2026-12-22 07:40:01.123" in local time; with `iso` "2026-12-22T07:40:01.123+01:00";
// with `micros` six digits after the second.
std::string formatWallTime(std::chrono::system_clock::time_point time, bool iso,
                           bool micros = false);
