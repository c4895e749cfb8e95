// ItemScrollWidget over a small table model: rows by type, what each row
// shows of its cells, refreshes, queued check writes and clicks.
#include "Widgets/ItemScrollWidget.h"

#include "Widgets/BenchModel.h"
#include "Widgets/DeviceWidget.h"
#include "Widgets/GroupWidget.h"
#include "Widgets/TestWidget.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

using namespace widgettest;
using QtUI::Adapter;
using QtUI::BenchModel;

// A cell whose answers the test sets; it records the check writes it
// receives and answers them with `accept`.
struct Cell : Adapter {
    QVariant shown;
    QVariant tip;
    // The first cell of a row decides its widget: 1 gives a TestWidget, 2 a GroupWidget, 3 a
    // DeviceWidget, and 0 gives the row no widget at all.
    int rowType = 0;
    int check = -1; // -1: no check state
    QVariant id;
    bool enabled = true;
    bool checkable = false;
    bool accept = true;
    // One entry per call of setChecked(), in order and with refused writes included, so a
    // non-empty vector tells a waiting test that the queued write has run.
    std::vector<int> writes;

    QVariant display() const override { return shown; }
    QVariant toolTip() const override { return tip; }
    QVariant type() const override { return rowType; }
    // A negative check becomes an invalid QVariant, which keeps "no check state" apart from
    // Qt::Unchecked, whose value is 0.
    QVariant checkState() const override { return check < 0 ? QVariant() : QVariant(check); }
    QVariant testId() const override { return id; }
    bool isEnabled() const override { return enabled; }
    bool isCheckable() const override { return checkable; }
    // Records the state but leaves `check` alone, so even after an accepted write checkState()
    // still answers what the test last set.
    bool setChecked(int state) override
    {
        writes.push_back(state);
        return accept;
    }
};

// Builds column 0 of a row. With the defaults the cell is enabled and not checkable, and its check
// of -1 means it reports no check state.
QSharedPointer<Cell> header(int rowType, const QString& text, bool checkable = false, int check = -1)
{
    QSharedPointer<Cell> cell(new Cell);
    cell->rowType = rowType;
    cell->shown = text;
    cell->checkable = checkable;
    cell->check = check;
    return cell;
}

// Builds a cell for column 1 (onscreen) or column 2 (offscreen). Its rowType stays 0, which does
// no harm there because the type is taken from the header cell.
QSharedPointer<Cell> checkCell(bool checked, bool accept = true)
{
    QSharedPointer<Cell> cell(new Cell);
    cell->checkable = true;
    cell->check = checked ? Qt::Checked : Qt::Unchecked;
    cell->accept = accept;
    return cell;
}

// The major text travels as the display value and the minor one as the tool tip. The cell stays
// uncheckable, which makes a test row show its result panel instead of its check panel. An invalid
// `major` stands for a result that does not exist.
QSharedPointer<Cell> resultCell(const QVariant& major, const QString& minor)
{
    QSharedPointer<Cell> cell(new Cell);
    cell->shown = major;
    cell->tip = minor;
    return cell;
}

class TableModel : public BenchModel {
public:
    // The model shares the cells with the test instead of copying them, so a test that keeps its
    // pointer can change a field later. The widgets follow such a change after refreshAll();
    // calling setRows() again would rebuild them.
    void setRows(const std::vector<std::vector<QSharedPointer<Cell>>>& table)
    {
        // The rows may change only between the begin and end calls. An attached list rebuilds its
        // column in answer to this reset, so by endResetModel() the new rows must be complete.
        beginResetModel();
        rows.clear();
        for (const auto& cells : table) {
            QVector<QSharedPointer<Adapter>> row;
            for (const QSharedPointer<Cell>& cell : cells)
                row.append(cell);
            rows.append(row);
        }
        endResetModel();
    }
    using BenchModel::refreshAll;
};

class ItemScrollWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useLanguage("is", {});
        // A fixed size before the rows are laid out, since several tests click at positions
        // computed from the layout.
        list.resize(900, 600);
    }
    // On the first call the model is filled before the list knows it, so the rows come from
    // setModel() and not from a reset signal. settle() comes last because isVisible() and click
    // positions need a list that is shown and laid out.
    void show(const std::vector<std::vector<QSharedPointer<Cell>>>& table)
    {
        model.setRows(table);
        list.setModel(&model);
        settle(&list);
    }
    // Looks a child up by object name and type. It yields null when either does not match, and the
    // callers use the result unchecked, so renaming a part in the widget makes these tests crash
    // rather than fail. Name T where more than QWidget is needed, such as QLabel for text().
    template <class T = QWidget> T* part(QWidget* row, const char* name)
    {
        return row->findChild<T*>(QString::fromLatin1(name));
    }

    // Declared before the list so that it is destroyed after it: the list never outlives this
    // model.
    TableModel model;
    ItemScrollWidget list;
};

TEST_F(ItemScrollWidgetTest, RowsFollowTheRowTypes)
{
    show({{header(3, "cpu")},
          {header(2, "group", true, Qt::Checked)},
          {header(1, "test_a"), checkCell(true), checkCell(false)},
          {header(1, "test_b"), checkCell(false)},
          {header(0, "nothing")}});
    // Five model rows give four widgets, because the row of type 0 is left out. It stands last, so
    // widget positions 0 to 3 still equal the model rows.
    ASSERT_EQ(list.count(), 4);
    EXPECT_TRUE(qobject_cast<DeviceWidget*>(list.widgetAt(0)));
    EXPECT_TRUE(qobject_cast<GroupWidget*>(list.widgetAt(1)));
    EXPECT_TRUE(qobject_cast<TestWidget*>(list.widgetAt(2)));
    EXPECT_TRUE(qobject_cast<TestWidget*>(list.widgetAt(3)));
    auto* group = qobject_cast<GroupWidget*>(list.widgetAt(1));
    EXPECT_TRUE(group->isChecked());
    EXPECT_EQ(group->modelIndex(), model.index(1, 0));

    // Another reset rebuilds the column.
    model.setRows({{header(1, "only"), checkCell(true)}});
    // The list was not told about the new table directly; the reset alone took it from four
    // widgets to one. Appending instead of rebuilding would give five.
    ASSERT_EQ(list.count(), 1);
    EXPECT_TRUE(qobject_cast<TestWidget*>(list.widgetAt(0)));
}

TEST_F(ItemScrollWidgetTest, AReplacedModelNoLongerReachesTheRows)
{
    show({{header(3, "cpu")}, {header(3, "gpu")}});
    TableModel other;
    other.setRows({{header(2, "group")}});
    list.setModel(&other);
    ASSERT_EQ(list.count(), 1);
    // The list now shows `other`. Were it still connected to the first model, this reset would
    // turn its single GroupWidget into three DeviceWidgets.
    model.setRows({{header(3, "a")}, {header(3, "b")}, {header(3, "c")}});
    EXPECT_EQ(list.count(), 1);
    EXPECT_TRUE(qobject_cast<GroupWidget*>(list.widgetAt(0)));
}

TEST_F(ItemScrollWidgetTest, CheckableOnscreenCellWithoutOffscreenCell)
{
    // The row ends after column 1. The missing column 2 must hide the offscreen box while the
    // check panel around it stays visible.
    show({{header(1, "test_a"), checkCell(true)}});
    auto* row = qobject_cast<TestWidget*>(list.widgetAt(0));
    ASSERT_TRUE(row);
    EXPECT_TRUE(part(row, "checkPanel")->isVisible());
    EXPECT_TRUE(part(row, "onscreenCheckWidget")->isVisible());
    EXPECT_FALSE(part(row, "offscreenCheckWidget")->isVisible());
    EXPECT_FALSE(part(row, "resultPanel")->isVisible());
    EXPECT_TRUE(row->isOnscreenChecked());
    // The row reports column 0 of its model row, although the check state it shows comes from
    // column 1.
    EXPECT_EQ(row->modelIndex(), model.index(0, 0));
}

TEST_F(ItemScrollWidgetTest, ResultRowsShowBothResultsUnlessTheSecondIsInvalid)
{
    // Columns 1 and 2 hold the onscreen and offscreen results. In the second row column 2 exists
    // but has an invalid display value, which must hide its widget just as if there were no
    // result.
    show({{header(1, "test_a"), resultCell("12.5", "fps"), resultCell("3.25", "ms")},
          {header(1, "test_b"), resultCell("7", "fps"), resultCell(QVariant(), "")}});
    auto* both = qobject_cast<TestWidget*>(list.widgetAt(0));
    auto* one = qobject_cast<TestWidget*>(list.widgetAt(1));
    ASSERT_TRUE(both && one);
    for (TestWidget* row : {both, one}) {
        EXPECT_FALSE(part(row, "checkPanel")->isVisible());
        EXPECT_TRUE(part(row, "resultPanel")->isVisible());
        EXPECT_FALSE(part(row, "onscreenArrowLabel")->isVisible());
    }
    EXPECT_EQ(part<QLabel>(both, "onscreenMajorLabel")->text(), "12.5");
    EXPECT_EQ(part<QLabel>(both, "onscreenMinorLabel")->text(), "fps");
    EXPECT_EQ(part<QLabel>(both, "offscreenMajorLabel")->text(), "3.25");
    EXPECT_EQ(part<QLabel>(both, "offscreenMinorLabel")->text(), "ms");
    EXPECT_TRUE(part(both, "offscreenResultWidget")->isVisible());
    EXPECT_FALSE(part(one, "offscreenResultWidget")->isVisible());
}

TEST_F(ItemScrollWidgetTest, RefreshFollowsTheCellsAndKeepsTheWidgets)
{
    QSharedPointer<Cell> device = header(3, "cpu", true, Qt::Unchecked);
    QSharedPointer<Cell> test = header(1, "test_a");
    QSharedPointer<Cell> onscreen = checkCell(false);
    show({{device}, {test, onscreen}});
    QWidget* first = list.widgetAt(0);
    QWidget* second = list.widgetAt(1);
    auto* row = qobject_cast<TestWidget*>(second);
    EXPECT_FALSE(row->isOnscreenChecked());

    // Plain field writes send no signal, so the widgets keep the old states until refreshAll()
    // announces the change.
    device->check = Qt::Checked;
    device->shown = "cpu renamed";
    onscreen->check = Qt::Checked;
    model.refreshAll();
    // Same pointers as before: a refresh updates the widgets in place, whereas a reset replaces
    // them. `row` therefore stays usable below.
    EXPECT_EQ(list.widgetAt(0), first);
    EXPECT_EQ(list.widgetAt(1), second);
    EXPECT_TRUE(row->isOnscreenChecked());
    EXPECT_TRUE(first->findChild<QRadioButton*>()->isChecked());

    // A disabled row keeps the check states it had.
    test->enabled = false;
    // The cell now says unchecked while the widget still shows checked, so the two differ and the
    // last expectation can tell a skipped update from a performed one.
    onscreen->check = Qt::Unchecked;
    model.refreshAll();
    EXPECT_FALSE(row->isEnabled());
    EXPECT_TRUE(row->isOnscreenChecked());

    // An empty model announces no rows: nothing to refresh.
    TableModel empty;
    ItemScrollWidget other;
    other.setModel(&empty);
    empty.refreshAll();
    EXPECT_EQ(other.count(), 0);
}

TEST_F(ItemScrollWidgetTest, RefusedClickFlipsBackAfterTheQueuedWrite)
{
    QSharedPointer<Cell> onscreen = checkCell(false, /*accept=*/false);
    QSharedPointer<Cell> offscreen = checkCell(false);
    show({{header(1, "test_a"), onscreen, offscreen}});
    auto* row = qobject_cast<TestWidget*>(list.widgetAt(0));
    ASSERT_TRUE(row);

    click(&list, centreIn(&list, part(row, "onscreenCheckWidget")));
    // The write waits for the event loop: the box shows checked until then.
    EXPECT_TRUE(row->isOnscreenChecked());
    EXPECT_TRUE(onscreen->writes.empty());
    ASSERT_TRUE(waitUntil([&] { return !onscreen->writes.empty(); }));
    // The cell answered false, so the box has returned to unchecked by the time the write is seen.
    EXPECT_FALSE(row->isOnscreenChecked());
    // Both columns are written on every toggle.
    EXPECT_EQ(onscreen->writes, std::vector<int>{Qt::Checked});
    // The offscreen box was not clicked, so its write carries its present state, 0, beside the
    // onscreen write of 2.
    EXPECT_EQ(offscreen->writes, std::vector<int>{Qt::Unchecked});
    EXPECT_FALSE(row->isOffscreenChecked());
}

TEST_F(ItemScrollWidgetTest, RefusedGroupUnchecksAndDeviceWritesAreSent)
{
    QSharedPointer<Cell> group = header(2, "group", true, Qt::Unchecked);
    group->accept = false;
    QSharedPointer<Cell> device = header(3, "cpu", true, Qt::Unchecked);
    device->enabled = true;
    show({{device}, {group}});
    auto* groupRow = qobject_cast<GroupWidget*>(list.widgetAt(1));
    ASSERT_TRUE(groupRow);
    // The click lands in the middle of the whole row, not on a named part: the group row itself
    // toggles.
    click(&list, centreIn(&list, groupRow));
    EXPECT_TRUE(groupRow->isChecked());
    ASSERT_TRUE(waitUntil([&] { return !group->writes.empty(); }));
    EXPECT_EQ(group->writes, std::vector<int>{Qt::Checked});
    EXPECT_FALSE(groupRow->isChecked());

    auto* radio = list.widgetAt(0)->findChild<QRadioButton*>();
    ASSERT_TRUE(radio);
    radio->click();
    ASSERT_TRUE(waitUntil([&] { return !device->writes.empty(); }));
    EXPECT_EQ(device->writes, std::vector<int>{Qt::Checked});
}

TEST_F(ItemScrollWidgetTest, ResetBetweenClickAndWriteDropsTheWrite)
{
    QSharedPointer<Cell> onscreen = checkCell(false);
    show({{header(1, "test_a"), onscreen}});
    auto* row = qobject_cast<TestWidget*>(list.widgetAt(0));
    click(&list, centreIn(&list, part(row, "onscreenCheckWidget")));
    // The row is deleted before its queued write runs; a new one of the same
    // kind takes its place.
    QSharedPointer<Cell> replacement = checkCell(false);
    model.setRows({{header(1, "test_b"), replacement}});
    // Lets the queued write run (bounded; nothing is expected to arrive).
    waitUntil([] { return false; }, 200);
    // The test's own pointer keeps the old cell alive after the reset, so its record can still be
    // read. The replacement sits at the same row and column, which would catch a write that was
    // addressed by position alone.
    EXPECT_TRUE(onscreen->writes.empty());
    EXPECT_TRUE(replacement->writes.empty());
}

TEST_F(ItemScrollWidgetTest, DescriptionClickCarriesTheRowIndexAfterTheClick)
{
    show({{header(1, "test_a"), checkCell(true)}, {header(1, "test_b"), checkCell(true)}});
    QSignalSpy description(&list, &ItemScrollWidget::descriptionClicked);
    auto* row = qobject_cast<TestWidget*>(list.widgetAt(1));
    click(&list, centreIn(&list, part(row, "descriptionPanel")));
    // Still zero straight after the click, because the signal is delivered through the event loop.
    // The spy has to exist before the click to make this count meaningful.
    EXPECT_EQ(description.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return description.count() == 1; }));
    // The second row is clicked so that the expected index differs from that of the first row.
    EXPECT_EQ(description.at(0).at(0).toModelIndex(), model.index(1, 0));
}

} // namespace
