#pragma once

#include "port_system.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A parallel port the kernel has registered, with what the kernel tells about it; a detail it
// does not tell is left empty.
struct RegisteredPort {
    std::string name;                      // "parport0"
    unsigned number = 0;                   // the N of parportN, as in /dev/parportN
    std::optional<unsigned long> base;     // I/O base address
    std::optional<unsigned long> highBase; // the ECP registers' base, when the port has them
    std::optional<int> irq;                // none when the port has no interrupt (-1 there)
    std::string modes;                     // "PCSPP,TRISTATE,COMPAT,EPP,ECP"
    std::string active;                    // the device that has claimed it now, "none" if free
    std::vector<std::string> devices;      // the devices registered on it (lp, ppdev0), sorted
};

// The N of a name "prefixN" ("3" of "/dev/parport3" after "/dev/parport"), decimal digits
// only; empty when `text` is not such a name.
std::optional<std::string_view> digitsAfter(std::string_view text, std::string_view prefix);

// The ppdev device of port `portNumber`: /dev/parportN.
inline constexpr std::string_view PpdevPrefix = "/dev/parport";
std::string ppdevPath(unsigned portNumber);

// A USB-to-parallel printer adapter's device: /dev/usb/lpN.
inline constexpr std::string_view UsbPrinterPrefix = "/dev/usb/lp";
bool isUsbPrinterDevice(std::string_view path);

// The USB printer adapters' devices, /dev/usb/lpN, by number; `root` as below.
std::vector<std::string> usbPrinterDevices(PortSystem& system, const std::string& root = {});
// Whether any /dev/parportN exists.
bool anyPpdevDevice(PortSystem& system, const std::string& root = {});

// One line of /proc/ioports: an address range and who has it.
struct IoportsEntry {
    unsigned long start = 0;
    unsigned long end = 0;
    std::string_view name; // points into the text it was read from
};

std::vector<IoportsEntry> ioportsEntries(std::string_view ioports);

// The interrupt line the kernel gave port N (/proc/sys/dev/parport/parportN/irq), none when it
// runs without one; `root` as below.
std::optional<int> registeredIrq(PortSystem& system, unsigned portNumber,
                                 const std::string& root = {});

// Every parallel port the kernel has registered, ordered by number, from each place that names
// one: /sys/class/parport (older kernels), /sys/bus/parport/devices (Linux 6.1 has only this),
// the sysctl tree /proc/sys/dev/parport and the names in /proc/ioports (shown to every user,
// even when the addresses are hidden). The details come from the sysctl tree. `root` goes in
// front of every path (a test's tree); empty on a real machine.
std::vector<RegisteredPort> registeredPorts(PortSystem& system, const std::string& root = {});

// The same with /proc/ioports as already read.
std::vector<RegisteredPort> registeredPorts(PortSystem& system, const std::string& root,
                                            std::string_view ioports);
