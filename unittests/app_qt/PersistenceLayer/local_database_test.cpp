/*
 * Runs LocalDatabase against a fresh SQLite file in each test and checks what it stores, returns
 * and refuses. The fixture opens the database in SetUp; the tests then write through its insert,
 * store and set methods and read back through its query methods. Where those cannot show or cause
 * a state, a RawSql connection to the same file looks at the tables, plants malformed rows or adds
 * a trigger. A session is inserted before its results, because a result row refers to its session
 * by foreign key.
 */
#include "PersistenceLayer/LocalDatabase.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace testsupport;

namespace {

class LocalDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the temporary folder itself exists here, so open() has to create the app subfolder
        // as well as the file.
        path = folder.file("app/results.sqlite");
        db.open(path);
    }

    // Members are destroyed in reverse order, so db goes before folder deletes the directory that
    // holds its file.
    TempFolder folder;
    std::string path;
    LocalDatabase db;
};

// Returns the text of the DatabaseException the action throws. Without one the failure is
// recorded, but the caller goes on with an empty string; an exception of another type passes
// through to the test.
std::string exceptionText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const DatabaseException& e) {
        return e.what();
    }
    ADD_FAILURE() << "no DatabaseException";
    return std::string();
}

} // namespace

TEST_F(LocalDatabaseTest, NewFileGetsTheSchemaAndVersionRow)
{
    RawSql raw(path);
    EXPECT_EQ(
        (std::vector<std::string>{"Metadata", "Results", "ServerMessages", "Sessions", "TestSelections"}),
        raw.tables());
    const auto rows = raw.rows("SELECT key, number, text FROM Metadata");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("version", rows[0][0].toString());
    EXPECT_EQ(5, rows[0][1].toInt());
    EXPECT_TRUE(rows[0][2].isNull());
    EXPECT_EQ(0, raw.scalar("SELECT COUNT(*) FROM Results").toInt());
}

TEST_F(LocalDatabaseTest, SessionsNewestFirstWithNamesKeptExactly)
{
    db.insertSession(makeSession(1000, "GPU \"A\" 'quoted'; DROP TABLE Sessions;"));
    db.insertSession(makeSession(3000, "", false)); // an empty name does not lose the session
    db.insertSession(makeSession(2000, "CPU"));
    db.insertSession(makeSession(3000, "", true)); // the row is replaced when the session ends

    const std::vector<tfw::Session> expected = {
        makeSession(3000, "", true), makeSession(2000, "CPU"),
        makeSession(1000, "GPU \"A\" 'quoted'; DROP TABLE Sessions;")};
    EXPECT_EQ(expected, db.sessions());
    // Looks at the column itself, because NULL and an empty name can look alike once converted to
    // a string.
    RawSql raw(path);
    EXPECT_FALSE(raw.scalar("SELECT configuration_name FROM Sessions WHERE session_id = 3000").isNull());
}

TEST_F(LocalDatabaseTest, GroupOfKResultsComesBackKTimes)
{
    // Each result gets its own row, and each row holds the text of the whole group. Three results
    // with different ids, the empty id among them, therefore give the same group three times.
    const tfw::ResultGroup group = makeGroup(
        "GPU", {makeResult("ocl_face", 12.5), makeResult("ocl_face_'q'", 3.25), makeResult("", 1.0)});
    db.insertSession(makeSession(1, "GPU"));
    db.insertResults(makeSession(1, "GPU"), group);
    db.insertResults(makeSession(1, "GPU"), tfw::ResultGroup()); // writes nothing

    const std::vector<tfw::ResultGroup> stored = db.results(1);
    ASSERT_EQ(3u, stored.size());
    for (const tfw::ResultGroup& g : stored)
        EXPECT_EQ(group, g);
    EXPECT_TRUE(db.results(2).empty());
}

TEST_F(LocalDatabaseTest, BestResultIsTheHighestScoreOfEachResultId)
{
    // The winner is picked per result id, but its whole group is returned: ocl_a is best in the
    // second group (20 over 10), ocl_b in the first (50 over 5).
    const tfw::ResultGroup first = makeGroup("A", {makeResult("ocl_a", 10.0), makeResult("ocl_b", 50.0)});
    const tfw::ResultGroup second = makeGroup("B", {makeResult("ocl_a", 20.0), makeResult("ocl_b", 5.0)});
    db.insertSession(makeSession(1, "A"));
    db.insertSession(makeSession(2, "B"));
    db.insertResults(makeSession(1, "A"), first);
    db.insertResults(makeSession(2, "B"), second);

    const std::vector<tfw::ResultGroup> best = db.bestResults();
    ASSERT_EQ(2u, best.size()); // ordered by result id
    EXPECT_EQ(second, best[0]);
    EXPECT_EQ(first, best[1]);
}

// Rows as earlier versions stored them: a stopped or failed result kept the
// score it had reached. Only completed results are best results.
TEST_F(LocalDatabaseTest, BestResultsTakeOnlyCompletedResults)
{
    const auto withStatus = [](const std::string& id, double score, tfw::ResultStatus status) {
        tfw::Result result = makeResult(id, score);
        result.setStatus(status);
        return result;
    };
    const tfw::ResultGroup completed =
        makeGroup("A", {makeResult("ocl_video", 3.6), makeResult("ocl_trace", 0.3)});
    // By score alone this row would win, 325.7 against 3.6, so the status has to be looked at
    // before the maximum is taken.
    const tfw::ResultGroup stopped = makeGroup("B", {withStatus("ocl_video", 325.7, tfw::CANCELLED)});
    // One context completed, the other failed: the test did not complete.
    const tfw::ResultGroup halfFailed =
        makeGroup("C", {makeResult("ocl_trace", 0.47), withStatus("ocl_trace", 0.46, tfw::FAILED)});
    // ocl_face has no other row, so it must be missing from the best results instead of appearing
    // with a poor one.
    const tfw::ResultGroup incompatible = makeGroup("D", {withStatus("ocl_face", 9.0, tfw::INCOMPATIBLE)});
    db.insertSession(makeSession(1, "A"));
    db.insertSession(makeSession(2, "B"));
    db.insertResults(makeSession(1, "A"), completed);
    db.insertResults(makeSession(2, "B"), stopped);
    db.insertResults(makeSession(2, "B"), halfFailed);
    db.insertResults(makeSession(2, "B"), incompatible);
    db.insertSession(makeSession(3, "C"));
    {
        // These rows bypass insertResults, which could not write such text. They leave out
        // is_completed and so get the column's default, and their score of 900 would win if they
        // counted.
        RawSql raw(path);
        raw.run({"INSERT INTO Results (result_id, session_id, score, raw) VALUES ('ocl_video', 3, 900.0, "
                 "'not json {')",
                 "INSERT INTO Results (result_id, session_id, score, raw) VALUES ('ocl_flow', 3, 900.0, "
                 "'{\"results\": \"none\"}')"});
    }

    const std::vector<tfw::ResultGroup> best = db.bestResults();
    ASSERT_EQ(2u, best.size()); // ordered by result id
    EXPECT_EQ(completed, best[0]);
    EXPECT_EQ(completed, best[1]);

    // Each row carries its flag; the best results find the best row of each
    // result id through the index and read only those rows.
    RawSql raw(path);
    EXPECT_EQ(2, raw.scalar("SELECT COUNT(*) FROM Results WHERE is_completed = 1").toInt());
    // The five are the stopped ocl_video, the incompatible ocl_face, the two raw rows and a single
    // row for ocl_trace: both results of the half-failed group have the same result id and session
    // and so share one row.
    EXPECT_EQ(5, raw.scalar("SELECT COUNT(*) FROM Results WHERE is_completed = 0").toInt());
    QString plan;
    const QString statement = DatabaseHelper::loadString(":/sql/queries/select_best_results.sql");
    // The last column of a query plan row is its readable description, the part that names the
    // index used.
    for (const auto& row : raw.rows("EXPLAIN QUERY PLAN " + statement.toStdString()))
        plan += row.back().toString() + "\n";
    EXPECT_TRUE(plan.contains("SCAN Results USING INDEX ResultsBest")) << plan.toStdString();
    EXPECT_TRUE(plan.contains("SEARCH Results USING INTEGER PRIMARY KEY (rowid=?)")) << plan.toStdString();
    // One session's results are found through the index of the sessions.
    plan.clear();
    const QString sessionStatement =
        DatabaseHelper::loadString(":/sql/queries/select_results.sql").replace("@0", "1");
    for (const auto& row : raw.rows("EXPLAIN QUERY PLAN " + sessionStatement.toStdString()))
        plan += row.back().toString() + "\n";
    EXPECT_TRUE(plan.contains("USING INDEX ResultsSession")) << plan.toStdString();
}

TEST_F(LocalDatabaseTest, ResultWithoutSessionRowFailsOnTheForeignKey)
{
    const std::string text = exceptionText(
        [&] { db.insertResults(makeSession(77, "GPU"), makeGroup("GPU", {makeResult("x", 1.0)})); });
    // rfind with start position 0 can match only at the beginning, so this checks the prefix of
    // the message.
    EXPECT_EQ(0u, text.rfind("Could not execute query (", 0)) << text;
    EXPECT_NE(std::string::npos, text.find("FOREIGN KEY constraint failed")) << text;
}

TEST_F(LocalDatabaseTest, GroupIsWrittenWhollyOrNotAtAll)
{
    db.insertSession(makeSession(1, "GPU"));
    // The second row is refused (a NaN score is stored as NULL in a NOT NULL column).
    const tfw::ResultGroup broken = makeGroup(
        "GPU", {makeResult("ok", 1.0), makeResult("nan", std::numeric_limits<double>::quiet_NaN())});
    // The first row is valid and is written before the second one fails, so only a rollback of the
    // whole group leaves the session without results.
    exceptionText([&] { db.insertResults(makeSession(1, "GPU"), broken); });
    EXPECT_TRUE(db.results(1).empty());

    // The database is usable afterwards.
    db.insertResults(makeSession(1, "GPU"), makeGroup("GPU", {makeResult("ok", 1.0)}));
    EXPECT_EQ(1u, db.results(1).size());
}

TEST_F(LocalDatabaseTest, ClearRemovesResultsAndSessionsOrNothing)
{
    db.insertSession(makeSession(1, "GPU"));
    db.insertResults(makeSession(1, "GPU"), makeGroup("GPU", {makeResult("a", 1.0)}));
    {
        RawSql raw(path);
        // ABORT undoes only the statement that raised it. The results deleted just before come
        // back only if clear() runs both deletes in one transaction and rolls it back.
        raw.run({"CREATE TRIGGER keep BEFORE DELETE ON Sessions BEGIN SELECT RAISE(ABORT, 'kept'); END"});
    }
    const std::string text = exceptionText([&] { db.clear(); });
    EXPECT_NE(std::string::npos, text.find("kept")) << text;
    EXPECT_EQ(1u, db.results(1).size()); // the deleted results came back
    EXPECT_EQ(1u, db.sessions().size());

    {
        RawSql raw(path);
        raw.run({"DROP TRIGGER keep"});
    }
    db.clear();
    EXPECT_TRUE(db.sessions().empty());
    EXPECT_TRUE(db.bestResults().empty());
}

TEST_F(LocalDatabaseTest, ServerMessageIsNewOnlyTheFirstTime)
{
    // The return value tells whether the time stamp was stored before: false for a new one, true
    // for a known one, whose text is then replaced.
    EXPECT_FALSE(db.storeServerMessage("2024-01-01T10:00", "Hello"));
    EXPECT_TRUE(db.storeServerMessage("2024-01-01T10:00", "Hello again"));
    EXPECT_FALSE(db.storeServerMessage("2024-02-01T10:00", "It's new"));
    RawSql raw(path);
    EXPECT_EQ("Hello again",
              raw.scalar("SELECT message FROM ServerMessages WHERE message_timestamp = '2024-01-01T10:00'")
                  .toString());
}

TEST_F(LocalDatabaseTest, KeepsOnlyTheNewestServerMessages)
{
    // Each new time stamp adds a row; past the bound the oldest rows go, a
    // stamp stored again counts as the newest.
    const int bound = LocalDatabase::kMaxServerMessages;
    // Adding 1000 keeps the number at four digits, so the text order of the stamps is their
    // numeric order.
    auto stamp = [](int i) { return "2024-" + std::to_string(1000 + i); };
    for (int i = 0; i < bound + 5; ++i) {
        EXPECT_FALSE(db.storeServerMessage(stamp(i), "message " + std::to_string(i)));
        // By now stamps 0 to bound were stored and 0 was dropped, leaving 1 as the oldest. Storing
        // 1 again makes it the newest, so the last four rounds drop 2, 3, 4 and 5, and 6 is the
        // oldest one left beside it.
        if (i == bound) {
            EXPECT_TRUE(db.storeServerMessage(stamp(1), "again"));
        }
    }
    RawSql raw(path);
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM ServerMessages").toInt(), bound);
    // Stamp 1 is left out because its text is still the smallest, although it was stored late.
    EXPECT_EQ(raw.scalar("SELECT min(message_timestamp) FROM ServerMessages WHERE message_timestamp <> '" +
                         stamp(1) + "'")
                  .toString()
                  .toStdString(),
              stamp(6));
    EXPECT_EQ(raw.scalar("SELECT message FROM ServerMessages WHERE message_timestamp = '" + stamp(1) + "'")
                  .toString()
                  .toStdString(),
              "again");
}

TEST_F(LocalDatabaseTest, TestSelectionsAreReplacedPerTest)
{
    db.setTestSelection("ocl_face", true);
    db.setTestSelection("ocl_flow", true);
    db.setTestSelection("ocl_face", false);
    auto selections = db.testSelections();
    // The order of the returned selections is not part of what is checked.
    std::sort(selections.begin(), selections.end());
    const std::vector<std::pair<std::string, bool>> expected = {{"ocl_face", false}, {"ocl_flow", true}};
    EXPECT_EQ(expected, selections);
}

TEST_F(LocalDatabaseTest, RawTextThatIsNotJsonReadsAsEmptyGroup)
{
    db.insertSession(makeSession(1, "GPU"));
    {
        RawSql raw(path);
        raw.run({"INSERT INTO Results (result_id, session_id, score, raw) VALUES ('broken', 1, 2.0, 'not "
                 "json {')"});
    }
    const std::vector<tfw::ResultGroup> stored = db.results(1);
    // The unreadable row still counts as a result of the session; only its content is empty.
    ASSERT_EQ(1u, stored.size());
    EXPECT_TRUE(stored[0].results().empty());
}
