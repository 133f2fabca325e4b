#include "port_name.h"

#include "number_text.h"
#include "parport_list.h"

#include <algorithm>
#include <cctype>

std::optional<int> decimalNumber(std::string_view text) {
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
    return digits ? StrToInt(text) : std::nullopt;
}

std::optional<PortChoice> parsePortName(std::string_view text) {
    if (text == SimulatedPortName)
        return PortChoice{PortChoice::Kind::Simulated, 0, std::string(text)};
    if (isUsbPrinterDevice(text))
        return PortChoice{PortChoice::Kind::UsbPrinter, 0, std::string(text)};
    std::string_view number = text;
    if (number.starts_with(PpdevPrefix))
        number.remove_prefix(PpdevPrefix.size());
    const std::optional<int> value = decimalNumber(number);
    if (!value)
        return std::nullopt;
    const auto portNumber = static_cast<unsigned>(*value);
    return PortChoice{PortChoice::Kind::Parport, portNumber, ppdevPath(portNumber)};
}
