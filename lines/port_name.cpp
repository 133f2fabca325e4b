/*
 * Resolves a port name typed by the user to a port. resolvePortName tries parsePortName first,
 * which needs no list of ports, then the LPT names, then an I/O address; the last two are looked
 * up among the registered ports. The result holds a choice, or a refusal that lists the ports
 * there are, or neither when the text has none of these forms. LowestPortAddress divides bare
 * decimal numbers: below it they are port numbers, from it on addresses.
 */
#include "port_name.h"

#include "number_text.h"
#include "port_diagnosis.h"
#include "fill_text.h"
#include "port_hints.h"
#include "texts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>

namespace {

// Has to stay lower case: lptNumber lowers only the typed characters before comparing.
constexpr std::string_view lptPrefix = "lpt";
// Has to stay below 10, since lptNumber reads a single digit.
constexpr int lptCount = 4;
// Where Windows finds LPT1, LPT2 and LPT3 on a PC.
constexpr std::array<unsigned long, 3> legacyBases{0x378, 0x278, 0x3BC};

bool hexDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
    });
}

// Gives nothing for empty text, for a character that is not a hex digit and for a value too large
// for unsigned long. "378" gives 0x378, which is 888.
std::optional<unsigned long> hexNumber(std::string_view digits) {
    if (!hexDigits(digits))
        return std::nullopt;
    unsigned long value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// The exact length check refuses "lpt10", and the digit range refuses "LPT0" and "LPT5"; "Lpt2"
// gives 2.
std::optional<int> lptNumber(std::string_view text) {
    if (text.size() != lptPrefix.size() + 1)
        return std::nullopt;
    for (std::size_t i = 0; i < lptPrefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != lptPrefix[i])
            return std::nullopt;
    const char digit = text.back();
    if (digit < '1' || digit > '0' + lptCount)
        return std::nullopt;
    return digit - '0';
}

// The longest 64-bit result takes 19 characters: "0x", 16 digits and the terminating zero.
std::string hexAddress(unsigned long value) {
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "0x%lx", value);
    return text.data();
}

PortChoice parport(unsigned number) {
    return {PortChoice::Kind::Parport, number, ppdevPath(number)};
}

// "parport0 (0x378)", and the LPT name where it has one.
std::string portList(const std::vector<RegisteredPort>& ports) {
    // The same mapping that resolvePortName uses, so an LPT name shown in a refusal is one that
    // the user can type.
    const std::map<int, unsigned> names = lptNames(ports);
    std::string list;
    for (const RegisteredPort& port : ports) {
        std::string entry = port.name;
        std::vector<std::string> details;
        if (port.base && *port.base != 0)
            details.push_back(hexAddress(*port.base));
        for (const auto& [n, number] : names)
            if (number == port.number)
                details.push_back("LPT" + std::to_string(n));
        if (!details.empty()) {
            entry += " (";
            for (std::size_t i = 0; i < details.size(); ++i)
                entry += (i ? ", " : "") + details[i];
            entry += ")";
        }
        list += (list.empty() ? "" : ", ") + entry;
    }
    return list;
}

std::string refusal(std::string_view pattern, std::string_view text,
                    const std::vector<RegisteredPort>& ports) {
    std::string message = fillText(pattern, {std::string(text)});
    message += ports.empty() ? std::string(texts::PortNameNoneRegistered)
                             : fillText(texts::PortNameThereAre, {portList(ports)});
    return message + fillText(texts::PortNameSeeDoctor, {doctorCommand(0)});
}

} // namespace

// A bare number and a device path share one digit parser. Only the bare number is limited, so that
// from LowestPortAddress on it is left for parsePortAddress.
std::optional<PortChoice> parsePortName(std::string_view text) {
    if (text == SimulatedPortName)
        return PortChoice{PortChoice::Kind::Simulated, 0, std::string(text)};
    if (isUsbPrinterDevice(text))
        return PortChoice{PortChoice::Kind::UsbPrinter, 0, std::string(text)};
    const bool device = text.starts_with(PpdevPrefix);
    const std::optional<std::string_view> digits =
        digitsAfter(text, device ? PpdevPrefix : std::string_view{});
    const std::optional<int> value = digits ? decimalNumber(*digits) : std::nullopt;
    if (!value || (!device && *value >= LowestPortAddress))
        return std::nullopt;
    return parport(static_cast<unsigned>(*value));
}

// The prefix is tested before the suffix, so "0x378h" is refused because of its "h", while "0x378"
// and "378h" give the same address. Unmarked digits are read as decimal.
std::optional<unsigned long> parsePortAddress(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X"))
        return hexNumber(text.substr(2));
    if (text.ends_with('h') || text.ends_with('H'))
        return hexNumber(text.substr(0, text.size() - 1));
    if (const std::optional<int> value = decimalNumber(text); value && *value >= LowestPortAddress)
        return static_cast<unsigned long>(*value);
    return std::nullopt;
}

// Gives out names in two passes: first by the legacy addresses, then the names left over in list
// order. With port 0 at 0x378, port 1 at 0xD000 and port 2 at 0x278, LPT1 is port 0, LPT2 is port
// 2 and LPT3 is port 1.
std::map<int, unsigned> lptNames(const std::vector<RegisteredPort>& ports) {
    std::map<int, unsigned> names;
    if (ports.empty()) {
        names[1] = 0;
        return names;
    }
    std::set<unsigned> named;
    // Skips ports that have a name already. A lone port at 0x278 becomes LPT1 through the fallback
    // below and must not become LPT2 as well.
    const auto at = [&](unsigned long base) -> const RegisteredPort* {
        for (const RegisteredPort& port : ports)
            if (port.base == base && !named.count(port.number))
                return &port;
        return nullptr;
    };
    const RegisteredPort* first = at(legacyBases[0]);
    // LPT1 exists whenever there is a port: without one at 0x378 it goes to the first in the list.
    names[1] = first ? first->number : ports.front().number;
    named.insert(names[1]);
    for (std::size_t i = 1; i < legacyBases.size(); ++i)
        if (const RegisteredPort* port = at(legacyBases[i])) {
            names[static_cast<int>(i) + 1] = port->number;
            named.insert(port->number);
        }
    // Only moves forward, which is enough because a port once named stays named.
    auto next = ports.begin();
    for (int n = 2; n <= lptCount; ++n) {
        if (names.count(n))
            continue;
        while (next != ports.end() && named.count(next->number))
            ++next;
        // No unnamed port is left, so the remaining LPT names stay out of the map and
        // resolvePortName refuses them.
        if (next == ports.end())
            break;
        names[n] = next->number;
        named.insert(next->number);
    }
    return names;
}

PortLookup resolvePortName(std::string_view text, const PortList& ports) {
    if (std::optional<PortChoice> choice = parsePortName(text))
        return {std::move(choice), {}};
    if (const std::optional<int> n = lptNumber(text)) {
        // An empty `ports` function counts as no registered ports, for which lptNames still maps
        // LPT1 to port 0.
        const std::vector<RegisteredPort> registered =
            ports ? ports() : std::vector<RegisteredPort>{};
        const std::map<int, unsigned> names = lptNames(registered);
        if (const auto name = names.find(*n); name != names.end())
            return {parport(name->second), {}};
        return {std::nullopt, refusal(texts::PortNameNoLpt, text, registered)};
    }
    const std::optional<unsigned long> address = parsePortAddress(text);
    // Neither a choice nor a message: the text is not in the form of a port name at all.
    if (!address)
        return {};
    const std::vector<RegisteredPort> registered = ports ? ports() : std::vector<RegisteredPort>{};
    for (const RegisteredPort& port : registered)
        if (port.base == *address)
            return {parport(port.number), {}};
    // With no port 0 registered, 0x378 is port 0's raw path.
    const bool portZeroRegistered =
        std::any_of(registered.begin(), registered.end(),
                    [](const RegisteredPort& port) { return port.number == 0; });
    // A different port registered at this address has been returned by the loop above. If port 0
    // is registered at another address, 0x378 is refused instead of silently meaning that port.
    if (*address == RawPortBase && !portZeroRegistered)
        return {parport(0), {}};
    // The message gives the address as it was understood, so "278h" is reported as 0x278.
    return {std::nullopt, refusal(texts::PortNameNoAddress, hexAddress(*address), registered)};
}
