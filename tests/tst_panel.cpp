/*
 * Drives the panel's logic without a window or hardware: a fake view keeps the texts, colours,
 * hint and timer state, and a fake port records accesses, simulates a plug or is absent. A test
 * usually starts the panel with FormActivate(), calls the handlers a window would call, and
 * compares the view, the stored values and the port's calls. The colours shown, the stored data
 * and control values and the port's registers are three separate states, and several tests set
 * them apart on purpose. The start itself writes to the port, so the call log is cleared before a
 * test compares it.
 */
#include "fake_view.h"
#include "no_port.h"
#include "number_text.h"
#include "panel.h"
#include "port_hints.h"
#include "recording_port.h"
#include "simulated_port.h"
#include "texts.h"

#include <QTest>

using std::uint8_t;

namespace {

// Yellow is a lit status line and black a dark line of whatever register. Lit outputs have other
// colours: red for data and lime for control.
constexpr auto Y = colours::Yellow;
constexpr auto B = colours::Black;

// A panel started over a port that passes the probe and reads back what is written.
struct Started {
    // The port is kept by reference and must outlive this object, so the tests declare it first.
    // Construction alone leaves the timer off; FormActivate() probes the port and starts the poll.
    explicit Started(PortAccess& port)
        : panel(view, port) {
        panel.FormActivate();
    }
    // Declared before the panel because members are built in this order: the panel takes a
    // reference to the view, and on destruction it goes first, while the view still exists.
    FakeView view;
    Panel panel;
};

// QCOMPARE wants the same type on both sides, and the view keeps std::string.
std::string str(std::string_view text) {
    return std::string(text);
}

} // namespace

// Each test, and each row of a table, builds its own port and view, so the order of the slots
// doesn't matter. A slot ending in _data supplies the rows for the test it is named after.
class PanelTest : public QObject {
    Q_OBJECT

private slots:
    void startUpFillsTheIndicatorTable();
    void startUpWithoutPort();
    void rawPathAsRootIsSaid_data();
    void rawPathAsRootIsSaid();
    void startUpHint_data();
    void startUpHint();
    void startUpHintFromALookAtTheMachine();
    void shutdownStopsThePollBeforeFreeingTheDriver();

    void pollStatus_data();
    void pollStatus();
    void pollValueNeverAbove31();
    void pollWhileDisabledShowsEveryLineLow();

    void showOutputs_data();
    void showOutputs();
    void readPortsWhileDisabledOnlyPolls();

    void toggleSequence();
    void toggleFollowsColourWithoutCarrying_data();
    void toggleFollowsColourWithoutCarrying();
    void toggleWhileDisabled();

    void typing_data();
    void typing();
    void typedTextStaysAsTyped();
    void entryOfEveryShortText_data();
    void entryOfEveryShortText();

    void conversion_data();
    void conversion();

    void resetAfterFailedStartUp();
    void portStoppingToAnswerIsReported_data();
    void portStoppingToAnswerIsReported();
    void resetTakesThePortAgain();
    void resetWithoutAPortStillShowsNoLevels_data();
    void resetWithoutAPortStillShowsNoLevels();
    void resetRetryOnlyMissingTheDeviceKeepsTheStartsReason_data();
    void resetRetryOnlyMissingTheDeviceKeepsTheStartsReason();
    void typingWhileDisabledSaysThePortIsNotReady_data();
    void typingWhileDisabledSaysThePortIsNotReady();
    void loopbackClickShowsAtNextPoll();
};

void PanelTest::startUpFillsTheIndicatorTable() {
    auto port = passingPort();
    Started s(port);
    // The table is indexed by tag, counted from 1: tags 1 to 8 are the data lines, 9 to 12 the
    // control lines and 13 to 17 the status lines. The pointers themselves are compared, so
    // swapped lines would show.
    for (int tag = 1; tag <= LineCount; ++tag)
        QCOMPARE(s.panel.Indicators[tag], &s.view.indicators[tag]);
    // The entry fields must not get into the table, or a pass over the indicators would recolour a
    // text field.
    for (const auto& entry : s.view.entries)
        QVERIFY(std::find(s.panel.Indicators.begin(), s.panel.Indicators.end(), &entry) ==
                s.panel.Indicators.end());
    QCOMPARE(s.view.status[0], str(texts::Ready));
    QCOMPARE(s.view.status[1], str(texts::PortReady));
    QVERIFY(s.view.hint.empty());
    QVERIFY(s.view.timerEnabled);
}

// The note about root stands by itself when the port is ready and goes on a second line, after the
// reason, when the probe failed. The last row shows that a ready port otherwise gets no hint.
void PanelTest::rawPathAsRootIsSaid_data() {
    QTest::addColumn<bool>("rawAsRoot");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QString>("hint");

    const QString note = QString::fromUtf8(texts::HintRawAsRoot);
    QTest::newRow("raw as root, ready") << true << true << note;
    QTest::newRow("raw as root, probe failed")
        << true << false << QString::fromUtf8(texts::HintProbeFailed) + "\n" + note;
    QTest::newRow("otherwise, ready: no hint") << false << true << "";
}

// Started as root without ppdev, the window says that it reached the registers as root.
void PanelTest::rawPathAsRootIsSaid() {
    QFETCH(bool, rawAsRoot);
    QFETCH(bool, passes);
    QFETCH(QString, hint);

    auto passing = passingPort();
    RecordingPort failing; // reads all ones
    // The two ports are different classes, so the conditional needs one side cast to the common
    // base before it can yield a reference.
    PortAccess& port = passes ? static_cast<PortAccess&>(passing) : failing;
    FakeView view;
    // No problem is set here, which means that a port was acquired; the flag for root is the one
    // thing that differs from a plain start.
    PortAcquisitionFailure acquisition;
    acquisition.rawAsRoot = rawAsRoot;
    Panel panel(view, port, acquisition);
    panel.FormActivate();
    QCOMPARE(view.status[1], str(passes ? texts::PortReady : texts::PortNotReady));
    QCOMPARE(QString::fromStdString(view.hint), hint);
}

void PanelTest::startUpWithoutPort() {
    NoPort port;
    FakeView view;
    // Checked before FormActivate(): a panel that is only constructed says it is not ready and
    // doesn't poll.
    Panel panel(view, port, {PortProblem::NoPort, ENOENT});
    QCOMPARE(view.status[0], str(texts::NotReady));
    QVERIFY(!view.timerEnabled);

    panel.FormActivate();
    QCOMPARE(view.status[1], str(texts::PortNotReady));
    // The two status texts are independent: the first becomes ready once the start is over, while
    // the second tells about the port. The timer runs without a port as well.
    QCOMPARE(view.status[0], str(texts::Ready));
    QVERIFY(view.timerEnabled);
    QVERIFY(!panel.Device->Ready);
    QCOMPARE(panel.DataValue, 0);
    QCOMPARE(panel.ControlValue, 0);
    // The look at start is kept: all black, fields "0".
    for (int tag = 1; tag <= LineCount; ++tag)
        QCOMPARE(view.colour(tag), B);
    QCOMPARE(view.texts[EntryField::Edit1], "0");
}

void PanelTest::startUpHint_data() {
    // The first port's hint for the reason, without the system's error.
    const auto reasonOf = [](PortProblem problem) {
        // Built from the problem alone, with no error number, so the text is the part of the hint
        // that comes before the system's own message.
        return QString::fromStdString(portHint(PortAcquisitionFailure{problem}));
    };
    // The enum travels as int, which QTest can store without a metatype of its own; the test casts
    // it back.
    QTest::addColumn<int>("problem");
    QTest::addColumn<int>("osError");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no port") << int(PortProblem::NoPort) << ENOENT << reasonOf(PortProblem::NoPort);
    QTest::newRow("not in group lp")
        << int(PortProblem::PermissionDenied) << EACCES << reasonOf(PortProblem::PermissionDenied);
    QTest::newRow("another copy") << int(PortProblem::UsedByOtherCopy) << EWOULDBLOCK
                                  << reasonOf(PortProblem::UsedByOtherCopy);
    QTest::newRow("another program") << int(PortProblem::HeldByOtherProgram) << EINTR
                                     << reasonOf(PortProblem::HeldByOtherProgram);
    QTest::newRow("raw refused") << int(PortProblem::RawAccessRefused) << EPERM
                                 << reasonOf(PortProblem::RawAccessRefused);
    QTest::newRow("raw refused by kernel lockdown")
        << int(PortProblem::KernelLockdown) << EPERM << reasonOf(PortProblem::KernelLockdown);
    QTest::newRow("no ppdev, range owned by a driver")
        << int(PortProblem::OwnedByDriver) << ENOENT << reasonOf(PortProblem::OwnedByDriver);
    QTest::newRow("only a USB printer adapter")
        << int(PortProblem::PrinterOnlyAdapter) << 0 << reasonOf(PortProblem::PrinterOnlyAdapter);
    // No problem on acquisition means the port was taken, so the failed probe is the thing left to
    // explain.
    QTest::newRow("acquired but probe failed")
        << int(PortProblem::None) << 0 << QString::fromUtf8(texts::HintProbeFailed);
}

void PanelTest::startUpHint() {
    QFETCH(int, problem);
    QFETCH(int, osError);
    QFETCH(QString, expected);

    NoPort noPort;
    RecordingPort answering; // reads all ones: acquired, but not a parallel port
    // With no problem there has to be a port to probe, and this one answers all ones; in the other
    // rows the panel gets the port that isn't there.
    PortAccess& port =
        problem == int(PortProblem::None) ? static_cast<PortAccess&>(answering) : noPort;
    FakeView view;
    Panel panel(view, port, {PortProblem(problem), osError});
    panel.FormActivate();

    const QString hint = QString::fromStdString(view.hint);
    QVERIFY2(hint.startsWith(expected), qPrintable(hint));
    // Works both ways: the system's message must be in the hint when there is an error number, and
    // must be absent when the number is 0.
    QCOMPARE(hint.contains(QString::fromStdString(systemErrorText(osError))), osError != 0);
    QCOMPARE(view.status[1], str(texts::PortNotReady)); // the panel text stays as it is
}

// With an explainer (the window's: the port checks), the hint is what it makes of the start's
// failure; a ready port asks it nothing.
void PanelTest::startUpHintFromALookAtTheMachine() {
    // Shared by both panels below, so that a call from the second one would show as a second
    // entry.
    std::vector<std::pair<PortProblem, Verdict>> asked;
    const PortExplainer explain = [&](const PortAcquisitionFailure& failure, Verdict verdict) {
        asked.emplace_back(failure.problem, verdict);
        return std::string("Группа: user не в группе lp.");
    };
    NoPort noPort;
    FakeView view;
    // The empty argument before the explainer is the function that takes the port again; none is
    // offered here.
    Panel panel(view, noPort, {PortProblem::PermissionDenied, EACCES}, {}, explain);
    panel.FormActivate();
    QCOMPARE(view.hint, str("Группа: user не в группе lp."));
    QCOMPARE(asked.size(), std::size_t{1});
    QCOMPARE(asked.front().first, PortProblem::PermissionDenied);
    // The explainer gets both sides of the failure: why the port could not be taken, here the
    // missing rights, and how the probe over the absent port ended.
    QCOMPARE(asked.front().second.reason, Verdict::Reason::StoppedAnswering);

    auto port = passingPort();
    FakeView readyView;
    Panel ready(readyView, port, {}, {}, explain);
    ready.FormActivate();
    QCOMPARE(readyView.hint, std::string());
    // Still the one entry from the first panel: a port that passed the probe is not sent to the
    // explainer, and its hint is empty.
    QCOMPARE(asked.size(), std::size_t{1});
}

void PanelTest::shutdownStopsThePollBeforeFreeingTheDriver() {
    auto port = passingPort();
    Started s(port);
    port.calls.clear();
    bool deviceAliveWhenTimerStopped = false;
    // The driver is looked at in the very moment the timer is switched. Checking after
    // FormDestroy() could not tell which went first, and a poll between the two would use a freed
    // driver. If the timer were not switched off at all, the flag would stay false.
    s.view.onTimerSwitched = [&](bool enabled) {
        deviceAliveWhenTimerStopped = !enabled && s.panel.Device != nullptr;
    };
    s.panel.FormDestroy();
    QVERIFY(deviceAliveWhenTimerStopped); // the poll stops before the driver goes
    QVERIFY(!s.view.timerEnabled);
    QVERIFY(!s.panel.Device);
    QVERIFY(port.calls.empty()); // the outputs keep their last values

    // A panel that never started frees nothing.
    FakeView view;
    // Without FormActivate() this panel has not been started, and its shutdown must cope with that
    // and leave the port alone.
    Panel never(view, port);
    never.FormDestroy();
    QVERIFY(port.calls.empty());
}

void PanelTest::pollStatus_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<Colour>>("colours");
    QTest::addColumn<QString>("value");
    QTest::newRow("0x7F all high") << 0x7F << QList<Colour>{Y, Y, Y, Y, Y} << "31";
    QTest::newRow("0x87 all low") << 0x87 << QList<Colour>{B, B, B, B, B} << "0";
    QTest::newRow("0x0F line 0 and BUSY") << 0x0F << QList<Colour>{Y, B, B, B, Y} << "17";
    QTest::newRow("0x00 low bits zero: only line 4")
        << 0x00 << QList<Colour>{B, B, B, B, Y} << "16";
    QTest::newRow("0xFF lines 0-3") << 0xFF << QList<Colour>{Y, Y, Y, Y, B} << "15";
    QTest::newRow("0x78 all high, low bits zero") << 0x78 << QList<Colour>{Y, Y, Y, Y, Y} << "31";
    QTest::newRow("0x80 all low, low bits zero") << 0x80 << QList<Colour>{B, B, B, B, B} << "0";
}

void PanelTest::pollStatus() {
    QFETCH(int, status);
    QFETCH(QList<Colour>, colours);
    QFETCH(QString, value);

    auto port = passingPort();
    Started s(port);
    // The register is changed after the start, so what the view shows next can't come from the
    // probe or the first look at the port.
    port.registers[drv::StatusPort] = uint8_t(status);
    // The handler is called directly: no real timer runs in these tests, and each poll happens
    // exactly where the test asks for it.
    s.panel.Timer1Timer();
    for (int n = 0; n < 5; ++n)
        QCOMPARE(s.view.colour(13 + n), colours[n]);
    QCOMPARE(QString::fromStdString(s.view.texts[EntryField::Edit3]), value);
}

void PanelTest::pollValueNeverAbove31() {
    auto port = passingPort();
    Started s(port);
    // Goes through the whole range of the register, so the bits that carry no line can't push the
    // value out of 0 to 31 in some untested combination.
    for (int status = 0; status < 256; ++status) {
        port.registers[drv::StatusPort] = uint8_t(status);
        s.panel.PollStatus();
        const int value = std::stoi(s.view.texts[EntryField::Edit3]);
        QVERIFY(value >= 0 && value <= 31);
        int shown = 0;
        for (int n = 0; n < 5; ++n)
            shown |= s.view.colour(13 + n) == Y ? 1 << n : 0;
        QCOMPARE(shown, value);
    }
}

void PanelTest::pollWhileDisabledShowsEveryLineLow() {
    RecordingPort port; // reads 0xFF everywhere: the probe fails
    Started s(port);
    QVERIFY(!s.panel.Device->Ready);
    // Lit lines and a 31 left from before give the poll something to clear; on a fresh view, black
    // and "0" would prove nothing.
    for (int tag = 13; tag <= 17; ++tag)
        s.view.setColour(tag, Y);
    s.view.texts[EntryField::Edit3] = "31";
    port.calls.clear();

    s.panel.Timer1Timer();
    // A port that failed the probe is not even read by the poll; the low lines shown are put there
    // without asking it.
    QVERIFY(port.calls.empty());
    for (int tag = 13; tag <= 17; ++tag)
        QCOMPARE(s.view.colour(tag), B);
    QCOMPARE(s.view.texts[EntryField::Edit3], "0");
}

void PanelTest::showOutputs_data() {
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("control");
    QTest::addColumn<QList<Colour>>("expected"); // Data0..Data7, Control0..Control3
    constexpr auto R = colours::Red;
    constexpr auto L = colours::Lime;
    QTest::newRow("data 0xA5, control 0x0B")
        << 0xA5 << 0x0B << QList<Colour>{R, B, R, B, B, R, B, R, B, B, B, B};
    QTest::newRow("data 0x00, control 0x04: all control lines high")
        << 0x00 << 0x04 << QList<Colour>{B, B, B, B, B, B, B, B, L, L, L, L};
    QTest::newRow("control 0xFA: upper bits ignored, only line 0 high")
        << 0xFF << 0xFA << QList<Colour>{R, R, R, R, R, R, R, R, L, B, B, B};
}

void PanelTest::showOutputs() {
    QFETCH(int, data);
    QFETCH(int, control);
    QFETCH(QList<Colour>, expected);

    auto port = passingPort();
    Started s(port);
    port.registers[drv::DataPort] = uint8_t(data);
    port.registers[drv::ControlPort] = uint8_t(control);
    // Kept for comparison: reading the ports recolours the indicators and leaves the stored value
    // and the entry field alone. Afterwards the colours and the stored value may disagree, the
    // state that toggleFollowsColourWithoutCarrying() starts from.
    const uint8_t dataValue = s.panel.DataValue;
    s.panel.Button1Click();
    for (int tag = 1; tag <= 12; ++tag)
        QCOMPARE(s.view.colour(tag), expected[tag - 1]);
    QCOMPARE(s.panel.DataValue, dataValue);
    QCOMPARE(s.view.texts[EntryField::Edit1], "0");
}

void PanelTest::readPortsWhileDisabledOnlyPolls() {
    NoPort port;
    Started s(port);
    // One red line and a stale 7 in the field tell the two halves apart: the outputs must stay as
    // they were, while the status poll still runs and puts "0" in the field.
    s.view.setColour(3, colours::Red);
    s.view.texts[EntryField::Edit3] = "7";
    s.panel.Button1Click();
    for (int tag = 1; tag <= 12; ++tag)
        QCOMPARE(s.view.colour(tag), tag == 3 ? colours::Red : B);
    QCOMPARE(s.view.texts[EntryField::Edit3], "0"); // the poll still ran
}

// Follows clicks on lines of both registers and checks that each click writes its own register
// once, with the bits of earlier clicks kept.
void PanelTest::toggleSequence() {
    auto port = passingPort();
    Started s(port);
    port.calls.clear();

    s.panel.ToggleLine(8, 4); // Data3 on
    QCOMPARE(s.view.colour(4), colours::Red);
    QCOMPARE(s.view.texts[EntryField::Edit1], "8");
    s.panel.ToggleLine(1, 1);   // Data0 on
    s.panel.ToggleLine(8, 4);   // Data3 off
    s.panel.ToggleLine(1, 9);   // Control0 on
    s.panel.ToggleLine(8, 12);  // Control3 on
    s.panel.ToggleLine(1, 9);   // Control0 off
    s.panel.ToggleLine(128, 8); // Data7 on

    const std::vector<RecordingPort::Call> expected = {
        written(0x378, 8),    written(0x378, 9),    written(0x378, 1),  written(0x37A, 0x0A),
        written(0x37A, 0x02), written(0x37A, 0x03), written(0x378, 129)};
    QCOMPARE(port.calls, expected); // no read-back, the port is only written
    QCOMPARE(s.panel.DataValue, 129);
    QCOMPARE(s.panel.ControlValue, 8);
    QCOMPARE(s.view.texts[EntryField::Edit1], "129");
    QCOMPARE(s.view.texts[EntryField::Edit2], "8");
    QCOMPARE(s.view.colour(12), colours::Lime);
    QCOMPARE(s.view.colour(9), B);
    QCOMPARE(s.view.status[1], str(texts::PortReady)); // no message
}

// The colour decides whether a click sets or clears, and just the one bit changes. Adding or
// subtracting the weight would differ when colour and value disagree: 8 + 8 = 16 would light
// Data4, 200 + 128 would overflow a byte, 0 - 4 would wrap to 252, and 4 - 1 = 3 would change
// other lines.
void PanelTest::toggleFollowsColourWithoutCarrying_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("shownOn");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("onAfter");
    QTest::newRow("8 with Data3 black: stays 8, Data4 untouched") << 8 << 4 << false << 8 << true;
    QTest::newRow("200 with Data7 black") << 200 << 8 << false << 200 << true;
    QTest::newRow("0 with Data2 red: stays 0, no wrap") << 0 << 3 << true << 0 << false;
    QTest::newRow("4 with Control0 lime: clearing bit 0 leaves 4") << 4 << 9 << true << 4 << false;
}

void PanelTest::toggleFollowsColourWithoutCarrying() {
    QFETCH(int, stored);
    QFETCH(int, tag);
    QFETCH(bool, shownOn);
    QFETCH(int, result);
    QFETCH(bool, onAfter);

    auto port = passingPort();
    Started s(port);
    // The line's own record gives its register, weight and lit colour, so one test body serves
    // both data and control rows.
    const Line& line = lineByTag(tag);
    const bool data = line.reg == Register::Data;
    (data ? s.panel.DataValue : s.panel.ControlValue) = uint8_t(stored);
    // Makes the colour contradict the stored value, which ordinary clicks alone would not do.
    s.view.setColour(tag, shownOn ? line.onColour : B);
    port.calls.clear();

    s.panel.ToggleLine(line.weight, tag);
    QCOMPARE(int(data ? s.panel.DataValue : s.panel.ControlValue), result);
    QCOMPARE(s.view.colour(tag), onAfter ? line.onColour : B);
    QCOMPARE(s.view.texts[data ? EntryField::Edit1 : EntryField::Edit2], std::to_string(result));
    // A data value goes out unchanged, a control value in its inverted form: for the last row 4
    // becomes 4 ^ 0x0B = 0x0F. The write happens even when the stored value did not change.
    const auto register_ = uint8_t(data ? result : drv::ControlCode(uint8_t(result)));
    QCOMPARE(port.calls, (std::vector{written(data ? 0x378 : 0x37A, register_)}));
}

// Without a usable port, clicks still change the colour, the stored value and the field; just the
// write is left out.
void PanelTest::toggleWhileDisabled() {
    RecordingPort port; // fails the probe
    Started s(port);
    port.calls.clear();
    s.panel.ToggleLine(8, 4);
    s.panel.ToggleLine(2, 10);
    QVERIFY(port.calls.empty());
    QCOMPARE(s.view.colour(4), colours::Red);
    QCOMPARE(s.view.colour(10), colours::Lime);
    QCOMPARE(s.view.texts[EntryField::Edit1], "8");
    QCOMPARE(s.view.texts[EntryField::Edit2], "2");

    s.panel.ToggleLine(1, 13); // a status line is not clickable
    QCOMPARE(s.view.colour(13), B);
}

// Each key press writes at once, so the list holds the steps on the way: 2, 20, 200. A value past
// the limit, 255 for data and 15 for control, becomes 0, as does text that is no number. In Edit2,
// "16" first writes 1 ^ 0x0B = 0x0A and then 0 ^ 0x0B = 0x0B.
void PanelTest::typing_data() {
    QTest::addColumn<bool>("control");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");
    QTest::newRow("200 in Edit1") << false << "200" << QList<int>{2, 20, 200} << "200" << 200;
    QTest::newRow("300 in Edit1") << false << "300" << QList<int>{3, 30, 0} << "0" << 0;
    QTest::newRow("$ alone in Edit1") << false << "$" << QList<int>{0} << "0" << 0;
    QTest::newRow("- alone in Edit1") << false << "-" << QList<int>{0} << "0" << 0;
    QTest::newRow("12 in Edit2") << true << "12" << QList<int>{0x0A, 0x07} << "12" << 12;
    QTest::newRow("16 in Edit2") << true << "16" << QList<int>{0x0A, 0x0B} << "0" << 0;
    QTest::newRow("x alone in Edit2") << true << "x" << QList<int>{0x0B} << "0" << 0;
}

void PanelTest::typing() {
    QFETCH(bool, control);
    QFETCH(QString, keys);
    QFETCH(QList<int>, writes);
    QFETCH(QString, text);
    QFETCH(int, stored);

    auto port = passingPort();
    Started s(port);
    port.calls.clear();
    const EntryField field = control ? EntryField::Edit2 : EntryField::Edit1;
    // The handler runs after each character, as key-up events come in a window. Setting the text
    // in one go would skip the intermediate writes that the table lists.
    s.view.typeOverSelection(field, keys.toStdString(),
                             [&] { control ? s.panel.Edit2KeyUp() : s.panel.Edit1KeyUp(); });

    // This local vector hides the helper written() within the function. The bytes are widened to
    // int so that they can be compared with the table's list.
    std::vector<int> written;
    for (uint8_t v : port.writesTo(control ? drv::ControlPort : drv::DataPort))
        written.push_back(v);
    QCOMPARE(written, std::vector<int>(writes.begin(), writes.end()));
    QCOMPARE(QString::fromStdString(s.view.texts[field]), text);
    QCOMPARE(int(control ? s.panel.ControlValue : s.panel.DataValue), stored);
    QCOMPARE(s.view.status[1], str(texts::DataSet));
}

void PanelTest::typedTextStaysAsTyped() {
    auto port = passingPort();
    Started s(port);
    // The text is put in whole. Typed key by key it would not survive, since "$" alone is no
    // number and turns the field to "0" at once.
    s.view.texts[EntryField::Edit1] = "$FF";
    s.panel.Edit1KeyUp();
    QCOMPARE(s.view.texts[EntryField::Edit1], "$FF");
    QCOMPARE(s.panel.DataValue, 255);

    // An empty field counts as 0 and is written to the port as 0; the field does not stay empty.
    s.view.texts[EntryField::Edit1] = ""; // the last character deleted
    s.panel.Edit1KeyUp();
    QCOMPARE(s.view.texts[EntryField::Edit1], "0");
    QCOMPARE(port.writesTo(drv::DataPort).back(), 0);

    // "-1" is a number but out of range, so it is treated like bad text: the field shows "0", and
    // the control port gets 0x0B, the code for all lines low.
    s.view.texts[EntryField::Edit2] = "-1";
    s.panel.Edit2KeyUp();
    QCOMPARE(s.view.texts[EntryField::Edit2], "0");
    QCOMPARE(port.writesTo(drv::ControlPort).back(), 0x0B);
}

// With an alphabet of 29 characters, lengths up to 3 give 1 + 29 + 841 + 24389 = 25260 texts, and
// lengths up to 2 give 871. Each further character multiplies the work by 29.
void PanelTest::entryOfEveryShortText_data() {
    QTest::addColumn<bool>("control");
    QTest::addColumn<int>("length");
    QTest::newRow("Edit1, up to 3 characters") << false << 3;
    QTest::newRow("Edit2, up to 2 characters") << true << 2;
}

void PanelTest::entryOfEveryShortText() {
    QFETCH(bool, control);
    QFETCH(int, length);

    std::vector<std::string> alphabet;
    for (char c : std::string_view("0123456789+-$xXabcdefABCDEF "))
        alphabet.emplace_back(1, c);
    // This letter takes two bytes in UTF-8, which is why the alphabet is made of strings and not
    // of single chars.
    alphabet.emplace_back("Ж");

    auto port = passingPort();
    Started s(port);
    const EntryField field = control ? EntryField::Edit2 : EntryField::Edit1;
    const int limit = control ? ControlLimit : DataLimit;

    // Built by length, starting from the empty text: the range from begin to end is the previous
    // length, and each of its texts is extended by each character. The name hides the namespace
    // texts inside this function.
    std::vector<std::string> texts = {""};
    for (std::size_t begin = 0, depth = 0; depth < std::size_t(length); ++depth) {
        // Fixed before the loop, because the vector grows while it is being walked; using its
        // current size would extend the new texts as well and never finish.
        const std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i)
            for (const auto& c : alphabet)
                texts.push_back(texts[i] + c);
        begin = end;
    }
    for (const std::string& typed : texts) {
        s.view.texts[field] = typed;
        port.calls.clear();
        control ? s.panel.Edit2KeyUp() : s.panel.Edit1KeyUp();

        // Whatever was typed, the field must afterwards hold a number within the limit, and the
        // single write must match that number.
        const std::optional<int> shown = StrToInt(s.view.texts[field]);
        QVERIFY2(shown && *shown >= 0 && *shown <= limit, typed.c_str());
        const auto writes = port.writesTo(control ? drv::ControlPort : drv::DataPort);
        QCOMPARE(writes.size(), 1u);
        QCOMPARE(int(writes.back()), control ? drv::ControlCode(uint8_t(*shown)) : *shown);
        // A result other than 0 can't be the replacement, and a typed zero such as "$0" is valid
        // too, so both must stay as typed: "007" is not shortened to "7". Text that is no number
        // converts to an empty optional, which doesn't equal 0, so the check is skipped for it.
        if (*shown != 0 || StrToInt(typed) == 0)
            QCOMPARE(s.view.texts[field], typed); // a valid text is left as typed
    }
}

// Accepted is: leading spaces, one sign, an optional hex prefix ($, x, X, 0x or 0X) and digits up
// to the end of the text. The sign comes before the prefix, as in "-$10", which is -16. Anything
// after the digits, even a space, makes the text invalid.
void PanelTest::conversion_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "200" << true << 200;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("leading spaces") << "  12" << true << 12;
    QTest::newRow("plus sign") << "+5" << true << 5;
    QTest::newRow("minus sign") << "-1" << true << -1;
    QTest::newRow("dollar hex") << "$FF" << true << 255;
    QTest::newRow("lower-case hex") << "$ff" << true << 255;
    QTest::newRow("x prefix") << "x1F" << true << 31;
    QTest::newRow("X prefix") << "X10" << true << 16;
    QTest::newRow("0x prefix") << "0xA" << true << 10;
    QTest::newRow("0X prefix") << "0Xa" << true << 10;
    QTest::newRow("signed hex") << "-$10" << true << -16;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("int max") << "2147483647" << true << 2147483647;
    // The literal needs long long because 2147483648 does not fit an int before the minus is
    // applied to it.
    QTest::newRow("int min") << "-2147483648" << true << int(-2147483648LL);
    QTest::newRow("hex int max") << "$7FFFFFFF" << true << 2147483647;
    // From here on the rows are refused, and their value column is a filler that the test doesn't
    // compare.
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blank") << "   " << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("two signs") << "+-1" << false << 0;
    QTest::newRow("space after sign") << "- 1" << false << 0;
    QTest::newRow("dollar alone") << "$" << false << 0;
    QTest::newRow("0x alone") << "0x" << false << 0;
    QTest::newRow("hex digit without prefix") << "1F" << false << 0;
    QTest::newRow("trailing space") << "12 " << false << 0;
    QTest::newRow("trailing letter") << "12a" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    QTest::newRow("non-Latin letter") << "Ж" << false << 0;
    QTest::newRow("one past int max") << "2147483648" << false << 0;
    QTest::newRow("one below int min") << "-2147483649" << false << 0;
    // Refused rather than taken as a 32-bit pattern, which would turn it into -1.
    QTest::newRow("hex past int max, no wrap") << "$FFFFFFFF" << false << 0;
    QTest::newRow("very long number") << QString(40, '9') << false << 0;
}

void PanelTest::conversion() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    const std::optional<int> result = StrToInt(text.toStdString());
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(*result, value);
}

void PanelTest::resetAfterFailedStartUp() {
    SimulatedPort simulated;
    RecordingPort failing; // reads 0xFF: the probe fails
    Started s(failing);
    QVERIFY(!s.panel.Device->Ready);
    // A data line and a control value are set first, so that the zeros after Reset come from Reset
    // and not from the start. Both are stored although the disabled port gets no write.
    s.panel.ToggleLine(4, 3);
    s.view.texts[EntryField::Edit2] = "$A";
    s.panel.Edit2KeyUp();
    failing.calls.clear();

    // Ready and the status text part ways here: the port can be reached, so the driver is enabled,
    // while the text still gives the verdict of the failed probe.
    s.panel.BitBtn1Click();
    QVERIFY(s.panel.Device->Ready); // stays enabled although the new probe failed
    QCOMPARE(s.view.status[1], str(texts::PortNotReady));
    QCOMPARE(s.panel.DataValue, 0);
    QCOMPARE(s.panel.ControlValue, 0);
    QCOMPARE(s.view.texts[EntryField::Edit1], "0");
    QCOMPARE(s.view.texts[EntryField::Edit2], "0");
    // Reset begins by putting the outputs low, data first and control second. For the control
    // port, low means 0x0B because three of its lines are inverted.
    QCOMPARE(failing.calls.front(), written(0x378, 0));
    QCOMPARE(failing.calls.at(1), written(0x37A, 0x0B));
    // Recoloured from the port: the failing port reads all ones.
    QCOMPARE(s.view.colour(3), colours::Red);
}

// The rows cover the five handlers that touch the port after the start. The test picks the handler
// by this text, and its last branch takes whatever the earlier ones don't match.
void PanelTest::portStoppingToAnswerIsReported_data() {
    QTest::addColumn<QString>("event");
    QTest::newRow("status poll") << "poll";
    QTest::newRow("read ports") << "read";
    QTest::newRow("click") << "click";
    QTest::newRow("typed data value") << "type data";
    QTest::newRow("typed control value") << "type control";
}

// Not "ready" with every status line lit: the line says the port is not ready, and why.
void PanelTest::portStoppingToAnswerIsReported() {
    QFETCH(QString, event);

    RecordingPort port = passingPort();
    Started s(port);
    QCOMPARE(s.view.status[1], str(texts::PortReady));
    // Set after a good start, so the next access is the first to fail and the handler under test
    // has to notice it by itself.
    port.accessError = ENODEV;
    if (event == "poll")
        s.panel.Timer1Timer();
    else if (event == "read")
        s.panel.Button1Click();
    else if (event == "click")
        s.panel.ToggleLine(1, 1);
    else if (event == "type data")
        s.view.typeOverSelection(EntryField::Edit1, "5", [&] { s.panel.Edit1KeyUp(); });
    else
        s.view.typeOverSelection(EntryField::Edit2, "5", [&] { s.panel.Edit2KeyUp(); });

    QVERIFY(!s.panel.Device->Ready);
    QCOMPARE(s.view.status[1], str(texts::PortNotReady)); // not hidden by "Данные установлены."
    const QString hint = QString::fromStdString(s.view.hint);
    QVERIFY2(hint.startsWith(QString::fromUtf8(texts::HintStoppedAnswering)), qPrintable(hint));
    QVERIFY(hint.contains(QString::fromStdString(systemErrorText(ENODEV))));

    // The poll after the failure shows every status line low, not the levels that a dead port
    // would seem to return.
    s.panel.Timer1Timer();
    QCOMPARE(s.view.texts[EntryField::Edit3], "0");
    for (int tag = 13; tag <= 17; ++tag)
        QCOMPARE(s.view.colour(tag), B);
}

// Started before `modprobe ppdev` or before the group was fixed: Reset finds the port.
void PanelTest::resetTakesThePortAgain() {
    NoPort noPort;
    // A look at a port that the panel owns once the function has handed it over, so the pointer is
    // good only while the panel keeps that port.
    SimulatedPort* simulated = nullptr;
    int tries = 0;
    FakeView view;
    Panel panel(view, noPort, {PortProblem::PermissionDenied, EACCES}, [&] {
        ++tries;
        auto port = std::make_unique<SimulatedPort>();
        // All lines start high, so the zero found later shows that Reset wrote to this new port
        // and not just to the old one.
        port->Out32(drv::DataPort, 0xFF); // what the lines held before
        simulated = port.get();
        return AcquiredPort{std::move(port), {}};
    });
    panel.FormActivate();
    // The start does not call the function; it works with the port it was given, and the second
    // try belongs to Reset.
    QCOMPARE(tries, 0);
    QVERIFY(!panel.Device->Ready);

    panel.BitBtn1Click();
    QCOMPARE(tries, 1);
    QVERIFY(simulated);
    QVERIFY(panel.Device->Ready);
    QCOMPARE(view.status[1], str(texts::PortReady));
    QCOMPARE(view.hint, std::string());
    QCOMPARE(int(simulated->dataPins()), 0); // the probe's writes reached the new port
    for (int tag = 1; tag <= 12; ++tag)
        QCOMPARE(view.colour(tag), B);

    // The click reaches the pins of the new port, so the driver was really moved over to it. The
    // second Reset then keeps it, and the counter stays at 1.
    panel.ToggleLine(8, 4);
    QCOMPARE(int(simulated->dataPins()), 8);
    panel.BitBtn1Click();
    QCOMPARE(tries, 1); // a port that was taken is not taken again
}

void PanelTest::resetWithoutAPortStillShowsNoLevels_data() {
    QTest::addColumn<bool>("startFailed"); // else the port stopped answering after a good start
    QTest::addColumn<bool>("canReacquire");
    QTest::addColumn<bool>("clickFirst"); // Data3 and Control2 lit before Reset
    // The rows combine three things: whether there was a port at the start, whether Reset may try
    // again, and whether some lines were lit before. In the last row a port that worked stops
    // answering and no second try is offered.
    QTest::newRow("still no port") << true << true << false;
    QTest::newRow("no second try offered") << true << false << false;
    QTest::newRow("clicked, then still no port") << true << true << true;
    QTest::newRow("clicked, no second try offered") << true << false << true;
    QTest::newRow("clicked, then the port stopped answering") << false << false << true;
}

void PanelTest::resetWithoutAPortStillShowsNoLevels() {
    QFETCH(bool, startFailed);
    QFETCH(bool, canReacquire);
    QFETCH(bool, clickFirst);

    NoPort noPort;
    RecordingPort answering = passingPort();
    FakeView view;
    // Left empty when the row offers no second try; the panel must then manage Reset without
    // calling it.
    PortReacquirer reacquire;
    if (canReacquire)
        reacquire = [] {
            return AcquiredPort{std::make_unique<NoPort>(), {PortProblem::NoPort, ENOENT}};
        };
    const PortAcquisitionFailure start =
        startFailed ? PortAcquisitionFailure{PortProblem::PermissionDenied, EACCES}
                    : PortAcquisitionFailure{};
    Panel panel(view, startFailed ? static_cast<PortAccess&>(noPort) : answering, start, reacquire);
    panel.FormActivate();
    if (clickFirst) {
        panel.ToggleLine(8, 4);  // Data3
        panel.ToggleLine(4, 11); // Control2
        QCOMPARE(view.colour(4), colours::Red);
        QCOMPARE(view.colour(11), colours::Lime);
    }
    // Matters for the row that started on this port, where Reset is the first to meet the error;
    // in the other rows the panel doesn't use it.
    answering.accessError = ENODEV;
    panel.BitBtn1Click();

    QVERIFY(!panel.Device->Ready);
    QCOMPARE(view.status[1], str(texts::PortNotReady));
    const QString hint = QString::fromStdString(view.hint);
    // Three sources for the reason: the port's silence after a good start, the second try's result
    // when there was one, and otherwise the reason known since the start. In the second case "no
    // port" replaces the earlier "permission denied".
    const std::string reason = !startFailed   ? std::string(texts::HintStoppedAnswering)
                               : canReacquire ? portHint({PortProblem::NoPort})
                                              : portHint({PortProblem::PermissionDenied});
    QVERIFY2(hint.startsWith(QString::fromStdString(reason)), qPrintable(hint));
    // Nothing read from a port that is not there: no red data lines, no lit Control2, and
    // nothing kept from before Reset either.
    for (int tag = 1; tag <= 12; ++tag)
        QCOMPARE(view.colour(tag), B);
    QCOMPARE(view.texts[EntryField::Edit1], "0");
    QCOMPARE(view.texts[EntryField::Edit2], "0");
    panel.Timer1Timer();
    QCOMPARE(view.texts[EntryField::Edit3], "0");
}

// The start's reason is kept when two things hold together: the start failed on the way to the raw
// registers, and the second try just found the device missing. If the device is there and fails in
// some other way, or the start's problem came from ppdev, the newer reason is shown.
void PanelTest::resetRetryOnlyMissingTheDeviceKeepsTheStartsReason_data() {
    QTest::addColumn<int>("startProblem");
    QTest::addColumn<int>("startError");
    QTest::addColumn<int>("retryProblem");
    QTest::addColumn<int>("retryError");
    QTest::addColumn<bool>("retryDeviceMissing");
    QTest::addColumn<bool>("keepsStart");
    const int noPort = int(PortProblem::NoPort);
    const int raw = int(PortProblem::RawAccessRefused);
    QTest::newRow("raw refused, still no device (ENOENT)")
        << raw << EPERM << noPort << ENOENT << true << true;
    QTest::newRow("kernel lockdown, no device behind the node (ENODEV)")
        << int(PortProblem::KernelLockdown) << EPERM << noPort << ENODEV << true << true;
    QTest::newRow("range owned by a driver, no such device (ENXIO)")
        << int(PortProblem::OwnedByDriver) << ENOENT << noPort << ENXIO << true << true;
    QTest::newRow("raw refused, device there but not in group lp")
        << raw << EPERM << int(PortProblem::PermissionDenied) << EACCES << false << false;
    QTest::newRow("raw refused, device held by another program")
        << raw << EPERM << int(PortProblem::HeldByOtherProgram) << EINTR << false << false;
    QTest::newRow("raw refused, device there but failing (EIO)")
        << raw << EPERM << int(PortProblem::DeviceFailed) << EIO << false << false;
    QTest::newRow("raw registers' lock unfit, still no device (ENOENT)")
        << int(PortProblem::RawLockUnusable) << 0 << noPort << ENOENT << true << true;
    QTest::newRow("ppdev start failed, still no device")
        << int(PortProblem::PermissionDenied) << EACCES << noPort << ENOENT << true << false;
}

// Started without ppdev, the raw path's refusal says what to do; that the device is still
// missing on Reset says nothing new.
void PanelTest::resetRetryOnlyMissingTheDeviceKeepsTheStartsReason() {
    QFETCH(int, startProblem);
    QFETCH(int, startError);
    QFETCH(int, retryProblem);
    QFETCH(int, retryError);
    QFETCH(bool, retryDeviceMissing);
    QFETCH(bool, keepsStart);

    // The start's flag for a missing device is true in every row, so it can't be what separates
    // them: the outcome turns on the start's problem and on the flag of the second try.
    const PortAcquisitionFailure start{PortProblem(startProblem), startError, true};
    const PortAcquisitionFailure retry{PortProblem(retryProblem), retryError, retryDeviceMissing};
    NoPort noPort;
    FakeView view;
    int tries = 0;
    Panel panel(view, noPort, start, [&] {
        ++tries;
        return AcquiredPort{std::make_unique<NoPort>(), retry};
    });
    panel.FormActivate();
    const std::string expected = portHint(keepsStart ? start : retry);
    // Two rounds, because the first Reset could show the right reason and yet overwrite the stored
    // one; the second would then give the wrong hint.
    for (int reset = 1; reset <= 2; ++reset) {
        panel.BitBtn1Click();
        QCOMPARE(tries, reset); // still without a port: every Reset tries again
        QCOMPARE(view.status[1], str(texts::PortNotReady));
        QCOMPARE(view.hint, expected);
    }
}

void PanelTest::typingWhileDisabledSaysThePortIsNotReady_data() {
    QTest::addColumn<bool>("control");
    QTest::addColumn<bool>("noPort"); // else a port that fails the probe
    QTest::newRow("Edit1, no port") << false << true;
    QTest::newRow("Edit2, no port") << true << true;
    QTest::newRow("Edit1, probe failed") << false << false;
    QTest::newRow("Edit2, probe failed") << true << false;
}

// The write is dropped, so no "Данные установлены.": the line keeps the port's verdict. The
// rest goes as the rules say: the value lands in its field and in the stored value, and the
// indicators keep their colours.
void PanelTest::typingWhileDisabledSaysThePortIsNotReady() {
    QFETCH(bool, control);
    QFETCH(bool, noPort);

    NoPort none;
    RecordingPort failing; // reads all ones: the probe fails
    // Either port leaves the driver disabled, one by being absent and the other by failing the
    // probe, and typing must behave the same over both.
    Started s(noPort ? static_cast<PortAccess&>(none) : failing);
    QVERIFY(!s.panel.Device->Ready);
    s.panel.ToggleLine(control ? 8 : 2, control ? 12 : 2);
    // Emptied so that the text found afterwards must have been written by the typing and not left
    // over from the start.
    s.view.status[1] = "";
    failing.calls.clear();
    const EntryField field = control ? EntryField::Edit2 : EntryField::Edit1;
    s.view.typeOverSelection(field, "7",
                             [&] { control ? s.panel.Edit2KeyUp() : s.panel.Edit1KeyUp(); });

    QCOMPARE(s.view.status[1], str(texts::PortNotReady));
    QCOMPARE(s.view.texts[field], "7");
    QCOMPARE(int(control ? s.panel.ControlValue : s.panel.DataValue), 7);
    QVERIFY(failing.calls.empty()); // nothing reached the port
    for (int tag = 1; tag <= 12; ++tag)
        QCOMPARE(s.view.colour(tag), tag == (control ? 12 : 2) ? lineByTag(tag).onColour : B);
}

void PanelTest::loopbackClickShowsAtNextPoll() {
    SimulatedPort port;
    port.attach(std::make_shared<LoopbackPlug>());
    // The low status bits carry no line; fixing them at 0 makes the register depend on the plug
    // alone.
    port.setUnusedStatusBits(0);
    Started s(port);
    QVERIFY(s.panel.Device->Ready);
    s.panel.Timer1Timer();
    QCOMPARE(s.view.texts[EntryField::Edit3], "0");

    s.panel.ToggleLine(4, 3); // Data2, pin 4, wired to pin 12
    QCOMPARE(s.view.colour(15), B);
    s.panel.Timer1Timer();
    QCOMPARE(s.view.colour(15), Y);
    QCOMPARE(s.view.texts[EntryField::Edit3], "4");

    s.view.typeOverSelection(EntryField::Edit1, "31", [&] { s.panel.Edit1KeyUp(); });
    s.panel.Timer1Timer();
    QCOMPARE(s.view.texts[EntryField::Edit3], "31");
    QCOMPARE(s.view.colour(17), Y);
}

// No application object and no event loop: nothing fires by itself, which suits tests that call
// each handler directly.
QTEST_APPLESS_MAIN(PanelTest)
#include "tst_panel.moc"
