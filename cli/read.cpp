/*
 * Reads the registers once and prints them on one line, as a JSON object or as name=value pairs,
 * with the control and status registers each followed by the levels of their lines.
 */
#include "cli_texts.h"
#include "line_map.h"
#include "verb.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace {

int readPort(CommandPort& port, bool json, CliEnvironment& env) {
    const Registers registers = port.readAll();
    // Checked before the first output, so a port that failed leaves no partial record behind.
    if (port.stoppedAnswering())
        return exit_status::StoppedAnswering;

    std::ostream& out = env.out;
    // `first` opens the object or leaves out the separator, so the first call alone passes it.
    // Levels arrive as int and come out as 0 or 1, not as true or false.
    auto field = [&](std::string_view name, int value, bool first = false) {
        if (json)
            out << (first ? "{\"" : ",\"") << name << "\":" << value;
        else
            out << (first ? "" : " ") << name << '=' << value;
    };
    field("data", registers.data, true);
    field("control", registers.control);
    for (const Line* line : linesOf(Register::Control))
        field(line->field, lineHigh(*line, registers.control));
    field("status", statusValue(registers.status));
    for (const Line* line : linesOf(Register::Status))
        field(line->field, lineHigh(*line, registers.status));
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
