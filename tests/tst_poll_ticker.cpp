#include "poll_ticker.h"

#include <QSignalSpy>
#include <QTest>
#include <chrono>

using namespace std::chrono_literals;

class PollTickerTest : public QObject {
    Q_OBJECT

private slots:
    void ticksUntilStopped();
    void missedDeadlinesGiveOneTick();
    void busyTickIsNotReentered();
    void stopDropsWhatIsDue();
};

void PollTickerTest::ticksUntilStopped() {
    PollTicker ticker(1ms);
    QSignalSpy ticks(&ticker, &PollTicker::ticked);
    QVERIFY(!ticker.isActive());
    ticker.start();
    QVERIFY(ticker.isActive());
    QTRY_VERIFY(ticks.count() >= 3);
    ticker.stop();
    QVERIFY(!ticker.isActive());
}

// Ten deadlines are already past when the ticker starts, as after a loop blocked that long:
// one tick for them all, and the ticker knows how many it skipped.
void PollTickerTest::missedDeadlinesGiveOneTick() {
    constexpr auto Period = 41ms;
    PollTicker ticker(Period);
    QSignalSpy ticks(&ticker, &PollTicker::ticked);
    ticker.startAt(PollTicker::Clock::now() - 10 * Period);
    QVERIFY(ticks.wait());
    QCOMPARE(ticks.count(), 1);
    QVERIFY2(ticker.skippedTicks() >= 10, QByteArray::number(qulonglong(ticker.skippedTicks())));

    // The grid goes on: the next deadline gives the next tick.
    QVERIFY(ticks.wait());
    QCOMPARE(ticks.count(), 2);
}

// A tick handler that runs its own event loop over several deadlines (a message box, say) is not
// entered again; those deadlines give one tick once it returns.
void PollTickerTest::busyTickIsNotReentered() {
    constexpr auto Period = 5ms;
    PollTicker ticker(Period);
    int depth = 0;
    int deepest = 0;
    int ticks = 0;
    connect(&ticker, &PollTicker::ticked, this, [&] {
        ++ticks;
        deepest = std::max(deepest, ++depth);
        if (ticks == 1)
            QTest::qWait(int(4 * Period / 1ms));
        --depth;
    });
    ticker.start();
    QTRY_VERIFY(ticks >= 2);
    QCOMPARE(deepest, 1);
    QVERIFY2(ticker.skippedTicks() >= 2, QByteArray::number(qulonglong(ticker.skippedTicks())));
    ticker.stop();
}

void PollTickerTest::stopDropsWhatIsDue() {
    constexpr auto Period = 41ms;
    PollTicker ticker(Period);
    QSignalSpy ticks(&ticker, &PollTicker::ticked);
    ticker.startAt(PollTicker::Clock::now() - 3 * Period);
    ticker.stop();
    QVERIFY(!ticks.wait(int(3 * Period / 1ms)));

    ticker.start();
    QVERIFY(ticks.wait());
    QCOMPARE(ticks.count(), 1);
}

QTEST_GUILESS_MAIN(PollTickerTest)
#include "tst_poll_ticker.moc"
