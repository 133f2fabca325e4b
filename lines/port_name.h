#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a --port option names: a parallel port, a USB printer adapter (which has no lines to
// offer) or the simulated port with the demo's loopback plug.
struct PortChoice {
    enum class Kind { Parport, UsbPrinter, Simulated };
    Kind kind = Kind::Parport;
    unsigned number = 0; // the N of /dev/parportN
    std::string device;  // /dev/parportN, /dev/usb/lpN or "sim"
};

inline constexpr std::string_view SimulatedPortName = "sim";

// "N", "/dev/parportN", "/dev/usb/lpN" or "sim"; empty for anything else.
std::optional<PortChoice> parsePortName(std::string_view text);
