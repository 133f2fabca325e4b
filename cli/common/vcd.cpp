#include "vcd.h"

#include "wall_time.h"

#include <ostream>

namespace {

// Identifier codes are printable characters from '!'; 17 lines need no second character.
char codeOf(std::size_t index) {
    return static_cast<char>('!' + index);
}

} // namespace

VcdWriter::VcdWriter(std::ostream& out, std::vector<const Line*> lines)
    : m_out(out)
    , m_lines(std::move(lines))
    , m_levels(m_lines.size(), false) {}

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
          << "$comment pins:";
    for (const Line* line : m_lines)
        m_out << ' ' << line->field << '=' << line->pin;
    m_out << " $end\n"
          << "$timescale 1 ns $end\n"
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
        m_out << (m_levels[i] ? '1' : '0') << codeOf(i) << '\n';
    }
    m_out << "$end\n";
    m_lastTime = 0;
}

void VcdWriter::writeTime(Clock::time_point at) {
    // The clock is monotonic; a time before the last one would make the document invalid.
    const long long time = std::max<long long>(
        m_lastTime, std::chrono::duration_cast<std::chrono::nanoseconds>(at - m_start).count());
    if (time != m_lastTime) {
        m_out << '#' << time << '\n';
        m_lastTime = time;
    }
}

void VcdWriter::update(Clock::time_point at, Register reg, int value) {
    bool timed = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = *m_lines[i];
        if (line.reg != reg)
            continue;
        const bool high = (value & line.weight) != 0;
        if (high == m_levels[i])
            continue;
        if (!timed) {
            writeTime(at);
            timed = true;
        }
        m_levels[i] = high;
        m_out << (high ? '1' : '0') << codeOf(i) << '\n';
    }
}

void VcdWriter::finish(Clock::time_point at) {
    if (m_lastTime < 0)
        return;
    // Past the last change, or readers that sample up to the end would drop it.
    const long long end = std::max<long long>(
        m_lastTime + 1, std::chrono::duration_cast<std::chrono::nanoseconds>(at - m_start).count());
    m_out << '#' << end << '\n';
    m_lastTime = end;
}

void VcdWriter::flush() {
    m_out.flush();
}
