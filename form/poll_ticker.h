#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <cstdint>

// Ticks on fixed deadlines of the monotonic clock: first, first + period, first + 2 period...
// A late wake-up does not move the deadlines after it, and deadlines that passed while the thread
// was busy (in a tick handler too) give one tick when it is free again, not one each.
class PollTicker final : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC

    explicit PollTicker(std::chrono::nanoseconds period, QObject* parent = nullptr);
    ~PollTicker() override;
    PollTicker(const PollTicker&) = delete;
    PollTicker& operator=(const PollTicker&) = delete;

    std::chrono::nanoseconds period() const { return m_period; }
    bool isActive() const { return m_active; }
    // Deadlines that gave no tick of their own since the last start.
    std::uint64_t skippedTicks() const { return m_skipped; }

    void start(); // the first tick one period from now
    void startAt(Clock::time_point first);
    void stop(); // what is due and not yet taken is dropped

signals:
    void ticked();

private:
    void takeExpirations();

    std::chrono::nanoseconds m_period;
    int m_fd;
    QSocketNotifier m_notifier;
    bool m_active = false;
    bool m_ticking = false;
    std::uint64_t m_skipped = 0;
};
