/*
 * Copies the pattern in pieces around each inserted value; a "{}" inside a value is not filled,
 * and surplus values are dropped.
 */
#include "fill_text.h"

std::string fillText(std::string_view pattern, const std::vector<std::string>& values) {
    std::string text;
    std::size_t next = 0;
    for (const std::string& value : values) {
        const std::size_t at = pattern.find("{}", next);
        if (at == std::string_view::npos)
            break;
        text += pattern.substr(next, at - next);
        text += value;
        next = at + 2;
    }
    text += pattern.substr(next);
    return text;
}
