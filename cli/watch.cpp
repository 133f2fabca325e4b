#include "cli_texts.h"
#include "line_map.h"
#include "option_values.h"
#include "port_hints.h"
#include "report_text.h"
#include "status_edges.h"
#include "status_log.h"
#include "vcd.h"
#include "verb.h"
#include "wall_time.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ostream>
#include <sstream>

namespace {

using Clock = Timing::Clock;

constexpr std::chrono::milliseconds WatchCheapFrom{1};
constexpr double WatchSpinShare = 0.0;
constexpr std::uint64_t BackToBackClockEvery = 16;
constexpr int AllStatusLines = 0x1F;

enum class WatchedEdges { Rising, Falling, Both };

constexpr std::array<NamedValue<WatchedEdges>, 3> EdgeNames{{
    {"rising", WatchedEdges::Rising},
    {"falling", WatchedEdges::Falling},
    {"both", WatchedEdges::Both},
}};

constexpr std::array<NamedValue<EventClock>, 2> ClockNames{{
    {"monotonic", EventClock::Monotonic},
    {"realtime", EventClock::Realtime},
}};

struct WatchOptions {
    std::chrono::nanoseconds interval{std::chrono::milliseconds{1}}; // 0: no wait
    bool realtime = false;
    std::optional<std::chrono::nanoseconds> duration;
    WatchFormat format;
    int watched = AllStatusLines; // as weights
    WatchedEdges edges = WatchedEdges::Both;
    unsigned numEvents = 0; // 0: no limit
    std::optional<std::chrono::nanoseconds> idleTimeout;
    std::chrono::nanoseconds debounce{};
    bool banner = false;
    EventClock clock = EventClock::Monotonic;
    bool noIrq = false;
    std::chrono::nanoseconds vcdTick = DefaultVcdTick;
};

// "Status3 (10), Status4 (11)": the watched lines with their pins.
std::string watchedLabels(int watched) {
    std::string labels;
    for (const Line* line : linesOf(Register::Status))
        if (watched & line->weight)
            labels += (labels.empty() ? "" : ", ") + pinLabel(*line);
    return labels;
}

// How a watch waits for nAck (pin 10): by the port's interrupt, which counts its rising edges,
// or by reading it with the other lines.
enum class AckBy {
    Read,
    Interrupt,     // and the reads look for its falls and the other lines
    InterruptOnly, // only its rises are wanted: no read but those a debounce asks for
};

AckBy ackBy(const WatchOptions& options, const AckInterrupts& interrupts) {
    if ((options.watched & StatusEdges::InterruptLine) == 0 || options.noIrq ||
        options.interval == Clock::duration::zero() || !interrupts.available())
        return AckBy::Read;
    const bool riseOnly = options.watched == StatusEdges::InterruptLine &&
                          options.edges == WatchedEdges::Rising &&
                          options.format.kind != WatchFormat::Kind::Vcd;
    return riseOnly ? AckBy::InterruptOnly : AckBy::Interrupt;
}

// One watch of the status lines: the looks at the port, the edges they show, their records.
class StatusWatch {
public:
    StatusWatch(CommandPort& port, const WatchOptions& options, CliEnvironment& env)
        : m_port(port)
        , m_options(options)
        , m_env(env)
        , m_timing(env.timing)
        , m_ackBy(ackBy(options, port.interrupts()))
        , m_edges(options.watched, m_ackBy == AckBy::InterruptOnly ? StatusEdges::InterruptLine : 0,
                  options.debounce, env.timing)
        , m_log(makeStatusLog(
              options.format,
              {options.watched, m_ackBy != AckBy::Read, options.clock, options.vcdTick}, m_text))
        // The looks never wait for the reader: the lines go to a writer of their own.
        , m_writer(&env.out, env.output, env.recordBound,
                   {[this](const RecordWriter::Lost& lost) {
                        m_log->lost(lost);
                        return taken();
                    },
                    [this](const Stamp& first) {
                        reportError(m_env,
                                    fillText(cli_texts::WatchOverflow,
                                             {std::to_string(m_env.recordBound.records),
                                              formatWallTime(first.wall, WallTimeForm::Iso)}));
                    },
                    [this](int error) {
                        if (!outputClosed(error))
                            reportError(m_env, outputFailedText(error));
                        m_outputEnded = true;
                        stopAsASignalWould();
                    }}) {}

    int run();

private:
    enum class End { Running, Events, Idle };
    struct Interrupt {
        Clock::time_point at{};
        int count = 0; // 0: none
    };
    enum class Next { Look, Stop };

    // One read of the status lines and what it shows; false when the watch must stop.
    bool look(bool timed, const Interrupt& interrupt);
    // Waits for the next look: the grid's next point, an idle timeout, or an interrupt.
    Next waitForLook(Clock::time_point end, Interrupt& interrupt);
    // The edges of one look's records: written, counted, and the end once --num-events are
    // in. False once the output failed.
    bool report(const std::vector<StatusEdge>& edges, Clock::time_point lookedAt);
    // Hands the lines made to the writer; false once the output takes no more.
    bool flushOutput();
    std::string taken();
    bool stopped() const { return m_env.stop.load(std::memory_order_relaxed) || m_outputEnded; }
    void sayHowAckIsWatched();
    void writeSummary(bool backToBack);

    CommandPort& m_port;
    const WatchOptions& m_options;
    CliEnvironment& m_env;
    Timing& m_timing;
    AckBy m_ackBy;
    StatusEdges m_edges;
    std::ostringstream m_text;
    std::unique_ptr<StatusLog> m_log;
    std::atomic<bool> m_outputEnded{false};
    RecordWriter m_writer;

    std::uint64_t m_samples = 0;
    Clock::time_point m_start;
    Clock::time_point m_firstSample;
    Clock::time_point m_lastSample;
    Clock::duration m_longestGap{};
    std::optional<int> m_lastValue; // the status value of the last look
    Clock::time_point m_deadline;   // the grid's next point
    std::array<std::uint64_t, 5> m_rises{};
    std::array<std::uint64_t, 5> m_falls{};
    int m_shownLevels = 0; // the watched lines' levels as the records have shown them
    unsigned m_events = 0;
    Clock::time_point m_lastEvent;  // or the first look: where --idle-timeout counts from
    std::uint64_t m_wakes = 0;      // by the interrupt
    std::uint64_t m_interrupts = 0; // that they counted
    End m_end = End::Running;
    int m_outputError = 0;
    int m_interruptError = 0;
};

// The claim enables the port's interrupt and may raise one, which QEMU's port counts up to a
// millisecond or two later.
constexpr std::chrono::milliseconds ClaimSettle{10};
// The longest single wait for an interrupt with nothing else due; then it is waited for again.
constexpr std::chrono::hours InterruptWaitHorizon{1};

std::string StatusWatch::taken() {
    std::string made = m_text.str();
    m_text.str({});
    return made;
}

bool StatusWatch::flushOutput() {
    // A line goes out as it is made: whoever reads it acts on it now.
    if (m_text.tellp() > 0)
        m_writer.push(taken(), {m_lastSample, m_timing.wallNow()});
    return !m_outputEnded;
}

bool StatusWatch::report(const std::vector<StatusEdge>& edges, Clock::time_point lookedAt) {
    const bool rising = m_options.edges != WatchedEdges::Falling;
    const bool falling = m_options.edges != WatchedEdges::Rising;
    // Edges of one look share a record; the edges of a debounced look may come from several,
    // and an interrupt's rise has a record of its own.
    for (auto group = edges.begin(); group != edges.end() && m_end == End::Running;) {
        const auto groupEnd = std::find_if(group, edges.end(), [&](const StatusEdge& edge) {
            return edge.at != group->at || edge.interrupts != group->interrupts;
        });
        StatusRecord record{group->at, group->wall, group->value, 0, 0, 0, group->interrupts};
        for (auto edge = group; edge != groupEnd; ++edge) {
            const auto index = static_cast<std::size_t>(std::countr_zero(unsigned(edge->line)));
            (edge->rising ? m_rises : m_falls)[index] += 1;
            m_shownLevels =
                edge->rising ? (m_shownLevels | edge->line) : (m_shownLevels & ~edge->line);
            const bool counted = edge->rising ? rising : falling;
            if (!counted || m_end != End::Running)
                continue;
            (edge->rising ? record.rose : record.fell) |= edge->line;
            if (++m_events == m_options.numEvents)
                m_end = End::Events;
        }
        m_log->levelsChanged(group->at, m_shownLevels);
        if (record.rose != 0 || record.fell != 0) {
            record.levels = m_shownLevels;
            m_log->write(record);
            m_lastEvent = lookedAt;
        }
        if (!flushOutput())
            return false;
        group = groupEnd;
    }
    return true;
}

void StatusWatch::sayHowAckIsWatched() {
    if ((m_options.watched & StatusEdges::InterruptLine) == 0 || m_options.noIrq ||
        m_ackBy != AckBy::Read)
        return;
    if (m_options.interval == Clock::duration::zero())
        reportError(m_env, cli_texts::WatchNoIrqBackToBack);
    else
        reportError(m_env, fillText(cli_texts::WatchNoIrq, {milliseconds3(m_options.interval)}));
}

bool StatusWatch::look(bool timed, const Interrupt& interrupt) {
    const Clock::time_point sampledAt = timed ? m_timing.now() : m_lastSample;
    const int value = statusValue(m_port.read(Register::Status));
    if (m_port.stoppedAnswering())
        return false;
    if (m_samples == 0)
        m_firstSample = sampledAt;
    else if (timed)
        m_longestGap = std::max(m_longestGap, sampledAt - m_lastSample);
    m_lastSample = sampledAt;
    ++m_samples;

    const StatusLook look{sampledAt, timed, value};
    if (!m_lastValue) {
        m_edges.start(look);
        m_shownLevels = value & m_options.watched;
        m_lastEvent = sampledAt;
        m_log->write({sampledAt, m_timing.wallNow(), value, 0, 0, m_shownLevels, 0, true});
        if (!flushOutput())
            return false;
        // Who reads the banner finds the initial record there before it.
        if (m_options.banner)
            m_writer.waitUntilWritten();
        if (m_options.banner)
            m_env.err << fillText(cli_texts::WatchBanner,
                                  {watchedLabels(m_options.watched),
                                   m_ackBy == AckBy::Read ? std::string()
                                                          : std::string(cli_texts::WatchByIrq)})
                      << std::endl;
    } else if (interrupt.count > 0) {
        if (!report(m_edges.interrupted(interrupt.at, interrupt.count, look), sampledAt))
            return false;
    } else if (value != *m_lastValue || m_edges.pending()) {
        if (!report(m_edges.sample(look), sampledAt))
            return false;
    }
    m_lastValue = value;
    if (m_end != End::Running)
        return false;
    if (m_options.idleTimeout && timed && sampledAt - m_lastEvent >= *m_options.idleTimeout) {
        m_end = End::Idle;
        return false;
    }
    return true;
}

StatusWatch::Next StatusWatch::waitForLook(Clock::time_point end, Interrupt& interrupt) {
    const Clock::duration interval = m_options.interval;
    const bool byInterrupt = m_ackBy != AckBy::Read;
    while (!stopped()) {
        const bool polling = m_ackBy != AckBy::InterruptOnly || m_edges.pending();
        Clock::time_point wakeAt = Clock::time_point::max();
        if (polling) {
            // Past the grid's point: the look there is done (or, waiting for interrupts only,
            // long gone). An idle timeout's or an interrupt's look leaves the grid as it is.
            const Clock::time_point now = m_timing.now();
            if (m_deadline <= now)
                m_deadline = nextOnGrid(m_deadline, now, interval);
            wakeAt = m_deadline;
        }
        // An idle timeout between two points of the grid gets a look of its own.
        if (m_options.idleTimeout)
            wakeAt = std::min(wakeAt, m_lastEvent + *m_options.idleTimeout);
        // Reads end at the last point before the end; an interrupt may still come until it.
        if (wakeAt >= end && !byInterrupt)
            return Next::Stop;
        const bool toEnd = wakeAt >= end;
        const bool toHorizon = !toEnd && wakeAt == Clock::time_point::max();
        if (toEnd)
            wakeAt = end;
        else if (toHorizon)
            wakeAt = m_timing.now() + InterruptWaitHorizon;
        m_writer.promptBefore(wakeAt, m_timing.now());
        if (!byInterrupt) {
            m_timing.sleepUntil(wakeAt);
            return Next::Look;
        }

        AckInterrupts& interrupts = m_port.interrupts();
        switch (m_timing.waitUntil(wakeAt, -1, interrupts.descriptor())) {
        case Timing::Wake::Stop:
            return Next::Stop;
        case Timing::Wake::Input: // no input is watched
            break;
        case Timing::Wake::Interrupt: {
            const Clock::time_point at = m_timing.now();
            const AckInterrupts::Drained taken = interrupts.drain();
            if (taken.osError != 0) {
                m_interruptError = taken.osError;
                return Next::Stop;
            }
            // Readable with nothing counted: taken already, as after a drain. Wait on.
            if (taken.count == 0)
                break;
            ++m_wakes;
            m_interrupts += static_cast<std::uint64_t>(taken.count);
            interrupt = Interrupt{at, taken.count};
            return Next::Look;
        }
        case Timing::Wake::Deadline:
            if (toEnd)
                return Next::Stop;
            if (!toHorizon)
                return Next::Look;
            break;
        }
    }
    return Next::Stop;
}

int StatusWatch::run() {
    const Clock::duration interval = m_options.interval;
    // From a millisecond up a sample some microseconds late costs nothing and a spin costs a
    // share of a core: such watches only sleep. Shorter ones ask for speed and spin.
    if (interval >= WatchCheapFrom)
        m_timing.limitSpin(WatchSpinShare);
    if (interval > Clock::duration::zero())
        m_timing.calibrate();
    sayHowAckIsWatched();
    if (m_ackBy != AckBy::Read)
        m_interruptError = m_port.interrupts().drain(ClaimSettle).osError;
    m_start = m_timing.now();
    const Clock::time_point end =
        m_options.duration ? m_start + *m_options.duration : Clock::time_point::max();
    m_firstSample = m_start;
    m_lastSample = m_start;
    m_deadline = m_start;

    // Back to back, a look at the clock can cost as much as a read of the port (a VM's
    // emulated clock): it is looked at every few samples, and the gaps are those between looks.
    const bool backToBack = interval == Clock::duration::zero();
    Interrupt interrupt;
    while (m_interruptError == 0 && !stopped()) {
        const bool timed = !backToBack || m_samples % BackToBackClockEvery == 0;
        if (!look(timed, interrupt))
            break;
        interrupt = {};
        if (backToBack) {
            if (timed)
                m_writer.promptIfDue(m_lastSample);
            if (timed && m_lastSample >= end)
                break;
            continue;
        }
        if (waitForLook(end, interrupt) == Next::Stop)
            break;
    }

    writeSummary(backToBack);
    if (m_port.stoppedAnswering())
        return exit_status::StoppedAnswering;
    if (m_interruptError != 0) {
        reportError(m_env, std::string(cli_texts::WatchIrqFailed) + " " +
                               systemErrorNote(m_interruptError));
        return exit_status::StoppedAnswering;
    }
    // A closed output pipe is one way to end the watch, not a failure; a full disk is one, said
    // when it happened.
    if (outputClosed(m_outputError))
        return exit_status::Ok;
    if (m_outputError != 0)
        return exit_status::Failure;
    if (m_writer.lostRecords() > 0) {
        const RecordWriter::Lost last = m_writer.lastLoss();
        reportError(m_env, fillText(cli_texts::RecordsLost,
                                    {std::string(cli_texts::TheWatch),
                                     std::to_string(m_writer.lostRecords()),
                                     formatWallTime(last.first.wall, WallTimeForm::Iso),
                                     formatWallTime(last.last.wall, WallTimeForm::Iso)}));
        return exit_status::Failure;
    }
    if (m_writer.abandoned() > 0) {
        reportError(m_env,
                    fillText(cli_texts::RecordsAbandoned, {std::string(cli_texts::TheWatch),
                                                           std::to_string(m_writer.abandoned())}));
        return exit_status::Failure;
    }
    return exit_status::Ok;
}

void StatusWatch::writeSummary(bool backToBack) {
    if (backToBack && m_samples > 0) {
        const Clock::time_point done = m_timing.now();
        m_longestGap = std::max(m_longestGap, done - m_lastSample);
        m_lastSample = done;
    }
    if (m_log->finish(m_lastSample))
        m_writer.pushLast(taken());
    // What is queued is written while its reader reads; a stop that comes now gives up the rest.
    const unsigned stops = stopSignalsReceived();
    m_outputError = m_writer.finish([stops] { return stopSignalsReceived() > stops; });
    // Waiting for interrupts, the watch goes on past its last read.
    const Clock::time_point until =
        m_ackBy == AckBy::Read ? m_lastSample : std::max(m_lastSample, m_timing.now());
    const Clock::duration span = until - m_start;
    const std::chrono::duration<double> sampling = m_lastSample - m_firstSample;
    const double rate =
        sampling.count() > 0 ? static_cast<double>(m_samples - 1) / sampling.count() : 0.0;
    std::ostream& err = m_env.err;
    err << fillText(backToBack ? cli_texts::WatchSummaryBackToBack : cli_texts::WatchSummary,
                    {std::to_string(m_samples), seconds3(span), wholeNumber(rate),
                     milliseconds3(m_longestGap), std::to_string(BackToBackClockEvery)})
        << '\n'
        << cli_texts::WatchChanges;
    bool first = true;
    for (const Line* line : linesOf(Register::Status)) {
        if ((m_options.watched & line->weight) == 0)
            continue;
        const auto index = static_cast<std::size_t>(std::countr_zero(unsigned(line->weight)));
        err << (first ? " " : ", ") << line->field << ' ' << m_rises[index] << '/'
            << m_falls[index];
        first = false;
    }
    err << '\n';
    if (m_ackBy != AckBy::Read)
        err << fillText(cli_texts::WatchInterrupts,
                        {std::to_string(m_wakes), std::to_string(m_interrupts),
                         std::to_string(m_interrupts - m_wakes)})
            << '\n';
    if (m_end == End::Events)
        err << fillText(cli_texts::WatchEndedAfterEvents, {std::to_string(m_events)}) << '\n';
    else if (m_end == End::Idle)
        err << fillText(cli_texts::WatchEndedIdle, {seconds3(*m_options.idleTimeout)}) << '\n';
    err.flush();
}

class WatchVerb final : public Verb {
public:
    explicit WatchVerb(CLI::App& app)
        : Verb(app, "watch", cli_texts::WatchCommand) {
        m_app.add_option("ЛИНИИ", m_lines, std::string(cli_texts::WatchLines))->type_name("");
        m_app.add_option("--interval", m_interval, std::string(cli_texts::IntervalOption))
            ->type_name("T");
        m_app.add_option("--format", m_format, std::string(cli_texts::FormatOption))
            ->type_name("text|csv|jsonl|vcd|ШАБЛОН");
        m_app
            .add_option("--vcd-timescale", m_vcdTimescale,
                        std::string(cli_texts::VcdTimescaleOption))
            ->type_name("1ns|10ns|100ns|1us");
        m_app.add_option("--duration", m_duration, std::string(cli_texts::DurationOption))
            ->type_name("T");
        m_app.add_option("--edges", m_edges, std::string(cli_texts::EdgesOption))
            ->type_name("rising|falling|both");
        m_app.add_option("--num-events", m_numEvents, std::string(cli_texts::NumEventsOption))
            ->type_name("N");
        m_app
            .add_option("--idle-timeout", m_idleTimeout, std::string(cli_texts::IdleTimeoutOption))
            ->type_name("T");
        m_app.add_option("--debounce-period", m_debounce, std::string(cli_texts::DebounceOption))
            ->type_name("T");
        m_app.add_option("--event-clock", m_clock, std::string(cli_texts::EventClockOption))
            ->type_name("monotonic|realtime");
        m_app.add_flag("--banner", m_options.banner, std::string(cli_texts::BannerOption));
        m_app.add_flag("--no-irq", m_options.noIrq, std::string(cli_texts::NoIrqOption));
        m_app.add_flag("--realtime", m_options.realtime, std::string(cli_texts::RealtimeOption));
        m_app.footer(std::string(cli_texts::WatchFooter));
    }
    bool realtime() const override { return m_options.realtime; }
    bool wantsInterrupts() const override {
        return (m_options.watched & StatusEdges::InterruptLine) != 0 && !m_options.noIrq &&
               m_options.interval > std::chrono::nanoseconds::zero();
    }
    std::string parseOptions() override;
    int run(CommandPort& port, CliEnvironment& env) override {
        return StatusWatch(port, m_options, env).run();
    }

private:
    std::vector<std::string> m_lines;
    std::string m_interval = "1ms";
    std::string m_format = "text";
    std::string m_vcdTimescale;
    std::string m_duration;
    std::string m_edges = "both";
    std::string m_numEvents = "0";
    std::string m_idleTimeout;
    std::string m_debounce;
    std::string m_clock = "monotonic";
    WatchOptions m_options;
};

std::string WatchVerb::parseOptions() {
    using std::chrono::nanoseconds;
    const auto period = [](const std::string& text, std::string_view what) {
        return text.empty() ? Parsed<nanoseconds>{nanoseconds{}, {}} : parsePeriod(text, what);
    };
    const auto interval = parsePeriod(m_interval, "--interval", PeriodZero::NoWait);
    const auto format = parseWatchFormat(m_format);
    const auto duration = period(m_duration, "--duration");
    const auto edges = parseNamed(m_edges, EdgeNames, cli_texts::BadEdges);
    const auto numEvents = parseEventCount(m_numEvents, "--num-events");
    const auto idleTimeout = period(m_idleTimeout, "--idle-timeout");
    const auto debounce = period(m_debounce, "--debounce-period");
    const auto clock = parseNamed(m_clock, ClockNames, cli_texts::BadEventClock);
    const auto vcdTick = parseVcdTimescale(m_vcdTimescale.empty() ? "1us" : m_vcdTimescale);
    for (const std::string* error :
         {&interval.error, &format.error, &duration.error, &edges.error, &numEvents.error,
          &idleTimeout.error, &debounce.error, &clock.error, &vcdTick.error})
        if (!error->empty())
            return *error;
    if (!m_vcdTimescale.empty() && format.value->kind != WatchFormat::Kind::Vcd)
        return fillText(cli_texts::VcdTimescaleAlone, {"--format vcd"});
    m_options.vcdTick = *vcdTick.value;
    int watched = m_lines.empty() ? AllStatusLines : 0;
    for (const std::string& name : m_lines) {
        const Parsed<int> tag = parseInputLine(name);
        if (!tag.value)
            return tag.error;
        watched |= lineByTag(*tag.value).weight;
    }
    m_options.interval = *interval.value;
    m_options.format = *format.value;
    if (!m_duration.empty())
        m_options.duration = *duration.value;
    m_options.watched = watched;
    m_options.edges = *edges.value;
    m_options.numEvents = *numEvents.value;
    if (!m_idleTimeout.empty())
        m_options.idleTimeout = *idleTimeout.value;
    m_options.debounce = *debounce.value;
    m_options.clock = *clock.value;
    return {};
}

} // namespace

std::unique_ptr<Verb> watchVerb(CLI::App& app) {
    return std::make_unique<WatchVerb>(app);
}
