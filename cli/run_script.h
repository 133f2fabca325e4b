#pragma once

#include "option_values.h"

#include <chrono>
#include <cstdint>
#include <string_view>

// One line of a `run` script, checked and ready to execute.
struct RunStep {
    enum class Kind {
        Nothing, // a blank line or a comment
        Set,     // data V, control V or LINE=0|1 …
        Code,    // data = value for `width`, then back
        Pulse,   // line `tag` away from its level for `width`, then back
        Wait,
        Read,
        WaitFor,  // status line `tag` at `value` (0 or 1)
        WaitEdge, // the next `edge` of status line `tag`
    };
    enum class Edge { Rising, Falling, Both };
    Kind kind = Kind::Nothing;
    SetPlan plan;
    std::uint8_t value = 0;
    int tag = 0;
    std::chrono::nanoseconds width{}; // a wait's: its timeout, when `timed`
    Edge edge = Edge::Both;
    bool timed = false;
};

// Words are separated by spaces or tabs; "#" starts a comment to the end of the line; a
// carriage return before the newline is ignored. The error is the whole Russian reason.
Parsed<RunStep> parseRunLine(std::string_view line);

// The command as written, without its comment and the spaces around it.
std::string_view commandText(std::string_view line);
