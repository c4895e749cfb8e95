/*
 * Adds a single selection to the scrolling column. Each row's selected signal leads to onSelect,
 * which records the current and previous row, tells the receivers and then deselects the others.
 */
#include "Widgets/SelectableScrollWidget.h"

#include "Widgets/SelectableWidget.h"

SelectableScrollWidget::SelectableScrollWidget(QWidget* parent) : ScrollWidget(parent)
{
    // Receivers may queue currentItemChanged; its argument type must be known.
    qRegisterMetaType<SelectableWidget*>("SelectableWidget*");
}

void SelectableScrollWidget::addWidget(SelectableWidget* widget)
{
    // This method and clear() hide the base class's non-virtual ones; call them through this type,
    // so that m_items matches the rows in the layout.
    ScrollWidget::addWidget(widget);
    m_items.append(widget);
    connect(widget, &SelectableWidget::selected, this, &SelectableScrollWidget::onSelect);
}

void SelectableScrollWidget::clear()
{
    ScrollWidget::clear();
    m_items.clear();
    m_current = nullptr;
    m_previous = nullptr;
}

void SelectableScrollWidget::setCurrentRow(int row)
{
    if (row < 0 || row >= m_items.size()) {
        if (m_items.isEmpty())
            return;
        row = 0;
    }
    m_items[row]->select();
}

SelectableWidget* SelectableScrollWidget::currentItem() const
{
    return m_current;
}

void SelectableScrollWidget::onSelect()
{
    m_previous = m_current;
    // sender() names the row whose signal is being handled, so onSelect must be reached through a
    // signal and not called directly.
    m_current = qobject_cast<SelectableWidget*>(sender());
    emit currentItemChanged(m_current, m_previous);
    emit currentRowChanged(m_items.indexOf(m_current));
    for (SelectableWidget* item : m_items) {
        if (item != m_current)
            item->deselect();
    }
}
