#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using Colour = std::uint32_t; // 0xRRGGBB

namespace colours {
inline constexpr Colour Black = 0x000000;
inline constexpr Colour Red = 0xFF0000;
inline constexpr Colour Lime = 0x00FF00;
inline constexpr Colour Yellow = 0xFFFF00;
} // namespace colours

enum class Register { Data, Control, Status };

// One line of the port as the panel shows it. Control bits are logical (after ControlCode);
// a status line's bit is its bit in the status register, inverted where the pin reads inverted.
struct Line {
    int tag;
    std::string_view field;
    Register reg;
    int bit;
    bool inverted;
    int pin;
    std::uint8_t weight;
    Colour onColour;
    bool clickable;
};

inline constexpr int LineCount = 17;

// clang-format off
inline constexpr std::array<Line, LineCount> LineMap = {{
    { 1, "Data0",    Register::Data,    0, false,  2,   1, colours::Red,    true},
    { 2, "Data1",    Register::Data,    1, false,  3,   2, colours::Red,    true},
    { 3, "Data2",    Register::Data,    2, false,  4,   4, colours::Red,    true},
    { 4, "Data3",    Register::Data,    3, false,  5,   8, colours::Red,    true},
    { 5, "Data4",    Register::Data,    4, false,  6,  16, colours::Red,    true},
    { 6, "Data5",    Register::Data,    5, false,  7,  32, colours::Red,    true},
    { 7, "Data6",    Register::Data,    6, false,  8,  64, colours::Red,    true},
    { 8, "Data7",    Register::Data,    7, false,  9, 128, colours::Red,    true},
    { 9, "Control0", Register::Control, 0, false,  1,   1, colours::Lime,   true},
    {10, "Control1", Register::Control, 1, false, 14,   2, colours::Lime,   true},
    {11, "Control2", Register::Control, 2, false, 16,   4, colours::Lime,   true},
    {12, "Control3", Register::Control, 3, false, 17,   8, colours::Lime,   true},
    {13, "Status0",  Register::Status,  3, false, 15,   1, colours::Yellow, false},
    {14, "Status1",  Register::Status,  4, false, 13,   2, colours::Yellow, false},
    {15, "Status2",  Register::Status,  5, false, 12,   4, colours::Yellow, false},
    {16, "Status3",  Register::Status,  6, false, 10,   8, colours::Yellow, false},
    {17, "Status4",  Register::Status,  7, true,  11,  16, colours::Yellow, false},
}};
// clang-format on

// The line with this tag (1..17).
constexpr const Line& lineByTag(int tag) {
    return LineMap.at(static_cast<std::size_t>(tag - 1));
}

// "Data0 (2)": the line's name with its connector pin, as the labels show it.
inline std::string pinLabel(const Line& line) {
    return std::string(line.field) + " (" + std::to_string(line.pin) + ")";
}
