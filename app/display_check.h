#pragma once

#include <functional>
#include <span>
#include <string>

// Reads one environment variable; nullptr when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Why Qt would find no display to open the window on, decided before the application object
// exists (Qt aborts the process when it finds none). Empty when there is a display or a
// platform that needs none, e.g. "-platform offscreen" or QT_QPA_PLATFORM=vnc.
std::string missingDisplay(std::span<char* const> arguments, const EnvironmentLookup& environment);
