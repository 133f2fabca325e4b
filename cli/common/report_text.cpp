#include "report_text.h"

#include <array>
#include <cstdio>

std::string milliseconds3(std::chrono::nanoseconds duration) {
    std::array<char, 32> text{};
    const double ms = std::chrono::duration<double, std::milli>(duration).count();
    std::snprintf(text.data(), text.size(), "%.3f", ms);
    return text.data();
}

std::string wholeNumber(double value) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.0f", value);
    return text.data();
}

std::string seconds3(std::chrono::nanoseconds duration) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.3f",
                  std::chrono::duration<double>(duration).count());
    return text.data();
}

std::string joined(const std::vector<std::string_view>& names, std::string_view separator,
                   std::string_view quote) {
    std::string text;
    for (std::string_view name : names) {
        if (!text.empty())
            text += separator;
        text += quote;
        text += name;
        text += quote;
    }
    return text;
}
