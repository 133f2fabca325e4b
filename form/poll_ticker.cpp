/*
 * Turns expirations of a kernel timer descriptor into Qt signals. Starting arms the descriptor
 * with an absolute first deadline and a period, and the notifier calls the reader once it is
 * readable. One read fetches the whole count since the last, which is why a backlog gives a single
 * signal. The notifier is switched off while a handler's nested event loop runs and back on
 * afterwards.
 */
#include "poll_ticker.h"

#include "kernel_time.h"

#include <algorithm>
#include <cerrno>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>

namespace {

int createTimer() {
    // Non-blocking, so that a read after a stop or restart fails at once instead of hanging the
    // event loop.
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
    return fd;
}

void setTimer(int fd, int flags, const itimerspec& setting) {
    if (::timerfd_settime(fd, flags, &setting, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "timerfd_settime");
}

} // namespace

PollTicker::PollTicker(std::chrono::nanoseconds period, QObject* parent)
    : QObject(parent)
    , m_period(period)
    , m_fd(createTimer())
    , m_notifier(m_fd, QSocketNotifier::Read) {
    connect(&m_notifier, &QSocketNotifier::activated, this, &PollTicker::takeExpirations);
}

PollTicker::~PollTicker() {
    // The notifier must let go of the descriptor before it is closed.
    m_notifier.setEnabled(false);
    ::close(m_fd);
}

void PollTicker::start() {
    startAt(Clock::now() + m_period);
}

void PollTicker::startAt(Clock::time_point first) {
    // An absolute deadline of zero would disarm the timer.
    const auto since = std::max(first.time_since_epoch(), std::chrono::nanoseconds{1});
    setTimer(m_fd, TFD_TIMER_ABSTIME,
             {.it_interval = toTimespec(m_period), .it_value = toTimespec(since)});
    m_active = true;
    m_skipped = 0;
    m_notifier.setEnabled(true);
}

void PollTicker::stop() {
    // An all-zero setting disarms the timer and also clears expirations not yet read.
    setTimer(m_fd, 0, {});
    m_active = false;
}

void PollTicker::takeExpirations() {
    if (m_ticking) {
        // Inside a tick handler's own event loop: what falls due waits until the handler is done.
        m_notifier.setEnabled(false);
        return;
    }
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) != sizeof expirations || expirations == 0)
        return; // stopped or restarted since the wake-up
    // Three expirations in one read give one tick and add 2 here.
    m_skipped += expirations - 1;

    // A guard object, so the flag and the notifier are restored even when a handler throws.
    struct Ticking {
        PollTicker& ticker;
        explicit Ticking(PollTicker& t)
            : ticker(t) {
            ticker.m_ticking = true;
        }
        ~Ticking() {
            ticker.m_ticking = false;
            if (ticker.m_active)
                ticker.m_notifier.setEnabled(true);
        }
        Ticking(const Ticking&) = delete;
        Ticking& operator=(const Ticking&) = delete;
    } ticking(*this);
    emit ticked();
}
