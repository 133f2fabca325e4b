#pragma once

// Reads the properties the X server holds for a window, the way a window manager reads them.
// For tests on the xcb platform (xvfb-run).

#include <QGuiApplication>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace x11 {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); } // NOLINT(cppcoreguidelines-no-malloc)
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// Null when the application does not run on an X server.
inline xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// XCB_ATOM_NONE when the server knows no atom of that name.
inline xcb_atom_t atom(const char* name) {
    if (!connection())
        return XCB_ATOM_NONE;
    const auto cookie =
        xcb_intern_atom(connection(), 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    const ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(connection(), cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The property `name` of the window, of any type, up to `longs` 32-bit units; null when the
// server gives no reply.
inline ReplyPtr<xcb_get_property_reply_t> property(const QWidget& window, const char* name,
                                                   std::uint32_t longs) {
    const xcb_atom_t id = atom(name);
    if (id == XCB_ATOM_NONE)
        return nullptr;
    const auto cookie = xcb_get_property(connection(), 0, static_cast<xcb_window_t>(window.winId()),
                                         id, XCB_ATOM_ANY, 0, longs);
    return ReplyPtr<xcb_get_property_reply_t>(
        xcb_get_property_reply(connection(), cookie, nullptr));
}

// A property of 32-bit values; empty when the window has none of that format.
inline std::vector<std::uint32_t> values32(const QWidget& window, const char* name,
                                           std::uint32_t count) {
    const auto reply = property(window, name, count);
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

// A property of 8-bit text, read as UTF-8; "(no reply)" when the server gives none.
inline QString text(const QWidget& window, const char* name) {
    constexpr std::uint32_t MaxLongs = 1024;
    const auto reply = property(window, name, MaxLongs);
    if (!reply)
        return QStringLiteral("(no reply)");
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

} // namespace x11
