#pragma once
// A ScrollWidget of SelectableWidget rows of which at most one is selected.
//
// Every selection of a row, by a click or by setCurrentRow, also of the row
// that is current already, makes it the current item, emits
// currentItemChanged(current, previous) and currentRowChanged(its position),
// and then deselects every other row in list order. Receivers of the signals
// thus see the new current item while the old one still shows as selected.
// setCurrentRow with a row outside 0 .. count - 1 selects row 0, or does
// nothing on an empty list. clear() deletes the rows and forgets the current
// and previous item. GUI thread only; the row connections are direct. The
// signal's pointer type is registered, so receivers may queue it.

#include "Widgets/ScrollWidget.h"

#include <QVector>

class SelectableWidget;

class SelectableScrollWidget : public ScrollWidget {
    Q_OBJECT
public:
    explicit SelectableScrollWidget(QWidget* parent = nullptr);

    void addWidget(SelectableWidget* widget);
    void clear();
    void setCurrentRow(int row);
    SelectableWidget* currentItem() const;

signals:
    void currentItemChanged(SelectableWidget* current, SelectableWidget* previous);
    void currentRowChanged(int currentRow);

private slots:
    void onSelect();

private:
    QVector<SelectableWidget*> m_items;
    SelectableWidget* m_current = nullptr;
    SelectableWidget* m_previous = nullptr;
};
