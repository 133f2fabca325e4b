#include "raw_port.h"

#include "port_system.h"

namespace {

// Only the four control outputs; bit 5 would turn the data lines around.

bool isPortRegister(std::uint16_t port) {
    return port >= port_address::Data && port <= port_address::Control;
}

} // namespace

RawPort::RawPort(PortSystem& system, int lockFd)
    : m_system(system)
    , m_lockFd(lockFd) {}

RawPort::~RawPort() {
    m_system.close(m_lockFd);
}

void RawPort::Out32(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case port_address::Data:
        m_system.outb(value, port);
        break;
    case port_address::Control:
        m_system.outb(value & control_bits::Outputs, port);
        break;
    default:
        break; // the status lines are inputs, and no other port is ours
    }
}

std::uint8_t RawPort::Inp32(std::uint16_t port) {
    // An instruction outside the three registers would fault: the rights stop there.
    if (!isPortRegister(port))
        return 0xFF;
    return m_system.inb(port);
}
