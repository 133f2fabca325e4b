// Runs under a real X server (xvfb-run, the xcb platform): reads the frame hints the window
// carries the way a window manager does.
#include "form.h"
#include "recording_port.h"
#include "x11_properties.h"

#include <QGuiApplication>
#include <QTest>
#include <cstdint>
#include <vector>

namespace {

// The Motif hints a window manager finds on the window: flags, functions, decorations, ...
std::vector<std::uint32_t> motifHints(const QWidget& window) {
    return x11::values32(window, "_MOTIF_WM_HINTS", 5);
}

// As Motif's window manager reads them.
constexpr std::uint32_t HasFunctions = 1U << 0;
constexpr std::uint32_t HasDecorations = 1U << 1;
constexpr std::uint32_t FunctionMove = 1U << 2;
constexpr std::uint32_t FunctionMinimize = 1U << 3;
constexpr std::uint32_t FunctionClose = 1U << 5;
constexpr std::uint32_t DecorationBorder = 1U << 1;
constexpr std::uint32_t DecorationTitle = 1U << 3;

} // namespace

class FrameHintsTest : public QObject {
    Q_OBJECT

private slots:
    void titleBarWithoutButtons();
};

// A border and a title bar with no buttons; the window can be moved, minimised and closed (from
// its task-bar entry), not resized or maximised.
void FrameHintsTest::titleBarWithoutButtons() {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11::connection())
        QSKIP("no X server: this test runs under xvfb-run on the xcb platform");
    auto port = passingPort();
    TFrm frm(port, {});
    const std::vector<std::uint32_t> expected = {HasFunctions | HasDecorations,
                                                 FunctionMove | FunctionMinimize | FunctionClose,
                                                 DecorationBorder | DecorationTitle, 0, 0};
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QCOMPARE(motifHints(frm), expected);

    // Shown again after hiding, as after a minimise on some window managers.
    frm.hide();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QCOMPARE(motifHints(frm), expected);
}

QTEST_MAIN(FrameHintsTest)
#include "tst_frame_hints.moc"
