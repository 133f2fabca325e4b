#include "wall_time.h"

#include <array>
#include <cstdio>
#include <ctime>

std::string formatWallTime(std::chrono::system_clock::time_point time, WallTimeForm form,
                           WallTimeDigits digits) {
    const bool iso = form == WallTimeForm::Iso;
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(time.time_since_epoch());
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto fraction = (sinceEpoch - wholeSeconds).count();
    const auto secs = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
    localtime_r(&secs, &local);

    std::array<char, 64> text{};
    std::size_t length = std::strftime(text.data(), text.size(),
                                       iso ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &local);
    length +=
        static_cast<std::size_t>(digits == WallTimeDigits::Microseconds
                                     ? std::snprintf(text.data() + length, text.size() - length,
                                                     ".%06d", static_cast<int>(fraction))
                                     : std::snprintf(text.data() + length, text.size() - length,
                                                     ".%03d", static_cast<int>(fraction / 1000)));
    if (iso) {
        const long offset = local.tm_gmtoff / 60;
        const long magnitude = offset < 0 ? -offset : offset;
        std::snprintf(text.data() + length, text.size() - length, "%c%02ld:%02ld",
                      offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
    return text.data();
}
