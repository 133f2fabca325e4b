#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// Numbers and lists as the verbs' reports show them.
std::string milliseconds3(std::chrono::nanoseconds duration); // "1.234", in ms
std::string seconds3(std::chrono::nanoseconds duration);      // "1.234", in s
std::string wholeNumber(double value);                        // "1000"
std::string joined(const std::vector<std::string_view>& names, std::string_view separator,
                   std::string_view quote = {});
// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);
