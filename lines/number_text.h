#pragma once

#include <optional>
#include <string>
#include <string_view>

// Converts typed text to an int: leading spaces, one optional sign, then decimal digits or
// hex digits after "$", "x", "X", "0x" or "0X". Nothing may follow. Empty on any failure,
// including a number that does not fit an int.
std::optional<int> StrToInt(std::string_view text);

std::string IntToStr(int value);

// Plain decimal digits, as counts, times and port numbers are written: no sign, no spaces, no
// hex form. Empty when the text is not one or the number does not fit an int.
std::optional<int> decimalNumber(std::string_view text);
