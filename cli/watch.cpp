#include "cli_texts.h"
#include "line_map.h"
#include "option_values.h"
#include "report_text.h"
#include "status_log.h"
#include "verb.h"
#include "wall_time.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <ostream>
#include <sstream>

namespace {

using Clock = Timing::Clock;

constexpr std::chrono::milliseconds WatchCheapFrom{1};
constexpr double WatchSpinShare = 0.0;
constexpr std::uint64_t BackToBackClockEvery = 16;

struct WatchOptions {
    std::chrono::nanoseconds interval{std::chrono::milliseconds{1}}; // 0: no wait
    bool realtime = false;
    std::optional<std::chrono::nanoseconds> duration;
    WatchFormat format = WatchFormat::Text;
};

int watchStatus(CommandPort& port, const WatchOptions& options, CliEnvironment& env) {
    Timing& timing = env.timing;
    const Clock::duration interval = options.interval;
    // From a millisecond up a sample some microseconds late costs nothing and a spin costs a
    // share of a core: such watches only sleep. Shorter ones ask for speed and spin.
    if (interval >= WatchCheapFrom)
        timing.limitSpin(WatchSpinShare);
    if (interval > Clock::duration::zero())
        timing.calibrate();
    const Clock::time_point start = timing.now();
    const Clock::time_point end =
        options.duration ? start + *options.duration : Clock::time_point::max();
    const std::vector<const Line*> lines = linesOf(Register::Status);

    std::uint64_t samples = 0;
    Clock::time_point firstSample = start;
    Clock::time_point lastSample = start;
    Clock::duration longestGap{};
    std::vector<std::uint64_t> rises(lines.size());
    std::vector<std::uint64_t> falls(lines.size());
    std::optional<int> last;
    std::optional<std::uint8_t> lastLines; // the register's status bits at the last sample
    std::ostringstream text;
    const std::unique_ptr<StatusLog> log = makeStatusLog(options.format, text);
    auto taken = [&text] {
        std::string made = text.str();
        text.str({});
        return made;
    };
    std::atomic<bool> outputEnded{false};
    // The samples never wait for the reader: the lines go to a writer of their own.
    RecordWriter writer(&env.out, env.output, env.recordBound,
                        {[&](const RecordWriter::Lost& lost) {
                             log->lost(lost);
                             return taken();
                         },
                         [&](const Stamp& first) {
                             reportError(env,
                                         fillText(cli_texts::WatchOverflow,
                                                  {std::to_string(env.recordBound.records),
                                                   formatWallTime(first.wall, WallTimeForm::Iso)}));
                         },
                         [&](int error) {
                             if (!outputClosed(error))
                                 reportError(env, outputFailedText(error));
                             outputEnded = true;
                             stopAsASignalWould();
                         }});

    // Back to back, a look at the clock can cost as much as a read of the port (a VM's
    // emulated clock): it is looked at every few samples, and the gaps are those between looks.
    const bool backToBack = interval == Clock::duration::zero();
    Clock::time_point deadline = start;
    while (!env.stop.load(std::memory_order_relaxed) && !outputEnded.load()) {
        const bool timed = !backToBack || samples % BackToBackClockEvery == 0;
        const Clock::time_point sampledAt = timed ? timing.now() : lastSample;
        const auto statusBits =
            static_cast<std::uint8_t>(port.read(Register::Status) & StatusLineBits);
        if (port.stoppedAnswering())
            break;
        if (samples == 0)
            firstSample = sampledAt;
        else if (timed)
            longestGap = std::max(longestGap, sampledAt - lastSample);
        lastSample = sampledAt;
        ++samples;

        if (statusBits != lastLines) {
            lastLines = statusBits;
            const int value = statusValue(statusBits);
            const StatusChange change = last ? statusChange(*last, value) : StatusChange{value};
            for (std::size_t i = 0; i < lines.size(); ++i) {
                rises[i] += (change.rose & lines[i]->weight) != 0;
                falls[i] += (change.fell & lines[i]->weight) != 0;
            }
            // Back to back the clock was looked at some samples ago; an edge gets its own.
            const Stamp at{timed ? sampledAt : timing.now(), timing.wallNow()};
            log->write(change, !last, at);
            writer.push(taken(), at);
            last = value;
        }

        if (backToBack) {
            if (timed && sampledAt >= end)
                break;
            continue;
        }
        deadline = nextOnGrid(deadline, timing.now(), interval);
        if (deadline >= end)
            break;
        timing.sleepUntil(deadline);
    }

    if (backToBack && samples > 0) {
        const Clock::time_point done = timing.now();
        longestGap = std::max(longestGap, done - lastSample);
        lastSample = done;
    }
    if (log->finish(lastSample))
        writer.push(taken(), {lastSample, timing.wallNow()});
    // What is queued is written while its reader reads; a stop that comes now gives up the rest.
    const unsigned stops = stopSignalsReceived();
    const int outputError = writer.finish([stops] { return stopSignalsReceived() > stops; });
    const Clock::duration span = lastSample - start;
    const std::chrono::duration<double> sampling = lastSample - firstSample;
    const double rate =
        sampling.count() > 0 ? static_cast<double>(samples - 1) / sampling.count() : 0.0;
    env.err << fillText(backToBack ? cli_texts::WatchSummaryBackToBack : cli_texts::WatchSummary,
                        {std::to_string(samples), seconds3(span), wholeNumber(rate),
                         milliseconds3(longestGap), std::to_string(BackToBackClockEvery)})
            << '\n'
            << cli_texts::WatchChanges;
    for (std::size_t i = 0; i < lines.size(); ++i)
        env.err << (i == 0 ? " " : ", ") << lines[i]->field << ' ' << rises[i] << '/' << falls[i];
    env.err << std::endl;
    if (port.stoppedAnswering())
        return exit_status::StoppedAnswering;
    // A closed output pipe is one way to end the watch, not a failure; a full disk is one, said
    // when it happened.
    if (outputError != 0 && !outputClosed(outputError))
        return exit_status::Failure;
    if (outputClosed(outputError))
        return exit_status::Ok;
    if (writer.lostRecords() > 0) {
        const RecordWriter::Lost last = writer.lastLoss();
        reportError(
            env, fillText(cli_texts::RecordsLost,
                          {std::string(cli_texts::TheWatch), std::to_string(writer.lostRecords()),
                           formatWallTime(last.first.wall, WallTimeForm::Iso),
                           formatWallTime(last.last.wall, WallTimeForm::Iso)}));
        return exit_status::Failure;
    }
    if (writer.abandoned() > 0) {
        reportError(
            env, fillText(cli_texts::RecordsAbandoned,
                          {std::string(cli_texts::TheWatch), std::to_string(writer.abandoned())}));
        return exit_status::Failure;
    }
    return exit_status::Ok;
}

class WatchVerb final : public Verb {
public:
    explicit WatchVerb(CLI::App& app)
        : Verb(app, "watch", cli_texts::WatchCommand) {
        m_app.add_option("--interval", m_interval, std::string(cli_texts::IntervalOption))
            ->type_name("T");
        m_app.add_option("--format", m_format, std::string(cli_texts::FormatOption))
            ->type_name("text|csv|jsonl|vcd");
        m_app.add_option("--duration", m_duration, std::string(cli_texts::DurationOption))
            ->type_name("T");
        m_app.add_flag("--realtime", m_options.realtime, std::string(cli_texts::RealtimeOption));
    }
    bool realtime() const override { return m_options.realtime; }
    std::string parseOptions() override {
        const auto interval = parsePeriod(m_interval, "--interval", PeriodZero::NoWait);
        const auto format = parseWatchFormat(m_format);
        const auto duration = m_duration.empty()
                                  ? Parsed<std::chrono::nanoseconds>{std::chrono::nanoseconds{}, {}}
                                  : parsePeriod(m_duration, "--duration");
        for (const std::string* error : {&interval.error, &format.error, &duration.error})
            if (!error->empty())
                return *error;
        m_options.interval = *interval.value;
        m_options.format = *format.value;
        if (!m_duration.empty())
            m_options.duration = *duration.value;
        return {};
    }
    int run(CommandPort& port, CliEnvironment& env) override {
        return watchStatus(port, m_options, env);
    }

private:
    std::string m_interval = "1ms";
    std::string m_format = "text";
    std::string m_duration;
    WatchOptions m_options;
};

} // namespace

std::unique_ptr<Verb> watchVerb(CLI::App& app) {
    return std::make_unique<WatchVerb>(app);
}
