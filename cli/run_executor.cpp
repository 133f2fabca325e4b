/*
 * Executes a script line by line on the port in one loop that also takes status samples, counts
 * interrupts and reads input ahead whenever a command has to wait. Commands change the port
 * through write and readStatus, which keep m_registers as the run's picture of it and feed the
 * VCD. Log records are queued as closures and put into words by makeRecords when time allows, then
 * hand passes the text to the writers. Every port access may fail, so stoppedAnswering is asked
 * after it before its result is used. run ends by restoring the port if asked, emptying the queue
 * and finishing the writers, in that order.
 */
#include "run_executor.h"

#include "cli_texts.h"
#include "line_reader.h"
#include "port_hints.h"
#include "report_text.h"
#include "run_script.h"
#include "status_edges.h"
#include "status_log.h"
#include "wall_time.h"

#include <cerrno>
#include <ostream>
#include <utility>

namespace {

// Lines that come during a wait are read into memory up to this much; beyond it they stay in
// the pipe until the run takes them.
constexpr std::size_t InputAheadBytes = std::size_t{64} * 1024;
constexpr std::size_t Mebibyte = std::size_t{1024} * 1024;
// The claim enables the port's interrupt and may raise one, which QEMU's port counts up to a
// millisecond or two later.
constexpr std::chrono::milliseconds ClaimSettle{10};
// The longest single wait for an interrupt with nothing else due; then it is waited for again.
constexpr std::chrono::hours InterruptWaitHorizon{1};
// A record is put into words only while at least this is left before the next thing due: it
// takes some microseconds, more when its memory is new.
constexpr std::chrono::microseconds MakeLead{50};

std::string isoTime(const Stamp& at) {
    return formatWallTime(at.wall, WallTimeForm::Iso, WallTimeDigits::Microseconds);
}

// The byte bound is rounded up to whole mebibytes, so a bound that isn't zero is never shown as 0:
// 1 byte gives 1, 1048576 bytes give 1 and 1048577 give 2.
std::string boundText(const RecordWriter::Bound& bound) {
    return std::to_string(bound.records) + " " + std::string(cli_texts::RecordsOr) + " " +
           std::to_string((bound.bytes + Mebibyte - 1) / Mebibyte) + " " +
           std::string(cli_texts::Mebibytes);
}

} // namespace

// port, options and env are kept by reference and must outlive this object. The log writes into
// m_logText, and the writers' hooks capture this, so the object must also stay where it is.
RunExecutor::RunExecutor(CommandPort& port, const RunOptions& options, int vcd, std::string vcdPath,
                         CliEnvironment& env)
    : m_port(port)
    , m_timing(env.timing)
    , m_options(options)
    , m_env(env)
    , m_log(makeRunLog(options.format, m_logText,
                       options.watch && !options.noIrq && port.interrupts().available()))
    , m_logWriter(&env.out, env.output, env.recordBound,
                  {[this](const RecordWriter::Lost& lost) {
                       // The loss note takes the same way as a record, through m_logText, and is
                       // taken out again at once so that the next record doesn't carry it a second
                       // time.
                       m_log->lost(lost);
                       std::string text = m_logText.str();
                       m_logText.str({});
                       return text;
                   },
                   [this](const Stamp& first) {
                       reportError(m_env, fillText(cli_texts::LogOverflow,
                                                   {boundText(m_env.recordBound), isoTime(first)}));
                   },
                   [this](int error) {
                       // An error that only means the log's reader has gone is not reported.
                       // Either way m_outputEnded makes stopped() true, and the stop request ends
                       // a wait already under way, so the run doesn't go on without its log.
                       m_logError = error;
                       if (!outputClosed(error))
                           reportError(m_env, outputFailedText(error));
                       m_outputEnded = true;
                       stopAsASignalWould();
                   }})
    , m_vcdPath(std::move(vcdPath)) {
    // Without a descriptor both m_vcd and m_vcdWriter stay empty; the rest of the code tests them
    // before each use.
    if (vcd < 0)
        return;
    m_vcd.emplace(m_vcdText, VcdWriter::allLines(), options.vcdTick);
    m_vcdWriter.emplace(
        nullptr, vcd, env.recordBound,
        RecordWriter::Hooks{
            [this](const RecordWriter::Lost& lost) {
                return fillText(cli_texts::VcdLostComment,
                                {std::to_string(lost.records),
                                 std::to_string(nanosecondsOf(lost.first.at)),
                                 std::to_string(nanosecondsOf(lost.last.at))}) +
                       "\n";
            },
            [this](const Stamp& first) {
                reportError(m_env,
                            fillText(cli_texts::VcdOverflow,
                                     {m_vcdPath, boundText(m_env.recordBound), isoTime(first)}));
            },
            // The run goes on without its diagram; the reason is said at once.
            [this](int error) {
                // Unlike the log's failure hook this sets neither m_outputEnded nor a stop. The
                // error counts only at the end, when finishWriters gets it from the writer.
                m_vcdError = error;
                reportError(m_env, fillText(cli_texts::VcdFailedBecause,
                                            {m_vcdPath, systemErrorText(error)}));
            }});
}

RunExecutor::~RunExecutor() = default;

void RunExecutor::hand(const Stamp& at) {
    const auto handOver = [&](std::ostringstream& made, RecordWriter& writer) {
        // Emptying the stream puts its write position back to zero, so tellp tells whether
        // anything came since the last hand-over. A failed stream gives -1 and counts as empty.
        if (made.tellp() <= 0)
            return;
        std::string text = made.str();
        // Emptied before the push, because the loss hook writes into the same m_logText: text
        // still there would go out once more with the loss note.
        made.str({});
        // While the port is in use the record goes in with its time and may be dropped at the
        // bound; after the last access nothing urgent is left to hold up.
        if (m_portDone)
            writer.pushLast(std::move(text));
        else
            writer.push(std::move(text), at);
    };
    handOver(m_logText, m_logWriter);
    if (m_vcdWriter)
        handOver(m_vcdText, *m_vcdWriter);
}

// The closure runs after the caller has returned and after later commands may have changed the
// registers, so it must capture copies of what it tells, not references to locals or to the line.
void RunExecutor::record(std::function<void()> words) {
    m_unwritten.push_back(std::move(words));
}

void RunExecutor::makeRecords(Clock::time_point until) {
    // The time left is measured again before each record. With 120 microseconds to go and records
    // that take 40 each, the first starts at 120, the second at 80, and a third stays queued
    // because 40 is below MakeLead.
    while (!m_unwritten.empty() &&
           (until == Clock::time_point::max() || until - m_timing.now() >= MakeLead)) {
        const std::function<void()> words = std::move(m_unwritten.front());
        m_unwritten.pop_front();
        words();
    }
}

// Records come first because they produce the text the writers hold. The clock is read only
// afterwards, so the writers see the time that is really left.
void RunExecutor::promptWriters(Clock::time_point wake) {
    makeRecords(wake);
    const Clock::time_point now = m_timing.now();
    m_logWriter.promptBefore(wake, now);
    if (m_vcdWriter)
        m_vcdWriter->promptBefore(wake, now);
}

// The stamp is taken just before the access. On a failure the returned Access still carries it,
// though the value is not kept in m_registers, so callers ask stoppedAnswering before going on.
// Successful writes gather in m_writes until the command's record takes them.
Access RunExecutor::write(Register reg, std::uint8_t value) {
    const Stamp at = stamp();
    m_port.write(reg, value);
    const Access access{at, reg, value};
    if (stoppedAnswering())
        return access;
    (reg == Register::Data ? m_registers.data : m_registers.control) = value;
    m_lastWrite = at.at;
    if (m_vcd)
        m_vcd->update(at.at, reg, value);
    m_writes.push_back(access);
    return access;
}

Stamp RunExecutor::readStatus(const std::optional<Interrupts>& interrupts) {
    const Stamp at = stamp();
    const std::uint8_t status = m_port.read(Register::Status);
    if (stoppedAnswering())
        return at;
    const int before = m_registers.status;
    m_registers.status = statusValue(status);
    m_registers.statusRead = at;
    // The time of the read has been kept by now even when nothing changed. With interrupts the
    // code goes on, because a pulse can be over before this read and leave the level as it was.
    if (m_registers.status == before && !interrupts)
        return at;
    // Only a changed level goes into the diagram, at the time of the read. A pulse that was over
    // by then appears in the log under --watch, but not here.
    if (m_vcd && m_registers.status != before)
        m_vcd->update(at.at, Register::Status, m_registers.status);
    // Whichever read saw the change, its record is the one: a sample, a command's own read.
    if (m_options.watch) {
        // For a pulse already over, before and now are both low and the comparison finds nothing;
        // the interrupt then adds the line to rose, and to fell because it reads low. If it still
        // reads high, only rose is added.
        StatusChange change = statusChange(before, m_registers.status);
        if (interrupts) {
            constexpr int Ack = StatusEdges::InterruptLine;
            change.rose |= Ack;
            if ((m_registers.status & Ack) == 0)
                change.fell |= Ack;
        }
        const Stamp shown = interrupts ? interrupts->woke : at;
        const int count = interrupts ? interrupts->count : 0;
        record([this, shown, change, count] {
            m_log->status(shown, change.value, change.rose, change.fell, count);
            hand(shown);
        });
    }
    return at;
}

// Asked again in each round of idle, so a failure in one round makes the next one poll.
bool RunExecutor::watchesInterrupts() const {
    return m_options.watch && !m_options.noIrq && !m_interruptsFailed &&
           m_port.interrupts().available();
}

int RunExecutor::inputToWatch(bool forInput) const {
    // A descriptor at its end stays readable and would wake the wait again and again, hence -1.
    // The same holds for a full buffer: with 65535 bytes held the input is still watched, with
    // 65536 it is not, unless input is all there is to wait for.
    const bool watched =
        m_reader && !m_reader->atEnd() && (forInput || m_reader->buffered() < InputAheadBytes);
    return watched ? m_reader->fd() : -1;
}

// Nothing in the run's loop clears the flag again: one failure means polling for all the lines
// that follow.
void RunExecutor::interruptsFailed(int error) {
    m_interruptsFailed = true;
    // Polled from now on: that is the one thing said about it.
    m_saidNoIrq = true;
    reportError(m_env, std::string(cli_texts::RunIrqFailed) + " " + systemErrorNote(error));
}

void RunExecutor::takeInterrupts(const Stamp& woke) {
    const AckInterrupts::Drained taken = m_port.interrupts().drain();
    if (taken.osError != 0) {
        interruptsFailed(taken.osError);
        return;
    }
    // Readable with nothing counted: taken already.
    if (taken.count > 0)
        readStatus(Interrupts{woke, taken.count});
}

// Each round waits for the nearer of the deadline and the next sample. With a deadline 5 ms away,
// samples every 1 ms and the next due in 1 ms, it samples at 1, 2, 3 and 4 and returns at 5,
// leaving the sample due then to a later wait.
Timing::Wake RunExecutor::idle(Clock::time_point deadline, bool takeInput) {
    const bool forInput = deadline == Clock::time_point::max();
    for (;;) {
        if (stopped())
            return Timing::Wake::Stop;
        Clock::time_point wake = deadline;
        if (m_options.watch)
            wake = std::min(wake, m_nextSample);
        const int counter = watchesInterrupts() ? m_port.interrupts().descriptor() : -1;
        promptWriters(wake);
        const Timing::Wake woke =
            m_timing.waitUntil(wake, takeInput ? inputToWatch(forInput) : -1, counter);
        if (woke == Timing::Wake::Stop || m_outputEnded)
            return Timing::Wake::Stop;
        if (woke == Timing::Wake::Interrupt) {
            // The stamp is made before the count is taken, so the record shows the wake and not
            // the time spent on the driver.
            takeInterrupts(stamp());
            if (stoppedAnswering())
                return Timing::Wake::Deadline;
            continue;
        }
        // When input is what was waited for, it is left unread here and the caller fills the
        // reader.
        if (woke == Timing::Wake::Input) {
            if (forInput)
                return woke;
            // A line that comes during a wait is stamped as it comes: its record shows how
            // long it waited for the run.
            m_reader->fill();
            continue;
        }
        const Clock::time_point now = m_timing.now();
        // A write due now goes first; the sample waits for the next round.
        if (now >= deadline)
            return Timing::Wake::Deadline;
        if (m_options.watch && now >= m_nextSample) {
            readStatus();
            if (stoppedAnswering())
                return Timing::Wake::Deadline;
            m_nextSample = nextOnGrid(m_nextSample, now, m_options.interval);
        }
    }
}

// A refused line doesn't end the run; it only turns a final Ok into BadUsage. The message goes out
// at once, while the record waits its turn in the queue.
void RunExecutor::refuse(std::string_view line, Clock::time_point readAt,
                         const std::string& reason) {
    m_anyRefused = true;
    const Stamp at = stamp();
    // The text is copied because the reader reuses the line's string for the next one, and the
    // number because m_lineNumber moves on before the record is made.
    record(
        [this, number = m_lineNumber, text = std::string(commandText(line)), readAt, at, reason] {
            m_log->error(number, text, readAt, at, reason);
            hand(at);
        });
    reportError(m_env, fillText(cli_texts::RunBadLine, {std::to_string(m_lineNumber), reason}));
}

bool RunExecutor::settle(StatusRead statusRead) {
    if (statusRead == StatusRead::Now)
        readStatus();
    return !stoppedAnswering();
}

// The value to go back to comes from m_registers, not from a read of the port. With data at 0x0F,
// a code of 0xA5 for 10 ms writes 0xA5 at t and 0x0F at t + 10 ms, both kept in m_writes.
void RunExecutor::holdAway(Register reg, std::uint8_t value, std::chrono::nanoseconds width,
                           std::optional<Stamp>& first, RunLog::Ending& ending) {
    const std::uint8_t before = reg == Register::Data ? m_registers.data : m_registers.control;
    first = write(reg, value).stamp;
    if (stoppedAnswering())
        return;
    if (m_options.onsetRecords) {
        // Queued before the wait, so the onset can be written while the value is still held, ahead
        // of the command's own record.
        record([this, number = m_lineNumber, readAt = m_lineReadAt, at = *first] {
            m_log->onset(number, readAt, at);
            hand(at);
        });
    }
    // Back after `width` from the first edge, also when a stop cuts the wait short.
    if (idle(first->at + width, true) == Timing::Wake::Stop)
        ending = RunLog::Ending::Stopped;
    // After a stop the old value is still written; only a port that no longer answers is left as
    // it is.
    if (!stoppedAnswering())
        write(reg, before);
}

void RunExecutor::waitForInput(const RunStep& step, WaitOutcome& outcome, RunLog::Ending& ending) {
    const Line& line = lineByTag(step.tag);
    const auto high = [&line](int status) { return (status & line.weight) != 0; };
    // An edge is a change between two reads, the first the run's latest before the wait.
    const auto seen = [&](int before, int after) {
        if (step.kind == RunStep::Kind::WaitFor)
            return high(after) == (step.value != 0);
        switch (step.edge) {
        case RunStep::Edge::Rising:
            return !high(before) && high(after);
        case RunStep::Edge::Falling:
            return high(before) && !high(after);
        case RunStep::Edge::Both:
            break;
        }
        return high(before) != high(after);
    };
    // The deadline counts from here for both ways of waiting: if the interrupt fails halfway,
    // polling gets only the time that is left.
    const Clock::time_point began = m_timing.now();
    const std::optional<Clock::time_point> deadline =
        step.timed ? std::optional(began + step.width) : std::nullopt;
    outcome.interval = m_options.interval;
    const bool ackRise = step.kind == RunStep::Kind::WaitEdge &&
                         step.edge == RunStep::Edge::Rising && line.reg == Register::Status &&
                         line.weight == StatusEdges::InterruptLine;
    if (ackRise && !m_options.noIrq && waitForInterrupt(deadline, outcome, ending))
        return;
    if (stoppedAnswering())
        return;
    int before = m_registers.status;
    Clock::time_point poll = began;
    // The first read comes without a wait, so even a timeout of zero looks at the line once before
    // it gives up.
    for (bool firstRead = true;; firstRead = false) {
        if (!firstRead) {
            // If the deadline falls between two polls the wait ends there without another read:
            // with polls at 0, 1 and 2 ms and a timeout of 2.5 ms, the third read is the last. A
            // deadline exactly on a poll still gets its read.
            const Clock::time_point wake = deadline ? std::min(poll, *deadline) : poll;
            // The samples of --watch are these reads meanwhile.
            m_nextSample = poll;
            if (idle(wake, true) == Timing::Wake::Stop) {
                ending = RunLog::Ending::Stopped;
                return;
            }
            if (stoppedAnswering())
                return;
            if (wake < poll) {
                outcome.timedOut = true;
                return;
            }
        }
        const Stamp at = readStatus();
        if (stoppedAnswering())
            return;
        if (seen(before, m_registers.status)) {
            outcome.edge = at.at;
            outcome.sinceWrite = at.at - m_lastWrite;
            break;
        }
        before = m_registers.status;
        if (deadline && at.at >= *deadline) {
            outcome.timedOut = true;
            break;
        }
        poll = nextOnGrid(poll, m_timing.now(), m_options.interval);
    }
    m_nextSample = nextOnGrid(poll, m_timing.now(), m_options.interval);
}

// True means the wait is over, by an edge, the timeout, a stop or a failed port; the caller tells
// them apart by outcome, ending and stoppedAnswering. False hands the same deadline on to polling.
bool RunExecutor::waitForInterrupt(std::optional<Clock::time_point> deadline, WaitOutcome& outcome,
                                   RunLog::Ending& ending) {
    AckInterrupts& interrupts = m_port.interrupts();
    if (!interrupts.available() || m_interruptsFailed) {
        // m_saidNoIrq is shared with the start of the run and with interruptsFailed, so the user
        // reads about polling once, whichever place finds it out first.
        if (!std::exchange(m_saidNoIrq, true))
            reportError(m_env,
                        fillText(cli_texts::WatchNoIrq, {milliseconds3(m_options.interval)}));
        return false;
    }
    const auto failed = [&](int error) {
        // Taken back because polling will fill in the rest of this outcome.
        outcome.byInterrupt = false;
        interruptsFailed(error);
        return false;
    };
    // The next edge: what was counted before the wait is gone.
    if (const int error = interrupts.drain().osError; error != 0)
        return failed(error);
    outcome.byInterrupt = true;
    for (;;) {
        if (stopped()) {
            ending = RunLog::Ending::Stopped;
            return true;
        }
        // Without a timeout the wait is cut into hours; when one passes with nothing due, no
        // branch below applies and the loop waits again.
        Clock::time_point wake = deadline ? *deadline : m_timing.now() + InterruptWaitHorizon;
        if (m_options.watch)
            wake = std::min(wake, m_nextSample);
        promptWriters(wake);
        const Timing::Wake woke =
            m_timing.waitUntil(wake, inputToWatch(false), interrupts.descriptor());
        // Stamped before anything else is done with the wake: this time becomes the edge, and the
        // count and status read that follow don't delay it.
        const Stamp now = stamp();
        if (woke == Timing::Wake::Stop || m_outputEnded) {
            ending = RunLog::Ending::Stopped;
            return true;
        }
        if (woke == Timing::Wake::Input) {
            m_reader->fill();
            continue;
        }
        if (woke == Timing::Wake::Interrupt) {
            const AckInterrupts::Drained taken = interrupts.drain();
            if (taken.osError != 0)
                return failed(taken.osError);
            // Readable with nothing counted: taken already. Wait on.
            if (taken.count == 0)
                continue;
            // The level comes from the driver, read right after the wake.
            readStatus(Interrupts{now, taken.count});
            outcome.edge = now.at;
            outcome.sinceWrite = now.at - m_lastWrite;
            outcome.interrupts = taken.count;
            m_nextSample = nextOnGrid(m_nextSample, m_timing.now(), m_options.interval);
            return true;
        }
        if (deadline && now.at >= *deadline) {
            // execute takes a completed wait as just read, so the level its record shows is
            // fetched here.
            readStatus();
            outcome.timedOut = true;
            return true;
        }
        if (m_options.watch && now.at >= m_nextSample) {
            readStatus();
            if (stoppedAnswering())
                return true;
            m_nextSample = nextOnGrid(m_nextSample, now.at, m_options.interval);
        }
    }
}

void RunExecutor::execute(std::string_view line, Clock::time_point readAt) {
    m_lineReadAt = readAt;
    const Parsed<RunStep> parsed = parseRunLine(line);
    if (!parsed.value) {
        refuse(line, readAt, parsed.error);
        return;
    }
    const RunStep& step = *parsed.value;
    std::optional<Stamp> first;
    RunLog::Ending ending = RunLog::Ending::Completed;
    std::optional<WaitOutcome> waited;
    // A command may write two registers; its record carries the time of the first write.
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
        // Data always goes out before control, so a line that sets both has its data on the port
        // when the control lines change.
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
        // The exclusive or flips just the pulsed line from where it stands: weight 0x04 turns 0x01
        // into 0x05 and 0x05 into 0x01. holdAway then restores the whole register.
        holdAway(pulsed.reg, static_cast<std::uint8_t>(before ^ pulsed.weight), step.width, first,
                 ending);
        break;
    }
    case RunStep::Kind::Wait: {
        const Stamp began = stamp();
        if (idle(began.at + step.width, true) == Timing::Wake::Stop)
            ending = RunLog::Ending::Stopped;
        first = began;
        break;
    }
    case RunStep::Kind::WaitFor:
    case RunStep::Kind::WaitEdge:
        first = stamp();
        waitForInput(step, waited.emplace(), ending);
        break;
    case RunStep::Kind::Read: {
        const Stamp at = stamp();
        // Both values are held back until both reads have succeeded. Once stored, they are what
        // later partial sets and pulses start from.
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
    // A wait that was stopped may have ended long after its last read, so it gets a fresh one. A
    // plain wait has no WaitOutcome and is read afresh too.
    const bool justRead =
        step.kind == RunStep::Kind::Read || (waited && ending == RunLog::Ending::Completed);
    if (stoppedAnswering() || !settle(justRead ? StatusRead::Already : StatusRead::Now))
        return;
    // A set that touches neither register makes no write and has no first stamp; it is logged at
    // the time of its status read.
    const Stamp at = first ? *first : m_registers.statusRead;
    // Everything is captured by value, since the registers will have moved on when this runs. The
    // exchange also leaves m_writes empty for the next command.
    record([this, number = m_lineNumber, text = std::string(commandText(line)), readAt, at,
            registers = m_registers, writes = std::exchange(m_writes, {}), ending, waited] {
        m_log->command(number, text, readAt, at, registers, writes, ending,
                       waited ? &*waited : nullptr);
        hand(at);
    });
}

int RunExecutor::run(int input) {
    // The waits learn how late this machine wakes before the first line can ask for one.
    m_timing.calibrate();
    const Stamp start = stamp();
    // Read before the first line runs: these values are the base for partial changes, the start of
    // the VCD and what restore writes back.
    const Registers registers = m_port.readAll();
    if (stoppedAnswering())
        return finishWriters(exit_status::StoppedAnswering);
    m_registers = {registers.data, registers.control, statusValue(registers.status), start};
    m_lastWrite = start.at;
    const RunRegisters found = m_registers;
    if (m_vcd)
        m_vcd->start(start.at, start.wall, found.data, found.control, found.status);
    m_nextSample = start.at + m_options.interval;
    // Takes away what the claim itself raised, so the script doesn't see it as an edge. A failure
    // only sets the flag here; --watch reports it just below, otherwise the first waitedge that
    // wanted the interrupt does.
    if (!m_options.noIrq && m_port.interrupts().available())
        m_interruptsFailed = m_port.interrupts().drain(ClaimSettle).osError != 0;
    // --watch looks for Status3 from the start: how, said once.
    if (m_options.watch && !m_options.noIrq && !watchesInterrupts()) {
        m_saidNoIrq = true;
        reportError(m_env, fillText(cli_texts::WatchNoIrq, {milliseconds3(m_options.interval)}));
    }
    m_log->start(start, m_registers);
    hand(start);

    const bool fifo = !m_options.fifo.empty();
    LineReader reader(input, &m_env.stop, LineReader::DefaultLimit,
                      [this] { return m_timing.now(); });
    // The waits reach the reader through this pointer to a local object, so it is cleared as soon
    // as the loop is done.
    m_reader = &reader;
    std::string line;
    bool ended = false;
    while (!ended && !stoppedAnswering() && !stopped()) {
        switch (reader.next(line)) {
        case LineReader::Got::Line:
            ++m_lineNumber;
            execute(line, reader.lineReadAt());
            break;
        case LineReader::Got::TooLong:
            // A line too long to take still counts, which keeps the numbers in records and
            // messages in step with the script.
            ++m_lineNumber;
            refuse({}, reader.lineReadAt(),
                   fillText(cli_texts::LineTooLong, {std::to_string(LineReader::DefaultLimit)}));
            break;
        case LineReader::Got::Empty: {
            // Only input needs handling here; a stop or a failed port is noticed by the loop's
            // condition.
            const Timing::Wake woke = idle(Clock::time_point::max(), true);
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
    m_reader = nullptr;

    // Also when the log can no longer be written: the lines are put back all the same.
    if (m_options.restore && !stoppedAnswering()) {
        const Stamp first = write(Register::Data, found.data).stamp;
        if (!stoppedAnswering())
            write(Register::Control, found.control);
        m_portDone = true;
        if (!stoppedAnswering() && settle(StatusRead::Now)) {
            // The restore record is written straight to the log, not queued. Whatever is queued,
            // including a status change the read just above may have found, must come out first to
            // keep the order.
            makeRecords(Clock::time_point::max());
            m_log->restore(first, m_registers, m_writes);
            m_writes.clear();
            hand(first);
        }
    }
    m_portDone = true;
    makeRecords(Clock::time_point::max());
    if (m_vcd) {
        m_vcd->finish(m_timing.now());
        hand(stamp());
    }
    // The gravest outcome decides: a failed port before a lost input, and that before refused
    // lines.
    if (stoppedAnswering())
        return finishWriters(exit_status::StoppedAnswering);
    if (m_inputLost)
        return finishWriters(exit_status::Failure);
    return finishWriters(m_anyRefused ? exit_status::BadUsage : exit_status::Ok);
}

// The port's work is done: what is queued is written while its reader reads. A stop that
// comes now gives up the rest.
int RunExecutor::finishWriters(int status) {
    makeRecords(Clock::time_point::max());
    // Counted on entry, so the signal that ended the run doesn't also throw away its records: if
    // one had come by now, it takes a second to give up.
    const unsigned stops = stopSignalsReceived();
    const auto giveUp = [stops] { return stopSignalsReceived() > stops; };
    bool failed = false;
    // Called after finish, when the counts are final. Losses, abandoned records and errors each
    // make the run fail, but none do when the error says the reader has gone.
    auto tell = [&](RecordWriter& writer, std::string_view what, int error) {
        if (writer.lostRecords() > 0 && !outputClosed(error)) {
            const RecordWriter::Lost last = writer.lastLoss();
            reportError(m_env, fillText(cli_texts::RecordsLost,
                                        {std::string(what), std::to_string(writer.lostRecords()),
                                         isoTime(last.first), isoTime(last.last)}));
            failed = true;
        }
        if (writer.abandoned() > 0 && !outputClosed(error)) {
            reportError(m_env, fillText(cli_texts::RecordsAbandoned,
                                        {std::string(what), std::to_string(writer.abandoned())}));
            failed = true;
        }
        failed = failed || (error != 0 && !outputClosed(error));
    };
    const int logError = m_logWriter.finish(giveUp);
    tell(m_logWriter, cli_texts::TheLog, logError);
    if (m_vcdWriter) {
        // For the log a reader that left is an ordinary end; here EPIPE is passed on as EIO so
        // that it counts as a failure.
        const int vcdError = m_vcdWriter->finish(giveUp);
        // A VCD whose reader went is a diagram not written whole.
        tell(*m_vcdWriter, fillText(cli_texts::TheVcd, {m_vcdPath}),
             vcdError == EPIPE ? EIO : vcdError);
    }
    // A port that stopped answering keeps its own status even if a writer failed too. Otherwise a
    // failed writer outranks both Ok and BadUsage.
    if (status == exit_status::StoppedAnswering)
        return status;
    return failed ? exit_status::Failure : status;
}
