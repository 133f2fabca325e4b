#pragma once

#include "timing.h"

#include <array>
#include <chrono>
#include <vector>

// One look at the status lines: when, and the status value it read (Status0 = 1 … Status4 =
// 16). Back to back the clock is looked at only every few reads: `fresh` is false when `at`
// is an earlier read's time.
struct StatusLook {
    Timing::Clock::time_point at;
    bool fresh = true;
    int value = 0;
};

// A watched line's change of level, accepted.
struct StatusEdge {
    int line = 0; // its weight: Status0 = 1 … Status4 = 16
    bool rising = false;
    Timing::Clock::time_point at;               // the first look that saw the new level
    std::chrono::system_clock::time_point wall; // the same look by the wall clock
    int value = 0;                              // the status value that look read
    int interrupts = 0; // 0: a read saw it; else the count of the interrupt that did
};

// The reported levels of the watched status lines, with software debounce: a line's new
// level is accepted once every look from the first that saw it has seen it and the latest is
// `debounce` or more after the first; its edge carries that first look's time and value. A
// level that does not hold so long is never reported; with a period of 0 each change is
// accepted at the look that saw it. An interrupt is a look that saw Status3 rise.
class StatusEdges {
public:
    using Clock = Timing::Clock;

    static constexpr int InterruptLine = 8; // Status3, pin 10 (nAck)

    // `watched`: the lines, as weights. `riseOnly`: watched lines whose falls no read looks
    // for (Status3 when only its interrupt watches it): each interrupt is a rise.
    StatusEdges(int watched, int riseOnly, Clock::duration debounce, Timing& timing);

    // The first look: its levels are the reported ones at once.
    void start(const StatusLook& look);
    // A read of the status lines; the edges it accepts, earliest first.
    std::vector<StatusEdge> sample(const StatusLook& look);
    // `count` interrupts, the wake at `at`, and the read right after it (`after`). Without
    // debounce the rise is accepted at once, even while Status3 was reported high (it fell
    // and rose between two looks): no interrupt goes unreported.
    std::vector<StatusEdge> interrupted(Clock::time_point at, int count, const StatusLook& after);

    // Some line's new level is inside its debounce period.
    bool pending() const;
    // The reported levels of the watched lines.
    int levels() const { return m_levels; }

private:
    struct Candidate {
        bool active = false;
        bool high = false;
        Clock::time_point at;
        std::chrono::system_clock::time_point wall;
        int value = 0;
        int interrupts = 0;
    };

    bool held(const Candidate& candidate, Clock::time_point now) const;
    void accept(std::size_t index, std::vector<StatusEdge>& edges);

    int m_watched;
    int m_riseOnly;
    Clock::duration m_debounce;
    Timing& m_timing;
    int m_levels = 0;
    std::array<Candidate, 5> m_candidates{};
};
