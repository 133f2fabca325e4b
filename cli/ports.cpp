#include "cli_texts.h"
#include "parport_list.h"
#include "report_text.h"
#include "verb.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cstdio>
#include <ostream>

namespace {

// The base and the ECP base in hex; a base of 0 is no address.
std::string baseAddresses(const RegisteredPort& port) {
    std::string shown;
    for (const std::optional<unsigned long>& address : {port.base, port.highBase}) {
        if (!address || *address == 0)
            continue;
        std::array<char, 24> hex{};
        std::snprintf(hex.data(), hex.size(), "0x%lx", *address);
        shown += shown.empty() ? "" : " ";
        shown += hex.data();
    }
    return shown.empty() ? std::string(cli_texts::Unknown) : shown;
}

int listPorts(CliEnvironment& env) {
    PortSystem& system = env.system;
    const std::vector<RegisteredPort> ports = registeredPorts(system, env.root);
    const std::vector<std::string> deviceNodes = system.listDirectory((env.root + "/dev").c_str());

    if (ports.empty())
        env.out << cli_texts::NoPorts << '\n' << cli_texts::LoadDrivers << '\n';
    for (const RegisteredPort& port : ports) {
        const bool ppdev =
            std::find(deviceNodes.begin(), deviceNodes.end(), port.name) != deviceNodes.end();
        env.out << port.name << "  " << cli_texts::BaseAddress << ' ' << baseAddresses(port) << "  "
                << cli_texts::Modes << ' '
                << (port.modes.empty() ? std::string(cli_texts::Unknown) : port.modes) << "  "
                << (ppdev ? ppdevPath(port.number) : std::string(cli_texts::NoPpdev)) << "  ";
        if (port.active.empty())
            env.out << cli_texts::Unknown;
        else if (port.active == "none")
            env.out << cli_texts::Free;
        else
            env.out << cli_texts::ClaimedBy << port.active;
        if (!port.devices.empty()) {
            std::vector<std::string_view> views(port.devices.begin(), port.devices.end());
            env.out << "  " << cli_texts::Registered << joined(views, ",");
        }
        env.out << '\n';
    }
    for (const std::string& adapter : usbPrinterDevices(system, env.root))
        env.out << adapter.substr(adapter.rfind('/') + 1) << "  " << adapter << "  "
                << cli_texts::PrinterOnly << '\n';
    return finishOutput(env);
}

class PortsVerb final : public Verb {
public:
    explicit PortsVerb(CLI::App& app)
        : Verb(app, "ports", cli_texts::PortsCommand) {}
    bool needsPort() const override { return false; }
    int run(CommandPort&, CliEnvironment&) override { return exit_status::Failure; }
    int runWithoutPort(CliEnvironment& env) override { return listPorts(env); }
};

} // namespace

std::unique_ptr<Verb> portsVerb(CLI::App& app) {
    return std::make_unique<PortsVerb>(app);
}
