/*
 * Turns the rows of an item model into row widgets and carries the user's clicks back to the
 * model. A reset builds the widgets through the create methods, which use the same update methods
 * that onDataChanged runs later, so first fill and refresh follow the same rules. In the other
 * direction a row's signal is queued, reaches one of the on... methods and ends in setData on the
 * model or in a signal for the view. Since setData may refresh or even delete the row that caused
 * it, those methods hold guarded pointers and read what they need before writing.
 */
#include "Widgets/ItemScrollWidget.h"

#include "Widgets/DeviceWidget.h"
#include "Widgets/GroupWidget.h"
#include "Widgets/TestWidget.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QPointer>

namespace {

// The values must match what the model stores under kRowTypeRole. A cell without that role reads
// as 0, which matches none of them.
enum RowType { TestRow = 1, GroupRow = 2, DeviceRow = 3 };

constexpr int kRowTypeRole = Qt::UserRole;
constexpr int kTestIdRole = Qt::UserRole + 1;

// A missing value converts to 0, which is Unchecked. PartiallyChecked (1) counts as not checked as
// well.
bool cellChecked(const QModelIndex& index)
{
    return index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

bool cellCheckable(const QModelIndex& index)
{
    return index.flags().testFlag(Qt::ItemIsUserCheckable);
}

bool cellEnabled(const QModelIndex& index)
{
    return index.flags().testFlag(Qt::ItemIsEnabled);
}

// A cell without data for the role gives an empty string, so callers that must tell "no value"
// from "empty" test isValid() on the data themselves.
QString text(const QModelIndex& index, int role = Qt::DisplayRole)
{
    return index.data(role).toString();
}

std::string stdText(const QModelIndex& index, int role = Qt::DisplayRole)
{
    return text(index, role).toStdString();
}

QVariant checkValue(bool checked)
{
    return QVariant(int(checked ? Qt::Checked : Qt::Unchecked));
}

} // namespace

ItemScrollWidget::ItemScrollWidget(QWidget* parent) : ScrollWidget(parent) {}

ItemScrollWidget::~ItemScrollWidget() = default;

void ItemScrollWidget::setModel(QAbstractItemModel* model)
{
    // A replaced model no longer reaches the rows.
    if (m_model)
        m_model->disconnect(this);
    m_model = model;
    // Builds the rows at once, as the new model need not send a reset of its own.
    modelReset();
    if (!model)
        return;
    bool success = connect(model, &QAbstractItemModel::dataChanged, this, &ItemScrollWidget::onDataChanged);
    // The &= operator does not short-circuit, so all the connections are tried even after one
    // fails. Q_ASSERT_X vanishes in release builds, where Q_UNUSED keeps the variable from raising
    // a warning.
    success &= bool(connect(model, &QAbstractItemModel::rowsInserted, this, &ItemScrollWidget::rowsInserted));
    success &= bool(connect(model, &QAbstractItemModel::rowsRemoved, this, &ItemScrollWidget::rowsRemoved));
    success &= bool(connect(model, &QAbstractItemModel::modelReset, this, &ItemScrollWidget::modelReset));
    Q_ASSERT_X(success, "ItemScrollWidget::setModel", "success");
    Q_UNUSED(success);
}

void ItemScrollWidget::rowsInserted(const QModelIndex&, int, int) {}

void ItemScrollWidget::rowsRemoved(const QModelIndex&, int, int) {}

void ItemScrollWidget::modelReset()
{
    if (!m_model)
        return;
    // The old rows go first, so that the new ones are added in model order from position 0, the
    // order onDataChanged counts on.
    clear();
    for (int r = 0; r < m_model->rowCount(QModelIndex()); ++r) {
        const QModelIndex index = m_model->index(r, 0);
        switch (index.data(kRowTypeRole).toInt()) {
        case GroupRow:
            addWidget(createGroupRow(index));
            break;
        case TestRow:
            addWidget(createTestRow(index));
            break;
        case DeviceRow:
            addWidget(createDeviceRow(index));
            break;
        default:
            break;
        }
    }
}

void ItemScrollWidget::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!m_model || !topLeft.isValid() || !bottomRight.isValid())
        return;
    // The range counts rows and includes both ends: a change from (2, 1) to (4, 2) refreshes rows
    // 2, 3 and 4. Each is passed on as its column 0 index, from which the update methods reach the
    // other columns.
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const QModelIndex index = m_model->index(r, 0);
        // The widget at position r is taken to show model row r, so the two must run in step. The
        // widget's class picks the update, not the type role, so a row whose type changed keeps
        // its widget until the next reset.
        QWidget* row = widgetAt(r);
        if (auto* group = qobject_cast<GroupWidget*>(row))
            updateGroupRow(group, index);
        else if (auto* test = qobject_cast<TestWidget*>(row))
            updateTestRow(test, index);
        else if (auto* device = qobject_cast<DeviceWidget*>(row))
            updateDeviceRow(device, index);
    }
}

GroupWidget* ItemScrollWidget::createGroupRow(const QModelIndex& index)
{
    // Tests for a value, not for text: an empty string in column 2 still counts as captions, and
    // only a cell with no display data at all turns them off.
    const bool captionsShown = index.siblingAtColumn(2).data(Qt::DisplayRole).isValid();
    auto* row = GroupWidget::create(text(index), this, captionsShown, cellCheckable(index));
    QPointer<GroupWidget> guarded(row);
    // Queued because the model's answer may delete the row, which must not happen while the row is
    // still inside its own signal. The bool is ignored; onGroupToggled reads the state when it
    // runs.
    const bool success = connect(
        row, &GroupWidget::toggled, this, [this, guarded](bool) { onGroupToggled(guarded.data()); },
        Qt::QueuedConnection);
    Q_ASSERT_X(success, "ItemScrollWidget::createGroupRow", "success");
    Q_UNUSED(success);
    updateGroupRow(row, index);
    return row;
}

TestWidget* ItemScrollWidget::createTestRow(const QModelIndex& index)
{
    auto* row = TestWidget::createForList(text(index), text(index, Qt::ToolTipRole), QStringList(), this);
    row->setOnscreenArrowVisible(false);
    row->setOffscreenArrowVisible(false);
    // Filled before the connections are made, so a signal raised by this first fill never reaches
    // the model as if the user had clicked.
    updateTestRow(row, index);
    QPointer<TestWidget> guarded(row);
    bool success = connect(
        row, &TestWidget::toggled, this, [this, guarded](bool) { onTestToggled(guarded.data()); },
        Qt::QueuedConnection);
    success &= bool(connect(
        row, &TestWidget::descriptionClicked, this, [this, guarded] { onDescriptionClicked(guarded.data()); },
        Qt::QueuedConnection));
    // Signal to signal, without a guard: the queued call carries its own copy of the index and no
    // pointer to the row.
    success &= bool(connect(row, &TestWidget::resultClicked, this, &ItemScrollWidget::resultClicked,
                            Qt::QueuedConnection));
    Q_ASSERT_X(success, "ItemScrollWidget::createTestRow", "success");
    Q_UNUSED(success);
    return row;
}

DeviceWidget* ItemScrollWidget::createDeviceRow(const QModelIndex& index)
{
    auto* row = new DeviceWidget(this);
    updateDeviceRow(row, index);
    QPointer<DeviceWidget> guarded(row);
    // Unlike the other rows, the state sent with the signal is captured and written, not the state
    // the row has when the queued call runs.
    const bool success = connect(
        row, &DeviceWidget::toggled, this,
        [this, guarded](bool checked) { onDeviceToggled(guarded.data(), checked); }, Qt::QueuedConnection);
    Q_ASSERT_X(success, "ItemScrollWidget::createDeviceRow", "success");
    Q_UNUSED(success);
    return row;
}

void ItemScrollWidget::updateGroupRow(GroupWidget* row, const QModelIndex& index)
{
    row->setModelIndex(index);
    // The raw state is cast, not reduced by cellChecked, so a PartiallyChecked group reaches the
    // widget as such.
    row->setCheckState(Qt::CheckState(index.data(Qt::CheckStateRole).toInt()));
}

void ItemScrollWidget::updateTestRow(TestWidget* row, const QModelIndex& index)
{
    const QModelIndex onscreen = index.siblingAtColumn(1);
    const QModelIndex offscreen = index.siblingAtColumn(2);
    // The enabled state comes before the check states: a disabled row keeps
    // the check states it had.
    row->setModelIndex(index);
    row->setEnabled(cellEnabled(index));
    row->setTitle(text(index));
    row->setDescription(text(index, Qt::ToolTipRole));
    // The onscreen cell shows either its check box or its result, by the same flag, so exactly one
    // of the two panels is switched on.
    row->setCheckPanelVisible(cellCheckable(onscreen));
    row->setCheckStyle(cellChecked(onscreen));
    row->setResultPanelVisible(!cellCheckable(onscreen));
    row->setOnscreenResult(text(onscreen), text(onscreen, Qt::ToolTipRole));
    row->setOffscreenCheckVisible(cellCheckable(offscreen));
    row->setOffscreenCheckStyle(cellChecked(offscreen));
    // The offscreen cell has a third case: neither checkable nor holding a display value, and then
    // check box and result are both off.
    row->setOffscreenResultVisible(!cellCheckable(offscreen) && offscreen.data(Qt::DisplayRole).isValid());
    row->setOffscreenResult(text(offscreen), text(offscreen, Qt::ToolTipRole));
    row->setIcon(index.data(Qt::DecorationRole).value<QIcon>());
    row->setIncompatibleText(text(onscreen));
}

void ItemScrollWidget::updateDeviceRow(DeviceWidget* row, const QModelIndex& index)
{
    row->setModelIndex(index);
    row->setName(stdText(index));
    row->setComment(stdText(index, Qt::ToolTipRole));
    row->setConfigurationType(stdText(index, kTestIdRole));
    row->setCheckStyle(cellChecked(index));
    row->setAvailable(cellEnabled(index));
}

void ItemScrollWidget::onTestToggled(TestWidget* row)
{
    if (!m_model || !row)
        return;
    // Both states and the index are read before the first write. That write can make the model
    // emit dataChanged, and the refresh would set the row's offscreen check from the model, losing
    // the user's choice before it is written.
    const bool onscreen = row->isOnscreenChecked();
    const bool offscreen = row->isOffscreenChecked();
    const QModelIndex index = row->modelIndex();
    // Both columns are written on every toggle; the model may delete the row
    // (a reset) while it answers, so the row is looked at again afterwards.
    const QPointer<TestWidget> guarded(row);
    // With onscreen ticked and offscreen not, this writes 2 to column 1, then 0 to column 2 below.
    // If the first is refused, the onscreen box returns to unticked. The guard is tested after
    // setData has returned, since the row may vanish during it.
    if (!m_model->setData(index.siblingAtColumn(1), checkValue(onscreen), Qt::CheckStateRole) && guarded)
        row->setCheckStyle(!onscreen);
    if (!guarded)
        return;
    if (!m_model->setData(index.siblingAtColumn(2), checkValue(offscreen), Qt::CheckStateRole) && guarded)
        row->setOffscreenCheckStyle(!offscreen);
}

void ItemScrollWidget::onGroupToggled(GroupWidget* row)
{
    if (!m_model || !row)
        return;
    const QPointer<GroupWidget> guarded(row);
    // The index and the state are taken from the row before setData starts; afterwards the row is
    // touched only if it still exists.
    if (!m_model->setData(row->modelIndex(), checkValue(row->isChecked()), Qt::CheckStateRole) && guarded)
        row->setChecked(false);
}

void ItemScrollWidget::onDeviceToggled(DeviceWidget* row, bool checked)
{
    if (!m_model || !row)
        return;
    m_model->setData(row->modelIndex(), checkValue(checked), Qt::CheckStateRole);
}

void ItemScrollWidget::onDescriptionClicked(TestWidget* row)
{
    if (!m_model || !row)
        return;
    emit descriptionClicked(row->modelIndex());
}
