#pragma once

#include <string>

// The scheduler and memory calls behind `--realtime`, so that tests can refuse them.
class RealtimeSystem {
public:
    virtual ~RealtimeSystem() = default;

    // Each returns 0, or an errno value.
    virtual int scheduleFifo(int priority) = 0; // the calling process, SCHED_FIFO
    virtual int lockMemory() = 0;               // all pages, present and future
};

RealtimeSystem& realRealtimeSystem();

// The priority asked for: above every ordinary thread, below the kernel's own at 99.
inline constexpr int RealtimePriority = 50;

// Asks for SCHED_FIFO and locked memory. Empty when both were given; else the one line that
// says what is missing and how to allow it.
std::string enterRealtime(RealtimeSystem& system);
