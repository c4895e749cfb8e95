#pragma once
// The item model behind the application's row lists: a list model used as a
// small table whose cells are Adapter objects. Cell 0 of a row is the row's
// header adapter, which decides the kind of row; cells 1 and up are the
// row's per-variant cells. Every question of a view is answered by the
// adapter of the addressed cell; an index that addresses no cell (outside the
// rows, past the row's cells, or invalid) is answered by a plain empty
// Adapter. The model never builds rows itself: derived models fill `rows`
// (between beginResetModel and endResetModel, or in place followed by
// refreshAll).
//
// Roles: display 0, decoration 1, tool tip 3, check state 10, row type 256,
// test id 257 (role name "testId"), has details 258; any other role gives an
// invalid variant. Flags: never-has-children always, plus enabled and
// user-checkable as the cell says. setData writes only the check state
// (Adapter::setChecked with the value as int) and emits nothing: the new
// state reaches the views with the derived model's next update. The column
// count is always 3. GUI thread only.

#include <QAbstractListModel>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <tfw/apidefinition.h>

#include <vector>

namespace QtUI {

// One cell of a BenchModel. Every operation has a working default, so the
// class on its own is the empty cell.
class Adapter {
public:
    virtual ~Adapter();
    virtual QVariant display() const;
    virtual QVariant decoration() const;
    virtual QVariant toolTip() const;
    // Default: a valid variant holding an empty 0 x 0 QSize (reads as 0).
    virtual QVariant type() const;
    virtual QVariant checkState() const;
    virtual QVariant testId() const;
    // Default: the boolean false.
    virtual QVariant hasDetails() const;
    virtual bool isEnabled() const;
    virtual bool isCheckable() const;
    // Default: false, the change is refused.
    virtual bool setChecked(int state);
};

class BenchModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        RowTypeRole = Qt::UserRole,
        TestIdRole = Qt::UserRole + 1,
        HasDetailsRole = Qt::UserRole + 2
    };

    explicit BenchModel(QObject* parent = nullptr);
    ~BenchModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // dataChanged from (0, 0) to (row count - 1, 0) with no roles named: the
    // views refresh every row. On an empty model both indexes are invalid.
    void refreshAll();
    // The adapter of the cell, or the empty adapter.
    Adapter* adapterAt(const QModelIndex& index) const;
    // Empty for an empty list, else the compact JSON text of the first
    // definition.
    static QString apiText(const std::vector<tfw::ApiDefinition>& requirements);

public slots:
    void localize();

protected:
    QVector<QVector<QSharedPointer<Adapter>>> rows;

private:
    Adapter emptyAdapter;
};

// A plain-text cell: displays the translation of its text; every other
// operation is the Adapter default.
class TextAdapter : public Adapter {
public:
    explicit TextAdapter(const QString& text);
    QVariant display() const override;

private:
    QString m_text;
};

} // namespace QtUI
