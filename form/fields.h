#pragma once

#include "panel_view.h"

#include <QLabel>
#include <QLineEdit>

class QMouseEvent;

// A click as the panel counts it: the left button pressed and released inside the widget.
// The second press of a double-click does not start one.
class ClickGesture {
public:
    void press(const QMouseEvent* event);
    void doubleClick() { m_pressed = false; }
    bool release(const QMouseEvent* event, const QRect& area);

private:
    bool m_pressed = false;
};

// A single-line field of the window: an indicator (its background is its state) or an entry.
class Field final : public QLineEdit, public Indicator {
    Q_OBJECT

public:
    explicit Field(QWidget* parent);

    // Makes the field the indicator of this line: it tells assistive technology the line, its
    // pin and its level, and on an output Space released after its press counts as a click.
    void showLine(const Line& line);
    // The line this field shows; null for an entry field.
    const Line* line() const { return m_line; }

    Colour colour() const override { return m_colour; }
    void setColour(Colour colour) override;

signals:
    void clicked();
    void keyReleased();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void describeLevel();

    Colour m_colour = colours::Black;
    ClickGesture m_click;
    const Line* m_line = nullptr;
    bool m_spacePressed = false;
};

// Assistive technology meets an indicator as a check box, checked while the line is high: an
// output's with a Toggle action, an input's read-only; neither as editable text.
void installIndicatorAccessibility();

// The picture: drawn from the top-left corner, clickable. On a screen of device-pixel ratio
// above 1 it draws the picture made at twice the size, so that it stays sharp.
class Picture final : public QLabel {
    Q_OBJECT

public:
    explicit Picture(QWidget* parent);
    void setPictures(const QPixmap& plain, const QPixmap& doubleSize);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    ClickGesture m_click;
    QPixmap m_plain;
    QPixmap m_doubleSize;
};
