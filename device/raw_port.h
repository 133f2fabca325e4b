#pragma once

#include "port_access.h"

class PortSystem;

// The registers of the first parallel port through /dev/port, one byte at the offset of
// its address. Takes over the descriptor and closes it in the destructor.
class RawPort final : public PortAccess {
public:
    RawPort(PortSystem& system, int fd);
    ~RawPort() override;

    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    void Out32(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t Inp32(std::uint16_t port) override;

private:
    PortSystem& m_system;
    int m_fd;
};
