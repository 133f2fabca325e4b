/*
 * Writes the history of the status lines to a stream in one of five forms: plain text, CSV, JSON
 * lines, a VCD dump or the user's own template. parseWatchFormat() turns a format text into a
 * WatchFormat, and makeStatusLog() builds the class for it. The initial record has to come first:
 * it brings the CSV header, starts the dump and prints a template line for each watched line.
 * Later records carry rose and fell as bit masks, which statusLineNames() turns into names. A run
 * of lost records takes a line of its own in the text, CSV, JSON and VCD forms.
 */
#include "status_log.h"

#include "cli_texts.h"
#include "line_map.h"
#include "report_text.h"
#include "vcd.h"
#include "wall_time.h"

#include <array>
#include <bit>
#include <cstdio>
#include <ostream>

namespace {

// The fields a template may hold after "%"; TemplateStatusLog::field writes each.
constexpr std::string_view TemplateFields = "lopeEvsSMRULbk%";

std::vector<const Line*> watchedLines(int watched) {
    std::vector<const Line*> lines;
    for (const Line* line : linesOf(Register::Status))
        if (watched & line->weight)
            lines.push_back(line);
    return lines;
}

class TextStatusLog final : public StatusLog {
public:
    explicit TextStatusLog(std::ostream& out)
        : m_out(out) {}
    void write(const StatusRecord& record) override {
        m_out << formatWallTime(record.wall, WallTimeForm::Local) << ' ' << nanosecondsOf(record.at)
              << ' ' << record.value;
        for (std::string_view name : statusLineNames(record.rose))
            m_out << " +" << name;
        for (std::string_view name : statusLineNames(record.fell))
            m_out << " -" << name;
        if (record.interrupts > 0)
            m_out << " irq=" << record.interrupts;
        m_out << '\n';
    }
    // The time and ns are those of the first dropped record, the closing number is that of the
    // last: "1000 lost 12 until 5000" covers 12 records.
    void lost(const RecordWriter::Lost& lost) override {
        m_out << formatWallTime(lost.first.wall, WallTimeForm::Local) << ' '
              << nanosecondsOf(lost.first.at) << " lost " << lost.records << " until "
              << nanosecondsOf(lost.last.at) << '\n';
    }

private:
    std::ostream& m_out;
};

class CsvStatusLog final : public StatusLog {
public:
    CsvStatusLog(std::ostream& out, bool byInterrupt)
        : m_out(out)
        , m_byInterrupt(byInterrupt) {}
    void write(const StatusRecord& record) override {
        // The header with the first line, so that a port dead from the start prints none.
        if (record.initial)
            m_out << "time,ns,status,rose,fell" << (m_byInterrupt ? ",by,count\n" : "\n");
        // Names within one field are parted by spaces, so that two rises at once do not add a
        // column.
        m_out << formatWallTime(record.wall, WallTimeForm::Iso) << ',' << nanosecondsOf(record.at)
              << ',' << record.value << ',' << joined(statusLineNames(record.rose), " ") << ','
              << joined(statusLineNames(record.fell), " ");
        if (m_byInterrupt) {
            // A polled record writes an empty count, so both kinds fill the same seven columns.
            if (record.interrupts > 0)
                m_out << ",irq," << record.interrupts;
            else
                m_out << ",poll,";
        }
        m_out << '\n';
    }
    // "lost" where the status goes, then how many and the last one's ns.
    void lost(const RecordWriter::Lost& lost) override {
        m_out << formatWallTime(lost.first.wall, WallTimeForm::Iso) << ','
              << nanosecondsOf(lost.first.at) << ",lost," << lost.records << ','
              << nanosecondsOf(lost.last.at) << '\n';
    }

private:
    std::ostream& m_out;
    bool m_byInterrupt;
};

class JsonlStatusLog final : public StatusLog {
public:
    JsonlStatusLog(std::ostream& out, bool byInterrupt)
        : m_out(out)
        , m_byInterrupt(byInterrupt) {}
    void write(const StatusRecord& record) override {
        // The names go between quotes as they are, without jsonString(), so a line's field name
        // must need no escaping. An empty mask gives [].
        m_out << R"({"ns":)" << nanosecondsOf(record.at) << R"(,"time":")"
              << formatWallTime(record.wall, WallTimeForm::Iso) << R"(","status":)" << record.value
              << R"(,"rose":[)" << joined(statusLineNames(record.rose), ",", "\"")
              << R"(],"fell":[)" << joined(statusLineNames(record.fell), ",", "\"") << "]";
        if (m_byInterrupt) {
            if (record.interrupts > 0)
                m_out << R"(,"by":"irq","count":)" << record.interrupts;
            else
                m_out << R"(,"by":"poll")";
        }
        m_out << "}\n";
    }
    void lost(const RecordWriter::Lost& lost) override {
        // The type key sets this object apart: ordinary records have none. The records key is the
        // count, and ns to to_ns spans the run.
        m_out << R"({"type":"lost","ns":)" << nanosecondsOf(lost.first.at) << R"(,"time":")"
              << formatWallTime(lost.first.wall, WallTimeForm::Iso) << R"(","records":)"
              << lost.records << R"(,"to_ns":)" << nanosecondsOf(lost.last.at) << "}\n";
    }

private:
    std::ostream& m_out;
    bool m_byInterrupt;
};

class VcdStatusLog final : public StatusLog {
public:
    VcdStatusLog(std::ostream& out, int watched, std::chrono::nanoseconds tick)
        : m_out(out)
        , m_vcd(out, watchedLines(watched), tick) {}
    void write(const StatusRecord& record) override {
        // Only the initial record matters here, as it starts the dump; later changes arrive
        // through levelsChanged(), so rose and fell go unused.
        if (record.initial) {
            m_vcd.start(record.at, record.wall, 0, 0, record.value);
            m_started = true;
        }
    }
    void levelsChanged(Clock::time_point at, int levels) override {
        m_vcd.update(at, Register::Status, levels);
    }
    void lost(const RecordWriter::Lost& lost) override {
        // Written to the stream that m_vcd was given too, so the loss is told inside the dump
        // itself.
        m_out << fillText(cli_texts::VcdLostComment, {std::to_string(lost.records),
                                                      std::to_string(nanosecondsOf(lost.first.at)),
                                                      std::to_string(nanosecondsOf(lost.last.at))})
              << '\n';
    }
    bool finish(Clock::time_point lastSample) override {
        // Without an initial record there is no dump to close; false tells the caller that nothing
        // was finished.
        if (!m_started)
            return false;
        m_vcd.finish(lastSample);
        return true;
    }

private:
    std::ostream& m_out;
    VcdWriter m_vcd;
    bool m_started = false;
};

// "1000.000000000": a clock's seconds with all nine digits.
std::string secondsOf(std::chrono::nanoseconds sinceEpoch) {
    std::array<char, 32> text{};
    const long long ns = sinceEpoch.count();
    // The remainder is padded to nine digits: 1000000005 ns gives "1.000000005". Expects a time at
    // or after the epoch, as the remainder has a sign of its own.
    std::snprintf(text.data(), text.size(), "%lld.%09lld", ns / 1'000'000'000, ns % 1'000'000'000);
    return text.data();
}

// One line per reported edge, the user's template filled; the initial record gives one line
// per watched line.
class TemplateStatusLog final : public StatusLog {
public:
    TemplateStatusLog(std::ostream& out, std::string pattern, const StatusLogSetup& setup)
        : m_out(out)
        , m_pattern(std::move(pattern))
        , m_lines(watchedLines(setup.watched))
        , m_clock(setup.clock) {}

    void write(const StatusRecord& record) override {
        // One record may give several lines: with two lines risen and one fallen it prints three.
        // The initial record is tested first, so its lines are called initial whatever rose holds.
        for (const Line* line : m_lines) {
            const bool rose = (record.rose & line->weight) != 0;
            if (record.initial || rose || (record.fell & line->weight) != 0)
                writeLine(record, *line,
                          record.initial ? Edge::Initial
                          : rose         ? Edge::Rising
                                         : Edge::Falling);
        }
    }

private:
    // The order is printed by %e as 0, 1 and 2 and indexes edgeNames, so the two must change
    // together.
    enum class Edge { Initial, Rising, Falling };

    void writeLine(const StatusRecord& record, const Line& line, Edge edge) {
        for (std::size_t i = 0; i < m_pattern.size(); ++i) {
            if (m_pattern[i] != '%' || i + 1 == m_pattern.size()) {
                m_out << m_pattern[i];
                continue;
            }
            // Stepping over the field letter here keeps the second % of "%%" from opening another
            // field.
            field(m_pattern[++i], record, line, edge);
        }
        m_out << '\n';
    }

    void field(char name, const StatusRecord& record, const Line& line, Edge edge) {
        using namespace std::chrono;
        const auto monotonic = duration_cast<nanoseconds>(record.at.time_since_epoch());
        const auto realtime = duration_cast<nanoseconds>(record.wall.time_since_epoch());
        constexpr std::array<std::string_view, 3> edgeNames{"initial", "rising", "falling"};
        const auto edgeIndex = static_cast<std::size_t>(edge);
        switch (name) {
        case 'l':
            m_out << line.field;
            break;
        case 'o':
            // The weight's bit position: 8 gives 3.
            m_out << std::countr_zero(static_cast<unsigned>(line.weight));
            break;
        case 'p':
            m_out << line.pin;
            break;
        case 'e':
            m_out << edgeIndex;
            break;
        case 'E':
            m_out << edgeNames.at(edgeIndex);
            break;
        case 'v':
            // The level after an edge follows from its direction; for the initial record it is the
            // line's bit in levels. It prints as 1 or 0.
            m_out << (edge == Edge::Initial ? (record.levels & line.weight) != 0
                                            : edge == Edge::Rising);
            break;
        case 's':
            m_out << record.value;
            break;
        case 'S':
            // The clock chosen in the setup decides here; %M and %R name theirs outright.
            m_out << secondsOf(m_clock == EventClock::Monotonic ? monotonic : realtime);
            break;
        case 'M':
            m_out << secondsOf(monotonic);
            break;
        case 'R':
            m_out << secondsOf(realtime);
            break;
        case 'U':
            m_out << formatWallTime(record.wall, WallTimeForm::Utc, WallTimeDigits::Nanoseconds);
            break;
        case 'L':
            m_out << formatWallTime(record.wall, WallTimeForm::Iso, WallTimeDigits::Nanoseconds);
            break;
        case 'b':
            m_out << (record.interrupts > 0 ? "irq" : "poll");
            break;
        case 'k':
            m_out << record.interrupts;
            break;
        default:
            m_out << name; // "%%"
            break;
        }
    }

    std::ostream& m_out;
    std::string m_pattern;
    std::vector<const Line*> m_lines;
    EventClock m_clock;
};

// Template is missing here because a % in the text, not a name, selects it.
constexpr std::array<NamedValue<WatchFormat::Kind>, 4> WatchFormatNames{{
    {"text", WatchFormat::Kind::Text},
    {"csv", WatchFormat::Kind::Csv},
    {"jsonl", WatchFormat::Kind::Jsonl},
    {"vcd", WatchFormat::Kind::Vcd},
}};

} // namespace

std::vector<std::string_view> statusLineNames(int bits) {
    std::vector<std::string_view> names;
    for (const Line* line : linesOf(Register::Status))
        if (bits & line->weight)
            names.push_back(line->field);
    return names;
}

Parsed<WatchFormat> parseWatchFormat(const std::string& text) {
    // Without a % the text is looked up as a format name, so a template needs at least one field
    // or "%%" to be taken for one.
    if (text.find('%') == std::string::npos) {
        const Parsed<WatchFormat::Kind> kind =
            parseNamed(text, WatchFormatNames, cli_texts::BadFormat);
        if (!kind.value)
            return {std::nullopt, kind.error};
        return {WatchFormat{*kind.value, {}}, {}};
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // Checked here once so that TemplateStatusLog need not report errors. A lone % at the end
        // is quoted in the message as just "%".
        if (i + 1 == text.size() || TemplateFields.find(text[i + 1]) == std::string_view::npos)
            return {std::nullopt, fillText(cli_texts::BadTemplateField, {text.substr(i, 2), text})};
        // Skips the checked letter, so "%%l" is a percent sign and a plain l, not the field %l.
        ++i;
    }
    return {WatchFormat{WatchFormat::Kind::Template, text}, {}};
}

std::unique_ptr<StatusLog> makeStatusLog(const WatchFormat& format, const StatusLogSetup& setup,
                                         std::ostream& out) {
    // Text leaves the switch for the return below, which also gives a log to a kind without a
    // case. The log keeps a reference to out, so out must outlive it.
    switch (format.kind) {
    case WatchFormat::Kind::Text:
        break;
    case WatchFormat::Kind::Csv:
        return std::make_unique<CsvStatusLog>(out, setup.byInterrupt);
    case WatchFormat::Kind::Jsonl:
        return std::make_unique<JsonlStatusLog>(out, setup.byInterrupt);
    case WatchFormat::Kind::Vcd:
        return std::make_unique<VcdStatusLog>(out, setup.watched, setup.vcdTick);
    case WatchFormat::Kind::Template:
        return std::make_unique<TemplateStatusLog>(out, format.pattern, setup);
    }
    return std::make_unique<TextStatusLog>(out);
}
