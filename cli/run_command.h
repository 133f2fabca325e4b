#pragma once

#include "command_port.h"
#include "environment.h"
#include "option_values.h"

#include <chrono>
#include <iosfwd>
#include <string>

enum class RunFormat { Jsonl, Text };

struct RunOptions {
    RunFormat format = RunFormat::Jsonl;
    bool watch = false;
    std::chrono::nanoseconds interval{std::chrono::milliseconds{1}};
    bool restore = false;
    std::string fifo; // empty: the environment's input, ended by its end
};

Parsed<RunFormat> parseRunFormat(const std::string& text);

// Executes the lines from `input` (a descriptor, or the FIFO named in the options, reopened
// whenever its writer goes) until their end or a stop, one record per line on env.out and,
// with `vcd`, every line's changes there. Returns exit_status::BadUsage when a line was
// refused, StoppedAnswering when an access failed, Failure when the log could not be written.
int runLines(CommandPort& port, const RunOptions& options, int input, std::ostream* vcd,
             CliEnvironment& env);
