#include "command_port.h"

CommandPort::CommandPort(PortAccess& port, bool portHasIrq)
    : m_device(port,
               [this](Verdict verdict) {
                   if (verdict.reason == Verdict::Reason::StoppedAnswering && !m_stoppedAnswering)
                       m_stoppedAnswering = verdict;
               })
    , m_interrupts(port, portHasIrq) {
    // No probe: it would write the lines, and reading must leave them as they are.
    m_device.Ready = true;
}

std::uint8_t CommandPort::read(Register reg) {
    switch (reg) {
    case Register::Data:
        return m_device.ReadPort(drv::DataPort);
    case Register::Control:
        return drv::ControlCode(m_device.ReadPort(drv::ControlPort));
    case Register::Status:
        break;
    }
    return m_device.ReadPort(drv::StatusPort);
}

void CommandPort::write(Register reg, std::uint8_t value) {
    if (reg == Register::Data)
        m_device.WritePort(drv::DataPort, value);
    else
        m_device.WritePort(drv::ControlPort, drv::ControlCode(value));
}

void CommandPort::apply(Register reg, RegisterChange change) {
    if (change.mask == 0)
        return;
    const std::uint8_t whole = reg == Register::Data ? 0xFF : control_bits::Outputs;
    write(reg, change.mask == whole ? change.bits : change.appliedTo(read(reg)));
}

Registers CommandPort::readAll() {
    // Once an access has failed the driver reaches the port no more: the reads after it cost
    // nothing.
    Registers registers;
    registers.data = read(Register::Data);
    registers.control = read(Register::Control);
    registers.status = read(Register::Status);
    return registers;
}
