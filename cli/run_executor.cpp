#include "run_executor.h"

#include "cli_texts.h"
#include "line_reader.h"
#include "port_hints.h"
#include "run_script.h"
#include "status_log.h"

#include <ostream>

RunExecutor::RunExecutor(CommandPort& port, const RunOptions& options, std::ostream* vcd,
                         CliEnvironment& env)
    : m_port(port)
    , m_timing(env.timing)
    , m_options(options)
    , m_env(env)
    , m_log(makeRunLog(options.format, env.out)) {
    if (vcd)
        m_vcd.emplace(*vcd, VcdWriter::allLines());
}

Access RunExecutor::write(Register reg, std::uint8_t value) {
    const Stamp at = stamp();
    m_port.write(reg, value);
    (reg == Register::Data ? m_registers.data : m_registers.control) = value;
    if (m_vcd)
        m_vcd->update(at.at, reg, value);
    const Access access{at, reg, value};
    m_writes.push_back(access);
    return access;
}

Stamp RunExecutor::readStatus() {
    const Stamp at = stamp();
    const std::uint8_t status = m_port.read(Register::Status);
    if (stoppedAnswering())
        return at;
    m_registers.status = statusValue(status);
    m_registers.statusRead = at;
    if (m_vcd)
        m_vcd->update(at.at, Register::Status, m_registers.status);
    return at;
}

bool RunExecutor::flushLog() {
    m_env.out.flush();
    if (!m_env.out)
        m_logFailed = true;
    return !m_logFailed;
}

void RunExecutor::sampleStatus() {
    const int before = m_registers.status;
    const Stamp at = readStatus();
    if (stoppedAnswering() || m_registers.status == before)
        return;
    const StatusChange change = statusChange(before, m_registers.status);
    m_log->status(at, change.value, change.rose, change.fell);
    flushLog();
}

Timing::Wake RunExecutor::idle(Clock::time_point deadline, int input) {
    for (;;) {
        if (m_env.stop.load())
            return Timing::Wake::Stop;
        Clock::time_point wake = deadline;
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
            if (stoppedAnswering() || m_logFailed)
                return Timing::Wake::Deadline;
            m_nextSample = nextOnGrid(m_nextSample, now, m_options.interval);
        }
    }
}

void RunExecutor::refuse(std::string_view line, const std::string& reason) {
    m_anyRefused = true;
    m_log->error(m_lineNumber, commandText(line), reason);
    reportError(m_env, fillText(cli_texts::RunBadLine, {std::to_string(m_lineNumber), reason}));
    flushLog();
}

bool RunExecutor::settle(StatusRead statusRead) {
    if (statusRead == StatusRead::Now)
        readStatus();
    return !stoppedAnswering();
}

void RunExecutor::holdAway(Register reg, std::uint8_t value, std::chrono::nanoseconds width,
                           std::optional<Stamp>& first, RunLog::Ending& ending) {
    const std::uint8_t before = reg == Register::Data ? m_registers.data : m_registers.control;
    first = write(reg, value).stamp;
    if (stoppedAnswering())
        return;
    // Back after `width` from the first edge, also when a stop cuts the wait short.
    if (idle(first->at + width, -1) == Timing::Wake::Stop)
        ending = RunLog::Ending::Stopped;
    if (!stoppedAnswering())
        write(reg, before);
}

void RunExecutor::execute(std::string_view line) {
    const Parsed<RunStep> parsed = parseRunLine(line);
    if (!parsed.value) {
        refuse(line, parsed.error);
        return;
    }
    const RunStep& step = *parsed.value;
    std::optional<Stamp> first;
    RunLog::Ending ending = RunLog::Ending::Completed;
    auto firstWrite = [&](Register reg, std::uint8_t value) {
        const Access access = write(reg, value);
        if (!first)
            first = access.stamp;
    };

    switch (step.kind) {
    case RunStep::Kind::Nothing:
        return;
    case RunStep::Kind::Set:
        // A register changed in part keeps the rest of its lines as this run last set them.
        if (step.plan.data.mask != 0)
            firstWrite(Register::Data, step.plan.data.appliedTo(m_registers.data));
        if (!stoppedAnswering() && step.plan.control.mask != 0)
            firstWrite(Register::Control, step.plan.control.appliedTo(m_registers.control));
        break;
    case RunStep::Kind::Code:
        holdAway(Register::Data, step.value, step.width, first, ending);
        break;
    case RunStep::Kind::Pulse: {
        const Line& pulsed = lineByTag(step.tag);
        const std::uint8_t before =
            pulsed.reg == Register::Data ? m_registers.data : m_registers.control;
        holdAway(pulsed.reg, static_cast<std::uint8_t>(before ^ pulsed.weight), step.width, first,
                 ending);
        break;
    }
    case RunStep::Kind::Wait: {
        const Stamp began = stamp();
        if (idle(began.at + step.width, -1) == Timing::Wake::Stop)
            ending = RunLog::Ending::Stopped;
        first = began;
        break;
    }
    case RunStep::Kind::Read: {
        const Stamp at = stamp();
        const std::uint8_t data = m_port.read(Register::Data);
        const std::uint8_t control = m_port.read(Register::Control);
        if (stoppedAnswering())
            return;
        m_registers.data = data;
        m_registers.control = control;
        if (m_vcd) {
            m_vcd->update(at.at, Register::Data, data);
            m_vcd->update(at.at, Register::Control, control);
        }
        readStatus();
        first = at;
        break;
    }
    }
    if (stoppedAnswering() ||
        !settle(step.kind == RunStep::Kind::Read ? StatusRead::Already : StatusRead::Now))
        return;
    m_log->command(m_lineNumber, commandText(line), first ? *first : m_registers.statusRead,
                   m_registers, m_writes, ending);
    m_writes.clear();
    flushLog();
}

int RunExecutor::run(int input) {
    // The waits learn how late this machine wakes before the first line can ask for one.
    m_timing.calibrate();
    const Stamp start = stamp();
    const Registers registers = m_port.readAll();
    if (stoppedAnswering())
        return exit_status::StoppedAnswering;
    m_registers = {registers.data, registers.control, statusValue(registers.status), start};
    const RunRegisters found = m_registers;
    if (m_vcd)
        m_vcd->start(start.at, start.wall, found.data, found.control, found.status);
    m_nextSample = start.at + m_options.interval;
    m_log->start(start, m_registers);
    flushLog();

    const bool fifo = !m_options.fifo.empty();
    LineReader reader(input, &m_env.stop);
    std::string line;
    bool ended = false;
    while (!ended && !stoppedAnswering() && !m_logFailed && !m_env.stop.load()) {
        switch (reader.next(line)) {
        case LineReader::Got::Line:
            ++m_lineNumber;
            execute(line);
            break;
        case LineReader::Got::TooLong:
            ++m_lineNumber;
            refuse({},
                   fillText(cli_texts::LineTooLong, {std::to_string(LineReader::DefaultLimit)}));
            break;
        case LineReader::Got::Empty: {
            if (m_vcd)
                m_vcd->flush();
            const Timing::Wake woke = idle(Clock::time_point::max(), reader.fd());
            if (woke == Timing::Wake::Input)
                reader.fill();
            break;
        }
        case LineReader::Got::End:
            if (!fifo) {
                ended = true;
                break;
            }
            // The writer has gone; the next one finds a reader waiting.
            if (const int reopened = reopenFifo(m_options.fifo, reader.fd()); reopened >= 0) {
                reader.replaceDescriptor(reopened);
            } else {
                reportError(m_env, fillText(cli_texts::InputLost,
                                            {m_options.fifo, systemErrorNote(errno)}));
                m_inputLost = true;
                ended = true;
            }
            break;
        }
    }

    // Also when the log can no longer be written: the lines are put back all the same.
    if (m_options.restore && !stoppedAnswering()) {
        const Stamp first = write(Register::Data, found.data).stamp;
        if (!stoppedAnswering())
            write(Register::Control, found.control);
        if (!stoppedAnswering() && settle(StatusRead::Now)) {
            m_log->restore(first, m_registers, m_writes);
            m_writes.clear();
            flushLog();
        }
    }
    if (m_vcd) {
        m_vcd->finish(m_timing.now());
        m_vcd->flush();
    }
    if (stoppedAnswering())
        return exit_status::StoppedAnswering;
    if (m_logFailed) {
        reportError(m_env, cli_texts::OutputFailed);
        return exit_status::Failure;
    }
    if (m_inputLost)
        return exit_status::Failure;
    return m_anyRefused ? exit_status::BadUsage : exit_status::Ok;
}
