/*
 * Lists the registered parallel ports and the USB printer nodes, as text or JSON, without taking a
 * port. portsVerb() makes the command; its runWithoutPort() surveys the system once, passes the
 * PortSurvey to printText() or printJson() and returns what finishOutput() says. Both printers
 * skip ports that are not registered and derive LPT names from the registered ones alone, so the
 * two forms agree on names. The small helpers each turn one part of a port or device into text or
 * a JSON value.
 */
#include "cli_texts.h"
#include "fill_text.h"
#include "port_name.h"
#include "port_survey.h"
#include "report_text.h"
#include "verb.h"

#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace {

constexpr std::string_view gap = "  ";

// `format` must take exactly one unsigned long. The longest result of the formats used, "0x" with
// 16 digits and the closing null, needs 19 of the 24 bytes.
std::string hex(unsigned long value, const char* format = "0x%lx") {
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), format, value);
    return text.data();
}

// Padded to four digits each: 0x12 and 0xabcd give "0012:abcd".
std::string ids(const BusDevice& device) {
    return hex(device.vendor, "%04lx") + ":" + hex(device.product, "%04lx");
}

// Gives the symbol, such as "EACCES", which does not vary with the locale as a message would; a
// number without a symbol is shown as it is.
std::string errorName(int error) {
    const char* name = ::strerrorname_np(error);
    return name ? name : std::to_string(error);
}

std::vector<RegisteredPort> registeredOnly(const PortSurvey& survey) {
    std::vector<RegisteredPort> ports;
    for (const SurveyedPort& port : survey.ports)
        if (port.registered)
            ports.push_back(port.port);
    return ports;
}

// The map leads from LPT number to port number, so this searches it backwards. It runs in key
// order: if a port had two names, the lower would win.
std::optional<int> lptName(const std::map<int, unsigned>& names, unsigned number) {
    for (const auto& [n, port] : names)
        if (port == number)
            return n;
    return std::nullopt;
}

// The base and the ECP base; a base of 0 is no address.
std::string addresses(const RegisteredPort& port) {
    if (!port.base || *port.base == 0)
        return std::string(cli_texts::Unknown);
    // The ECP base is shown only beside a known base; the return above leaves it out otherwise.
    std::string shown = hex(*port.base);
    if (port.highBase)
        shown += " " + std::string(cli_texts::EcpAddress) + " " + hex(*port.highBase);
    return shown;
}

// An empty `active` means that the claim is not known, while the word "none" means that nobody has
// it. Lock holders are added in each case, so even a free port can list programs.
std::string holderText(const SurveyedPort& surveyed) {
    const RegisteredPort& port = surveyed.port;
    std::string text;
    if (port.active.empty())
        text = cli_texts::Unknown;
    else if (port.active == "none")
        text = cli_texts::Free;
    else
        text = std::string(cli_texts::ClaimedBy) + port.active;
    for (const LockHolder& holder : surveyed.holders)
        text += " " + fillText(cli_texts::HeldBy, {holder.program, std::to_string(holder.pid)});
    return text;
}

// Empty when no device is known; printText() tests for that to leave out the gap as well.
std::string hardwareText(const BusDevice& device) {
    if (device.bus == BusDevice::Bus::None)
        return {};
    // Whatever is neither None nor Pci is written as USB here and in jsonDevice(), so another bus
    // kind would need both changed.
    std::string text = device.bus == BusDevice::Bus::Pci ? "PCI " : "USB ";
    text += device.address + " " + ids(device);
    if (!device.driver.empty())
        text += " " + device.driver;
    return text;
}

void printText(const PortSurvey& survey, std::ostream& out) {
    const std::map<int, unsigned> names = lptNames(registeredOnly(survey));
    bool any = false;
    for (const SurveyedPort& surveyed : survey.ports) {
        if (!surveyed.registered)
            continue;
        any = true;
        const RegisteredPort& port = surveyed.port;
        out << port.name;
        // A port without an LPT name gets no column for it, so the columns after it move left.
        if (const std::optional<int> n = lptName(names, port.number))
            out << gap << "LPT" << *n;
        // The base decides how a missing IRQ reads: with a base known the port is said to have
        // none, without one the IRQ is called unknown.
        out << gap << (surveyed.node ? surveyed.device : std::string(cli_texts::NoPpdev)) << gap
            << cli_texts::BaseAddress << ' ' << addresses(port) << gap << cli_texts::Irq << ' '
            << (port.irq ? std::to_string(*port.irq)
                         : std::string(port.base ? cli_texts::NoIrq : cli_texts::Unknown))
            << gap << cli_texts::Modes << ' '
            << (port.modes.empty() ? std::string(cli_texts::Unknown) : port.modes) << gap
            << holderText(surveyed);
        if (!port.devices.empty()) {
            // joined() gets views into port.devices, which stays unchanged while they are in use.
            std::vector<std::string_view> views(port.devices.begin(), port.devices.end());
            out << gap << cli_texts::Registered << joined(views, ",");
        }
        // Whether the device opens is told only when it has a node; accessError is an error
        // number, with 0 for success.
        if (surveyed.node)
            out << gap
                << (surveyed.accessError == 0
                        ? std::string(cli_texts::CanOpen)
                        : fillText(cli_texts::CannotOpen, {errorName(surveyed.accessError)}));
        if (const std::string hardware = hardwareText(surveyed.hardware); !hardware.empty())
            out << gap << hardware;
        out << '\n';
    }
    // Also reached when the survey has ports but none of them is registered, which is why
    // survey.ports.empty() would not do.
    if (!any)
        out << cli_texts::NoPorts << '\n' << cli_texts::LoadDrivers << '\n';
    for (const std::string& node : survey.usbPrinterNodes) {
        // "/dev/usb/lp0" gives "lp0". Without a slash, npos + 1 wraps to 0 and the whole name is
        // kept.
        out << node.substr(node.rfind('/') + 1) << gap << node << gap << cli_texts::PrinterOnly;
        // A node that matches no printer still gets its line, only without the hardware.
        for (const UsbPrinter& printer : survey.usbPrinters)
            if (printer.node == node)
                out << gap << hardwareText(printer.device);
        out << '\n';
    }
}

// Numbers come out in decimal and without quotes: a base of 0x378 is 888. A base of 0 stays 0
// here, where addresses() calls it unknown.
template <typename T> std::string jsonOptional(const std::optional<T>& value) {
    return value ? std::to_string(*value) : std::string("null");
}

// The two ids are strings of hex digits, not numbers. An empty driver becomes null, but an empty
// name leaves its key out, so a reader must not count on "name".
std::string jsonDevice(const BusDevice& device) {
    if (device.bus == BusDevice::Bus::None)
        return "null";
    return R"({"bus":)" + jsonString(device.bus == BusDevice::Bus::Pci ? "pci" : "usb") +
           R"(,"address":)" + jsonString(device.address) + R"(,"vendor":)" +
           jsonString(hex(device.vendor, "%04lx")) + R"(,"product":)" +
           jsonString(hex(device.product, "%04lx")) + R"(,"driver":)" +
           (device.driver.empty() ? std::string("null") : jsonString(device.driver)) +
           (device.name.empty() ? std::string() : R"(,"name":)" + jsonString(device.name)) + "}";
}

std::string jsonList(const std::vector<std::string>& items) {
    std::string list = "[";
    // The size is 1 while the list holds only its bracket, so the first item gets no comma and an
    // empty list gives "[]".
    for (const std::string& item : items)
        list += (list.size() > 1 ? "," : "") + jsonString(item);
    return list + "]";
}

std::vector<std::string> modeList(const std::string& modes) {
    std::vector<std::string> list;
    std::size_t at = 0;
    while (at < modes.size()) {
        const std::size_t comma = modes.find(',', at);
        // "A,BC" gives "A" from 0 to the comma at 1, then "BC" from 2: there `comma` is npos, and
        // substr() cuts the huge length at the end. An empty text gives no items, and a comma at
        // the end adds no empty one.
        list.push_back(modes.substr(at, comma - at));
        at = comma == std::string::npos ? modes.size() : comma + 1;
    }
    return list;
}

void printJson(const PortSurvey& survey, std::ostream& out) {
    const std::map<int, unsigned> names = lptNames(registeredOnly(survey));
    out << R"({"ports":[)";
    // A flag rather than an index, because skipped ports would otherwise leave a comma before the
    // first one written.
    bool first = true;
    for (const SurveyedPort& surveyed : survey.ports) {
        if (!surveyed.registered)
            continue;
        const RegisteredPort& port = surveyed.port;
        const std::optional<int> lpt = lptName(names, port.number);
        out << (first ? "" : ",") << R"({"name":)" << jsonString(port.name) << R"(,"number":)"
            << port.number << R"(,"lpt":)"
            << (lpt ? jsonString("LPT" + std::to_string(*lpt)) : "null") << R"(,"device":)"
            << (surveyed.node ? jsonString(surveyed.device) : "null") << R"(,"base":)"
            << jsonOptional(port.base) << R"(,"ecp_base":)" << jsonOptional(port.highBase)
            << R"(,"irq":)" << jsonOptional(port.irq) << R"(,"modes":)"
            << jsonList(modeList(port.modes)) << R"(,"active":)"
            << (port.active.empty() ? "null" : jsonString(port.active)) << R"(,"devices":)"
            << jsonList(port.devices) << R"(,"holders":[)";
        for (std::size_t i = 0; i < surveyed.holders.size(); ++i)
            out << (i ? "," : "") << R"({"pid":)" << surveyed.holders[i].pid << R"(,"program":)"
                << jsonString(surveyed.holders[i].program) << '}';
        // Three answers: null without a node, since there is nothing to open, then true or false.
        // "open_error" follows only after false.
        out << R"(],"can_open":)"
            << (!surveyed.node              ? "null"
                : surveyed.accessError == 0 ? "true"
                                            : "false");
        if (surveyed.node && surveyed.accessError != 0)
            out << R"(,"open_error":)" << jsonString(errorName(surveyed.accessError));
        out << R"(,"hardware":)" << jsonDevice(surveyed.hardware) << '}';
        first = false;
    }
    out << R"(],"usb_printers":[)";
    first = true;
    for (const std::string& node : survey.usbPrinterNodes) {
        // Stays null for a node that no printer matches. If several match, the last one is kept,
        // as the field holds a single device, while printText() shows them all.
        std::string device = "null";
        for (const UsbPrinter& printer : survey.usbPrinters)
            if (printer.node == node)
                device = jsonDevice(printer.device);
        out << (first ? "" : ",") << R"({"device":)" << jsonString(node) << R"(,"usb":)" << device
            << '}';
        first = false;
    }
    out << "]}\n";
}

class PortsVerb final : public Verb {
public:
    explicit PortsVerb(CLI::App& app)
        : Verb(app, "ports", cli_texts::PortsCommand) {
        m_app.add_flag("--json", m_json, std::string(cli_texts::PortsJsonOption));
        m_app.footer(std::string(cli_texts::PortsFooter));
    }
    // Makes runLptctl() refuse --port, give up privileges and then call runWithoutPort(), so the
    // survey runs without the rights of a root start.
    bool needsPort() const override { return false; }
    // runLptctl() does not come here, as needsPort() is false.
    int run(CommandPort&, CliEnvironment&) override { return exit_status::Failure; }
    int runWithoutPort(CliEnvironment& env) override {
        const PortSurvey survey = surveyPorts(env.system, env.root);
        if (m_json)
            printJson(survey, env.out);
        else
            printText(survey, env.out);
        return finishOutput(env);
    }

private:
    bool m_json = false;
};

} // namespace

std::unique_ptr<Verb> portsVerb(CLI::App& app) {
    return std::make_unique<PortsVerb>(app);
}
