/*
 * Turns a press and a release inside the row into select(). The signals let a subclass recolour
 * itself and a containing list react; m_pressed lasts from press to release, m_selected until the
 * next change.
 */
#include "Widgets/SelectableWidget.h"

#include <QMouseEvent>

SelectableWidget::SelectableWidget(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
}

void SelectableWidget::select()
{
    // The state is set before the signal, so a directly connected slot already sees it in
    // isSelected().
    m_selected = true;
    emit selected();
}

void SelectableWidget::deselect()
{
    m_selected = false;
    emit deselected();
}

void SelectableWidget::mousePressEvent(QMouseEvent* event)
{
    if (rect().contains(event->pos()))
        m_pressed = true;
}

void SelectableWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed && rect().contains(event->pos()))
        select();
    m_pressed = false;
}
