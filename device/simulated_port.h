#pragma once

#include "port_access.h"

#include <cstdint>
#include <memory>

// Something wired to the connector: it sees the output pins and drives the status pins.
class AttachedDevice {
public:
    virtual ~AttachedDevice() = default;

    // Pin levels (1 = high) of the status lines 0-4 (pins 15, 13, 12, 10, 11) in bits 0-4,
    // given the data pins D0-D7 and the control lines 0-3 as levels.
    virtual std::uint8_t statusLines(std::uint8_t dataPins, std::uint8_t controlPins) const = 0;
};

// A plug wiring data pins 2-6 (D0-D4) to status pins 15, 13, 12, 10, 11.
class LoopbackPlug final : public AttachedDevice {
public:
    std::uint8_t statusLines(std::uint8_t dataPins, std::uint8_t) const override {
        return dataPins & 0x1F;
    }
};

// A PC port in memory, as ppdev shows it: data reads back, control keeps bits 0-3,
// status comes from the attached device. Open inputs float high, as on a real port.
class SimulatedPort final : public PortAccess {
public:
    void Out32(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t Inp32(std::uint16_t port) override;

    void attach(std::shared_ptr<const AttachedDevice> device) { m_device = std::move(device); }
    void detach() { m_device.reset(); }

    // Bits 0-2 of the status register carry no line; ports differ in what they read there.
    void setUnusedStatusBits(std::uint8_t bits) { m_unusedStatusBits = bits & 0x07; }

    std::uint8_t dataPins() const { return m_data; }
    std::uint8_t controlPins() const;

private:
    std::uint8_t m_data = 0;
    std::uint8_t m_control = control_bits::AllLinesLow; // as at power-on
    std::uint8_t m_unusedStatusBits = 0x07;
    std::shared_ptr<const AttachedDevice> m_device;
};
