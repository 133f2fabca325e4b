#pragma once

// The promise the run makes for a line it refuses: nothing reaches the port, one error record
// comes out, the run ends with status 2. Shared by the random-input test and the fuzz target.

#include "run_bench.h"
#include "run_script.h"

#include <string>
#include <string_view>

struct LineCheck {
    bool refused = false;
    bool kept = true; // the promise, for a refused line
};

inline LineCheck checkRunLine(std::string_view line) {
    LineCheck check;
    const Parsed<RunStep> parsed = parseRunLine(line);
    if (parsed.value) {
        check.kept = parsed.error.empty();
        return check;
    }
    check.refused = true;
    if (parsed.error.empty() || line.find('\n') != std::string_view::npos) {
        check.kept = !parsed.error.empty();
        return check;
    }
    RunBench bench;
    const RunResult result = bench.run({}, std::string(line) + "\n");
    std::size_t errors = 0;
    for (std::size_t at = result.out.find("\"type\":\"error\""); at != std::string::npos;
         at = result.out.find("\"type\":\"error\"", at + 1))
        ++errors;
    check.kept = bench.writes.empty() && errors == 1 && result.status == 2;
    return check;
}
