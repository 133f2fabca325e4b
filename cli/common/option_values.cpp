/*
 * Turns command-line words into values, each returned either as a value or as a finished error
 * message, so callers test the value and print the error as it is. Line names and pins are looked
 * up in the shared line map, and lines are handed on by tag. Assignments to lines are gathered
 * into one mask and one set of bits for each register, which CommandPort::apply can then write in
 * a single step. Parsing stops at the first bad word, and what was gathered until then is dropped.
 */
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

// Null when no line has that name. The pointer refers to the map's own entry, so nobody frees it.
const Line* lineNamed(std::string_view name) {
    for (const Line& line : LineMap)
        if (sameName(line.field, name))
            return &line;
    return nullptr;
}

// Exact lower case only, unlike line names: "DATA" is no register word here.
bool isRegisterWord(std::string_view word) {
    return word == "data" || word == "control";
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Why a word among line assignments is none.
std::string badItem(const std::string& item) {
    // Reached for a word without "=" or with nothing before it. "data" after an assignment gets
    // its own message, an output line's bare name is told that its level is missing, and the rest,
    // input lines included, gets the general one.
    if (isRegisterWord(item))
        return fillText(cli_texts::RegisterAmongLines, {item, item});
    if (const Line* line = lineNamed(item); line != nullptr && line->reg != Register::Status)
        return fillText(cli_texts::MissingLevel,
                        {item, std::string(line->field), std::string(line->field)});
    return fillText(cli_texts::BadAssignment, {item});
}

const Line* lineAtPin(std::string_view name) {
    constexpr std::string_view Prefix = "pin";
    // The length test refuses a bare "pin", so at least one character is left to be read as the
    // number.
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
    // Both ends are included: with limit 1, as for a line's level, "0" and "1" pass while "2" and
    // "-1" are refused.
    if (!number || *number < 0 || *number > limit)
        return {std::nullopt,
                fillText(cli_texts::BadNumber, {text, std::to_string(limit), std::string(what)})};
    return {number, {}};
}

Parsed<PortChoice> parsePort(const std::string& text, const PortList& ports) {
    PortLookup lookup = resolvePortName(text, ports);
    // The look-up's own refusal says more than the general message, so it is used whenever there
    // is one.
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
    std::optional<nanoseconds> unit;
    // For "5ms" the loop skips "us", takes "ms" and leaves "5", giving 5,000,000 ns. Were "s"
    // tried first, "5m" would be left, which is not a number. Without a suffix the whole text
    // stays as the number and the unit stays empty.
    for (const Unit& candidate : units) {
        if (number.ends_with(candidate.suffix)) {
            number.remove_suffix(candidate.suffix.size());
            unit = candidate.size;
            break;
        }
    }
    const std::optional<int> value = decimalNumber(number);
    const bool zeroAllowed = zero == PeriodZero::NoWait;
    // Zero is judged before the unit, so "0ms" is refused as a period just as "0" is, unless the
    // caller takes zero as no wait.
    if (!value || (*value == 0 && !zeroAllowed))
        return {std::nullopt,
                fillText(zeroAllowed ? cli_texts::BadPeriodOrZero : cli_texts::BadPeriod,
                         {text, std::string(what)})};
    // Only nothing needs no unit: "10" could be any of three lengths.
    if (!unit && *value != 0)
        return {std::nullopt, fillText(cli_texts::PeriodWithoutUnit,
                                       {text, std::string(what), text, text, text})};
    // Only a zero gets here without a unit, so the fallback of zero length cannot hide a missing
    // one. The product is taken in 64 bits: even 2147483647 s is about 2.1e18 ns and fits.
    return {*value * unit.value_or(nanoseconds{}), {}};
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
    // Status lines are inputs and cannot be set, so they get a message of their own instead of
    // "unknown".
    if (line->reg == Register::Status)
        return {std::nullopt, fillText(cli_texts::InputLine, {std::string(line->field)})};
    return {line->tag, {}};
}

Parsed<SetPlan> parseSetItems(const std::vector<std::string>& items) {
    SetPlan plan;
    // Only the first word chooses between the two forms: a register with one value, or a list of
    // assignments. An empty list takes the second form and gives an empty plan, whose zero masks
    // make CommandPort::apply do nothing.
    const bool wholeRegister = !items.empty() && isRegisterWord(items[0]);
    if (wholeRegister) {
        const bool data = items[0] == "data";
        const int limit = data ? DataLimit : ControlLimit;
        if (items.size() == 1)
            return {std::nullopt,
                    fillText(cli_texts::MissingRegisterValue, {items[0], std::to_string(limit)})};
        if (items.size() > 2)
            return {std::nullopt,
                    fillText(cli_texts::AfterRegisterValue, {items[2], items[0], items[1]})};
        const Parsed<int> value = parseValue(items[1], limit, items[0]);
        if (!value.value)
            return {std::nullopt, value.error};
        RegisterChange& change = data ? plan.data : plan.control;
        // The full mask matches what CommandPort::apply takes as the whole register, so the value
        // is written without reading the port first.
        change.mask = data ? DataMask : control_bits::Outputs;
        change.bits = static_cast<std::uint8_t>(*value.value);
        return {plan, {}};
    }

    for (const std::string& item : items) {
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0)
            return {std::nullopt, badItem(item)};
        const std::string name = item.substr(0, equals);
        // "data=5" for "data 5"
        if (isRegisterWord(lowerCase(name)))
            return {std::nullopt, fillText(cli_texts::RegisterWithEquals,
                                           {item, lowerCase(name), item.substr(equals + 1)})};
        const Parsed<int> tag = parseOutputLine(name);
        if (!tag.value)
            return {std::nullopt, tag.error};
        const Line& line = lineByTag(*tag.value);
        const Parsed<int> level = parseValue(item.substr(equals + 1), 1, line.field);
        if (!level.value)
            return {std::nullopt, level.error};
        RegisterChange& change = line.reg == Register::Data ? plan.data : plan.control;
        // Two data lines of weights 0x01 and 0x04 set to 1 and 0 give mask 0x05 and bits 0x01. A
        // line named twice keeps its last level, which is why a 0 must clear the bit. Bits stay
        // within the mask, as RegisterChange::appliedTo needs, since it ORs them in unmasked.
        change.mask |= line.weight;
        change.bits = static_cast<std::uint8_t>(*level.value ? (change.bits | line.weight)
                                                             : (change.bits & ~line.weight));
    }
    return {plan, {}};
}

Parsed<int> parseInputLine(const std::string& name) {
    const Line* named = lineNamed(name);
    // The panel name is tried first, the pin only when no name matches.
    const Line* line = named ? named : lineAtPin(name);
    if (!line)
        return {std::nullopt, fillText(cli_texts::BadInputLine, {name})};
    if (line->reg != Register::Status) {
        // A line found by its pin is shown with its panel name as well, so the user sees which
        // output the number led to.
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
