// The result list model over list updates made as the worker makes them:
// which updates rebuild it, the rows it builds for the best results and for a
// session, the texts, tooltips and details its cells answer, and the
// requests it sends to the service.
#include "PresentationLayer/ResultListModel.h"

#include <qcltest/results_support.h>

#include <gtest/gtest.h>

#include <QIcon>
#include <QSignalSpy>

#include <string>
#include <vector>

namespace {

using namespace resultstest;
using QtUI::BenchModel;
using QtUI::ResultListModel;

// What a view reads of one cell.
struct Cell {
    // As the tests below expect it: 2 for a group header, 1 for a test, 0 for a result cell.
    int type;
    QVariant display;
    // Kept as a QVariant because an invalid tooltip and a valid but empty one are told apart
    // below.
    QVariant toolTip;
    bool hasDetails;
};

Cell cell(const ResultListModel& model, int row, int column)
{
    const QModelIndex index = model.index(row, column);
    return {model.data(index, BenchModel::RowTypeRole).toInt(), model.data(index, Qt::DisplayRole),
            model.data(index, Qt::ToolTipRole), model.data(index, BenchModel::HasDetailsRole).toBool()};
}

// Row by row: the header cell's type and display text.
std::vector<std::string> rowHeaders(const ResultListModel& model)
{
    // A group header reads "2:group_a" and a test "1:t_var", so one comparison covers kind, text
    // and order of the rows.
    std::vector<std::string> out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const Cell c = cell(model, r, 0);
        out.push_back(std::to_string(c.type) + ":" + c.display.toString().toStdString());
    }
    return out;
}

// Stored results of t_var (both variants) and t_plain; t_frames and the
// battery diagram have none.
Stored storedResults()
{
    // No session is selected here, which leaves the best results shown. Tests that want a session
    // set the selection themselves.
    Stored stored;
    stored.sessions = {session(2000, "CPU"), session(1000, "GPU")};
    stored.best = {group("CPU", resultJson("t_var", "OK", 100)),
                   group("CPU", resultJson("t_var_off", "OK", 200)),
                   group("CPU", resultJson("t_plain", "OK", 3))};
    stored.sessionResults = stored.best;
    return stored;
}

TEST(ResultListModel, OnlyUpdatesWithShownResultsRebuildTheRows)
{
    ResultListModel model;
    Stored stored = storedResults();
    model.update(listUpdate(stored, ListUpdate::SessionsChanged | ListUpdate::BestResultsChanged |
                                        ListUpdate::ResultsChanged));
    // Two group headers and four tests; t_var_off adds no row, as it is a further column of t_var.
    const std::vector<std::string> best = rowHeaders(model);
    ASSERT_EQ(best.size(), 6u);

    // Made after the first update, so that update's own reset is not counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // The selection changes in the state, but an update without the ResultsChanged bit must leave
    // the rows as they are.
    stored.selected = 2000;
    model.update(listUpdate(stored, ListUpdate::SessionsChanged));
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(rowHeaders(model), best);

    model.update(listUpdate(stored, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged));
    EXPECT_EQ(resets.count(), 1);
    // The session drops t_frames and the battery diagram, leaving two headers, t_var and t_plain.
    EXPECT_EQ(rowHeaders(model).size(), 4u);
}

TEST(ResultListModel, BestResultsKeepTestsWithoutAResult)
{
    ResultListModel model;
    model.update(listUpdate(storedResults(), ListUpdate::ResultsChanged));
    // Group header, then test row, for each test group; tests in list order.
    EXPECT_EQ(rowHeaders(model), (std::vector<std::string>{"2:group_a", "1:t_var", "1:t_frames", "2:group_b",
                                                           "1:gl_korrad_battery_diagram", "1:t_plain"}));
    // The variant header names the postfixes; the test row has one cell per
    // variant.
    EXPECT_EQ(cell(model, 0, 1).display.toString(), "");
    // Column 0 is the test itself, so the variants start at column 1: the plain one there, "_off"
    // in column 2.
    EXPECT_EQ(cell(model, 0, 2).display.toString(), "_off");
    EXPECT_EQ(cell(model, 1, 2).display.toString(), "200 MPixels/s");
    // A result cell answers the id of its own variant, not that of the row's test.
    EXPECT_EQ(model.data(model.index(1, 2), BenchModel::TestIdRole).toString(), "t_var_off");

    // Row 2 is t_frames, which has no stored result.
    const Cell missing = cell(model, 2, 1);
    EXPECT_EQ(missing.type, 0);
    EXPECT_EQ(missing.display.toString(), "N/A");
    EXPECT_TRUE(missing.toolTip.isValid());
    EXPECT_EQ(missing.toolTip.toString(), "");
    EXPECT_FALSE(missing.hasDetails);
    // The test's own cell always has details and is the only enabled one.
    EXPECT_TRUE(cell(model, 2, 0).hasDetails);
    EXPECT_TRUE(model.flags(model.index(2, 0)).testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(model.flags(model.index(2, 1)).testFlag(Qt::ItemIsEnabled));
}

TEST(ResultListModel, ASessionDropsTestsWithoutAResultAndMovesTheGroupHeader)
{
    struct Case {
        const char* name;
        std::vector<tfw::ResultGroup> results;
        std::vector<std::string> rows;
    };
    // A failed result still counts as a result, so t_var keeps its row in "group goes"; only tests
    // with nothing stored are dropped.
    const std::vector<Case> cases = {
        // t_var dropped: group_a's header moves to t_frames; group_b keeps t_plain.
        {"header moves",
         {group("GPU", resultJson("t_frames", "OK", 2880, "", 48)),
          group("GPU", resultJson("t_plain", "OK", 1))},
         {"2:group_a", "1:t_frames", "2:group_b", "1:t_plain"}},
        // Nothing of group_b is kept: no header for it.
        {"group goes",
         {group("GPU", resultJson("t_var", "FAILED", 0, "NETWORK_ERROR"))},
         {"2:group_a", "1:t_var"}},
        {"nothing stored", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The best results stay filled in every case, so the empty rows of "nothing stored" also
        // show that a session does not fall back on them.
        Stored stored = storedResults();
        stored.selected = 1000;
        stored.sessionResults = c.results;
        ResultListModel model;
        model.update(listUpdate(stored, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged));
        EXPECT_EQ(rowHeaders(model), c.rows);
    }
}

TEST(ResultListModel, ResultTextsAndTooltips)
{
    struct Case {
        const char* name;
        std::string test;
        tfw::ResultGroup group;
        QString text;
        QVariant toolTip;
        bool hasDetails;
    };
    const QString na = QStringLiteral("N/A");
    // Scores round as 59.94 to 59.9 and 0.89 to 0.890, with 0 as "0.0"; the tooltip's frame rate
    // has five digits, 47.66666 giving 47.667. For a failure the tooltip is the error, translated
    // if known and otherwise as stored. Cancelled and incompatible results have no tooltip at all,
    // even with a configuration name.
    const std::vector<Case> cases = {
        {"rounded", "t_var", group("", resultJson("t_var", "OK", 1234.5678)), "1235 MPixels/s", "", true},
        {"no exponent", "t_var", group("", resultJson("t_var", "OK", 123456.7)), "123457 MPixels/s", "",
         true},
        {"power of ten", "t_var", group("", resultJson("t_var", "OK", 100000)), "100000 MPixels/s", "", true},
        {"below one", "t_var", group("", resultJson("t_var", "OK", 0.89)), "0.890 MPixels/s", "", true},
        {"zero", "t_var", group("", resultJson("t_var", "OK", 0)), "0.0 MPixels/s", "", true},
        {"flags", "t_var", group("", resultJson("t_var", "OK", 59.94), "\"vsync\""), "59.9 MPixels/s*", "",
         true},
        {"empty unit", "t_plain", group("", resultJson("t_plain", "OK", 12)), "12.0 ", "", true},
        {"battery diagram", "gl_korrad_battery_diagram",
         group("GPU", resultJson("gl_korrad_battery_diagram", "OK", 5)), "Show Battery Diagram", "GPU", true},
        {"frames", "t_frames", group("GPU", resultJson("t_frames", "OK", 2880, "", 47.66666)), "2880 Frames",
         "(47.667 Fps)\nGPU", true},
        {"frames without configuration", "t_frames", group("", resultJson("t_frames", "OK", 2880, "", 48)),
         "2880 Frames", "(48 Fps)", true},
        {"network error", "t_var", group("GPU", resultJson("t_var", "FAILED", 0, "NETWORK_ERROR")), "Failed",
         "Network error. Please try again later.", false},
        {"unknown error", "t_var", group("GPU", resultJson("t_var", "FAILED", 0, "disk on fire")), "Failed",
         "disk on fire", false},
        {"cancelled", "t_var", group("GPU", resultJson("t_var", "CANCELLED", 0)), "Cancelled", QVariant(),
         false},
        {"incompatible", "t_var", group("GPU", resultJson("t_var", "INCOMPATIBLE", 0)), "Incompatible",
         QVariant(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stored stored;
        stored.sessions = {session(1000, "GPU")};
        stored.selected = 1000;
        // With one group in the selected session the model holds just a group header in row 0 and
        // the test in row 1, which the fixed indexes below rely on.
        stored.sessionResults = {c.group};
        ResultListModel model;
        model.update(listUpdate(stored, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged));
        ASSERT_EQ(model.rowCount(), 2);
        EXPECT_EQ(cell(model, 1, 0).display.toString().toStdString(), c.test);
        const Cell result = cell(model, 1, 1);
        EXPECT_EQ(result.display.toString(), c.text);
        // Validity is checked apart from the text, because an invalid QVariant also converts to an
        // empty string.
        EXPECT_EQ(result.toolTip.isValid(), c.toolTip.isValid());
        EXPECT_EQ(result.toolTip.toString(), c.toolTip.toString());
        EXPECT_EQ(result.hasDetails, c.hasDetails);
        if (c.hasDetails) {
            // The item handed out for a cell must carry the very group that was stored, since the
            // details are built from it.
            EXPECT_EQ(model.resultItem(model.index(1, 1)).resultGroup(), c.group);
        }
    }
}

TEST(ResultListModel, TheTestCellDescribesTheShippedTest)
{
    Stored stored;
    // The compiled test list replaces the small one of the other tests. No results are stored, but
    // the best results keep such tests, so the row exists.
    stored.testList = TestDataGateway::compiledTestList();
    ResultListModel model;
    model.update(listUpdate(stored, ListUpdate::ResultsChanged));
    // The row is searched by id, so the test does not depend on the order of the shipped list; -1
    // remains if the id is not found and stops the test below.
    int row = -1;
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.data(model.index(r, 0), BenchModel::TestIdRole).toString() == "ocl_hashminer")
            row = r;
    ASSERT_GE(row, 0);
    const QModelIndex index = model.index(row, 0);
    // The expected name comes from the dictionary, so rewording it there does not break this test.
    EXPECT_EQ(model.data(index, Qt::DisplayRole).toString().toStdString(),
              Dictionary::instance()->get("ocl_hashminer").toStdString());
    EXPECT_TRUE(model.data(index, Qt::ToolTipRole).toString().startsWith("Computes SHA-256 hashes"));
    // Without a service there is no image folder: an empty icon.
    EXPECT_TRUE(model.data(index, Qt::DecorationRole).value<QIcon>().isNull());
    // The test's own cell yields an item even without any result; an invalid index and column 2 of
    // this row give a default item.
    EXPECT_EQ(model.resultItem(index).resultId(), "ocl_hashminer");
    EXPECT_EQ(model.resultItem(QModelIndex()), tfw::ResultItem());
    EXPECT_EQ(model.resultItem(model.index(row, 2)), tfw::ResultItem());
}

TEST(ResultListModel, LocalizeAnnouncesEveryRowAndTheNextReadIsTranslatedAgain)
{
    ResultListModel model;
    model.update(listUpdate(storedResults(), ListUpdate::ResultsChanged));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.localize();
    // An assertion, because the lines below read the first recorded signal and would be out of
    // range without one.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>(), model.index(0, 0));
    // The two arguments are the corners of the changed range; together they span column 0 from the
    // first row to the last.
    EXPECT_EQ(changes[0][1].value<QModelIndex>(), model.index(model.rowCount() - 1, 0));

    Dictionary::instance()->parseFile("xx",
                                      "<resources><string name=\"Results_NA\">nichts</string></resources>");
    Dictionary::instance()->setLanguage("xx");
    // Row 2, t_frames, has no result and shows the "N/A" text. No update or localize() follows the
    // language change, so the new text proves that the cell is translated when read. It is copied
    // before the shared dictionary goes back to "en".
    const QString shown = cell(model, 2, 1).display.toString();
    Dictionary::instance()->setLanguage("en");
    EXPECT_EQ(shown, "nichts");
}

} // namespace
