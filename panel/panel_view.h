#pragma once

#include "line_map.h"

#include <string>
#include <string_view>
#include <vector>

// A single-line field of the window seen as an indicator: its background colour is its state.
class Indicator {
public:
    virtual Colour colour() const = 0;
    virtual void setColour(Colour colour) = 0;

protected:
    ~Indicator() = default;
};

// One component of the window: its tag and, when it is a single-line edit field, that field.
struct Component {
    int tag = 0;
    Indicator* field = nullptr;
};

enum class EntryField { Edit1, Edit2, Edit3 };

// All the panel sees of the window.
class PanelView {
public:
    // Every component of the window, in the window's component order.
    virtual std::vector<Component> components() = 0;

    virtual std::string text(EntryField field) const = 0;
    virtual void setText(EntryField field, std::string_view text) = 0;

    virtual void setStatusPanelText(int panel, std::string_view text) = 0;
    // Why the port is not ready, shown over the status line; empty when it is ready.
    virtual void setStatusHint(std::string_view hint) = 0;

    virtual void setPollTimerEnabled(bool enabled) = 0;

protected:
    ~PanelView() = default;
};
