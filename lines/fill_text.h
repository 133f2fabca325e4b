#pragma once

#include <string>
#include <string_view>
#include <vector>

// Fills the "{}" of `pattern` in order; a "{}" without a value stays as it is.
std::string fillText(std::string_view pattern, const std::vector<std::string>& values);
