#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The lines of one register in the map's order; the status lines from Status0 to Status4.
inline std::vector<const Line*> linesOf(Register reg) {
    std::vector<const Line*> lines;
    for (const Line& line : LineMap)
        if (line.reg == reg)
            lines.push_back(&line);
    return lines;
}

// The status lines sit in bits 3-7 of the status register; bits 0-2 carry no line.
inline constexpr std::uint8_t StatusLineBits = 0xF8;

// Whether the line is high: for data and control lines in their (logical) register value,
// for status lines in the status register as read.
constexpr bool lineHigh(const Line& line, std::uint8_t registerValue) {
    const bool bit = (registerValue >> line.bit) & 1U;
    return line.reg == Register::Status ? bit != line.inverted : bit;
}

// The status lines as the panel shows them in one number: Status0 = 1 ... Status4 = 16.
constexpr int statusValue(std::uint8_t statusRegister) {
    const auto lines = static_cast<std::uint8_t>(statusRegister & StatusLineBits);
    int value = 0;
    for (const Line& line : LineMap)
        if (line.reg == Register::Status && lineHigh(line, lines))
            value += line.weight;
    return value;
}

// "Data0 (2)": the line's name with its connector pin, as the labels show it.
inline std::string pinLabel(const Line& line) {
    return std::string(line.field) + " (" + std::to_string(line.pin) + ")";
}
