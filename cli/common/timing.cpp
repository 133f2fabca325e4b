#include "timing.h"

#include "kernel_time.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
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
    const Duration forgotten = std::exchange(m_recent[m_next], late);
    m_next = (m_next + 1) % Window;
    m_count = std::min(m_count + 1, Window);
    // The worst is looked for again only when the one that leaves was it.
    if (late >= m_worst)
        m_worst = late;
    else if (forgotten == m_worst)
        m_worst = *std::max_element(m_recent.begin(),
                                    m_recent.begin() + static_cast<std::ptrdiff_t>(m_count));
    if (m_count >= LeastSamples)
        m_margin = std::clamp(m_worst + Guard, Least, Most);
}

void ExactWaits::calibrate() {
    for (std::size_t i = 0; i < CalibrationSleeps && !m_base.stopped(); ++i) {
        const Clock::time_point wakeAt = m_base.now() + CalibrationSleep;
        if (m_base.sleep(wakeAt, -1) == WaitBase::Woke::Timeout)
            m_oversleep.note(m_base.now() - wakeAt);
    }
}

Timing::Wake ExactWaits::waitUntil(Clock::time_point deadline, int input) {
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
        switch (m_base.sleep(wakeAt, input)) {
        case WaitBase::Woke::Stop:
            return Wake::Stop;
        case WaitBase::Woke::Input:
            return Wake::Input;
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
        if (input >= 0 && m_base.readable(input))
            return Wake::Input;
        m_base.relax();
    }
    return Wake::Deadline;
}

RealTiming::RealTiming(const std::atomic<bool>& stop)
    : SystemWaitsHolder(stop)
    , ExactWaits(m_system) {
    // The default slack lets a sleep wake 50 us late on purpose.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

WaitBase::Woke SystemWaits::sleep(Clock::time_point until, int input) {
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
        const Clock::time_point now = Clock::now();
        const timespec left = toTimespec(std::max(until - now, Clock::duration{}));
        pollfd watched{.fd = input, .events = POLLIN, .revents = 0};
        const int ready = ::ppoll(&watched, input >= 0 ? 1 : 0, &left, &during);
        const bool interrupted = ready < 0 && errno == EINTR;
        if (ready == 0)
            woke = Woke::Timeout;
        else if (interrupted)
            woke = stopped() ? Woke::Stop : Woke::Interrupted;
        else
            woke = Woke::Input; // readable, or an error that the read that follows reports
    }
    pthread_sigmask(SIG_SETMASK, &open, nullptr);
    return woke;
}

bool SystemWaits::readable(int input) {
    pollfd watched{.fd = input, .events = POLLIN, .revents = 0};
    return ::poll(&watched, 1, 0) != 0;
}

void SystemWaits::relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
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
