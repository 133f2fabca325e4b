#pragma once

#include <atomic>
#include <chrono>

// Where the commands get the time and wait, so that tests can run them without real time.
class Timing {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Timing() = default;

    virtual Clock::time_point now() = 0;
    virtual std::chrono::system_clock::time_point wallNow() = 0;
    // Returns at `deadline`, or earlier once a stop has been asked for.
    virtual void sleepUntil(Clock::time_point deadline) = 0;

    enum class Wake { Deadline, Stop, Input };
    // Waits as sleepUntil does, and also returns once `input` (a descriptor; -1: none) has
    // something to read or has been closed.
    virtual Wake waitUntil(Clock::time_point deadline, int input) = 0;
};

// The machine's clocks; the sleep is an absolute one on the monotonic clock.
class RealTiming final : public Timing {
public:
    explicit RealTiming(const std::atomic<bool>& stop)
        : m_stop(stop) {}

    Clock::time_point now() override { return Clock::now(); }
    std::chrono::system_clock::time_point wallNow() override {
        return std::chrono::system_clock::now();
    }
    void sleepUntil(Clock::time_point deadline) override;
    Wake waitUntil(Clock::time_point deadline, int input) override;

private:
    const std::atomic<bool>& m_stop;
};

// Makes SIGINT, SIGTERM and SIGHUP raise `stop` and interrupt a sleep, and a closed output pipe a
// failed write instead of the end of the process.
void installStopSignals(std::atomic<bool>& stop);
