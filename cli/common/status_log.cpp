#include "status_log.h"

#include "cli_texts.h"
#include "line_map.h"
#include "report_text.h"
#include "vcd.h"
#include "wall_time.h"

#include <optional>
#include <ostream>

namespace {

class TextStatusLog final : public StatusLog {
public:
    explicit TextStatusLog(std::ostream& out)
        : m_out(out) {}
    void write(const StatusChange& change, bool, Clock::time_point, bool, Timing& timing) override {
        m_out << formatWallTime(timing.wallNow(), WallTimeForm::Local) << ' ' << change.value;
        for (std::string_view name : statusLineNames(change.rose))
            m_out << " +" << name;
        for (std::string_view name : statusLineNames(change.fell))
            m_out << " -" << name;
        m_out << '\n';
    }

private:
    std::ostream& m_out;
};

class CsvStatusLog final : public StatusLog {
public:
    explicit CsvStatusLog(std::ostream& out)
        : m_out(out) {}
    void write(const StatusChange& change, bool first, Clock::time_point, bool,
               Timing& timing) override {
        // The header with the first line, so that a port dead from the start prints none.
        if (first)
            m_out << "time,status,rose,fell\n";
        m_out << formatWallTime(timing.wallNow(), WallTimeForm::Iso) << ',' << change.value << ','
              << joined(statusLineNames(change.rose), " ") << ','
              << joined(statusLineNames(change.fell), " ") << '\n';
    }

private:
    std::ostream& m_out;
};

class JsonlStatusLog final : public StatusLog {
public:
    explicit JsonlStatusLog(std::ostream& out)
        : m_out(out) {}
    void write(const StatusChange& change, bool, Clock::time_point, bool, Timing& timing) override {
        m_out << R"({"time":")" << formatWallTime(timing.wallNow(), WallTimeForm::Iso)
              << R"(","status":)" << change.value << R"(,"rose":[)"
              << joined(statusLineNames(change.rose), ",", "\"") << R"(],"fell":[)"
              << joined(statusLineNames(change.fell), ",", "\"") << "]}\n";
    }

private:
    std::ostream& m_out;
};

class VcdStatusLog final : public StatusLog {
public:
    explicit VcdStatusLog(std::ostream& out)
        : m_vcd(out, linesOf(Register::Status)) {}
    void write(const StatusChange& change, bool first, Clock::time_point sampledAt, bool fresh,
               Timing& timing) override {
        // Back to back the clock was looked at some samples ago; an edge gets its own.
        const Clock::time_point changedAt = fresh ? sampledAt : timing.now();
        if (first)
            m_vcd.start(changedAt, timing.wallNow(), 0, 0, change.value);
        else
            m_vcd.update(changedAt, Register::Status, change.value);
        m_started = true;
    }
    bool finish(Clock::time_point lastSample) override {
        if (!m_started)
            return false;
        m_vcd.finish(lastSample);
        return true;
    }

private:
    VcdWriter m_vcd;
    bool m_started = false;
};

constexpr std::array<NamedValue<WatchFormat>, 4> WatchFormatNames{{
    {"text", WatchFormat::Text},
    {"csv", WatchFormat::Csv},
    {"jsonl", WatchFormat::Jsonl},
    {"vcd", WatchFormat::Vcd},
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
    return parseNamed(text, WatchFormatNames, cli_texts::BadFormat);
}

std::unique_ptr<StatusLog> makeStatusLog(WatchFormat format, std::ostream& out) {
    switch (format) {
    case WatchFormat::Text:
        break;
    case WatchFormat::Csv:
        return std::make_unique<CsvStatusLog>(out);
    case WatchFormat::Jsonl:
        return std::make_unique<JsonlStatusLog>(out);
    case WatchFormat::Vcd:
        return std::make_unique<VcdStatusLog>(out);
    }
    return std::make_unique<TextStatusLog>(out);
}
