#include "raw_port.h"

#include "port_system.h"

namespace {

// Only the four control outputs; bit 5 would turn the data lines around.
constexpr std::uint8_t controlOutputs = 0x0F;

bool isPortRegister(std::uint16_t port) {
    return port >= port_address::Data && port <= port_address::Control;
}

} // namespace

RawPort::RawPort(PortSystem& system, int fd)
    : m_system(system)
    , m_fd(fd) {}

RawPort::~RawPort() {
    m_system.close(m_fd);
}

void RawPort::Out32(std::uint16_t port, std::uint8_t value) {
    unsigned char byte = value;
    switch (port) {
    case port_address::Data:
        break;
    case port_address::Control:
        byte &= controlOutputs;
        break;
    default:
        return; // the status lines are inputs
    }
    m_system.pwrite(m_fd, &byte, 1, port);
}

std::uint8_t RawPort::Inp32(std::uint16_t port) {
    if (!isPortRegister(port))
        return 0xFF;
    unsigned char byte = 0;
    if (m_system.pread(m_fd, &byte, 1, port) != 1)
        return 0xFF;
    return byte;
}
