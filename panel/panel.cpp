#include "panel.h"

#include "number_text.h"
#include "texts.h"

#include <cstring>

namespace {

bool bitSet(std::uint8_t value, int bit) {
    return (value >> bit) & 1U;
}

} // namespace

Panel::Panel(PanelView& view, PortAccess& port, PortAcquisitionFailure acquisition)
    : m_view(view)
    , m_port(port)
    , m_acquisition(acquisition) {}

void Panel::FormActivate() {
    Device = drv::Create(m_port, [this](std::string_view text) { postVerdict(text); });
    fillIndicators();
    DataValue = 0;
    ControlValue = 0;
    SetStatusText(0, texts::Ready);
    m_view.setPollTimerEnabled(true);
}

void Panel::FormDestroy() {
    m_view.setPollTimerEnabled(false);
    Device.reset();
}

void Panel::Button1Click() {
    ShowOutputs();
    PollStatus();
}

void Panel::BitBtn1Click() {
    if (!Device)
        return;
    Device->Ready = true;
    Device->CheckPort();
    DataValue = 0;
    ControlValue = 0;
    ShowOutputs();
    m_view.setText(EntryField::Edit1, "0");
    m_view.setText(EntryField::Edit2, "0");
}

void Panel::Edit1KeyUp() {
    if (!Device)
        return;
    const auto value = static_cast<std::uint8_t>(takeEntry(EntryField::Edit1, DataLimit));
    Device->WritePort(drv::DataPort, value);
    ShowOutputs();
    DataValue = value;
    SetStatusText(1, texts::DataSet);
}

void Panel::Edit2KeyUp() {
    if (!Device)
        return;
    ControlValue = static_cast<std::uint8_t>(takeEntry(EntryField::Edit2, ControlLimit));
    Device->WritePort(drv::ControlPort, drv::ControlCode(ControlValue));
    ShowOutputs();
    SetStatusText(1, texts::DataSet);
}

void Panel::ToggleLine(std::uint8_t weight, int tag) {
    if (!Device || tag < 1 || tag > LineCount)
        return;
    const Line& line = lineByTag(tag);
    if (line.reg == Register::Status)
        return;

    // The colour says which way the line flips; the bit is set or cleared, never carried.
    const bool switchOn = colourOf(tag) == colours::Black;
    paint(tag, switchOn ? line.onColour : colours::Black);
    std::uint8_t& value = line.reg == Register::Data ? DataValue : ControlValue;
    value = static_cast<std::uint8_t>(switchOn ? (value | weight) : (value & ~weight));

    if (line.reg == Register::Data) {
        m_view.setText(EntryField::Edit1, IntToStr(DataValue));
        Device->WritePort(drv::DataPort, DataValue);
    } else {
        m_view.setText(EntryField::Edit2, IntToStr(ControlValue));
        Device->WritePort(drv::ControlPort, drv::ControlCode(ControlValue));
    }
}

void Panel::ShowOutputs() {
    if (!Device || !Device->Ready)
        return;
    const std::uint8_t data = Device->ReadPort(drv::DataPort);
    const std::uint8_t control = drv::ControlCode(Device->ReadPort(drv::ControlPort));
    for (const Line& line : LineMap) {
        if (line.reg == Register::Status)
            continue;
        const std::uint8_t value = line.reg == Register::Data ? data : control;
        paint(line.tag, bitSet(value, line.bit) ? line.onColour : colours::Black);
    }
}

void Panel::PollStatus() {
    if (!Device)
        return;
    const std::uint8_t status = Device->ReadPort(drv::StatusPort);
    for (const Line& line : LineMap)
        if (line.reg == Register::Status)
            paint(line.tag, lineHigh(line, status) ? line.onColour : colours::Black);
    m_view.setText(EntryField::Edit3, IntToStr(statusValue(status)));
}

void Panel::SetStatusText(int panel, std::string_view text) {
    m_view.setStatusPanelText(panel, text);
}

void Panel::fillIndicators() {
    Indicators.fill(nullptr);
    for (const Component& component : m_view.components())
        if (component.field && component.tag > 0 && component.tag <= LineCount)
            Indicators[static_cast<std::size_t>(component.tag)] = component.field;
}

void Panel::paint(int tag, Colour colour) {
    if (Indicator* field = Indicators[static_cast<std::size_t>(tag)])
        field->setColour(colour);
}

Colour Panel::colourOf(int tag) const {
    const Indicator* field = Indicators[static_cast<std::size_t>(tag)];
    return field ? field->colour() : colours::Black;
}

// Converts the field's text; a text that is no number or lies outside 0..limit becomes "0".
int Panel::takeEntry(EntryField field, int limit) {
    const std::optional<int> number = StrToInt(m_view.text(field));
    if (!number || *number < 0 || *number > limit) {
        m_view.setText(field, "0");
        return 0;
    }
    return *number;
}

void Panel::postVerdict(std::string_view text) {
    SetStatusText(1, text);
    m_view.setStatusHint(text == texts::PortReady ? std::string() : portHint(m_acquisition));
}

std::string portHint(PortAcquisitionFailure acquisition) {
    std::string_view reason;
    switch (acquisition.problem) {
    case PortProblem::None:
        return std::string(texts::HintProbeFailed);
    case PortProblem::NoPort:
        reason = texts::HintNoPort;
        break;
    case PortProblem::PermissionDenied:
        reason = texts::HintPermissionDenied;
        break;
    case PortProblem::UsedByOtherCopy:
        reason = texts::HintUsedByOtherCopy;
        break;
    case PortProblem::HeldByOtherProgram:
        reason = texts::HintHeldByOtherProgram;
        break;
    case PortProblem::RawAccessRefused:
        reason = texts::HintRawAccessRefused;
        break;
    }
    std::string hint(reason);
    if (acquisition.osError != 0)
        hint += "\n" + std::string(texts::HintOsError) + std::strerror(acquisition.osError);
    return hint;
}
