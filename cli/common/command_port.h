#pragma once

#include "ack_interrupts.h"
#include "device_class.h"
#include "line_map.h"

#include <cstdint>
#include <optional>

// Which bits of a register a write changes, and to what.
struct RegisterChange {
    std::uint8_t mask = 0;
    std::uint8_t bits = 0;

    // The register's value after the change: the rest of its bits as in `current`.
    std::uint8_t appliedTo(std::uint8_t current) const {
        return static_cast<std::uint8_t>((current & ~mask) | bits);
    }
};

struct SetPlan {
    RegisterChange data;
    RegisterChange control; // logical levels
};

// The three registers as one look at the port read them.
struct Registers {
    std::uint8_t data = 0;
    std::uint8_t control = 0; // logical levels
    std::uint8_t status = 0;  // the register as read
};

// The driver as the verbs use it, with the first failed access it reported: from then on it
// reaches the port no more, and the verb stops.
class CommandPort {
public:
    // `portHasIrq`: whether the kernel gave the port an interrupt line (see AckInterrupts).
    explicit CommandPort(PortAccess& port, bool portHasIrq = false);
    CommandPort(const CommandPort&) = delete;
    CommandPort& operator=(const CommandPort&) = delete;

    bool stoppedAnswering() const { return m_stoppedAnswering.has_value(); }
    // What the driver said when it stopped answering; only once stoppedAnswering().
    const Verdict& verdict() const { return *m_stoppedAnswering; }

    // Data, control's logical levels, or the status register as read.
    std::uint8_t read(Register reg);
    // Data, or control's logical levels.
    void write(Register reg, std::uint8_t value);
    // Data or control; a register changed only in part keeps the rest of its lines as they
    // read now.
    void apply(Register reg, RegisterChange change);
    Registers readAll();
    // nAck's rising edges as the port's interrupt counts them.
    AckInterrupts& interrupts() { return m_interrupts; }

private:
    std::optional<Verdict> m_stoppedAnswering;
    drv m_device;
    AckInterrupts m_interrupts;
};
