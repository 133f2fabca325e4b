#pragma once

#include "port_access.h"

#include <cstdint>
#include <memory>
#include <optional>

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
// With an IRQ (the default) a rising edge of status line 3 (pin 10, nAck) is an interrupt,
// counted in an eventfd from the first call of interruptCounter() on, as ppdev counts from
// the claim.
class SimulatedPort final : public PortAccess {
public:
    SimulatedPort() = default;
    ~SimulatedPort() override;
    SimulatedPort(const SimulatedPort&) = delete;
    SimulatedPort& operator=(const SimulatedPort&) = delete;

    void Out32(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t Inp32(std::uint16_t port) override;
    // None when the eventfd cannot be made.
    std::optional<InterruptCounter> interruptCounter() override;

    void attach(std::shared_ptr<const AttachedDevice> device);
    void detach();

    // A port the kernel gave no IRQ: it counts no interrupt.
    void setIrq(bool wired) { m_irq = wired; }
    bool hasIrq() const { return m_irq; }

    // Bits 0-2 of the status register carry no line; ports differ in what they read there.
    void setUnusedStatusBits(std::uint8_t bits) { m_unusedStatusBits = bits & 0x07; }

    std::uint8_t dataPins() const { return m_data; }
    std::uint8_t controlPins() const;

private:
    std::uint8_t statusLines() const;
    // Counts an interrupt when status line 3 has just risen.
    void noteAck();

    std::uint8_t m_data = 0;
    std::uint8_t m_control = control_bits::AllLinesLow; // as at power-on
    std::uint8_t m_unusedStatusBits = 0x07;
    std::shared_ptr<const AttachedDevice> m_device;
    bool m_irq = true;
    bool m_ackHigh = true; // open, as it floats
    int m_interruptFd = -1;
};
