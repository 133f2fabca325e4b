/*
 * Finds parallel ports by merging the names in three kernel directories with those in the ioports
 * text, then reads each port's details from the sysctl tree. registeredPorts() files the names
 * that portNumber() accepts under their number and builds one RegisteredPort per number through
 * readBases(), readIrq() and trimmed(). digitsAfter() is the shared name test, also behind the USB
 * printer and ppdev lookups. Nothing is kept between calls; the system is reached through the
 * PortSystem passed in, with `root` in front of the paths.
 */
#include "parport_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

namespace {

constexpr std::string_view ioportsPath = "/proc/ioports";
constexpr std::string_view classPath = "/sys/class/parport";
constexpr std::string_view busPath = "/sys/bus/parport/devices";
constexpr std::string_view sysctlPath = "/proc/sys/dev/parport";
constexpr std::string_view portPrefix = "parport";

// N for "parportN"; nothing for the other names in those places ("default", "lp.0").
std::optional<unsigned> portNumber(std::string_view name) {
    const std::optional<std::string_view> digits = digitsAfter(name, portPrefix);
    if (!digits)
        return std::nullopt;
    unsigned number = 0;
    const auto [end, error] =
        std::from_chars(digits->data(), digits->data() + digits->size(), number);
    // digitsAfter() has let only digits through, so what fails here is a number too large for
    // unsigned. Such a name is ignored, not wrapped round to another port's number.
    if (error != std::errc{} || end != digits->data() + digits->size())
        return std::nullopt;
    return number;
}

std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// base-addr holds the base and the ECP base in decimal, the latter 0 when there is none.
void readBases(const std::string& text, RegisteredPort& port) {
    // "888 1912" gives base 888 (0x378) and highBase 1912 (0x778); "888 0" leaves highBase unset.
    // After the last number the inner loop skips the trailing white space, from_chars() then gets
    // an empty range, reports an error and ends the loop. Empty text leaves both unset the same
    // way.
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    std::vector<unsigned long> numbers;
    while (at != end) {
        while (at != end && std::isspace(static_cast<unsigned char>(*at)))
            ++at;
        unsigned long value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc{})
            break;
        numbers.push_back(value);
        at = next;
    }
    if (!numbers.empty())
        port.base = numbers[0];
    if (numbers.size() > 1 && numbers[1] != 0)
        port.highBase = numbers[1];
}

// "7", or "-1" for a port that runs without an interrupt.
std::optional<int> readIrq(const std::string& text) {
    int irq = -1;
    const char* const end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, irq);
    // Empty or non-numeric text counts as no interrupt, like "-1". `next` isn't compared with the
    // end, because a line break may follow the number.
    if (error != std::errc{} || irq < 0)
        return std::nullopt;
    return irq;
}

} // namespace

std::optional<int> registeredIrq(PortSystem& system, unsigned portNumber, const std::string& root) {
    std::string path = root;
    path.append(sysctlPath).append("/parport").append(std::to_string(portNumber)).append("/irq");
    return readIrq(system.readFile(path.c_str()));
}

namespace {

bool parseHex(std::string_view text, unsigned long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text has to be hex digits; empty text is an error to from_chars().
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace

std::string ppdevPath(unsigned portNumber) {
    return std::string(PpdevPrefix) + std::to_string(portNumber);
}

std::optional<std::string_view> digitsAfter(std::string_view text, std::string_view prefix) {
    // The bare prefix has to be turned away here: all_of() is true for an empty range and would
    // accept it as a number.
    if (!text.starts_with(prefix) || text.size() == prefix.size())
        return std::nullopt;
    text.remove_prefix(prefix.size());
    const bool digits = std::all_of(text.begin(), text.end(), [](char c) {
        // The cast matters because isdigit() is undefined for negative values, which a plain char
        // may hold.
        return std::isdigit(static_cast<unsigned char>(c));
    });
    return digits ? std::optional<std::string_view>(text) : std::nullopt;
}

bool isUsbPrinterDevice(std::string_view path) {
    return digitsAfter(path, UsbPrinterPrefix).has_value();
}

std::vector<std::string> usbPrinterDevices(PortSystem& system, const std::string& root) {
    std::vector<std::string> devices;
    // `root` steers only the listing; the paths returned start at /dev/usb without it.
    for (const std::string& name : system.listDirectory((root + "/dev/usb").c_str()))
        if (digitsAfter(name, "lp"))
            devices.push_back("/dev/usb/" + name);
    // By number: lp2 before lp10.
    std::sort(devices.begin(), devices.end(), [](const std::string& a, const std::string& b) {
        // The names share one prefix, so the shorter one has fewer digits and the smaller number.
        // Plain text order would put lp10 before lp2.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return devices;
}

bool anyPpdevDevice(PortSystem& system, const std::string& root) {
    const std::vector<std::string> names = system.listDirectory((root + "/dev").c_str());
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return digitsAfter(name, portPrefix).has_value();
    });
}

// "  0378-037a : parport0": the range in hex, then the name. Without CAP_SYS_ADMIN the
// kernel shows every range as 0000-0000, and only the names tell anything.
std::vector<IoportsEntry> ioportsEntries(std::string_view rest) {
    std::vector<IoportsEntry> entries;
    while (!rest.empty()) {
        const auto lineEnd = rest.find('\n');
        const std::string_view line = rest.substr(0, lineEnd);
        // A last line without a line break empties `rest`, which ends the loop.
        rest = lineEnd == std::string_view::npos ? std::string_view{} : rest.substr(lineEnd + 1);

        const auto first = line.find_first_not_of(' ');
        const auto dash = line.find('-');
        const auto colon = line.find(" : ");
        // In "  0378-037a : parport0" `first` is 2, `dash` 6 and `colon` 11, so the range parts
        // are four characters each and the name starts at 14. The order test skips a line whose
        // only dash is in the name, and keeps the lengths computed below from going negative.
        if (first == std::string_view::npos || dash == std::string_view::npos ||
            colon == std::string_view::npos || dash < first || colon < dash)
            continue;
        IoportsEntry entry;
        if (!parseHex(line.substr(first, dash - first), entry.start) ||
            !parseHex(line.substr(dash + 1, colon - dash - 1), entry.end))
            continue;
        // A view into the caller's text, which therefore has to outlive the entries.
        entry.name = line.substr(colon + 3);
        entries.push_back(entry);
    }
    return entries;
}

std::vector<RegisteredPort> registeredPorts(PortSystem& system, const std::string& root) {
    // The text read here is a temporary that lives until the call returns. That is long enough,
    // since the names taken from it are copied into strings.
    return registeredPorts(system, root,
                           system.readFile((root + std::string(ioportsPath)).c_str()));
}

std::vector<RegisteredPort> registeredPorts(PortSystem& system, const std::string& root,
                                            std::string_view ioports) {
    // The map sorts the ports by number and merges a port found in several places. emplace() keeps
    // the first name noted for a number, and that name leads to the details below.
    std::map<unsigned, std::string> names;
    const auto note = [&](const std::string& name) {
        if (const std::optional<unsigned> number = portNumber(name))
            names.emplace(*number, name);
    };
    for (const std::string_view folder : {classPath, busPath, sysctlPath})
        for (const std::string& name : system.listDirectory((root + std::string(folder)).c_str()))
            note(name);
    for (const IoportsEntry& entry : ioportsEntries(ioports))
        note(std::string(entry.name));

    std::vector<RegisteredPort> ports;
    for (const auto& [number, name] : names) {
        RegisteredPort port;
        port.name = name;
        port.number = number;
        std::string details = root;
        details.append(sysctlPath).append("/").append(name);
        readBases(system.readFile((details + "/base-addr").c_str()), port);
        port.irq = readIrq(system.readFile((details + "/irq").c_str()));
        port.modes = trimmed(system.readFile((details + "/modes").c_str()));
        port.active = trimmed(system.readFile((details + "/devices/active").c_str()));
        // "active" sits among the device names but tells who holds the claim, and has been read
        // above.
        for (std::string& device : system.listDirectory((details + "/devices").c_str()))
            if (device != "active")
                port.devices.push_back(std::move(device));
        // Sorted here so that the result doesn't depend on the order of the directory listing.
        std::sort(port.devices.begin(), port.devices.end());
        ports.push_back(std::move(port));
    }
    return ports;
}
