#pragma once

#include "panel_view.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The window as plain data: seventeen indicator fields, the three entry fields, a status line.
class FakeView final : public PanelView {
public:
    struct Field final : Indicator {
        Colour colour() const override { return value; }
        void setColour(Colour c) override { value = c; }
        Colour value = colours::Black;
    };

    FakeView() {
        // Laid out like the window: labels and buttons first, then the indicators, then the
        // entry fields with tag 0. A picture with a positive tag must not be taken.
        for (int i = 0; i < 3; ++i)
            m_components.push_back({0, nullptr});
        m_components.push_back({5, nullptr});
        for (int tag = 1; tag <= LineCount; ++tag)
            m_components.push_back({tag, &indicators[static_cast<std::size_t>(tag)]});
        for (Field& entry : entries)
            m_components.push_back({0, &entry});
    }

    std::vector<Component> components() override { return m_components; }
    std::string text(EntryField field) const override { return texts.at(field); }
    void setText(EntryField field, std::string_view text) override {
        texts[field] = std::string(text);
    }
    void setStatusPanelText(int panel, std::string_view text) override {
        status.at(static_cast<std::size_t>(panel)) = std::string(text);
    }
    void setStatusHint(std::string_view text) override { hint = std::string(text); }
    void setPollTimerEnabled(bool enabled) override {
        timerEnabled = enabled;
        if (onTimerSwitched)
            onTimerSwitched(enabled);
    }

    Colour colour(int tag) const { return indicators.at(static_cast<std::size_t>(tag)).value; }
    void setColour(int tag, Colour c) { indicators.at(static_cast<std::size_t>(tag)).value = c; }

    // Typing as a person does: the first key replaces the selected text, the rest append.
    template <typename KeyUp>
    void typeOverSelection(EntryField field, std::string_view keys, KeyUp keyUp) {
        std::string typed;
        for (char key : keys) {
            typed = (typed.empty() ? std::string() : text(field)) + key;
            setText(field, typed);
            keyUp();
        }
    }

    std::array<Field, LineCount + 1> indicators{};
    std::array<Field, 3> entries{};
    std::map<EntryField, std::string> texts = {
        {EntryField::Edit1, "0"}, {EntryField::Edit2, "0"}, {EntryField::Edit3, "0"}};
    std::array<std::string, 2> status = {"Не готов", ""};
    std::string hint;
    bool timerEnabled = false;
    std::function<void(bool enabled)> onTimerSwitched;

private:
    std::vector<Component> m_components;
};
