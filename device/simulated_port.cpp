#include "simulated_port.h"

#include "port_system.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::uint8_t AllStatusLinesHigh = 0x1F;
constexpr std::uint8_t AckLine = 0x08; // status line 3, pin 10

} // namespace

SimulatedPort::~SimulatedPort() {
    if (m_interruptFd >= 0)
        ::close(m_interruptFd);
}

void SimulatedPort::Out32(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case port_address::Data:
        m_data = value;
        break;
    case port_address::Control:
        m_control = value & control_bits::Outputs;
        break;
    default:
        return;
    }
    noteAck();
}

std::uint8_t SimulatedPort::Inp32(std::uint16_t port) {
    switch (port) {
    case port_address::Data:
        return m_data;
    case port_address::Control:
        return m_control;
    case port_address::Status: {
        const std::uint8_t lines = statusLines();
        // Lines 0-3 sit in bits 3-6 as they are; line 4 (BUSY) reads inverted in bit 7.
        const auto reg =
            static_cast<std::uint8_t>(((lines & 0x0F) << 3) | ((lines & 0x10) ? 0x00 : 0x80));
        return reg | m_unusedStatusBits;
    }
    default:
        return 0xFF;
    }
}

std::optional<InterruptCounter> SimulatedPort::interruptCounter() {
    if (m_interruptFd < 0)
        m_interruptFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_interruptFd < 0)
        return std::nullopt;
    // This object keeps the descriptor: a later call hands out the same one, and the destructor
    // closes it.
    return InterruptCounter{&realPortSystem(), m_interruptFd, InterruptCounter::Take::EventfdRead};
}

void SimulatedPort::attach(std::shared_ptr<const AttachedDevice> device) {
    m_device = std::move(device);
    noteAck();
}

void SimulatedPort::detach() {
    m_device.reset();
    noteAck();
}

std::uint8_t SimulatedPort::controlPins() const {
    return (m_control ^ control_bits::Inverted) & control_bits::Outputs;
}

std::uint8_t SimulatedPort::statusLines() const {
    return m_device ? m_device->statusLines(m_data, controlPins()) : AllStatusLinesHigh;
}

void SimulatedPort::noteAck() {
    const bool high = (statusLines() & AckLine) != 0;
    const bool rose = high && !m_ackHigh;
    // Stored even when no interrupt can be counted, so enabling the IRQ while the line is already
    // high does not count an old edge.
    m_ackHigh = high;
    if (rose && m_irq && m_interruptFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_interruptFd, &one, sizeof one);
    }
}
