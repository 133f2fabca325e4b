#pragma once

#include <chrono>
#include <ctime>

// A duration, or a steady_clock time since its epoch, as the system calls take it.
constexpr timespec toTimespec(std::chrono::nanoseconds duration) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(duration);
    return {.tv_sec = static_cast<time_t>(seconds.count()),
            .tv_nsec = static_cast<long>((duration - seconds).count())};
}
