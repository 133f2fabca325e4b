#include "fields.h"

#include <QKeyEvent>
#include <QMouseEvent>

void ClickGesture::press(const QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

bool ClickGesture::release(const QMouseEvent* event, const QRect& area) {
    if (event->button() != Qt::LeftButton)
        return false;
    const bool click = m_pressed && area.contains(event->position().toPoint());
    m_pressed = false;
    return click;
}

Field::Field(QWidget* parent)
    : QLineEdit(parent) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, QColor::fromRgb(m_colour));
    setPalette(palette);
}

void Field::setColour(Colour colour) {
    if (colour == m_colour)
        return;
    m_colour = colour;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, QColor::fromRgb(colour));
    setPalette(palette);
}

void Field::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    m_click.press(event);
}

void Field::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    m_click.doubleClick();
}

void Field::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (m_click.release(event, rect()))
        emit clicked();
}

void Field::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    event->accept();
    // A held key repeats as press/release pairs; only the real release counts.
    if (!event->isAutoRepeat())
        emit keyReleased();
}

Picture::Picture(QWidget* parent)
    : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setCursor(Qt::PointingHandCursor);
}

void Picture::mousePressEvent(QMouseEvent* event) {
    m_click.press(event);
}

void Picture::mouseDoubleClickEvent(QMouseEvent*) {
    m_click.doubleClick();
}

void Picture::mouseReleaseEvent(QMouseEvent* event) {
    if (m_click.release(event, rect()))
        emit clicked();
}
