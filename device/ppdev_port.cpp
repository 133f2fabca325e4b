/*
 * Turns register reads and writes into ppdev ioctls on a claimed descriptor, with the port address
 * choosing the request. A failing ioctl is not reported by the access itself: noteFailure() keeps
 * its errno until takeAccessError() collects it, and a failed read returns 0xFF.
 */
#include "ppdev_port.h"

#include "port_system.h"

#include <cerrno>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <utility>

namespace {

// Strobe, auto feed, init and select in. Bit 5 would turn the data lines into inputs,
// bit 4 enables the interrupt; neither is the panel's to touch.

} // namespace

PpdevPort::PpdevPort(PortSystem& system, int fd)
    : m_system(system)
    , m_fd(fd) {}

PpdevPort::~PpdevPort() {
    m_system.close(m_fd);
}

void PpdevPort::Out32(std::uint16_t port, std::uint8_t value) {
    unsigned char byte = value;
    switch (port) {
    case port_address::Data:
        if (m_system.ioctl(m_fd, PPWDATA, &byte) != 0)
            noteFailure();
        break;
    case port_address::Control:
        // Bits outside the outputs are dropped silently; the rest of the value is still written.
        byte &= control_bits::Outputs;
        if (m_system.ioctl(m_fd, PPWCONTROL, &byte) != 0)
            noteFailure();
        break;
    default:
        break; // the status lines are inputs
    }
}

std::uint8_t PpdevPort::Inp32(std::uint16_t port) {
    unsigned long request = 0;
    switch (port) {
    case port_address::Data:
        request = PPRDATA;
        break;
    case port_address::Status:
        request = PPRSTATUS;
        break;
    case port_address::Control:
        request = PPRCONTROL;
        break;
    default:
        return 0xFF;
    }
    unsigned char byte = 0;
    if (m_system.ioctl(m_fd, request, &byte) != 0) {
        noteFailure();
        return 0xFF;
    }
    return byte;
}

int PpdevPort::takeAccessError() {
    // Reading the error also clears it, so a failure is reported once and 0 means none since the
    // last call.
    return std::exchange(m_error, 0);
}

std::optional<InterruptCounter> PpdevPort::interruptCounter() {
    return InterruptCounter{&m_system, m_fd, InterruptCounter::Take::Ppclrirq};
}

void PpdevPort::noteFailure() {
    // The first error since the last takeAccessError() stays, so that a later one cannot hide it.
    if (m_error == 0)
        m_error = errno;
}
