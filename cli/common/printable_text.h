#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `text` as it may go to a terminal or a text log: a byte that is no character of valid
// UTF-8, or a control character (C0 but newline and tab, DEL, C1), becomes \xNN for each of
// its bytes, and a backslash \\, so that no input can repaint the screen and none vanishes.
std::string printableText(std::string_view text);

// The length of the valid UTF-8 character that starts `text` at `at` (shortest form, no
// surrogate, at most U+10FFFF), 0 when the bytes there are none.
std::size_t utf8CharacterLength(std::string_view text, std::size_t at);
