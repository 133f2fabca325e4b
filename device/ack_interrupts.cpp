/*
 * Waits for a port's interrupts on the descriptor of the counter that the port hands over at
 * construction. waitUntil() polls it, beside an optional stop descriptor, and take() fetches and
 * clears the count. drain() is one take() followed by waits up to a settle deadline, adding up
 * their counts. Polls, takes and clock reads go through the counter's PortSystem, so without a
 * counter none of them happens.
 */
#include "ack_interrupts.h"

#include "kernel_time.h"
#include "port_system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <linux/ppdev.h>
#include <poll.h>
#include <sys/ioctl.h>

namespace {

using Wake = AckInterrupts::Wake;

constexpr short Trouble = POLLERR | POLLHUP | POLLNVAL;

Wake failed(AckInterrupts::Clock::time_point at, int error) {
    return {Wake::Reason::Failed, at, 0, error};
}

} // namespace

AckInterrupts::AckInterrupts(PortAccess& port, bool portHasIrq) {
    if (portHasIrq)
        m_counter = port.interruptCounter();
}

AckInterrupts::Drained AckInterrupts::drain(Clock::duration settle) {
    if (!available())
        return {};
    Drained drained = take();
    if (drained.osError != 0 || settle <= Clock::duration::zero())
        return drained;
    const Clock::time_point until = m_counter->system->now() + settle;
    for (;;) {
        const Wake wake = waitUntil(until);
        if (wake.reason != Wake::Reason::Edge) {
            // A settle time that ran out arrives as Deadline with osError 0, so it ends the drain
            // as a success. A failure keeps the count summed so far beside its errno.
            drained.osError = wake.osError;
            return drained;
        }
        drained.count += wake.count;
    }
}

AckInterrupts::Wake AckInterrupts::waitUntil(std::optional<Clock::time_point> deadline,
                                             int stopFd) {
    if (!available())
        return failed(Clock::time_point{}, ENXIO);
    PortSystem& system = *m_counter->system;
    const nfds_t watchedCount = stopFd >= 0 ? 2 : 1;
    for (;;) {
        std::array<pollfd, 2> watched{{{m_counter->fd, POLLIN, 0}, {stopFd, POLLIN, 0}}};
        std::optional<timespec> left;
        // Recomputed each round, so a signal or an empty wake doesn't lengthen the wait. A
        // deadline already past gives zero, not a negative timeout, and poll() still looks once.
        if (deadline)
            left = toTimespec(std::max<Clock::duration>(*deadline - system.now(), {}));
        const int ready = system.poll(watched.data(), watchedCount, left ? &*left : nullptr);
        // Saved before the clock is read, since that call may overwrite errno.
        const int pollError = errno;
        const Clock::time_point at = system.now();

        if (ready < 0) {
            if (pollError == EINTR)
                continue;
            return failed(at, pollError);
        }
        const short counted = watched[0].revents;
        // Tested before the error bits, so that interrupts reported together with one are still
        // taken.
        if (counted & POLLIN) {
            const Drained taken = take();
            if (taken.osError != 0)
                return failed(at, taken.osError);
            if (taken.count > 0)
                return {Wake::Reason::Edge, at, taken.count, 0};
            // Readable with nothing to take: someone else took it. Wait on.
        } else if (counted & POLLNVAL) {
            return failed(at, EBADF);
        } else if (counted & Trouble) {
            return failed(at, EIO);
        }
        if (watchedCount == 2 && watched[1].revents != 0)
            return {Wake::Reason::Stop, at, 0, 0};
        if (deadline && at >= *deadline)
            return {Wake::Reason::Deadline, at, 0, 0};
    }
}

AckInterrupts::Drained AckInterrupts::take() {
    PortSystem& system = *m_counter->system;
    switch (m_counter->take) {
    case InterruptCounter::Take::Ppclrirq: {
        int count = 0;
        if (system.ioctl(m_counter->fd, PPCLRIRQ, &count) != 0)
            return {0, errno};
        return {count, 0};
    }
    case InterruptCounter::Take::EventfdRead: {
        std::uint64_t count = 0;
        const ssize_t got = system.read(m_counter->fd, &count, sizeof count);
        if (got < 0)
            // A non-blocking eventfd at zero answers EAGAIN: nothing counted.
            return errno == EAGAIN ? Drained{} : Drained{0, errno};
        if (got != sizeof count)
            return {0, EIO};
        // The eventfd counter has 64 bits: 3000000000 is reported as 2147483647 instead of turning
        // negative in the cast.
        return {static_cast<int>(std::min<std::uint64_t>(count, INT_MAX)), 0};
    }
    }
    return {0, EINVAL};
}
