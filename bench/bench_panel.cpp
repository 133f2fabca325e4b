// The window's hot paths, over the simulated port with the loopback plug, each set against the
// floor of one bare port read. Runs on the offscreen platform unless QT_QPA_PLATFORM says else.
#include "form.h"
#include "repaint_counter.h"
#include "simulated_port.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t StatusLinesLow = 0x00;
constexpr std::uint8_t StatusLinesHigh = 0x1F; // D0-D4, wired to the five status lines
// An even number, so a changing run of countRepaints() ends with the lines low again. The next
// tickChanged() run starts by raising them, and its first tick then finds a real change.
constexpr int CheckTicks = 16;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Passes every call on; notes when the first write after arm() happens.
class WriteClock final : public PortAccess {
public:
    explicit WriteClock(PortAccess& inner)
        : m_inner(inner) {}

    void Out32(std::uint16_t port, std::uint8_t value) override {
        // Disarms at the first write, so later writes by the same handler do not move the time.
        // The stamp comes before the inner call, which leaves the simulated port's own cost out.
        if (m_armed) {
            m_writeTime = Clock::now();
            m_armed = false;
        }
        m_inner.Out32(port, value);
    }
    std::uint8_t Inp32(std::uint16_t port) override { return m_inner.Inp32(port); }

    void arm() { m_armed = true; }
    // Also true before the first arm(), so it has a meaning only after one.
    bool wrote() const { return !m_armed; }
    Clock::time_point writeTime() const { return m_writeTime; }

private:
    PortAccess& m_inner;
    bool m_armed = false;
    Clock::time_point m_writeTime;
};

// The window, shown and active, its poll stopped so that ticks come only from here.
struct Rig {
    // The order matters: port refers to simulated and the window is given port. Members are
    // destroyed in reverse, so the window goes before what it uses.
    SimulatedPort simulated;
    WriteClock port{simulated};
    std::unique_ptr<TFrm> frm;
    // Points at a child of the window, not owned here; it dangles once frm is reset.
    PollTicker* ticker = nullptr;

    QWidget* widget(const char* name) const { return frm->component(QString::fromLatin1(name)); }
    QString edit3() const { return static_cast<QLineEdit*>(widget("Edit3"))->text(); }
};

// The benchmark functions receive only their State, so they reach the window through this. main
// sets it once the window is ready and clears it before the window is destroyed.
Rig* rig = nullptr;

// Lets the window do what it has queued: repaints above all.
void flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A tick as the window takes it: the ticker's signal and the window's binding to it.
void tick() {
    emit rig->ticker->ticked();
}

void setStatusLines(std::uint8_t lines) {
    // Goes straight to the simulated port, past WriteClock and the window. The plug carries the
    // data pins to the status lines, and the window learns of the change at its next tick.
    rig->simulated.Out32(port_address::Data, lines);
}

// Repaints per tick, each tick's repaints let through before the next.
void countRepaints(benchmark::State& state, bool changing) {
    // Brings the window to a known state and lets its repaints out before the counter exists, so
    // that none left over from the timed loop is counted.
    setStatusLines(StatusLinesLow);
    tick();
    flush();
    RepaintCounter counter(rig->frm.get());
    bool high = false;
    for (int i = 0; i < CheckTicks; ++i) {
        if (changing) {
            // The first tick goes high from the low start, so each of the 16 ticks finds a change.
            high = !high;
            setStatusLines(high ? StatusLinesHigh : StatusLinesLow);
        }
        tick();
        flush();
    }
    state.counters["paints/tick"] = double(counter.totalPaints()) / CheckTicks;
    state.counters["palettes/tick"] = double(counter.totalPalettes()) / CheckTicks;
}

void portRead(benchmark::State& state) {
    // Reads the simulated port itself rather than WriteClock, which keeps the extra forwarding
    // call out of the floor.
    PortAccess* port = &rig->simulated;
    for ([[maybe_unused]] auto _ : state) {
        benchmark::DoNotOptimize(port); // keeps the call virtual
        benchmark::DoNotOptimize(port->Inp32(port_address::Status));
    }
}

void tickUnchanged(benchmark::State& state) {
    // Takes up whatever the previous benchmark left on the lines; without this the first timed
    // tick could find a change.
    setStatusLines(StatusLinesLow);
    tick();
    flush();
    for ([[maybe_unused]] auto _ : state)
        tick();
    if (rig->edit3() != QLatin1String("0"))
        state.SkipWithError("the status field does not show the lines");
    // Counting comes after the timed loop, so the counter cannot slow the ticks being measured.
    countRepaints(state, false);
}

// Every tick finds all five status lines flipped; the repaint of the one before is done untimed.
void tickChanged(benchmark::State& state, bool withRepaint) {
    bool high = false;
    for ([[maybe_unused]] auto _ : state) {
        high = !high;
        setStatusLines(high ? StatusLinesHigh : StatusLinesLow);
        // The repaint queued by the previous iteration runs here, before the clock starts;
        // otherwise the variant with repaint could be charged for it.
        flush();
        const Clock::time_point start = Clock::now();
        tick();
        if (withRepaint)
            flush();
        state.SetIterationTime(seconds(Clock::now() - start));
        // All five lines high read as 0x1F, which is 31. The check runs after the time is set, so
        // it costs the figure nothing.
        if (rig->edit3() != (high ? QLatin1String("31") : QLatin1String("0"))) {
            state.SkipWithError("the status field does not follow the lines");
            // SkipWithError does not leave a range-based loop by itself.
            break;
        }
    }
    countRepaints(state, true);
}

// Sends a release and times it up to the port write it causes (the iteration's time) and up to
// the end of its handling (added to handled). False when it wrote nothing.
bool timeReleaseToWrite(benchmark::State& state, QObject* receiver, QEvent& release,
                        Clock::duration& handled) {
    rig->port.arm();
    const Clock::time_point start = Clock::now();
    // sendEvent returns only when the handler has finished, so the reading after it covers the
    // whole release, while the write time falls somewhere inside.
    QApplication::sendEvent(receiver, &release);
    const Clock::time_point end = Clock::now();
    // No iteration time is set in this case, so the caller has to end its loop.
    if (!rig->port.wrote())
        return false;
    state.SetIterationTime(seconds(rig->port.writeTime() - start));
    handled += end - start;
    return true;
}

void reportHandled(benchmark::State& state, Clock::duration handled) {
    // kAvgIterations divides the sum by the iteration count: 3000 ns over 3 iterations is shown as
    // 1000.
    state.counters["handler_ns"] =
        benchmark::Counter(std::chrono::duration<double, std::nano>(handled).count(),
                           benchmark::Counter::kAvgIterations);
}

// From the mouse release to the port write; the press and the repaints are untimed.
void clickIndicator(benchmark::State& state) {
    QWidget* field = rig->widget("Data5");
    const QPointF centre = QRectF(field->rect()).center();
    const QPointF global = field->mapToGlobal(centre);
    Clock::duration handled{};
    for ([[maybe_unused]] auto _ : state) {
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(field, &press);
        flush();
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        if (!timeReleaseToWrite(state, field, release, handled)) {
            state.SkipWithError("the click wrote nothing");
            break;
        }
    }
    reportHandled(state, handled);
}

// From the key release in Edit1 to the port write. Each press types over the field with 1 or 2,
// so every release writes a new value and relights two indicators.
void keyReleaseEdit1(benchmark::State& state) {
    auto* edit = static_cast<QLineEdit*>(rig->widget("Edit1"));
    edit->setFocus();
    Clock::duration handled{};
    bool one = false;
    for ([[maybe_unused]] auto _ : state) {
        // 1 is binary 01 and 2 is binary 10, so each switch turns one data bit off and another on.
        one = !one;
        const auto key = one ? Qt::Key_1 : Qt::Key_2;
        const QString text = one ? QStringLiteral("1") : QStringLiteral("2");
        edit->selectAll();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
        flush();
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        // The pins are looked at only once a write was seen; comparing them with the typed digit
        // catches a write that carried some other value.
        if (!timeReleaseToWrite(state, edit, release, handled) ||
            rig->simulated.dataPins() != (one ? 1 : 2)) {
            state.SkipWithError("the key release did not write the typed value");
            break;
        }
    }
    reportHandled(state, handled);
}

// These two names are also the keys printSummary() looks up, so registration and summary must
// share them.
constexpr char FloorName[] = "port_read_floor";
constexpr char QuietTickName[] = "tick_unchanged";

void registerBenchmarks() {
    benchmark::RegisterBenchmark(FloorName, portRead);
    benchmark::RegisterBenchmark(QuietTickName, tickUnchanged);
    // UseManualTime makes the library report what SetIterationTime was given; its own clock would
    // include the untimed flushes and checks.
    benchmark::RegisterBenchmark("tick_5_status_changed", [](benchmark::State& state) {
        tickChanged(state, false);
    })->UseManualTime();
    benchmark::RegisterBenchmark("tick_5_status_changed+repaint", [](benchmark::State& state) {
        tickChanged(state, true);
    })->UseManualTime();
    benchmark::RegisterBenchmark("click_release_to_write", clickIndicator)->UseManualTime();
    benchmark::RegisterBenchmark("edit1_key_release_to_write", keyReleaseEdit1)->UseManualTime();
}

// The usual console table, then each figure against the floor.
class FloorReporter final : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // With repetitions the median stands for the benchmark. Other aggregates are skipped,
            // and a single run does not replace a median already held. Without repetitions the
            // latest single run stands.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            // The bare name, without suffixes such as the one for manual time, so that single runs
            // and their median meet under one key.
            const std::string name = run.run_name.function_name;
            if (!median && m_figures.count(name) && m_figures[name].fromMedian)
                continue;
            // Must come before the lookup below, which creates the entry; after it, the name would
            // never join the order.
            if (!m_figures.count(name))
                m_order.push_back(name);
            Figure& figure = m_figures[name];
            // The multiplier is the number of units in a second, so the division gives seconds:
            // 2.5 us becomes 2.5 / 1e6 * 1e9 = 2500 ns.
            figure.ns =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            figure.fromMedian = median;
            const auto counter = [&run](const char* key) {
                const auto found = run.counters.find(key);
                return found == run.counters.end() ? -1.0 : double(found->second.value);
            };
            figure.paints = counter("paints/tick");
            figure.handlerNs = counter("handler_ns");
        }
    }

    void printSummary() const {
        std::ostream& out = GetOutputStream();
        const auto floor = m_figures.find(FloorName);
        // A benchmark filter can leave the floor out, and a floor of zero would make the ratios
        // meaningless.
        if (floor == m_figures.end() || floor->second.ns <= 0) {
            out << "\nno floor measured: no ratios\n";
            return;
        }
        const double floorNs = floor->second.ns;
        char line[160];
        std::snprintf(line, sizeof line, "\n%-30s %11s %9s %13s %11s %11s\n", "benchmark", "ns/op",
                      "x floor", "ns over floor", "handler ns", "paints/tick");
        out << line;
        for (const std::string& name : m_order) {
            const Figure& figure = m_figures.at(name);
            // With a floor of 5 ns, a figure of 250 ns prints 50.0 and 245.0; the floor's own row
            // prints 1.0 and 0.0. The strings from optional() live until the end of this
            // statement, so their c_str() stays valid for the call.
            std::snprintf(line, sizeof line, "%-30s %11.1f %9.1f %13.1f %11s %11s\n", name.c_str(),
                          figure.ns, figure.ns / floorNs, figure.ns - floorNs,
                          optional(figure.handlerNs, "%.0f").c_str(),
                          optional(figure.paints, "%.2f").c_str());
            out << line;
        }
        out << "(click, key: ns/op is the release to the port write; handler ns the whole "
               "release)\n";
        const auto quiet = m_figures.find(QuietTickName);
        // A missing counter is -1 and so raises no warning.
        if (quiet != m_figures.end() && quiet->second.paints > 0)
            out << "warning: a tick that changed nothing repainted the window\n";
    }

private:
    struct Figure {
        // -1 marks a counter the benchmark did not report, as opposed to a measured 0.
        double ns = 0;
        double paints = -1;
        double handlerNs = -1;
        bool fromMedian = false;
    };

    // Gives an empty string for a negative value, which leaves the column blank. The format must
    // take exactly one double.
    static std::string optional(double value, const char* format) {
        char text[32] = "";
        if (value >= 0)
            std::snprintf(text, sizeof text, format, value);
        return text;
    }
    // The map sorts by name; this keeps the order in which the results arrived.
    std::vector<std::string> m_order;
    std::map<std::string, Figure> m_figures;
};

} // namespace

int main(int argc, char** argv) {
    // Has to happen before QApplication is constructed, which is when Qt picks its platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv); // takes its own flags; the rest goes to Qt
    QApplication app(argc, argv);

    Rig window;
    window.simulated.attach(std::make_shared<LoopbackPlug>());
    window.frm = std::make_unique<TFrm>(window.port, FormSetup{});
    window.frm->show();
    if (!QTest::qWaitForWindowExposed(window.frm.get()) ||
        !QTest::qWaitForWindowActive(window.frm.get())) {
        std::fputs("bench_panel: the window did not become active\n", stderr);
        return 1;
    }
    window.ticker = window.frm->findChild<PollTicker*>(QStringLiteral("Timer1"));
    // A running poll shows that the window would tick by itself; only then does it make sense to
    // stop it and send the ticks by hand.
    if (!window.ticker || !window.ticker->isActive()) {
        std::fputs("bench_panel: the window's poll is not running\n", stderr);
        return 1;
    }
    window.ticker->stop();
    flush();
    rig = &window;

    registerBenchmarks();
    FloorReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();

    // The window is destroyed here, while the application object and the ports it uses still
    // exist.
    rig = nullptr;
    window.frm.reset();
    return 0;
}
