#pragma once

#include <chrono>
#include <string>

// "2026-12-22 07:40:01.123" in local time, or in ISO 8601 "2026-12-22T07:40:01.123+01:00".
enum class WallTimeForm { Local, Iso };
// Three or six digits after the second.
enum class WallTimeDigits { Milliseconds, Microseconds };

std::string formatWallTime(std::chrono::system_clock::time_point time, WallTimeForm form,
                           WallTimeDigits digits = WallTimeDigits::Milliseconds);
