#pragma once

#include "port_access.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

// The port driver: the only code that touches the port. While Ready is false no call reaches it.
class drv {
public:
    using VerdictSink = std::function<void(std::string_view)>;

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
        return static_cast<std::uint8_t>((value ^ 0x0B) & 0x0F);
    }

    bool Ready = false;

private:
    PortAccess& m_port;
    VerdictSink m_postVerdict;
};
