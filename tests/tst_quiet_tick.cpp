#include "form.h"
#include "qt_text.h"
#include "repaint_counter.h"
#include "simulated_port.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// Passes every call on and counts the status reads: one per tick.
class StatusReads final : public PortAccess {
public:
    explicit StatusReads(PortAccess& inner)
        : m_inner(inner) {}

    void Out32(std::uint16_t port, std::uint8_t value) override { m_inner.Out32(port, value); }
    std::uint8_t Inp32(std::uint16_t port) override {
        if (port == port_address::Status)
            ++count;
        return m_inner.Inp32(port);
    }

    int count = 0;

private:
    PortAccess& m_inner;
};

} // namespace

class QuietTickTest : public QObject {
    Q_OBJECT

private slots:
    void unchangedTickRepaintsNothing();
};

void QuietTickTest::unchangedTickRepaintsNothing() {
    SimulatedPort simulated;
    simulated.attach(std::make_shared<LoopbackPlug>());
    StatusReads port(simulated);
    TFrm frm(port, {});
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    PollTicker* timer = frm.findChild<PollTicker*>(QStringLiteral("Timer1"));
    QVERIFY(timer && timer->isActive());

    std::vector<QWidget*> watched;
    watched.reserve(LineMap.size() + 1);
    for (const Line& line : LineMap)
        watched.push_back(frm.component(qtText(line.field)));
    QWidget* edit3 = frm.component(QStringLiteral("Edit3"));
    watched.push_back(edit3);
    QWidget* status2 = frm.component(QStringLiteral("Status2"));

    // A label away from every field: once its repaint is through, so is every repaint queued
    // before it.
    QWidget* sentinel = frm.component(QStringLiteral("Label18"));
    RepaintCounter counter;
    counter.watch(sentinel);
    for (QWidget* widget : watched)
        counter.watch(widget);
    const auto flushRepaints = [&] {
        const int before = counter.paints(sentinel);
        sentinel->update();
        return QTest::qWaitFor([&] { return counter.paints(sentinel) > before; });
    };

    // Settled: a few ticks of the window's own timer have run and been painted.
    const int settled = port.count + 3;
    QTRY_VERIFY(port.count >= settled);
    QVERIFY(flushRepaints());
    counter.reset();

    // Eight ticks of the window's own poll that find nothing new.
    const int reads = port.count;
    QTRY_VERIFY(port.count >= reads + 8);
    QVERIFY(flushRepaints());
    for (QWidget* widget : watched) {
        QVERIFY2(counter.paints(widget) == 0, qPrintable(widget->objectName()));
        QVERIFY2(counter.palettes(widget) == 0, qPrintable(widget->objectName()));
    }

    // D2 drives Status2 (pin 12) through the plug.
    simulated.Out32(port_address::Data, 0x04);
    QTRY_COMPARE(dynamic_cast<const Indicator&>(*status2).colour(), colours::Yellow);
    QVERIFY(flushRepaints());
    QCOMPARE(static_cast<QLineEdit*>(edit3)->text(), QStringLiteral("4"));
    for (QWidget* widget : watched) {
        const bool affected = widget == status2 || widget == edit3;
        QVERIFY2((counter.paints(widget) > 0) == affected, qPrintable(widget->objectName()));
        QVERIFY2(counter.palettes(widget) == (widget == status2 ? 1 : 0),
                 qPrintable(widget->objectName()));
    }
}

QTEST_MAIN(QuietTickTest)
#include "tst_quiet_tick.moc"
