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

    Colour colour() const override { return m_colour; }
    void setColour(Colour colour) override;

signals:
    void clicked();
    void keyReleased();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    Colour m_colour = colours::Black;
    ClickGesture m_click;
};

// The picture: drawn as it is from the top-left corner, clickable.
class Picture final : public QLabel {
    Q_OBJECT

public:
    explicit Picture(QWidget* parent);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ClickGesture m_click;
};
