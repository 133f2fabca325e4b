#pragma once

#include "port_access.h"

#include <cstdint>
#include <functional>
#include <memory>

// What the probe, or a failing access, found out about the port.
struct Verdict {
    enum class Reason {
        Passed,           // the registers answered as a parallel port's do
        ProbeFailed,      // they answered, but not as a parallel port's
        StoppedAnswering, // an access failed; osError says why
    };

    Reason reason = Reason::Passed;
    int osError = 0; // errno of the failing access, 0 for the other reasons

    bool passed() const { return reason == Reason::Passed; }
    bool operator==(const Verdict&) const = default;
};

// The port driver: the only code that touches the port. While Ready is false no call reaches
// it. The first access that fails disables it and posts a StoppedAnswering verdict.
class drv {
public:
    using VerdictSink = std::function<void(Verdict)>;

    static constexpr std::uint16_t DataPort = port_address::Data;
    static constexpr std::uint16_t StatusPort = port_address::Status;
    static constexpr std::uint16_t ControlPort = port_address::Control;

    // Enables access, probes the port and stays enabled only if the probe passes.
    static std::unique_ptr<drv> Create(PortAccess& port, VerdictSink postVerdict);

    drv(PortAccess& port, VerdictSink postVerdict);
    drv(const drv&) = delete;
    drv& operator=(const drv&) = delete;

    void WritePort(std::uint16_t port, std::uint8_t value);
    std::uint8_t ReadPort(std::uint16_t port);
    bool CheckPort();

    // Logical control-line value <-> control register value; its own inverse on bits 0-3.
    static constexpr std::uint8_t ControlCode(std::uint8_t value) {
        return static_cast<std::uint8_t>((value ^ control_bits::Inverted) & control_bits::Outputs);
    }

    bool Ready = false;

private:
    // True when the access just made went through.
    bool accessWentThrough();
    void post(Verdict verdict);

    PortAccess& m_port;
    VerdictSink m_postVerdict;
    bool m_probing = false;
    int m_probeError = 0;
};
