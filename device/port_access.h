#pragma once

#include <cstdint>
#include <optional>

class PortSystem;

// A count of the port's interrupts that the system keeps: `fd` polls readable while the count
// is not zero, and taking the count clears it. Valid while its port lives.
struct InterruptCounter {
    enum class Take {
        Ppclrirq,    // ioctl PPCLRIRQ on the ppdev descriptor that holds the claim
        EventfdRead, // read(2) of an eventfd's eight-byte counter
    };

    PortSystem* system = nullptr;
    int fd = -1;
    Take take = Take::Ppclrirq;
};

// Byte access to the registers of the first parallel port, addressed as on a PC
// (0x378 data, 0x379 status, 0x37A control) whatever the backend really talks to.
class PortAccess {
public:
    virtual ~PortAccess() = default;

    virtual void Out32(std::uint16_t port, std::uint8_t value) = 0;
    virtual std::uint8_t Inp32(std::uint16_t port) = 0;

    // The errno of the first access that failed since the last call, 0 when none did. A
    // failed read answers 0xFF, a failed write is lost.
    virtual int takeAccessError() { return 0; }

    // Where the backend counts the port's interrupts; none where it cannot (raw registers).
    virtual std::optional<InterruptCounter> interruptCounter() { return std::nullopt; }
};

namespace port_address {
inline constexpr std::uint16_t Data = 0x378;
inline constexpr std::uint16_t Status = 0x379;
inline constexpr std::uint16_t Control = 0x37A;
} // namespace port_address

// The control register as the connector sees it: bits 0-3 drive pins 1, 14, 16 and 17, and
// pins 1, 14 and 17 invert their bit.
namespace control_bits {
inline constexpr std::uint8_t Outputs = 0x0F;
inline constexpr std::uint8_t Inverted = 0x0B;
// The register value that drives every control line low.
inline constexpr std::uint8_t AllLinesLow = Inverted;
} // namespace control_bits
