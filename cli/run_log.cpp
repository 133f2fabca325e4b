/*
 * Writes the events of a run to a stream as log records, one a line, either as JSON objects or as
 * plain text. A factory picks the writer from the parsed format and hands it back through the
 * common interface. In both writers a method puts down its own opening and leaves the times and
 * the register state to private helpers. The helper for the state also closes the record, so a
 * method that calls it must write nothing afterwards. Both writers hold the stream by reference,
 * so it must outlive them.
 */
#include "run_log.h"

#include "cli_texts.h"
#include "printable_text.h"
#include "report_text.h"
#include "status_log.h"
#include "wall_time.h"

#include <array>
#include <ostream>

namespace {

// The names also serve as JSON keys for a write, put between quotes as they are, so they must not
// need escaping.
std::string_view registerName(Register reg) {
    return reg == Register::Data ? "data" : "control";
}

std::string isoTime(const Stamp& at) {
    return formatWallTime(at.wall, WallTimeForm::Iso, WallTimeDigits::Microseconds);
}

// The JSON is put together by hand, so the commas are shared out: writeTimes adds none around its
// fields, while writeState begins with one. Free text goes through jsonString, which brings its
// own quotes; the fixed keys carry theirs in the raw strings.
class JsonlRunLog final : public RunLog {
public:
    JsonlRunLog(std::ostream& out, bool byInterrupt)
        : m_out(out)
        , m_byInterrupt(byInterrupt) {}

    void start(const Stamp& at, const RunRegisters& registers) override {
        m_out << R"({"type":"start")";
        writeState(at, registers, {}, Ending::Completed);
    }
    void command(unsigned long line, std::string_view command, Clock::time_point readAt,
                 const Stamp& at, const RunRegisters& registers, const std::vector<Access>& writes,
                 Ending ending, const WaitOutcome* wait) override {
        m_out << R"({"type":"command","line":)" << line << R"(,"command":)" << jsonString(command)
              << R"(,"read_ns":)" << nanosecondsOf(readAt);
        writeState(at, registers, writes, ending, wait);
    }
    void onset(unsigned long line, Clock::time_point readAt, const Stamp& at) override {
        m_out << R"({"type":"onset","line":)" << line << R"(,"read_ns":)" << nanosecondsOf(readAt)
              << ',';
        writeTimes(at);
        m_out << "}\n";
    }
    // With a count above zero the record says irq and how many. Without one it says poll only if
    // the log was made with `byInterrupt`; otherwise `by` is left out, so a reader must accept its
    // absence.
    void status(const Stamp& at, int status, int rose, int fell, int interrupts) override {
        m_out << R"({"type":"status",)";
        writeTimes(at);
        m_out << R"(,"status":)" << status << R"(,"rose":[)"
              << joined(statusLineNames(rose), ",", "\"") << R"(],"fell":[)"
              << joined(statusLineNames(fell), ",", "\"") << "]";
        if (interrupts > 0)
            m_out << R"(,"by":"irq","count":)" << interrupts;
        else if (m_byInterrupt)
            m_out << R"(,"by":"poll")";
        m_out << "}\n";
    }
    void error(unsigned long line, std::string_view command, Clock::time_point readAt,
               const Stamp& at, std::string_view reason) override {
        m_out << R"({"type":"error","line":)" << line << R"(,"text":)" << jsonString(command)
              << R"(,"read_ns":)" << nanosecondsOf(readAt) << ',';
        writeTimes(at);
        m_out << R"(,"error":)" << jsonString(reason) << "}\n";
    }
    void restore(const Stamp& at, const RunRegisters& registers,
                 const std::vector<Access>& writes) override {
        m_out << R"({"type":"restore")";
        writeState(at, registers, writes, Ending::Completed);
    }
    // The plain `ns` and `time` belong to the first lost record and the `to_` pair to the last, so
    // one record spans the whole gap.
    void lost(const RecordWriter::Lost& lost) override {
        m_out << R"({"type":"lost",)";
        writeTimes(lost.first);
        m_out << R"(,"records":)" << lost.records << R"(,"to_ns":)" << nanosecondsOf(lost.last.at)
              << R"(,"to_time":")" << isoTime(lost.last) << "\"}\n";
    }

private:
    void writeTimes(const Stamp& at) {
        m_out << R"("ns":)" << nanosecondsOf(at.at) << R"(,"time":")" << isoTime(at) << '"';
    }
    // Finishes a record whose type, and line if it has one, are already written: from the comma
    // before the times to the closing brace and newline.
    void writeState(const Stamp& at, const RunRegisters& registers,
                    const std::vector<Access>& writes, Ending ending,
                    const WaitOutcome* wait = nullptr) {
        m_out << ',';
        writeTimes(at);
        // The braces widen the byte to int. Streamed as a uint8_t it would come out as a
        // character, so 65 would be logged as A.
        m_out << R"(,"data":)" << int{registers.data} << R"(,"control":)" << int{registers.control}
              << R"(,"status":)" << registers.status << R"(,"status_ns":)"
              << nanosecondsOf(registers.statusRead.at) << R"(,"writes":[)";
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const Access& access = writes[i];
            // Only writes after the first get a comma, since `i` is 0 for the first; no writes at
            // all leave an empty array.
            m_out << (i ? ",{" : "{");
            writeTimes(access.stamp);
            m_out << ",\"" << registerName(access.reg) << "\":" << int{access.value} << '}';
        }
        m_out << ']';
        if (ending == Ending::Stopped)
            m_out << R"(,"stopped":true)";
        if (wait) {
            m_out << R"(,"timeout":)" << (wait->timedOut ? "true" : "false");
            // A wait that timed out or was stopped has no edge, and then both fields are missing
            // rather than zero.
            if (wait->edge)
                m_out << R"(,"edge_ns":)" << nanosecondsOf(*wait->edge) << R"(,"since_write_ns":)"
                      << wait->sinceWrite.count();
            // A polled wait gives its interval, edge or not. A wait served by the interrupt gives
            // a count only with an edge, as the count belongs to the wake that brought it.
            if (!wait->byInterrupt)
                m_out << R"(,"by":"poll","interval_ns":)" << wait->interval.count();
            else if (wait->edge)
                m_out << R"(,"by":"irq","count":)" << wait->interrupts;
            else
                m_out << R"(,"by":"irq")";
        }
        m_out << "}\n";
    }

    std::ostream& m_out;
    bool m_byInterrupt;
};

// The same events as lines of fields parted by bars. It is not told whether the run watches by
// interrupt: a status line shows `irq=` when there is a count and otherwise nothing about how it
// came.
class TextRunLog final : public RunLog {
public:
    explicit TextRunLog(std::ostream& out)
        : m_out(out) {}

    void start(const Stamp& at, const RunRegisters& registers) override {
        writeTimes(at);
        m_out << " start";
        writeState(registers, {}, Ending::Completed);
    }
    void command(unsigned long line, std::string_view command, Clock::time_point readAt,
                 const Stamp& at, const RunRegisters& registers, const std::vector<Access>& writes,
                 Ending ending, const WaitOutcome* wait) override {
        writeTimes(at);
        m_out << " #" << line << ' ' << printableText(command) << " | read "
              << nanosecondsOf(readAt);
        writeState(registers, writes, ending, wait);
    }
    void onset(unsigned long line, Clock::time_point readAt, const Stamp& at) override {
        writeTimes(at);
        m_out << " #" << line << " onset | read " << nanosecondsOf(readAt) << '\n';
    }
    void status(const Stamp& at, int status, int rose, int fell, int interrupts) override {
        writeTimes(at);
        m_out << " status=" << status;
        for (std::string_view name : statusLineNames(rose))
            m_out << " +" << name;
        for (std::string_view name : statusLineNames(fell))
            m_out << " -" << name;
        if (interrupts > 0)
            m_out << " irq=" << interrupts;
        m_out << '\n';
    }
    // The command's text is not logged here, only its line number and the reason.
    void error(unsigned long line, std::string_view, Clock::time_point readAt, const Stamp& at,
               std::string_view reason) override {
        writeTimes(at);
        m_out << " #" << line << " error | read " << nanosecondsOf(readAt) << " | "
              << printableText(reason) << '\n';
    }
    void restore(const Stamp& at, const RunRegisters& registers,
                 const std::vector<Access>& writes) override {
        writeTimes(at);
        m_out << " restore";
        writeState(registers, writes, Ending::Completed);
    }
    void lost(const RecordWriter::Lost& lost) override {
        writeTimes(lost.first);
        m_out << " lost " << lost.records << " records until ";
        writeTimes(lost.last);
        m_out << '\n';
    }

private:
    void writeTimes(const Stamp& at) { m_out << isoTime(at) << ' ' << nanosecondsOf(at.at); }
    // Unlike its JSON namesake this one leaves the times to the caller, which must write them
    // first. It does end the line.
    void writeState(const RunRegisters& registers, const std::vector<Access>& writes, Ending ending,
                    const WaitOutcome* wait = nullptr) {
        m_out << " | data=" << int{registers.data} << " control=" << int{registers.control}
              << " status=" << registers.status;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const Access& access = writes[i];
            // The first write opens a new field and the others follow after commas, as in ` | 100
            // data=5, 250 control=3`.
            m_out << (i ? ", " : " | ") << nanosecondsOf(access.stamp.at) << ' '
                  << registerName(access.reg) << '=' << int{access.value};
        }
        if (ending == Ending::Stopped)
            m_out << " | stopped";
        if (wait && wait->timedOut)
            m_out << " | timeout";
        if (wait && wait->edge)
            m_out << " | edge " << nanosecondsOf(*wait->edge) << " since write "
                  << wait->sinceWrite.count();
        // Gives `poll` with the interval, `irq 2` for an edge whose wake took two interrupts, or a
        // bare `irq` when no edge came.
        if (wait && !wait->byInterrupt)
            m_out << " | poll " << wait->interval.count();
        else if (wait)
            m_out << " | irq" << (wait->edge ? " " + std::to_string(wait->interrupts) : "");
        m_out << '\n';
    }

    std::ostream& m_out;
};

} // namespace

// The array's size is written out, so a new format needs its row here and a larger number.
Parsed<RunFormat> parseRunFormat(const std::string& text) {
    constexpr std::array<NamedValue<RunFormat>, 2> names{{
        {"jsonl", RunFormat::Jsonl},
        {"text", RunFormat::Text},
    }};
    return parseNamed(text, names, cli_texts::BadRunFormat);
}

// `byInterrupt` matters to the JSON writer alone; each format other than Jsonl gets the text
// writer.
std::unique_ptr<RunLog> makeRunLog(RunFormat format, std::ostream& out, bool byInterrupt) {
    if (format == RunFormat::Jsonl)
        return std::make_unique<JsonlRunLog>(out, byInterrupt);
    return std::make_unique<TextRunLog>(out);
}
