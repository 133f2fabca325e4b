/*
 * Registers a verb as a CLI11 subcommand, then reads its name and whether it was chosen from
 * there.
 */
#include "verb.h"

#include <CLI/CLI.hpp>

namespace {

CLI::App& addSubcommand(CLI::App& app, std::string_view name, std::string_view description) {
    CLI::App* command = app.add_subcommand(std::string(name), std::string(description));
    command->group("Команды");
    command->footer("");
    // The subcommand inherits its help flag from `app`; had `app` none by now, this pointer would
    // be null.
    command->get_help_ptr()->group("Параметры");
    return *command;
}

} // namespace

Verb::Verb(CLI::App& app, std::string_view name, std::string_view description)
    : m_app(addSubcommand(app, name, description)) {}

bool Verb::chosen() const {
    return m_app.parsed();
}

std::string Verb::name() const {
    return m_app.get_name();
}
