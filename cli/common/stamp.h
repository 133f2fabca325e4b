#pragma once

#include "timing.h"

#include <chrono>

// When something happened: the monotonic clock's time and the wall time beside it.
struct Stamp {
    Timing::Clock::time_point at;
    std::chrono::system_clock::time_point wall;
};

// The monotonic time as the records show it: nanoseconds of CLOCK_MONOTONIC.
inline long long nanosecondsOf(Timing::Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}
