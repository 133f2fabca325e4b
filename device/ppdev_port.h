#pragma once

#include "port_access.h"

class PortSystem;

// The registers of a port claimed through ppdev. Takes over the descriptor, which must
// already hold the claim; closing it in the destructor gives the port back.
class PpdevPort final : public PortAccess {
public:
    PpdevPort(PortSystem& system, int fd);
    ~PpdevPort() override;

    PpdevPort(const PpdevPort&) = delete;
    PpdevPort& operator=(const PpdevPort&) = delete;

    void Out32(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t Inp32(std::uint16_t port) override;
    int takeAccessError() override;
    // ppdev's own count, kept while the claim is held and the port has an IRQ.
    std::optional<InterruptCounter> interruptCounter() override;

private:
    void noteFailure();

    PortSystem& m_system;
    int m_fd;
    int m_error = 0;
};
