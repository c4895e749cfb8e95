/*
 * Forwards a view's questions about a cell to the Adapter that adapterAt finds for the index.
 * Derived models fill the shared table `rows`, and its bounds are checked in adapterAt alone, so
 * data, setData and flags can use the returned pointer without a null test.
 */
#include "Widgets/BenchModel.h"

#include "Widgets/Text/Translate.h"

#include <QSize>

namespace QtUI {

Adapter::~Adapter() = default;

QVariant Adapter::display() const
{
    return QVariant();
}

QVariant Adapter::decoration() const
{
    return QVariant();
}

QVariant Adapter::toolTip() const
{
    return QVariant();
}

QVariant Adapter::type() const
{
    // A default QSize is -1 by -1. The variant is therefore valid, yet toInt() on it gives 0.
    return QVariant(QSize());
}

QVariant Adapter::checkState() const
{
    return QVariant();
}

QVariant Adapter::testId() const
{
    return QVariant();
}

QVariant Adapter::hasDetails() const
{
    return QVariant(false);
}

bool Adapter::isEnabled() const
{
    return false;
}

bool Adapter::isCheckable() const
{
    return false;
}

bool Adapter::setChecked(int)
{
    return false;
}

BenchModel::BenchModel(QObject* parent) : QAbstractListModel(parent) {}

BenchModel::~BenchModel() = default;

int BenchModel::rowCount(const QModelIndex&) const
{
    return rows.size();
}

int BenchModel::columnCount(const QModelIndex&) const
{
    // Rows may hold fewer cells than this: column 2 of a row with one cell reaches the empty
    // adapter.
    return 3;
}

QVariant BenchModel::data(const QModelIndex& index, int role) const
{
    const Adapter* adapter = adapterAt(index);
    switch (role) {
    case Qt::DisplayRole:
        return adapter->display();
    case Qt::DecorationRole:
        return adapter->decoration();
    case Qt::ToolTipRole:
        return adapter->toolTip();
    case Qt::CheckStateRole:
        return adapter->checkState();
    case RowTypeRole:
        return adapter->type();
    case TestIdRole:
        return adapter->testId();
    case HasDetailsRole:
        return adapter->hasDetails();
    default:
        return QVariant();
    }
}

bool BenchModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole)
        return false;
    return adapterAt(index)->setChecked(value.toInt());
}

Qt::ItemFlags BenchModel::flags(const QModelIndex& index) const
{
    const Adapter* adapter = adapterAt(index);
    // Built from nothing rather than from the base class flags, so rows are not selectable.
    Qt::ItemFlags result = Qt::ItemNeverHasChildren;
    if (adapter->isEnabled())
        result |= Qt::ItemIsEnabled;
    if (adapter->isCheckable())
        result |= Qt::ItemIsUserCheckable;
    return result;
}

QHash<int, QByteArray> BenchModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(TestIdRole, QByteArrayLiteral("testId"));
    return names;
}

void BenchModel::localize()
{
    // Enough for a language change, because TextAdapter translates whenever display() is called.
    refreshAll();
}

void BenchModel::refreshAll()
{
    emit dataChanged(index(0, 0), index(rows.size() - 1, 0), {});
}

Adapter* BenchModel::adapterAt(const QModelIndex& index) const
{
    const int row = index.row();
    const int column = index.column();
    // An invalid index has row -1 and stops at the first test; the row must be proven in range
    // before rows[row] is read.
    if (row < 0 || row >= rows.size() || column < 0 || column >= rows[row].size())
        return const_cast<Adapter*>(&emptyAdapter);
    Adapter* adapter = rows[row][column].data();
    // A null cell counts as empty. The pointer stays owned by the model, so don't keep it past a
    // change of `rows`.
    return adapter ? adapter : const_cast<Adapter*>(&emptyAdapter);
}

QString BenchModel::apiText(const std::vector<tfw::ApiDefinition>& requirements)
{
    if (requirements.empty())
        return QString();
    return QString::fromStdString(requirements.front().toJsonString(false));
}

TextAdapter::TextAdapter(const QString& text) : m_text(text) {}

QVariant TextAdapter::display() const
{
    return translate(m_text);
}

} // namespace QtUI
