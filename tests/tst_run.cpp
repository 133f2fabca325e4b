#include "cli_texts.h"
#include "forked_child.h"
#include "line_map.h"
#include "line_reader.h"
#include "lptctl.h"
#include "notifying_port.h"
#include "option_values.h"
#include "port_hints.h"
#include "report_text.h"
#include "run_bench.h"
#include "run_line_check.h"
#include "run_script.h"
#include "status_log.h"
#include "timing.h"
#include "vcd_reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace std::chrono_literals;
using Clock = Timing::Clock;

Q_DECLARE_METATYPE(RunStep::Kind)

namespace {

constexpr long long StartNs =
    std::chrono::nanoseconds(FakeTiming::Start.time_since_epoch()).count();

// Status pins that change at set times of the fake clock: bit i is Status<i>'s level.
struct TimedInputs final : AttachedDevice {
    explicit TimedInputs(FakeTiming& clock)
        : m_clock(&clock) {}
    std::uint8_t statusLines(std::uint8_t, std::uint8_t) const override {
        std::uint8_t levels = 0;
        for (const auto& [at, value] : steps)
            if (FakeTiming::Start + at <= m_clock->now())
                levels = value;
        return levels;
    }
    std::vector<std::pair<Clock::duration, std::uint8_t>> steps;

private:
    FakeTiming* m_clock;
};

QList<QJsonObject> records(const std::string& out) {
    QList<QJsonObject> list;
    for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            qFatal("not a JSON record: %s", line.constData());
        list.append(document.object());
    }
    return list;
}

QStringList typesOf(const QList<QJsonObject>& list) {
    QStringList types;
    for (const QJsonObject& record : list)
        types << record["type"].toString();
    return types;
}

long long ns(const QJsonValue& value) {
    return static_cast<long long>(value.toDouble());
}

// The line changes the log tells of, from its start record's time, as a VCD says them.
VcdDocument changesInLog(const QList<QJsonObject>& list) {
    VcdDocument document;
    if (list.isEmpty() || list.front()["type"] != "start")
        return document;
    const long long start = ns(list.front()["ns"]);
    std::map<std::string, bool> levels;
    auto apply = [&](Register reg, int value, long long at, bool initial) {
        for (const Line& line : LineMap) {
            if (line.reg != reg)
                continue;
            const std::string name(line.field);
            const bool high = (value & line.weight) != 0;
            if (initial)
                document.initial[name] = high;
            else if (levels[name] != high)
                document.changes.push_back({at - start, name, high});
            levels[name] = high;
        }
    };
    apply(Register::Data, list.front()["data"].toInt(), start, true);
    apply(Register::Control, list.front()["control"].toInt(), start, true);
    apply(Register::Status, list.front()["status"].toInt(), start, true);
    for (qsizetype i = 1; i < list.size(); ++i) {
        const QJsonObject& record = list[i];
        for (const auto& write : record["writes"].toArray()) {
            const QJsonObject access = write.toObject();
            if (access.contains("data"))
                apply(Register::Data, access["data"].toInt(), ns(access["ns"]), false);
            else
                apply(Register::Control, access["control"].toInt(), ns(access["ns"]), false);
        }
        if (record["type"] == "status")
            apply(Register::Status, record["status"].toInt(), ns(record["ns"]), false);
        else if (record.contains("status_ns"))
            apply(Register::Status, record["status"].toInt(), ns(record["status_ns"]), false);
    }
    document.valid = true;
    return document;
}

std::vector<VcdChange> sorted(std::vector<VcdChange> changes) {
    std::stable_sort(changes.begin(), changes.end(),
                     [](const VcdChange& a, const VcdChange& b) { return a.time < b.time; });
    return changes;
}

// A status value the run saw at a time, in µs from the start.
struct SeenStatus {
    long long at = 0;
    int status = 0;
    bool operator==(const SeenStatus&) const = default;
};
using SeenStatuses = std::vector<SeenStatus>;

char* toString(const SeenStatuses& seen) {
    std::string text;
    for (const SeenStatus& one : seen)
        text += std::to_string(one.at) + "us=" + std::to_string(one.status) + " ";
    return qstrdup(text.c_str());
}

// The status records of a JSONL log; each must name exactly the lines that changed.
SeenStatuses statusRecordsIn(const QList<QJsonObject>& list) {
    SeenStatuses seen;
    int last = list.front()["status"].toInt();
    for (const QJsonObject& record : list) {
        if (record["type"] != "status")
            continue;
        const int status = record["status"].toInt();
        QStringList rose;
        QStringList fell;
        for (const auto& name : statusLineNames(status & ~last))
            rose << QString::fromUtf8(name.data(), qsizetype(name.size()));
        for (const auto& name : statusLineNames(last & ~status))
            fell << QString::fromUtf8(name.data(), qsizetype(name.size()));
        if (record["rose"].toVariant().toStringList() != rose ||
            record["fell"].toVariant().toStringList() != fell)
            return {{-1, status}};
        seen.push_back({(ns(record["ns"]) - ns(list.front()["ns"])) / 1000, status});
        last = status;
    }
    return seen;
}

// The status lines of a text log: "TIME NS status=V +Name -Name".
SeenStatuses statusLinesIn(const std::string& out) {
    SeenStatuses seen;
    std::istringstream lines(out);
    std::string line;
    long long start = -1;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string time;
        std::string what;
        long long at = 0;
        words >> time >> at >> what;
        if (start < 0)
            start = at;
        if (what.starts_with("status="))
            seen.push_back({(at - start) / 1000, std::stoi(what.substr(7))});
    }
    return seen;
}

// The status values a VCD shows after time 0, one per time that a status wire changed at.
SeenStatuses statusChangesIn(const VcdDocument& vcd) {
    std::map<std::string, bool> levels = vcd.initial;
    auto value = [&] {
        int status = 0;
        for (const Line* line : linesOf(Register::Status))
            status |= levels[std::string(line->field)] ? line->weight : 0;
        return status;
    };
    SeenStatuses seen;
    for (const VcdChange& change : vcd.changes) {
        if (!change.wire.starts_with("Status"))
            continue;
        levels[change.wire] = change.high;
        if (!seen.empty() && seen.back().at == change.time / 1000)
            seen.back().status = value();
        else
            seen.push_back({change.time / 1000, value()});
    }
    return seen;
}

std::string textOf(const QString& path) {
    std::ifstream in(path.toStdString());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A run that shows every kind of change: writes from lines at several times, a code and a
// pulse, status edges seen by --watch and by the reads after commands, a restore.
struct DemoRun {
    RunBench bench;
    std::shared_ptr<TimedInputs> inputs = std::make_shared<TimedInputs>(bench.timing.fake);
    RunResult result;

    explicit DemoRun(const QString& vcdPath) {
        bench.port.Out32(drv::DataPort, 0x80);
        bench.port.attach(inputs);
        inputs->steps = {{0us, 0x01}, {1500us, 0x03}, {3200us, 0x02}};
        bench.timing.pieces = {{1000us, "data 5\n"},
                               {2000us, "code 0x21 300us\nControl1=1 Data7=0\n"},
                               {2600us, "pulse Data0 200us\n"},
                               {4000us, "read\n"},
                               {4500us, ""}};
        // The finest unit: the document's times are the log's, to the nanosecond.
        result = bench.run({"--watch", "--interval", "500us", "--restore", "--vcd",
                            vcdPath.toStdString(), "--vcd-timescale", "1ns"});
    }
};

} // namespace

Q_DECLARE_METATYPE(SeenStatuses)
using StatusSteps = std::vector<std::pair<long long, std::uint8_t>>;
Q_DECLARE_METATYPE(StatusSteps)

class TestRun : public QObject {
    Q_OBJECT

private slots:
    void parsesGoodLines_data();
    void parsesGoodLines();
    void parsesWaits_data();
    void parsesWaits();
    void refusesBadLines_data();
    void refusesBadLines();
    void randomLinesNeverReachThePort();
    void recordsEachWriteWithItsTime();
    void restoresAtTheEnd_data();
    void restoresAtTheEnd();
    void watchInterleavesStatusRecords();
    void textFormat();
    void refusesOverlongLines();
    void limitLeavesOutTheCarriageReturn_data();
    void limitLeavesOutTheCarriageReturn();
    void inputBytesShownEscaped_data();
    void inputBytesShownEscaped();
    void portStopsAnswering_data();
    void portStopsAnswering();
    void simulatedPortAnswersThroughThePlug();
    void badOptionsTakeNoPort_data();
    void badOptionsTakeNoPort();
    void vcdHoldsWhatTheLogSays();
    void everyStatusChangeIsRecordedOnce_data();
    void everyStatusChangeIsRecordedOnce();
    void sigrokReadsTheVcd();
    void watchWritesVcd();
    void sigrokReadsALongRunAtOnce();
    void sigrokReadsALongWatchAtOnce();
    void fifoReopenedForEachWriter();
    void fifoWriterGoneBeforeTheReopen();
    void fifoRemovedEndsTheRun();
    void fileIsPlayedOnce();
    void anonymousPipeIsReadOnce_data();
    void anonymousPipeIsReadOnce();
    void linesCarryTheStampOfTheirRead();
    void stopEndsABlockedRead();
    void stopDuringCodeBringsTheLineBack_data();
    void stopDuringCodeBringsTheLineBack();
    void lineReadDuringACodeShowsItsWait();
    void onsetRecordsComeAtTheFirstEdge_data();
    void onsetRecordsComeAtTheFirstEdge();
    void waitsForAnInput_data();
    void waitsForAnInput();
    void waitsForAckByItsInterrupt_data();
    void waitsForAckByItsInterrupt();
    void watchTakesAckByItsInterrupt_data();
    void watchTakesAckByItsInterrupt();
    void watchedInterruptInText();
    void failedInterruptIsSaidOnceThenPolled_data();
    void failedInterruptIsSaidOnceThenPolled();
    void linesDuringAnInterruptWaitAreReadAsTheyCome_data();
    void linesDuringAnInterruptWaitAreReadAsTheyCome();
    void unreadLogNeverHoldsThePortUp_data();
    void unreadLogNeverHoldsThePortUp();
    void closedOutputEndsTheRunWhileIdle();
    void stopWhileOutputIsBlocked();
    void vcdOntoFifoWithoutReaderIsRefused();
    void vcdToAFullDiskIsSaidAtOnce();
};

void TestRun::parsesGoodLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<RunStep::Kind>("kind");
    QTest::addColumn<int>("dataMask");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("controlMask");
    QTest::addColumn<int>("controlBits");
    QTest::addColumn<int>("value"); // code's value, pulse's line tag
    QTest::addColumn<qint64>("widthNs");

    using K = RunStep::Kind;
    QTest::newRow("blank") << "" << K::Nothing << 0 << 0 << 0 << 0 << 0 << qint64(0);
    QTest::newRow("spaces") << " \t \r" << K::Nothing << 0 << 0 << 0 << 0 << 0 << qint64(0);
    QTest::newRow("comment") << "  # data 5" << K::Nothing << 0 << 0 << 0 << 0 << 0 << qint64(0);
    QTest::newRow("data") << "data 5" << K::Set << 0xFF << 5 << 0 << 0 << 0 << qint64(0);
    QTest::newRow("data hex, comment, CR")
        << "data $fF # go\r" << K::Set << 0xFF << 255 << 0 << 0 << 0 << qint64(0);
    QTest::newRow("control") << "\tcontrol 0x0F" << K::Set << 0 << 0 << 15 << 15 << 0 << qint64(0);
    QTest::newRow("lines of both registers")
        << "Data3=1 control0=0 DATA7=1" << K::Set << 0x88 << 0x88 << 1 << 0 << 0 << qint64(0);
    QTest::newRow("code") << "code 0x21 2ms" << K::Code << 0 << 0 << 0 << 0 << 0x21
                          << qint64(2'000'000);
    QTest::newRow("pulse") << "pulse Control3 500us" << K::Pulse << 0 << 0 << 0 << 0 << 12
                           << qint64(500'000);
    QTest::newRow("wait") << "wait 2s" << K::Wait << 0 << 0 << 0 << 0 << 0 << qint64(2'000'000'000);
    QTest::newRow("read") << "read  # all" << K::Read << 0 << 0 << 0 << 0 << 0 << qint64(0);
}

void TestRun::parsesGoodLines() {
    QFETCH(QString, line);
    QFETCH(RunStep::Kind, kind);
    QFETCH(int, dataMask);
    QFETCH(int, dataBits);
    QFETCH(int, controlMask);
    QFETCH(int, controlBits);
    QFETCH(int, value);
    QFETCH(qint64, widthNs);

    const Parsed<RunStep> parsed = parseRunLine(line.toStdString());
    QVERIFY2(parsed.value, parsed.error.c_str());
    const RunStep& step = *parsed.value;
    QCOMPARE(step.kind, kind);
    QCOMPARE(int{step.plan.data.mask}, dataMask);
    QCOMPARE(int{step.plan.data.bits}, dataBits);
    QCOMPARE(int{step.plan.control.mask}, controlMask);
    QCOMPARE(int{step.plan.control.bits}, controlBits);
    QCOMPARE(kind == RunStep::Kind::Pulse ? step.tag : int{step.value}, value);
    QCOMPARE(qint64(step.width.count()), widthNs);
}

void TestRun::parsesWaits_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<RunStep::Kind>("kind");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("edge");
    QTest::addColumn<qint64>("timeoutNs"); // -1: none

    using K = RunStep::Kind;
    const int status3 = lineByTag(*parseInputLine("Status3").value).tag;
    const int rising = int(RunStep::Edge::Rising);
    const int falling = int(RunStep::Edge::Falling);
    const int both = int(RunStep::Edge::Both);
    QTest::newRow("waitfor, no limit")
        << "waitfor Status3=1" << K::WaitFor << status3 << 1 << both << qint64(-1);
    QTest::newRow("waitfor a pin, a timeout") << "waitfor pin10=0 2s # button up" << K::WaitFor
                                              << status3 << 0 << both << qint64(2'000'000'000);
    QTest::newRow("waitfor, any case")
        << "waitfor status3=1" << K::WaitFor << status3 << 1 << both << qint64(-1);
    QTest::newRow("waitedge rising") << "waitedge Status3 rising 500us" << K::WaitEdge << status3
                                     << 0 << rising << qint64(500'000);
    QTest::newRow("waitedge falling on a pin")
        << "waitedge PIN10 falling" << K::WaitEdge << status3 << 0 << falling << qint64(-1);
    QTest::newRow("waitedge both")
        << "waitedge Status3 both" << K::WaitEdge << status3 << 0 << both << qint64(-1);
}

void TestRun::parsesWaits() {
    QFETCH(QString, line);
    QFETCH(RunStep::Kind, kind);
    QFETCH(int, tag);
    QFETCH(int, level);
    QFETCH(int, edge);
    QFETCH(qint64, timeoutNs);
    const Parsed<RunStep> parsed = parseRunLine(line.toStdString());
    QVERIFY2(parsed.value, parsed.error.c_str());
    QCOMPARE(parsed.value->kind, kind);
    QCOMPARE(parsed.value->tag, tag);
    QCOMPARE(int(parsed.value->value), level);
    QCOMPARE(int(parsed.value->edge), edge);
    QCOMPARE(parsed.value->timed, timeoutNs >= 0);
    if (timeoutNs >= 0)
        QCOMPARE(qint64(parsed.value->width.count()), timeoutNs);
}

void TestRun::refusesBadLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reason");

    auto text = [](std::string_view pattern, const std::vector<std::string>& values) {
        return QString::fromStdString(fillText(pattern, values));
    };
    QTest::newRow("unknown word") << "dta 5" << text(cli_texts::UnknownRunWord, {"dta"});
    QTest::newRow("words are lower case") << "DATA 5" << text(cli_texts::UnknownRunWord, {"DATA"});
    QTest::newRow("data without value")
        << "data" << text(cli_texts::MissingRegisterValue, {"data", "255"});
    QTest::newRow("data out of range")
        << "data 256" << text(cli_texts::BadNumber, {"256", "255", "data"});
    QTest::newRow("data negative")
        << "data -1" << text(cli_texts::BadNumber, {"-1", "255", "data"});
    QTest::newRow("data two values")
        << "data 1 2" << text(cli_texts::AfterRegisterValue, {"2", "data", "1"});
    QTest::newRow("control out of range")
        << "control 16" << text(cli_texts::BadNumber, {"16", "15", "control"});
    QTest::newRow("line level 2") << "Data0=2" << text(cli_texts::BadNumber, {"2", "1", "Data0"});
    QTest::newRow("status line set") << "Status0=1" << text(cli_texts::InputLine, {"Status0"});
    QTest::newRow("line and register mixed")
        << "Data0=1 data 5" << text(cli_texts::RegisterAmongLines, {"data", "data"});
    QTest::newRow("code without width")
        << "code 5" << text(cli_texts::RunArguments, {"code ЗНАЧЕНИЕ ВРЕМЯ"});
    QTest::newRow("code value out of range")
        << "code 300 1ms" << text(cli_texts::BadNumber, {"300", "255", "code"});
    QTest::newRow("code zero width") << "code 5 0ms" << text(cli_texts::BadPeriod, {"0ms", "code"});
    QTest::newRow("code width not a time")
        << "code 5 1h" << text(cli_texts::BadPeriod, {"1h", "code"});
    // "3" could be 3 µs, 3 ms or 3 s.
    QTest::newRow("code width without unit")
        << "code 0 3" << text(cli_texts::PeriodWithoutUnit, {"3", "code", "3", "3", "3"});
    QTest::newRow("wait without unit")
        << "wait 10" << text(cli_texts::PeriodWithoutUnit, {"10", "wait", "10", "10", "10"});
    QTest::newRow("code fractional width")
        << "code 5 1.5ms" << text(cli_texts::BadPeriod, {"1.5ms", "code"});
    QTest::newRow("pulse of an input")
        << "pulse Status4 1ms" << text(cli_texts::InputLine, {"Status4"});
    QTest::newRow("pulse of no line") << "pulse Data8 1ms" << text(cli_texts::BadLine, {"Data8"});
    QTest::newRow("pulse width negative")
        << "pulse Data0 -5us" << text(cli_texts::BadPeriod, {"-5us", "pulse"});
    QTest::newRow("wait without time") << "wait" << text(cli_texts::RunArguments, {"wait ВРЕМЯ"});
    QTest::newRow("wait too long")
        << "wait 9999999999s" << text(cli_texts::BadPeriod, {"9999999999s", "wait"});
    QTest::newRow("read with argument") << "read 1" << text(cli_texts::RunArguments, {"read"});
    QTest::newRow("waitfor an output line")
        << "waitfor Data0=1" << text(cli_texts::OutputLineNotWatched, {"Data0"});
    QTest::newRow("waitfor an output pin")
        << "waitfor pin2=1" << text(cli_texts::OutputLineNotWatched, {"pin2 (Data0)"});
    QTest::newRow("waitfor no such pin")
        << "waitfor pin99=0" << text(cli_texts::BadInputLine, {"pin99"});
    QTest::newRow("waitfor a pin in hex")
        << "waitfor pin0xA=0" << text(cli_texts::BadInputLine, {"pin0xA"});
    QTest::newRow("waitfor without a level")
        << "waitfor Status3" << text(cli_texts::BadWaitFor, {"Status3"});
    QTest::newRow("waitfor a level of 2")
        << "waitfor Status3=2" << text(cli_texts::BadNumber, {"2", "1", "Status3"});
    QTest::newRow("waitfor a zero timeout")
        << "waitfor Status3=1 0ms" << text(cli_texts::BadPeriod, {"0ms", "waitfor"});
    QTest::newRow("waitfor too many words")
        << "waitfor Status3=1 1s 2s"
        << text(cli_texts::RunArguments, {"waitfor ЛИНИЯ=0|1 [ВРЕМЯ]"});
    QTest::newRow("waitedge no such edge")
        << "waitedge Status3 up" << text(cli_texts::BadEdge, {"up"});
    QTest::newRow("waitedge without an edge")
        << "waitedge Status3"
        << text(cli_texts::RunArguments, {"waitedge ЛИНИЯ rising|falling|both [ВРЕМЯ]"});
}

// A refused line writes nothing, gives one error record with its number and the reason, the
// reason in Russian on stderr, and status 2 at the end.
void TestRun::refusesBadLines() {
    QFETCH(QString, line);
    QFETCH(QString, reason);

    const Parsed<RunStep> parsed = parseRunLine(line.toStdString());
    QVERIFY(!parsed.value);
    QCOMPARE(QString::fromStdString(parsed.error), reason);

    RunBench bench;
    const RunResult result = bench.run({}, line.toStdString() + "\nread\n");
    QCOMPARE(result.status, exit_status::BadUsage);
    QVERIFY(bench.writes.empty());
    const QList<QJsonObject> list = records(result.out);
    QCOMPARE(typesOf(list), (QStringList{"start", "error", "command"}));
    QCOMPARE(list[1]["line"].toInt(), 1);
    QCOMPARE(list[1]["text"].toString(), line);
    QCOMPARE(list[1]["error"].toString(), reason);
    QCOMPARE(list[2]["line"].toInt(), 2);
    QCOMPARE(QString::fromStdString(result.err), "lptctl: строка 1: " + reason + "\n");
}

// Lines made of the script's words, numbers, units and stray bytes: a refused one never
// reaches the port, and none crashes or hangs.
void TestRun::randomLinesNeverReachThePort() {
    const std::vector<std::string> pieces{
        "data",    "control", "code", "pulse",   "wait", "read", "Data0", "Data7",       "Control3",
        "Status4", "Data9",   "=",    "=1",      "=0",   "0",    "1",     "255",         "256",
        "-1",      "$",       "$ff",  "0x",      "0x1F", "x7",   "us",    "ms",          "s",
        "1us",     "10ms",    "2s",   "#",       " ",    "\t",   "\r",    "99999999999", "\xD0\xB4",
        "\xFF",    "\"",      "\\",   "Data0=1", "+",    "e"};
    std::mt19937 random(20261224);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 6);
    std::uniform_int_distribution<int> byte(0, 255);
    int refused = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string line;
        const int words = length(random);
        for (int i = 0; i < words; ++i) {
            if (const int stray = byte(random); stray < 20)
                line += static_cast<char>(byte(random));
            else
                line += pieces[pick(random)];
            if (byte(random) < 180)
                line += ' ';
        }
        std::replace(line.begin(), line.end(), '\n', ' ');
        const LineCheck check = checkRunLine(line);
        QVERIFY2(check.kept, line.c_str());
        refused += check.refused;
    }
    // Both kinds came up often enough for the check to mean something.
    QVERIFY(refused > 300);
    QVERIFY(refused < 2900);
}

void TestRun::recordsEachWriteWithItsTime() {
    RunBench bench;
    auto inputs = std::make_shared<TimedInputs>(bench.timing.fake);
    inputs->steps = {{0us, 0x04}};
    bench.port.attach(inputs);
    bench.timing.pieces = {{1ms, "data 5\n# marker next\n\ncode 0x21 2ms\n"},
                           {5ms, "pulse Control0 500us\nData7=1 Control3=1\nread\nwait 1ms\n"}};
    const RunResult result = bench.run({});
    QCOMPARE(result.status, exit_status::Ok);
    QCOMPARE(result.err, std::string());

    const std::vector<PortWrite> expected{
        {drv::DataPort, 5},
        {drv::DataPort, 0x21},
        {drv::DataPort, 5},
        {drv::ControlPort, drv::ControlCode(1)},
        {drv::ControlPort, drv::ControlCode(0)},
        {drv::DataPort, 0x85},
        {drv::ControlPort, drv::ControlCode(8)},
    };
    QCOMPARE(bench.writes, expected);

    const QList<QJsonObject> list = records(result.out);
    QCOMPARE(typesOf(list), (QStringList{"start", "command", "command", "command", "command",
                                         "command", "command"}));
    QCOMPARE(ns(list[0]["ns"]), StartNs);
    QCOMPARE(list[0]["time"].toString(), QString("2026-12-22T07:40:00.000000+00:00"));

    struct Expected {
        int line;
        const char* command;
        long long at; // µs from the start
        int data;
        int control;
        std::vector<std::pair<long long, int>> writes; // µs, value
        long long statusAt;
    };
    const std::vector<Expected> commands{
        {1, "data 5", 1000, 5, 0, {{1000, 5}}, 1000},
        {4, "code 0x21 2ms", 1000, 5, 0, {{1000, 0x21}, {3000, 5}}, 3000},
        {5, "pulse Control0 500us", 5000, 5, 0, {{5000, 1}, {5500, 0}}, 5500},
        {6, "Data7=1 Control3=1", 5500, 0x85, 8, {{5500, 0x85}, {5500, 8}}, 5500},
        {7, "read", 5500, 0x85, 8, {}, 5500},
        {8, "wait 1ms", 5500, 0x85, 8, {}, 6500},
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const QJsonObject& record = list[qsizetype(i) + 1];
        const Expected& want = commands[i];
        QCOMPARE(record["line"].toInt(), want.line);
        QCOMPARE(record["command"].toString(), QString(want.command));
        QCOMPARE(ns(record["ns"]), StartNs + want.at * 1000);
        QCOMPARE(record["data"].toInt(), want.data);
        QCOMPARE(record["control"].toInt(), want.control);
        QCOMPARE(record["status"].toInt(), 4);
        QCOMPARE(ns(record["status_ns"]), StartNs + want.statusAt * 1000);
        const QJsonArray writes = record["writes"].toArray();
        QCOMPARE(std::size_t(writes.size()), want.writes.size());
        for (qsizetype k = 0; k < writes.size(); ++k) {
            const QJsonObject access = writes[k].toObject();
            QCOMPARE(ns(access["ns"]), StartNs + want.writes[std::size_t(k)].first * 1000);
            QCOMPARE(access.contains("data") ? access["data"].toInt() : access["control"].toInt(),
                     want.writes[std::size_t(k)].second);
            QVERIFY(access["time"].toString().startsWith("2026-12-22T07:40:00.00"));
        }
        QVERIFY(!record.contains("stopped"));
    }
    QCOMPARE(list[2]["writes"][1]["time"].toString(), QString("2026-12-22T07:40:00.003000+00:00"));
    // The code's back edge comes exactly at its width from the first edge.
    QVERIFY(std::find(bench.timing.fake.deadlines.begin(), bench.timing.fake.deadlines.end(),
                      3ms) != bench.timing.fake.deadlines.end());
}

void TestRun::restoresAtTheEnd_data() {
    QTest::addColumn<bool>("restore");
    QTest::newRow("lines stay as last set") << false;
    QTest::newRow("--restore") << true;
}

void TestRun::restoresAtTheEnd() {
    QFETCH(bool, restore);
    RunBench bench;
    bench.port.Out32(drv::DataPort, 0x0F);
    bench.port.Out32(drv::ControlPort, drv::ControlCode(0x02));
    const std::vector<std::string> args =
        restore ? std::vector<std::string>{"--restore"} : std::vector<std::string>{};
    const RunResult result = bench.run(args, "data 1\ncontrol 9\nData7=1\n");
    QCOMPARE(result.status, exit_status::Ok);
    QCOMPARE(int{bench.port.dataPins()}, restore ? 0x0F : 0x81);
    QCOMPARE(int{drv::ControlCode(bench.port.Inp32(drv::ControlPort)) & 0x0F}, restore ? 2 : 9);
    const QList<QJsonObject> list = records(result.out);
    QCOMPARE(list.front()["data"].toInt(), 0x0F);
    QCOMPARE(list.front()["control"].toInt(), 2);
    QCOMPARE(list.back()["type"].toString(), QString(restore ? "restore" : "command"));
    if (restore) {
        QCOMPARE(list.back()["data"].toInt(), 0x0F);
        QCOMPARE(list.back()["control"].toInt(), 2);
        QCOMPARE(list.back()["writes"].toArray().size(), 2);
    }
}

// Status edges while the run waits for lines come as records of their own, between the
// command records, at the times of the samples on the --interval grid.
void TestRun::watchInterleavesStatusRecords() {
    RunBench bench;
    auto inputs = std::make_shared<TimedInputs>(bench.timing.fake);
    inputs->steps = {{1500us, 0x01}, {4200us, 0x03}, {6100us, 0x11}};
    bench.port.attach(inputs);
    bench.timing.pieces = {{2500us, "data 1\n"}, {5500us, "wait 2ms\n"}, {9000us, ""}};
    const RunResult result = bench.run({"--watch", "--interval", "1ms"});
    QCOMPARE(result.status, exit_status::Ok);

    const QList<QJsonObject> list = records(result.out);
    QCOMPARE(typesOf(list),
             (QStringList{"start", "status", "command", "status", "status", "command"}));
    QCOMPARE(ns(list[1]["ns"]), StartNs + 2'000'000);
    QCOMPARE(list[1]["status"].toInt(), 1);
    QCOMPARE(list[1]["rose"].toArray(), QJsonArray{"Status0"});
    QCOMPARE(ns(list[2]["ns"]), StartNs + 2'500'000);
    QCOMPARE(ns(list[3]["ns"]), StartNs + 5'000'000);
    QCOMPARE(list[3]["rose"].toArray(), QJsonArray{"Status1"});
    // Sampling goes on during a wait.
    QCOMPARE(ns(list[4]["ns"]), StartNs + 7'000'000);
    QCOMPARE(list[4]["rose"].toArray(), QJsonArray{"Status4"});
    QCOMPARE(list[4]["fell"].toArray(), QJsonArray{"Status1"});
    QCOMPARE(list[5]["command"].toString(), QString("wait 2ms"));
    QCOMPARE(ns(list[5]["status_ns"]), StartNs + 7'500'000);
}

void TestRun::textFormat() {
    RunBench bench;
    bench.timing.pieces = {{1ms, "code 3 1ms\nbogus\n"}};
    const RunResult result = bench.run({"--format", "text"});
    QCOMPARE(result.status, exit_status::BadUsage);
    const std::string expected =
        "2026-12-22T07:40:00.000000+00:00 1000000000000 start | data=0 control=0 status=31\n"
        "2026-12-22T07:40:00.001000+00:00 1000001000000 #1 code 3 1ms | read 1000001000000 | "
        "data=0 control=0 status=31 | 1000001000000 data=3, 1000002000000 data=0\n"
        "2026-12-22T07:40:00.002000+00:00 1000002000000 #2 error | read 1000001000000 | " +
        fillText(cli_texts::UnknownRunWord, {"bogus"}) + "\n";
    QCOMPARE(QString::fromStdString(result.out), QString::fromStdString(expected));
}

// A line over the limit is refused as one, and not kept: the next line runs.
void TestRun::refusesOverlongLines() {
    RunBench bench;
    const std::string longest = "data 3" + std::string(4096 - 6, ' ');
    const std::string tooLong = "data 4" + std::string(4097 - 6, ' ');
    bench.timing.pieces = {{1ms, longest + "\n" + tooLong.substr(0, 3000)},
                           {2ms, tooLong.substr(3000) + "\ndata 7\n" + std::string(20000, 'x')},
                           {3ms, "\ndata 9"}};
    const RunResult result = bench.run({});
    QCOMPARE(result.status, exit_status::BadUsage);
    QCOMPARE(bench.writes,
             (std::vector<PortWrite>{{drv::DataPort, 3}, {drv::DataPort, 7}, {drv::DataPort, 9}}));
    const QList<QJsonObject> list = records(result.out);
    QCOMPARE(typesOf(list),
             (QStringList{"start", "command", "error", "command", "error", "command"}));
    QCOMPARE(list[2]["line"].toInt(), 2);
    QCOMPARE(list[2]["error"].toString(),
             QString::fromStdString(fillText(cli_texts::LineTooLong, {"4096"})));
    QCOMPARE(list[5]["line"].toInt(), 5);
}

// The limit counts what a line says: a carriage return before its newline (CRLF) is left out,
// also when the two come in separate reads or the input ends after it.
void TestRun::limitLeavesOutTheCarriageReturn_data() {
    QTest::addColumn<QStringList>("pieces"); // one a millisecond; an empty one ends the input
    QTest::addColumn<bool>("runs");

    const QString longest = "data 3" + QString(4096 - 6, ' ');
    QTest::newRow("4096 and CRLF") << QStringList{longest + "\r\n"} << true;
    QTest::newRow("4097 and CRLF") << QStringList{longest + " \r\n"} << false;
    QTest::newRow("4096 and CR, the newline in the next read")
        << QStringList{longest + "\r", "\n"} << true;
    QTest::newRow("4096, CR, then more before the newline")
        << QStringList{longest + "\r", "x\n"} << false;
    QTest::newRow("4096 and CR at the end of input") << QStringList{longest + "\r", ""} << true;
    QTest::newRow("4095 and two CRs: one is the line's")
        << QStringList{longest.chopped(1) + "\r\r\n"} << true;
    QTest::newRow("4096 and two CRs") << QStringList{longest + "\r\r\n"} << false;
}

void TestRun::limitLeavesOutTheCarriageReturn() {
    QFETCH(QStringList, pieces);
    QFETCH(bool, runs);
    RunBench bench;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        bench.timing.pieces.push_back({std::chrono::milliseconds(i + 1), pieces[i].toStdString()});
    // The next line runs whatever came of this one.
    const bool more = !pieces.last().isEmpty();
    if (more)
        bench.timing.pieces.push_back({std::chrono::milliseconds(pieces.size() + 1), "data 7\n"});
    const RunResult result = bench.run({});
    QCOMPARE(result.status, runs ? exit_status::Ok : exit_status::BadUsage);
    std::vector<PortWrite> expected;
    if (runs)
        expected.push_back({drv::DataPort, 3});
    if (more)
        expected.push_back({drv::DataPort, 7});
    QCOMPARE(bench.writes, expected);
}

// NUL, ESC, C1 controls and bytes that are no UTF-8 would go raw to the terminal and to the
// text log: a line could repaint the screen, and `data\0 5` would read as «data 5». Shown
// escaped on stderr and in the text log; the JSON log escapes them as JSON does.
void TestRun::inputBytesShownEscaped_data() {
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QString>("shown");
    QTest::newRow("NUL") << QByteArray("data\0", 5) << R"(data\x00)";
    QTest::newRow("ESC: a colour") << QByteArray("\x1b[31mred") << R"(\x1b[31mred)";
    QTest::newRow("ESC: clear the screen") << QByteArray("\x1b[2J\x1b[H") << R"(\x1b[2J\x1b[H)";
    QTest::newRow("C1 CSI, in UTF-8") << QByteArray("\xc2\x9b"
                                                    "2J")
                                      << R"(\xc2\x9b2J)";
    QTest::newRow("no UTF-8") << QByteArray("\xff\xfe") << R"(\xff\xfe)";
    QTest::newRow("a truncated character") << QByteArray("\xd0") << R"(\xd0)";
    QTest::newRow("backspace and DEL") << QByteArray("ab\x08\x7f") << R"(ab\x08\x7f)";
    QTest::newRow("a backslash") << QByteArray(R"(a\x00)") << R"(a\\x00)";
    QTest::newRow("Russian stays") << QByteArray("Привет") << "Привет";
}

void TestRun::inputBytesShownEscaped() {
    QFETCH(QByteArray, word);
    QFETCH(QString, shown);
    const std::string reason = fillText(cli_texts::UnknownRunWord, {shown.toStdString()});
    // `data\0 5`: the line's words, the NUL among them, as they came.
    const std::string line = word.toStdString() + " 5\n";
    for (const char* format : {"text", "jsonl"}) {
        RunBench bench;
        const RunResult result = bench.run({"--format", format}, line + "Data0=1\rData1=1\n");
        QCOMPARE(result.status, exit_status::BadUsage);
        QCOMPARE(QString::fromStdString(result.err),
                 QString::fromStdString("lptctl: строка 1: " + reason + "\n"));
        if (std::string(format) == "jsonl") {
            const QList<QJsonObject> list = records(result.out);
            QCOMPARE(list[1]["text"].toString().toUtf8().left(word.size()),
                     QString::fromUtf8(word).toUtf8().left(word.size()));
            continue;
        }
        const QStringList lines = QString::fromStdString(result.out).split('\n');
        QCOMPARE(lines.value(1),
                 QString::fromStdString("2026-12-22T07:40:00.000000+00:00 1000000000000 #1 error | "
                                        "read 1000000000000 | " +
                                        reason));
        // A command with a carriage return inside runs; its text shows it.
        QVERIFY2(lines.value(2).contains(R"( #2 Data0=1\x0dData1=1 | )"),
                 qPrintable(lines.value(2)));
        for (const char c : result.out + result.err)
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20 || c == '\n', result.err.c_str());
    }
}

// A port that fails from the second write on ends the run with status 10 and the hint,
// with no record for what may not have been done.
// A script tried at a desk: --port sim takes no port, and the loopback plug answers.
void TestRun::simulatedPortAnswersThroughThePlug() {
    RunBench bench;
    const RunResult result = bench.run({"--port", "sim"}, "Data0=1\nData3=1\nread\n");
    QCOMPARE(result.status, exit_status::Ok);
    QVERIFY(!bench.acquired);
    QVERIFY(bench.writes.empty());
    const QStringList records = QString::fromStdString(result.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(records.size(), 4);
    QVERIFY2(records[1].contains(R"("data":1,"control":0,"status":1,)"), qPrintable(records[1]));
    QVERIFY2(records[3].contains(R"("data":9,"control":0,"status":9,)"), qPrintable(records[3]));
}

void TestRun::portStopsAnswering_data() {
    QTest::addColumn<QString>("lines");
    QTest::newRow("a set fails") << "data 1\ndata 2\ndata 3\n";
    QTest::newRow("a code's first edge fails") << "data 1\ncode 2 1ms\ndata 3\n";
}

// Only what reached the port is in the log and the diagram: the failed write is in neither.
void TestRun::portStopsAnswering() {
    QFETCH(QString, lines);
    QTemporaryDir dir;
    const QString vcdPath = dir.filePath("run.vcd");
    RunBench bench;
    bench.failFrom = 2;
    bench.timing.pieces = {{1ms, lines.toStdString()}};
    const RunResult result =
        bench.run({"--restore", "--vcd-timescale", "1ns", "--vcd", vcdPath.toStdString()});
    QCOMPARE(result.status, exit_status::StoppedAnswering);
    QCOMPARE(typesOf(records(result.out)), (QStringList{"start", "command"}));
    QCOMPARE(bench.writes, (std::vector<PortWrite>{{drv::DataPort, 1}}));
    QCOMPARE(result.err, "lptctl: /dev/parport0: " + std::string(cli_texts::StoppedAnswering) +
                             "\n" + systemErrorNote(EIO) + "\n");
    const VcdDocument vcd = readVcd(textOf(vcdPath));
    QVERIFY(vcd.valid);
    QCOMPARE(vcd.changes, (std::vector<VcdChange>{{1'000'000, "Data0", true}}));
}

void TestRun::badOptionsTakeNoPort_data() {
    QTest::addColumn<QString>("args"); // "''" is an empty word, {dir} a directory of the test's
    QTest::addColumn<QString>("error");
    QTest::newRow("format") << "--format csv"
                            << QString::fromStdString(fillText(cli_texts::BadRunFormat, {"csv"}));
    QTest::newRow("interval") << "--watch --interval 0us"
                              << QString::fromStdString(
                                     fillText(cli_texts::BadPeriod, {"0us", "--interval"}));
    QTest::newRow("VCD timescale")
        << "--vcd run.vcd --vcd-timescale 2ns"
        << QString::fromStdString(fillText(cli_texts::BadVcdTimescale, {"2ns"}));
    QTest::newRow("VCD timescale without a VCD")
        << "--vcd-timescale 1ns"
        << QString::fromStdString(fillText(cli_texts::VcdTimescaleAlone, {"--vcd"}));
    // An input that can give no lines is refused before the port is taken, by its name.
    const auto refused = [](const char* path, std::string_view kind) {
        return QString::fromStdString(fillText(cli_texts::InputRefused, {path, std::string(kind)}));
    };
    QTest::newRow("missing input")
        << "--input /nonexistent/fifo"
        << QString::fromStdString(
               fillText(cli_texts::InputFailed, {"/nonexistent/fifo", systemErrorNote(ENOENT)}));
    QTest::newRow("empty input") << "--input ''" << QString::fromUtf8(cli_texts::InputEmpty);
    QTest::newRow("directory") << "--input {dir}" << refused("{dir}", cli_texts::InputIsDirectory);
    QTest::newRow("socket") << "--input {dir}/socket"
                            << refused("{dir}/socket", cli_texts::InputIsSocket);
    QTest::newRow("device") << "--input /dev/null"
                            << refused("/dev/null", cli_texts::InputIsDevice);
}

void TestRun::badOptionsTakeNoPort() {
    QFETCH(QString, args);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = dir.filePath("socket").toLocal8Bit();
    QVERIFY(std::size_t(socketPath.size()) < sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.constData());
    QCOMPARE(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    RunBench bench;
    std::vector<std::string> list;
    for (const QString& word : args.split(' '))
        list.push_back(word == "''" ? std::string()
                                    : QString(word).replace("{dir}", dir.path()).toStdString());
    const RunResult result = bench.run(list, "data 1\n");
    close(socket);
    QCOMPARE(result.status, exit_status::BadUsage);
    QVERIFY(!bench.acquired);
    QVERIFY(bench.writes.empty());
    QCOMPARE(result.out, std::string());
    const QString expected = "lptctl: " + QString(error).replace("{dir}", dir.path());
    QVERIFY2(QString::fromStdString(result.err).startsWith(expected), result.err.c_str());
}

// The VCD holds all 17 lines under the panel's names, their levels at the start at time 0,
// and exactly the changes the log lists, at the log's times.
void TestRun::vcdHoldsWhatTheLogSays() {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.vcd");
    DemoRun demo(path);
    QCOMPARE(demo.result.status, exit_status::Ok);

    const VcdDocument vcd = readVcd(textOf(path));
    QVERIFY(vcd.valid);
    QCOMPARE(vcd.timescale, std::string("1 ns"));
    std::vector<std::string> names;
    names.reserve(LineMap.size());
    for (const Line& line : LineMap)
        names.emplace_back(line.field);
    QCOMPARE(vcd.wires, names);
    QVERIFY(textOf(path).find("Data0=2 ") != std::string::npos); // the pins

    const VcdDocument log = changesInLog(records(demo.result.out));
    QVERIFY(log.valid);
    QCOMPARE(vcd.initial, log.initial);
    QCOMPARE(vcd.initial.at("Data7"), true);
    QCOMPARE(vcd.initial.at("Status0"), true);
    QCOMPARE(sorted(vcd.changes), sorted(log.changes));
    // Writes, a pulse, status edges from samples and from reads after commands, the restore.
    const std::vector<std::string> changed{"Data0",    "Data2",   "Data5",  "Data7",
                                           "Control1", "Status0", "Status1"};
    for (const std::string& name : changed)
        QVERIFY2(std::any_of(vcd.changes.begin(), vcd.changes.end(),
                             [&](const VcdChange& change) { return change.wire == name; }),
                 name.c_str());
    QCOMPARE(vcd.changes.back().wire, std::string("Control1")); // the restore
}

void TestRun::everyStatusChangeIsRecordedOnce_data() {
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QStringList>("pieces"); // "MS:lines", lines with \n
    QTest::addColumn<SeenStatuses>("truth"); // µs from the start, status value

    // Over the loopback plug Data0…Data4 drive Status0…Status4 at once: a status line
    // changes exactly when its data line is written, and a read after that sees it.
    QTest::newRow("a code seen by a sample, its end by its own read")
        << "1ms"
        << QStringList{"0:code 12 5ms\nwait 100ms\nData0=1\nwait 50ms\nData0=0\nwait 50ms\n"}
        << SeenStatuses{{1000, 12}, {5000, 0}, {105000, 1}, {155000, 0}};
    // A sample is due at the moment the pulse and the code begin (the end of the wait before).
    QTest::newRow("pulses and codes of the shell loop")
        << "500us"
        << QStringList{"0:pulse Data0 10ms\nwait 200ms\ncode 1 2ms\nwait 200ms\npulse Data0 10ms\n"}
        << SeenStatuses{{500, 1}, {10000, 0}, {210000, 1}, {212000, 0}, {412000, 1}, {422000, 0}};
    QTest::newRow("pulses shorter than the interval are seen by no read")
        << "1ms" << QStringList{"0:pulse Data1 200us\nwait 3ms\npulse Data1 200us\n"}
        << SeenStatuses{};
    QTest::newRow("sets and reads between samples")
        << "10ms"
        << QStringList{"1:Data0=1 Data4=1\nread\n", "2:data 0x1E\ncontrol 5\n",
                       "3:read\ndata 0xE0\nread\n"}
        << SeenStatuses{{1000, 17}, {2000, 30}, {3000, 0}};
}

// Every change of the status lines that any read of the run sees is one status record at
// the time of that read, in the JSONL and the text log alike, and one change in the VCD.
void TestRun::everyStatusChangeIsRecordedOnce() {
    QFETCH(QString, interval);
    QFETCH(QStringList, pieces);
    QFETCH(SeenStatuses, truth);

    QTemporaryDir dir;
    for (const char* format : {"jsonl", "text"}) {
        RunBench bench;
        bench.port.attach(std::make_shared<LoopbackPlug>());
        for (const QString& piece : pieces) {
            const qsizetype colon = piece.indexOf(':');
            bench.timing.pieces.push_back({std::chrono::milliseconds(piece.left(colon).toInt()),
                                           piece.mid(colon + 1).toStdString()});
        }
        const QString vcdPath = dir.filePath(QString(format) + ".vcd");
        const RunResult result =
            bench.run({"--watch", "--interval", interval.toStdString(), "--format", format,
                       "--vcd-timescale", "1ns", "--vcd", vcdPath.toStdString()});
        QCOMPARE(result.status, exit_status::Ok);
        if (std::string_view(format) == "jsonl")
            QCOMPARE(statusRecordsIn(records(result.out)), truth);
        else
            QCOMPARE(statusLinesIn(result.out), truth);
        const VcdDocument vcd = readVcd(textOf(vcdPath));
        QVERIFY(vcd.valid);
        QCOMPARE(statusChangesIn(vcd), truth);
    }
}

// sigrok's VCD input reads the document; written back out by sigrok, its changes are
// exactly those of the log.
void TestRun::sigrokReadsTheVcd() {
    const QString sigrok = QStandardPaths::findExecutable("sigrok-cli");
    QVERIFY2(!sigrok.isEmpty(), "sigrok-cli missing: scripts/deps.sh installs it");
    QTemporaryDir dir;
    const QString path = dir.filePath("run.vcd");
    DemoRun demo(path);
    QCOMPARE(demo.result.status, exit_status::Ok);

    const QString converted = dir.filePath("sigrok.vcd");
    QProcess process;
    process.start(sigrok, {"-I", "vcd", "-i", path, "-O", "vcd", "-o", converted});
    QVERIFY(process.waitForFinished(120'000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

    const VcdDocument read = readVcd(textOf(converted));
    QVERIFY2(read.valid, textOf(converted).substr(0, 3000).c_str());
    QCOMPARE(read.timescale, std::string("1 ns"));
    const VcdDocument log = changesInLog(records(demo.result.out));
    QCOMPARE(read.initial, log.initial);
    QCOMPARE(sorted(read.changes), sorted(log.changes));
}

void TestRun::watchWritesVcd() {
    RunBench bench;
    auto inputs = std::make_shared<TimedInputs>(bench.timing.fake);
    inputs->steps = {{0us, 0x10}, {1200us, 0x11}, {3100us, 0x01}};
    bench.port.attach(inputs);
    const RunResult watched =
        bench.command({"watch", "--format", "vcd", "--interval", "500us", "--duration", "5ms"});
    QCOMPARE(watched.status, exit_status::Ok);
    const std::string& out = watched.out;
    const VcdDocument vcd = readVcd(out);
    QVERIFY(vcd.valid);
    QCOMPARE(vcd.wires,
             (std::vector<std::string>{"Status0", "Status1", "Status2", "Status3", "Status4"}));
    QCOMPARE(vcd.initial, (std::map<std::string, bool>{{"Status0", false},
                                                       {"Status1", false},
                                                       {"Status2", false},
                                                       {"Status3", false},
                                                       {"Status4", true}}));
    // In microseconds, the default unit.
    QCOMPARE(vcd.timescale, std::string("1 us"));
    QCOMPARE(vcd.changes,
             (std::vector<VcdChange>{{1'500, "Status0", true}, {3'500, "Status4", false}}));
    QVERIFY(out.find("Status4=11") != std::string::npos);
    QVERIFY(out.ends_with("#4500\n"));
}

namespace {

// What sigrok-cli reads of `path` with its default options, written back out as VCD.
VcdDocument readWithSigrok(const QString& path) {
    const QString sigrok = QStandardPaths::findExecutable("sigrok-cli");
    if (sigrok.isEmpty())
        qFatal("sigrok-cli missing: scripts/deps.sh installs it");
    const QString converted = path + ".sigrok.vcd";
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(sigrok, {"-I", "vcd", "-i", path, "-O", "vcd", "-o", converted});
    // A minute in nanoseconds would be 60 billion samples to sigrok: hours.
    if (!process.waitForFinished(120'000) || process.exitCode() != 0)
        return {};
    qInfo("sigrok-cli read %s in %lld ms", qPrintable(path), clock.elapsed());
    return readVcd(textOf(converted));
}

} // namespace

// A minute of a run in the default unit: sigrok-cli opens it with its default options at once,
// and what it reads is every change of the log on the microsecond it falls in, or on the next
// ones where lines executed back to back change one wire more than once in a microsecond.
void TestRun::sigrokReadsALongRunAtOnce() {
    RunBench bench;
    auto inputs = std::make_shared<TimedInputs>(bench.timing.fake);
    bench.port.attach(inputs);
    for (int k = 0; k < 600; ++k) {
        const Clock::duration at = k * 100ms;
        inputs->steps.emplace_back(at + 350us, static_cast<std::uint8_t>(k % 4));
        bench.timing.pieces.push_back({at + 10ms, k % 2 != 0 ? "code 0x21 3ms\nData0=1\nData0=0\n"
                                                             : "pulse Control0 1us\nData7=1\n"
                                                               "Data7=0\nData7=1\n"});
    }
    bench.timing.pieces.push_back({60s, ""});
    QTemporaryDir dir;
    const QString path = dir.filePath("run.vcd");
    const RunResult result = bench.run({"--watch", "--vcd", path.toStdString()});
    QCOMPARE(result.status, exit_status::Ok);

    const VcdDocument written = readVcd(textOf(path));
    QVERIFY(written.valid);
    QCOMPARE(written.timescale, std::string("1 us"));
    const VcdDocument log = changesInLog(records(result.out));
    QCOMPARE(written.initial, log.initial);
    const std::vector<VcdChange> logged = sorted(log.changes);
    QCOMPARE(written.changes.size(), logged.size());
    QVERIFY(logged.size() > 4000);
    std::map<std::string, long long> lastTick;
    int later = 0;
    for (std::size_t i = 0; i < logged.size(); ++i) {
        const VcdChange& drawn = written.changes[i];
        const long long tick = logged[i].time / 1000;
        QCOMPARE(drawn.wire, logged[i].wire);
        QCOMPARE(drawn.high, logged[i].high);
        QVERIFY2(drawn.time >= tick && drawn.time <= tick + 3, drawn.wire.c_str());
        if (lastTick.contains(drawn.wire))
            QVERIFY(drawn.time > lastTick[drawn.wire]);
        lastTick[drawn.wire] = drawn.time;
        later += drawn.time > tick;
    }
    QVERIFY(later >= 600); // the changes back to back were there, and none was lost

    const VcdDocument read = readWithSigrok(path);
    QVERIFY(read.valid);
    QCOMPARE(read.timescale, std::string("1 us"));
    QCOMPARE(read.initial, written.initial);
    // sigrok lists the changes of one tick in the order of its wires.
    const auto inOrder = [](std::vector<VcdChange> changes) {
        std::sort(changes.begin(), changes.end());
        return changes;
    };
    QVERIFY(inOrder(read.changes) == inOrder(written.changes));
}

// A minute of watch --format vcd in the default unit: sigrok-cli reads it at once, each change
// at the sample that saw it.
void TestRun::sigrokReadsALongWatchAtOnce() {
    RunBench bench;
    auto inputs = std::make_shared<TimedInputs>(bench.timing.fake);
    std::vector<VcdChange> expected;
    int before = 0;
    for (int k = 0; k < 600; ++k) {
        const int value = (k * 7) % 32;
        inputs->steps.emplace_back(k * 100ms + 350us, static_cast<std::uint8_t>(value));
        for (int bit = 0; bit < 5; ++bit)
            if (((value ^ before) >> bit) & 1)
                expected.push_back({k * 100'000LL + 1000, "Status" + std::to_string(bit),
                                    ((value >> bit) & 1) != 0});
        before = value;
    }
    bench.port.attach(inputs);
    const RunResult watched = bench.command({"watch", "--format", "vcd", "--duration", "60s"});
    QCOMPARE(watched.status, exit_status::Ok);
    const std::string& out = watched.out;
    QTemporaryDir dir;
    const QString path = dir.filePath("watch.vcd");
    std::ofstream(path.toStdString()) << out;

    const VcdDocument written = readVcd(out);
    QVERIFY(written.valid);
    QCOMPARE(written.timescale, std::string("1 us"));
    QVERIFY(written.changes == expected);
    const VcdDocument read = readWithSigrok(path);
    QVERIFY(read.valid);
    QCOMPARE(read.initial, written.initial);
    QVERIFY(read.changes == expected);
}

namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    int notify = -1;
    std::string errFiller; // what stood in the stderr pipe before the child wrote to it
};

enum class ErrPipe { Empty, Full };

// Fills the pipe, shrunk to a page, until a write would block; returns what it holds.
std::string fillPipe(int writeEnd) {
    fcntl(writeEnd, F_SETPIPE_SZ, 4096);
    fcntl(writeEnd, F_SETFL, O_NONBLOCK);
    std::string filler;
    const std::string piece(512, '.');
    while (write(writeEnd, piece.data(), piece.size()) == ssize_t(piece.size()))
        filler += piece;
    fcntl(writeEnd, F_SETFL, 0);
    return filler;
}

// lptctl run in a child with the real clock and signals, over a simulated port; `input`
// becomes its stdin, a pipe its stdout and another its stderr (full from the start with
// ErrPipe::Full, so that the child's first word there blocks). `bound` limits the records
// that may wait for the output.
Child startRun(const std::vector<std::string>& args, int input,
               RecordWriter::Bound bound = RecordWriter::Bound{},
               ErrPipe errPipe = ErrPipe::Empty) {
    int out[2];
    int err[2];
    int notify[2];
    if (pipe(out) != 0 || pipe(err) != 0 || pipe(notify) != 0)
        qFatal("pipe");
    const std::string errFiller = errPipe == ErrPipe::Full ? fillPipe(err[1]) : std::string();
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // Nothing of the test's stays open here: a pipe's write end the test closes must end
        // at once.
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
            if (fd != input && fd != notify[1])
                close(fd);
        static std::atomic<bool> stop{false};
        installStopSignals(stop);
        RealTiming timing(stop);
        SimulatedPort port;
        port.attach(std::make_shared<LoopbackPlug>());
        CliEnvironment env{
            [&](unsigned) {
                return AcquiredPort{std::make_unique<NotifyingPort>(port, notify[1]), {}};
            },
            [] { return true; },
            timing,
            stop,
            std::cout,
            std::cerr,
            {}};
        env.input = input;
        env.output = STDOUT_FILENO;
        env.recordBound = bound;
        std::vector<std::string> line{"lptctl", "run"};
        line.insert(line.end(), args.begin(), args.end());
        const int status = runLptctl(line, env);
        std::cout.flush();
        _exit(status);
    }
    close(out[1]);
    close(err[1]);
    close(notify[1]);
    return {pid, out[0], err[0], notify[0], errFiller};
}

// The next byte from `fd`, or -1 after ten seconds without one.
int nextByte(int fd) {
    pollfd watched{fd, POLLIN, 0};
    std::uint8_t byte = 0;
    if (poll(&watched, 1, 10'000) != 1 || read(fd, &byte, 1) != 1)
        return -1;
    return byte;
}

bool writeAll(int fd, const std::string& text) {
    return write(fd, text.data(), text.size()) == ssize_t(text.size());
}

// The FIFO opened for writing once a reader has it, or -1 after ten seconds without one.
int openWriter(const std::string& fifo) {
    for (int tries = 0; tries < 1000; ++tries) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, 0);
            return fd;
        }
        usleep(10'000);
    }
    return -1;
}

} // namespace

Q_DECLARE_METATYPE(ErrPipe)

// Writers open the FIFO, write and close it, one after another: the run reads each, also
// a last line without a newline and a writer that wrote nothing, and goes on until stopped.
void TestRun::fifoReopenedForEachWriter() {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("lines").toStdString();
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    const Child child = startRun({"--input", fifo}, -1);

    const std::vector<std::string> writers{"data 1\n", "data 2\ndata 3\n", "", "data 4",
                                           "data 5\n"};
    std::vector<int> expected;
    for (const std::string& text : writers) {
        const int fd = openWriter(fifo);
        QVERIFY(fd >= 0);
        QCOMPARE(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
        for (std::size_t at = text.find("data "); at != std::string::npos;
             at = text.find("data ", at + 1)) {
            expected.push_back(text[at + 5] - '0');
            QCOMPARE(nextByte(child.notify), expected.back());
        }
    }
    // Writers that come and go at once, without waiting for the run.
    for (int i = 6; i <= 9; ++i) {
        const int fd = openWriter(fifo);
        QVERIFY(fd >= 0);
        const std::string text = "data " + std::to_string(i) + "\n";
        QCOMPARE(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
        expected.push_back(i);
    }
    for (int i = 6; i <= 9; ++i)
        QCOMPARE(nextByte(child.notify), i);

    kill(child.pid, SIGTERM);
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Ok);
    const QList<QJsonObject> list = records(readAll(child.out));
    QCOMPARE(list.size(), qsizetype(expected.size()) + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(list[qsizetype(i) + 1]["data"].toInt(), expected[i]);
        QCOMPARE(list[qsizetype(i) + 1]["line"].toInt(), int(i) + 1);
    }
    close(child.notify);
}

namespace {

bool readable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, 0) == 1;
}

void writeAndClose(const std::string& fifo, const std::string& text) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
}

} // namespace

// A writer that comes, writes a line without its newline and goes while the run is between
// the end of the last writer and the reopen: no poll reports that end, and the line must
// still run. A reopened FIFO without a writer must not read as readable.
void TestRun::fifoWriterGoneBeforeTheReopen() {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("lines").toStdString();
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    int fd = openFifo(fifo);
    QVERIFY(fd >= 0);
    QVERIFY(!readable(fd));
    LineReader reader(fd);
    std::string line;

    writeAndClose(fifo, "data 1\n");
    QCOMPARE(reader.next(line), LineReader::Got::Empty);
    QVERIFY(readable(fd));
    reader.fill();
    QCOMPARE(reader.next(line), LineReader::Got::Line);
    QCOMPARE(line, std::string("data 1"));
    QCOMPARE(reader.next(line), LineReader::Got::End);

    writeAndClose(fifo, "data 4");
    fd = reopenFifo(fifo, fd);
    QVERIFY(fd >= 0);
    reader.replaceDescriptor(fd);
    QCOMPARE(reader.next(line), LineReader::Got::Empty);
    QVERIFY(readable(fd));
    reader.fill();
    QCOMPARE(reader.next(line), LineReader::Got::Line);
    QCOMPARE(line, std::string("data 4"));
    QCOMPARE(reader.next(line), LineReader::Got::End);

    fd = reopenFifo(fifo, fd);
    reader.replaceDescriptor(fd);
    QCOMPARE(reader.next(line), LineReader::Got::Empty);
    QVERIFY(!readable(fd));
    close(fd);
}

// A FIFO that cannot be opened again (removed) ends the run with status 1, its lines done.
void TestRun::fifoRemovedEndsTheRun() {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("lines").toStdString();
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    const Child child = startRun({"--input", fifo, "--restore"}, -1);
    const int fd = openWriter(fifo);
    QVERIFY(fd >= 0);
    QCOMPARE(unlink(fifo.c_str()), 0);
    QCOMPARE(write(fd, "data 1\n", 7), ssize_t(7));
    close(fd);
    QCOMPARE(nextByte(child.notify), 1);
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Failure);
    QCOMPARE(nextByte(child.notify), 0); // the restore
    QCOMPARE(typesOf(records(readAll(child.out))), (QStringList{"start", "command", "restore"}));
    close(child.notify);
}

// A regular file is read once, in order, and the run ends at its end as with stdin.
void TestRun::fileIsPlayedOnce() {
    QTemporaryDir dir;
    const QString path = dir.filePath("commands.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("data 1\n# a comment\ndata 2\r\ndata 3"); // the last line without a newline
    file.close();
    const Child child = startRun({"--input", path.toStdString(), "--restore"}, -1);
    for (int value : {1, 2, 3, 0}) // then the restore
        QCOMPARE(nextByte(child.notify), value);
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Ok);
    QCOMPARE(nextByte(child.notify), int{drv::ControlCode(0)});
    QCOMPARE(nextByte(child.notify), -1);
    const QList<QJsonObject> list = records(readAll(child.out));
    QCOMPARE(typesOf(list), (QStringList{"start", "command", "command", "command", "restore"}));
    QCOMPARE(list[3]["line"].toInt(), 4);
    close(child.notify);
}

// An anonymous pipe named by its /dev/fd path is read once to its end as stdin is, whether its
// writer goes while the run reads it or went before the run opened it, with or without lines.
void TestRun::anonymousPipeIsReadOnce_data() {
    QTest::addColumn<bool>("writerGoneFirst");
    QTest::addColumn<std::string>("lines");
    QTest::newRow("writer goes during the run") << false << std::string("data 1\ndata 2\n");
    QTest::newRow("writer gone before the open") << true << std::string("data 1\ndata 2");
    QTest::newRow("nothing written, writer gone") << true << std::string();
}

void TestRun::anonymousPipeIsReadOnce() {
    QFETCH(const bool, writerGoneFirst);
    QFETCH(const std::string, lines);
    int input[2];
    QCOMPARE(pipe(input), 0);
    if (writerGoneFirst) {
        QVERIFY(writeAll(input[1], lines));
        close(input[1]);
    }
    const std::string path = "/dev/fd/" + std::to_string(input[0]);
    const Child child = startRun({"--input", path, "--restore"}, input[0]);
    close(input[0]);
    const int commands = lines.empty() ? 0 : 2;
    if (!writerGoneFirst) {
        QVERIFY(writeAll(input[1], lines.substr(0, 7)));
        QCOMPARE(nextByte(child.notify), 1);
        QVERIFY(writeAll(input[1], lines.substr(7)));
        close(input[1]);
        QCOMPARE(nextByte(child.notify), 2);
    } else {
        for (int value = 1; value <= commands; ++value)
            QCOMPARE(nextByte(child.notify), value);
    }
    QCOMPARE(nextByte(child.notify), 0); // the restore, at the pipe's end
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Ok);
    QStringList types{"start"};
    for (int i = 0; i < commands; ++i)
        types << "command";
    QCOMPARE(typesOf(records(readAll(child.out))), types << "restore");
    QCOMPARE(readAll(child.err), std::string());
    close(child.notify);
}

// Reads of every size, with lines taken now after each read and now after several: every line
// comes whole, in order, with the stamp of the read that brought its newline.
void TestRun::linesCarryTheStampOfTheirRead() {
    int fds[2];
    QCOMPARE(pipe2(fds, O_CLOEXEC), 0);
    int readNumber = 0;
    LineReader reader(fds[0], nullptr, LineReader::DefaultLimit, [&readNumber] {
        return LineReader::Clock::time_point(std::chrono::milliseconds(readNumber));
    });
    std::mt19937 random(7);
    std::string text;
    std::vector<std::string> lines;
    for (int i = 0; i < 400; ++i) {
        lines.push_back("line " + std::to_string(i) + std::string(random() % 300, 'x'));
        text += lines.back() + "\n";
    }
    std::vector<int> readOfLine; // the read that brings each line's newline
    std::size_t taken = 0;
    std::size_t consumed = 0; // the bytes of the lines taken, newlines included
    std::string line;
    const auto takeWholeLines = [&] {
        while (reader.next(line) == LineReader::Got::Line) {
            QVERIFY(taken < lines.size());
            QCOMPARE(line, lines[taken]);
            QCOMPARE(reader.lineReadAt(),
                     LineReader::Clock::time_point(std::chrono::milliseconds(readOfLine[taken])));
            consumed += line.size() + 1;
            ++taken;
        }
    };
    for (std::size_t at = 0; at < text.size(); ++readNumber) {
        const std::size_t size = std::min<std::size_t>(random() % 4096 + 1, text.size() - at);
        for (std::size_t i = at; i < at + size; ++i)
            if (text[i] == '\n')
                readOfLine.push_back(readNumber);
        QVERIFY(writeAll(fds[1], text.substr(at, size)));
        QVERIFY(reader.fill());
        QCOMPARE(reader.buffered(), at + size - consumed);
        at += size;
        if (random() % 3 == 0)
            takeWholeLines();
        if (QTest::currentTestFailed())
            return;
    }
    takeWholeLines();
    QCOMPARE(taken, lines.size());
    close(fds[1]);
    QVERIFY(!reader.fill());
    QCOMPARE(reader.next(line), LineReader::Got::End);
    close(fds[0]);
}

// A stop while a read of a blocking input waits (a poll said readable, and another reader of
// the terminal took the bytes) ends the read: the signal's EINTR is not retried.
void TestRun::stopEndsABlockedRead() {
    int input[2];
    int ready[2];
    QCOMPARE(pipe2(input, O_CLOEXEC), 0);
    QCOMPARE(pipe2(ready, O_CLOEXEC), 0);
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        static std::atomic<bool> stop{false};
        installStopSignals(stop);
        LineReader reader(input[0], &stop);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        reader.fill(); // nothing ever comes
        std::string line;
        _exit(stop.load() && reader.next(line) == LineReader::Got::Empty ? 0 : 1);
    }
    close(ready[1]);
    QCOMPARE(nextByte(ready[0]), 1);
    close(ready[0]);
    // Again until it ends: a signal that lands before the read starts finds the stop raised.
    int status = -1;
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < giveUp) {
        kill(pid, SIGTERM);
        usleep(1000);
    }
    const bool ended = std::chrono::steady_clock::now() < giveUp;
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(input[0]);
    close(input[1]);
    QVERIFY2(ended, "the read went on after the stop");
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestRun::stopDuringCodeBringsTheLineBack_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// A stop in the middle of a long code ends it at once with the data lines back, a record
// that says so, and the restore after it.
void TestRun::stopDuringCodeBringsTheLineBack() {
    QFETCH(int, signal);
    int input[2];
    QCOMPARE(pipe(input), 0);
    const Child child = startRun({"--restore"}, input[0]);
    close(input[0]);
    const std::string lines = "data 3\ncode 0x40 60s\ndata 9\n";
    QCOMPARE(write(input[1], lines.data(), lines.size()), ssize_t(lines.size()));
    QCOMPARE(nextByte(child.notify), 3);
    QCOMPARE(nextByte(child.notify), 0x40);
    kill(child.pid, signal);
    QCOMPARE(nextByte(child.notify), 3);
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Ok);
    close(input[1]);
    // The restore: data, then control as they were at the start.
    QCOMPARE(nextByte(child.notify), 0);
    QCOMPARE(nextByte(child.notify), int{drv::ControlCode(0)});
    QCOMPARE(nextByte(child.notify), -1);

    const QList<QJsonObject> list = records(readAll(child.out));
    QCOMPARE(typesOf(list), (QStringList{"start", "command", "command", "restore"}));
    QCOMPARE(list[2]["stopped"].toBool(), true);
    QCOMPARE(list[2]["data"].toInt(), 3);
    const QJsonArray writes = list[2]["writes"].toArray();
    QCOMPARE(writes.size(), 2);
    QVERIFY(ns(writes[1]["ns"]) - ns(writes[0]["ns"]) < 30'000'000'000LL);
    close(child.notify);
}

// A line that comes while a code holds the port is stamped as it comes: its record shows
// when it was read and how much later it ran.
void TestRun::lineReadDuringACodeShowsItsWait() {
    RunBench bench;
    bench.timing.pieces = {{1ms, "code 1 5ms\n"}, {2ms, "data 2\n"}};
    const RunResult result = bench.run({});
    QCOMPARE(result.status, exit_status::Ok);
    const QList<QJsonObject> list = records(result.out);
    QCOMPARE(typesOf(list), (QStringList{"start", "command", "command"}));
    QCOMPARE(ns(list[1]["read_ns"]), StartNs + 1'000'000);
    QCOMPARE(ns(list[1]["ns"]), StartNs + 1'000'000);
    QCOMPARE(ns(list[2]["read_ns"]), StartNs + 2'000'000);
    QCOMPARE(ns(list[2]["ns"]), StartNs + 6'000'000);
}

void TestRun::onsetRecordsComeAtTheFirstEdge_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("jsonl") << "jsonl";
    QTest::newRow("text") << "text";
}

// Each code and pulse gives an onset record at its first edge, before its own record; other
// lines give none.
void TestRun::onsetRecordsComeAtTheFirstEdge() {
    QFETCH(QString, format);
    RunBench bench;
    bench.timing.pieces = {{1ms, "code 3 2ms\npulse Data1 1ms\ndata 1\n"}};
    const RunResult result = bench.run({"--onset-records", "--format", format.toStdString()});
    QCOMPARE(result.status, exit_status::Ok);
    if (format == "text") {
        const QStringList lines = QString::fromStdString(result.out).split('\n');
        QCOMPARE(lines[1], QString("2026-12-22T07:40:00.001000+00:00 1000001000000 #1 onset | "
                                   "read 1000001000000"));
        QCOMPARE(lines[3], QString("2026-12-22T07:40:00.003000+00:00 1000003000000 #2 onset | "
                                   "read 1000001000000"));
        QVERIFY(lines[2].contains("#1 code 3 2ms"));
        return;
    }
    const QList<QJsonObject> list = records(result.out);
    QCOMPARE(typesOf(list),
             (QStringList{"start", "onset", "command", "onset", "command", "command"}));
    for (const qsizetype onset : {1, 3}) {
        QCOMPARE(list[onset]["line"], list[onset + 1]["line"]);
        QCOMPARE(ns(list[onset]["ns"]), ns(list[onset + 1]["writes"][0]["ns"]));
        QCOMPARE(list[onset]["time"], list[onset + 1]["writes"][0]["time"]);
        QCOMPARE(ns(list[onset]["read_ns"]), StartNs + 1'000'000);
    }
}

void TestRun::waitsForAnInput_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<StatusSteps>("inputs"); // µs from the start, Status bits
    QTest::addColumn<bool>("watch");
    QTest::addColumn<long long>("edgeUs"); // from the start; -1: timed out
    QTest::addColumn<long long>("doneUs"); // the status read that ended the wait

    // The line comes at 1 ms, just after "data 5" wrote the port at 1 ms; reads every 1 ms
    // from the wait's start.
    QTest::newRow("a level that comes")
        << "waitfor Status3=1 10ms" << StatusSteps{{0, 0}, {2500, 0x08}} << false << 3000LL
        << 3000LL;
    QTest::newRow("a level already there, at once")
        << "waitfor pin10=1" << StatusSteps{{0, 0x08}} << false << 1000LL << 1000LL;
    QTest::newRow("a level never reached: the timeout")
        << "waitfor Status3=1 5ms" << StatusSteps{{0, 0}} << false << -1LL << 6000LL;
    QTest::newRow("a falling edge")
        << "waitedge Status0 falling" << StatusSteps{{0, 0x01}, {4200, 0}} << false << 5000LL
        << 5000LL;
    QTest::newRow("a rising edge of a line already high: the next one")
        << "waitedge Status0 rising 20ms" << StatusSteps{{0, 0x01}, {2000, 0}, {3500, 0x01}}
        << false << 4000LL << 4000LL;
    QTest::newRow("any edge, with --watch: one status record for it")
        << "waitedge Status4 both 20ms" << StatusSteps{{0, 0}, {1700, 0x10}} << true << 2000LL
        << 2000LL;
    QTest::newRow("an edge of another line is none")
        << "waitedge Status4 both 3ms" << StatusSteps{{0, 0}, {1700, 0x01}} << true << -1LL
        << 4000LL;
}

// waitfor and waitedge read on the --interval grid from their start; the record tells the
// read that saw the line, the time since the last write, how it was sampled, or the timeout,
// and the run goes on.
void TestRun::waitsForAnInput() {
    QFETCH(QString, line);
    QFETCH(StatusSteps, inputs);
    QFETCH(bool, watch);
    QFETCH(long long, edgeUs);
    QFETCH(long long, doneUs);
    RunBench bench;
    auto timed = std::make_shared<TimedInputs>(bench.timing.fake);
    for (const auto& [at, levels] : inputs)
        timed->steps.emplace_back(std::chrono::microseconds(at), levels);
    bench.port.attach(timed);
    bench.timing.pieces = {{1ms, "data 5\n" + line.toStdString() + "\ndata 6\n"}};
    std::vector<std::string> args{"--interval", "1ms"};
    if (watch)
        args.emplace_back("--watch");
    const RunResult result = bench.run(args);
    QCOMPARE(result.status, exit_status::Ok);
    QList<QJsonObject> list = records(result.out);
    const qsizetype changes = std::count_if(
        list.begin(), list.end(), [](const QJsonObject& r) { return r["type"] == "status"; });
    QCOMPARE(changes, qsizetype(watch ? 1 : 0));
    if (watch) {
        const auto change = std::find_if(
            list.begin(), list.end(), [](const QJsonObject& r) { return r["type"] == "status"; });
        // The change that ends the wait comes just before the wait's record.
        QCOMPARE(ns((*change)["ns"]), StartNs + (edgeUs < 0 ? 2000 : edgeUs) * 1000);
        if (edgeUs >= 0)
            QCOMPARE((*(change + 1))["command"].toString(), line);
        list.erase(change);
    }
    QCOMPARE(typesOf(list), (QStringList{"start", "command", "command", "command"}));
    const QJsonObject& wait = list[2];
    QCOMPARE(wait["command"].toString(), line);
    QCOMPARE(ns(wait["ns"]), StartNs + 1'000'000);
    QCOMPARE(ns(wait["status_ns"]), StartNs + doneUs * 1000);
    QCOMPARE(wait["timeout"].toBool(), edgeUs < 0);
    QCOMPARE(wait.contains("edge_ns"), edgeUs >= 0);
    QCOMPARE(wait.contains("since_write_ns"), edgeUs >= 0);
    if (edgeUs >= 0) {
        QCOMPARE(ns(wait["edge_ns"]), StartNs + edgeUs * 1000);
        QCOMPARE(ns(wait["since_write_ns"]), (edgeUs - 1000) * 1000);
    }
    QCOMPARE(wait["by"].toString(), QString("poll"));
    QCOMPARE(ns(wait["interval_ns"]), 1'000'000LL);
    QCOMPARE(list[3]["command"].toString(), QString("data 6")); // the run goes on
    QCOMPARE(ns(list[3]["ns"]), StartNs + doneUs * 1000);
}

using Interrupts = std::vector<FedTiming::Interrupt>;
Q_DECLARE_METATYPE(Interrupts)

void TestRun::waitsForAckByItsInterrupt_data() {
    QTest::addColumn<bool>("simulated"); // --port sim; else a port without an IRQ
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Interrupts>("interrupts");
    QTest::addColumn<QString>("by");
    QTest::addColumn<int>("count");        // 0: none in the record
    QTest::addColumn<long long>("edgeUs"); // from the start; -1: timed out
    QTest::addColumn<bool>("noted");       // stderr says once that Status3 is polled

    // The wait starts at 1 ms, just after Data3=1 raised pin 10 through the plug: that rise
    // came before the wait and is no edge of it.
    QTest::newRow("by the interrupt, one edge")
        << true << QStringList{} << Interrupts{{3200us, 1}} << "irq" << 1 << 3200LL << false;
    QTest::newRow("merged edges are counted")
        << true << QStringList{} << Interrupts{{2500us, 3}} << "irq" << 3 << 2500LL << false;
    QTest::newRow("with --watch, by the interrupt")
        << true << QStringList{"--watch"} << Interrupts{{4100us, 1}} << "irq" << 1 << 4100LL
        << false;
    QTest::newRow("no interrupt: the timeout")
        << true << QStringList{} << Interrupts{{9ms, 1}} << "irq" << 0 << -1LL << false;
    QTest::newRow("--no-irq polls") << true << QStringList{"--no-irq"} << Interrupts{{3200us, 1}}
                                    << "poll" << 0 << -1LL << false;
    QTest::newRow("a port without an IRQ polls and says so")
        << false << QStringList{} << Interrupts{{3200us, 1}} << "poll" << 0 << 4000LL << true;
}

// waitedge Status3 rising waits for nAck's interrupt where the port has one: the edge is the
// wake, its count says how many edges merged into it, and the level is read from the port.
void TestRun::waitsForAckByItsInterrupt() {
    QFETCH(bool, simulated);
    QFETCH(QStringList, options);
    QFETCH(Interrupts, interrupts);
    QFETCH(QString, by);
    QFETCH(int, count);
    QFETCH(long long, edgeUs);
    QFETCH(bool, noted);
    RunBench bench;
    bench.timing.interrupts = interrupts;
    auto timed = std::make_shared<TimedInputs>(bench.timing.fake);
    timed->steps = {{0us, 0}, {3500us, 0x08}};
    if (!simulated) {
        bench.port.setIrq(false);
        bench.port.attach(timed);
    }
    const std::string wait = "waitedge Status3 rising 5ms";
    bench.timing.pieces = {{1ms, "Data3=1\n" + wait + "\n" + wait + "\n"}};
    std::vector<std::string> args{"--interval", "1ms"};
    if (simulated)
        args.insert(args.end(), {"--port", "sim"});
    for (const QString& option : options)
        args.push_back(option.toStdString());
    const RunResult result = bench.run(args);
    QCOMPARE(result.status, exit_status::Ok);
    QList<QJsonObject> list = records(result.out);
    list.removeIf([](const QJsonObject& r) { return r["type"] == "status"; });
    QCOMPARE(typesOf(list), (QStringList{"start", "command", "command", "command"}));
    const QJsonObject& record = list[2];
    QCOMPARE(record["command"].toString(), QString::fromStdString(wait));
    QCOMPARE(record["by"].toString(), by);
    QCOMPARE(record.contains("interval_ns"), by == "poll");
    QCOMPARE(record["count"].toInt(), count);
    QCOMPARE(record.contains("count"), count > 0);
    QCOMPARE(record["timeout"].toBool(), edgeUs < 0);
    if (edgeUs >= 0) {
        QCOMPARE(ns(record["edge_ns"]), StartNs + edgeUs * 1000);
        QCOMPARE(ns(record["since_write_ns"]), (edgeUs - 1000) * 1000);
        QCOMPARE(ns(record["status_ns"]), StartNs + edgeUs * 1000);
        QVERIFY(record["status"].toInt() & 0x08);
    }
    const QString note =
        QString::fromUtf8(fillText(cli_texts::WatchNoIrq, {milliseconds3(1ms)}).c_str());
    QCOMPARE(QString::fromStdString(result.err).count(note), noted ? 1 : 0);
}

using Pieces = std::vector<FedTiming::Piece>;
Q_DECLARE_METATYPE(Pieces)

namespace {

// A status record in short: µs from the start, how it came where the record says, the lines
// that rose (+) and fell (-).
QString statusSummary(const QJsonObject& record) {
    QString summary = QString::number((ns(record["ns"]) - StartNs) / 1000);
    if (record.contains("by"))
        summary += " " + record["by"].toString() +
                   (record.contains("count") ? QString::number(record["count"].toInt()) : "");
    for (const auto& line : record["rose"].toArray())
        summary += " +" + line.toString();
    for (const auto& line : record["fell"].toArray())
        summary += " -" + line.toString();
    return summary;
}

QStringList statusSummaries(const QList<QJsonObject>& list) {
    QStringList summaries;
    for (const QJsonObject& record : list)
        if (record["type"] == "status")
            summaries << statusSummary(record);
    return summaries;
}

// A port directory whose port 0 has `irq` ("7", "-1").
struct IrqRoot {
    explicit IrqRoot(const QString& irq) {
        const QString dir = root.path() + "/proc/sys/dev/parport/parport0";
        QDir().mkpath(dir);
        QFile file(dir + "/irq");
        if (!file.open(QIODevice::WriteOnly) || file.write((irq + "\n").toUtf8()) < 0)
            qFatal("irq file");
    }
    std::string path() const { return root.path().toStdString(); }
    QTemporaryDir root;
};

} // namespace

void TestRun::watchTakesAckByItsInterrupt_data() {
    QTest::addColumn<bool>("simulated"); // --port sim; else a port without an IRQ
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<Interrupts>("interrupts");
    QTest::addColumn<QStringList>("statuses"); // statusSummary of each status record
    QTest::addColumn<bool>("noted");           // stderr says once that Status3 is polled

    // Through the plug Data3 drives pin 10: a write that raises it is an interrupt too, taken
    // by the first wait after it, after the command's own read has seen the rise.
    const Pieces raisedThenWait{{1ms, "Data3=1\nwait 5ms\n"}};
    QTest::newRow("during a wait, merged edges counted")
        << true << QStringList{} << raisedThenWait << Interrupts{{3500us, 3}}
        << QStringList{"1000 poll +Status3", "1000 irq1 +Status3", "3500 irq3 +Status3"} << false;
    QTest::newRow("during a code")
        << true << QStringList{} << Pieces{{1ms, "code 8 3ms\n"}} << Interrupts{}
        << QStringList{"1000 irq1 +Status3", "4000 poll -Status3"} << false;
    // Low again at the read after the wake: it rose and fell.
    QTest::newRow("while waiting for input")
        << true << QStringList{} << Pieces{{1ms, "read\n"}, {6ms, "read\n"}}
        << Interrupts{{3200us, 2}} << QStringList{"3200 irq2 +Status3 -Status3"} << false;
    QTest::newRow("--no-irq: polled only")
        << true << QStringList{"--no-irq"} << raisedThenWait << Interrupts{{3500us, 3}}
        << QStringList{"1000 +Status3"} << false;
    QTest::newRow("no IRQ: polled only, said once")
        << false << QStringList{} << Pieces{{1ms, "wait 2ms\nwait 3ms\n"}}
        << Interrupts{{3500us, 1}} << QStringList{"4000 +Status3"} << true;
}

// run --watch takes nAck's interrupts during its waits, where the port has an IRQ: each wake
// gives its status record at once, with its count; the samples go on for the rest and say
// how they came.
void TestRun::watchTakesAckByItsInterrupt() {
    QFETCH(bool, simulated);
    QFETCH(QStringList, options);
    QFETCH(Pieces, pieces);
    QFETCH(Interrupts, interrupts);
    QFETCH(QStringList, statuses);
    QFETCH(bool, noted);
    RunBench bench;
    bench.timing.pieces = pieces;
    bench.timing.interrupts = interrupts;
    std::vector<std::string> args{"--watch", "--interval", "1ms"};
    if (simulated) {
        args.insert(args.end(), {"--port", "sim"});
    } else {
        auto timed = std::make_shared<TimedInputs>(bench.timing.fake);
        timed->steps = {{0us, 0}, {3500us, 0x08}};
        bench.port.setIrq(false);
        bench.port.attach(timed);
    }
    for (const QString& option : options)
        args.push_back(option.toStdString());
    const RunResult result = bench.run(args);
    QCOMPARE(result.status, exit_status::Ok);
    QCOMPARE(statusSummaries(records(result.out)), statuses);
    const QString note =
        QString::fromUtf8(fillText(cli_texts::WatchNoIrq, {milliseconds3(1ms)}).c_str());
    QCOMPARE(QString::fromStdString(result.err).count(note), noted ? 1 : 0);
    QVERIFY2(!QString::fromStdString(result.err).contains(cli_texts::RunIrqFailed.data()),
             result.err.c_str());
}

// The text log marks an interrupt's record as watch's text does.
void TestRun::watchedInterruptInText() {
    RunBench bench;
    bench.timing.pieces = {{1ms, "code 8 3ms\n"}};
    const RunResult result = bench.run({"--watch", "--port", "sim", "--format", "text"});
    QCOMPARE(result.status, exit_status::Ok);
    QVERIFY2(QString::fromStdString(result.out)
                 .contains(QString(" %1 status=8 +Status3 irq=1\n").arg(StartNs + 1'000'000)),
             result.out.c_str());
    QVERIFY2(QString::fromStdString(result.out)
                 .contains(QString(" %1 status=0 -Status3\n").arg(StartNs + 4'000'000)),
             result.out.c_str());
}

void TestRun::failedInterruptIsSaidOnceThenPolled_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("statuses");

    QTest::newRow("a wait") << "wait 7ms\n"
                            << QStringList{"5000 poll +Status3", "6000 poll -Status3",
                                           "8000 poll +Status3"};
    QTest::newRow("then waitedge polls")
        << "wait 5ms\nwaitedge Status3 rising 3ms\nwaitedge Status3 rising 1ms\n"
        << QStringList{"5000 poll +Status3", "6000 poll -Status3", "8000 poll +Status3"};
}

// A count that can no longer be taken during a wait is said once; the samples go on, and a
// later waitedge polls without saying more.
void TestRun::failedInterruptIsSaidOnceThenPolled() {
    QFETCH(QString, script);
    QFETCH(QStringList, statuses);
    int counter[2];
    QCOMPARE(pipe2(counter, O_NONBLOCK | O_CLOEXEC), 0);
    const IrqRoot root("7");
    RunBench bench;
    bench.root = root.path();
    // A short read of the count: EIO.
    bench.counter =
        InterruptCounter{&realPortSystem(), counter[0], InterruptCounter::Take::EventfdRead};
    auto timed = std::make_shared<TimedInputs>(bench.timing.fake);
    timed->steps = {{0us, 0}, {4500us, 0x08}, {5500us, 0}, {7500us, 0x08}};
    bench.port.attach(timed);
    bool broken = false;
    bench.timing.fake.afterSleep = [&](std::size_t) {
        if (!broken && bench.timing.fake.now() >= FakeTiming::Start + 2500us)
            broken = ::write(counter[1], "x", 1) == 1;
    };
    bench.timing.pieces = {{1ms, script.toStdString()}};
    const RunResult result = bench.run({"--watch", "--interval", "1ms"});
    ::close(counter[0]);
    ::close(counter[1]);
    QVERIFY(broken);
    QCOMPARE(result.status, exit_status::Ok);
    const QList<QJsonObject> list = records(result.out);
    QCOMPARE(statusSummaries(list), statuses);
    const QString err = QString::fromStdString(result.err);
    QCOMPARE(err.count("lptctl: "), 1);
    QVERIFY2(err.contains(cli_texts::RunIrqFailed.data()), result.err.c_str());
    if (!script.contains("waitedge"))
        return;
    const QJsonObject& edge = list[list.size() - 2];
    QCOMPARE(edge["command"].toString(), QString("waitedge Status3 rising 3ms"));
    QCOMPARE(edge["by"].toString(), QString("poll"));
    QCOMPARE(ns(edge["edge_ns"]), StartNs + 8'000'000);
    QCOMPARE(list.back()["by"].toString(), QString("poll"));
    QVERIFY(list.back()["timeout"].toBool());
}

void TestRun::linesDuringAnInterruptWaitAreReadAsTheyCome_data() {
    QTest::addColumn<QStringList>("options");
    QTest::newRow("without --watch") << QStringList{};
    QTest::newRow("with --watch") << QStringList{"--watch"};
}

// Lines that come while waitedge waits for the interrupt are read and stamped as they come,
// and run once the wait is over.
void TestRun::linesDuringAnInterruptWaitAreReadAsTheyCome() {
    QFETCH(QStringList, options);
    RunBench bench;
    bench.timing.pieces = {
        {1ms, "waitedge Status3 rising 10ms\n"}, {3ms, "data 1\n"}, {4500us, "data 2\n"}};
    bench.timing.interrupts = {{6ms, 1}};
    std::vector<std::string> args{"--port", "sim"};
    for (const QString& option : options)
        args.push_back(option.toStdString());
    const RunResult result = bench.run(args);
    QCOMPARE(result.status, exit_status::Ok);
    QList<QJsonObject> list = records(result.out);
    list.removeIf([](const QJsonObject& r) { return r["type"] == "status"; });
    QCOMPARE(typesOf(list), (QStringList{"start", "command", "command", "command"}));
    QCOMPARE(list[1]["by"].toString(), QString("irq"));
    QCOMPARE(ns(list[1]["edge_ns"]), StartNs + 6'000'000);
    QCOMPARE(list[2]["command"].toString(), QString("data 1"));
    QCOMPARE(ns(list[2]["read_ns"]), StartNs + 3'000'000);
    QCOMPARE(list[3]["command"].toString(), QString("data 2"));
    QCOMPARE(ns(list[3]["read_ns"]), StartNs + 4'500'000);
    QVERIFY(ns(list[2]["ns"]) >= StartNs + 6'000'000);
}

namespace {

// The next line of `fd`, or what came before ten seconds without a byte.
std::string nextLine(int fd) {
    std::string line;
    for (int byte = nextByte(fd); byte >= 0 && byte != '\n'; byte = nextByte(fd))
        line.push_back(char(byte));
    return line;
}

} // namespace

// Nobody reads the log while codes go out, nor stderr in the second row: every code still
// goes out, the overflow is said on stderr at once, and the log read at last tells how many
// records were lost where.
void TestRun::unreadLogNeverHoldsThePortUp_data() {
    QTest::addColumn<ErrPipe>("errPipe");
    QTest::newRow("stderr read") << ErrPipe::Empty;
    QTest::newRow("stderr full and unread") << ErrPipe::Full;
}

void TestRun::unreadLogNeverHoldsThePortUp() {
    QFETCH(const ErrPipe, errPipe);
    int input[2];
    QCOMPARE(pipe(input), 0);
    const RecordWriter::Bound bound{std::size_t{16} * 1024, 64};
    const Child child = startRun({"--restore"}, input[0], bound, errPipe);
    close(input[0]);
    constexpr int Codes = 600; // far more than the pipe and the queue hold
    std::string lines;
    for (int i = 0; i < Codes; ++i)
        lines += "code " + std::to_string(i % 200 + 1) + " 1ms\n";
    QVERIFY(writeAll(input[1], lines));
    for (int i = 0; i < Codes; ++i) {
        QCOMPARE(nextByte(child.notify), i % 200 + 1);
        QCOMPARE(nextByte(child.notify), 0);
    }
    std::string filler;
    for (std::size_t i = 0; i < child.errFiller.size(); ++i)
        filler.push_back(char(nextByte(child.err)));
    QCOMPARE(filler, child.errFiller);
    // Said while the run goes on, not at its end.
    const std::string overflow = nextLine(child.err);
    QVERIFY2(overflow.starts_with("lptctl: " + std::string(cli_texts::LogOverflow.substr(0, 40))),
             overflow.c_str());
    QVERIFY2(overflow.find("(64 записей или 1 МиБ)") != std::string::npos, overflow.c_str());

    close(input[1]);
    const QList<QJsonObject> list = records(readAll(child.out));
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Failure);
    const std::string err = readAll(child.err);
    QVERIFY2(err.find(fillText(cli_texts::RecordsLost, {std::string(cli_texts::TheLog), ""})
                          .substr(0, 30)) != std::string::npos,
             err.c_str());

    QCOMPARE(list.front()["type"].toString(), QString("start"));
    QCOMPARE(list.back()["type"].toString(), QString("restore"));
    int nextLine = 1;
    long long lost = 0;
    for (qsizetype i = 1; i + 1 < list.size(); ++i) {
        const QJsonObject& record = list[i];
        if (record["type"] == "lost") {
            QVERIFY(record["records"].toInt() > 0);
            QVERIFY(ns(record["ns"]) <= ns(record["to_ns"]));
            nextLine += record["records"].toInt();
            lost += record["records"].toInt();
            continue;
        }
        QCOMPARE(record["type"].toString(), QString("command"));
        QCOMPARE(record["line"].toInt(), nextLine++);
        QVERIFY(ns(record["read_ns"]) <= ns(record["ns"]));
    }
    QCOMPARE(nextLine, Codes + 1);
    QVERIFY(lost > 0);
    QVERIFY(err.find(std::to_string(lost)) != std::string::npos);
    close(child.notify);
}

// The log's reader goes while the run waits for lines: the run ends as on a stop, with its
// lines put back, and status 0.
void TestRun::closedOutputEndsTheRunWhileIdle() {
    int input[2];
    QCOMPARE(pipe(input), 0);
    const Child child = startRun({"--restore"}, input[0]);
    close(input[0]);
    QVERIFY(writeAll(input[1], "data 3\n"));
    QCOMPARE(nextByte(child.notify), 3);
    QCOMPARE(nextLine(child.out).substr(0, 16), std::string(R"({"type":"start",)"));
    close(child.out);
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Ok);
    QCOMPARE(nextByte(child.notify), 0); // the restore
    QCOMPARE(readAll(child.err), std::string());
    close(input[1]);
    close(child.notify);
}

// A stop while nobody reads a full log: the stopped code's record and the restore's are
// written all the same once the reader reads, and the status is 0.
void TestRun::stopWhileOutputIsBlocked() {
    int input[2];
    QCOMPARE(pipe(input), 0);
    const Child child = startRun({"--restore"}, input[0]);
    close(input[0]);
    constexpr int Sets = 1000; // records enough to fill the pipe several times
    std::string lines;
    for (int i = 0; i < Sets; ++i)
        lines += "data " + std::to_string(i % 100 + 100) + "\n";
    lines += "code 0x40 60s\n";
    QVERIFY(writeAll(input[1], lines));
    for (int i = 0; i < Sets; ++i)
        QCOMPARE(nextByte(child.notify), i % 100 + 100);
    QCOMPARE(nextByte(child.notify), 0x40);
    kill(child.pid, SIGTERM);
    QCOMPARE(nextByte(child.notify), 99 + 100); // back from the code
    const QList<QJsonObject> list = records(readAll(child.out));
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Ok);
    QCOMPARE(readAll(child.err), std::string());
    QCOMPARE(list.size(), qsizetype(Sets) + 3);
    QCOMPARE(list[Sets + 1]["stopped"].toBool(), true);
    QCOMPARE(list[Sets + 1]["command"].toString(), QString("code 0x40 60s"));
    QCOMPARE(list.back()["type"].toString(), QString("restore"));
    close(input[1]);
    close(child.notify);
}

// Opening a FIFO without a reader would block while the port is held: refused, nothing written.
void TestRun::vcdOntoFifoWithoutReaderIsRefused() {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath("diagram").toStdString();
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    RunBench bench;
    const RunResult result = bench.run({"--vcd", fifo}, "data 1\n");
    QCOMPARE(result.status, exit_status::Failure);
    QVERIFY(bench.writes.empty());
    QCOMPARE(result.out, std::string());
    QCOMPARE(result.err, "lptctl: " + fillText(cli_texts::VcdWithoutReader, {fifo}) +
                             std::string(cli_texts::NothingWritten) + "\n");
}

// A VCD that cannot be written is said at once with the reason, while the run goes on.
void TestRun::vcdToAFullDiskIsSaidAtOnce() {
    int input[2];
    QCOMPARE(pipe(input), 0);
    const Child child = startRun({"--vcd", "/dev/full"}, input[0]);
    close(input[0]);
    QCOMPARE(nextLine(child.err), "lptctl: " + fillText(cli_texts::VcdFailedBecause,
                                                        {"/dev/full", systemErrorText(ENOSPC)}));
    QVERIFY(writeAll(input[1], "data 5\n"));
    QCOMPARE(nextByte(child.notify), 5);
    close(input[1]);
    QCOMPARE(typesOf(records(readAll(child.out))), (QStringList{"start", "command"}));
    QCOMPARE(exitStatusUnlessHung(child.pid), exit_status::Failure);
    QCOMPARE(readAll(child.err), std::string());
    close(child.notify);
}

QTEST_GUILESS_MAIN(TestRun)
#include "tst_run.moc"
