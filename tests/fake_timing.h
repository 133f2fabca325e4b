#pragma once

#include "timing.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

// Time that passes when a command sleeps, and by `perNow` at each look at the clock; each sleep
// ends at its deadline plus any delay set for it, then runs the test's hook.
class FakeTiming final : public Timing {
public:
    static constexpr Clock::time_point Start{1000s};

    Clock::time_point now() override { return std::exchange(m_now, m_now + perNow); }
    std::chrono::system_clock::time_point wallNow() override {
        using namespace std::chrono;
        const sys_days day = year{2026} / December / 22;
        return system_clock::time_point(day) + 7h + 40min +
               duration_cast<system_clock::duration>(m_now - Start);
    }
    void sleepUntil(Clock::time_point deadline) override {
        deadlines.push_back(deadline - Start);
        const auto late = delays.find(deadlines.size());
        m_now = std::max(m_now, deadline) + (late == delays.end() ? 0ns : late->second);
        if (afterSleep)
            afterSleep(deadlines.size());
    }
    // Input comes at the times the test set in `inputAt`; the waits before it are sleeps. No
    // interrupt comes.
    Wake waitUntil(Clock::time_point deadline, int input, int /*interrupt*/) override {
        if (input >= 0 && !inputAt.empty() && Start + inputAt.front() <= deadline) {
            m_now = std::max(m_now, Start + inputAt.front());
            inputAt.erase(inputAt.begin());
            return Wake::Input;
        }
        sleepUntil(deadline);
        return Wake::Deadline;
    }

    std::vector<Clock::duration> deadlines;        // from the start
    std::map<std::size_t, Clock::duration> delays; // by sleep, from 1
    std::function<void(std::size_t sleeps)> afterSleep;
    std::vector<Clock::duration> inputAt; // from the start, in order
    Clock::duration perNow{};
    std::vector<double> spinLimits; // what limitSpin was given

    void limitSpin(double share) override { spinLimits.push_back(share); }
    void calibrate() override { ++calibrations; }
    int calibrations = 0;

private:
    Clock::time_point m_now = Start;
};
