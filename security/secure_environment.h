#pragma once

#include "port_system.h"

#include <string_view>

// Whether one environment entry ("NAME=value") may reach a program started in secure
// execution: what a desktop program needs to find its display, session and locale, and the
// Qt settings that only name a platform or a scale. Nothing that names a place to load code
// from.
bool environmentEntryAllowed(std::string_view entry);

// The command line without the toolkit options that name a directory to load plugins from
// ("-platformpluginpath DIR", "-platformpluginpath=DIR"); every other argument, "-platform"
// among them, stays in its place. argv[argc] stays a null pointer.
void dropPluginPathArguments(int& argc, char** argv);

// In secure execution (set-id, file capabilities) removes every entry that is not allowed,
// before Qt or anything else reads the environment. True when it had to.
bool keepSafeEnvironment(PortSystem& system = realPortSystem());
