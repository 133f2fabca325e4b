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
    void write(const StatusChange& change, bool, const Stamp& at) override {
        m_out << formatWallTime(at.wall, WallTimeForm::Local) << ' ' << nanosecondsOf(at.at) << ' '
              << change.value;
        for (std::string_view name : statusLineNames(change.rose))
            m_out << " +" << name;
        for (std::string_view name : statusLineNames(change.fell))
            m_out << " -" << name;
        m_out << '\n';
    }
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
    explicit CsvStatusLog(std::ostream& out)
        : m_out(out) {}
    void write(const StatusChange& change, bool first, const Stamp& at) override {
        // The header with the first line, so that a port dead from the start prints none.
        if (first)
            m_out << "time,ns,status,rose,fell\n";
        m_out << formatWallTime(at.wall, WallTimeForm::Iso) << ',' << nanosecondsOf(at.at) << ','
              << change.value << ',' << joined(statusLineNames(change.rose), " ") << ','
              << joined(statusLineNames(change.fell), " ") << '\n';
    }
    // "lost" where the status goes, then how many and the last one's ns.
    void lost(const RecordWriter::Lost& lost) override {
        m_out << formatWallTime(lost.first.wall, WallTimeForm::Iso) << ','
              << nanosecondsOf(lost.first.at) << ",lost," << lost.records << ','
              << nanosecondsOf(lost.last.at) << '\n';
    }

private:
    std::ostream& m_out;
};

class JsonlStatusLog final : public StatusLog {
public:
    explicit JsonlStatusLog(std::ostream& out)
        : m_out(out) {}
    void write(const StatusChange& change, bool, const Stamp& at) override {
        m_out << R"({"ns":)" << nanosecondsOf(at.at) << R"(,"time":")"
              << formatWallTime(at.wall, WallTimeForm::Iso) << R"(","status":)" << change.value
              << R"(,"rose":[)" << joined(statusLineNames(change.rose), ",", "\"")
              << R"(],"fell":[)" << joined(statusLineNames(change.fell), ",", "\"") << "]}\n";
    }
    void lost(const RecordWriter::Lost& lost) override {
        m_out << R"({"type":"lost","ns":)" << nanosecondsOf(lost.first.at) << R"(,"time":")"
              << formatWallTime(lost.first.wall, WallTimeForm::Iso) << R"(","records":)"
              << lost.records << R"(,"to_ns":)" << nanosecondsOf(lost.last.at) << "}\n";
    }

private:
    std::ostream& m_out;
};

class VcdStatusLog final : public StatusLog {
public:
    explicit VcdStatusLog(std::ostream& out)
        : m_out(out)
        , m_vcd(out, linesOf(Register::Status)) {}
    void write(const StatusChange& change, bool first, const Stamp& at) override {
        if (first)
            m_vcd.start(at.at, at.wall, 0, 0, change.value);
        else
            m_vcd.update(at.at, Register::Status, change.value);
        m_started = true;
    }
    void lost(const RecordWriter::Lost& lost) override {
        m_out << fillText(cli_texts::VcdLostComment, {std::to_string(lost.records),
                                                      std::to_string(nanosecondsOf(lost.first.at)),
                                                      std::to_string(nanosecondsOf(lost.last.at))})
              << '\n';
    }
    bool finish(Clock::time_point lastSample) override {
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
