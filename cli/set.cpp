/*
 * Writes the given values to the port's data and control registers, then either ends or, with
 * --hold, stays until a stop is asked for. CLI11 fills the bound members, parseOptions turns the
 * words into a plan, and run applies it, so the three must happen in that order.
 */
#include "cli_texts.h"
#include "option_values.h"
#include "verb.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace {

int setOutputs(CommandPort& port, const SetPlan& plan, bool hold, CliEnvironment& env) {
    // Data goes first, so a control line changed by the same command acts on data already applied.
    // The port is asked after each step, and one that fell silent on data gets no control write.
    port.apply(Register::Data, plan.data);
    if (port.stoppedAnswering())
        return exit_status::StoppedAnswering;
    port.apply(Register::Control, plan.control);
    if (port.stoppedAnswering())
        return exit_status::StoppedAnswering;
    if (!hold)
        return exit_status::Ok;

    // A stop ends a nap at once; the naps only keep the clock's deadlines small.
    constexpr std::chrono::milliseconds holdNap{200};
    reportError(env, cli_texts::Holding);
    // Not used by name, but it must live as long as the loop below.
    const std::unique_ptr<RecordWriter> output = watchOutput(env); // its reader's going: a stop
    env.timing.limitSpin(0); // nothing is due at the end of a nap
    while (!env.stop.load())
        env.timing.sleepUntil(env.timing.now() + holdNap);
    return exit_status::Ok;
}

class SetVerb final : public Verb {
public:
    explicit SetVerb(CLI::App& app)
        : Verb(app, "set", cli_texts::SetCommand) {
        m_app.add_option("ЗНАЧЕНИЯ", m_items, std::string(cli_texts::SetItems))
            ->required()
            ->type_name("");
        m_app.add_flag("--hold", m_hold, std::string(cli_texts::HoldOption));
        m_app.footer(std::string(cli_texts::ControlResetNote) + "\n\n" +
                     std::string(cli_texts::SetExamples));
    }
    std::string parseOptions() override {
        Parsed<SetPlan> parsed = parseSetItems(m_items);
        if (!parsed.value)
            return parsed.error;
        m_plan = *parsed.value;
        return {};
    }
    int run(CommandPort& port, CliEnvironment& env) override {
        return setOutputs(port, m_plan, m_hold, env);
    }

private:
    std::vector<std::string> m_items;
    bool m_hold = false;
    SetPlan m_plan;
};

} // namespace

std::unique_ptr<Verb> setVerb(CLI::App& app) {
    return std::make_unique<SetVerb>(app);
}
