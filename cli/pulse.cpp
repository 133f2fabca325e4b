/*
 * Moves one output line away from the level it starts at and back again, a set number of times or
 * until a stop, and reports how late the timed edges came. PulseVerb turns the option texts into a
 * PulseOptions, which pulseLine then carries out. With both times zero the writes go back to back
 * without a look at the clock; otherwise edges keep to deadlines, and LatenessTally notes those
 * that follow a full wait. The tally is a histogram of fixed size, from which the summary on the
 * error stream takes its figures.
 */
#include "pulse.h"

#include "cli_texts.h"
#include "line_map.h"
#include "option_values.h"
#include "report_text.h"
#include "verb.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <ostream>

namespace {

using Clock = Timing::Clock;

struct PulseOptions {
    int tag = 1;                     // an output line of the line map
    std::chrono::nanoseconds high{}; // 0: no wait
    std::chrono::nanoseconds low{};
    unsigned count = 1; // 0: until stopped
    bool realtime = false;
};

int pulseLine(CommandPort& port, const PulseOptions& options, CliEnvironment& env) {
    Timing& timing = env.timing;
    const Line& line = lineByTag(options.tag);
    const std::uint8_t startValue = port.read(line.reg);
    // The XOR flips this line's weight alone, so the rest of the register keeps the levels just
    // read: 0x05 with weight 0x04 gives 0x01. Writing startValue undoes it.
    const auto away = static_cast<std::uint8_t>(startValue ^ line.weight);
    const bool startHigh = lineHigh(line, startValue);
    // The first edge leaves the starting level, so a line that starts high spends the low time
    // away, and one that starts low the high time.
    const Clock::duration awayTime = startHigh ? options.low : options.high;
    const Clock::duration backTime = startHigh ? options.high : options.low;
    if (port.stoppedAnswering())
        return exit_status::StoppedAnswering;
    if (awayTime > Clock::duration::zero() || backTime > Clock::duration::zero())
        timing.calibrate();

    const std::unique_ptr<RecordWriter> output = watchOutput(env); // its reader's going: a stop
    LatenessTally lateness;
    Clock::time_point deadline = timing.now();
    // The edge after a wait is due at its deadline; after none it is due when it comes.
    auto edge = [&](std::uint8_t value, bool waited) {
        // Taken before the write, so the time the port itself needs does not count as lateness of
        // this edge.
        if (waited)
            lateness.note(timing.now() - deadline);
        port.write(line.reg, value);
    };
    // Waits until the next edge is due; false when a stop cut the wait short.
    auto waitFor = [&](Clock::duration time) {
        if (time == Clock::duration::zero())
            return true;
        // Moved on from the previous deadline and not from now, so a late edge does not push back
        // those after it. A line that starts low, with high 1 ms and low 2 ms, has edges due at 0,
        // 1, 3 and 4 ms.
        deadline += time;
        timing.sleepUntil(deadline);
        return !env.stop.load(std::memory_order_relaxed);
    };

    unsigned long pulses = 0;
    if (awayTime == Clock::duration::zero() && backTime == Clock::duration::zero()) {
        // As fast as the port goes: nothing between the writes that need not be there.
        while (!env.stop.load(std::memory_order_relaxed) &&
               (options.count == 0 || pulses < options.count)) {
            port.write(line.reg, away);
            port.write(line.reg, startValue);
            // One check serves both writes; a pulse during which the port failed is not counted.
            if (port.stoppedAnswering())
                break;
            ++pulses;
        }
    }
    // False for the first edge, which follows no wait and so has no deadline to be measured
    // against.
    bool waited = false;
    while (awayTime + backTime > Clock::duration::zero() &&
           !env.stop.load(std::memory_order_relaxed) &&
           (options.count == 0 || pulses < options.count)) {
        edge(away, waited);
        if (port.stoppedAnswering())
            break;
        // waitFor returns true for a zero time as well; the second test keeps an edge without a
        // wait out of the tally.
        waited = waitFor(awayTime) && awayTime != Clock::duration::zero();
        // Back to the starting level also when the wait was cut short by a stop; that edge
        // is not late, it is early on purpose.
        edge(startValue, waited);
        if (port.stoppedAnswering())
            break;
        ++pulses;
        // Leaves before the wait that would follow the last pulse, so the run ends with its last
        // edge.
        if (env.stop.load(std::memory_order_relaxed) ||
            (options.count != 0 && pulses == options.count))
            break;
        // With no wait at the starting level, the next time away counts from now. Otherwise a back
        // edge 0.2 ms late would cut a following 1 ms away to 0.8 ms.
        if (backTime == Clock::duration::zero())
            deadline = timing.now();
        waited = waitFor(backTime) && backTime != Clock::duration::zero();
    }
    // Where the line was left is not known: a summary would claim more than was done.
    if (port.stoppedAnswering())
        return exit_status::StoppedAnswering;

    // Back to back no edge has a time to keep, and none can be late; a stop in the first wait
    // leaves none that kept one.
    const bool backToBack = awayTime + backTime == Clock::duration::zero();
    // A count of zero means that no edge followed a full wait, so there is no lateness to sum up.
    // Each pulse is two edges: 3 pulses are reported with 6.
    env.err << fillText(lateness.count() != 0 ? cli_texts::PulseSummary
                        : backToBack          ? cli_texts::PulseSummaryNoDeadlines
                                              : cli_texts::PulseSummaryStoppedEarly,
                        {std::to_string(pulses), std::to_string(2 * pulses),
                         std::to_string(lateness.count()), milliseconds3(lateness.worst()),
                         milliseconds3(lateness.quantile(0.99))})
            << '\n';
    if (lateness.late() > 0)
        env.err << fillText(cli_texts::LateEdges,
                            {milliseconds3(LateEdge), std::to_string(lateness.late()),
                             std::to_string(lateness.count())})
                << '\n';
    env.err.flush();
    return exit_status::Ok;
}

class PulseVerb final : public Verb {
public:
    explicit PulseVerb(CLI::App& app)
        : Verb(app, "pulse", cli_texts::PulseCommand) {
        // A name without dashes makes this a positional argument; the empty type name keeps CLI11
        // from adding its own to the help.
        m_app.add_option("ЛИНИЯ", m_line, std::string(cli_texts::PulseLine))
            ->required()
            ->type_name("");
        m_app.add_option("--high", m_high, std::string(cli_texts::HighOption))
            ->required()
            ->type_name("T");
        m_app.add_option("--low", m_low, std::string(cli_texts::LowOption))
            ->required()
            ->type_name("T");
        m_app.add_option("--count", m_count, std::string(cli_texts::CountOption))->type_name("N");
        m_app.add_flag("--realtime", m_realtime, std::string(cli_texts::RealtimeOption));
    }
    bool realtime() const override { return m_realtime; }
    std::string parseOptions() override {
        const auto line = parseOutputLine(m_line);
        const auto high = parsePeriod(m_high, "--high", PeriodZero::NoWait);
        const auto low = parsePeriod(m_low, "--low", PeriodZero::NoWait);
        const auto count = parseCount(m_count);
        // The first error in this order wins. The dereferences below rely on an empty error
        // meaning that a value is there.
        for (const std::string* error : {&line.error, &high.error, &low.error, &count.error})
            if (!error->empty())
                return *error;
        m_options = {*line.value, *high.value, *low.value, *count.value, m_realtime};
        return {};
    }
    int run(CommandPort& port, CliEnvironment& env) override {
        return pulseLine(port, m_options, env);
    }

private:
    std::string m_line;
    std::string m_high;
    std::string m_low;
    std::string m_count = "1";
    bool m_realtime = false;
    PulseOptions m_options;
};

} // namespace

void LatenessTally::note(Duration lateness) {
    // An edge that came before its deadline counts as zero, which also keeps the bucket index from
    // going below 0.
    lateness = std::max(lateness, Duration{});
    ++m_buckets[bucketOf(lateness)];
    ++m_count;
    m_late += lateness > LateEdge;
    m_worst = std::max(m_worst, lateness);
}

// Rounds up to whole steps, so bucket 0 holds exact zeros and 150 ns falls into bucket 2. Past 100
// us the steps are 10 us: 105 us falls into bucket 1001. Whatever exceeds 10 ms shares the last
// bucket, 1991.
std::size_t LatenessTally::bucketOf(Duration lateness) {
    const auto stepsOf = [](Duration length, Duration step) {
        return static_cast<std::size_t>((length + step - Duration{1}) / step);
    };
    const Duration fineEnd = FineStep * FineSteps;
    if (lateness <= fineEnd)
        return stepsOf(lateness, FineStep);
    const std::size_t coarse = stepsOf(lateness - fineEnd, CoarseStep);
    return FineSteps + std::min(coarse, CoarseSteps + 1);
}

// The largest lateness a bucket stands for, the reverse of bucketOf. The last bucket has no bound
// of its own, so the worst lateness noted takes its place.
LatenessTally::Duration LatenessTally::upperEdge(std::size_t bucket) const {
    if (bucket <= FineSteps)
        return FineStep * bucket;
    if (bucket <= FineSteps + CoarseSteps)
        return FineStep * FineSteps + CoarseStep * (bucket - FineSteps);
    return m_worst;
}

LatenessTally::Duration LatenessTally::quantile(double share) const {
    if (m_count == 0)
        return {};
    // The rank of the edge looked for, counted from the least late: a share of 0.99 of 250 edges
    // gives 247.5, rounded up to 248. At least 1, so that a share of zero does not stop at an
    // empty bucket.
    const auto rank = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(m_count))));
    std::uint64_t seen = 0;
    for (std::size_t bucket = 0; bucket < m_buckets.size(); ++bucket) {
        seen += m_buckets[bucket];
        // A bucket's edge can lie above what was seen: a single edge 150 ns late would give 200
        // ns, and the worst value brings that back to 150.
        if (seen >= rank)
            return std::min(upperEdge(bucket), m_worst);
    }
    // Reached only when the rank exceeds the count, as with a share above 1.
    return m_worst;
}

std::unique_ptr<Verb> pulseVerb(CLI::App& app) {
    return std::make_unique<PulseVerb>(app);
}
