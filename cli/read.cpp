#include "cli_texts.h"
#include "line_map.h"
#include "verb.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace {

int readPort(CommandPort& port, bool json, CliEnvironment& env) {
    drv& device = port.device;
    const std::uint8_t data = device.ReadPort(drv::DataPort);
    // Once an access has failed the driver reaches the port no more: the reads after it
    // cost nothing.
    const std::uint8_t control = drv::ControlCode(device.ReadPort(drv::ControlPort));
    const std::uint8_t status = device.ReadPort(drv::StatusPort);
    if (port.stoppedAnswering())
        return exit_status::StoppedAnswering;

    std::ostream& out = env.out;
    auto field = [&](std::string_view name, int value, bool first = false) {
        if (json)
            out << (first ? "{\"" : ",\"") << name << "\":" << value;
        else
            out << (first ? "" : " ") << name << '=' << value;
    };
    field("data", data, true);
    field("control", control);
    for (const Line& line : LineMap)
        if (line.reg == Register::Control)
            field(line.field, lineHigh(line, control));
    field("status", statusValue(status));
    for (const Line& line : LineMap)
        if (line.reg == Register::Status)
            field(line.field, lineHigh(line, status));
    out << (json ? "}\n" : "\n");
    return finishOutput(env);
}

class ReadVerb final : public Verb {
public:
    explicit ReadVerb(CLI::App& app)
        : Verb(app, "read", cli_texts::ReadCommand) {
        m_app.add_flag("--json", m_json, std::string(cli_texts::JsonOption));
    }
    int run(CommandPort& port, CliEnvironment& env) override { return readPort(port, m_json, env); }

private:
    bool m_json = false;
};

} // namespace

std::unique_ptr<Verb> readVerb(CLI::App& app) {
    return std::make_unique<ReadVerb>(app);
}
