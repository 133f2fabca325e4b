#pragma once

#include "line_map.h"
#include "option_values.h"
#include "timing.h"

#include <chrono>
#include <iosfwd>
#include <vector>

// The time unit of a VCD document: 1 us by default, what the stamps resolve (a port access
// takes microseconds, and the monotonic stamps jitter by as much). sigrok turns every tick
// into a sample, so a finer one makes long documents slow to open there.
inline constexpr std::chrono::nanoseconds DefaultVcdTick = std::chrono::microseconds{1};

// "1ns", "10ns", "100ns" or "1us".
Parsed<std::chrono::nanoseconds> parseVcdTimescale(const std::string& text);

// A Value Change Dump of port lines: one 1-bit wire per line, named as in the panel, with
// logical levels. Times are ticks from the start, as the monotonic clock gives them, rounded
// down. No change vanishes: one that falls in the tick of its wire's last change is drawn a
// tick later (the log keeps its exact time), and the ticks after it follow on.
class VcdWriter {
public:
    using Clock = Timing::Clock;

    // The wires, in this order; the pins go into a comment.
    VcdWriter(std::ostream& out, std::vector<const Line*> lines,
              std::chrono::nanoseconds tick = DefaultVcdTick);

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
    long long ticksOf(Clock::time_point at) const;
    void writeTime(long long time);

    std::ostream& m_out;
    std::vector<const Line*> m_lines;
    std::chrono::nanoseconds m_tick;
    std::vector<bool> m_levels;
    std::vector<long long> m_changedAt; // the tick of each wire's last change
    Clock::time_point m_start{};
    long long m_lastTime = -1;
};
