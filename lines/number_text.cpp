/*
 * Parses and prints integers without exceptions, reporting bad input as an empty optional. The
 * decimal form checks its characters first and then leaves range checking to the general parser.
 */
#include "number_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace {

int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9')
        value = c - '0';
    else if (c >= 'a' && c <= 'f')
        value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        value = c - 'A' + 10;
    // In base 10 the letter "a" has value 10 and is refused here.
    return value < base ? value : -1;
}

} // namespace

std::optional<int> StrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    int base = 10;
    const std::string_view rest = text.substr(i);
    if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
        base = 16;
        i += 1;
    } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        i += 2;
    }

    // A prefix or sign with no digits after it, such as "$" or "-", is no number.
    if (i == text.size())
        return std::nullopt;

    // The magnitude may reach 2^31 for a negative number, one more than INT_MAX.
    const std::int64_t limit =
        static_cast<std::int64_t>(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i], base);
        if (digit < 0)
            return std::nullopt;
        // Checking after each digit keeps the magnitude far below the 64-bit limit, however long
        // the text.
        magnitude = magnitude * base + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

std::string IntToStr(int value) {
    return std::to_string(value);
}

std::optional<int> decimalNumber(std::string_view text) {
    // The cast matters: isdigit is undefined for negative char values, which UTF-8 bytes can be.
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
    return digits ? StrToInt(text) : std::nullopt;
}
