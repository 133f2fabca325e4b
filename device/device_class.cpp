/*
 * Guards register access with the Ready flag and reports what becomes of the port through the
 * verdict sink. WritePort() and ReadPort() pass through accessWentThrough(), which collects the
 * port's error and clears Ready on the first one. CheckPort() uses the same two methods, so
 * Create() has to set Ready before it probes.
 */
#include "device_class.h"

#include <utility>

namespace {

constexpr std::uint8_t ProbeControl = drv::ControlCode(0);
constexpr std::uint8_t OpenBus = 0xFF;
// ControlCode(0) is 0x0B, so this is 0xF4.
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
    // With Ready false the probe would see the idle values 0x00 and 0x0B and pass without touching
    // the port.
    device->Ready = true;
    if (!device->CheckPort())
        device->Ready = false;
    return device;
}

drv::drv(PortAccess& port, VerdictSink postVerdict)
    : m_port(port)
    , m_postVerdict(std::move(postVerdict)) {
    m_port.takeAccessError(); // what failed before this driver is not its business
}

void drv::WritePort(std::uint16_t port, std::uint8_t value) {
    if (!Ready)
        return;
    m_port.Out32(port, value);
    accessWentThrough();
}

std::uint8_t drv::ReadPort(std::uint16_t port) {
    if (!Ready)
        return idleValue(port);
    const std::uint8_t value = m_port.Inp32(port);
    return accessWentThrough() ? value : idleValue(port);
}

bool drv::CheckPort() {
    // While set, a failing access stores its error instead of posting, so one probe posts one
    // verdict.
    m_probing = true;
    m_probeError = 0;
    WritePort(DataPort, 0);
    WritePort(ControlPort, ProbeControl);
    bool verdict = ReadPort(DataPort) != OpenBus;
    if (verdict)
        verdict = ReadPort(ControlPort) != ControlComplement;
    m_probing = false;

    if (m_probeError != 0)
        post({Verdict::Reason::StoppedAnswering, m_probeError});
    else
        post({verdict ? Verdict::Reason::Passed : Verdict::Reason::ProbeFailed, 0});
    // After a failed access the idle values can satisfy both comparisons, so the error has to be
    // tested too.
    return verdict && m_probeError == 0;
}

bool drv::accessWentThrough() {
    const int error = m_port.takeAccessError();
    if (error == 0)
        return true;
    Ready = false;
    if (m_probing)
        m_probeError = error;
    else
        post({Verdict::Reason::StoppedAnswering, error});
    return false;
}

void drv::post(Verdict verdict) {
    if (m_postVerdict)
        m_postVerdict(verdict);
}
