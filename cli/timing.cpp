/*
 * Waits on the monotonic clock for a deadline, a stop or input, and installs the signal handlers
 * that ask for the stop. A handler only raises an atomic flag; the system call it interrupts
 * returns EINTR, and the wait then looks at the flag. For that the flag installed must be the one
 * the RealTiming object was given.
 */
#include "timing.h"

#include "time_spec.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>

namespace {

std::atomic<bool>* stopFlag = nullptr;

void raiseStop(int) {
    if (stopFlag)
        stopFlag->store(true);
}

} // namespace

void RealTiming::sleepUntil(Clock::time_point deadline) {
    const timespec until = toTimespec(deadline.time_since_epoch());
    if (m_stop.load())
        return;
    // steady_clock is CLOCK_MONOTONIC on Linux; a signal other than a stop sleeps on.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
        if (m_stop.load())
            return;
}

Timing::Wake RealTiming::waitUntil(Clock::time_point deadline, int input) {
    if (input < 0) {
        sleepUntil(deadline);
        return m_stop.load() ? Wake::Stop : Wake::Deadline;
    }
    pollfd watched{.fd = input, .events = POLLIN, .revents = 0};
    while (!m_stop.load()) {
        // ppoll takes a duration, so the rest is worked out anew each round: a signal 30 ms into a
        // 100 ms wait leaves 70.
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return Wake::Deadline;
        const timespec left = toTimespec(deadline - now);
        const int ready = ::ppoll(&watched, 1, &left, nullptr);
        if (ready > 0)
            return Wake::Input;
        if (ready < 0 && errno != EINTR)
            return Wake::Input; // the read that follows reports what is wrong
    }
    return Wake::Stop;
}

void installStopSignals(std::atomic<bool>& stop) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    stopFlag = &stop;
    struct sigaction action {};
    action.sa_handler = raiseStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking call returns with EINTR
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}
