#include "port_name.h"

#include "number_text.h"
#include "parport_list.h"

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
