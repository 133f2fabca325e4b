#include "panel.h"

#include "number_text.h"
#include "port_hints.h"
#include "texts.h"

namespace {

bool rawPathRefused(PortProblem problem) {
    return problem == PortProblem::RawAccessRefused || problem == PortProblem::KernelLockdown ||
           problem == PortProblem::OwnedByDriver || problem == PortProblem::RawLockUnusable;
}

} // namespace

Panel::Panel(PanelView& view, PortAccess& port, PortAcquisitionFailure acquisition,
             PortReacquirer reacquirePort, PortExplainer explainPort)
    : m_view(view)
    , m_port(&port)
    , m_acquisition(acquisition)
    , m_reacquirePort(std::move(reacquirePort))
    , m_explainPort(std::move(explainPort)) {}

void Panel::FormActivate() {
    Device = drv::Create(*m_port, [this](Verdict verdict) { postVerdict(verdict); });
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
    if (m_acquisition.problem != PortProblem::None)
        reacquirePort();
    Device->Ready = true;
    Device->CheckPort();
    DataValue = 0;
    ControlValue = 0;
    if (Device->Ready)
        ShowOutputs();
    else
        paintOutputs(0, 0); // no access: nothing to read back, and no earlier click stays lit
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
    postDataSet();
}

void Panel::Edit2KeyUp() {
    if (!Device)
        return;
    ControlValue = static_cast<std::uint8_t>(takeEntry(EntryField::Edit2, ControlLimit));
    Device->WritePort(drv::ControlPort, drv::ControlCode(ControlValue));
    ShowOutputs();
    postDataSet();
}

// A write that the disabled driver dropped, or whose access failed, set no data: the line
// keeps the port's verdict instead.
void Panel::postDataSet() {
    SetStatusText(1, Device->Ready ? texts::DataSet : texts::PortNotReady);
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
    paintOutputs(data, control);
}

void Panel::paintOutputs(std::uint8_t data, std::uint8_t logicalControl) {
    for (const Line& line : LineMap) {
        if (line.reg == Register::Status)
            continue;
        const std::uint8_t value = line.reg == Register::Data ? data : logicalControl;
        paint(line.tag, lineHigh(line, value) ? line.onColour : colours::Black);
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

// A port that could not be taken at the start may be there now: the device appeared, its
// group was fixed, the other program let go.
void Panel::reacquirePort() {
    if (!m_reacquirePort)
        return;
    AcquiredPort acquired = m_reacquirePort();
    if (acquired.failure.problem != PortProblem::None) {
        // Started without ppdev, the raw path's refusal still says what to do.
        if (!(rawPathRefused(m_acquisition.problem) && acquired.failure.deviceMissing))
            m_acquisition = acquired.failure;
        return;
    }
    m_acquisition = acquired.failure;
    // The old driver refers to the port it was made over; the new one starts as Reset wants.
    Device =
        std::make_unique<drv>(*acquired.port, [this](Verdict verdict) { postVerdict(verdict); });
    m_reacquiredPort = std::move(acquired.port);
    m_port = m_reacquiredPort.get();
}

void Panel::postVerdict(Verdict verdict) {
    SetStatusText(1, verdict.passed() ? texts::PortReady : texts::PortNotReady);
    std::string hint;
    if (!verdict.passed())
        hint = m_explainPort ? m_explainPort(m_acquisition, verdict)
                             : portHint(m_acquisition, verdict);
    if (m_acquisition.rawAsRoot)
        hint += (hint.empty() ? "" : "\n") + std::string(texts::HintRawAsRoot);
    m_view.setStatusHint(hint);
}
