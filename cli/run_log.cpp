#include "run_log.h"

#include "cli_texts.h"
#include "printable_text.h"
#include "report_text.h"
#include "status_log.h"
#include "wall_time.h"

#include <array>
#include <ostream>

namespace {

long long nanosecondsOf(Timing::Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

std::string_view registerName(Register reg) {
    return reg == Register::Data ? "data" : "control";
}

std::string isoTime(const Stamp& at) {
    return formatWallTime(at.wall, WallTimeForm::Iso, WallTimeDigits::Microseconds);
}


class JsonlRunLog final : public RunLog {
public:
    explicit JsonlRunLog(std::ostream& out)
        : m_out(out) {}

    void start(const Stamp& at, const RunRegisters& registers) override {
        m_out << R"({"type":"start")";
        writeState(at, registers, {}, Ending::Completed);
    }
    void command(unsigned long line, std::string_view command, const Stamp& at,
                 const RunRegisters& registers, const std::vector<Access>& writes,
                 Ending ending) override {
        m_out << R"({"type":"command","line":)" << line << R"(,"command":)" << jsonString(command);
        writeState(at, registers, writes, ending);
    }
    void status(const Stamp& at, int status, int rose, int fell) override {
        m_out << R"({"type":"status",)";
        writeTimes(at);
        m_out << R"(,"status":)" << status << R"(,"rose":[)"
              << joined(statusLineNames(rose), ",", "\"") << R"(],"fell":[)"
              << joined(statusLineNames(fell), ",", "\"") << "]}\n";
    }
    void error(unsigned long line, std::string_view command, std::string_view reason) override {
        m_out << R"({"type":"error","line":)" << line << R"(,"text":)" << jsonString(command)
              << R"(,"error":)" << jsonString(reason) << "}\n";
    }
    void restore(const Stamp& at, const RunRegisters& registers,
                 const std::vector<Access>& writes) override {
        m_out << R"({"type":"restore")";
        writeState(at, registers, writes, Ending::Completed);
    }

private:
    void writeTimes(const Stamp& at) {
        m_out << R"("ns":)" << nanosecondsOf(at.at) << R"(,"time":")" << isoTime(at) << '"';
    }
    void writeState(const Stamp& at, const RunRegisters& registers,
                    const std::vector<Access>& writes, Ending ending) {
        m_out << ',';
        writeTimes(at);
        m_out << R"(,"data":)" << int{registers.data} << R"(,"control":)" << int{registers.control}
              << R"(,"status":)" << registers.status << R"(,"status_ns":)"
              << nanosecondsOf(registers.statusRead.at) << R"(,"writes":[)";
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const Access& access = writes[i];
            m_out << (i ? ",{" : "{");
            writeTimes(access.stamp);
            m_out << ",\"" << registerName(access.reg) << "\":" << int{access.value} << '}';
        }
        m_out << ']';
        if (ending == Ending::Stopped)
            m_out << R"(,"stopped":true)";
        m_out << "}\n";
    }

    std::ostream& m_out;
};

class TextRunLog final : public RunLog {
public:
    explicit TextRunLog(std::ostream& out)
        : m_out(out) {}

    void start(const Stamp& at, const RunRegisters& registers) override {
        writeTimes(at);
        m_out << " start";
        writeState(registers, {}, Ending::Completed);
    }
    void command(unsigned long line, std::string_view command, const Stamp& at,
                 const RunRegisters& registers, const std::vector<Access>& writes,
                 Ending ending) override {
        writeTimes(at);
        m_out << " #" << line << ' ' << printableText(command);
        writeState(registers, writes, ending);
    }
    void status(const Stamp& at, int status, int rose, int fell) override {
        writeTimes(at);
        m_out << " status=" << status;
        for (std::string_view name : statusLineNames(rose))
            m_out << " +" << name;
        for (std::string_view name : statusLineNames(fell))
            m_out << " -" << name;
        m_out << '\n';
    }
    void error(unsigned long line, std::string_view, std::string_view reason) override {
        m_out << "#" << line << " error: " << printableText(reason) << '\n';
    }
    void restore(const Stamp& at, const RunRegisters& registers,
                 const std::vector<Access>& writes) override {
        writeTimes(at);
        m_out << " restore";
        writeState(registers, writes, Ending::Completed);
    }

private:
    void writeTimes(const Stamp& at) { m_out << isoTime(at) << ' ' << nanosecondsOf(at.at); }
    void writeState(const RunRegisters& registers, const std::vector<Access>& writes,
                    Ending ending) {
        m_out << " | data=" << int{registers.data} << " control=" << int{registers.control}
              << " status=" << registers.status;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const Access& access = writes[i];
            m_out << (i ? ", " : " | ") << nanosecondsOf(access.stamp.at) << ' '
                  << registerName(access.reg) << '=' << int{access.value};
        }
        if (ending == Ending::Stopped)
            m_out << " | stopped";
        m_out << '\n';
    }

    std::ostream& m_out;
};

} // namespace

Parsed<RunFormat> parseRunFormat(const std::string& text) {
    constexpr std::array<NamedValue<RunFormat>, 2> names{{
        {"jsonl", RunFormat::Jsonl},
        {"text", RunFormat::Text},
    }};
    return parseNamed(text, names, cli_texts::BadRunFormat);
}

std::unique_ptr<RunLog> makeRunLog(RunFormat format, std::ostream& out) {
    if (format == RunFormat::Jsonl)
        return std::make_unique<JsonlRunLog>(out);
    return std::make_unique<TextRunLog>(out);
}
