#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

// Waits for the next message box to open, lets `look` see it while it is up, then clicks one
// of its buttons.
class MessageBoxWatch {
public:
    using Look = std::function<void(QMessageBox& box)>;

    void answerWith(QMessageBox::StandardButton answer, Look look = {}) {
        m_look = std::move(look);
        QTimer::singleShot(0, [this, answer] { answerNow(answer); });
    }

    bool seen = false;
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
            QTimer::singleShot(10, [this, answer] { answerNow(answer); });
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
        box->button(answer)->click();
    }

    Look m_look;
};
