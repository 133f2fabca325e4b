#pragma once

#include "command_port.h"
#include "fill_text.h"
#include "port_name.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A value from the command line, or why it is not one (a whole message, without the prefix).
template <typename T> struct Parsed {
    std::optional<T> value;
    std::string error;
};

// "N", "/dev/parportN", "/dev/usb/lpN", "sim", or an address or LPT1…LPT4 looked up in `ports`.
Parsed<PortChoice> parsePort(const std::string& text, const PortList& ports = {});
// A number in 0..limit as the window's entry fields take it. `what` names it in errors.
Parsed<int> parseValue(const std::string& text, int limit, std::string_view what);
// A whole number with the unit us, ms or s; milliseconds without one. `what` names it in errors.
// Zero is a period only where it means "no wait at all".
enum class PeriodZero { Refused, NoWait };
Parsed<std::chrono::nanoseconds> parsePeriod(const std::string& text, std::string_view what,
                                             PeriodZero zero = PeriodZero::Refused);
// A pulse count: plain decimal digits, 0 for "until stopped".
Parsed<unsigned> parseCount(const std::string& text);
// The tag of an output line named as in the panel (case does not matter).
Parsed<int> parseOutputLine(const std::string& name);
Parsed<SetPlan> parseSetItems(const std::vector<std::string>& items);
// The tag of an input line: its panel name (Status3, case does not matter) or its pin (pin10).
Parsed<int> parseInputLine(const std::string& name);
// A number of events: plain decimal digits, 0 for "no limit". `what` names it in errors.
Parsed<unsigned> parseEventCount(const std::string& text, std::string_view what);

// A word of a fixed set, such as a format's name, and what it stands for.
template <typename T> struct NamedValue {
    std::string_view name;
    T value;
};

// The value `text` names, or `badName` (one "{}" for the text) filled.
template <typename T, std::size_t N>
Parsed<T> parseNamed(const std::string& text, const std::array<NamedValue<T>, N>& names,
                     std::string_view badName) {
    for (const NamedValue<T>& named : names)
        if (text == named.name)
            return {named.value, {}};
    return {std::nullopt, fillText(badName, {text})};
}
