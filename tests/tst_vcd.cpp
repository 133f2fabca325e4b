/*
 * Checks the VCD output in two ways. Register writes go through a VcdWriter into a string, and
 * readVcd turns that text back into changes that are compared with the table's, so writer and
 * reader are tested against each other. The tables pin down which tick a change lands on when
 * several fall into the same one. A second test feeds timescale texts to parseVcdTimescale and
 * checks the tick or the error text.
 */
#include "cli_texts.h"
#include "fill_text.h"
#include "vcd.h"
#include "vcd_reader.h"

#include <QTest>
#include <sstream>

using namespace std::chrono_literals;
using Clock = Timing::Clock;

namespace {

// A write of the data register, `at` from the document's start.
struct DataAt {
    std::chrono::nanoseconds at;
    // The whole register, one bit per wire: going from 1 to 3 raises Data1 and leaves Data0 high.
    int value;
};

// Not zero, so that stamps have to be counted from the document's start: a write at Start + 1500
// ns belongs to tick 1 of 1 us.
constexpr Clock::time_point Start{1000s};

} // namespace

// QTest keeps table cells as QVariant, so each type of its own used in addColumn and QFETCH has to
// be declared here.
Q_DECLARE_METATYPE(std::vector<DataAt>)
Q_DECLARE_METATYPE(std::vector<VcdChange>)
Q_DECLARE_METATYPE(std::chrono::nanoseconds)

class TestVcd : public QObject {
    Q_OBJECT

private slots:
    // QTest pairs a slot with the one of the same name plus _data and runs it once per row.
    void changesOnTheirTicks_data();
    void changesOnTheirTicks();
    void parsesTheTimescale_data();
    void parsesTheTimescale();
};

void TestVcd::changesOnTheirTicks_data() {
    QTest::addColumn<std::chrono::nanoseconds>("tick");
    QTest::addColumn<std::vector<DataAt>>("writes");
    QTest::addColumn<QString>("timescale");
    QTest::addColumn<std::vector<VcdChange>>("changes");

    using W = std::vector<DataAt>;
    using C = std::vector<VcdChange>;
    QTest::newRow("1 us: the tick it falls in")
        << std::chrono::nanoseconds{1us} << W{{1500ns, 1}, {7999ns, 0}} << "1 us"
        << C{{1, "Data0", true}, {7, "Data0", false}};
    QTest::newRow("one wire twice in a tick: the next tick")
        << std::chrono::nanoseconds{1us} << W{{2000ns, 1}, {2300ns, 0}} << "1 us"
        << C{{2, "Data0", true}, {3, "Data0", false}};
    // The four changes from 2000 ns take ticks 2, 3, 4 and 5. The one at 3500 ns would fall in
    // tick 3, but Data0 is already at 5, so it gets 6. At 9000 ns the time has caught up and tick
    // 9 is used as it is.
    QTest::newRow("four in a tick, and the one after follows on")
        << std::chrono::nanoseconds{1us}
        << W{{2000ns, 1}, {2100ns, 0}, {2200ns, 1}, {2300ns, 0}, {3500ns, 1}, {9000ns, 0}} << "1 us"
        << C{{2, "Data0", true},  {3, "Data0", false}, {4, "Data0", true},
             {5, "Data0", false}, {6, "Data0", true},  {9, "Data0", false}};
    QTest::newRow("two wires in a tick share it")
        << std::chrono::nanoseconds{1us} << W{{2000ns, 1}, {2300ns, 3}} << "1 us"
        << C{{2, "Data0", true}, {2, "Data1", true}};
    // Tick 0 holds the start values, so a change at 300 ns cannot be put there without hiding
    // them.
    QTest::newRow("in the tick of the start values: one later")
        << std::chrono::nanoseconds{1us} << W{{300ns, 1}} << "1 us" << C{{1, "Data0", true}};
    // The repeated 1 at 2100 ns is no change; if it took tick 3, the fall at 2200 ns would come
    // out on 4.
    QTest::newRow("a write that changes nothing takes no tick")
        << std::chrono::nanoseconds{1us} << W{{2000ns, 1}, {2100ns, 1}, {2200ns, 0}} << "1 us"
        << C{{2, "Data0", true}, {3, "Data0", false}};
    QTest::newRow("1 ns: as the clock gives it")
        << std::chrono::nanoseconds{1ns} << W{{1500ns, 1}, {1501ns, 0}} << "1 ns"
        << C{{1500, "Data0", true}, {1501, "Data0", false}};
    QTest::newRow("1 ns, the same time twice")
        << std::chrono::nanoseconds{1ns} << W{{1500ns, 1}, {1500ns, 0}} << "1 ns"
        << C{{1500, "Data0", true}, {1501, "Data0", false}};
    // Stamps round down: 1234 ns is 123 ticks of 10 ns.
    QTest::newRow("10 ns") << std::chrono::nanoseconds{10ns} << W{{1234ns, 1}} << "10 ns"
                           << C{{123, "Data0", true}};
    QTest::newRow("100 ns") << std::chrono::nanoseconds{100ns} << W{{1234ns, 1}} << "100 ns"
                            << C{{12, "Data0", true}};
}

// Each change on the tick its time falls in; none hidden behind another of its wire.
void TestVcd::changesOnTheirTicks() {
    QFETCH(std::chrono::nanoseconds, tick);
    QFETCH(std::vector<DataAt>, writes);
    QFETCH(QString, timescale);
    QFETCH(std::vector<VcdChange>, changes);

    std::ostringstream out;
    VcdWriter vcd(out, VcdWriter::allLines(), tick);
    vcd.start(Start, std::chrono::system_clock::now(), 0, 0, 0);
    for (const DataAt& write : writes)
        vcd.update(Start + write.at, Register::Data, write.value);
    // The end is the last write's own time, which may lie before the last stamp used: with writes
    // at 2000 and 2300 ns it falls in tick 2, while the last change stands on 3 and the closing
    // stamp must be 4. A row needs at least one write, as back() is taken here.
    vcd.finish(Start + writes.back().at);

    const VcdDocument document = readVcd(out.str());
    QVERIFY(document.valid);
    QCOMPARE(QString::fromStdString(document.timescale), timescale);
    QVERIFY(document.changes == changes);
    QCOMPARE(document.initial.at("Data0"), false);
    // The last stamp lies past the last change, so that viewers show the last levels.
    QVERIFY(out.str().ends_with('#' + std::to_string(changes.back().time + 1) + '\n'));
}

void TestVcd::parsesTheTimescale_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::chrono::nanoseconds>("tick");
    QTest::addColumn<bool>("valid");

    QTest::newRow("1ns") << "1ns" << std::chrono::nanoseconds{1} << true;
    QTest::newRow("10ns") << "10ns" << std::chrono::nanoseconds{10} << true;
    QTest::newRow("100ns") << "100ns" << std::chrono::nanoseconds{100} << true;
    QTest::newRow("1us") << "1us" << std::chrono::nanoseconds{1000} << true;
    QTest::newRow("a unit the stamps do not resolve")
        << "1ms" << std::chrono::nanoseconds{} << false;
    // The document itself says "1 us" with a space, but the text given to the parser must have
    // none.
    QTest::newRow("a space") << "1 us" << std::chrono::nanoseconds{} << false;
}

void TestVcd::parsesTheTimescale() {
    QFETCH(QString, text);
    QFETCH(std::chrono::nanoseconds, tick);
    QFETCH(bool, valid);

    const Parsed<std::chrono::nanoseconds> parsed = parseVcdTimescale(text.toStdString());
    QCOMPARE(parsed.value.has_value(), valid);
    // A rejected row's tick is a filler and is not compared; the error must quote the text as it
    // was given.
    if (valid)
        QCOMPARE(*parsed.value, tick);
    else
        QCOMPARE(parsed.error, fillText(cli_texts::BadVcdTimescale, {text.toStdString()}));
}

QTEST_GUILESS_MAIN(TestVcd)
#include "tst_vcd.moc"
