#pragma once

#include "device_class.h"

#include <cstdint>
#include <optional>

// Which bits of a register `set` changes, and to what.
struct RegisterChange {
    std::uint8_t mask = 0;
    std::uint8_t bits = 0;
};

struct SetPlan {
    RegisterChange data;
    RegisterChange control; // logical levels
};

// The driver as the commands use it, with the first failed access it reported: from then on
// it reaches the port no more, and the command stops.
struct CommandPort {
    explicit CommandPort(PortAccess& port);
    CommandPort(const CommandPort&) = delete;
    CommandPort& operator=(const CommandPort&) = delete;

    bool stoppedAnswering() const { return failure.has_value(); }

    std::optional<Verdict> failure;
    drv device;
};
