#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <poll.h>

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

    enum class Wake { Deadline, Stop, Input, Interrupt };
    // Waits as sleepUntil does, and also returns once `input` (a descriptor; -1: none) has
    // something to read or has been closed, or once `interrupt` (a count of interrupts; -1:
    // none) turns readable. Both at once: Interrupt; the input is still there for the next wait.
    virtual Wake waitUntil(Clock::time_point deadline, int input, int interrupt) = 0;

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
    enum class Woke { Timeout, Interrupted, Stop, Input, Interrupt };
    // Sleeps until about `until`; a stop asked for before or during the sleep ends it at once,
    // and `input` or `interrupt` (-1: none) turning readable ends it too.
    virtual Woke sleep(Clock::time_point until, int input, int interrupt) = 0;
    virtual bool stopped() = 0;
    virtual bool readable(int input) = 0;
};

// How late this machine's sleeps wake, and the spin that covers it. Wake-ups have a heavy
// tail: a margin of the worst one seen is broken again and again, each time by a late edge,
// and an odd one holds it high until it is forgotten. The margin is twice the 99th percentile
// of the recent wake-ups instead: an odd one moves it not at all, and the headroom covers all
// but the rarest of those the percentile leaves out.
class OversleepTally {
public:
    using Duration = std::chrono::nanoseconds;

    static constexpr std::size_t Window = 1024;
    // Below this many the percentile is the worst of them, and the margin at least Initial.
    static constexpr std::size_t Settled = 100;
    static constexpr int Headroom = 2;
    static constexpr Duration Initial = std::chrono::microseconds{200};
    static constexpr Duration Least = std::chrono::microseconds{2};
    // A wait from a millisecond up always sleeps part of its time: the margin keeps learning,
    // and the spin costs at most half of it.
    static constexpr Duration Most = std::chrono::microseconds{500};
    static constexpr Duration Guard = std::chrono::microseconds{2};

    void note(Duration late);
    // Headroom times the 99th percentile of the last Window wake-ups, plus Guard, within
    // Least..Most.
    Duration margin() const { return m_margin; }
    // The wake-up that 99 % of the last Window did not exceed; the worst of fewer than Settled.
    Duration percentile() const;

private:
    std::array<Duration, Window> m_recent{}; // in the order noted
    std::array<Duration, Window> m_sorted{}; // the same wake-ups, the least first
    std::size_t m_count = 0;
    std::size_t m_next = 0;
    Duration m_margin = Initial;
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
    void sleepUntil(Clock::time_point deadline) override { waitUntil(deadline, -1, -1); }
    Wake waitUntil(Clock::time_point deadline, int input, int interrupt) override;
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
// blocked from the stop check to the sleep, which lets them through: none is lost. A sleep
// ends on a timer armed for its absolute wake-up time: ppoll's own timeout would get a slack
// of a thousandth of its length from the kernel, 1 ms on a wait of a second.
class SystemWaits : public WaitBase {
public:
    explicit SystemWaits(const std::atomic<bool>& stop);
    ~SystemWaits() override;
    SystemWaits(const SystemWaits&) = delete;
    SystemWaits& operator=(const SystemWaits&) = delete;

    Clock::time_point now() override { return Clock::now(); }
    Woke sleep(Clock::time_point until, int input, int interrupt) override;
    bool stopped() override { return m_stop.load(std::memory_order_relaxed); }
    // Only what poll says is there; a failed poll is not input, or a stop could wait for a
    // blocking read.
    bool readable(int input) override;

protected:
    // ppoll(2); a test makes it fail.
    virtual int poll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask);

private:
    const std::atomic<bool>& m_stop;
    int m_timer = -1; // a timerfd; without one, ppoll's timeout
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
