/*
 * Writes the five-word Motif hints property on a native X11 window through Qt's own xcb
 * connection. Any platform other than xcb, a null window or a failed atom lookup ends the work
 * early and leaves the window unchanged. The atom has to be fetched first because it names both
 * the property and its type.
 */
#include "frame_hints.h"

#include <QGuiApplication>
#include <QWindow>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <xcb/xcb.h>

namespace {

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
constexpr std::uint32_t HasFunctions = 1U << 0;
constexpr std::uint32_t HasDecorations = 1U << 1;
constexpr std::uint32_t FunctionMove = 1U << 2;
constexpr std::uint32_t FunctionMinimize = 1U << 3;
constexpr std::uint32_t FunctionClose = 1U << 5;
constexpr std::uint32_t DecorationBorder = 1U << 1;
constexpr std::uint32_t DecorationTitle = 1U << 3;

constexpr std::string_view MotifHintsName = "_MOTIF_WM_HINTS";

} // namespace

void askForTitleOnlyFrame(QWindow* window) {
    // The offscreen platform offers the X11 interface too, without an X server behind it.
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    // The 0 lets the server create the atom if no client has used the name yet. Waiting for the
    // reply costs one round trip.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(MotifHintsName.size()),
                        MotifHintsName.data()),
        nullptr);
    if (!reply)
        return;
    const xcb_atom_t atom = reply->atom;
    std::free(reply); // NOLINT(cppcoreguidelines-no-malloc): xcb's replies are malloc'd

    // The words come out as flags 3, functions 4 + 8 + 32 = 44 and decorations 2 + 8 = 10.
    const std::array<std::uint32_t, 5> hints = {HasFunctions | HasDecorations,
                                                FunctionMove | FunctionMinimize | FunctionClose,
                                                DecorationBorder | DecorationTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), atom, atom, 32,
                        static_cast<std::uint32_t>(hints.size()), hints.data());
    // xcb buffers requests, so without a flush the change could sit unsent.
    xcb_flush(connection);
}
