/*
 * Formats numbers, lists and JSON strings for reports. The number functions print into a fixed
 * buffer and return a copy; jsonString() walks its input one plain byte or one UTF-8 sequence at a
 * time, so that its result is valid JSON whatever the input holds.
 */
#include "report_text.h"

#include <array>
#include <cstdint>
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

// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                quoted += '\\';
                quoted += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                std::array<char, 8> escape{};
                std::snprintf(escape.data(), escape.size(), "\\u%04x", c);
                quoted += escape.data();
            } else {
                quoted += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        bool valid = length != 0 && c <= 0xF4 && i + length <= text.size();
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82
        // AC gives 2, then 0x82, then 0x20AC.
        std::uint32_t code = valid ? c & (0x7F >> length) : 0;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code each length may carry. C0 80 decodes to 0, below 0x80, and is refused
        // as overlong; surrogates are refused too.
        constexpr std::array<std::uint32_t, 5> shortest{0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= shortest[length] && code <= 0x10FFFF &&
                !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            quoted.append(text.substr(i, length));
            i += length;
        } else {
            quoted += "\xEF\xBF\xBD";
            // One byte is skipped, not the claimed length, so a good character after a broken lead
            // byte survives; C0 80 gives two replacements.
            ++i;
        }
    }
    quoted += '"';
    return quoted;
}
