#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <functional>

// Waits for the next message box to open, lets `look` see it while it is up, then clicks one
// of its buttons. Gives up, leaving `seen` false, when no box opens within its patience.
class MessageBoxWatch {
public:
    using Look = std::function<void(QMessageBox& box)>;

    static constexpr std::chrono::milliseconds RetryPeriod{10};
    static constexpr std::chrono::milliseconds DefaultPatience{5000};

    explicit MessageBoxWatch(std::chrono::milliseconds patience = DefaultPatience)
        : m_triesLeft(static_cast<int>(patience / RetryPeriod)) {}

    void answerWith(QMessageBox::StandardButton answer, Look look = {}) {
        m_look = std::move(look);
        QTimer::singleShot(0, &m_timers, [this, answer] { answerNow(answer); });
    }

    bool seen = false;
    bool answered = false; // false when the box had no such button: then it was closed unanswered
    bool gaveUp = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    Qt::WindowModality modality = Qt::NonModal;
    QStringList buttons; // as shown, without the mnemonic's "&"

private:
    void answerNow(QMessageBox::StandardButton answer) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            if (m_triesLeft-- > 0)
                QTimer::singleShot(RetryPeriod, &m_timers, [this, answer] { answerNow(answer); });
            else
                gaveUp = true;
            return;
        }
        seen = true;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        defaultButton = box->standardButton(box->defaultButton());
        modality = box->windowModality();
        for (const QAbstractButton* button : box->buttons())
            buttons << button->text().remove(QLatin1Char('&'));
        buttons.sort();
        if (m_look)
            m_look(*box);
        if (QAbstractButton* button = box->button(answer)) {
            answered = true;
            button->click();
        } else {
            box->reject(); // not left open for a test to wait on
        }
    }

    Look m_look;
    int m_triesLeft;
    QObject m_timers; // the retries are aimed at it, so they end with the watcher
};
