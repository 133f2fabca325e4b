#pragma once

#include "port_access.h"

#include <cerrno>
#include <utility>

// Stands in where no port could be acquired: every access fails, reads answer all ones.
class NoPort final : public PortAccess {
public:
    void Out32(std::uint16_t, std::uint8_t) override { m_error = ENODEV; }
    std::uint8_t Inp32(std::uint16_t) override {
        m_error = ENODEV;
        return 0xFF;
    }
    int takeAccessError() override { return std::exchange(m_error, 0); }

private:
    int m_error = 0;
};
