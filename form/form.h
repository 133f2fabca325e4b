#pragma once

#include "panel.h"
#include "panel_view.h"
#include "poll_ticker.h"
#include "port_problem.h"

#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class Field;
class QLabel;
class QPushButton;

// What the window asks of the application around it.
struct FormHooks {
    std::function<void()> openHelpDocument;
    std::function<void()> openMakerPage;
    std::function<void()> quit;
    std::function<void(const QString& message)> reportError;
};

struct FormSetup {
    PortAcquisitionFailure acquisition;
    QString caption;
    FormHooks hooks;
    PortReacquirer reacquirePort = {}; // Reset's second try at a port the start could not take
    PortExplainer explainPort = {};    // the hint's look at the machine when the port is not ready
};

// One row of the window's component table, in the window's component order.
struct ComponentRow {
    enum class Kind { Label, Picture, StatusBar, Button, Field, GroupBox };
    enum class Font { Window, Bold, Heading };

    QString name = {};
    Kind kind = Kind::Label;
    QRect place = {}; // at 96 dpi; a group box child's place is inside the group box
    QString text = {};
    Font font = Font::Window;
    std::optional<Colour> colour = std::nullopt;
    int tab = -1; // among siblings; -1: takes no focus
    int tag = 0;
    bool inGroup = false;
    int maxLength = 0;
    bool enabled = true;
    QString labelFor = {};       // the field a label names, for assistive technology
    QString accessibleName = {}; // where the caption alone would not say what it does
};

std::vector<ComponentRow> componentTable();

inline constexpr int ClientWidth = 544;
inline constexpr int ClientHeight = 471;

// How long a shown window waits for its first activation before it starts up without one: a
// Wayland compositor need not activate a new window at all.
inline constexpr std::chrono::milliseconds StartWithoutActivationDelay{200};

// The main window.
class TFrm final : public QWidget, private PanelView {
    Q_OBJECT

public:
    TFrm(PortAccess& port, FormSetup setup, QWidget* parent = nullptr);
    ~TFrm() override;

    // The component with this name, as the component table names it.
    QWidget* component(const QString& name) const;
    const Panel& panel() const { return m_panel; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // PanelView
    std::vector<Component> components() override;
    std::string text(EntryField field) const override;
    void setText(EntryField field, std::string_view text) override;
    void setStatusPanelText(int panel, std::string_view text) override;
    void setStatusHint(std::string_view hint) override;
    void setPollTimerEnabled(bool enabled) override;

    void createComponents();
    void bindEvents();
    Field* entry(EntryField field) const;
    QLabel* statusPanel(int panel) const;
    void run(const std::function<void()>& handler);

    void startUp();
    void btnCloseClick();
    void FormActivate();
    void FormDestroy();

    struct Placed {
        QWidget* widget;
        int tag;
    };

    FormHooks m_hooks;
    Panel m_panel;
    PollTicker m_timer1;
    std::vector<Placed> m_components;
    std::array<Field*, 3> m_entries{};
    std::array<QLabel*, 2> m_statusPanels{};
    QTimer m_startWithoutActivation; // armed at the first exposure
    bool m_started = false;
    bool m_exposed = false;
    bool m_shown = false;
};
