// The test list model over the real benchmark service (not started) and list
// updates of a real test repository: rows and cells, when the views are
// reset, and which check writes become service requests.
#include "PresentationLayer/TestListModel.h"

#include "selection_support.h"
#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QSignalSpy>

#include <string>
#include <vector>

namespace {

using namespace selectiontest;
using QtUI::TestListModel;

// Equals Qt::UserRole. Through this role column 0 yields 3 for a device row, 2 for a group row and
// 1 for a test row.
constexpr int kRowType = 256;
// Equals Qt::UserRole + 1. The role returns a string: the type on a device row, the test name on a
// test's header and variant cells.
constexpr int kTestId = 257;

// Each test builds a repository, passes it to the model as a list update and reads the result back
// through data() and flags(). Writes go in through setData(), and what they ask of the service is
// read from the captured log by requests(). The model therefore keeps its old state after a write
// until a test hands it another update.
class TestListModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The row texts come from these entries, so "Gruppe A" and "Paar" in the tests prove a
        // lookup took place. %1 and %2 are filled in by the model for the tooltip.
        widgettest::useLanguage("tl", {{"group_a", "Gruppe A"},
                                       {"ocl_pair", "Paar"},
                                       {"ocl_pair_off", "Paar aus"},
                                       {"ocl_pair_desc", "Braucht %1 und %2"}});
        service = std::make_unique<BenchmarkService>(&config);
        model.setBenchmarkService(service.get());
    }

    // The fixture list on the given devices, the first one selected.
    TestRepository repository(const std::vector<tfw::Configuration>& devices)
    {
        TestRepository result = testexec::repositoryWith(fixtureEntries());
        for (const tfw::Configuration& device : devices)
            result.addConfiguration(device);
        // Index 0 would name no entry in an empty list, so -1, meaning no selection, is used
        // there.
        result.selectConfiguration(devices.empty() ? -1 : 0);
        return result;
    }
    // Reads column 0 alone, since the type role gives 0 on a variant cell.
    std::vector<int> rowTypes() const
    {
        std::vector<int> types;
        for (int r = 0; r < model.rowCount(); ++r)
            types.push_back(model.data(model.index(r, 0), kRowType).toInt());
        return types;
    }
    // An invalid QVariant also converts to an empty string, so an expected "" does not tell an
    // empty text from a missing value.
    std::string text(int row, int column, int role = Qt::DisplayRole) const
    {
        return model.data(model.index(row, column), role).toString().toStdString();
    }
    // Returns whether the model accepted the write, which does not mean the cell changed or that a
    // request was sent.
    bool check(int row, int column, int state)
    {
        return model.setData(model.index(row, column), state, Qt::CheckStateRole);
    }

    // Members are destroyed in reverse order: the model goes first, then the service it was given,
    // then the configuration the service points to. Keep this order.
    svctest::TestConfig config;
    std::unique_ptr<BenchmarkService> service;
    TestListModel model;
};

TEST_F(TestListModelTest, RowsAndCellsOfAnUpdate)
{
    // Dev B is passed with its own flag off, so the two device rows differ in their enabled state
    // although two configurations exist.
    const TestRepository repo =
        repository({typedDevice("Dev A", "CPU"), typedDevice("Dev B", "dGPU", false)});
    model.update(listUpdate(repo));

    // Devices, group_a, ocl_pair, ocl_single, group_b, ocl_solo, ocl_after.
    ASSERT_EQ(rowTypes(), (std::vector<int>{3, 3, 2, 1, 1, 2, 1, 1}));
    EXPECT_EQ(model.columnCount(), 3);

    // Device rows: name, type as test id, checked when selected, enabled only
    // with several configurations and its own flag.
    EXPECT_EQ(text(0, 0), "Dev A");
    EXPECT_EQ(text(0, 0, kTestId), "CPU");
    EXPECT_EQ(text(1, 0, Qt::ToolTipRole), "STATUS_TEST");
    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // The whole flag set is compared, so an additional flag such as Qt::ItemIsSelectable would
    // fail here too.
    EXPECT_EQ(model.flags(model.index(0, 0)),
              Qt::ItemNeverHasChildren | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    EXPECT_EQ(model.flags(model.index(1, 0)), Qt::ItemNeverHasChildren | Qt::ItemIsUserCheckable);

    // The group row: translated name, one text cell per variant postfix.
    EXPECT_EQ(text(2, 0), "Gruppe A");
    EXPECT_EQ(text(2, 1), "");
    // Column 1 stands for the variant without a postfix and column 2 for "_off", which is why the
    // cell before this one is empty.
    EXPECT_EQ(text(2, 2), "_off");
    EXPECT_TRUE(model.flags(model.index(2, 0)).testFlag(Qt::ItemIsUserCheckable));

    // A two-variant test: header plus two variant cells. The header's test id
    // is the full test id, a variant's the test name alone.
    EXPECT_EQ(text(3, 0), "Paar");
    EXPECT_EQ(text(3, 0, kTestId), "ocl_pair");
    EXPECT_EQ(text(3, 2, kTestId), "ocl_pair");
    // A variant cell has no row type; toInt() gives 0 for an invalid value as well.
    EXPECT_EQ(model.data(model.index(3, 2), kRowType).toInt(), 0);
    EXPECT_FALSE(model.flags(model.index(3, 0)).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_TRUE(model.flags(model.index(3, 1)).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_EQ(model.data(model.index(3, 1), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Its description names the first minimum API, as both arguments.
    EXPECT_EQ(text(3, 0, Qt::ToolTipRole),
              R"(Braucht {"type":"GL","major":2,"minor":0} und {"type":"GL","major":2,"minor":0})");

    // A one-variant test: two cells; column 2 is the empty cell.
    EXPECT_EQ(text(4, 0, kTestId), "ocl_single");
    // 128 is Qt::ItemNeverHasChildren alone, so the empty cell is neither enabled nor checkable.
    EXPECT_EQ(int(model.flags(model.index(4, 2))), 128);
    EXPECT_FALSE(model.data(model.index(4, 2), Qt::CheckStateRole).isValid());
}

// With one device the group sits in row 1. Its state is derived from its tests: both selected
// gives checked, ocl_pair without ocl_single gives partly checked, none gives unchecked.
TEST_F(TestListModelTest, AGroupIsPartlyCheckedWhileOnlySomeOfItsTestsAreSelected)
{
    TestRepository repo = repository({typedDevice("Dev A", "CPU")});
    // The index is built anew on each call because a model reset invalidates indexes obtained
    // earlier.
    const auto groupState = [this] { return model.data(model.index(1, 0), Qt::CheckStateRole).toInt(); };
    model.update(listUpdate(repo));
    ASSERT_EQ(text(1, 0), "Gruppe A");
    EXPECT_EQ(groupState(), int(Qt::Checked));

    repo.setTestSelection("ocl_single", false);
    model.update(listUpdate(repo));
    EXPECT_EQ(groupState(), int(Qt::PartiallyChecked));

    repo.setGroupSelection("group_a", false);
    model.update(listUpdate(repo));
    EXPECT_EQ(groupState(), int(Qt::Unchecked));
}

// The first update takes the model from no rows to eight and resets it. Later updates with the
// same count report dataChanged instead, so the views are not reset.
TEST_F(TestListModelTest, ResetOnlyWhenTheCountChanges)
{
    TestRepository repo = repository({typedDevice("Dev A", "CPU"), typedDevice("Dev B", "dGPU")});
    // The spies are attached before the first update, otherwise its reset would be missed.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.update(listUpdate(repo));
    EXPECT_EQ(reset.count(), 1);
    const int rows = model.rowCount();

    // One update with the given flags, and the number of each signal it must cause.
    struct Step {
        const char* name;
        int32_t flags;
        int resets;
        int changes;
    };
    // 0x08 alone changes nothing; each of the three list bits with equal
    // counts replaces the rows under the views.
    const Step steps[] = {{"sessions only", ListUpdate::SessionsChanged, 0, 0},
                          {"selection", ListUpdate::SelectionChanged, 0, 1},
                          {"tests", ListUpdate::TestsChanged, 0, 1},
                          {"configurations", ListUpdate::ConfigurationsChanged, 0, 1}};
    for (const Step& step : steps) {
        reset.clear();
        changed.clear();
        // Repeating this call leaves the repository as it was after the first step. The "tests"
        // and "configurations" steps thus resend an unchanged selection and still expect one
        // dataChanged: the flags decide, not a comparison of cells.
        repo.setTestSelection("ocl_single", false);
        model.update(listUpdate(repo, step.flags));
        EXPECT_EQ(reset.count(), step.resets) << step.name;
        // An assertion that stops the test, because at(0) below needs a recorded signal.
        ASSERT_EQ(changed.count(), step.changes) << step.name;
        EXPECT_EQ(model.rowCount(), rows) << step.name;
        if (step.changes) {
            // One signal spans the list from row 0 to the last row, here 0 to 7, instead of one
            // signal per row.
            EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model.index(0, 0)) << step.name;
            EXPECT_EQ(changed.at(0).at(1).toModelIndex(), model.index(rows - 1, 0)) << step.name;
            // With two devices, row 4 is ocl_single, the test deselected above.
            EXPECT_EQ(model.data(model.index(4, 1), Qt::CheckStateRole).toInt(), int(Qt::Unchecked))
                << step.name;
        }
    }

    // Another configuration: a new count, a reset.
    reset.clear();
    changed.clear();
    // The third device makes eight rows nine. The reset replaces dataChanged here; the two are not
    // sent together.
    repo.addConfiguration(typedDevice("Dev C", "iGPU"));
    model.update(listUpdate(repo));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.rowCount(), rows + 1);
}

TEST_F(TestListModelTest, DeviceRows)
{
    // A single configuration is disabled whatever its flag.
    TestRepository one = repository({typedDevice("Dev A", "CPU")});
    model.update(listUpdate(one));
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEnabled));

    // No configuration selected: no device row checked.
    TestRepository two = repository({typedDevice("Dev A", "CPU"), typedDevice("Dev B", "dGPU")});
    two.selectConfiguration(-1);
    model.update(listUpdate(two));
    EXPECT_EQ(model.selectedConfiguration(), -1);
    for (int r : {0, 1})
        EXPECT_EQ(model.data(model.index(r, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked)) << r;

    // Row 0 has to be the checked device again before the writes below can uncheck it.
    two.selectConfiguration(0);
    model.update(listUpdate(two));
    zo::ScopedLogCapture capture;
    // Unchecking the checked device is accepted and sends nothing; checking
    // another asks for it.
    EXPECT_TRUE(check(0, 0, Qt::Unchecked));
    EXPECT_TRUE(requests(capture).empty());
    EXPECT_TRUE(check(1, 0, Qt::Checked));
    // The capture was not cleared after the uncheck, so the comparison with exactly one request
    // covers both writes.
    EXPECT_EQ(requests(capture), std::vector<std::string>{"selectConfiguration: 1"});
    // The row changes only with the next update.
    EXPECT_EQ(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
}

// Each table entry is one write with the answer, request and signal it must cause. Checking a
// run-alone test is refused and emits its id instead, so that it can be confirmed first;
// selectTest() then sends the request.
TEST_F(TestListModelTest, CheckWritesBecomeRequests)
{
    model.update(listUpdate(repository({typedDevice("Dev A", "CPU"), typedDevice("Dev B", "dGPU")})));
    std::vector<std::string> runAlone;
    QObject::connect(&model, &TestListModel::runAloneSelected,
                     [&runAlone](const std::string& testId) { runAlone.push_back(testId); });
    zo::ScopedLogCapture capture;

    struct Write {
        const char* name;
        int row;
        int column;
        int state;
        bool accepted;
        // The request text is the call name, the id and 1 or 0, so unchecking column 2 of row 3
        // gives "setTestSelection: ocl_pair_off 0".
        const char* request;  // "" for none
        // For a group the signal carries the id of the run-alone test, ocl_solo, and not group_b.
        const char* runAlone; // "" for none
    };
    // Rows: 2 group_a, 3 ocl_pair, 4 ocl_single, 5 group_b (ocl_solo first),
    // 6 ocl_solo, 7 ocl_after.
    const Write writes[] = {
        {"uncheck variant", 3, 2, Qt::Unchecked, true, "setTestSelection: ocl_pair_off 0", ""},
        {"check variant", 4, 1, Qt::Checked, true, "setTestSelection: ocl_single 1", ""},
        {"check run-alone test", 6, 1, Qt::Checked, false, "", "ocl_solo"},
        {"uncheck run-alone test", 6, 1, Qt::Unchecked, true, "setTestSelection: ocl_solo 0", ""},
        {"check group of a run-alone test", 5, 0, Qt::Checked, false, "", "ocl_solo"},
        {"uncheck that group", 5, 0, Qt::Unchecked, true, "setGroupSelection: group_b 0", ""},
        {"check group", 2, 0, Qt::Checked, true, "setGroupSelection: group_a 1", ""},
        {"header refuses", 3, 0, Qt::Checked, false, "", ""},
        {"empty cell refuses", 4, 2, Qt::Checked, false, "", ""},
        {"display role refused", 4, 1, Qt::Checked, false, "", ""},
    };
    // No update follows a write, so the entries do not influence each other. Checking ocl_single,
    // which is already checked, still sends its request.
    for (const Write& w : writes) {
        // Clearing both records ties what is found below to this one write.
        capture.sink().clear();
        runAlone.clear();
        // The role hangs on the entry's name; renaming that entry without this line would turn it
        // into an ordinary check write.
        const int role = std::string(w.name) == "display role refused" ? Qt::DisplayRole : Qt::CheckStateRole;
        EXPECT_EQ(model.setData(model.index(w.row, w.column), w.state, role), w.accepted) << w.name;
        const std::vector<std::string> sent = requests(capture);
        // Tests the first character, which is the terminator for "".
        if (*w.request)
            EXPECT_EQ(sent, std::vector<std::string>{w.request}) << w.name;
        else
            EXPECT_TRUE(sent.empty()) << w.name;
        if (*w.runAlone)
            EXPECT_EQ(runAlone, std::vector<std::string>{w.runAlone}) << w.name;
        else
            EXPECT_TRUE(runAlone.empty()) << w.name;
    }

    // A confirmed run-alone test is selected through the service.
    capture.sink().clear();
    // Unlike setData(), this call sends the selection at once and does not ask again.
    model.selectTest("ocl_solo");
    EXPECT_EQ(requests(capture), std::vector<std::string>{"setTestSelection: ocl_solo 1"});
}

// The icon is found by test id: ocl_hashminer gets the file ocl_hashminer.png in the image folder,
// and the other tests have none.
TEST_F(TestListModelTest, ShippedListIconsFromTheImageFolder)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Saved before the model receives its list, so the picture exists whenever the model looks for
    // it.
    ASSERT_TRUE(picture.save(QString::fromStdString(config.imagePath() + "/ocl_hashminer.png")));
    TestRepository repo = testexec::shippedRepository();
    repo.addConfiguration(typedDevice("Dev A", "CPU"));
    model.update(listUpdate(repo));
    int withPicture = 0;
    int without = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.data(model.index(r, 0), kRowType).toInt() != 1)
            continue;
        // The sizes are compared below, not isNull(), since a QIcon made from a missing file name
        // need not be null.
        const bool hasPicture = text(r, 0, kTestId) == "ocl_hashminer";
        (hasPicture ? withPicture : without)++;
        // A missing picture gives an empty icon.
        EXPECT_EQ(model.data(model.index(r, 0), Qt::DecorationRole).value<QIcon>().availableSizes().isEmpty(),
                  !hasPicture)
            << text(r, 0, kTestId);
    }
    // The two counts guard against a loop that passes because it met no test rows or no missing
    // pictures.
    EXPECT_EQ(withPicture, 1);
    EXPECT_GT(without, 0);
}

// A model that was given no service still shows its rows, but has a null icon and refuses check
// writes.
TEST(TestListModelWithoutService, EmptyIconsAndRefusedWrites)
{
    widgettest::useLanguage("tn", {});
    TestListModel model;
    TestRepository repo = testexec::repositoryWith(fixtureEntries());
    repo.addConfiguration(typedDevice("Dev A", "CPU"));
    repo.addConfiguration(typedDevice("Dev B", "dGPU"));
    model.update(listUpdate(repo));
    // Two devices, two groups and four tests, which fixes the row numbers used below.
    ASSERT_EQ(model.rowCount(), 8);
    EXPECT_TRUE(model.data(model.index(3, 0), Qt::DecorationRole).value<QIcon>().isNull());
    int runAlone = 0;
    QObject::connect(&model, &TestListModel::runAloneSelected, [&runAlone] { ++runAlone; });
    // An unchecked device, a group, a two-variant test and the run-alone test.
    for (int row : {1, 2, 3, 6}) {
        // Devices and groups carry their check box in column 0, tests in the variant columns from
        // 1 on.
        const int column = row == 3 || row == 6 ? 1 : 0;
        EXPECT_FALSE(model.setData(model.index(row, column), int(Qt::Checked), Qt::CheckStateRole)) << row;
    }
    // Row 6 is ocl_solo, which would emit the signal if a service were set.
    EXPECT_EQ(runAlone, 0);
}

} // namespace
