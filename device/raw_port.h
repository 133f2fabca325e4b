#pragma once

#include "port_access.h"

class PortSystem;

// The registers of the first parallel port through the port instructions, once the calling
// thread holds the rights to 0x378-0x37A (ioperm) and to nothing else. Takes over the
// descriptor of the lock that keeps other copies off these registers and closes it.
class RawPort final : public PortAccess {
public:
    RawPort(PortSystem& system, int lockFd);
    ~RawPort() override;

    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    void Out32(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t Inp32(std::uint16_t port) override;

private:
    PortSystem& m_system;
    int m_lockFd;
};
