#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>

// Where the commands get the time and wait, so that tests can run them without real time.
class Timing {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~Timing() = default;

    virtual Clock::time_point now() = 0;
    virtual std::chrono::system_clock::time_point wallNow() = 0;
    // Returns at `deadline` as exactly as the machine allows, or earlier once a stop has been
    // asked for.
    virtual void sleepUntil(Clock::time_point deadline) = 0;

    enum class Wake { Deadline, Stop, Input };
    // Waits as sleepUntil does, and also returns once `input` (a descriptor; -1: none) has
    // something to read or has been closed.
    virtual Wake waitUntil(Clock::time_point deadline, int input) = 0;

    // The most of each wait, as a share of it, that may be spent spinning for exactness
    // (1: all of it, the default; 0: sleep only). Lower it where cheapness beats exactness.
    virtual void limitSpin(double share) { static_cast<void>(share); }
    // Learns how late this machine's sleeps wake, before the first deadline that matters.
    virtual void calibrate() {}
};

// The next point of a grid of `interval` after `deadline`. Late by a whole period or more: the
// missed points are skipped, and the grid stays.
inline Timing::Clock::time_point nextOnGrid(Timing::Clock::time_point deadline,
                                            Timing::Clock::time_point now,
                                            Timing::Clock::duration interval) {
    deadline += interval;
    if (deadline <= now)
        deadline += ((now - deadline) / interval + 1) * interval;
    return deadline;
}

// What the exact waits are made of: the monotonic clock, a sleep that may wake late, and a
// look at the stop and the input that costs no wait.
class WaitBase {
public:
    using Clock = Timing::Clock;

    virtual ~WaitBase() = default;

    virtual Clock::time_point now() = 0;
    enum class Woke { Timeout, Interrupted, Stop, Input };
    // Sleeps until about `until`; a stop asked for before or during the sleep ends it at once.
    virtual Woke sleep(Clock::time_point until, int input) = 0;
    virtual bool stopped() = 0;
    virtual bool readable(int input) = 0;
    virtual void relax() {} // one turn of a spin
};

// How late this machine's sleeps wake: the worst of the recent ones. Under load late
// wake-ups come in bursts; a lower percentile lets the first of a burst through.
class OversleepTally {
public:
    using Duration = std::chrono::nanoseconds;

    static constexpr std::size_t Window = 1024;
    static constexpr std::size_t LeastSamples = 8;
    static constexpr Duration Initial = std::chrono::microseconds{200};
    static constexpr Duration Least = std::chrono::microseconds{2};
    static constexpr Duration Most = std::chrono::milliseconds{2};
    static constexpr Duration Guard = std::chrono::microseconds{2};

    void note(Duration late);
    // The spin that covers the recent wake-ups, within Least..Most; Initial until
    // LeastSamples have been seen.
    Duration margin() const { return m_margin; }

private:
    std::array<Duration, Window> m_recent{};
    std::size_t m_count = 0;
    std::size_t m_next = 0;
    Duration m_margin = Initial;
    Duration m_worst{};
};

// Exact deadlines over a WaitBase: a sleep until shortly before, then a spin on the clock.
class ExactWaits : public Timing {
public:
    explicit ExactWaits(WaitBase& base)
        : m_base(base) {}

    Clock::time_point now() override { return m_base.now(); }
    std::chrono::system_clock::time_point wallNow() override {
        return std::chrono::system_clock::now();
    }
    void sleepUntil(Clock::time_point deadline) override { waitUntil(deadline, -1); }
    Wake waitUntil(Clock::time_point deadline, int input) override;
    void limitSpin(double share) override { m_spinShare = share; }
    // A few short sleeps, each noted.
    void calibrate() override;

    static constexpr std::size_t CalibrationSleeps = 16;
    static constexpr std::chrono::microseconds CalibrationSleep{50};

    const OversleepTally& oversleep() const { return m_oversleep; }

private:
    WaitBase& m_base;
    OversleepTally m_oversleep;
    double m_spinShare = 1.0;
};

// The machine's monotonic clock and the sleeps of the calling thread. The stop signals are
// blocked from the stop check to the sleep, which lets them through: none is lost.
class SystemWaits final : public WaitBase {
public:
    explicit SystemWaits(const std::atomic<bool>& stop)
        : m_stop(stop) {}
    Clock::time_point now() override { return Clock::now(); }
    Woke sleep(Clock::time_point until, int input) override;
    bool stopped() override { return m_stop.load(std::memory_order_relaxed); }
    bool readable(int input) override;
    void relax() override;

private:
    const std::atomic<bool>& m_stop;
};

// Holds the system's waits for RealTiming, built before the engine that uses them.
struct SystemWaitsHolder {
    explicit SystemWaitsHolder(const std::atomic<bool>& stop)
        : m_system(stop) {}
    SystemWaits m_system;
};

// Exact waits on the machine's clocks (the thread's timer slack goes to the least). A stop
// signal (installStopSignals) ends a wait at once, also one that lands just before it begins.
class RealTiming final : private SystemWaitsHolder, public ExactWaits {
public:
    explicit RealTiming(const std::atomic<bool>& stop);
};

// Makes SIGINT, SIGTERM and SIGHUP raise `stop` and end a wait, and a closed output pipe a
// failed write instead of the end of the process.
void installStopSignals(std::atomic<bool>& stop);
// From any thread: the stop a signal would raise, ending the wait of the thread that installed
// the signals. Nothing without installStopSignals.
void stopAsASignalWould();
// How many stop signals have come (stopAsASignalWould's own count as one).
unsigned stopSignalsReceived();
