#pragma once

#include <chrono>
#include <string>

// "2026-12-22 07:40:01.123" in local time; with `iso` "2026-12-22T07:40:01.123+01:00";
// with `micros` six digits after the second.
std::string formatWallTime(std::chrono::system_clock::time_point time, bool iso,
                           bool micros = false);
