// BenchModel and its adapters: roles, flags, check writes, refreshes.
#include "Widgets/BenchModel.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QIcon>
#include <QSignalSpy>

#include <ostream>
#include <vector>

namespace {

using namespace widgettest;
using QtUI::Adapter;
using QtUI::BenchModel;

// A cell that answers every operation with a value of its own and records
// the check writes it receives (setChecked answers `accept`).
class FullAdapter : public Adapter {
public:
    // The default accepts check writes; pass false for a cell that refuses them.
    explicit FullAdapter(bool accept = true) : accept_(accept) {}
    QVariant display() const override { return QStringLiteral("shown"); }
    QVariant decoration() const override { return QStringLiteral("icon"); }
    QVariant toolTip() const override { return QStringLiteral("tip"); }
    // Not zero, so that it differs from the 0 a missing cell answers for the same role.
    QVariant type() const override { return 1; }
    QVariant checkState() const override { return int(Qt::Checked); }
    QVariant testId() const override { return QStringLiteral("ocl_test"); }
    QVariant hasDetails() const override { return true; }
    bool isEnabled() const override { return true; }
    bool isCheckable() const override { return true; }
    bool setChecked(int state) override
    {
        // Recorded before the answer, so a refused write is visible to the test as well.
        writes.push_back(state);
        return accept_;
    }

    std::vector<int> writes;

private:
    bool accept_;
};

// Opens the row storage of BenchModel to the tests, so they can build tables cell by cell. Rows
// may have fewer cells than the model has columns.
class TableModel : public BenchModel {
public:
    void addRow(QVector<QSharedPointer<Adapter>> cells)
    {
        // The change to the rows must stand between the begin and end calls. The reset invalidates
        // existing indexes and emits modelReset, so tests fetch indexes and attach their spies
        // after the last addRow.
        beginResetModel();
        rows.append(cells);
        endResetModel();
    }
};

// Even with no rows, refreshAll emits dataChanged once, with two invalid indexes as its range. The
// empty role list is Qt's way of saying that any role may have changed.
TEST(BenchModel, EmptyModelHasThreeColumnsAndRefreshesNothing)
{
    TableModel model;
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 3);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.refreshAll();
    // ASSERT, because the lines below read the first recorded signal and would go out of range
    // without one.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed.at(0).at(0).toModelIndex().isValid());
    EXPECT_FALSE(changed.at(0).at(1).toModelIndex().isValid());
    EXPECT_TRUE(changed.at(0).at(2).value<QVector<int>>().isEmpty());
}

// One role with the answers of a present and a missing cell. An invalid QVariant means that the
// model has nothing to say for the role.
struct RoleCase {
    int role;
    QVariant full;  // a cell that answers everything
    QVariant empty; // a cell past the row's cells
};

void PrintTo(const RoleCase& c, std::ostream* os)
{
    *os << "role_" << c.role;
}

class BenchModelRoles : public ::testing::TestWithParam<RoleCase> {};

TEST_P(BenchModelRoles, AnsweredByTheAddressedCell)
{
    TableModel model;
    model.addRow({QSharedPointer<Adapter>(new FullAdapter)}); // one cell, like a device row
    const RoleCase& c = GetParam();
    EXPECT_EQ(model.data(model.index(0, 0), c.role), c.full);
    for (int column : {1, 2}) {
        const QVariant value = model.data(model.index(0, column), c.role);
        // Validity is checked first because toInt gives 0 for an invalid QVariant too, which would
        // hide the difference between "no answer" and an answer of 0 or false.
        EXPECT_EQ(value.isValid(), c.empty.isValid()) << "column " << column;
        if (c.empty.isValid()) {
            EXPECT_EQ(value.toInt(), c.empty.toInt()) << "column " << column;
        }
    }
    // Outside the rows: the empty cell too.
    EXPECT_EQ(model.data(model.index(5, 0), c.role).isValid(), c.empty.isValid());
}

// Roles 0, 1, 3 and 10 are Qt's display, decoration, tool tip and check state. From 256, where
// Qt's user roles begin, the model answers type, testId and hasDetails in that order. Roles 2
// (edit) and 259 have no answer even from a full cell. Only 256 and 258 give a missing cell a
// valid default.
INSTANTIATE_TEST_SUITE_P(Cases, BenchModelRoles,
                         ::testing::Values(RoleCase{0, QStringLiteral("shown"), QVariant()},
                                           RoleCase{1, QStringLiteral("icon"), QVariant()},
                                           RoleCase{3, QStringLiteral("tip"), QVariant()},
                                           RoleCase{10, int(Qt::Checked), QVariant()}, RoleCase{256, 1, 0},
                                           RoleCase{257, QStringLiteral("ocl_test"), QVariant()},
                                           RoleCase{258, true, false}, RoleCase{2, QVariant(), QVariant()},
                                           RoleCase{259, QVariant(), QVariant()}));

TEST(BenchModel, EmptyCellDefaults)
{
    TableModel model;
    model.addRow({QSharedPointer<Adapter>(new FullAdapter)});
    const QModelIndex past = model.index(0, 1);
    EXPECT_EQ(model.flags(past), Qt::ItemFlags(Qt::ItemNeverHasChildren));
    // Pins the plain number as well: 128 is Qt::ItemNeverHasChildren alone, so the cell is neither
    // enabled, selectable nor checkable.
    EXPECT_EQ(int(model.flags(past)), 128);
    // The full cell says yes to isEnabled and isCheckable, and each adds its flag to the base one.
    EXPECT_EQ(model.flags(model.index(0, 0)),
              Qt::ItemNeverHasChildren | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    const QVariant details = model.data(past, 258);
    // The default must be a real bool, not merely a value that converts to false.
    EXPECT_EQ(details.type(), QVariant::Bool);
    EXPECT_FALSE(details.toBool());
    const QVariant type = model.data(past, 256);
    EXPECT_TRUE(type.isValid());
    EXPECT_EQ(type.toInt(), 0);
    // With no cell to take the write, setData reports failure.
    EXPECT_FALSE(model.setData(past, int(Qt::Checked), Qt::CheckStateRole));
}

TEST(BenchModel, OnlyCheckStateWritesReachTheCell)
{
    TableModel model;
    // Raw pointers kept only to read the recorded writes later. The shared pointers in the row own
    // the cells, so these stay valid as long as the model keeps the row.
    auto* accepting = new FullAdapter(true);
    auto* refusing = new FullAdapter(false);
    model.addRow({QSharedPointer<Adapter>(accepting), QSharedPointer<Adapter>(refusing)});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The same value under the edit role is turned down before it gets to the cell, which the
    // empty record confirms.
    EXPECT_FALSE(model.setData(model.index(0, 0), int(Qt::Checked), Qt::EditRole));
    EXPECT_TRUE(accepting->writes.empty());

    EXPECT_TRUE(model.setData(model.index(0, 0), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(model.index(0, 1), int(Qt::Unchecked), Qt::CheckStateRole));
    // Qt::Checked is 2 and Qt::Unchecked is 0. The braces make a list with that single element, so
    // each cell must have received exactly one write, the refusing one included.
    EXPECT_EQ(accepting->writes, std::vector<int>{2});
    EXPECT_EQ(refusing->writes, std::vector<int>{0});
    // The model itself emits no dataChanged for a check write, not even for an accepted one.
    EXPECT_EQ(changed.count(), 0);
}

// Of the model's own roles only 257 gets a name; Qt's default names, such as "display", must
// survive next to it.
TEST(BenchModel, RoleNamesAddOnlyTheTestId)
{
    TableModel model;
    const QHash<int, QByteArray> names = model.roleNames();
    EXPECT_EQ(names.value(257), QByteArray("testId"));
    EXPECT_FALSE(names.contains(256));
    EXPECT_FALSE(names.contains(258));
    EXPECT_EQ(names.value(Qt::DisplayRole), QByteArray("display"));
}

TEST(BenchModel, LocalizeRefreshesEveryRowOnce)
{
    TableModel model;
    model.addRow({QSharedPointer<Adapter>(new FullAdapter)});
    model.addRow({QSharedPointer<Adapter>(new FullAdapter), QSharedPointer<Adapter>(new Adapter)});
    // Attached after the rows are in, since each addRow resets the model and would be counted
    // below.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.localize();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model.index(0, 0));
    // The range runs from the first to the last row but names column 0 at both ends, although the
    // second row has two cells.
    EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model.index(1, 0));
    // A refresh must not reset or insert: views drop their selection and current item on a reset.
    EXPECT_EQ(reset.count() + inserted.count(), 0);
    EXPECT_EQ(model.rowCount(), 2);
}

// The second requirement, GL 4.5, must leave no trace in the text, and an empty list gives an
// empty text.
TEST(BenchModel, ApiTextIsTheFirstDefinitionCompact)
{
    EXPECT_TRUE(BenchModel::apiText({}).isEmpty());
    const std::vector<tfw::ApiDefinition> requirements = {tfw::ApiDefinition(tfw::ApiDefinition::CL, 1, 2),
                                                          tfw::ApiDefinition(tfw::ApiDefinition::GL, 4, 5)};
    // Compared as a string, so the order type, major, minor and the absence of spaces are fixed
    // too.
    EXPECT_EQ(BenchModel::apiText(requirements).toStdString(), R"({"type":"CL","major":1,"minor":2})");
}

TEST(TextAdapter, DisplaysTheTranslationAndDefaultsOtherwise)
{
    // Sets up a language with this single entry, so "Abseits" can only come from looking up
    // "_off".
    useLanguage("ta", {{"_off", "Abseits"}});
    TableModel model;
    model.addRow(
        {QSharedPointer<Adapter>(new Adapter), QSharedPointer<Adapter>(new QtUI::TextAdapter("_off"))});
    const QModelIndex cell = model.index(0, 1);
    EXPECT_EQ(model.data(cell, Qt::DisplayRole).toString().toStdString(), "Abseits");
    EXPECT_FALSE(model.data(cell, Qt::ToolTipRole).isValid());
    EXPECT_EQ(model.data(cell, 256).toInt(), 0);
    // Just the base flag: a text cell keeps the defaults of a plain Adapter and is neither enabled
    // nor checkable.
    EXPECT_EQ(int(model.flags(cell)), 128);
}

} // namespace
