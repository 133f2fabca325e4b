/*
 * Turns one line of a script into a checked step or an error text, without touching the port. The
 * line is cut into words and the first word picks the branch. A branch checks its word count
 * before it reads further words by index, then fills just the fields its kind uses. A line that
 * begins with none of these verbs goes whole to the parser of set items.
 */
#include "run_script.h"

#include "cli_texts.h"
#include "line_limits.h"
#include "line_map.h"

#include <array>
#include <string>
#include <vector>

namespace {

// A "#" ends the line even in the middle of a word: `data 5#x` gives `data` and `5`. Blanks or a
// comment alone give no words.
std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const char c = line[at];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
            continue;
        }
        if (c == '#')
            break;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
               line[end] != '#')
            ++end;
        words.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

Parsed<RunStep> failed(std::string error) {
    return {std::nullopt, std::move(error)};
}

Parsed<RunStep> wrongCount(std::string_view usage) {
    return failed(fillText(cli_texts::RunArguments, {std::string(usage)}));
}

} // namespace

Parsed<RunStep> parseRunLine(std::string_view line) {
    const std::vector<std::string> words = splitWords(line);
    RunStep step;
    // An empty line is a success, not an error: the step keeps the kind Nothing, and the caller
    // must be ready for it.
    if (words.empty())
        return {step, {}};
    const std::string& verb = words[0];

    // "code VALUE TIME" and "pulse LINE TIME": an excursion of the outputs for a time.
    if (verb == "code" || verb == "pulse") {
        const bool code = verb == "code";
        if (words.size() != 3)
            return wrongCount(code ? "code ЗНАЧЕНИЕ ВРЕМЯ" : "pulse ЛИНИЯ ВРЕМЯ");
        const Parsed<int> what =
            code ? parseValue(words[1], DataLimit, "code") : parseOutputLine(words[1]);
        if (!what.value)
            return failed(what.error);
        const Parsed<std::chrono::nanoseconds> width = parsePeriod(words[2], verb);
        if (!width.value)
            return failed(width.error);
        // A code keeps its number in `value`, a pulse keeps the tag of its line in `tag`; the
        // other field stays at zero.
        step.kind = code ? RunStep::Kind::Code : RunStep::Kind::Pulse;
        if (code)
            step.value = static_cast<std::uint8_t>(*what.value);
        else
            step.tag = *what.value;
        step.width = *width.value;
        return {step, {}};
    }
    if (verb == "wait") {
        if (words.size() != 2)
            return wrongCount("wait ВРЕМЯ");
        const Parsed<std::chrono::nanoseconds> width = parsePeriod(words[1], "wait");
        if (!width.value)
            return failed(width.error);
        step.kind = RunStep::Kind::Wait;
        step.width = *width.value;
        return {step, {}};
    }
    // "waitfor LINE=0|1 [TIMEOUT]" and "waitedge LINE rising|falling|both [TIMEOUT]".
    if (verb == "waitfor" || verb == "waitedge") {
        const bool level = verb == "waitfor";
        // The count without the optional timeout. `waitfor LINE=0` is two words and three with a
        // timeout; waitedge has one more, because its edge is a word of its own.
        const std::size_t words0 = level ? 2 : 3;
        if (words.size() != words0 && words.size() != words0 + 1)
            return wrongCount(level ? "waitfor ЛИНИЯ=0|1 [ВРЕМЯ]"
                                    : "waitedge ЛИНИЯ rising|falling|both [ВРЕМЯ]");
        const std::string& target = words[1];
        // For waitfor the target splits at the first "=", the line's name before it and the level
        // after. For waitedge the whole word is the name.
        const std::size_t equals = level ? target.find('=') : std::string::npos;
        if (level && equals == std::string::npos)
            return failed(fillText(cli_texts::BadWaitFor, {target}));
        const Parsed<int> line = parseInputLine(level ? target.substr(0, equals) : target);
        if (!line.value)
            return failed(line.error);
        step.tag = *line.value;
        if (level) {
            const Parsed<int> value =
                parseValue(target.substr(equals + 1), 1, lineByTag(step.tag).field);
            if (!value.value)
                return failed(value.error);
            step.value = static_cast<std::uint8_t>(*value.value);
        } else {
            constexpr std::array<NamedValue<RunStep::Edge>, 3> edges{{
                {"rising", RunStep::Edge::Rising},
                {"falling", RunStep::Edge::Falling},
                {"both", RunStep::Edge::Both},
            }};
            const Parsed<RunStep::Edge> edge = parseNamed(words[2], edges, cli_texts::BadEdge);
            if (!edge.value)
                return failed(edge.error);
            step.edge = *edge.value;
        }
        // Without a timeout `width` stays zero and `timed` false, so whoever runs the step must go
        // by `timed` and not take the zero for a deadline.
        if (words.size() == words0 + 1) {
            const Parsed<std::chrono::nanoseconds> timeout = parsePeriod(words.back(), verb);
            if (!timeout.value)
                return failed(timeout.error);
            step.width = *timeout.value;
            step.timed = true;
        }
        step.kind = level ? RunStep::Kind::WaitFor : RunStep::Kind::WaitEdge;
        return {step, {}};
    }
    if (verb == "read") {
        if (words.size() != 1)
            return wrongCount("read");
        step.kind = RunStep::Kind::Read;
        return {step, {}};
    }
    // The rest is what `set` takes; a word that is none of these is refused there.
    if (verb != "data" && verb != "control" && verb.find('=') == std::string::npos)
        return failed(fillText(cli_texts::UnknownRunWord, {verb}));
    // The first word is passed along too, since it is part of the items: `data` needs the value
    // after it, and `LINE=1` is an item by itself.
    const Parsed<SetPlan> plan = parseSetItems(words);
    if (!plan.value)
        return failed(plan.error);
    step.kind = RunStep::Kind::Set;
    step.plan = *plan.value;
    return {step, {}};
}

std::string_view commandText(std::string_view line) {
    // Without a "#" find gives npos, and substr then keeps the whole line. The result is a view
    // into the caller's text and lives no longer than that text.
    line = line.substr(0, line.find('#'));
    const std::size_t first = line.find_first_not_of(" \t\r");
    // This return is needed: substr with npos as its start would throw.
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}
