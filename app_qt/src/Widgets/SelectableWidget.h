#pragma once
// The base of a list row that becomes selected by a mouse click.
//
// A press of any mouse button inside the row's rectangle (edges included)
// arms it; a release inside the rectangle while armed calls select(); every
// release disarms it. Since a drag's release goes to the widget that took the
// press, pressing on one row and releasing elsewhere selects nothing. The
// mouse events stay accepted and do not travel to the parent.
//
// select() and deselect() set the state and emit selected() / deselected()
// every time, also when the state does not change. GUI thread only.

#include <QWidget>

class SelectableWidget : public QWidget {
    Q_OBJECT
public:
    explicit SelectableWidget(QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }

signals:
    void selected();
    void deselected();

public slots:
    void select();
    void deselect();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_selected = false;
    bool m_pressed = false;
};
