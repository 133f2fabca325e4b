/*
 * Turns port levels into a Value Change Dump on a stream. A caller runs start() once for the
 * header and first levels, then update() with a register's whole value at each look, then
 * finish(). The levels last drawn are kept per wire, so update() can be given unchanged values and
 * writes just the differences. Time stamps must keep rising, so the calls share the last stamp
 * written.
 */
#include "vcd.h"

#include "cli_texts.h"
#include "wall_time.h"

#include <algorithm>
#include <array>
#include <ostream>

namespace {

// Identifier codes are printable characters from '!'; 17 lines need no second character.
char codeOf(std::size_t index) {
    // Index 0 gives '!' and index 16 gives '1', so a record such as "11" is read by position:
    // level first, then code.
    return static_cast<char>('!' + index);
}

using std::chrono::nanoseconds;

constexpr std::array<NamedValue<nanoseconds>, 4> VcdTimescaleNames{{
    {"1ns", nanoseconds{1}},
    {"10ns", nanoseconds{10}},
    {"100ns", nanoseconds{100}},
    {"1us", std::chrono::microseconds{1}},
}};

} // namespace

Parsed<nanoseconds> parseVcdTimescale(const std::string& text) {
    return parseNamed(text, VcdTimescaleNames, cli_texts::BadVcdTimescale);
}

// The two per-wire vectors take their size from m_lines, which therefore has to stay declared
// before them. The stream is held by reference and must outlive the writer.
VcdWriter::VcdWriter(std::ostream& out, std::vector<const Line*> lines, nanoseconds tick)
    : m_out(out)
    , m_lines(std::move(lines))
    , m_tick(tick)
    , m_levels(m_lines.size(), false)
    , m_changedAt(m_lines.size(), 0) {}

std::vector<const Line*> VcdWriter::allLines() {
    std::vector<const Line*> lines;
    lines.reserve(LineMap.size());
    for (const Line& line : LineMap)
        lines.push_back(&line);
    return lines;
}

void VcdWriter::start(Clock::time_point at, std::chrono::system_clock::time_point wall, int data,
                      int control, int status) {
    m_start = at;
    const auto monotonic =
        std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    m_out << "$date " << formatWallTime(wall, WallTimeForm::Iso, WallTimeDigits::Microseconds)
          << " $end\n"
          << "$version lptctl $end\n"
          << "$comment time 0 is " << monotonic << " ns on the monotonic clock $end\n"
          << "$comment a change within the tick of its line's last one is drawn a tick later $end\n"
          << "$comment pins:";
    for (const Line* line : m_lines)
        m_out << ' ' << line->field << '=' << line->pin;
    // A tick of 1000 ns is written as "1 us", one of 100 ns as "100 ns".
    const nanoseconds::rep tick = m_tick.count();
    m_out << " $end\n"
          << "$timescale " << (tick % 1000 == 0 ? tick / 1000 : tick)
          << (tick % 1000 == 0 ? " us" : " ns") << " $end\n"
          << "$scope module lpt $end\n";
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        m_out << "$var wire 1 " << codeOf(i) << ' ' << m_lines[i]->field << " $end\n";
    m_out << "$upscope $end\n"
          << "$enddefinitions $end\n"
          << "#0\n"
          << "$dumpvars\n";
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = *m_lines[i];
        const int value = line.reg == Register::Data      ? data
                          : line.reg == Register::Control ? control
                                                          : status;
        m_levels[i] = (value & line.weight) != 0;
        m_changedAt[i] = 0;
        m_out << (m_levels[i] ? '1' : '0') << codeOf(i) << '\n';
    }
    m_out << "$end\n";
    // Matches the "#0" above and takes m_lastTime off -1, which finish() reads as not started.
    m_lastTime = 0;
}

// The division drops the remainder: with a 1 us tick, 2999 ns after the start is tick 2.
long long VcdWriter::ticksOf(Clock::time_point at) const {
    return std::chrono::duration_cast<nanoseconds>(at - m_start) / m_tick;
}

void VcdWriter::writeTime(long long time) {
    if (time != m_lastTime) {
        m_out << '#' << time << '\n';
        m_lastTime = time;
    }
}

void VcdWriter::update(Clock::time_point at, Register reg, int value) {
    // The clock is monotonic; a time before the last one would make the document invalid.
    long long time = std::max(m_lastTime, ticksOf(at));
    bool changes = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = *m_lines[i];
        if (line.reg != reg || ((value & line.weight) != 0) == m_levels[i])
            continue;
        changes = true;
        // Two levels of one wire in one tick: a viewer would show only the last.
        if (m_changedAt[i] >= time)
            time = m_changedAt[i] + 1;
    }
    if (!changes)
        return;
    // The stamp waits until the first pass has seen every wire, since a later one may still push
    // it on. A wire drawn at tick 5 that changes again within tick 5 moves the whole update to 6.
    writeTime(time);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = *m_lines[i];
        const bool high = (value & line.weight) != 0;
        if (line.reg != reg || high == m_levels[i])
            continue;
        m_levels[i] = high;
        m_changedAt[i] = time;
        m_out << (high ? '1' : '0') << codeOf(i) << '\n';
    }
}

// If the last stamp is 7 and `at` also falls in tick 7, the end is written as 8.
void VcdWriter::finish(Clock::time_point at) {
    if (m_lastTime < 0)
        return;
    // Past the last change, or readers that sample up to the end would drop it.
    const long long end = std::max(m_lastTime + 1, ticksOf(at));
    m_out << '#' << end << '\n';
    m_lastTime = end;
}

void VcdWriter::flush() {
    m_out.flush();
}
