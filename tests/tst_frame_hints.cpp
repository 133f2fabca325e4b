// Runs under a real X server (xvfb-run, the xcb platform): reads the frame hints the window
// carries the way a window manager does.
#include "form.h"
#include "recording_port.h"

#include <QGuiApplication>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace {

// The Motif hints a window manager finds on the window: flags, functions, decorations, ...
std::vector<std::uint32_t> motifHints(xcb_connection_t* connection, WId window) {
    const auto free = [](void* reply) { std::free(reply); }; // NOLINT(cppcoreguidelines-no-malloc)
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, 15, "_MOTIF_WM_HINTS"),
                              nullptr),
        free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(free)> property(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, static_cast<xcb_window_t>(window),
                                                atom->atom, XCB_ATOM_ANY, 0, 5),
                               nullptr),
        free);
    if (!property || property->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
    return {values, values + xcb_get_property_value_length(property.get()) / 4};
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
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !x11)
        QSKIP("no X server: this test runs under xvfb-run on the xcb platform");
    auto port = passingPort();
    TFrm frm(port, {});
    const std::vector<std::uint32_t> expected = {HasFunctions | HasDecorations,
                                                 FunctionMove | FunctionMinimize | FunctionClose,
                                                 DecorationBorder | DecorationTitle, 0, 0};
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QCOMPARE(motifHints(x11->connection(), frm.winId()), expected);

    // Shown again after hiding, as after a minimise on some window managers.
    frm.hide();
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QCOMPARE(motifHints(x11->connection(), frm.winId()), expected);
}

QTEST_MAIN(FrameHintsTest)
#include "tst_frame_hints.moc"
