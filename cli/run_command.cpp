/*
 * Carries out a script of port commands line by line and logs a record of each, with an optional
 * VCD waveform beside it. The main loop in run takes lines from a LineReader; execute parses and
 * performs one, and finishCommand reads the status and writes the record. The executor remembers
 * the last data, control and status, from which partial changes and the way back are worked out.
 * Waits go through idle, which also samples the status for --watch. A failed port or log or a stop
 * ends the loop, after which the starting levels are written back if asked for.
 */
#include "run_command.h"

#include "cli_texts.h"
#include "line_reader.h"
#include "run_lines.h"
#include "vcd.h"
#include "wall_time.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace {

using Clock = Timing::Clock;
using WallClock = std::chrono::system_clock;

// One moment on two clocks, read one after the other. Deadlines and ns figures use `at`; `wall`
// gives the readable time and is not used for waiting.
struct Stamp {
    Clock::time_point at;
    WallClock::time_point wall;
};

// A write as the record shows it; for the control register the value is the logical one, not what
// went to the port.
struct Access {
    Stamp stamp;
    Register reg;
    std::uint8_t value;
};

// Counts from the epoch of the timing clock, so the figures of two records can be subtracted from
// each other.
long long nanosecondsOf(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text) {
    std::string quoted = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                quoted += '\\';
                quoted += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                std::array<char, 8> escape{};
                std::snprintf(escape.data(), escape.size(), "\\u%04x", c);
                quoted += escape.data();
            } else {
                quoted += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // The first byte tells the length: 0xC3 means 2, 0xE2 means 3, 0xF0 means 4. A byte from
        // 0x80 to 0xBF can only continue a character, so it gets 0 and is invalid here.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // The length is checked against the end of the text first, so the loop below does not read
        // past it.
        bool valid = length != 0 && c <= 0xF4 && i + length <= text.size();
        // The mask keeps the payload bits of the first byte, 0x1F for length 2. The bytes C3 A9
        // give 3, then 3 << 6 | 0x29, which is 0xE9.
        std::uint32_t code = valid ? c & (0x7F >> length) : 0;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // The smallest code that needs each length, indexed by the length. A smaller one is an
        // overlong form, such as C0 80 for zero, and is refused like the surrogates and codes
        // above 0x10FFFF.
        constexpr std::array<std::uint32_t, 5> shortest{0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= shortest[length] && code <= 0x10FFFF &&
                !(code >= 0xD800 && code <= 0xDFFF);
        if (valid) {
            quoted.append(text.substr(i, length));
            i += length;
        } else {
            // Just one byte is given up, so a good character after a broken start survives: C3 41
            // becomes U+FFFD and then A.
            quoted += "\xEF\xBF\xBD";
            ++i;
        }
    }
    quoted += '"';
    return quoted;
}

// The command as written, without its comment and the spaces around it.
std::string_view commandText(std::string_view line) {
    // Without a '#', find returns npos and the whole line stays. The result points into the
    // caller's text and must not outlive it.
    line = line.substr(0, line.find('#'));
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

// Meant for writes, which go to data or control; whatever is not data is named control.
std::string_view registerName(Register reg) {
    return reg == Register::Data ? "data" : "control";
}

// Serves a single run. It holds references to the port, the options and the environment, so these
// must outlive it.
class Executor {
public:
    Executor(CommandPort& port, const RunOptions& options, std::ostream* vcd, CliEnvironment& env)
        : m_port(port)
        , m_device(port.device)
        , m_timing(env.timing)
        , m_options(options)
        , m_env(env) {
        // Without a stream m_vcd stays empty, and the updates are skipped.
        if (vcd)
            m_vcd.emplace(*vcd, VcdWriter::allLines());
    }

    int run(int input);

private:
    // Port calls do not return their failure; it is asked for afterwards. A value read counts only
    // if this is still false after the read.
    bool failed() const { return m_port.stoppedAnswering(); }
    Stamp stamp() { return {m_timing.now(), m_timing.wallNow()}; }

    Access write(Register reg, std::uint8_t value);
    Stamp readStatus();
    // Waits until `deadline` or input on `input` (-1: none), sampling the status lines for
    // --watch on the way. Deadline also when the port failed during a sample or a wait
    // without a deadline came to its end.
    Timing::Wake idle(Clock::time_point deadline, int input);
    void sampleStatus();

    void execute(std::string_view line);
    void refuse(std::string_view line, const std::string& reason);
    // The record of what was done, with the status read after it unless `statusRead`.
    void finishCommand(std::string_view kind, std::string_view command,
                       const std::optional<Stamp>& first, bool stopped, bool statusRead = false);
    void writeRecordTimes(const Stamp& at);
    bool flushLog();

    CommandPort& m_port;
    drv& m_device;
    Timing& m_timing;
    const RunOptions& m_options;
    CliEnvironment& m_env;
    std::optional<VcdWriter> m_vcd;

    // The levels as this run last wrote or read them. They are not read again before a partial
    // change, so a change made from outside goes unnoticed until a read command.
    std::uint8_t m_data = 0;
    std::uint8_t m_control = 0; // logical
    int m_status = 0;
    Stamp m_statusRead{};
    // Filled by write and emptied by finishCommand once the record is out, so that a record lists
    // its own writes alone.
    std::vector<Access> m_writes; // of the command under way
    unsigned long m_lineNumber = 0;
    bool m_anyRefused = false;
    // Not reset once set; it ends the main loop and makes the exit status a failure unless the
    // port failed too.
    bool m_logFailed = false;
    bool m_inputLost = false; // the FIFO could not be opened again
    Clock::time_point m_nextSample{};
};

Access Executor::write(Register reg, std::uint8_t value) {
    // Stamped before the port is touched, so the level cannot have changed earlier than the record
    // says. Failure is not checked here: callers ask failed() before they go on.
    const Stamp at = stamp();
    if (reg == Register::Data) {
        m_device.WritePort(drv::DataPort, value);
        m_data = value;
    } else {
        // The port gets what ControlCode makes of the value, while m_control and the records keep
        // the logical one. Reads of this register pass through the same function.
        m_device.WritePort(drv::ControlPort, drv::ControlCode(value));
        m_control = value;
    }
    if (m_vcd)
        m_vcd->update(at.at, reg, value);
    const Access access{at, reg, value};
    m_writes.push_back(access);
    return access;
}

Stamp Executor::readStatus() {
    const Stamp at = stamp();
    const std::uint8_t status = m_device.ReadPort(drv::StatusPort);
    // On failure the last good status and its stamp stay in place.
    if (failed())
        return at;
    m_status = statusValue(status);
    m_statusRead = at;
    if (m_vcd)
        m_vcd->update(at.at, Register::Status, m_status);
    return at;
}

// Writes a fragment without a separator before or after it, so callers add the commas and spaces.
// JSON puts the ns figure first, text the wall time.
void Executor::writeRecordTimes(const Stamp& at) {
    if (m_options.format == RunFormat::Jsonl)
        m_env.out << R"("ns":)" << nanosecondsOf(at.at) << R"(,"time":")"
                  << formatWallTime(at.wall, true, true) << '"';
    else
        m_env.out << formatWallTime(at.wall, true, true) << ' ' << nanosecondsOf(at.at);
}

// Called after each record, so a reader at the other end sees it without waiting for a buffer to
// fill.
bool Executor::flushLog() {
    m_env.out.flush();
    if (!m_env.out)
        m_logFailed = true;
    return !m_logFailed;
}

void Executor::sampleStatus() {
    // The level to compare with may come from the status read of the last command. A change
    // already seen there is in that command's record and gets no status record of its own.
    const int before = m_status;
    const Stamp at = readStatus();
    if (failed() || m_status == before)
        return;
    // Going from 6 to 3, bit 1 rose (3 & ~6) and bit 4 fell (6 & ~3); 2 was set both times and is
    // not listed.
    const int rose = m_status & ~before;
    const int fell = before & ~m_status;
    std::ostream& out = m_env.out;
    auto names = [&](int bits, bool json, std::string_view sign) {
        std::string text;
        for (const Line& line : LineMap) {
            if (line.reg != Register::Status || !(bits & line.weight))
                continue;
            if (json)
                text += (text.empty() ? "\"" : ",\"") + std::string(line.field) + "\"";
            else
                text += " " + std::string(sign) + std::string(line.field);
        }
        return text;
    };
    if (m_options.format == RunFormat::Jsonl) {
        out << R"({"type":"status",)";
        writeRecordTimes(at);
        out << R"(,"status":)" << m_status << R"(,"rose":[)" << names(rose, true, "")
            << R"(],"fell":[)" << names(fell, true, "") << "]}\n";
    } else {
        writeRecordTimes(at);
        out << " status=" << m_status << names(rose, false, "+") << names(fell, false, "-") << '\n';
    }
    flushLog();
}

Timing::Wake Executor::idle(Clock::time_point deadline, int input) {
    for (;;) {
        // Tested before the deadline in each round, so a stop is reported even when the deadline
        // has already passed.
        if (m_env.stop.load())
            return Timing::Wake::Stop;
        Clock::time_point wake = deadline;
        // With --watch the wait is cut into pieces that end at the next sample or the deadline,
        // whichever is earlier.
        if (m_options.watch)
            wake = std::min(wake, m_nextSample);
        const Timing::Wake woke = m_timing.waitUntil(wake, input);
        if (woke != Timing::Wake::Deadline)
            return woke;
        const Clock::time_point now = m_timing.now();
        // A write due now goes first; the sample waits for the next round.
        if (now >= deadline)
            return Timing::Wake::Deadline;
        if (m_options.watch && now >= m_nextSample) {
            sampleStatus();
            if (failed() || m_logFailed)
                return Timing::Wake::Deadline;
            const Clock::duration interval = m_options.interval;
            m_nextSample += interval;
            // Missed samples are skipped, not made up, and the rhythm is kept. With an interval of
            // 1 ms, a next sample at 5 ms and now at 7.3 ms, 2 + 1 intervals are added, giving 8
            // ms. The division needs an interval above zero.
            if (m_nextSample <= now)
                m_nextSample += ((now - m_nextSample) / interval + 1) * interval;
        }
    }
}

// A refused line does not end the run and writes nothing to the port. It is logged and told on the
// error stream, and m_anyRefused makes the final status BadUsage if nothing worse happens.
void Executor::refuse(std::string_view line, const std::string& reason) {
    m_anyRefused = true;
    if (m_options.format == RunFormat::Jsonl)
        m_env.out << R"({"type":"error","line":)" << m_lineNumber << R"(,"text":)"
                  << jsonString(commandText(line)) << R"(,"error":)" << jsonString(reason) << "}\n";
    else
        m_env.out << "#" << m_lineNumber << " error: " << reason << '\n';
    m_env.err << cli_texts::Prefix
              << fillText(cli_texts::RunBadLine, {std::to_string(m_lineNumber), reason}) << '\n';
    flushLog();
}

void Executor::finishCommand(std::string_view kind, std::string_view command,
                             const std::optional<Stamp>& first, bool stopped, bool statusRead) {
    // Read after the writes, so the record shows the status that followed them.
    if (!statusRead)
        readStatus();
    if (failed())
        return;
    // A command that wrote nothing may have no first stamp; its record then takes the time of the
    // status read.
    const Stamp at = first ? *first : m_statusRead;
    std::ostream& out = m_env.out;
    if (m_options.format == RunFormat::Jsonl) {
        out << R"({"type":")" << kind << '"';
        // The start and restore records belong to no script line, so they carry neither a number
        // nor a command text.
        if (kind == "command")
            out << R"(,"line":)" << m_lineNumber << R"(,"command":)" << jsonString(command);
        out << ',';
        writeRecordTimes(at);
        out << R"(,"data":)" << int{m_data} << R"(,"control":)" << int{m_control} << R"(,"status":)"
            << m_status << R"(,"status_ns":)" << nanosecondsOf(m_statusRead.at) << R"(,"writes":[)";
        for (std::size_t i = 0; i < m_writes.size(); ++i) {
            const Access& access = m_writes[i];
            out << (i ? ",{" : "{");
            writeRecordTimes(access.stamp);
            out << ",\"" << registerName(access.reg) << "\":" << int{access.value} << '}';
        }
        out << ']';
        if (stopped)
            out << R"(,"stopped":true)";
        out << "}\n";
    } else {
        writeRecordTimes(at);
        if (kind == "command")
            out << " #" << m_lineNumber << ' ' << command;
        else
            out << ' ' << kind;
        out << " | data=" << int{m_data} << " control=" << int{m_control} << " status=" << m_status;
        for (std::size_t i = 0; i < m_writes.size(); ++i) {
            const Access& access = m_writes[i];
            out << (i ? ", " : " | ") << nanosecondsOf(access.stamp.at) << ' '
                << registerName(access.reg) << '=' << int{access.value};
        }
        if (stopped)
            out << " | stopped";
        out << '\n';
    }
    m_writes.clear();
    flushLog();
}

void Executor::execute(std::string_view line) {
    const Parsed<RunStep> parsed = parseRunLine(line);
    if (!parsed.value) {
        refuse(line, parsed.error);
        return;
    }
    const RunStep& step = *parsed.value;
    std::optional<Stamp> first;
    bool stopped = false;
    auto firstWrite = [&](Register reg, std::uint8_t value) {
        // The stamp of the first write becomes the time of the record, and a hold is counted from
        // it as well.
        const Access access = write(reg, value);
        if (!first)
            first = access.stamp;
    };
    // Back after `width` from the first edge, also when a stop cuts the wait short.
    auto holdFor = [&](std::chrono::nanoseconds width) {
        // Needs a write before it, since `first` is dereferenced. Input is not watched (-1), so a
        // new script line cannot shorten the hold.
        stopped = idle(first->at + width, -1) == Timing::Wake::Stop;
    };

    switch (step.kind) {
    case RunStep::Kind::Nothing:
        return;
    case RunStep::Kind::Set:
        // A register changed in part keeps the rest of its lines as this run last set them.
        if (step.plan.data.mask != 0)
            firstWrite(Register::Data, static_cast<std::uint8_t>((m_data & ~step.plan.data.mask) |
                                                                 step.plan.data.bits));
        // Data goes out before control, so the new data is in place when a control line changes.
        // With m_control 5, mask 3 and bits 2 the new value is (5 & ~3) | 2, which is 6.
        if (!failed() && step.plan.control.mask != 0)
            firstWrite(Register::Control,
                       static_cast<std::uint8_t>((m_control & ~step.plan.control.mask) |
                                                 step.plan.control.bits));
        break;
    case RunStep::Kind::Code: {
        // The whole data register is remembered and put back after the hold, not just the bits
        // that the code changed.
        const std::uint8_t before = m_data;
        firstWrite(Register::Data, step.value);
        if (failed())
            break;
        holdFor(step.width);
        if (!failed())
            write(Register::Data, before);
        break;
    }
    case RunStep::Kind::Pulse: {
        const Line& pulsed = lineByTag(step.tag);
        const Register reg = pulsed.reg;
        // A register other than data is taken for control, so the tag must belong to an output
        // line.
        const std::uint8_t before = reg == Register::Data ? m_data : m_control;
        firstWrite(reg, static_cast<std::uint8_t>(before ^ pulsed.weight));
        if (failed())
            break;
        holdFor(step.width);
        if (!failed())
            write(reg, before);
        break;
    }
    case RunStep::Kind::Wait: {
        // Taken before the wait, so the record carries the time the wait began although it is
        // written after its end.
        const Stamp began = stamp();
        stopped = idle(began.at + step.width, -1) == Timing::Wake::Stop;
        first = began;
        break;
    }
    case RunStep::Kind::Read: {
        const Stamp at = stamp();
        const std::uint8_t data = m_device.ReadPort(drv::DataPort);
        const std::uint8_t control = drv::ControlCode(m_device.ReadPort(drv::ControlPort));
        if (failed())
            return;
        // Taken over only once both reads are known to have worked. Later partial changes build on
        // these values, so a read brings the run back in step with the port.
        m_data = data;
        m_control = control;
        if (m_vcd) {
            m_vcd->update(at.at, Register::Data, data);
            m_vcd->update(at.at, Register::Control, control);
        }
        // Read here, close to the other two registers; the last argument of finishCommand below
        // keeps it from being read a second time.
        readStatus();
        first = at;
        break;
    }
    }
    if (failed())
        return;
    finishCommand("command", commandText(line), first, stopped, step.kind == RunStep::Kind::Read);
}

int Executor::run(int input) {
    // The waits learn how late this machine wakes before the first line can ask for one.
    m_timing.calibrate();
    const Stamp start = stamp();
    m_data = m_device.ReadPort(drv::DataPort);
    m_control = drv::ControlCode(m_device.ReadPort(drv::ControlPort));
    m_status = statusValue(m_device.ReadPort(drv::StatusPort));
    if (failed())
        return exit_status::StoppedAnswering;
    // The three starting reads share the stamp taken before them, and the start record uses it for
    // its status too.
    m_statusRead = start;
    // Kept apart from m_data and m_control, which change with the commands, so that --restore can
    // return to them.
    const std::uint8_t startData = m_data;
    const std::uint8_t startControl = m_control;
    if (m_vcd)
        m_vcd->start(start.at, start.wall, m_data, m_control, m_status);
    m_nextSample = start.at + m_options.interval;
    finishCommand("start", {}, start, false, true);

    const bool fifo = !m_options.fifo.empty();
    LineReader reader(input);
    std::string line;
    bool ended = false;
    while (!ended && !failed() && !m_logFailed && !m_env.stop.load()) {
        switch (reader.next(line)) {
        case LineReader::Got::Line:
            // Counted for empty, refused and overlong lines as well, so the numbers in the log
            // match those of the script.
            ++m_lineNumber;
            execute(line);
            break;
        case LineReader::Got::TooLong:
            ++m_lineNumber;
            refuse({},
                   fillText(cli_texts::LineTooLong, {std::to_string(LineReader::DefaultLimit)}));
            break;
        // No line is ready, so the waveform is written out now, when no command is held up by it.
        // The wait has no deadline: input, a stop, or a failure of the port or log ends it, and
        // the loop condition sorts out the last three.
        case LineReader::Got::Empty: {
            if (m_vcd)
                m_vcd->flush();
            const Timing::Wake woke = idle(Clock::time_point::max(), reader.fd());
            if (woke == Timing::Wake::Input)
                reader.fill();
            break;
        }
        case LineReader::Got::End:
            // At the end of anything but a FIFO the script is over; on a FIFO it means only that
            // the present writer is done.
            if (!fifo) {
                ended = true;
                break;
            }
            // The writer has gone; the next one finds a reader waiting.
            if (const int reopened = reopenFifo(m_options.fifo, reader.fd()); reopened >= 0) {
                reader.replaceDescriptor(reopened);
            } else {
                m_env.err << cli_texts::Prefix
                          << fillText(cli_texts::InputLost, {m_options.fifo, std::strerror(errno)})
                          << '\n';
                m_inputLost = true;
                ended = true;
            }
            break;
        }
    }

    // Also when the log can no longer be written: the lines are put back all the same.
    if (m_options.restore && !failed()) {
        // Data before control, the same order as in a set command; the record takes the time of
        // the data write.
        std::optional<Stamp> first = write(Register::Data, startData).stamp;
        if (!failed())
            write(Register::Control, startControl);
        if (!failed())
            finishCommand("restore", {}, first, false);
    }
    // Done even when the port has failed, so the waveform is finished with what was recorded up to
    // then.
    if (m_vcd) {
        m_vcd->finish(m_timing.now());
        m_vcd->flush();
    }
    // The gravest outcome decides: a failed port comes before a failed log, then a lost input, and
    // refused lines count last.
    if (failed())
        return exit_status::StoppedAnswering;
    if (m_logFailed) {
        m_env.err << cli_texts::Prefix << cli_texts::OutputFailed << '\n';
        return exit_status::Failure;
    }
    if (m_inputLost)
        return exit_status::Failure;
    return m_anyRefused ? exit_status::BadUsage : exit_status::Ok;
}

} // namespace

// The match is exact, so "JSONL" is an error, and the message quotes the text given.
Parsed<RunFormat> parseRunFormat(const std::string& text) {
    if (text == "jsonl")
        return {RunFormat::Jsonl, {}};
    if (text == "text")
        return {RunFormat::Text, {}};
    return {std::nullopt, fillText(cli_texts::BadRunFormat, {text})};
}

// `vcd` may be null when no waveform is wanted; otherwise the stream must stay alive until this
// returns. The result is an exit_status value.
int runLines(CommandPort& port, const RunOptions& options, int input, std::ostream* vcd,
             CliEnvironment& env) {
    Executor executor(port, options, vcd, env);
    return executor.run(input);
}
