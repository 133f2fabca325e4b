#pragma once

#include "port_access.h"

class PortSystem;

// The registers of the first parallel port through the port instructions, once the calling
// thread holds the rights to 0x378-0x37A (ioperm) and to nothing else.
class RawPort final : public PortAccess {
public:
    explicit RawPort(PortSystem& system);

    void Out32(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t Inp32(std::uint16_t port) override;

private:
    PortSystem& m_system;
};
