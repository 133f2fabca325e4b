#pragma once

#include "port_access.h"

// What a PC without a parallel port shows: an open bus reading all ones, writes lost.
class NoPort final : public PortAccess {
public:
    void Out32(std::uint16_t, std::uint8_t) override {}
    std::uint8_t Inp32(std::uint16_t) override { return 0xFF; }
};
