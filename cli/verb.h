#pragma once

#include "command_port.h"
#include "environment.h"
#include "port_name.h"

#include <memory>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

// One verb of lptctl (read, set, watch, …): its options as CLI11 collects them, the step that
// turns them into the verb's own options (every value checked before the port is taken), and
// the run.
class Verb {
public:
    // Adds the verb to `app` as a subcommand.
    Verb(CLI::App& app, std::string_view name, std::string_view description);
    Verb(const Verb&) = delete;
    Verb& operator=(const Verb&) = delete;
    virtual ~Verb() = default;

    bool chosen() const;
    std::string name() const;
    // Empty when every value is good; else the whole message.
    virtual std::string parseOptions() { return {}; }
    virtual bool needsPort() const { return true; }
    virtual bool realtime() const { return false; }
    // Whether the verb waits for nAck's interrupt where the port has one.
    virtual bool wantsInterrupts() const { return false; }
    virtual int run(CommandPort& port, CliEnvironment& env) = 0;
    virtual int runWithoutPort(CliEnvironment&) { return exit_status::Failure; }
    // A verb that takes the chosen port in its own way (doctor looks at the machine first).
    virtual bool takesPortItself() const { return false; }
    virtual int runOnChoice(const PortChoice&, CliEnvironment&) { return exit_status::Failure; }

protected:
    CLI::App& m_app; // the verb's subcommand
};

// What each verb's file defines: its Verb, added to lptctl's app.
using VerbMaker = std::unique_ptr<Verb>(CLI::App& app);
