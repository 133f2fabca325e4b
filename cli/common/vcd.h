#pragma once

#include "line_map.h"
#include "timing.h"

#include <chrono>
#include <iosfwd>
#include <vector>

// A Value Change Dump of port lines: one 1-bit wire per line, named as in the panel, with
// logical levels. Times are nanoseconds from the start, as the monotonic clock gives them,
// so a write and the log's record of it carry the same number.
class VcdWriter {
public:
    using Clock = Timing::Clock;

    // The wires, in this order; the pins go into a comment.
    VcdWriter(std::ostream& out, std::vector<const Line*> lines);

    // The header and the initial values at time 0. `values` per register: data, logical
    // control, the status value (Status0 = 1 …), as in Line::weight.
    void start(Clock::time_point at, std::chrono::system_clock::time_point wall, int data,
               int control, int status);
    // The lines of `reg` that differ from their last level change at `at`.
    void update(Clock::time_point at, Register reg, int value);
    // A last time stamp, so that viewers show how long the last levels lasted.
    void finish(Clock::time_point at);
    void flush();

    static std::vector<const Line*> allLines();

private:
    void writeTime(Clock::time_point at);

    std::ostream& m_out;
    std::vector<const Line*> m_lines;
    std::vector<bool> m_levels;
    Clock::time_point m_start{};
    long long m_lastTime = -1;
};
