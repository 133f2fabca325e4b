/*
 * Drives the window TFrm with Qt mouse and key events and checks what reaches the port and what
 * the user sees. Window bundles a shown form with its Hooks; below it lies a RecordingPort where
 * exact accesses matter, or a SimulatedPort with a LoopbackPlug where outputs should light status
 * lines. Clicks and keys take effect on the outputs at once, while status lines follow at a later
 * PollTicker tick, so tests wait for those with the QTRY macros. Tests that compare accesses
 * usually clear port.calls after start-up, so that the probe is not counted.
 */
#include "form.h"
#include "message_box_watch.h"
#include "no_port.h"
#include "port_hints.h"
#include "qt_text.h"
#include "recording_port.h"
#include "shell.h"
#include "simulated_port.h"
#include "texts.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace {

// Stands in for the outside effects of the window: the callbacks only count or collect, so a quit
// or an opened page does not touch the test process. The callbacks from make() capture this, so a
// Hooks object must stay in place and outlive the form that holds them.
struct Hooks {
    int help = 0;
    int maker = 0;
    int quit = 0;
    QStringList errors;

    FormHooks make() {
        return {.openHelpDocument = [this] { ++help; },
                .openMakerPage = [this] { ++maker; },
                .quit = [this] { ++quit; },
                .reportError = [this](const QString& message) { errors << message; }};
    }
};

// A port whose status register fails like a broken driver would, once armed.
class ThrowingPort final : public PortAccess {
public:
    void Out32(std::uint16_t port, std::uint8_t value) override { m_inner.Out32(port, value); }
    std::uint8_t Inp32(std::uint16_t port) override {
        // Only the status register fails. Outputs can still be written and read back, so a test
        // can show that the rest of the window goes on working.
        if (armed && port == drv::StatusPort)
            throw std::runtime_error("status register unreadable");
        return m_inner.Inp32(port);
    }
    // Starts false so that the start-up probe and the first polls succeed. It is looked at on each
    // read, so clearing it makes the port answer again at once.
    bool armed = false;

private:
    SimulatedPort m_inner;
};

// A shown, activated window over a port.
class Window {
public:
    // Shows the window and waits for its activation, which is what triggers the probe, so a test
    // normally starts with the port already checked. The outcome is kept in active for the test to
    // verify, because a QVERIFY in here would leave only the constructor and not the test.
    explicit Window(PortAccess& port, PortAcquisitionFailure acquisition = {})
        : frm(port, {.acquisition = acquisition, .caption = {}, .hooks = hooks.make()}) {
        frm.show();
        active = QTest::qWaitForWindowActive(&frm);
    }

    QWidget* field(const char* name) const { return frm.component(QString::fromLatin1(name)); }
    // Gives null when the component is not a QLineEdit, so a wrong name shows up at the first use
    // of the pointer.
    QLineEdit* edit(const char* name) const {
        return qobject_cast<QLineEdit*>(frm.component(QString::fromLatin1(name)));
    }
    QPushButton* button(const char* name) const {
        return qobject_cast<QPushButton*>(frm.component(QString::fromLatin1(name)));
    }
    // Found by object name among the form's children; the ticker is not a widget and so is not
    // looked up through component().
    PollTicker* timer() const { return frm.findChild<PollTicker*>(QStringLiteral("Timer1")); }
    // Each key click lets due events run, so a tick's status read could fall between the calls
    // a test compares.
    void stopPolling() { timer()->stop(); }
    // The panels are numbered from 0: panel 0 shows the state of the program, panel 1 the state of
    // the port or the result of the last entry.
    QLabel* statusPanel(int n) const {
        return frm.findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(n));
    }
    // The cast is to a reference, so a component that is not an Indicator throws std::bad_cast
    // instead of yielding a colour.
    Colour colour(const char* name) const {
        return dynamic_cast<const Indicator&>(*frm.component(QString::fromLatin1(name))).colour();
    }
    // Keys sent to the QWindow take the platform's route: Qt passes them to whichever widget has
    // the focus, and Tab moves it. Keys sent straight to a widget would skip that choice. The
    // handle exists because the constructor has already shown the form.
    QWindow* window() { return frm.windowHandle(); }

    // Must stay above frm: the form's initialiser calls hooks.make(), and members are destroyed in
    // reverse order, so the callbacks' target outlives the form.
    Hooks hooks;
    TFrm frm;
    bool active = false;
};

// What assistive technology reads of a widget, through Qt's accessibility interface.
QString accessibleText(QWidget* widget, QAccessible::Text text) {
    // The interface belongs to Qt's accessibility cache and must not be deleted here. A widget
    // without one gives a marker text, so the comparison fails with a readable message instead of
    // a crash.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(text) : QStringLiteral("<no interface>");
}

// Each component's place as the window was designed (96 dpi), in the window's component order;
// a group box child's place is inside the group box.
struct DesignedPlace {
    const char* name;
    int left;
    int top;
    int width;
    int height;
};
// Written out separately from componentTable(), so that a place changed there by accident fails
// placesAsDesigned. The two are matched by index, so a new component needs a row at the same
// position in both; Data0, for example, is at index 23. Edit1 at (16, 32) lies in GroupBox1 at
// (24, 248), which puts it at (40, 280) in the window.
constexpr DesignedPlace DesignedPlaces[] = {
    {"Label1", 56, 48, 44, 13},     {"Label2", 56, 72, 44, 13},       {"Label3", 56, 96, 44, 13},
    {"Label4", 56, 120, 44, 13},    {"Label5", 56, 144, 44, 13},      {"Label6", 56, 168, 44, 13},
    {"Label7", 56, 192, 44, 13},    {"Label8", 56, 216, 44, 13},      {"Label9", 152, 48, 54, 13},
    {"Label10", 152, 72, 60, 13},   {"Label11", 152, 96, 60, 13},     {"Label12", 152, 120, 60, 13},
    {"Label13", 256, 48, 57, 13},   {"Label14", 256, 72, 57, 13},     {"Label15", 256, 96, 57, 13},
    {"Label16", 256, 120, 57, 13},  {"Label17", 256, 144, 57, 13},    {"Label18", 24, 16, 283, 16},
    {"Label19", 136, 200, 178, 26}, {"Image1", 336, 40, 185, 345},    {"Status", 0, 445, 544, 26},
    {"btnClose", 432, 400, 89, 33}, {"BitBtn1", 24, 400, 97, 33},     {"Data0", 24, 40, 24, 21},
    {"Data1", 24, 64, 24, 21},      {"Data2", 24, 88, 24, 21},        {"Data3", 24, 112, 24, 21},
    {"Data4", 24, 136, 24, 21},     {"Data5", 24, 160, 24, 21},       {"Data6", 24, 184, 24, 21},
    {"Data7", 24, 208, 24, 21},     {"Control0", 120, 40, 24, 21},    {"Control1", 120, 64, 24, 21},
    {"Control2", 120, 88, 24, 21},  {"Control3", 120, 112, 24, 21},   {"Status0", 224, 40, 24, 21},
    {"Status1", 224, 64, 24, 21},   {"Status2", 224, 88, 24, 21},     {"Status3", 224, 112, 24, 21},
    {"Status4", 224, 136, 24, 21},  {"GroupBox1", 24, 248, 289, 137}, {"Label20", 144, 40, 98, 13},
    {"Label21", 144, 72, 102, 13},  {"Label22", 144, 104, 99, 13},    {"Edit1", 16, 32, 113, 21},
    {"Edit2", 16, 64, 113, 21},     {"Edit3", 16, 96, 113, 21},       {"Button1", 224, 400, 89, 33},
    {"BitBtn2", 376, 400, 33, 33},
};

// Eats the window's activations, as a compositor does that never activates a new window.
class ActivationBlocker final : public QObject {
protected:
    // Returning true ends the delivery, so the form does not see the activation. Other events
    // return false and pass, so the window is still shown and exposed as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() == QEvent::WindowActivate;
    }
};

// Counts probes by their write of 0x0B to the control register. Entering 0 in Edit2 writes the
// same byte, so the count stands for probes only where no control entry or reset has run.
int probes(const RecordingPort& port) {
    return int(std::count(port.calls.begin(), port.calls.end(), written(0x37A, 0x0B)));
}

// Replaces the content of an entry field key by key. Selecting the old text first makes the first
// key overwrite it: typing 200 over "0" gives "2", "20" and "200", not "0200". Each click includes
// the key release, and it is the release that runs the entry, so one write is expected per key.
// The keys must be Latin-1 characters.
void typeInto(Window& w, const char* name, const QString& keys) {
    QLineEdit* edit = w.edit(name);
    edit->setFocus();
    edit->selectAll();
    for (const QChar key : keys)
        QTest::keyClick(w.window(), key.toLatin1());
}

} // namespace

// A slot whose name ends in _data supplies the rows for the slot without that ending. In each test
// the port is declared before the form, so it is still there while the form and its ticker are
// being destroyed.
class FormTest : public QObject {
    Q_OBJECT

private slots:
    void startUpRunsOnFirstActivationOnly();
    void startUpWithoutActivation();
    void clicksOnIndicators_data();
    void clicksOnIndicators();
    void doubleClickFlipsOnce();
    void spaceOnAFocusedIndicator_data();
    void spaceOnAFocusedIndicator();
    void indicatorsTellTheirPinAndLevel_data();
    void indicatorsTellTheirPinAndLevel();
    void entriesAndStatusLineAreReadable();
    void typingThroughKeyEvents_data();
    void typingThroughKeyEvents();
    void tabIntoEdit2RunsTheControlEntry();
    void autoRepeatCountsOnce();
    void programTextRunsNothing();
    void edit1RefusesAFourthCharacter();
    void enterOnFirstFocusAsksToExit_data();
    void enterOnFirstFocusAsksToExit();
    void escapeDoesNothing();
    void windowManagerCloseEndsWithoutQuestion();
    void shutdownTouchesNoPort();
    void layoutFitsTheClientArea();
    void placesAsDesigned_data();
    void placesAsDesigned();
    void labelsFitTheirTexts();
    void focusOrder();
    void grabShowsColoursInPlace();
    void statusHintSaysWhy();
    void resetButtonTakesThePortAgain();
    void linksOpen();
    void errorInHandlerIsReportedAndProgramGoesOn();
    void loopbackDemoLightsStatusLines();
};

// Construction alone must leave the port untouched. The first activation probes once and starts
// the poll; a second one, brought about by handing the focus to another window and back, must do
// neither again.
void FormTest::startUpRunsOnFirstActivationOnly() {
    auto port = passingPort();
    TFrm frm(port, {});
    QCOMPARE(probes(port), 0);
    QVERIFY(!frm.findChild<PollTicker*>(QStringLiteral("Timer1"))->isActive());

    frm.show();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    QCOMPARE(probes(port), 1);
    const drv* device = frm.panel().Device.get();

    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    frm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    // Nor once more when the wait for an activation, begun at the exposure, would have ended.
    auto* startTimer = frm.findChild<QTimer*>(QStringLiteral("StartWithoutActivation"));
    QVERIFY(startTimer);
    // The fallback timer has to run out within the test. Otherwise a second start caused by it
    // could come after the checks and go unnoticed.
    QTRY_VERIFY(!startTimer->isActive());
    QCOMPARE(probes(port), 1);
    // An unchanged address shows that the driver object was kept and not created anew.
    QCOMPARE(frm.panel().Device.get(), device);

    PollTicker* timer = frm.findChild<PollTicker*>(QStringLiteral("Timer1"));
    QVERIFY(timer->isActive());
    // A 41 ms period means about 24 status reads a second (1000 / 41).
    QCOMPARE(timer->period(), std::chrono::milliseconds(41));
}

void FormTest::startUpWithoutActivation() {
    auto port = passingPort();
    TFrm frm(port, {});
    ActivationBlocker blocker;
    // Installed before show(), because the activation could otherwise arrive before the filter is
    // in place.
    frm.installEventFilter(&blocker);
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    // No activation reaches the form, so the probe comes from the StartWithoutActivation timer,
    // and the test has to wait for it.
    QTRY_COMPARE(probes(port), 1);
    QCOMPARE(frm.findChild<QLabel*>(QStringLiteral("StatusPanel0"))->text(), qtText(texts::Ready));
    QCOMPARE(frm.findChild<QLabel*>(QStringLiteral("StatusPanel1"))->text(),
             qtText(texts::PortReady));
    QVERIFY(frm.findChild<PollTicker*>(QStringLiteral("Timer1"))->isActive());

    // The activation that comes at last starts nothing more.
    frm.removeEventFilter(&blocker);
    // The platform may already regard frm as active, since only the event was swallowed.
    // Activating another window in between makes sure that frm gets a new activation event.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    frm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    QCOMPARE(probes(port), 1);
}

// The written byte is the whole register. Data3 alone is bit 3, so 8 is written. Control1 has the
// weight 2, and the control register takes ControlCode(2), that is 2 ^ 0x0B = 0x09.
void FormTest::clicksOnIndicators_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("releaseInside");
    QTest::addColumn<int>("writes"); // -1: nothing written
    QTest::newRow("Data3 left click") << "Data3" << int(Qt::LeftButton) << true << 8;
    QTest::newRow("Control1 left click") << "Control1" << int(Qt::LeftButton) << true << 0x09;
    QTest::newRow("released outside") << "Data3" << int(Qt::LeftButton) << false << -1;
    QTest::newRow("right button") << "Data3" << int(Qt::RightButton) << true << -1;
    QTest::newRow("middle button") << "Data5" << int(Qt::MiddleButton) << true << -1;
    QTest::newRow("status field ignores clicks") << "Status2" << int(Qt::LeftButton) << true << -1;
}

// Press and release are sent separately so that a row can let go outside the field. The complete
// call list is compared, so a left click must cause exactly one write, and the other rows must
// leave the port alone.
void FormTest::clicksOnIndicators() {
    QFETCH(QString, name);
    QFETCH(int, button);
    QFETCH(bool, releaseInside);
    QFETCH(int, writes);

    auto port = passingPort();
    Window w(port);
    QVERIFY(w.active);
    port.calls.clear();
    QWidget* field = w.frm.component(name);
    const auto mouse = Qt::MouseButton(button);
    QTest::mousePress(field, mouse, {}, field->rect().center());
    // The fields are 24 by 21 pixels, so (-8, 40) lies left of and below the field. Leaving the
    // field before letting go cancels the click.
    QTest::mouseRelease(field, mouse, {}, releaseInside ? field->rect().center() : QPoint(-8, 40));

    // The result of find_if is used without a check, so each name in the rows must occur in
    // LineMap.
    const auto& line = *std::find_if(LineMap.begin(), LineMap.end(),
                                     [&](const Line& l) { return qtText(l.field) == name; });
    const Colour shown = w.colour(name.toLatin1().constData());
    // A low line is black; a raised one takes the colour LineMap gives it. Lines start low after
    // the probe, so one flip means raised.
    QCOMPARE(shown, writes >= 0 ? line.onColour : colours::Black);
    std::vector<RecordingPort::Call> expected;
    if (writes >= 0)
        expected.push_back(written(line.reg == Register::Data ? 0x378 : 0x37A, uint8_t(writes)));
    QCOMPARE(port.calls, expected);
}

// A double click counts as one flip. If the second release flipped as well, the writes would be 1
// and 0 and Data0 would end up black again.
void FormTest::doubleClickFlipsOnce() {
    auto port = passingPort();
    Window w(port);
    port.calls.clear();
    // Through the window, as the platform delivers it: press, release, press, double-click,
    // release.
    const QPoint centre = w.field("Data0")->geometry().center();
    // Data0 sits directly on the form, so its geometry is already in window coordinates and needs
    // no mapping.
    QTest::mouseDClick(w.window(), Qt::LeftButton, {}, centre);
    QCOMPARE(w.colour("Data0"), colours::Red);
    QCOMPARE(port.writesTo(drv::DataPort), std::vector<uint8_t>{1});
    QCOMPARE(w.edit("Edit1")->text(), "1");
}

// Data5 carries the weight 32. Its three repeats would be an even number of extra presses and
// releases only by chance of the count, so the single expected write is what proves that repeats
// are ignored.
void FormTest::spaceOnAFocusedIndicator_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pressedHere"); // false: pressed on BitBtn1, then Tab came here
    QTest::addColumn<int>("repeats");      // auto-repeated press/release pairs while held
    QTest::addColumn<int>("writes");       // -1: nothing written
    QTest::newRow("Data3") << "Data3" << true << 0 << 8;
    QTest::newRow("Control1") << "Control1" << true << 0 << 0x09;
    QTest::newRow("held Space flips once") << "Data5" << true << 3 << 32;
    QTest::newRow("status field ignores Space") << "Status2" << true << 0 << -1;
    QTest::newRow("pressed before the focus came") << "Data0" << false << 0 << -1;
}

void FormTest::spaceOnAFocusedIndicator() {
    QFETCH(QString, name);
    QFETCH(bool, pressedHere);
    QFETCH(int, repeats);
    QFETCH(int, writes);

    auto port = passingPort();
    Window w(port);
    QWidget* field = w.frm.component(name);
    (pressedHere ? field : w.button("BitBtn1"))->setFocus();
    port.calls.clear();

    QTest::keyPress(w.window(), Qt::Key_Space);
    for (int i = 0; i < repeats; ++i) {
        // The last argument marks the event as auto-repeat. QTest's key functions send ordinary
        // presses, so a held key has to be built by hand and sent straight to the field.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
        QApplication::sendEvent(field, &release);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
        QApplication::sendEvent(field, &press);
    }
    // Tab moves from BitBtn1 to Data0, next in the focus order, while Space is still down. Data0
    // then gets a release without having had the press and must not flip.
    if (!pressedHere)
        QTest::keyClick(w.window(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyRelease(w.window(), Qt::Key_Space);

    // As a click would: the colour, the entry field and the one write.
    const auto& line = *std::find_if(LineMap.begin(), LineMap.end(),
                                     [&](const Line& l) { return qtText(l.field) == name; });
    const bool data = line.reg == Register::Data;
    QCOMPARE(w.colour(name.toLatin1().constData()), writes >= 0 ? line.onColour : colours::Black);
    // The entry field shows the plain weight, not the register byte: after Control1 flips, Edit2
    // reads "2" although 0x09 went to the port.
    QCOMPARE(w.edit(data ? "Edit1" : "Edit2")->text(),
             writes >= 0 ? QString::number(line.weight) : QStringLiteral("0"));
    std::vector<uint8_t> expected;
    if (writes >= 0)
        expected.push_back(uint8_t(writes));
    // Only writes are compared, so status reads by the ticker during the key events do not disturb
    // the result.
    QCOMPARE(port.writesTo(data ? drv::DataPort : drv::ControlPort), expected);
    QVERIFY(port.writesTo(data ? drv::ControlPort : drv::DataPort).empty());
    QVERIFY(!QApplication::activeModalWidget()); // and no button took the Space
}

// The spoken name holds the line, its connector pin and its level, so each row gives the text for
// both levels. An output is raised by its own click; a status input needs an output wired to it by
// the plug.
void FormTest::indicatorsTellTheirPinAndLevel_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("raisedBy"); // the output whose click lights this line
    QTest::addColumn<QString>("low");
    QTest::addColumn<QString>("high");
    QTest::newRow("Data3") << "Data3"
                           << "Data3"
                           << "Data3, контакт 5: низкий"
                           << "Data3, контакт 5: высокий";
    QTest::newRow("Control1") << "Control1"
                              << "Control1"
                              << "Control1, контакт 14: низкий"
                              << "Control1, контакт 14: высокий";
    // The loopback plug wires D2 (pin 4) to pin 12.
    QTest::newRow("Status2") << "Status2"
                             << "Data2"
                             << "Status2, контакт 12: низкий"
                             << "Status2, контакт 12: высокий";
}

void FormTest::indicatorsTellTheirPinAndLevel() {
    QFETCH(QString, name);
    QFETCH(QString, raisedBy);
    QFETCH(QString, low);
    QFETCH(QString, high);
    const bool output = !name.startsWith("Status");

    // The plug is attached before the window opens, so the first status reads already see the
    // wiring.
    SimulatedPort port;
    port.attach(std::make_shared<LoopbackPlug>());
    Window w(port);
    QWidget* field = w.frm.component(name);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
    QVERIFY(face);
    // A check box, one that toggles for an output, a read-only one for an input: no text to edit
    // in either.
    QCOMPARE(face->role(), QAccessible::CheckBox);
    QVERIFY(!face->textInterface());
    QVERIFY(!face->editableTextInterface());
    QVERIFY(face->state().checkable);
    QVERIFY(!face->state().editable);
    QCOMPARE(bool(face->state().readOnly), !output);
    // An input may have no action interface at all; the null check then gives false, which is the
    // expected value for it.
    QCOMPARE(face->actionInterface() && face->actionInterface()->actionNames().contains(
                                            QAccessibleActionInterface::toggleAction()),
             output);

    QCOMPARE(accessibleText(field, QAccessible::Name), low);
    QVERIFY(!face->state().checked);
    QCOMPARE(accessibleText(field, QAccessible::Description),
             qtText(output ? texts::OutputUse : texts::InputUse));

    QTest::mouseClick(w.frm.component(raisedBy), Qt::LeftButton);
    // An output changes with the click, but Status2 changes only after a tick has read the port.
    // Waiting covers both kinds of row.
    QTRY_COMPARE(accessibleText(field, QAccessible::Name), high);
    QVERIFY(face->state().checked);

    // The reader's own toggle, where there is one, flips the line as a click does.
    QAccessibleInterface* raiser = QAccessible::queryAccessibleInterface(w.frm.component(raisedBy));
    // raisedBy names an output in each row, so the interface for the toggle action is there even
    // when the line under test is an input.
    raiser->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QTRY_COMPARE(accessibleText(field, QAccessible::Name), low);
    QVERIFY(!face->state().checked);
}

// Checks the texts a screen reader gets for the entries, the buttons, the picture and the status
// line, and that they follow the window's state instead of staying as they were at start-up.
void FormTest::entriesAndStatusLineAreReadable() {
    SimulatedPort port;
    port.attach(std::make_shared<LoopbackPlug>());
    Window w(port);
    QCOMPARE(accessibleText(w.edit("Edit1"), QAccessible::Name), "Data порт (max 255)");
    QCOMPARE(accessibleText(w.edit("Edit2"), QAccessible::Name), "Control порт (max 15)");
    QCOMPARE(accessibleText(w.edit("Edit3"), QAccessible::Name), "Status порт (max 31)");
    QCOMPARE(accessibleText(w.edit("Edit3"), QAccessible::Value), "0");

    // "?" is named for what it does; the picture says what it shows.
    QCOMPARE(w.button("BitBtn2")->text(), "?");
    QCOMPARE(accessibleText(w.button("BitBtn2"), QAccessible::Name), "Справка");
    QWidget* picture = w.field("Image1");
    QCOMPARE(QAccessible::queryAccessibleInterface(picture)->role(), QAccessible::Graphic);
    QCOMPARE(accessibleText(picture, QAccessible::Name), qtText(texts::PictureName));
    QCOMPARE(accessibleText(picture, QAccessible::Description), qtText(texts::PictureDescription));

    QTest::mouseClick(w.field("Data2"), Qt::LeftButton); // lights Status2 through the plug
    // Data2 comes back on Status2, whose weight is 4. The value appears in Edit3 after a tick,
    // hence the wait.
    QTRY_COMPARE(accessibleText(w.edit("Edit3"), QAccessible::Value), "4");

    QCOMPARE(accessibleText(w.statusPanel(0), QAccessible::Name), "Готов");
    QCOMPARE(accessibleText(w.statusPanel(1), QAccessible::Name), "LPT порт готов к работе.");
    typeInto(w, "Edit1", "1");
    QCOMPARE(accessibleText(w.statusPanel(1), QAccessible::Name), "Данные установлены.");

    // A port that is not ready: the hint is the panel's description.
    RecordingPort failing;
    // Two things are wrong for this window: the port could not be acquired, and the RecordingPort
    // without registers fails the probe. The hint names the first as the cause.
    Window notReady(failing, {PortProblem::PermissionDenied, EACCES});
    QCOMPARE(accessibleText(notReady.statusPanel(1), QAccessible::Name),
             "Ошибка: LPT порт не готов.");
    // The expected hint is built without the errno, so only the beginning is compared.
    QVERIFY(accessibleText(notReady.statusPanel(1), QAccessible::Description)
                .startsWith(qtText(portHint({PortProblem::PermissionDenied}))));
}

// Each key runs the entry, so the writes list one value per key. 300 gives 3 and 30, then exceeds
// 255 and falls back to 0. For Edit2 the values are coded: 1 gives 0x0A and 12 gives 0x07, while
// 16 is above 15, so 0 is entered and written as 0x0B. Characters that are no number also end as
// 0.
void FormTest::typingThroughKeyEvents_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<QString>("text");
    QTest::newRow("200 in Edit1") << "Edit1"
                                  << "200" << QList<int>{2, 20, 200} << "200";
    QTest::newRow("300 in Edit1") << "Edit1"
                                  << "300" << QList<int>{3, 30, 0} << "0";
    QTest::newRow("$ in Edit1") << "Edit1"
                                << "$" << QList<int>{0} << "0";
    QTest::newRow("- in Edit1") << "Edit1"
                                << "-" << QList<int>{0} << "0";
    QTest::newRow("12 in Edit2") << "Edit2"
                                 << "12" << QList<int>{0x0A, 0x07} << "12";
    QTest::newRow("16 in Edit2") << "Edit2"
                                 << "16" << QList<int>{0x0A, 0x0B} << "0";
}

void FormTest::typingThroughKeyEvents() {
    QFETCH(QString, edit);
    QFETCH(QString, keys);
    QFETCH(QList<int>, writes);
    QFETCH(QString, text);

    auto port = passingPort();
    Window w(port);
    // The check of the last call at the end holds only if no tick adds a status read after the
    // entry.
    w.stopPolling();
    port.calls.clear();
    const QByteArray name = edit.toLatin1();
    typeInto(w, name.constData(), keys);

    const auto values = port.writesTo(edit == "Edit1" ? drv::DataPort : drv::ControlPort);
    QCOMPARE(QList<int>(values.begin(), values.end()), writes);
    QCOMPARE(w.edit(name.constData())->text(), text);
    QCOMPARE(w.statusPanel(1)->text(), qtText(texts::DataSet));

    // Backspace empties the field: its release runs the entry too.
    QTest::keyClick(w.window(), Qt::Key_End);
    // Edit1 takes three characters, so three Backspaces are enough: "200", "20", "2", then empty,
    // which the entry turns into "0". The loop stops there, and does not run at all for rows that
    // already ended at "0".
    for (int i = 0; i < 3 && w.edit(name.constData())->text() != "0"; ++i)
        QTest::keyClick(w.window(), Qt::Key_Backspace);
    QCOMPARE(w.edit(name.constData())->text(), "0");
    QCOMPARE(port.calls.back(), read(0x37A, 0x0B)); // the entry ran and read the outputs back
}

// Tab is pressed in Edit1 but released in Edit2, because the press has moved the focus. As the
// release runs the entry of the field that gets it, Edit2 writes its value again although nothing
// was typed there, and Edit1 writes nothing.
void FormTest::tabIntoEdit2RunsTheControlEntry() {
    auto port = passingPort();
    Window w(port);
    typeInto(w, "Edit2", "5");
    w.edit("Edit1")->setFocus();
    w.stopPolling();
    port.calls.clear();
    // typeInto has already put the DataSet text there. Emptying the panel shows that the Tab
    // itself sets it again.
    w.frm.findChild<QLabel*>(QStringLiteral("StatusPanel1"))->setText(QString());

    QTest::keyClick(w.window(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.edit("Edit2"));
    // 5 is written as 5 ^ 0x0B = 0x0E. The read after it still gives 0x0B, because RecordingPort
    // answers with the value set for the register and not with the last write.
    QCOMPARE(port.calls, (std::vector{written(0x37A, drv::ControlCode(5)), read(0x378, 0x00),
                                      read(0x37A, 0x0B)}));
    QCOMPARE(w.statusPanel(1)->text(), qtText(texts::DataSet));
}

// A held key types one character per press, repeated or not, but the entry waits for the real
// release. Three presses make "111", and only that final number is written, not 1 and 11 on the
// way.
void FormTest::autoRepeatCountsOnce() {
    auto port = passingPort();
    Window w(port);
    QLineEdit* edit1 = w.edit("Edit1");
    edit1->setFocus();
    edit1->selectAll();
    port.calls.clear();

    QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QApplication::sendEvent(edit1, &press);
    for (int i = 0; i < 2; ++i) {
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"), true);
        QApplication::sendEvent(edit1, &release);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"), true);
        QApplication::sendEvent(edit1, &repeat);
    }
    QVERIFY(port.writesTo(drv::DataPort).empty());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QApplication::sendEvent(edit1, &release);
    QCOMPARE(edit1->text(), "111");
    QCOMPARE(port.writesTo(drv::DataPort), std::vector<uint8_t>{111});
}

// A change of text alone must not write to the port. If it did, the "2" put into Edit1 after the
// click on Data1, and the "0" after the reset, would each cause a further write.
void FormTest::programTextRunsNothing() {
    auto port = passingPort();
    Window w(port);
    port.calls.clear();
    QTest::mouseClick(w.field("Data1"), Qt::LeftButton); // the program writes "2" into Edit1
    QTest::mouseClick(w.button("BitBtn1"), Qt::LeftButton);
    QCOMPARE(port.writesTo(drv::DataPort), (std::vector<uint8_t>{2, 0}));

    port.calls.clear();
    w.edit("Edit1")->setText("100"); // as a paste with the mouse would
    // Lets events already queued run, so that a write deferred by the text change would show up
    // before the check.
    QTest::qWait(0);
    QVERIFY(port.writesTo(drv::DataPort).empty());
    w.edit("Edit1")->setFocus();
    // The release of any key runs the entry, even an arrow key that changes no text, and so the
    // pasted 100 is picked up here.
    QTest::keyClick(w.window(), Qt::Key_Right);
    QCOMPARE(port.writesTo(drv::DataPort), std::vector<uint8_t>{100});
}

// The surplus key is dropped and the text before it stays valid: "1234" leaves 123, and "123" in
// the two-character Edit2 leaves 12.
void FormTest::edit1RefusesAFourthCharacter() {
    auto port = passingPort();
    Window w(port);
    typeInto(w, "Edit1", "1234");
    QCOMPARE(w.edit("Edit1")->text(), "123");
    QCOMPARE(port.writesTo(drv::DataPort).back(), 123);
    typeInto(w, "Edit2", "123");
    QCOMPARE(w.edit("Edit2")->text(), "12");
    // ControlValue holds the plain number; the coded form, 0x07 for 12, exists only at the port.
    QCOMPARE(w.frm.panel().ControlValue, 12);
}

void FormTest::enterOnFirstFocusAsksToExit_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("quits");
    QTest::newRow("No goes on") << int(QMessageBox::No) << 0;
    QTest::newRow("Yes ends") << int(QMessageBox::Yes) << 1;
}

// The Close button has the focus when the window opens, so Enter without any other input leads to
// the exit question. Both answers are tried, and neither may write to the port or disturb the
// poll.
void FormTest::enterOnFirstFocusAsksToExit() {
    QFETCH(int, answer);
    QFETCH(int, quits);

    auto port = passingPort();
    Window w(port);
    QCOMPARE(QApplication::focusWidget(), w.button("btnClose"));
    const uint8_t data = w.frm.panel().DataValue;
    port.calls.clear();

    MessageBoxWatch box;
    // The answer is arranged beforehand because the box is modal: the key click returns only after
    // the box has been closed.
    box.answerWith(QMessageBox::StandardButton(answer));
    QTest::keyClick(w.window(), Qt::Key_Return);
    QVERIFY(box.seen);
    QCOMPARE(box.title, qtText(texts::ExitCaption));
    QCOMPARE(box.text, qtText(texts::ExitQuestion));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.defaultButton, QMessageBox::Yes);
    QCOMPARE(box.modality, Qt::ApplicationModal);
    // Quitting goes through the hook, which only counts here, so the window stays usable for the
    // checks below even after Yes.
    QCOMPARE(w.hooks.quit, quits);

    // Nothing was written and the start-up did not run again; the poll goes on.
    QVERIFY(port.writesTo(drv::DataPort).empty());
    QVERIFY(port.writesTo(drv::ControlPort).empty());
    QCOMPARE(w.frm.panel().DataValue, data);
    QVERIFY(w.timer()->isActive());
    const auto polls = port.calls.size();
    // Ticks add status reads to the log, so a growing log shows that the poll really runs and is
    // not merely marked active.
    QTRY_VERIFY(port.calls.size() > polls);

    // Space has to lead to the same question. A fresh watch is used so that seen cannot still be
    // set from the first box.
    MessageBoxWatch space;
    space.answerWith(QMessageBox::No);
    w.button("btnClose")->setFocus();
    QTest::keyClick(w.window(), Qt::Key_Space);
    QVERIFY(space.seen);
}

void FormTest::escapeDoesNothing() {
    auto port = passingPort();
    Window w(port);
    QTest::keyClick(w.window(), Qt::Key_Escape);
    QVERIFY(w.frm.isVisible());
    QCOMPARE(w.hooks.quit, 0);
    QVERIFY(!QApplication::activeModalWidget());
}

void FormTest::windowManagerCloseEndsWithoutQuestion() {
    auto port = passingPort();
    Window w(port);
    // Closing the last window ends the message loop; nothing stands in the way.
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
    // This way out does not use the quit hook, which belongs to the Close button. The program ends
    // because Qt leaves its loop once the last window has closed.
    QVERIFY(w.frm.close());
    QVERIFY(!w.frm.isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(w.hooks.quit, 0);
}

void FormTest::shutdownTouchesNoPort() {
    auto port = passingPort();
    {
        Window w(port);
        QVERIFY(w.timer()->isActive());
        QTest::mouseClick(w.field("Data6"), Qt::LeftButton);
        // No event runs between this point and the end of the block, so a call found afterwards
        // can come only from the destruction of the window.
        port.calls.clear();
    }
    QVERIFY(port.calls.empty()); // the outputs keep their last values
}

// Compares the live widgets with componentTable(). Labels are checked by position only because
// they size themselves to their text; the others must match the whole rectangle. Each widget must
// also lie inside its parent.
void FormTest::layoutFitsTheClientArea() {
    auto port = passingPort();
    Window w(port);
    QCOMPARE(w.frm.size(), QSize(ClientWidth, ClientHeight));
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    QCOMPARE(w.frm.minimumSize(), w.frm.maximumSize());

    const QRect client = w.frm.rect();
    std::vector<QWidget*> top;
    for (const ComponentRow& row : componentTable()) {
        QWidget* widget = w.frm.component(row.name);
        QVERIFY2(widget, qPrintable(row.name));
        QVERIFY2(widget->parentWidget()->rect().contains(widget->geometry()), qPrintable(row.name));
        if (!row.inGroup)
            QVERIFY2(client.contains(widget->geometry()), qPrintable(row.name));
        if (row.kind != ComponentRow::Kind::Label)
            QCOMPARE(widget->geometry(), row.place);
        else
            QCOMPARE(widget->pos(), row.place.topLeft());
    }
    // None overlaps another of the same parent: the designed places keep them apart.
    for (const QObject* parent :
         {static_cast<QObject*>(&w.frm), static_cast<QObject*>(w.frm.component("GroupBox1"))}) {
        QList<QWidget*> children;
        for (const ComponentRow& row : componentTable())
            if (w.frm.component(row.name)->parent() == parent)
                children << w.frm.component(row.name);
        for (int i = 0; i < children.size(); ++i)
            for (int j = i + 1; j < children.size(); ++j)
                QVERIFY2(!children[i]->geometry().intersects(children[j]->geometry()),
                         qPrintable(children[i]->objectName() + " / " + children[j]->objectName()));
    }
    const QString expectedCaption = qtText(texts::Caption);
    QCOMPARE(w.frm.windowTitle(), expectedCaption);
    const Qt::WindowFlags flags = w.frm.windowFlags();
    // The title bar remains, but without the system menu and without buttons to close, minimise or
    // maximise.
    QVERIFY(!(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                       Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint)));
    QVERIFY(flags & Qt::WindowTitleHint);
}

// The tag of each row is the component's name, which the test reads back, and the index leads to
// the matching entry in componentTable().
void FormTest::placesAsDesigned_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QRect>("designed");
    int index = 0;
    for (const DesignedPlace& place : DesignedPlaces)
        QTest::newRow(place.name) << index++
                                  << QRect(place.left, place.top, place.width, place.height);
}

void FormTest::placesAsDesigned() {
    QFETCH(int, index);
    QFETCH(QRect, designed);

    // componentTable() returns by value, so the copy is kept in a local variable; row refers into
    // it until the end of the test.
    const std::vector<ComponentRow> table = componentTable();
    // Checked before the lookup: a component missing from either list would otherwise shift the
    // rows after it and fail them with misleading messages.
    QCOMPARE(table.size(), std::size(DesignedPlaces));
    const ComponentRow& row = table.at(std::size_t(index));
    QCOMPARE(row.name, QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(row.place, designed);

    auto port = passingPort();
    Window w(port);
    QWidget* widget = w.frm.component(row.name);
    QVERIFY(widget);
    if (row.kind == ComponentRow::Kind::Label)
        QCOMPARE(widget->pos(), designed.topLeft()); // a label sizes itself to its text
    else
        QCOMPARE(widget->geometry(), designed);
}

void FormTest::labelsFitTheirTexts() {
    auto port = passingPort();
    Window w(port);
    for (const ComponentRow& row : componentTable()) {
        if (row.kind != ComponentRow::Kind::Label)
            continue;
        auto* label = qobject_cast<QLabel*>(w.frm.component(row.name));
        QCOMPARE(label->text(), row.text);
        const QFontMetrics metrics(label->font());
        // A wrapped label has a fixed width, so its height decides whether the text fits. For a
        // single line the width of the text decides.
        if (label->wordWrap()) {
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                     qPrintable(row.name));
        } else {
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(row.name));
            // The font may be one pixel taller than the label, as long as the text still fits in
            // width.
            QVERIFY2(metrics.height() <= label->height() + 1, qPrintable(row.name));
        }
    }
}

// Tab has to visit the two buttons, then the indicators in LineMap order, then the remaining
// entries and buttons, and return to btnClose. Edit3, which only displays the status value, is not
// a stop.
void FormTest::focusOrder() {
    auto port = passingPort();
    Window w(port);
    QStringList expected = {"btnClose", "BitBtn1"};
    for (const Line& line : LineMap)
        expected << qtText(line.field);
    expected << "Edit1"
             << "Edit2"
             << "Button1"
             << "BitBtn2";

    QStringList order;
    QWidget* widget = w.button("btnClose");
    QCOMPARE(QApplication::focusWidget(), widget);
    for (int i = 0; i < expected.size(); ++i) {
        // The name is noted before Tab is pressed, so the last press leads past BitBtn2 and closes
        // the circle.
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(w.window(), Qt::Key_Tab);
    }
    QCOMPARE(order, expected);
    QCOMPARE(QApplication::focusWidget(), widget); // round again
}

void FormTest::grabShowsColoursInPlace() {
    SimulatedPort port;
    port.attach(std::make_shared<LoopbackPlug>());
    Window w(port);
    QTest::mouseClick(w.field("Data3"), Qt::LeftButton);
    QTest::mouseClick(w.field("Control2"), Qt::LeftButton);
    // Status3 is fed by Data3 through the plug and lights up after a tick. Without this wait the
    // picture could be taken while it is still black.
    QTRY_COMPARE(w.colour("Status3"), colours::Yellow);

    const QImage image = w.frm.grab().toImage();
    const auto pixelAt = [&](const char* name) {
        const QPoint centre = w.frm.component(QString::fromLatin1(name))->geometry().center();
        // The grab is in device pixels and the geometry in logical ones. Data3 has its centre at
        // (35, 122), which becomes (70, 244) at a ratio of 2. The mask removes the alpha byte, so
        // the value can be compared with a colour constant.
        return image.pixelColor(centre * image.devicePixelRatio()).rgb() & 0xFFFFFF;
    };
    QCOMPARE(pixelAt("Data3"), colours::Red);
    QCOMPARE(pixelAt("Data4"), colours::Black);
    QCOMPARE(pixelAt("Control2"), colours::Lime);
    QCOMPARE(pixelAt("Status3"), colours::Yellow);
    QCOMPARE(pixelAt("Status0"), colours::Black);
}

// The window hands Reset's second try at the port to the panel.
void FormTest::resetButtonTakesThePortAgain() {
    // Stands for the failed first attempt: the window opens on it and reports that the port is not
    // ready until Reset brings a working one.
    NoPort none;
    Hooks hooks;
    int tries = 0;
    TFrm frm(none, {.acquisition = {PortProblem::NoPort, ENOENT},
                    .caption = {},
                    .hooks = hooks.make(),
                    .reacquirePort = [&] {
                        ++tries;
                        // Ownership of the new port passes to the caller. The empty second member
                        // says that nothing went wrong this time, so the hint must disappear along
                        // with the error text.
                        return AcquiredPort{std::make_unique<SimulatedPort>(), {}};
                    }});
    frm.show();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    auto* status = frm.findChild<QLabel*>(QStringLiteral("StatusPanel1"));
    QCOMPARE(status->text(), qtText(texts::PortNotReady));

    QTest::mouseClick(qobject_cast<QPushButton*>(frm.component(QStringLiteral("BitBtn1"))),
                      Qt::LeftButton);
    // One click on Reset makes exactly one attempt, and opening the window has made none.
    QCOMPARE(tries, 1);
    QCOMPARE(status->text(), qtText(texts::PortReady));
    QVERIFY(status->toolTip().isEmpty());
}

void FormTest::statusHintSaysWhy() {
    RecordingPort port; // fails the probe
    Window w(port, {PortProblem::PermissionDenied, EACCES});
    // Panel 0 speaks for the program and says ready even here; the failure of the port appears
    // only in panel 1.
    QCOMPARE(w.statusPanel(0)->text(), qtText(texts::Ready));
    QCOMPARE(w.statusPanel(1)->text(), qtText(texts::PortNotReady));
    QVERIFY(
        w.statusPanel(1)->toolTip().startsWith(qtText(portHint({PortProblem::PermissionDenied}))));
    QVERIFY(w.statusPanel(1)->toolTip().contains("lp"));

    auto good = passingPort();
    Window ready(good);
    QVERIFY(ready.statusPanel(1)->toolTip().isEmpty());
}

// Help and the picture open their targets through the hooks. The picture reacts to the left button
// alone, so the counter must stay at 1 after the right click.
void FormTest::linksOpen() {
    auto port = passingPort();
    Window w(port);
    QTest::mouseClick(w.button("BitBtn2"), Qt::LeftButton);
    QCOMPARE(w.hooks.help, 1);
    QWidget* picture = w.frm.component("Image1");
    QCOMPARE(picture->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(w.hooks.maker, 1);
    QTest::mouseClick(picture, Qt::RightButton, {}, QPoint(20, 20));
    QCOMPARE(w.hooks.maker, 1);
}

// An exception thrown in a handler has to end in an error box and leave the window usable. This is
// tried first with a single click and then with a tick that fails again and again.
void FormTest::errorInHandlerIsReportedAndProgramGoesOn() {
    ThrowingPort port;
    Hooks hooks;
    FormHooks formHooks = hooks.make();
    formHooks.reportError = showError; // the application's own error box
    TFrm frm(port, {.acquisition = {}, .caption = {}, .hooks = formHooks});
    frm.show();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    // With the ticker stopped, the click on Button1 is what reads the status register, so the
    // first box belongs to it alone.
    frm.findChild<PollTicker*>(QStringLiteral("Timer1"))->stop();
    port.armed = true;

    MessageBoxWatch box;
    box.answerWith(QMessageBox::Ok);
    QTest::mouseClick(qobject_cast<QPushButton*>(frm.component("Button1")), Qt::LeftButton);
    QVERIFY(box.seen);
    QCOMPARE(box.text, "status register unreadable");
    QCOMPARE(box.icon, QMessageBox::Critical);

    port.armed = false;
    QTest::mouseClick(frm.component("Data0"), Qt::LeftButton);
    QCOMPARE(frm.panel().DataValue, 1);

    // A tick that fails every time shows one box, not a new one per tick under the open one.
    // The ticker never re-enters a tick that is still running. The watcher runs inside the
    // box's own loop; it lets several periods pass, then answers.
    PollTicker* timer = frm.findChild<PollTicker*>(QStringLiteral("Timer1"));
    // -1 means not counted yet. The watcher sets the number once, and the wait further down uses
    // the change of sign as its signal.
    int boxes = -1;
    int looks = 0;
    QTimer watcher;
    watcher.setInterval(10);
    connect(&watcher, &QTimer::timeout, [&] {
        auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // 25 looks at 10 ms each keep the box open for about 250 ms, roughly six periods of the 41
        // ms ticker, so re-entered ticks would have had time to open more boxes.
        if (!open || ++looks < 25)
            return;
        if (boxes < 0) {
            boxes = 0;
            for (QWidget* widget : QApplication::topLevelWidgets())
                boxes += qobject_cast<QMessageBox*>(widget) && widget->isVisible() ? 1 : 0;
            // The port is healed before the box is answered; otherwise the next tick would fail
            // and open another one.
            port.armed = false;
        }
        // Outside the branch, so a further box, if there were one, would be closed as well and
        // could not block the test.
        open->button(QMessageBox::Ok)->click();
    });
    watcher.start();
    port.armed = true;
    timer->start();
    QTRY_VERIFY(boxes >= 0);
    QCOMPARE(boxes, 1);
    // Lets the box and the tick that opened it finish before the form and the captured variables
    // go out of scope.
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

// Goes the whole way from click to status display. The five data lines come back through the plug
// as 1 + 2 + 4 + 8 + 16 = 31; typing 2 then lowers all but Data1, which leaves Status1 lit.
void FormTest::loopbackDemoLightsStatusLines() {
    SimulatedPort port;
    port.attach(std::make_shared<LoopbackPlug>());
    Window w(port);
    QCOMPARE(w.statusPanel(1)->text(), qtText(texts::PortReady));
    for (const char* name : {"Data0", "Data1", "Data2", "Data3", "Data4"})
        QTest::mouseClick(w.field(name), Qt::LeftButton);
    QTRY_COMPARE(w.edit("Edit3")->text(), "31");
    typeInto(w, "Edit1", "2");
    QTRY_COMPARE(w.edit("Edit3")->text(), "2");
    QCOMPARE(w.colour("Status1"), colours::Yellow);
}

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(FormTest)
#include "tst_form.moc"
