/*
 * Formats a wall-clock time as text in a fixed buffer: date and time from strftime, then the
 * fraction, then the zone mark the form asks for. `length` tracks the end of the text, so each
 * piece must be added in that order.
 */
#include "wall_time.h"

#include <array>
#include <cstdio>
#include <ctime>

std::string formatWallTime(std::chrono::system_clock::time_point time, WallTimeForm form,
                           WallTimeDigits digits) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<nanoseconds>(time.time_since_epoch());
    // Floor, not truncation, keeps the fraction positive before 1970: -0.25 s becomes second -1
    // plus 750,000,000 ns.
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto fraction = (sinceEpoch - wholeSeconds).count();
    const auto secs = static_cast<std::time_t>(wholeSeconds.count());
    std::tm broken{};
    if (form == WallTimeForm::Utc)
        gmtime_r(&secs, &broken);
    else
        localtime_r(&secs, &broken);

    std::array<char, 64> text{};
    std::size_t length = std::strftime(
        text.data(), text.size(),
        form == WallTimeForm::Local ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%dT%H:%M:%S", &broken);
    const auto write = [&](const char* format, long long value) {
        length += static_cast<std::size_t>(
            std::snprintf(text.data() + length, text.size() - length, format, value));
    };
    // Digits are cut, not rounded, so 999,999,999 ns gives .999 and never carries into the
    // seconds.
    switch (digits) {
    case WallTimeDigits::Milliseconds:
        write(".%03lld", fraction / 1'000'000);
        break;
    case WallTimeDigits::Microseconds:
        write(".%06lld", fraction / 1'000);
        break;
    case WallTimeDigits::Nanoseconds:
        write(".%09lld", fraction);
        break;
    }
    if (form == WallTimeForm::Utc)
        return std::string(text.data()) + 'Z';
    if (form == WallTimeForm::Iso) {
        // The sign is split off first, or an offset under an hour would lose it: -1800 s is -30
        // minutes, written -00:30.
        const long offset = broken.tm_gmtoff / 60;
        const long magnitude = offset < 0 ? -offset : offset;
        std::snprintf(text.data() + length, text.size() - length, "%c%02ld:%02ld",
                      offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
    return text.data();
}
