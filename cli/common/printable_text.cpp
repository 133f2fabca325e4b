/*
 * Makes arbitrary bytes fit for a terminal or log by walking the text one UTF-8 character at a
 * time. The decoder gives each character's length or 0, and the printing loop copies, doubles or
 * escapes by that answer.
 */
#include "printable_text.h"

#include <array>
#include <cstdint>

// `at` must lie inside the text, as the first byte is read unchecked.
std::size_t utf8CharacterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return 1;
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    // Refuses a stray continuation byte as lead, and a character cut off by the end, before the
    // loop reads further.
    if (length == 0 || lead > 0xF4 || at + length > text.size())
        return 0;
    // For E2 82 AC the mask 0x0F leaves 2, then the code grows to 0x82 and 0x20AC.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Indexed by length: C0 80 decodes to 0, below 0x80, and is refused as overlong.
    constexpr std::array<std::uint32_t, 5> shortest{0, 0, 0x80, 0x800, 0x10000};
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

namespace {

void appendEscaped(std::string& out, std::string_view bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
}

bool isControl(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1)
        return (lead < 0x20 && lead != '\n' && lead != '\t') || lead == 0x7F;
    // U+0080-U+009F: a terminal may take U+009B as the start of an escape sequence.
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

} // namespace

std::string printableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8CharacterLength(text, at);
        if (length == 0) {
            // Only one byte is consumed, so a valid character right after a broken one survives.
            appendEscaped(out, text.substr(at, 1));
            ++at;
            continue;
        }
        const std::string_view character = text.substr(at, length);
        // Doubling keeps a typed "\x1b" distinct from an escaped byte.
        if (character == "\\")
            out += "\\\\";
        else if (isControl(character))
            appendEscaped(out, character);
        else
            out += character;
        at += length;
    }
    return out;
}
