// ScrollWidget and SelectableScrollWidget with real rows, offscreen.
#include "Widgets/ScrollWidget.h"
#include "Widgets/SelectableScrollWidget.h"
#include "Widgets/SelectableWidget.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace widgettest;

// Returned without a parent. addWidget() puts the row under the scroll area's widget, which then
// owns it; a row that is never added has to be deleted by the caller.
QWidget* fixedRow(int height)
{
    auto* row = new QWidget;
    row->setFixedHeight(height);
    return row;
}

// Reaches the layout by its object name, since the list's own count() and widgetAt() hide the
// spacer. Null if the name does not match.
QVBoxLayout* rowLayout(ScrollWidget& list)
{
    return list.findChild<QVBoxLayout*>(QStringLiteral("verticalLayout"));
}

TEST(ScrollWidget, RowsInOrderThenTheSpacerStackedAtTheTop)
{
    ScrollWidget list;
    list.resize(300, 400);
    std::vector<QWidget*> rows;
    for (int i = 0; i < 3; ++i) {
        rows.push_back(fixedRow(30));
        list.addWidget(rows.back());
    }
    // Geometry is valid only after the layout has run, so this has to precede the position checks.
    settle(&list);

    QVBoxLayout* layout = rowLayout(list);
    ASSERT_NE(layout, nullptr);
    // Three rows and the spacer behind them.
    ASSERT_EQ(layout->count(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layout->itemAt(i)->widget(), rows[i]);
        EXPECT_EQ(list.widgetAt(i), rows[i]);
        // Tops of 0, 30 and 60: no margin above and no gap between rows. The spacer takes up the
        // remaining height; without it the rows would be spread over the list.
        EXPECT_EQ(rows[i]->geometry().top(), 30 * i) << "row " << i;
        EXPECT_EQ(rows[i]->parentWidget(), list.scrollArea()->widget());
    }
    EXPECT_NE(layout->itemAt(3)->spacerItem(), nullptr);
    EXPECT_EQ(list.count(), 3);
}

TEST(ScrollWidget, WidgetAtOutsideTheRowsIsNone)
{
    ScrollWidget list;
    for (int i = 0; i < 3; ++i)
        list.addWidget(fixedRow(20));
    // Index 3 is the interesting one: the layout has an item there, the spacer, but it is not a
    // row. Index 4 lies just past the layout.
    for (int index : {-1, 3, 4, 100})
        EXPECT_EQ(list.widgetAt(index), nullptr) << "index " << index;
}

TEST(ScrollWidget, ClearDeletesTheRowsAndKeepsTheSpacer)
{
    ScrollWidget list;
    // Clearing a list that never had rows must leave the spacer in place as well.
    list.clear();
    EXPECT_EQ(list.count(), 0);
    ASSERT_EQ(rowLayout(list)->count(), 1);

    // A QPointer turns null when its object is destroyed. No event loop runs before the checks, so
    // clear() has to delete the rows at once rather than later.
    QPointer<QWidget> first = fixedRow(20);
    QPointer<QWidget> second = fixedRow(20);
    list.addWidget(first);
    list.addWidget(second);
    list.clear();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(list.count(), 0);
    ASSERT_EQ(rowLayout(list)->count(), 1);
    EXPECT_NE(rowLayout(list)->itemAt(0)->spacerItem(), nullptr);

    // A row added after clearing goes in front of the kept spacer, at position 0 again.
    QWidget* next = fixedRow(20);
    list.addWidget(next);
    EXPECT_EQ(list.widgetAt(0), next);
    EXPECT_EQ(rowLayout(list)->itemAt(0)->widget(), next);
}

TEST(ScrollWidget, ScrolledCarriesValueOverMaximum)
{
    ScrollWidget list;
    list.resize(300, 200);
    for (int i = 0; i < 20; ++i)
        list.addWidget(fixedRow(50));
    settle(&list);
    QScrollBar* bar = list.scrollArea()->verticalScrollBar();
    // 20 rows of 50 pixels need 1000 in a list 200 high. The bar gets its range from the layout,
    // which may take a pass of the event loop.
    ASSERT_TRUE(waitUntil([bar] { return bar->maximum() > 0; }));

    // Connected after the range has settled, so the two setValue() calls below account for exactly
    // two signals.
    QSignalSpy scrolled(&list, &ScrollWidget::scrolled);
    const int maximum = bar->maximum();
    // Integer division: with a maximum of 800 the value is 266 and the signal carries 266 / 800 =
    // 0.3325, not a third. The expectation repeats the same division.
    bar->setValue(maximum / 3);
    bar->setValue(maximum);
    ASSERT_EQ(scrolled.count(), 2);
    EXPECT_DOUBLE_EQ(scrolled.at(0).at(0).toDouble(), double(maximum / 3) / maximum);
    EXPECT_DOUBLE_EQ(scrolled.at(1).at(0).toDouble(), 1.0);

    // The rows go away: the range shrinks to 0 and the value to 0, which
    // reports 0 / 0.
    list.clear();
    ASSERT_TRUE(waitUntil([bar] { return bar->maximum() == 0; }));
    // A lower bound, because the shrinking range may report more than once; the last report is the
    // one that counts.
    ASSERT_GE(scrolled.count(), 3);
    // Receivers of scrolled() must expect NaN from an empty list. It equals nothing, itself
    // included, so it takes isnan() to check it.
    EXPECT_TRUE(std::isnan(scrolled.last().at(0).toDouble()));
}

TEST(ScrollWidget, ResizedCarriesTheNewSize)
{
    ScrollWidget list;
    list.resize(300, 500);
    settle(&list);
    // Created after settle() so that the sizes of the first showing are not recorded.
    QSignalSpy resized(&list, &ScrollWidget::resized);
    list.resize(520, 640);
    ASSERT_TRUE(waitUntil([&resized] { return resized.count() > 0; }));
    EXPECT_EQ(resized.last().at(0).toSize(), QSize(520, 640));
}

// A list of four selectable rows of 40 pixels, shown.
class SelectableList : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.resize(300, 400);
        for (int i = 0; i < 4; ++i) {
            auto* row = new SelectableWidget;
            row->setFixedHeight(40);
            rows.push_back(row);
            list.addWidget(row);
        }
        settle(&list);
    }

    // Asks the rows themselves and not the list, so a row left selected beside the current one is
    // noticed.
    int selectedCount() const
    {
        int count = 0;
        for (SelectableWidget* row : rows)
            count += row->isSelected() ? 1 : 0;
        return count;
    }

    SelectableScrollWidget list;
    // Borrowed pointers in list order; the list owns the rows. After list.clear() they dangle and
    // must not be used.
    std::vector<SelectableWidget*> rows;
};

TEST_F(SelectableList, RowOutsideTheListSelectsTheFirst)
{
    // 4 is the first position past the end. From the second pass on, row 0 is already current, yet
    // one signal of each kind is still expected: selecting the current row again is reported.
    for (int row : {-1, 4, 9}) {
        QSignalSpy items(&list, &SelectableScrollWidget::currentItemChanged);
        QSignalSpy positions(&list, &SelectableScrollWidget::currentRowChanged);
        list.setCurrentRow(row);
        ASSERT_EQ(items.count(), 1) << "row " << row;
        EXPECT_EQ(items.at(0).at(0).value<SelectableWidget*>(), rows[0]);
        ASSERT_EQ(positions.count(), 1);
        EXPECT_EQ(positions.at(0).at(0).toInt(), 0);
        EXPECT_EQ(list.currentItem(), rows[0]);
        EXPECT_TRUE(rows[0]->isSelected());
        EXPECT_EQ(selectedCount(), 1);
    }
}

TEST_F(SelectableList, ReceiversSeeTheOldRowStillSelected)
{
    list.setCurrentRow(1);
    // Starts false, so the test also fails if the signal never comes.
    bool previousStillSelected = false;
    QObject::connect(&list, &SelectableScrollWidget::currentItemChanged,
                     [&](SelectableWidget*, SelectableWidget* previous) {
                         previousStillSelected = previous && previous->isSelected();
                     });
    // The signal is sent before the old row is deselected. The lambda runs inside this call, sees
    // rows[1] still selected, and by the return the selection has moved to rows[2].
    list.setCurrentRow(2);
    EXPECT_TRUE(previousStillSelected);
    EXPECT_FALSE(rows[1]->isSelected());
    EXPECT_EQ(list.currentItem(), rows[2]);
}

TEST_F(SelectableList, ClickingTheCurrentRowSelectsItAgain)
{
    list.setCurrentRow(1);
    QSignalSpy items(&list, &SelectableScrollWidget::currentItemChanged);
    QSignalSpy positions(&list, &SelectableScrollWidget::currentRowChanged);
    // Held by pointer because a QSignalSpy can be neither copied nor moved into a vector.
    std::vector<std::unique_ptr<QSignalSpy>> deselected;
    for (SelectableWidget* row : rows)
        deselected.push_back(std::make_unique<QSignalSpy>(row, &SelectableWidget::deselected));

    click(&list, centreIn(&list, rows[1]));

    ASSERT_EQ(items.count(), 1);
    EXPECT_EQ(items.at(0).at(0).value<SelectableWidget*>(), rows[1]);
    // Current and previous are the same row here, so receivers cannot assume that the two differ.
    EXPECT_EQ(items.at(0).at(1).value<SelectableWidget*>(), rows[1]);
    ASSERT_EQ(positions.count(), 1);
    EXPECT_EQ(positions.at(0).at(0).toInt(), 1);
    // The three other rows receive deselected() although none of them was selected; the clicked
    // row does not.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(deselected[i]->count(), i == 1 ? 0 : 1) << "row " << i;
    EXPECT_EQ(selectedCount(), 1);
}

TEST_F(SelectableList, AnyButtonSelectsARow)
{
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        // A different row for each button, so every click has to move the selection.
        const int row = button == Qt::LeftButton ? 0 : button == Qt::RightButton ? 1 : 2;
        click(&list, centreIn(&list, rows[row]), button);
        EXPECT_EQ(list.currentItem(), rows[row]) << "button " << button;
        EXPECT_EQ(selectedCount(), 1);
    }
}

TEST_F(SelectableList, PressOnOneRowReleaseOnAnotherSelectsNothing)
{
    QSignalSpy items(&list, &SelectableScrollWidget::currentItemChanged);
    // press() returns the widget that took the press. The release goes to that same widget with a
    // position over another row, as Qt delivers it while a button is held.
    QWidget* grabber = press(&list, centreIn(&list, rows[2]));
    release(grabber, &list, centreIn(&list, rows[3]));
    EXPECT_EQ(items.count(), 0);
    EXPECT_EQ(selectedCount(), 0);
    EXPECT_EQ(list.currentItem(), nullptr);

    // The release disarmed the row: a release alone selects nothing either.
    release(grabber, &list, centreIn(&list, rows[2]));
    EXPECT_EQ(items.count(), 0);
}

TEST_F(SelectableList, ClearLeavesNoCurrentItem)
{
    list.setCurrentRow(2);
    list.clear();
    EXPECT_EQ(list.currentItem(), nullptr);
    EXPECT_EQ(list.count(), 0);

    QSignalSpy items(&list, &SelectableScrollWidget::currentItemChanged);
    // With rows present, -1 falls back to the first row; without any there is nothing to select
    // and no signal.
    list.setCurrentRow(-1);
    list.setCurrentRow(0);
    EXPECT_EQ(items.count(), 0);

    auto* row = new SelectableWidget;
    list.addWidget(row);
    list.setCurrentRow(0);
    ASSERT_EQ(items.count(), 1);
    // Previous is null, not the row that was current before clear(), since that row has been
    // deleted.
    EXPECT_EQ(items.at(0).at(1).value<SelectableWidget*>(), nullptr);
}

} // namespace
