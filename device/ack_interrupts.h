#pragma once

#include "port_access.h"

#include <chrono>
#include <optional>

// The rising edges of nAck (pin 10, Status3) as the port's interrupt counts them. ppdev counts
// the interrupts of a port that has an IRQ while the claim is held (the claim enables them):
// poll() on the descriptor is readable while the count is not zero, and PPCLRIRQ returns the
// count and clears it. ppdev stamps nothing, so an edge's stamp is the monotonic clock read
// right after poll() returns. Interrupts that come faster than they are taken merge into one
// wake whose count is above 1; edges closer together than the machine takes an interrupt are
// merged by the interrupt controller already and count once. Reads and writes no register.
class AckInterrupts {
public:
    using Clock = std::chrono::steady_clock;

    struct Wake {
        enum class Reason {
            Edge,     // `count` interrupts came
            Deadline, // none came in time
            Stop,     // the stop descriptor turned readable
            Failed,   // poll() or taking the count failed: `osError`
        };

        Reason reason = Reason::Failed;
        Clock::time_point at; // the monotonic clock right after poll() returned
        int count = 0;        // Edge: interrupts since the last take, at least 1
        int osError = 0;      // Failed: the errno of the failing call
    };

    struct Drained {
        int count = 0;   // interrupts counted before the drain, dropped
        int osError = 0; // the errno of the failing take, 0 when it went through
    };

    // `portHasIrq`: whether the kernel gave the port an interrupt line
    // (/proc/sys/dev/parport/parportN/irq is not -1); without one ppdev never counts.
    AckInterrupts(PortAccess& port, bool portHasIrq);

    // Whether interrupts can be waited for: the port has an IRQ and the backend counts them.
    bool available() const { return m_counter.has_value(); }
    // What polls readable while the count is not zero, for a wait on other things too; -1 when
    // not available. drain() then takes the count.
    int descriptor() const { return m_counter ? m_counter->fd : -1; }

    // Drops what was counted so far, and with `settle` what else comes within it. Once right
    // after the claim: the claim itself, enabling the interrupt, may raise one, which the
    // kernel may count only a little later (in QEMU some hundred microseconds). Makes no call
    // when not available.
    Drained drain(Clock::duration settle = Clock::duration::zero());

    // Waits for the next interrupt, the deadline (none: no deadline) or a stop: `stopFd`
    // (-1: none) turning readable, an eventfd a signal handler writes for instance. What is
    // counted already returns at once, even past the deadline or with the stop raised; a stop
    // stays readable, so the next wait returns Stop. Signals that interrupt poll() are waited
    // through. Fails with ENXIO when not available.
    Wake waitUntil(std::optional<Clock::time_point> deadline, int stopFd = -1);

private:
    Drained take();

    std::optional<InterruptCounter> m_counter;
};
