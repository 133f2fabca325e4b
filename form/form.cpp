/*
 * Builds the panel's window from a table of component rows and connects its widgets to the panel
 * logic. The constructor creates the widgets first and then binds events, because binding finds
 * them by object name. User actions, timer ticks, start-up and shutdown pass through run(), which
 * keeps exceptions from reaching Qt. The logic in m_panel works back on the window through the
 * text, status and timer setters at the end. Start-up waits for the first activation or, failing
 * that, for a short delay after the window is first exposed.
 */
#include "form.h"

#include "fields.h"
#include "frame_hints.h"
#include "qt_text.h"
#include "texts.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>
#include <exception>

namespace {

using Kind = ComponentRow::Kind;
using Font = ComponentRow::Font;

constexpr int LineHeight = 13; // a line of text in the window's font
constexpr int WindowFontPixels = 11;
constexpr int HeadingFontPixels = 13;
constexpr int StatusPanel0Width = 100;

// Where the lines of each register stand: indicators in a column, labels right of them.
struct Column {
    int left;
    int labelWidth; // with a two-digit pin
    int firstTag;
};

// The first tag turns a line's tag into a row number: tag 11 in the control column is row 11 - 9 =
// 2. Status is answered after the switch, so that each path returns a value.
Column columnOf(Register reg) {
    switch (reg) {
    case Register::Data:
        return {24, 50, 1};
    case Register::Control:
        return {120, 60, 9};
    case Register::Status:
        break;
    }
    return {224, 57, 13};
}

constexpr int DigitWidth = 6; // a digit in the window's font

int labelWidth(const Line& line) {
    // A one-digit pin needs one digit less: a data label is 50 wide for pin 10 or above and 44 for
    // pin 9 or below.
    return columnOf(line.reg).labelWidth - (line.pin < 10 ? DigitWidth : 0);
}

constexpr Colour Navy = 0x000080;
constexpr Colour Blue = 0x0000FF;
constexpr Colour Green = 0x008000;
constexpr Colour Orange = 0xFF8000;

QFont windowFont() {
    QFont font;
    // The panel was drawn in MS Sans Serif; Liberation Sans is the closest face Debian has.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(WindowFontPixels);
    return font;
}

} // namespace

// The order of rows matters to createComponents(): the group box must come before the rows marked
// inGroup, which are parented to the box made so far. The names matter too, since bindEvents() and
// the label buddies look widgets up by them.
std::vector<ComponentRow> componentTable() {
    std::vector<ComponentRow> table;
    for (const Line& line : LineMap) {
        const Column column = columnOf(line.reg);
        const int row = line.tag - column.firstTag;
        // For tag 11, row 2 of the control column, the label stands at x = 120 + 32 = 152 and y =
        // 48 + 48 = 96.
        table.push_back({.name = QStringLiteral("Label%1").arg(line.tag),
                         .kind = Kind::Label,
                         .place = {column.left + 32, 48 + 24 * row, labelWidth(line), 13},
                         .text = QString::fromStdString(pinLabel(line))});
    }
    table.push_back({.name = "Label18",
                     .kind = Kind::Label,
                     .place = {24, 16, 283, 16},
                     .text = qtText(texts::Heading),
                     .font = Font::Heading,
                     .colour = Navy});
    table.push_back({.name = "Label19",
                     .kind = Kind::Label,
                     .place = {136, 200, 178, 26},
                     .text = qtText(texts::PinNote),
                     .colour = Blue});
    table.push_back({.name = "Image1", .kind = Kind::Picture, .place = {336, 40, 185, 345}});
    table.push_back({.name = "Status", .kind = Kind::StatusBar, .place = {0, 445, 544, 26}});
    table.push_back({.name = "btnClose",
                     .kind = Kind::Button,
                     .place = {432, 400, 89, 33},
                     .text = qtText(texts::CloseButton),
                     .colour = colours::Red,
                     .tab = 1});
    table.push_back({.name = "BitBtn1",
                     .kind = Kind::Button,
                     .place = {24, 400, 97, 33},
                     .text = qtText(texts::ResetButton),
                     .colour = Blue,
                     .tab = 2});
    for (const Line& line : LineMap) {
        const Column column = columnOf(line.reg);
        const int row = line.tag - column.firstTag;
        // The field stands 8 pixels above its label's top: row 2 gives 40 + 48 = 88 against 96.
        // Tab positions follow the tags from 3 upwards, behind the two buttons at 1 and 2; a tag
        // of 17 gives 19, just ahead of the group box at 20.
        table.push_back({.name = qtText(line.field),
                         .kind = Kind::Field,
                         .place = {column.left, 40 + 24 * row, 24, 21},
                         .tab = 2 + line.tag,
                         .tag = line.tag});
    }
    table.push_back({.name = "GroupBox1",
                     .kind = Kind::GroupBox,
                     .place = {24, 248, 289, 137},
                     .text = qtText(texts::ManualGroup),
                     .tab = 20});
    // Places of rows in the group count from the group box's corner, not the window's.
    table.push_back({.name = "Label20",
                     .kind = Kind::Label,
                     .place = {144, 40, 98, 13},
                     .text = qtText(texts::DataLimit),
                     .colour = colours::Red,
                     .inGroup = true,
                     .labelFor = "Edit1"});
    table.push_back({.name = "Label21",
                     .kind = Kind::Label,
                     .place = {144, 72, 102, 13},
                     .text = qtText(texts::ControlLimit),
                     .colour = Green,
                     .inGroup = true,
                     .labelFor = "Edit2"});
    table.push_back({.name = "Label22",
                     .kind = Kind::Label,
                     .place = {144, 104, 99, 13},
                     .text = qtText(texts::StatusLimit),
                     .colour = Orange,
                     .inGroup = true,
                     .labelFor = "Edit3"});
    // Tab positions in the group form a sequence of their own, so this 0 orders the field among
    // its siblings and does not put it before the Close button.
    table.push_back({.name = "Edit1",
                     .kind = Kind::Field,
                     .place = {16, 32, 113, 21},
                     .text = "0",
                     .font = Font::Bold,
                     .tab = 0,
                     .inGroup = true,
                     .maxLength = 3});
    table.push_back({.name = "Edit2",
                     .kind = Kind::Field,
                     .place = {16, 64, 113, 21},
                     .text = "0",
                     .font = Font::Bold,
                     .tab = 1,
                     .inGroup = true,
                     .maxLength = 2});
    table.push_back({.name = "Edit3",
                     .kind = Kind::Field,
                     .place = {16, 96, 113, 21},
                     .text = "0",
                     .font = Font::Bold,
                     .tab = 2,
                     .inGroup = true,
                     .maxLength = 2,
                     .enabled = false});
    table.push_back({.name = "Button1",
                     .kind = Kind::Button,
                     .place = {224, 400, 89, 33},
                     .text = qtText(texts::ReadButton),
                     .tab = 21});
    table.push_back({.name = "BitBtn2",
                     .kind = Kind::Button,
                     .place = {376, 400, 33, 33},
                     .text = qtText(texts::HelpButton),
                     .font = Font::Bold,
                     .colour = Green,
                     .tab = 22,
                     .accessibleName = qtText(texts::HelpButtonName)});
    return table;
}

TFrm::TFrm(PortAccess& port, FormSetup setup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_hooks(std::move(setup.hooks))
    , m_panel(*this, port, setup.acquisition, std::move(setup.reacquirePort),
              std::move(setup.explainPort))
    , m_timer1(PollPeriod, this)
    , m_startWithoutActivation(this) {
    setWindowTitle(setup.caption.isEmpty() ? qtText(texts::Caption) : setup.caption);
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // Places are in logical pixels: Qt's high-DPI scaling grows them with the font.
    setFixedSize(ClientWidth, ClientHeight);

    // Installed before any field exists: Qt keeps the accessible interface it first makes for a
    // widget, so a factory that comes later would be passed over for that field.
    installIndicatorAccessibility();
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_startWithoutActivation.setObjectName(QStringLiteral("StartWithoutActivation"));
    m_startWithoutActivation.setSingleShot(true);
    m_startWithoutActivation.setInterval(StartWithoutActivationDelay);
    connect(&m_startWithoutActivation, &QTimer::timeout, this, [this] { startUp(); });

    createComponents();
    bindEvents();
}

TFrm::~TFrm() {
    // Runs in the destructor's body, while the panel, the hooks and the child widgets still exist,
    // and through run() because an exception must not leave a destructor.
    run([this] { FormDestroy(); });
}

// Searches the widgets made from table rows by object name and gives null for an unknown one. The
// labels inside the status bar are not among them.
QWidget* TFrm::component(const QString& name) const {
    for (const Placed& placed : m_components)
        if (placed.widget->objectName() == name)
            return placed.widget;
    return nullptr;
}

// Walks the table once to make, style and place the widgets, then again to tie labels to their
// fields, and last sets the focus order. The two chains collect pairs of tab position and widget,
// one for the window and one for the group box.
void TFrm::createComponents() {
    QWidget* group = nullptr;
    std::vector<std::pair<int, QWidget*>> topChain;
    std::vector<std::pair<int, QWidget*>> groupChain;

    const std::vector<ComponentRow> table = componentTable();
    for (const ComponentRow& row : table) {
        // A row marked inGroup that came before the group box would land on the window itself.
        QWidget* parent = row.inGroup && group ? group : this;
        QWidget* widget = nullptr;
        switch (row.kind) {
        case Kind::Label: {
            auto* label = new QLabel(row.text, parent);
            // Two lines need 26 pixels: the pin note is exactly 26 high and wraps, while the
            // heading at 16 stays on one line.
            if (row.place.height() >= 2 * LineHeight) // room for two lines: the text wraps
                label->setWordWrap(true);
            widget = label;
            break;
        }
        case Kind::Picture: {
            auto* picture = new Picture(parent);
            picture->setPictures(QPixmap(QStringLiteral(":/connector.jpg")),
                                 QPixmap(QStringLiteral(":/connector@2x.jpg")));
            picture->setAccessibleName(qtText(texts::PictureName));
            picture->setAccessibleDescription(qtText(texts::PictureDescription));
            connect(picture, &Picture::clicked, this, [this] { run(m_hooks.openMakerPage); });
            widget = picture;
            break;
        }
        case Kind::StatusBar: {
            auto* bar = new QStatusBar(parent);
            bar->setSizeGripEnabled(false);
            bar->setFont(QApplication::font("QStatusBar"));
            for (int panel = 0; panel < 2; ++panel) {
                auto* label = new QLabel(panel == 0 ? qtText(texts::NotReady) : QString(), bar);
                label->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
                // The bar owns the label; the pointer is kept so that the status setters need no
                // lookup.
                m_statusPanels.at(static_cast<std::size_t>(panel)) = label;
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                label->setAlignment(Qt::AlignCenter);
                if (panel == 0) {
                    label->setFixedWidth(StatusPanel0Width);
                    bar->addWidget(label);
                } else {
                    // The stretch factor gives this panel the width that the fixed first one
                    // leaves.
                    bar->addWidget(label, 1);
                }
            }
            widget = bar;
            break;
        }
        case Kind::Button: {
            auto* button = new QPushButton(row.text, parent);
            // Enter clicks the focused button only; there is no default button.
            button->setAutoDefault(true);
            widget = button;
            break;
        }
        case Kind::Field: {
            auto* field = new Field(parent);
            // Before anything can ask for its accessible interface, which is made only once.
            if (row.tag > 0)
                field->showLine(lineByTag(row.tag));
            field->setText(row.text);
            if (row.maxLength > 0)
                field->setMaxLength(row.maxLength);
            if (row.tag > 0) {
                // Read-only keeps typed text out of an indicator, yet it can still take the focus,
                // which Space needs to reach an output.
                field->setReadOnly(true);
                field->setContextMenuPolicy(Qt::NoContextMenu);
                field->setCursor(lineByTag(row.tag).clickable ? Qt::PointingHandCursor
                                                              : Qt::ForbiddenCursor);
            } else {
                // The Field constructor paints the background black, the colour of a low line. An
                // entry shows no level, so it gets the application's normal background back.
                QPalette palette = field->palette();
                palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
                field->setPalette(palette);
            }
            widget = field;
            break;
        }
        case Kind::GroupBox:
            group = new QGroupBox(row.text, parent);
            widget = group;
            break;
        }

        widget->setObjectName(row.name);
        if (!row.accessibleName.isEmpty())
            widget->setAccessibleName(row.accessibleName);
        widget->setGeometry(row.place);
        widget->setEnabled(row.enabled);
        if (row.font != Font::Window) {
            // Starts from the font inherited from the window, so the heading changes the size
            // alone and the bold rows keep the window's size.
            QFont font = widget->font();
            if (row.font == Font::Heading)
                font.setPixelSize(HeadingFontPixels);
            else
                font.setBold(true);
            widget->setFont(font);
        }
        if (row.colour) {
            // Labels draw their text with WindowText and buttons with ButtonText; setting both
            // serves either kind without asking which it is.
            QPalette palette = widget->palette();
            const QColor colour = QColor::fromRgb(*row.colour);
            palette.setColor(QPalette::WindowText, colour);
            palette.setColor(QPalette::ButtonText, colour);
            widget->setPalette(palette);
        }
        // Has to follow the font, since the size is measured in it. The top-left corner from the
        // table stays and its width and height give way; a wrapping label keeps the table's size,
        // which decides where its lines break.
        if (row.kind == Kind::Label && !static_cast<QLabel*>(widget)->wordWrap())
            widget->adjustSize(); // labels size themselves to their texts
        // A row with a negative tab position stays out of the chains.
        if (row.tab >= 0 && row.kind != Kind::GroupBox)
            (row.inGroup ? groupChain : topChain).emplace_back(row.tab, widget);
        // The null entry marks where the group's own chain is to be spliced in.
        if (row.kind == Kind::GroupBox)
            topChain.emplace_back(row.tab, nullptr); // its children take its place
        m_components.push_back({widget, row.tag});
    }
    // A second pass, because a label may come before its field in the table: Label20 is made long
    // before Edit1, and a buddy must exist when it is set.
    for (const ComponentRow& row : table)
        if (!row.labelFor.isEmpty())
            static_cast<QLabel*>(component(row.name))->setBuddy(component(row.labelFor));

    // The panel reaches these on every tick: looked up once.
    m_entries = {static_cast<Field*>(component(QStringLiteral("Edit1"))),
                 static_cast<Field*>(component(QStringLiteral("Edit2"))),
                 static_cast<Field*>(component(QStringLiteral("Edit3")))};

    // The keyboard focus order: by tab position, the group box's children in its place.
    const auto byTab = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(topChain.begin(), topChain.end(), byTab);
    std::stable_sort(groupChain.begin(), groupChain.end(), byTab);
    std::vector<QWidget*> chain;
    // With the table's positions the result is the two buttons at 1 and 2, the line fields from 3,
    // then Edit1, Edit2 and Edit3 in place of the group at 20, and the buttons at 21 and 22.
    for (const auto& [tab, widget] : topChain) {
        if (widget)
            chain.push_back(widget);
        else
            for (const auto& [groupTab, child] : groupChain)
                chain.push_back(child);
    }
    // Qt takes the order as pairs, each call placing the second widget after the first, so the
    // pairs have to be given from front to back.
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    if (!chain.empty())
        chain.front()->setFocus();
}

void TFrm::bindEvents() {
    // The cast is unchecked: a name passed here must belong to a Button row of the table.
    const auto button = [this](const char* name) {
        return static_cast<QPushButton*>(component(QString::fromLatin1(name)));
    };
    connect(button("btnClose"), &QPushButton::clicked, this,
            [this] { run([this] { btnCloseClick(); }); });
    connect(button("BitBtn1"), &QPushButton::clicked, this,
            [this] { run([this] { m_panel.BitBtn1Click(); }); });
    connect(button("Button1"), &QPushButton::clicked, this,
            [this] { run([this] { m_panel.Button1Click(); }); });
    // A hook goes to run() directly, which treats an unset one as nothing to do.
    connect(button("BitBtn2"), &QPushButton::clicked, this,
            [this] { run(m_hooks.openHelpDocument); });
    connect(entry(EntryField::Edit1), &Field::keyReleased, this,
            [this] { run([this] { m_panel.Edit1KeyUp(); }); });
    connect(entry(EntryField::Edit2), &Field::keyReleased, this,
            [this] { run([this] { m_panel.Edit2KeyUp(); }); });
    connect(entry(EntryField::Edit3), &Field::keyReleased, this,
            [this] { run([this] { m_panel.Edit2KeyUp(); }); });
    connect(&m_timer1, &PollTicker::ticked, this,
            [this] { run([this] { m_panel.Timer1Timer(); }); });

    // Only outputs react to a click. The weight and tag are copied into the handler, so it does
    // not refer to the loop's variable later.
    for (const Line& line : LineMap) {
        if (!line.clickable)
            continue;
        auto* field = static_cast<Field*>(component(qtText(line.field)));
        connect(field, &Field::clicked, this, [this, weight = line.weight, tag = line.tag] {
            run([this, weight, tag] { m_panel.ToggleLine(weight, tag); });
        });
    }
}

// Every handler runs here: an error that escapes one is reported, and the program goes on.
void TFrm::run(const std::function<void()>& handler) {
    // An empty function is allowed, so callers may pass optional hooks without testing them.
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception& error) {
        // The message is decoded as text in the system's local 8-bit encoding. Without a
        // reportError hook the error is dropped and the program still goes on.
        if (m_hooks.reportError)
            m_hooks.reportError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        if (m_hooks.reportError)
            m_hooks.reportError(qtText(texts::UnknownError));
    }
}

bool TFrm::event(QEvent* event) {
    // Comes with each activation, also after a dialog closes; startUp() lets just the first one
    // through.
    if (event->type() == QEvent::WindowActivate)
        startUp();
    return QWidget::event(event);
}

bool TFrm::eventFilter(QObject* watched, QEvent* event) {
    QWindow* window = windowHandle();
    // The native window is watched because expose events go to it and not to the widget. An expose
    // event can also mean that the window was hidden, hence the isExposed() test.
    if (watched == window && event->type() == QEvent::Expose && !m_exposed &&
        window->isExposed()) {
        m_exposed = true;
        // One exposure is enough, so the filter takes itself off; the delay then leaves time for a
        // normal activation to come first.
        window->removeEventFilter(this);
        if (!m_started)
            m_startWithoutActivation.start();
    }
    // The event is only observed here and goes on to the window as usual.
    return QWidget::eventFilter(watched, event);
}

// The start-up runs once: at the first activation, or, for a window that was shown and never
// activated, soon after it first appeared on the screen.
void TFrm::startUp() {
    if (m_started)
        return;
    // Set before the work begins: if FormActivate() opens a dialog and the window is activated
    // again meanwhile, the start-up does not run a second time. It is not repeated after an error
    // either.
    m_started = true;
    m_startWithoutActivation.stop();
    run([this] { FormActivate(); });
}

void TFrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native window exists and is not mapped yet: the window manager reads the hints on map.
    askForTitleOnlyFrame(windowHandle());
    if (m_shown)
        return;
    m_shown = true;
    if (QWindow* window = windowHandle())
        window->installEventFilter(this);
    if (const QScreen* screen = this->screen()) {
        // Centres the frame rather than the client area, within the part of the screen that task
        // bars and docks leave free.
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Without a window manager nobody activates a new window: ask for it ourselves.
    QTimer::singleShot(0, this, [this] {
        if (!m_started && isVisible())
            activateWindow();
    });
}

void TFrm::btnCloseClick() {
    QMessageBox box(QMessageBox::NoIcon, qtText(texts::ExitCaption), qtText(texts::ExitQuestion),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setWindowModality(Qt::ApplicationModal);
    // exec() waits in an event loop of its own, so timers and other events are still handled while
    // the question is open. Any answer but Yes leaves the window as it was.
    if (box.exec() == QMessageBox::Yes && m_hooks.quit)
        m_hooks.quit();
}

void TFrm::FormActivate() {
    m_panel.FormActivate();
}

void TFrm::FormDestroy() {
    m_panel.FormDestroy();
}

// Lists the widgets in table order. The cast yields null for labels, buttons and other widgets
// that are not fields, so the reader of the list has to expect null; the three entries are fields
// too and come with a pointer.
std::vector<Component> TFrm::components() {
    std::vector<Component> list;
    list.reserve(m_components.size());
    for (const Placed& placed : m_components)
        list.push_back({placed.tag, dynamic_cast<Field*>(placed.widget)});
    return list;
}

Field* TFrm::entry(EntryField field) const {
    // The enumerator's value is the index, so m_entries must be filled in the order of EntryField.
    // at() throws on a value outside the array.
    return m_entries.at(static_cast<std::size_t>(field));
}

QLabel* TFrm::statusPanel(int panel) const {
    return m_statusPanels.at(static_cast<std::size_t>(panel));
}

std::string TFrm::text(EntryField field) const {
    // The text comes out as UTF-8.
    return entry(field)->text().toStdString();
}

void TFrm::setText(EntryField field, std::string_view text) {
    Field* edit = entry(field);
    const QString value = qtText(text);
    // Setting a line edit's text moves the cursor to the end and drops the selection, even when
    // the text is the same, so an equal text is left alone.
    if (edit->text() != value)
        edit->setText(value);
}

void TFrm::setStatusPanelText(int panel, std::string_view text) {
    QLabel* label = statusPanel(panel);
    const QString value = qtText(text);
    // An unchanged text is not set again, which spares the label needless updates. The null test
    // covers a call made before the status bar exists.
    if (label && label->text() != value)
        label->setText(value);
}

void TFrm::setStatusHint(std::string_view hint) {
    // The hint appears as the tool tip of the second, wide panel; an empty hint removes it.
    if (QLabel* label = statusPanel(1))
        label->setToolTip(qtText(hint));
}

void TFrm::setPollTimerEnabled(bool enabled) {
    if (enabled)
        m_timer1.start();
    else
        m_timer1.stop();
}
