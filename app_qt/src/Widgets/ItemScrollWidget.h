#pragma once
// A scrolling column of row widgets over a table-shaped item model (a
// QtUI::BenchModel): one row widget per model row, chosen by the row's type
// (role 256 of cell 0): 1 a TestWidget, 2 a GroupWidget, 3 a DeviceWidget;
// any other type gives no widget. Column 0 is a row's header cell, columns 1
// and 2 its onscreen and offscreen cells.
//
// The rows follow the model: every reset rebuilds them all, every dataChanged
// refreshes the rows of its range as a whole (columns and roles ignored; a
// position without a row widget is skipped; a refresh never re-creates a
// widget). Row insertions and removals are ignored: the models used announce
// every change of their number of rows as a reset.
//
// A check-box click becomes a check-state write (role 10, 2 or 0) on the
// model from the event loop, after the row's signal has returned. A test row
// writes both its columns on every toggle; a refused column flips back in the
// row. A refused group write unchecks the group; a device write's answer is
// not looked at. A successful write changes no row: the model's own later
// update does. A row deleted by a reset between the click and its queued
// write is gone: the write does nothing.
//
// descriptionClicked carries a test row's index (row, 0); resultClicked
// passes on the index a test row sends (its index moved to column 1 or 2).
// The rows' own clicked() signals are not connected: clicked is declared for
// views that want it and never emitted here.
// The model is not owned and must outlive the widget (or its replacement by
// another setModel, which disconnects it). GUI thread only.

#include "Widgets/ScrollWidget.h"

#include <QModelIndex>

class QAbstractItemModel;
class DeviceWidget;
class GroupWidget;
class TestWidget;

class ItemScrollWidget : public ScrollWidget {
    Q_OBJECT
public:
    explicit ItemScrollWidget(QWidget* parent = nullptr);
    ~ItemScrollWidget() override;

    void setModel(QAbstractItemModel* model);

signals:
    void clicked(QModelIndex modelIndex);
    void descriptionClicked(QModelIndex modelIndex);
    void resultClicked(QModelIndex modelIndex);

private slots:
    void rowsInserted(const QModelIndex& parent, int first, int last);
    void rowsRemoved(const QModelIndex& parent, int first, int last);
    void modelReset();
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

private:
    GroupWidget* createGroupRow(const QModelIndex& index);
    TestWidget* createTestRow(const QModelIndex& index);
    DeviceWidget* createDeviceRow(const QModelIndex& index);
    void updateGroupRow(GroupWidget* row, const QModelIndex& index);
    void updateTestRow(TestWidget* row, const QModelIndex& index);
    void updateDeviceRow(DeviceWidget* row, const QModelIndex& index);

    // The reactions to a row's signals, queued. The row arrives through a
    // guarded pointer: null when a reset deleted it before the call ran, and
    // then nothing happens.
    void onTestToggled(TestWidget* row);
    void onGroupToggled(GroupWidget* row);
    void onDeviceToggled(DeviceWidget* row, bool checked);
    void onDescriptionClicked(TestWidget* row);

    QAbstractItemModel* m_model = nullptr;
};
