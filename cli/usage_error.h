#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class ParseError;
} // namespace CLI

// Why a command line is not one lptctl takes, in Russian, and whose help explains it.
struct UsageError {
    std::string message;
    std::string help; // "lptctl set": that command's --help; "lptctl": the program's own
};

// The first fault among the words of `args` (the program's name first) as `app` takes them,
// in the order given; none when they are for CLI11 to parse: well formed, or asking for the
// help or the version.
std::optional<UsageError> checkCommandLine(const CLI::App& app,
                                           const std::vector<std::string>& args);

// What CLI11 refused of a command line that checkCommandLine found no fault in.
UsageError describeParseError(const CLI::App& app, const CLI::ParseError& error);
