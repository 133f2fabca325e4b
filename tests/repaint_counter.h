/*
 * An event filter installed on each watched widget tallies its paint and palette-change events as
 * they arrive, before the widget handles them. Tests read the tallies per widget or summed, and
 * zero them between steps.
 */
#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <map>

// Counts the paint and palette events of each watched widget while it lives.
class RepaintCounter final : public QObject {
public:
    RepaintCounter() = default;
    // The window and every widget in it.
    explicit RepaintCounter(QWidget* window) {
        watch(window);
        // The search is recursive but runs once, so widgets created later need their own watch()
        // call.
        for (QWidget* widget : window->findChildren<QWidget*>())
            watch(widget);
    }
    ~RepaintCounter() override {
        // A widget destroyed earlier has left a null QPointer and is skipped.
        for (const QPointer<QWidget>& widget : m_watched)
            if (widget)
                widget->removeEventFilter(this);
    }
    RepaintCounter(const RepaintCounter&) = delete;
    RepaintCounter& operator=(const RepaintCounter&) = delete;

    // Watching a widget again sets its counts back to zero.
    void watch(QWidget* widget) {
        widget->installEventFilter(this);
        m_watched.push_back(widget);
        m_counts[widget] = {};
    }

    // Throws std::out_of_range for a widget that was never watched.
    int paints(const QObject* widget) const { return m_counts.at(widget).paints; }
    int palettes(const QObject* widget) const { return m_counts.at(widget).palettes; }
    int totalPaints() const {
        int total = 0;
        for (const auto& [widget, counts] : m_counts)
            total += counts.paints;
        return total;
    }
    int totalPalettes() const {
        int total = 0;
        for (const auto& [widget, counts] : m_counts)
            total += counts.palettes;
        return total;
    }
    void reset() {
        // Entries are zeroed, not erased, so paints() and palettes() still find them.
        for (auto& [widget, counts] : m_counts)
            counts = {};
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_counts[watched].paints;
        else if (event->type() == QEvent::PaletteChange)
            ++m_counts[watched].palettes;
        // False lets the event go on to the widget, which still repaints normally.
        return false;
    }

private:
    struct Counts {
        int paints = 0;
        int palettes = 0;
    };
    QList<QPointer<QWidget>> m_watched;
    std::map<const QObject*, Counts> m_counts;
};
