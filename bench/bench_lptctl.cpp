// lptctl's timing on the simulated port, with the real clock and sleeps:
//   watch at 1 ms: its CPU share of one core and the sampling period's median, p99 and maximum;
//   pulse at 1 ms high / 1 ms low: the widths' median and p99 error.
// Usage: bench_lptctl [SECONDS]   (default 10, for each of the two runs)
#include "lptctl.h"
#include "simulated_port.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Notes the time of every status read and every write.
class TimedPort final : public PortAccess {
public:
    // Keeps a reference, so the simulated port must outlive this object.
    explicit TimedPort(SimulatedPort& port)
        : m_port(port) {
        // Room for 1,048,576 stamps, far above the 10,000 or so reads of a 10 s watch at 1 ms, so
        // that the vectors need not reallocate in the middle of a timed run.
        m_reads.reserve(1 << 20);
        m_writes.reserve(1 << 20);
    }

    void Out32(std::uint16_t port, std::uint8_t value) override {
        // Stamped before the call goes on, so a gap between two stamps runs from the start of one
        // write to the start of the next.
        m_writes.push_back(Clock::now());
        m_port.Out32(port, value);
    }
    std::uint8_t Inp32(std::uint16_t port) override {
        // Reads of other registers pass through unstamped; counting them would split one sampling
        // period into several.
        if (port == port_address::Status)
            m_reads.push_back(Clock::now());
        return m_port.Inp32(port);
    }

    const std::vector<Clock::time_point>& reads() const { return m_reads; }
    const std::vector<Clock::time_point>& writes() const { return m_writes; }

private:
    SimulatedPort& m_port;
    std::vector<Clock::time_point> m_reads;
    std::vector<Clock::time_point> m_writes;
};

// User plus system time of the whole process, all threads included. Only the difference between
// two calls means something for a run.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// N times give N - 1 gaps; an empty or one-element list gives none.
std::vector<double> gapsInMs(const std::vector<Clock::time_point>& times) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    return gaps;
}

// Takes a copy because it sorts. The rank is cut down to a whole index, with no interpolation: for
// 100 values and q 0.99, 0.99 * 99 = 98.01 picks index 98.
double quantile(std::vector<double> values, double q) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

struct Measured {
    double wallSeconds;
    double cpuSeconds;
};

// Runs one lptctl command over `port` with the real clock, output thrown away.
Measured runOver(TimedPort& port, const std::vector<std::string>& args, int& status) {
    // Nothing in this function sets it, so a run is expected to end by its own --duration or
    // --count.
    static std::atomic<bool> stop{false};
    RealTiming timing(stop);
    std::ostringstream out;
    std::ostringstream err;
    CliEnvironment env{[&](unsigned) {
                           // The command owns what it gets; this one passes on to `port`.
                           class Forward final : public PortAccess {
                           public:
                               explicit Forward(PortAccess& inner)
                                   : m_inner(inner) {}
                               void Out32(std::uint16_t p, std::uint8_t v) override {
                                   m_inner.Out32(p, v);
                               }
                               std::uint8_t Inp32(std::uint16_t p) override {
                                   return m_inner.Inp32(p);
                               }

                           private:
                               PortAccess& m_inner;
                           };
                           // The command may destroy its Forward when it finishes; the TimedPort
                           // behind it belongs to main, which reads the stamps afterwards.
                           return AcquiredPort{std::make_unique<Forward>(port), {}};
                       },
                       [] { return true; },
                       timing,
                       stop,
                       out,
                       err,
                       {}};
    std::vector<std::string> line{"lptctl"};
    line.insert(line.end(), args.begin(), args.end());
    const double cpuBefore = cpuSeconds();
    const Clock::time_point start = Clock::now();
    status = runLptctl(line, env);
    // Braces evaluate left to right, so the wall time is taken first. The CPU interval thus
    // encloses the wall interval on both sides.
    return {std::chrono::duration<double>(Clock::now() - start).count(), cpuSeconds() - cpuBefore};
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, so the check below rejects that too.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_lptctl [SECONDS]\n");
        return 2;
    }

    SimulatedPort simulated;
    simulated.attach(std::make_shared<LoopbackPlug>());

    int status = 0;
    // Each run gets its own TimedPort over the one simulated port, which keeps the stamps of the
    // two commands apart.
    TimedPort watched(simulated);
    const Measured watch = runOver(
        watched, {"watch", "--interval", "1ms", "--duration", std::to_string(seconds) + "s"},
        status);
    const std::vector<double> periods = gapsInMs(watched.reads());
    // The maximum needs its own guard: with fewer than two samples there are no periods, and
    // max_element would return an end iterator that must not be dereferenced.
    std::printf("watch --interval 1ms, %d s: %zu samples, CPU %.2f %% of one core, period median "
                "%.3f ms, p99 %.3f ms, max %.3f ms (exit %d)\n",
                seconds, watched.reads().size(), 100.0 * watch.cpuSeconds / watch.wallSeconds,
                quantile(periods, 0.5), quantile(periods, 0.99),
                periods.empty() ? 0.0 : *std::max_element(periods.begin(), periods.end()), status);

    TimedPort pulsed(simulated);
    // One pulse takes 1 ms high and 1 ms low, so 500 fill a second: 10 s ask for 5000 pulses.
    const Measured pulse = runOver(pulsed,
                                   {"pulse", "Data0", "--high", "1ms", "--low", "1ms", "--count",
                                    std::to_string(seconds * 500)},
                                   status);
    std::vector<double> errors;
    // High and low widths are both meant to be 1 ms, so every gap is held against the same figure.
    // The sign is dropped: 1.08 ms and 0.92 ms both count as an error of 0.08 ms.
    for (double width : gapsInMs(pulsed.writes()))
        errors.push_back(std::abs(width - 1.0));
    std::printf("pulse Data0 --high 1ms --low 1ms, %d s: %zu edges, CPU %.2f %% of one core, "
                "width error median %.3f ms, p99 %.3f ms (exit %d)\n",
                seconds, pulsed.writes().size(), 100.0 * pulse.cpuSeconds / pulse.wallSeconds,
                quantile(errors, 0.5), quantile(errors, 0.99), status);
    return 0;
}
