#include "fields.h"

#include "form.h"
#include "texts.h"

#include <QFocusEvent>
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

void Field::showLine(const Line& line) {
    m_line = &line;
    setAccessibleDescription(qtText(line.clickable ? texts::OutputUse : texts::InputUse));
    describeLevel();
}

void Field::setColour(Colour colour) {
    if (colour == m_colour)
        return;
    m_colour = colour;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, QColor::fromRgb(colour));
    setPalette(palette);
    describeLevel();
}

// Setting the name tells assistive technology that it changed.
void Field::describeLevel() {
    if (!m_line)
        return;
    const auto level = m_colour == colours::Black ? texts::LevelLow : texts::LevelHigh;
    setAccessibleName(QStringLiteral("%1, %2 %3: %4")
                          .arg(qtText(m_line->field), qtText(texts::PinWord))
                          .arg(m_line->pin)
                          .arg(qtText(level)));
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

void Field::keyPressEvent(QKeyEvent* event) {
    if (m_line && m_line->clickable && event->key() == Qt::Key_Space) {
        if (!event->isAutoRepeat())
            m_spacePressed = true;
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void Field::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    event->accept();
    // A held key repeats as press/release pairs; only the real release counts.
    if (event->isAutoRepeat())
        return;
    emit keyReleased();
    if (event->key() == Qt::Key_Space && m_spacePressed) {
        m_spacePressed = false;
        emit clicked();
    }
}

// A Space pressed before the focus moved here is no click of this field.
void Field::focusOutEvent(QFocusEvent* event) {
    m_spacePressed = false;
    QLineEdit::focusOutEvent(event);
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
