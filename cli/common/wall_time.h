#pragma once

#include <chrono>
#include <string>

// "2026-12-22 07:40:01.123" in local time, in ISO 8601 "2026-12-22T07:40:01.123+01:00", or in
// ISO 8601 as UTC "2026-12-22T06:40:01.123Z".
enum class WallTimeForm { Local, Iso, Utc };
// Three, six or nine digits after the second.
enum class WallTimeDigits { Milliseconds, Microseconds, Nanoseconds };

std::string formatWallTime(std::chrono::system_clock::time_point time, WallTimeForm form,
                           WallTimeDigits digits = WallTimeDigits::Milliseconds);
