#include "timing.h"

#include "kernel_time.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace {

std::atomic<bool>* stopFlag = nullptr;
std::atomic<unsigned> stopSignals{0};
pthread_t stopThread{}; // whose waits the stop signals end

void raiseStop(int) {
    stopSignals.fetch_add(1);
    if (stopFlag)
        stopFlag->store(true);
}

constexpr std::array<int, 3> StopSignals{SIGINT, SIGTERM, SIGHUP};

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : StopSignals)
        sigaddset(&set, signal);
    return set;
}

} // namespace

void OversleepTally::note(Duration late) {
    late = std::max(late, Duration{});
    const auto sorted = m_sorted.begin();
    if (m_count == Window) {
        const Duration forgotten = m_recent[m_next];
        const auto at = std::lower_bound(sorted, sorted + Window, forgotten);
        std::move(at + 1, sorted + Window, at);
        --m_count;
    }
    m_recent[m_next] = late;
    m_next = (m_next + 1) % Window;
    const auto end = sorted + static_cast<std::ptrdiff_t>(m_count);
    const auto at = std::upper_bound(sorted, end, late);
    std::move_backward(at, end, end + 1);
    *at = late;
    ++m_count;

    Duration margin = Headroom * percentile() + Guard;
    if (m_count < Settled)
        margin = std::max(margin, Initial);
    m_margin = std::clamp(margin, Least, Most);
}

OversleepTally::Duration OversleepTally::percentile() const {
    if (m_count == 0)
        return {};
    // The least that 99 % do not exceed: the ceil(0.99 n)-th, counted from the least.
    const std::size_t rank = (99 * m_count + 99) / 100;
    return m_sorted[rank - 1];
}

void ExactWaits::calibrate() {
    for (std::size_t i = 0; i < CalibrationSleeps && !m_base.stopped(); ++i) {
        const Clock::time_point wakeAt = m_base.now() + CalibrationSleep;
        if (m_base.sleep(wakeAt, -1, -1) == WaitBase::Woke::Timeout)
            m_oversleep.note(m_base.now() - wakeAt);
    }
}

Timing::Wake ExactWaits::waitUntil(Clock::time_point deadline, int input, int interrupt) {
    if (m_base.stopped())
        return Wake::Stop;
    const Clock::time_point start = m_base.now();
    const auto spinAllowed = std::min<Clock::duration>(
        m_oversleep.margin(),
        std::chrono::duration_cast<Clock::duration>((deadline - start) * m_spinShare));
    for (;;) {
        const Clock::time_point now = m_base.now();
        if (now >= deadline)
            return Wake::Deadline;
        if (deadline - now <= spinAllowed)
            break;
        const Clock::time_point wakeAt = deadline - spinAllowed;
        switch (m_base.sleep(wakeAt, input, interrupt)) {
        case WaitBase::Woke::Stop:
            return Wake::Stop;
        case WaitBase::Woke::Input:
            return Wake::Input;
        case WaitBase::Woke::Interrupt:
            return Wake::Interrupt;
        case WaitBase::Woke::Timeout:
            m_oversleep.note(m_base.now() - wakeAt);
            break;
        case WaitBase::Woke::Interrupted:
            break;
        }
    }
    while (m_base.now() < deadline) {
        if (m_base.stopped())
            return Wake::Stop;
        if (interrupt >= 0 && m_base.readable(interrupt))
            return Wake::Interrupt;
        if (input >= 0 && m_base.readable(input))
            return Wake::Input;
        // No pause instruction between the looks: in a KVM guest a loop of them is taken for a
        // waiter on a lock and the vCPU is handed away (pause-loop exiting), for tens of us.
    }
    return Wake::Deadline;
}

RealTiming::RealTiming(const std::atomic<bool>& stop)
    : SystemWaitsHolder(stop)
    , ExactWaits(m_system) {
    // The default slack lets a sleep wake 50 us late on purpose.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

SystemWaits::SystemWaits(const std::atomic<bool>& stop)
    : m_stop(stop)
    , m_timer(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {}

SystemWaits::~SystemWaits() {
    if (m_timer >= 0)
        close(m_timer);
}

int SystemWaits::poll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    return ::ppoll(fds, count, timeout, mask);
}

WaitBase::Woke SystemWaits::sleep(Clock::time_point until, int input, int interrupt) {
    // With the stop signals blocked from the check to the wait, ppoll takes a stop that came
    // in between as soon as it lets them through: none is lost.
    const sigset_t stops = stopSignalSet();
    sigset_t open;
    pthread_sigmask(SIG_BLOCK, &stops, &open);
    Woke woke = Woke::Stop;
    if (!stopped()) {
        sigset_t during = open;
        for (int signal : StopSignals)
            sigdelset(&during, signal);
        // A zero time would disarm the timer instead.
        const itimerspec wakeUp{.it_interval = {},
                                .it_value = toTimespec(std::max<Clock::duration>(
                                    until.time_since_epoch(), std::chrono::nanoseconds{1}))};
        const bool timed =
            m_timer >= 0 && timerfd_settime(m_timer, TFD_TIMER_ABSTIME, &wakeUp, nullptr) == 0;
        const timespec left = toTimespec(std::max(until - Clock::now(), Clock::duration{}));
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        const auto watch = [&](int fd) -> const pollfd* {
            if (fd < 0)
                return nullptr;
            watched.at(count) = pollfd{.fd = fd, .events = POLLIN, .revents = 0};
            return &watched.at(count++);
        };
        const pollfd* const counted = watch(interrupt);
        const pollfd* const lines = watch(input);
        if (timed)
            watch(m_timer);
        const int ready = poll(watched.data(), count, timed ? nullptr : &left, &during);
        if (ready < 0)
            woke = errno == EINTR && stopped() ? Woke::Stop : Woke::Interrupted;
        // Readable, closed, or an error that the read or take that follows reports.
        else if (counted && counted->revents != 0)
            woke = Woke::Interrupt;
        else if (lines && lines->revents != 0)
            woke = Woke::Input;
        else
            woke = Woke::Timeout;
    }
    pthread_sigmask(SIG_SETMASK, &open, nullptr);
    return woke;
}

bool SystemWaits::readable(int input) {
    pollfd watched{.fd = input, .events = POLLIN, .revents = 0};
    const timespec none{};
    return poll(&watched, 1, &none, nullptr) > 0 && watched.revents != 0;
}

void installStopSignals(std::atomic<bool>& stop) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    stopFlag = &stop;
    stopThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = raiseStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking call returns with EINTR
    for (int signal : StopSignals)
        sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

void stopAsASignalWould() {
    if (!stopFlag)
        return;
    stopFlag->store(true);
    // The signal ends the wait the thread may be in; blocked there, it waits for the next.
    pthread_kill(stopThread, SIGTERM);
}

unsigned stopSignalsReceived() {
    return stopSignals.load();
}
