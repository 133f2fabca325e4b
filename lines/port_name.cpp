#include "port_name.h"

#include "number_text.h"
#include "parport_list.h"

std::optional<PortChoice> parsePortName(std::string_view text) {
    if (text == SimulatedPortName)
        return PortChoice{PortChoice::Kind::Simulated, 0, std::string(text)};
    if (isUsbPrinterDevice(text))
        return PortChoice{PortChoice::Kind::UsbPrinter, 0, std::string(text)};
    const std::optional<std::string_view> digits =
        digitsAfter(text, text.starts_with(PpdevPrefix) ? PpdevPrefix : std::string_view{});
    const std::optional<int> value = digits ? decimalNumber(*digits) : std::nullopt;
    if (!value)
        return std::nullopt;
    const auto portNumber = static_cast<unsigned>(*value);
    return PortChoice{PortChoice::Kind::Parport, portNumber, ppdevPath(portNumber)};
}
