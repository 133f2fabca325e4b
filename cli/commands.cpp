#include "commands.h"

#include "cli_texts.h"
#include "line_limits.h"
#include "line_map.h"
#include "number_text.h"
#include "parport_list.h"
#include "port_hints.h"
#include "vcd.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <ostream>

namespace {

using Clock = Timing::Clock;

constexpr std::uint8_t DataMask = 0xFF;

constexpr std::chrono::milliseconds WatchCheapFrom{1};
constexpr double WatchSpinShare = 0.0;
constexpr std::uint64_t BackToBackClockEvery = 16;

std::string milliseconds3(Clock::duration duration) {
    std::array<char, 32> text{};
    const double ms = std::chrono::duration<double, std::milli>(duration).count();
    std::snprintf(text.data(), text.size(), "%.3f", ms);
    return text.data();
}

std::string wholeNumber(double value) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.0f", value);
    return text.data();
}

std::string seconds3(Clock::duration duration) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.3f",
                  std::chrono::duration<double>(duration).count());
    return text.data();
}

// The status lines in Status0..Status4 order, with their weights in the status value.
std::vector<const Line*> statusLines() {
    std::vector<const Line*> lines;
    for (const Line& line : LineMap)
        if (line.reg == Register::Status)
            lines.push_back(&line);
    return lines;
}

std::vector<std::string_view> namesIn(int bits) {
    std::vector<std::string_view> names;
    for (const Line* line : statusLines())
        if (bits & line->weight)
            names.push_back(line->field);
    return names;
}

std::string joined(const std::vector<std::string_view>& names, std::string_view separator,
                   std::string_view quote = {}) {
    std::string text;
    for (std::string_view name : names) {
        if (!text.empty())
            text += separator;
        text += quote;
        text += name;
        text += quote;
    }
    return text;
}

void writeChange(std::ostream& out, WatchFormat format, std::chrono::system_clock::time_point time,
                 int value, int rose, int fell) {
    switch (format) {
    case WatchFormat::Text: {
        out << formatWallTime(time, false) << ' ' << value;
        for (std::string_view name : namesIn(rose))
            out << " +" << name;
        for (std::string_view name : namesIn(fell))
            out << " -" << name;
        out << '\n';
        break;
    }
    case WatchFormat::Csv:
        out << formatWallTime(time, true) << ',' << value << ',' << joined(namesIn(rose), " ")
            << ',' << joined(namesIn(fell), " ") << '\n';
        break;
    case WatchFormat::Vcd: // written by the watch's VcdWriter
        break;
    case WatchFormat::Jsonl:
        out << R"({"time":")" << formatWallTime(time, true) << R"(","status":)" << value
            << R"(,"rose":[)" << joined(namesIn(rose), ",", "\"") << R"(],"fell":[)"
            << joined(namesIn(fell), ",", "\"") << "]}\n";
        break;
    }
}

// The base and the ECP base in hex; a base of 0 is no address.
std::string baseAddresses(const RegisteredPort& port) {
    std::string shown;
    for (const std::optional<unsigned long>& address : {port.base, port.highBase}) {
        if (!address || *address == 0)
            continue;
        std::array<char, 24> hex{};
        std::snprintf(hex.data(), hex.size(), "0x%lx", *address);
        shown += shown.empty() ? "" : " ";
        shown += hex.data();
    }
    return shown.empty() ? std::string(cli_texts::Unknown) : shown;
}

} // namespace

Parsed<WatchFormat> parseFormat(const std::string& text) {
    if (text == "text")
        return {WatchFormat::Text, {}};
    if (text == "csv")
        return {WatchFormat::Csv, {}};
    if (text == "jsonl")
        return {WatchFormat::Jsonl, {}};
    if (text == "vcd")
        return {WatchFormat::Vcd, {}};
    return {std::nullopt, fillText(cli_texts::BadFormat, {text})};
}

int readPort(CommandPort& port, bool json, CliEnvironment& env) {
    drv& device = port.device;
    const std::uint8_t data = device.ReadPort(drv::DataPort);
    // Once an access has failed the driver reaches the port no more: the reads after it
    // cost nothing.
    const std::uint8_t control = drv::ControlCode(device.ReadPort(drv::ControlPort));
    const std::uint8_t status = device.ReadPort(drv::StatusPort);
    if (port.stoppedAnswering())
        return exit_status::StoppedAnswering;

    std::ostream& out = env.out;
    auto field = [&](std::string_view name, int value, bool first = false) {
        if (json)
            out << (first ? "{\"" : ",\"") << name << "\":" << value;
        else
            out << (first ? "" : " ") << name << '=' << value;
    };
    field("data", data, true);
    field("control", control);
    for (const Line& line : LineMap)
        if (line.reg == Register::Control)
            field(line.field, lineHigh(line, control));
    field("status", statusValue(status));
    for (const Line& line : LineMap)
        if (line.reg == Register::Status)
            field(line.field, lineHigh(line, status));
    out << (json ? "}\n" : "\n");
    return finishOutput(env);
}

int setOutputs(CommandPort& port, const SetPlan& plan, bool hold, CliEnvironment& env) {
    drv& device = port.device;
    // A register changed only in part keeps the rest of its lines as they read now.
    if (plan.data.mask != 0) {
        std::uint8_t value = plan.data.bits;
        if (plan.data.mask != DataMask)
            value = static_cast<std::uint8_t>((device.ReadPort(drv::DataPort) & ~plan.data.mask) |
                                              plan.data.bits);
        device.WritePort(drv::DataPort, value);
    }
    if (port.stoppedAnswering())
        return exit_status::StoppedAnswering;
    if (plan.control.mask != 0) {
        std::uint8_t value = plan.control.bits;
        if (plan.control.mask != control_bits::Outputs)
            value = static_cast<std::uint8_t>(
                (drv::ControlCode(device.ReadPort(drv::ControlPort)) & ~plan.control.mask) |
                plan.control.bits);
        device.WritePort(drv::ControlPort, drv::ControlCode(value));
    }
    if (port.stoppedAnswering())
        return exit_status::StoppedAnswering;
    if (!hold)
        return exit_status::Ok;

    // A stop ends a nap at once; the naps only keep the clock's deadlines small.
    constexpr std::chrono::milliseconds holdNap{200};
    env.err << cli_texts::Prefix << cli_texts::Holding << std::endl;
    env.timing.limitSpin(0); // nothing is due at the end of a nap
    while (!env.stop.load())
        env.timing.sleepUntil(env.timing.now() + holdNap);
    return exit_status::Ok;
}

int watchStatus(CommandPort& port, const WatchOptions& options, CliEnvironment& env) {
    drv& device = port.device;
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
    const std::vector<const Line*> lines = statusLines();

    std::uint64_t samples = 0;
    Clock::time_point firstSample = start;
    Clock::time_point lastSample = start;
    Clock::duration longestGap{};
    std::vector<std::uint64_t> rises(lines.size());
    std::vector<std::uint64_t> falls(lines.size());
    std::optional<int> last;
    std::optional<std::uint8_t> lastLines; // the register's status bits at the last sample
    int outputError = 0;
    std::optional<VcdWriter> vcd;
    if (options.format == WatchFormat::Vcd)
        vcd.emplace(env.out, VcdWriter::linesOf(Register::Status));

    // Back to back, a look at the clock can cost as much as a read of the port (a VM's
    // emulated clock): it is looked at every few samples, and the gaps are those between looks.
    const bool backToBack = interval == Clock::duration::zero();
    Clock::time_point deadline = start;
    while (!env.stop.load(std::memory_order_relaxed)) {
        const bool timed = !backToBack || samples % BackToBackClockEvery == 0;
        const Clock::time_point sampledAt = timed ? timing.now() : lastSample;
        const auto statusBits =
            static_cast<std::uint8_t>(device.ReadPort(drv::StatusPort) & StatusLineBits);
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
            const int rose = last ? value & ~*last : 0;
            const int fell = last ? ~value & *last : 0;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                rises[i] += (rose & lines[i]->weight) != 0;
                falls[i] += (fell & lines[i]->weight) != 0;
            }
            // The header with the first line, so that a port dead from the start prints none.
            if (!last && options.format == WatchFormat::Csv)
                env.out << "time,status,rose,fell\n";
            if (vcd) {
                // Back to back the clock was looked at some samples ago; an edge gets its own.
                const Clock::time_point changedAt = timed ? sampledAt : timing.now();
                if (!last)
                    vcd->start(changedAt, timing.wallNow(), 0, 0, value);
                else
                    vcd->update(changedAt, Register::Status, value);
            } else {
                writeChange(env.out, options.format, timing.wallNow(), value, rose, fell);
            }
            // A line is flushed as it is made: whoever reads it acts on it now.
            if (!env.out.flush()) {
                outputError = errno;
                break;
            }
            last = value;
        }

        if (backToBack) {
            if (timed && sampledAt >= end)
                break;
            continue;
        }
        deadline += interval;
        // Late by a whole period or more: the missed samples are skipped, the grid stays.
        const Clock::time_point now = timing.now();
        if (deadline <= now)
            deadline += ((now - deadline) / interval + 1) * interval;
        if (deadline >= end)
            break;
        timing.sleepUntil(deadline);
    }

    if (backToBack && samples > 0) {
        const Clock::time_point done = timing.now();
        longestGap = std::max(longestGap, done - lastSample);
        lastSample = done;
    }
    if (vcd && last) {
        vcd->finish(lastSample);
        if (!env.out.flush() && outputError == 0)
            outputError = errno;
    }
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
    // A closed output pipe is one way to end the watch, not a failure; a full disk is one.
    if (outputError != 0 && outputError != EPIPE) {
        env.err << cli_texts::Prefix << cli_texts::OutputFailed << '\n';
        return exit_status::Failure;
    }
    return exit_status::Ok;
}

void LatenessTally::note(Duration lateness) {
    lateness = std::max(lateness, Duration{});
    ++m_buckets[bucketOf(lateness)];
    ++m_count;
    m_late += lateness > LateEdge;
    m_worst = std::max(m_worst, lateness);
}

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
    const auto rank = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(m_count))));
    std::uint64_t seen = 0;
    for (std::size_t bucket = 0; bucket < m_buckets.size(); ++bucket) {
        seen += m_buckets[bucket];
        if (seen >= rank)
            return std::min(upperEdge(bucket), m_worst);
    }
    return m_worst;
}

int pulseLine(CommandPort& port, const PulseOptions& options, CliEnvironment& env) {
    drv& device = port.device;
    Timing& timing = env.timing;
    const Line& line = lineByTag(options.tag);
    const bool data = line.reg == Register::Data;
    const std::uint16_t address = data ? drv::DataPort : drv::ControlPort;
    const std::uint8_t startValue =
        data ? device.ReadPort(drv::DataPort) : drv::ControlCode(device.ReadPort(drv::ControlPort));
    const auto away = static_cast<std::uint8_t>(startValue ^ line.weight);
    const std::uint8_t awayCode = data ? away : drv::ControlCode(away);
    const std::uint8_t startCode = data ? startValue : drv::ControlCode(startValue);
    const bool startHigh = lineHigh(line, startValue);
    const Clock::duration awayTime = startHigh ? options.low : options.high;
    const Clock::duration backTime = startHigh ? options.high : options.low;
    if (port.stoppedAnswering())
        return exit_status::StoppedAnswering;
    if (awayTime > Clock::duration::zero() || backTime > Clock::duration::zero())
        timing.calibrate();

    LatenessTally lateness;
    Clock::time_point deadline = timing.now();
    // The edge after a wait is due at its deadline; after none it is due when it comes.
    auto edge = [&](std::uint8_t code, bool waited) {
        if (waited)
            lateness.note(timing.now() - deadline);
        device.WritePort(address, code);
    };
    // Waits until the next edge is due; false when a stop cut the wait short.
    auto waitFor = [&](Clock::duration time) {
        if (time == Clock::duration::zero())
            return true;
        deadline += time;
        timing.sleepUntil(deadline);
        return !env.stop.load(std::memory_order_relaxed);
    };

    unsigned long pulses = 0;
    if (awayTime == Clock::duration::zero() && backTime == Clock::duration::zero()) {
        // As fast as the port goes: nothing between the writes that need not be there.
        while (!env.stop.load(std::memory_order_relaxed) &&
               (options.count == 0 || pulses < options.count)) {
            device.WritePort(address, awayCode);
            device.WritePort(address, startCode);
            if (port.stoppedAnswering())
                break;
            ++pulses;
        }
    }
    bool waited = false;
    while (awayTime + backTime > Clock::duration::zero() &&
           !env.stop.load(std::memory_order_relaxed) &&
           (options.count == 0 || pulses < options.count)) {
        edge(awayCode, waited);
        if (port.stoppedAnswering())
            break;
        waited = waitFor(awayTime) && awayTime != Clock::duration::zero();
        // Back to the starting level also when the wait was cut short by a stop; that edge
        // is not late, it is early on purpose.
        edge(startCode, waited);
        if (port.stoppedAnswering())
            break;
        ++pulses;
        if (env.stop.load(std::memory_order_relaxed) ||
            (options.count != 0 && pulses == options.count))
            break;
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
    env.err << fillText(lateness.count() != 0 ? cli_texts::PulseSummary
                        : backToBack          ? cli_texts::PulseSummaryNoDeadlines
                                              : cli_texts::PulseSummaryStoppedEarly,
                        {std::to_string(pulses), std::to_string(2 * pulses),
                         milliseconds3(lateness.worst()), milliseconds3(lateness.quantile(0.99))})
            << '\n';
    if (lateness.late() > 0)
        env.err << fillText(cli_texts::LateEdges,
                            {milliseconds3(LateEdge), std::to_string(lateness.late()),
                             std::to_string(lateness.count())})
                << '\n';
    env.err.flush();
    return exit_status::Ok;
}

int listPorts(CliEnvironment& env) {
    PortSystem& system = env.system;
    const std::vector<RegisteredPort> ports = registeredPorts(system, env.root);
    const std::vector<std::string> deviceNodes = system.listDirectory((env.root + "/dev").c_str());

    if (ports.empty())
        env.out << cli_texts::NoPorts << '\n' << cli_texts::LoadDrivers << '\n';
    for (const RegisteredPort& port : ports) {
        const bool ppdev =
            std::find(deviceNodes.begin(), deviceNodes.end(), port.name) != deviceNodes.end();
        env.out << port.name << "  " << cli_texts::BaseAddress << ' ' << baseAddresses(port) << "  "
                << cli_texts::Modes << ' '
                << (port.modes.empty() ? std::string(cli_texts::Unknown) : port.modes) << "  "
                << (ppdev ? ppdevPath(port.number) : std::string(cli_texts::NoPpdev)) << "  ";
        if (port.active.empty())
            env.out << cli_texts::Unknown;
        else if (port.active == "none")
            env.out << cli_texts::Free;
        else
            env.out << cli_texts::ClaimedBy << port.active;
        if (!port.devices.empty()) {
            std::vector<std::string_view> views(port.devices.begin(), port.devices.end());
            env.out << "  " << cli_texts::Registered << joined(views, ",");
        }
        env.out << '\n';
    }
    for (const std::string& adapter : usbPrinterDevices(system, env.root))
        env.out << adapter.substr(adapter.rfind('/') + 1) << "  " << adapter << "  "
                << cli_texts::PrinterOnly << '\n';
    return finishOutput(env);
}
