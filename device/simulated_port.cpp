#include "simulated_port.h"

namespace {

constexpr std::uint8_t AllStatusLinesHigh = 0x1F;

} // namespace

void SimulatedPort::Out32(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case port_address::Data:
        m_data = value;
        break;
    case port_address::Control:
        m_control = value & control_bits::Outputs;
        break;
    default:
        break;
    }
}

std::uint8_t SimulatedPort::Inp32(std::uint16_t port) {
    switch (port) {
    case port_address::Data:
        return m_data;
    case port_address::Control:
        return m_control;
    case port_address::Status: {
        const std::uint8_t lines =
            m_device ? m_device->statusLines(m_data, controlPins()) : AllStatusLinesHigh;
        // Lines 0-3 sit in bits 3-6 as they are; line 4 (BUSY) reads inverted in bit 7.
        const auto reg =
            static_cast<std::uint8_t>(((lines & 0x0F) << 3) | ((lines & 0x10) ? 0x00 : 0x80));
        return reg | m_unusedStatusBits;
    }
    default:
        return 0xFF;
    }
}

std::uint8_t SimulatedPort::controlPins() const {
    return (m_control ^ control_bits::Inverted) & control_bits::Outputs;
}
