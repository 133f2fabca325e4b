#pragma once

#include "device_class.h"
#include "line_limits.h"
#include "line_map.h"
#include "panel_view.h"
#include "port_acquisition.h"
#include "port_problem.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

inline constexpr std::chrono::milliseconds PollPeriod{41};

// Takes the port again, as the start did (ppdev only: the process holds no privilege now).
using PortReacquirer = std::function<AcquiredPort()>;
// The hint for a port that is not ready, from a look at the machine; without one the hint
// says only the reason the acquisition or the probe gave.
using PortExplainer = std::function<std::string(const PortAcquisitionFailure&, Verdict)>;

// The rules of the pin panel. Each public method is what one event of the window does.
class Panel {
public:
    Panel(PanelView& view, PortAccess& port, PortAcquisitionFailure acquisition = {},
          PortReacquirer reacquirePort = {}, PortExplainer explainPort = {});

    void FormActivate(); // start-up sequence
    void FormDestroy();  // shutdown sequence
    void Timer1Timer() { PollStatus(); }
    void Button1Click(); // read ports
    void BitBtn1Click(); // reset
    void Edit1KeyUp();   // data entry
    void Edit2KeyUp();   // control entry
    void ToggleLine(std::uint8_t weight, int tag);

    void ShowOutputs();
    void PollStatus();
    void SetStatusText(int panel, std::string_view text);

    std::unique_ptr<drv> Device;
    std::array<Indicator*, LineCount + 1> Indicators{}; // by tag; [0] unused
    std::uint8_t DataValue = 0;
    std::uint8_t ControlValue = 0;

private:
    void fillIndicators();
    void paint(int tag, Colour colour);
    void paintOutputs(std::uint8_t data, std::uint8_t logicalControl);
    void postDataSet();
    Colour colourOf(int tag) const;
    int takeEntry(EntryField field, int limit);
    void postVerdict(Verdict verdict);
    void reacquirePort();

    PanelView& m_view;
    PortAccess* m_port;
    std::unique_ptr<PortAccess> m_reacquiredPort; // the port Reset took, once it did
    PortAcquisitionFailure m_acquisition;
    PortReacquirer m_reacquirePort;
    PortExplainer m_explainPort;
};
