#include "display_check.h"

#include "texts.h"

#include <string_view>

namespace {

bool isSet(const EnvironmentLookup& environment, const char* name) {
    const char* value = environment(name);
    return value && *value;
}

// The value after "-name" or "--name", the last one given, as Qt reads its own options.
const char* optionValue(std::span<char* const> arguments, std::string_view name) {
    const char* found = nullptr;
    for (std::size_t i = 1; i + 1 < arguments.size() && arguments[i]; ++i) {
        std::string_view argument = arguments[i];
        if (argument.starts_with("--"))
            argument.remove_prefix(1);
        if (argument.starts_with('-') && argument.substr(1) == name)
            found = arguments[++i];
    }
    return found;
}

} // namespace

std::string missingDisplay(std::span<char* const> arguments, const EnvironmentLookup& environment) {
    const bool x11 = isSet(environment, "DISPLAY") || optionValue(arguments, "display");
    const bool wayland =
        isSet(environment, "WAYLAND_DISPLAY") || isSet(environment, "WAYLAND_SOCKET");

    const char* chosen = optionValue(arguments, "platform");
    if (!chosen && isSet(environment, "QT_QPA_PLATFORM"))
        chosen = environment("QT_QPA_PLATFORM");

    // A list such as "wayland;xcb" is tried in order; each entry may carry ":options".
    std::string_view platforms = chosen ? chosen : "";
    std::string reasons;
    const auto lacks = [&reasons](std::string_view variable, std::string_view platform) {
        reasons += reasons.empty() ? "" : "; ";
        std::string reason(texts::NoDisplayVariable);
        reason.replace(reason.find("{}"), 2, variable);
        reason.replace(reason.find("{}"), 2, platform);
        reasons += reason;
    };
    while (!platforms.empty()) {
        const std::size_t end = platforms.find(';');
        std::string_view platform = platforms.substr(0, end);
        platforms = end == std::string_view::npos ? std::string_view() : platforms.substr(end + 1);
        platform = platform.substr(0, platform.find(':'));
        if (platform.empty())
            continue;
        if (platform == "xcb") {
            if (x11)
                return {};
            lacks("DISPLAY", platform);
        } else if (platform.starts_with("wayland")) {
            if (wayland)
                return {};
            lacks("WAYLAND_DISPLAY", platform);
        } else {
            return {}; // offscreen, vnc, eglfs and the like bring their own screen
        }
    }
    if (!reasons.empty())
        return reasons;
    // Qt's own choice: X11, or Wayland in a Wayland session.
    return x11 || wayland ? std::string() : std::string(texts::NoDisplayVariables);
}
