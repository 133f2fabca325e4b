#include "device_class.h"

#include "texts.h"

#include <utility>

namespace {

constexpr std::uint8_t ProbeControl = drv::ControlCode(0);
constexpr std::uint8_t OpenBus = 0xFF;
constexpr std::uint8_t ControlComplement = static_cast<std::uint8_t>(~ProbeControl);

// What ReadPort answers while disabled: every line low.
constexpr std::uint8_t idleValue(std::uint16_t port) {
    switch (port) {
    case drv::StatusPort:
        return 0x80; // BUSY reads inverted
    case drv::ControlPort:
        return ProbeControl;
    default:
        return 0x00;
    }
}

} // namespace

std::unique_ptr<drv> drv::Create(PortAccess& port, VerdictSink postVerdict) {
    auto device = std::make_unique<drv>(port, std::move(postVerdict));
    device->Ready = true;
    if (!device->CheckPort())
        device->Ready = false;
    return device;
}

drv::drv(PortAccess& port, VerdictSink postVerdict)
    : m_port(port)
    , m_postVerdict(std::move(postVerdict)) {}

void drv::WritePort(std::uint16_t port, std::uint8_t value) {
    if (Ready)
        m_port.Out32(port, value);
}

std::uint8_t drv::ReadPort(std::uint16_t port) {
    if (!Ready)
        return idleValue(port);
    return m_port.Inp32(port);
}

bool drv::CheckPort() {
    WritePort(DataPort, 0);
    WritePort(ControlPort, ProbeControl);
    bool verdict = ReadPort(DataPort) != OpenBus;
    if (verdict)
        verdict = ReadPort(ControlPort) != ControlComplement;
    if (m_postVerdict)
        m_postVerdict(verdict ? texts::PortReady : texts::PortNotReady);
    return verdict;
}
