#include "form.h"
#include "simulated_port.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <map>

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

// Counts the paint and palette events of each watched widget.
class RepaintCounter final : public QObject {
public:
    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        m_paints[widget] = 0;
        m_palettes[widget] = 0;
    }
    int paints(const QObject* widget) const { return m_paints.at(widget); }
    int palettes(const QObject* widget) const { return m_palettes.at(widget); }
    void reset() {
        for (auto& [widget, count] : m_paints)
            count = 0;
        for (auto& [widget, count] : m_palettes)
            count = 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_paints[watched];
        else if (event->type() == QEvent::PaletteChange)
            ++m_palettes[watched];
        return false;
    }

private:
    std::map<const QObject*, int> m_paints;
    std::map<const QObject*, int> m_palettes;
};

// A tick as the event loop delivers one, through the timer's own event.
void tick(QTimer* timer) {
    QTimerEvent event(timer->timerId());
    QCoreApplication::sendEvent(timer, &event);
}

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
    QTimer* timer = frm.findChild<QTimer*>(QStringLiteral("Timer1"));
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

    const int reads = port.count;
    for (int i = 0; i < 8; ++i)
        tick(timer);
    QVERIFY(port.count >= reads + 8);
    QVERIFY(flushRepaints());
    for (QWidget* widget : watched) {
        QVERIFY2(counter.paints(widget) == 0, qPrintable(widget->objectName()));
        QVERIFY2(counter.palettes(widget) == 0, qPrintable(widget->objectName()));
    }

    // D2 drives Status2 (pin 12) through the plug.
    simulated.Out32(port_address::Data, 0x04);
    tick(timer);
    QVERIFY(flushRepaints());
    QCOMPARE(dynamic_cast<const Indicator&>(*status2).colour(), colours::Yellow);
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
