#pragma once

#include "simulated_port.h"

#include <unistd.h>

// The simulated port, telling `notify` of each write as one byte: the value written. A test in
// another process waits on it to know when a line moved.
class NotifyingPort final : public PortAccess {
public:
    NotifyingPort(SimulatedPort& port, int notify)
        : m_port(port)
        , m_notify(notify) {}
    void Out32(std::uint16_t port, std::uint8_t value) override {
        m_port.Out32(port, value);
        [[maybe_unused]] const auto written = ::write(m_notify, &value, 1);
    }
    std::uint8_t Inp32(std::uint16_t port) override { return m_port.Inp32(port); }

private:
    SimulatedPort& m_port;
    int m_notify;
};
