#include "option_values.h"

#include "cli_texts.h"
#include "line_limits.h"
#include "line_map.h"
#include "number_text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

constexpr std::uint8_t DataMask = 0xFF;

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

const Line* lineNamed(std::string_view name) {
    for (const Line& line : LineMap)
        if (sameName(line.field, name))
            return &line;
    return nullptr;
}

const Line* lineAtPin(std::string_view name) {
    constexpr std::string_view Prefix = "pin";
    if (name.size() <= Prefix.size() || !sameName(name.substr(0, Prefix.size()), Prefix))
        return nullptr;
    const std::optional<int> pin = decimalNumber(name.substr(Prefix.size()));
    for (const Line& line : LineMap)
        if (pin && line.pin == *pin)
            return &line;
    return nullptr;
}

} // namespace

Parsed<int> parseValue(const std::string& text, int limit, std::string_view what) {
    const std::optional<int> number = StrToInt(text);
    if (!number || *number < 0 || *number > limit)
        return {std::nullopt,
                fillText(cli_texts::BadNumber, {text, std::to_string(limit), std::string(what)})};
    return {number, {}};
}

Parsed<PortChoice> parsePort(const std::string& text, const PortList& ports) {
    PortLookup lookup = resolvePortName(text, ports);
    if (!lookup.choice)
        return {std::nullopt, lookup.refusal.empty() ? fillText(cli_texts::BadPort, {text})
                                                     : std::move(lookup.refusal)};
    return {std::move(lookup.choice), {}};
}

Parsed<std::chrono::nanoseconds> parsePeriod(const std::string& text, std::string_view what,
                                             PeriodZero zero) {
    using namespace std::chrono;
    struct Unit {
        std::string_view suffix;
        nanoseconds size;
    };
    // The longer suffix first: "ms" and "us" also end in "s".
    constexpr std::array<Unit, 3> units{
        {{"us", microseconds{1}}, {"ms", milliseconds{1}}, {"s", seconds{1}}}};
    std::string_view number = text;
    nanoseconds unit = milliseconds{1};
    for (const Unit& candidate : units) {
        if (number.ends_with(candidate.suffix)) {
            number.remove_suffix(candidate.suffix.size());
            unit = candidate.size;
            break;
        }
    }
    const std::optional<int> value = decimalNumber(number);
    const bool zeroAllowed = zero == PeriodZero::NoWait;
    if (!value || (*value == 0 && !zeroAllowed))
        return {std::nullopt,
                fillText(zeroAllowed ? cli_texts::BadPeriodOrZero : cli_texts::BadPeriod,
                         {text, std::string(what)})};
    return {*value * unit, {}};
}

Parsed<unsigned> parseCount(const std::string& text) {
    const std::optional<int> value = decimalNumber(text);
    if (!value)
        return {std::nullopt, fillText(cli_texts::BadCount, {text})};
    return {static_cast<unsigned>(*value), {}};
}

Parsed<int> parseOutputLine(const std::string& name) {
    const Line* line = lineNamed(name);
    if (!line)
        return {std::nullopt, fillText(cli_texts::BadLine, {name})};
    if (line->reg == Register::Status)
        return {std::nullopt, fillText(cli_texts::InputLine, {std::string(line->field)})};
    return {line->tag, {}};
}

Parsed<SetPlan> parseSetItems(const std::vector<std::string>& items) {
    SetPlan plan;
    const bool wholeRegister = !items.empty() && (items[0] == "data" || items[0] == "control");
    if (wholeRegister) {
        if (items.size() != 2)
            return {std::nullopt, fillText(cli_texts::BadAssignment, {items.back()})};
        const bool data = items[0] == "data";
        const Parsed<int> value = parseValue(items[1], data ? DataLimit : ControlLimit, items[0]);
        if (!value.value)
            return {std::nullopt, value.error};
        RegisterChange& change = data ? plan.data : plan.control;
        change.mask = data ? DataMask : control_bits::Outputs;
        change.bits = static_cast<std::uint8_t>(*value.value);
        return {plan, {}};
    }

    for (const std::string& item : items) {
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0)
            return {std::nullopt, fillText(cli_texts::BadAssignment, {item})};
        const Parsed<int> tag = parseOutputLine(item.substr(0, equals));
        if (!tag.value)
            return {std::nullopt, tag.error};
        const Line& line = lineByTag(*tag.value);
        const Parsed<int> level = parseValue(item.substr(equals + 1), 1, line.field);
        if (!level.value)
            return {std::nullopt, level.error};
        RegisterChange& change = line.reg == Register::Data ? plan.data : plan.control;
        change.mask |= line.weight;
        change.bits = static_cast<std::uint8_t>(*level.value ? (change.bits | line.weight)
                                                             : (change.bits & ~line.weight));
    }
    return {plan, {}};
}

Parsed<int> parseInputLine(const std::string& name) {
    const Line* named = lineNamed(name);
    const Line* line = named ? named : lineAtPin(name);
    if (!line)
        return {std::nullopt, fillText(cli_texts::BadInputLine, {name})};
    if (line->reg != Register::Status) {
        const std::string what = named ? name : name + " (" + std::string(line->field) + ")";
        return {std::nullopt, fillText(cli_texts::OutputLineNotWatched, {what})};
    }
    return {line->tag, {}};
}

Parsed<unsigned> parseEventCount(const std::string& text, std::string_view what) {
    const std::optional<int> value = decimalNumber(text);
    if (!value)
        return {std::nullopt, fillText(cli_texts::BadEventCount, {text, std::string(what)})};
    return {static_cast<unsigned>(*value), {}};
}
