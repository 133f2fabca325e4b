#include "secure_environment.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_view_literals;

// Names whose values are taken as they are: they name a display, a socket, a cookie file, a
// directory of the session or a locale, and no code is loaded from them.
constexpr std::array plainNames = {
    "DISPLAY"sv,          "WAYLAND_DISPLAY"sv,     "XAUTHORITY"sv, "XDG_RUNTIME_DIR"sv, "HOME"sv,
    "XDG_SESSION_TYPE"sv, "XDG_CURRENT_DESKTOP"sv, "LANG"sv,       "LANGUAGE"sv,        "LC_ALL"sv,
};

bool onlyOf(std::string_view value, std::string_view characters) {
    return !value.empty() && value.find_first_not_of(characters) == std::string_view::npos;
}

constexpr std::string_view upperCase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view digits = "0123456789";

bool namesPlatform(std::string_view value) {
    // Platform names, as in "wayland;xcb". Options after ':' could name files, so none.
    return onlyOf(value, std::string(letters) + std::string(digits) + "_-;");
}

bool isScale(std::string_view value) {
    return onlyOf(value, std::string(digits) + ".");
}

bool namesScreenScales(std::string_view value) {
    // "1.5;2" or "HDMI-1=1.5;DP-2=2".
    return onlyOf(value, std::string(letters) + std::string(digits) + ".=;-_");
}

// A unix socket and nothing else: libdbus runs the program of a `unixexec:` address, and
// an address list ("a;b") is tried entry by entry.
bool namesBusSocket(std::string_view value) {
    return (value.starts_with("unix:path=") || value.starts_with("unix:abstract=")) &&
           value.find(';') == std::string_view::npos;
}

} // namespace

bool environmentEntryAllowed(std::string_view entry) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos || equals == 0)
        return false;
    const std::string_view name = entry.substr(0, equals);
    const std::string_view value = entry.substr(equals + 1);

    if (std::find(plainNames.begin(), plainNames.end(), name) != plainNames.end())
        return true;
    if (name.starts_with("LC_")) // LC_CTYPE, LC_NUMERIC, ...: locale names
        return onlyOf(name.substr(3), upperCase);
    if (name == "DBUS_SESSION_BUS_ADDRESS")
        return namesBusSocket(value);
    if (name == "QT_QPA_PLATFORM")
        return namesPlatform(value);
    if (name == "QT_SCALE_FACTOR")
        return isScale(value);
    if (name == "QT_SCREEN_SCALE_FACTORS")
        return namesScreenScales(value);
    if (name == "QT_ENABLE_HIGHDPI_SCALING" || name == "QT_AUTO_SCREEN_SCALE_FACTOR" ||
        name == "QT_FONT_DPI")
        return onlyOf(value, digits);
    if (name == "QT_SCALE_FACTOR_ROUNDING_POLICY")
        return onlyOf(value, letters);
    return false;
}

void dropPluginPathArguments(int& argc, char** argv) {
    int kept = argc > 0 ? 1 : 0; // the program's name
    for (int i = kept; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--"))
            arg.remove_prefix(1);
        if (arg == "-platformpluginpath") {
            ++i; // and its value
            continue;
        }
        if (arg.starts_with("-platformpluginpath="))
            continue;
        argv[kept++] = argv[i];
    }
    if (argc > 0)
        argv[kept] = nullptr;
    argc = kept;
}

bool keepSafeEnvironment(PortSystem& system) {
    if (!system.secureExecution())
        return false;
    std::vector<std::string> refused;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        if (!environmentEntryAllowed(text))
            refused.emplace_back(text.substr(0, text.find('=')));
    }
    for (const std::string& name : refused)
        unsetenv(name.c_str());
    return true;
}
