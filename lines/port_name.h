#pragma once

#include "parport_list.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a --port option names: a parallel port, a USB printer adapter (which has no lines to
// offer) or the simulated port with the demo's loopback plug.
struct PortChoice {
    enum class Kind { Parport, UsbPrinter, Simulated };
    Kind kind = Kind::Parport;
    unsigned number = 0; // the N of /dev/parportN
    std::string device;  // /dev/parportN, /dev/usb/lpN or "sim"
};

inline constexpr std::string_view SimulatedPortName = "sim";

// A plain decimal below this is a port number, from it up an I/O address: no parallel port
// sits below 0x100, and no machine has 256 of them.
inline constexpr int LowestPortAddress = 0x100;
// The raw path's registers: the first port's, where the kernel has registered none.
inline constexpr unsigned long RawPortBase = 0x378;

// "N", "/dev/parportN", "/dev/usb/lpN" or "sim"; empty for anything else.
std::optional<PortChoice> parsePortName(std::string_view text);

// An I/O base address as users coming from Windows write it: "0x378", "378h", "0xD010", or in
// decimal from 256 up ("53264"). Empty for anything else.
std::optional<unsigned long> parsePortAddress(std::string_view text);

// The Windows names LPT1…LPT4 of the registered ports, by n: LPT1 is the port at 0x378, else
// the first port; LPT2 and LPT3 the ports at 0x278 and 0x3BC; the names still free go to the
// ports still unnamed, in the order of their numbers. Without any registered port LPT1 is
// port 0, whose raw path is 0x378.
std::map<int, unsigned> lptNames(const std::vector<RegisteredPort>& ports);

// The kernel's registered ports, read only when a name needs them.
using PortList = std::function<std::vector<RegisteredPort>()>;

struct PortLookup {
    std::optional<PortChoice> choice;
    // Why a name of a known form matches no port: the ports there are, and where to look.
    std::string refusal;
};

// What parsePortName takes, and besides an address or LPT1…LPT4 (any case), resolved through
// `ports`. Both empty: the text is no port name at all.
PortLookup resolvePortName(std::string_view text, const PortList& ports);
