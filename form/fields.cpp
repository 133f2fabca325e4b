/*
 * Turns line edits and a label into the clickable, accessible parts of the panel. Mouse events
 * pass through a ClickGesture, Space through a press flag, and a screen reader's toggle through
 * the accessible interface; on an output all three end in the same clicked() signal. A field's
 * background colour is its state: black means low and other colours mean high, and both the
 * accessible name and the check-box state are derived from it.
 */
#include "fields.h"

#include "qt_text.h"
#include "texts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

void ClickGesture::press(const QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
}

bool ClickGesture::release(const QMouseEvent* event, const QRect& area) {
    if (event->button() != Qt::LeftButton)
        return false;
    // The press is forgotten even when the release falls outside, so one press yields at most one
    // click.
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
    // Only the address is kept, so the line must outlive the field.
    m_line = &line;
    setAccessibleDescription(qtText(line.clickable ? texts::OutputUse : texts::InputUse));
    describeLevel();
}

void Field::setColour(Colour colour) {
    if (colour == m_colour)
        return;
    const bool wasHigh = m_colour != colours::Black;
    m_colour = colour;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, QColor::fromRgb(colour));
    setPalette(palette);
    describeLevel();
    // Only a switch between black and another colour changes the check box. Going from one
    // non-black colour to another repaints the field and sends no event.
    if (m_line && wasHigh != (colour != colours::Black)) {
        QAccessible::State changed;
        // In this event the bit says that the checked state changed, not what it became; the
        // listener reads the new value through state().
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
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
    // Space on an output is kept from the line edit. Auto-repeat does not arm the flag, so a Space
    // already held when the focus arrives cannot become a click.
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
    // Accepted after the base class has run, so that the release does not travel on to the parent
    // widget.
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

namespace {

// A check box, checked while the line is high: what a reader announces for a two-state control.
// An output's box can be toggled; an input's is read-only.
class IndicatorAccessible final : public QAccessibleWidget {
public:
    explicit IndicatorAccessible(Field* field)
        : QAccessibleWidget(field, QAccessible::CheckBox) {}

    // The colour is read at each query, so the answer cannot lag behind what is drawn.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = field()->colour() != colours::Black;
        state.readOnly = !output(field());
        state.editable = false;
        return state;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (output(field()))
            names.prepend(toggleAction());
        return names;
    }

    void doAction(const QString& name) override {
        // Emits the signal a mouse click would, so the toggle takes the same path through the
        // connected handler.
        if (name == toggleAction() && output(field()))
            emit field()->clicked();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    static bool output(const Field* field) { return field->line()->clickable; }
    Field* field() const { return static_cast<Field*>(widget()); }
};

// Returning null lets Qt go on looking, so an entry field, which has no line, ends up with the
// ordinary line edit interface.
QAccessibleInterface* indicatorInterface(const QString& className, QObject* object) {
    if (className != QLatin1String("Field"))
        return nullptr;
    auto* field = static_cast<Field*>(object);
    return field->line() ? new IndicatorAccessible(field) : nullptr;
}

} // namespace

void installIndicatorAccessibility() {
    // The static initialiser runs once per process, so further windows do not install the factory
    // again.
    static const bool installed = [] {
        QAccessible::installFactory(indicatorInterface);
        return true;
    }();
    (void)installed;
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
    // Qt sends press, release, double-click, release. Clearing the flag here makes the second
    // release count for nothing, so a double-click is one click.
    m_click.doubleClick();
}

void Picture::mouseReleaseEvent(QMouseEvent* event) {
    if (m_click.release(event, rect()))
        emit clicked();
}

void Picture::setPictures(const QPixmap& plain, const QPixmap& doubleSize) {
    m_plain = plain;
    m_doubleSize = doubleSize;
    // A ratio of 2 makes 370 pixels cover 185 logical ones, so both pictures fill the same area
    // when drawn at (0, 0).
    m_doubleSize.setDevicePixelRatio(2.0);
    // The label gets the plain picture for its size hint; paintEvent() does the drawing and picks
    // between the two.
    setPixmap(plain);
}

void Picture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool sharp = devicePixelRatioF() > 1.0 && !m_doubleSize.isNull();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QPoint(0, 0), sharp ? m_doubleSize : m_plain);
}
