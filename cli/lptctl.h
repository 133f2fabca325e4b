#pragma once

#include "environment.h"

#include <string>
#include <vector>

// Parses the command line (args[0] is the program name), runs the command and returns the
// exit status.
int runLptctl(const std::vector<std::string>& args, CliEnvironment& env);
