/*
 * Exercises DatabaseManager, which opens a compare database that may come from outside, ranks the
 * devices for a test result and lists the results of one device and API. Files are built with
 * RawSql, then opened through the manager, so refusals on opening and failures in the two queries
 * are seen apart. The opening tests cover file size, schema rows, the kind of each object, columns
 * and the texts of devices and tests; the query tests cover order, filter, text cuts, row count
 * and work. After a refused opening both queries must throw as well, which expectRefused() checks
 * along with the message.
 */
#include "PersistenceLayer/DatabaseManager.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

using namespace testsupport;

namespace {

// Builds the item that compareResults() takes its search values from: the test name, the postfix
// at index variant of variants, and the result postfix. variant must be a valid index into
// variants.
tfw::ResultItem makeItem(const std::string& testName, const std::vector<std::string>& variants, int variant,
                         const std::string& resultPostfix)
{
    tfw::TestInfo info;
    info.setTestName(testName);
    info.variant_postfixes = variants;
    // One result only, which is why the result type index below is 0.
    info.results = {tfw::ResultInfo(resultPostfix, "frames/sec")};
    tfw::ResultItem item;
    item.setTestInfo(info);
    item.setVariantIndex(variant);
    item.setResultTypeIndex(0);
    return item;
}

// Keeps the order of the rows, so comparing the names also checks the ranking.
std::vector<std::string> deviceNames(const std::vector<tfw::CompareResult>& rows)
{
    std::vector<std::string> names;
    for (const tfw::CompareResult& row : rows)
        names.push_back(row.deviceName());
    return names;
}

// These three statements are the plain schema that the manager accepts; the refusal tests change
// one of them or add to them.
const char* const kCreateDevice = "CREATE TABLE device (_id INTEGER PRIMARY KEY, name TEXT, image TEXT)";
const char* const kCreateTest =
    "CREATE TABLE test (_id INTEGER PRIMARY KEY, string_id TEXT, subresult_id TEXT)";
// The inserts below give values in this column order. The REAL columns turn integers and texts
// that read as numbers into numbers, but keep other texts and blobs as they are.
const char* const kCreateResult =
    "CREATE TABLE result (test_id INTEGER, device_id INTEGER, score REAL, fps REAL, "
    "api TEXT, test_base TEXT, variant TEXT, sub_type TEXT)";

// Holds a file with four devices and six results. Four results belong to "face", "on" and an empty
// sub type, with the scores 300, 150, 50 and NULL; one row each differs in variant ("off") and in
// sub type ("fps"), so a query that ignores either would return too many rows.
class DatabaseManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = folder.file("compare/top-results.sqlite");
        // SQLite creates a missing file but not a missing folder, so this has to come before
        // RawSql opens the path.
        QDir().mkpath(folder.path() + "/compare");
        // Local to SetUp(), so this connection is gone before a test opens the file.
        RawSql raw(path);
        raw.run({
            kCreateDevice,
            kCreateTest,
            kCreateResult,
            "INSERT INTO device VALUES (1, 'Radeon RX 580', 'rx580.png'), (2, 'GeForce GTX 1080', "
            "'gtx.png'), "
            "(3, 'Iris ''Pro''', 'iris.png'), (4, 'Null Device', NULL)",
            "INSERT INTO test VALUES (10, 'cl_face', ''), (11, 'cl_face_off', '')",
            "INSERT INTO result VALUES (10, 1, 150.0, 30.0, 'cl', 'face', 'on', ''),"
            " (10, 2, 300.0, 60.0, 'cl', 'face', 'on', ''),"
            " (10, 3, 50.0, 10.0, 'cl', 'face', 'on', ''),"
            " (10, 4, NULL, NULL, 'cl', 'face', 'on', ''),"
            " (11, 2, 99.0, 9.0, 'cl', 'face', 'off', ''),"
            " (10, 1, 7.0, 1.0, 'cl', 'face', 'on', 'fps')",
        });
    }

    TempFolder folder;
    std::string path;
};

} // namespace

TEST(TrimUnderscores, AtMostOneAtEachEnd)
{
    // One underscore goes from each end, so "__a" keeps its second one and "__" ends up empty. For
    // "_" the first cut already leaves nothing, and the second must cope with that.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},      {"_", ""},        {"__", ""},      {"_a_", "a"},   {"__a", "_a"},
        {"a__", "a_"}, {"face", "face"}, {"_fps", "fps"}, {"a_b", "a_b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, trimUnderscores(c.first)) << c.first;
}

TEST_F(DatabaseManagerTest, RankingBestFirstWithCaseInsensitiveFilter)
{
    DatabaseManager db;
    db.open(path);
    // The item's "ocl_face" has to find the rows whose test_base is "face"; the variant postfix at
    // index 0 is empty and stands for "on".
    const tfw::ResultItem item = makeItem("ocl_face", {"", "_off"}, 0, "");

    const std::vector<tfw::CompareResult> all = db.compareResults(item, "");
    EXPECT_EQ((std::vector<std::string>{"GeForce GTX 1080", "Radeon RX 580", "Iris 'Pro'", "Null Device"}),
              deviceNames(all));
    // Stops the test if rows are missing, since the lines below index up to all[3].
    ASSERT_EQ(4u, all.size());
    EXPECT_EQ("cl", all[0].api());
    EXPECT_EQ("face", all[0].testBase());
    EXPECT_EQ("", all[0].variant()); // "on" is kept as an empty variant
    EXPECT_EQ("", all[0].subType());
    EXPECT_EQ("gtx.png", all[0].deviceImage());
    EXPECT_DOUBLE_EQ(300.0, all[0].score());
    EXPECT_DOUBLE_EQ(60.0, all[0].fps());
    // Null score and fps read as 0.
    EXPECT_DOUBLE_EQ(0.0, all[3].score());
    EXPECT_DOUBLE_EQ(0.0, all[3].fps());
    // The picture is NULL in the file and reads as an empty text.
    EXPECT_EQ("", all[3].deviceImage());

    // The filter matches anywhere in the name, whatever the case: "gtx" finds "GeForce GTX 1080".
    EXPECT_EQ((std::vector<std::string>{"GeForce GTX 1080"}), deviceNames(db.compareResults(item, "gtx")));
    EXPECT_EQ((std::vector<std::string>{"Radeon RX 580"}), deviceNames(db.compareResults(item, "RADEON")));
    EXPECT_EQ((std::vector<std::string>{"Iris 'Pro'"}), deviceNames(db.compareResults(item, "'pro'")));
    // Taken as plain text to look for, which no device name contains. Were it pasted into the
    // statement, the condition would be true for each row.
    EXPECT_TRUE(db.compareResults(item, "x') OR 1=1 --").empty());
}

TEST_F(DatabaseManagerTest, VariantAndPostfixesSelectTheRows)
{
    DatabaseManager db;
    db.open(path);
    // "_off" compares with the rows of variant "off".
    const auto off = db.compareResults(makeItem("ocl_face", {"", "_off"}, 1, ""), "");
    ASSERT_EQ(1u, off.size());
    EXPECT_EQ("off", off[0].variant());
    EXPECT_DOUBLE_EQ(99.0, off[0].score());
    // Underscores around the base name and the result postfix are dropped.
    const auto fps = db.compareResults(makeItem("ocl__face_", {""}, 0, "_fps_"), "");
    ASSERT_EQ(1u, fps.size());
    EXPECT_EQ("fps", fps[0].subType());
    EXPECT_DOUBLE_EQ(7.0, fps[0].score());
    // A lone underscore as result postfix is the empty sub type.
    EXPECT_EQ(4u, db.compareResults(makeItem("ocl_face", {""}, 0, "_"), "").size());
}

TEST_F(DatabaseManagerTest, DuelRowsOfOneDeviceAndApi)
{
    DatabaseManager db;
    db.open(path);
    const auto rows = db.duelResults("cl", "GeForce GTX 1080");
    // The "on" row with 300 and the "off" row with 99: a duel takes the device's results over all
    // variants, where a ranking takes one.
    ASSERT_EQ(2u, rows.size());
    EXPECT_TRUE(db.duelResults("gl", "GeForce GTX 1080").empty());
    // Without its closing quote the name is only a part of the stored one and finds nothing, so
    // the duel compares whole names, unlike the filter of the ranking.
    EXPECT_TRUE(db.duelResults("cl", "Iris 'Pro").empty());
    EXPECT_EQ(1u, db.duelResults("cl", "Iris 'Pro'").size());
}

TEST_F(DatabaseManagerTest, OpeningDoesNotChangeTheFile)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        // The inner block destroys the manager before the file is read again, so a write made on
        // closing would show too.
        DatabaseManager db;
        db.open(path);
        db.compareResults(makeItem("ocl_face", {""}, 0, ""), "");
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(before, file.readAll());
}

TEST(DatabaseManager, MissingFileOpensNothingAndQueriesThrow)
{
    TempFolder folder;
    DatabaseManager db;
    db.open(folder.file("compare/top-results.sqlite"));
    // Not even the folder is created, unlike DatabaseHelper::open(), which makes both folder and
    // file.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.file("compare"))));
    try {
        db.compareResults(tfw::ResultItem(), "");
        FAIL() << "no exception";
    } catch (const DatabaseException& e) {
        // Nothing was opened, so no statements were loaded, and the lookup fails before any
        // database is asked; the two error texts in the brackets are therefore empty.
        EXPECT_STREQ("Could not find query. (, )", e.what());
    }
    EXPECT_THROW(db.duelResults("cl", "x"), DatabaseException);
}

TEST(DatabaseManager, FileThatIsNotSqliteOrLacksTablesThrows)
{
    TempFolder folder;
    const std::string notSqlite = folder.file("not.sqlite");
    {
        // The block closes the file, and so writes it out, before the manager opens it.
        QFile file(QString::fromStdString(notSqlite));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'z'));
    }
    DatabaseManager db;
    // The file is large enough for a first page, but its bytes are no SQLite header.
    EXPECT_THROW(db.open(notSqlite), DatabaseException);

    const std::string empty = folder.file("empty.sqlite");
    {
        RawSql raw(empty);
        raw.run({"CREATE TABLE other (x)"});
    }
    DatabaseManager second;
    try {
        second.open(empty);
        FAIL() << "no exception";
    } catch (const DatabaseException& e) {
        // The refusal starts with the file's path and names the table that does not belong, not
        // the three that are absent.
        EXPECT_EQ(0u,
                  std::string(e.what()).rfind(empty + ": the compare database holds the table \"other\"", 0))
            << e.what();
    }
}

TEST(DatabaseManager, RefusesViewsAndTriggersInPlaceOfItsTables)
{
    // A view that never ends, as a file in the synchronised folder could hold.
    const std::string endlessResult =
        "CREATE VIEW result AS WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
        "SELECT 1 AS test_id, 1 AS device_id, n AS score, n AS fps, 'cl' AS api, 'face' AS test_base, "
        "'on' AS variant, '' AS sub_type FROM r";
    struct Case {
        const char* name;
        std::vector<std::string> schema;
    };
    // The views offer the columns the queries ask for, so the queries would run on them; only a
    // check of the object's kind can refuse them. "Test" counts as "test" because SQLite ignores
    // case in table names.
    const Case cases[] = {
        {"endless view as result", {kCreateDevice, kCreateTest, endlessResult}},
        {"view as device",
         {"CREATE TABLE devices (_id INTEGER PRIMARY KEY, name TEXT, image TEXT)",
          "CREATE VIEW device AS SELECT * FROM devices", kCreateTest, kCreateResult}},
        {"view as test (other case)",
         {kCreateDevice, "CREATE TABLE tests (_id INTEGER PRIMARY KEY, string_id TEXT, subresult_id TEXT)",
          "CREATE VIEW Test AS SELECT * FROM tests", kCreateResult}},
        {"trigger",
         {kCreateDevice, kCreateTest, kCreateResult,
          "CREATE TRIGGER grow AFTER INSERT ON device BEGIN INSERT INTO device (name) VALUES (new.name); "
          "END"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("top-results.sqlite");
        RawSql(path).run(c.schema);
        DatabaseManager db;
        EXPECT_THROW(db.open(path), DatabaseException);
        // A refused file must not stay half open: the queries have to throw instead of reading
        // from it.
        EXPECT_THROW(db.compareResults(makeItem("ocl_face", {""}, 0, ""), ""), DatabaseException);
        EXPECT_THROW(db.duelResults("cl", "x"), DatabaseException);
    }
}

TEST(DatabaseManager, QueriesBeyondTheWorkLimitThrow)
{
    TempFolder folder;
    const std::string path = folder.file("top-results.sqlite");
    RawSql(path).run({
        kCreateDevice,
        kCreateTest,
        kCreateResult,
        "INSERT INTO device VALUES (1, 'gpu', '')",
        "INSERT INTO test VALUES (10, 'cl_face', '')",
        "INSERT INTO result WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 20000) "
        "SELECT 10, 1, n, n, 'cl', 'face', 'on', '' FROM r",
        "CREATE INDEX result_api ON result (api)",
    });
    const tfw::ResultItem item = makeItem("ocl_face", {""}, 0, "");

    // The argument is the work limit for one query. Reading 20,000 matching rows takes more than
    // 50,000 SQLite instructions, so both queries below are stopped.
    DatabaseManager bounded(50000);
    bounded.open(path);
    EXPECT_THROW(bounded.compareResults(item, ""), DatabaseException);
    EXPECT_THROW(bounded.duelResults("cl", "gpu"), DatabaseException);
    // Each query has a budget of its own: one within the limit (through the
    // index) still answers.
    EXPECT_TRUE(bounded.duelResults("gl", "none").empty());

    // Despite its name this manager has the default work limit, which lies well above what these
    // 20,000 rows need.
    DatabaseManager unbounded;
    unbounded.open(path);
    EXPECT_EQ(20000u, unbounded.compareResults(item, "").size());
    EXPECT_EQ(20000u, unbounded.duelResults("cl", "gpu").size());
}

namespace {

// The schema of the three tables with one of them replaced.
std::vector<std::string> schemaWith(const std::string& device, const std::string& test,
                                    const std::string& result)
{
    // An empty argument selects the plain table, so a caller writes out only the one it replaces.
    // The order is device, test, result.
    return {device.empty() ? kCreateDevice : device, test.empty() ? kCreateTest : test,
            result.empty() ? kCreateResult : result};
}

// The three plain tables, then the statements.
std::vector<std::string> tablesAnd(const std::vector<std::string>& statements)
{
    // The statements run after the tables exist, so they may insert into them, index them or alter
    // them.
    std::vector<std::string> all = schemaWith("", "", "");
    all.insert(all.end(), statements.begin(), statements.end());
    return all;
}

// Opening fails with a text that names the file and holds every part.
void expectRefused(const std::string& path, const std::vector<std::string>& parts)
{
    // Checks a refusal as a whole: the exception, its text and the state of the manager
    // afterwards.
    DatabaseManager db;
    try {
        db.open(path);
        // Leaves only this function, so a caller looping over cases still runs the rest; the query
        // checks below are then skipped for this case.
        FAIL() << "opened";
    } catch (const DatabaseException& e) {
        const std::string text = e.what();
        EXPECT_NE(std::string::npos, text.find(path)) << text;
        // Names what it refuses, not the statement that found it.
        EXPECT_EQ(std::string::npos, text.find("SELECT")) << text;
        for (const std::string& part : parts)
            EXPECT_NE(std::string::npos, text.find(part)) << text;
    }
    // The queries stay unusable after the refusal.
    EXPECT_THROW(db.compareResults(makeItem("ocl_face", {""}, 0, ""), ""), DatabaseException);
    EXPECT_THROW(db.duelResults("cl", "gpu"), DatabaseException);
}

} // namespace

TEST(DatabaseManager, RefusesComputedColumnsVirtualTablesAndLongDefaults)
{
    // A generated column runs its expression on every read: a small file
    // could make each row's name megabytes long. A virtual table's module
    // reads what it likes.
    struct Case {
        const char* name;
        std::vector<std::string> schema;
        std::vector<std::string> parts; // of the refusal
    };
    // Builds a result table whose score column is added after a row was written. Hex takes two
    // digits a byte, so for 256 bytes the literal has 512 digits and, with x and its quotes, 515
    // characters. The value would just fit the bound; its text in the schema does not.
    const auto longDefault = [](int bytes) {
        return std::vector<std::string>{
            kCreateDevice, kCreateTest,
            "CREATE TABLE result (test_id INTEGER, device_id INTEGER, fps REAL, api TEXT, test_base TEXT, "
            "variant TEXT, sub_type TEXT)",
            "INSERT INTO result VALUES (10, 1, 1.0, 'cl', 'face', 'on', '')",
            "ALTER TABLE result ADD COLUMN score BLOB DEFAULT x'" + std::string(2 * bytes, '0') + "'"};
    };
    // Each case breaks one table and leaves the other two plain, and the parts name the table and,
    // where one is at fault, the column. In the first case hex(zeroblob(1000)) would add 2,000
    // characters to each name read, though the file stores none of them.
    const Case cases[] = {
        {"generated device name",
         schemaWith("CREATE TABLE device (_id INTEGER PRIMARY KEY, base TEXT, "
                    "name TEXT AS (base || hex(zeroblob(1000))), image TEXT)",
                    "", ""),
         {"\"device\"", "\"name\""}},
        {"stored generated result text",
         schemaWith("", "",
                    "CREATE TABLE result (test_id INTEGER, device_id INTEGER, score REAL, fps REAL, "
                    "api TEXT AS ('cl') STORED, test_base TEXT, variant TEXT, sub_type TEXT)"),
         {"\"result\"", "\"api\""}},
        {"virtual table with hidden columns",
         schemaWith("", "CREATE VIRTUAL TABLE test USING fts4(_id, string_id, subresult_id)", ""),
         {"\"test\" is no plain table"}},
        // Its auxiliary columns are neither hidden nor generated.
        {"rtree virtual table",
         schemaWith("", "CREATE VIRTUAL TABLE test USING rtree(_id, low, high, +string_id, +subresult_id)",
                    ""),
         {"\"test\" is no plain table"}},
        // Every row written before the column was added holds its default:
        // here the ranking's sort key.
        {"long default",
         longDefault(DatabaseManager::kMaxTextBytes),
         {"\"result\" has the column \"score\" with a default longer than 256 bytes"}},
        // SQLite parses no statement longer than the bound: it names the table.
        {"default past the statement bound",
         longDefault(DatabaseManager::kMaxStatementBytes),
         {"malformed database schema (result)", "too big"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("top-results.sqlite");
        RawSql(path).run(c.schema);
        expectRefused(path, c.parts);
    }
}

TEST(DatabaseManager, RefusesDeviceAndTestValuesThatAreNoTextsWithinTheBound)
{
    // Each device and test row is joined to many result rows; its texts are
    // read once, on opening. Bytes count, not characters: a text holding a
    // NUL is as long as its bytes, though SQLite's length() ends at the NUL.
    const int half = DatabaseManager::kMaxTextBytes / 2;
    const std::string accented = QString(half, QChar(0xe9)).toStdString();
    struct Value {
        std::string sql;
        bool accepted;
    };
    // At the bound and NULL are accepted. One more letter makes 257 bytes and is refused, although
    // it is only 129 characters. The text with the NUL has 258 bytes, while length() would report
    // 1. The blob has two bytes and is refused for its type, not its size.
    const Value values[] = {
        {"'" + accented + "'", true},
        {"NULL", true},
        {"'" + accented + "x'", false},
        {"'N' || char(0) || '" + std::string(DatabaseManager::kMaxTextBytes, 'x') + "'", false},
        {"x'4e56'", false}, // (a number would become a text in these columns)
    };
    struct Case {
        const char* name;
        const char* insert; // ?1 is the value
        const char* table;
    };
    const Case cases[] = {
        {"device name", "INSERT INTO device VALUES (1, ?1, 'gpu.png')", "device"},
        {"device picture", "INSERT INTO device VALUES (1, 'gpu', ?1)", "device"},
        {"test id", "INSERT INTO test VALUES (10, ?1, '')", "test"},
        {"test result id", "INSERT INTO test VALUES (10, 'cl_face', ?1)", "test"},
    };
    for (const Case& c : cases) {
        for (const Value& value : values) {
            SCOPED_TRACE(std::string(c.name) + " = " + value.sql.substr(0, 40));
            TempFolder folder;
            const std::string path = folder.file("top-results.sqlite");
            RawSql raw(path);
            raw.run(schemaWith("", "", ""));
            QString insert = QString::fromUtf8(c.insert);
            // Replaced in the text and not bound, because the values are SQL expressions, such as
            // NULL or a call of char(), that SQLite has to evaluate.
            insert.replace(QStringLiteral("?1"), QString::fromStdString(value.sql));
            raw.run({insert.toStdString()});
            if (value.accepted) {
                DatabaseManager db;
                EXPECT_NO_THROW(db.open(path));
            } else {
                // The same message serves for a wrong type and for a text that is too long, so the
                // short blob also expects the number of bytes.
                expectRefused(path, {std::string("\"") + c.table + "\"",
                                     std::to_string(DatabaseManager::kMaxTextBytes) + " bytes"});
            }
        }
    }
}

TEST(DatabaseManager, ResultTextsAreCutToTheBound)
{
    TempFolder folder;
    const std::string path = folder.file("top-results.sqlite");
    // Bytes count: the accented letters take two each.
    const std::string api = "cl" + QString(DatabaseManager::kMaxTextBytes, QChar(0xe9)).toStdString();
    const std::string base = "face" + std::string(DatabaseManager::kMaxTextBytes, 'b');
    // Each row is reached by one query only. The ranking looks for the base "face" and finds the
    // row with the long api; the duel looks for the api "cl" and finds the row with the long base.
    // Each query thus shows the cut on a column it does not select by.
    RawSql(path).run(tablesAnd({
        "INSERT INTO device VALUES (1, 'gpu', '')",
        "INSERT INTO test VALUES (10, 'cl_face', '')",
        "INSERT INTO result VALUES (10, 1, 5.0, 1.0, '" + api + "', 'face', 'on', '')",
        "INSERT INTO result VALUES (10, 1, 6.0, 1.0, 'cl', '" + base + "', 'on', '')",
    }));
    DatabaseManager db;
    db.open(path);
    const auto ranking = db.compareResults(makeItem("ocl_face", {""}, 0, ""), "");
    ASSERT_EQ(1u, ranking.size());
    EXPECT_EQ(api.substr(0, DatabaseManager::kMaxTextBytes), ranking[0].api());
    EXPECT_EQ(std::size_t(DatabaseManager::kMaxTextBytes), ranking[0].api().size());
    const auto duel = db.duelResults("cl", "gpu");
    ASSERT_EQ(1u, duel.size());
    EXPECT_EQ(base.substr(0, DatabaseManager::kMaxTextBytes), duel[0].testBase());
}

TEST(DatabaseManager, QueriesReadAtMostTheRowBound)
{
    TempFolder folder;
    const std::string path = folder.file("top-results.sqlite");
    const std::string rows = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT " +
                             std::to_string(DatabaseManager::kMaxRows) + ") ";
    // Device 1 gets exactly the bound of rows under "on", and device 2 the same number and one
    // more under "off". Both the variant in the ranking and the device name in the duel then tell
    // the full case from the one too many.
    RawSql(path).run(tablesAnd({
        "INSERT INTO device VALUES (1, 'edge', ''), (2, 'past', '')",
        "INSERT INTO test VALUES (10, 'cl_face', '')",
        "INSERT INTO result " + rows + "SELECT 10, 1, n, n, 'cl', 'face', 'on', '' FROM r",
        "INSERT INTO result " + rows + "SELECT 10, 2, n, n, 'cl', 'face', 'off', '' FROM r",
        "INSERT INTO result VALUES (10, 2, 0, 0, 'cl', 'face', 'off', '')",
    }));
    DatabaseManager db;
    db.open(path);
    const std::size_t bound = DatabaseManager::kMaxRows;
    EXPECT_EQ(bound, db.compareResults(makeItem("ocl_face", {"", "_off"}, 0, ""), "").size());
    EXPECT_EQ(bound, db.duelResults("cl", "edge").size());
    // One row past the bound makes the query fail instead of returning a shortened list, and the
    // text has to name the file and the bound.
    for (const auto& query : std::vector<std::function<void()>>{
             [&] {
                 db.compareResults(makeItem("ocl_face", {"", "_off"}, 1, ""), "");
             },
             [&] { db.duelResults("cl", "past"); }}) {
        try {
            query();
            // Does not end the loop, so the second query is tried even if the first one fails to
            // throw.
            ADD_FAILURE() << "no exception";
        } catch (const DatabaseException& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(path)) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(std::to_string(bound))) << e.what();
        }
    }
}

TEST(DatabaseManager, ValuesPastTheLengthLimitFailNamingTheFile)
{
    // One byte more than the longest value the connection may handle. It is larger than the bound
    // on texts as well, so the places below differ in which check meets it first.
    const std::string pastLimit(DatabaseManager::kMaxValueBytes + 1, 'x');
    // On opening: the schema's statement of a table whose column has a long
    // default, and a device's name (checked on opening).
    const std::pair<std::vector<std::string>, std::vector<std::string>> refused[] = {
        {tablesAnd({"ALTER TABLE device ADD COLUMN extra TEXT DEFAULT '" + pastLimit + "'"}),
         {"too big", "(device)"}},
        {tablesAnd({"INSERT INTO device VALUES (1, '" + pastLimit + "', '')"}),
         {"\"device\" row 1", "256 bytes"}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.first.back().substr(0, 50));
        TempFolder folder;
        const std::string path = folder.file("top-results.sqlite");
        RawSql(path).run(c.first);
        expectRefused(path, c.second);
    }

    // In a result row, which only the queries read.
    TempFolder folder;
    const std::string path = folder.file("top-results.sqlite");
    RawSql(path).run(tablesAnd({
        "INSERT INTO device VALUES (1, 'gpu', '')",
        "INSERT INTO test VALUES (10, 'cl_face', '')",
        "INSERT INTO result VALUES (10, 1, 5.0, 1.0, '" + pastLimit + "', 'face', 'on', '')",
    }));
    DatabaseManager db;
    // Opening succeeds because the result rows are not read at this point; the value is met only
    // when a query runs.
    db.open(path);
    for (const auto& query :
         std::vector<std::function<void()>>{[&] { db.compareResults(makeItem("ocl_face", {""}, 0, ""), ""); },
                                            [&] { db.duelResults("cl", "gpu"); }}) {
        try {
            query();
            ADD_FAILURE() << "no exception";
        } catch (const DatabaseException& e) {
            const std::string text = e.what();
            // The error comes from SQLite, but the path has to stand in front of it, so that the
            // user learns which file is at fault.
            EXPECT_EQ(0u, text.rfind(path + ": ", 0)) << text;
            EXPECT_NE(std::string::npos, text.find("too big")) << text;
        }
    }
    // A filter longer than any device name matches none, past the limit too.
    for (int bytes : {DatabaseManager::kMaxTextBytes + 1, DatabaseManager::kMaxValueBytes})
        EXPECT_TRUE(db.compareResults(makeItem("ocl_face", {""}, 0, ""), std::string(bytes, 'g')).empty());
}

TEST(DatabaseManager, ScoresAndFrameRatesAreReadOnlyAsNumbers)
{
    // The ranking sorts on the number alone: SQLite would sort blobs, then
    // texts, above every number. (A text that reads as a number becomes one
    // in these REAL columns.)
    TempFolder folder;
    const std::string path = folder.file("top-results.sqlite");
    // The score 150 is stored as 150.0, while "high" and the blob keep their types. Sorted as
    // stored, from high to low, the order would be blob, text, real, integer.
    RawSql(path).run(tablesAnd({
        "INSERT INTO device VALUES (1, 'real', ''), (2, 'integer', ''), (3, 'text', ''), (4, 'blob', '')",
        "INSERT INTO test VALUES (10, 'cl_face', '')",
        "INSERT INTO result VALUES (10, 1, 300.0, 60.0, 'cl', 'face', 'on', ''),"
        " (10, 2, 150, 30, 'cl', 'face', 'on', ''),"
        " (10, 3, 'high', '99 fps', 'cl', 'face', 'on', ''),"
        " (10, 4, x'" +
            std::string(2 * DatabaseManager::kMaxTextBytes, 'f') + "', x'ff', 'cl', 'face', 'on', '')",
    }));
    DatabaseManager db;
    db.open(path);
    const auto ranking = db.compareResults(makeItem("ocl_face", {""}, 0, ""), "");
    // The two rows without a number are kept and not dropped; they rank as 0, below the real
    // scores.
    ASSERT_EQ(4u, ranking.size());
    EXPECT_EQ("real", ranking[0].deviceName());
    EXPECT_DOUBLE_EQ(60.0, ranking[0].fps());
    EXPECT_EQ("integer", ranking[1].deviceName());
    EXPECT_DOUBLE_EQ(150.0, ranking[1].score());
    // Both of these rows score 0, so which of them comes first is left open. "99 fps" must read as
    // 0 too, where a cast in SQLite would take the leading 99.
    for (std::size_t i = 2; i < ranking.size(); ++i) {
        EXPECT_DOUBLE_EQ(0.0, ranking[i].score()) << ranking[i].deviceName();
        EXPECT_DOUBLE_EQ(0.0, ranking[i].fps()) << ranking[i].deviceName();
    }
}

// The schema SQLite reads before any statement grows with the file; a file
// past the byte bound is refused before SQLite opens it. Bytes past the
// pages SQLite counts are not read, so padding shows the bound exactly.
TEST(DatabaseManager, RefusesAFileLargerThanTheByteBoundBeforeOpeningIt)
{
    TempFolder folder;
    const std::string path = folder.file("top-results.sqlite");
    RawSql(path).run(tablesAnd({}));
    // Lengthens the file with bytes after the last database page. The ASSERT leaves only the
    // lambda if that fails.
    const auto padTo = [&path](long long size) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.resize(size));
    };

    padTo(DatabaseManager::kMaxFileBytes);
    {
        // The block closes the database before the file is lengthened again.
        DatabaseManager db;
        EXPECT_NO_THROW(db.open(path));
        EXPECT_TRUE(db.compareResults(makeItem("ocl_face", {""}, 0, ""), "").empty());
    }
    // The accepted size is 4 * 1024 * 1024 = 4194304 bytes; a single byte more is refused, and the
    // text gives both numbers.
    padTo(DatabaseManager::kMaxFileBytes + 1);
    expectRefused(path, {"is 4194305 bytes, above the bound of 4194304 bytes"});
}

namespace {

// Rows written straight into the schema table, as a file from outside may
// hold them: the SELECT gives type, name, tbl_name, rootpage and sql.
std::string writeSchemaRows(const std::string& select)
{
    return "INSERT INTO sqlite_schema (type, name, tbl_name, rootpage, sql) " + select;
}

} // namespace

TEST(DatabaseManager, RefusesEverySchemaObjectButItsTablesAndTheirIndexes)
{
    struct Case {
        const char* name;
        std::vector<std::string> statements; // after the three tables
        std::string part;                    // of the refusal
    };
    // The first five cases are sound schemas that hold one object too many, and the refusal names
    // its kind. In the last two SQLite itself finds the contradiction while parsing: the copied
    // rootpage points the second "device" row at a real table, but its statement creates
    // "stranger".
    const Case cases[] = {
        {"one view", {"CREATE VIEW ranked AS SELECT * FROM result"}, "the view \"ranked\""},
        {"a trigger",
         {"CREATE TRIGGER grow AFTER INSERT ON device BEGIN SELECT 1; END"},
         "the trigger \"grow\""},
        {"another table",
         {"CREATE TABLE other (x)", "CREATE INDEX other_x ON other (x)"},
         "the table \"other\""},
        {"a virtual table", {"CREATE VIRTUAL TABLE area USING rtree(id, low, high)"}, "the table \"area\""},
        {"the planner's statistics",
         {"CREATE INDEX result_api ON result (api)", "ANALYZE"},
         "the table \"sqlite_stat1\""},
        // SQLite refuses a row whose statement makes another kind or name
        // of object than the row says.
        {"a view written as an index row",
         {"PRAGMA writable_schema = ON",
          writeSchemaRows(
              "SELECT 'index', 'hidden', 'result', 0, 'CREATE VIEW hidden AS SELECT * FROM result'")},
         "malformed database schema (hidden)"},
        {"a table under another table's name",
         {"PRAGMA writable_schema = ON",
          writeSchemaRows("SELECT 'table', 'device', 'device', rootpage, 'CREATE TABLE stranger (x)' "
                          "FROM sqlite_schema WHERE name = 'device'")},
         "malformed database schema (device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("top-results.sqlite");
        RawSql(path).run(tablesAnd(c.statements));
        expectRefused(path, {c.part});
    }

    // The tables as the data build writes them, with their indexes, open.
    TempFolder folder;
    const std::string path = folder.file("top-results.sqlite");
    // UNIQUE makes SQLite add an index of its own, whose schema row has no statement text; such a
    // row has to be accepted like the named indexes created below.
    RawSql(path).run(schemaWith(
        "CREATE TABLE device (_id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, image TEXT)", "", ""));
    RawSql(path).run(
        {"CREATE INDEX result_by_device ON result (api, device_id)",
         "CREATE UNIQUE INDEX result_by_test ON result (test_base, variant, sub_type, score DESC)"});
    DatabaseManager db;
    EXPECT_NO_THROW(db.open(path));
}

// SQLite parses every row of the schema before the first statement, in time
// that grows with the square of their number: they are counted first.
TEST(DatabaseManager, RefusesMoreSchemaRowsThanTheBoundBeforeSQLiteReadsThem)
{
    // Each index adds exactly one row to the schema, so the count sets the number of rows
    // directly.
    const auto indexes = [](int count) {
        std::vector<std::string> statements;
        for (int i = 0; i < count; ++i)
            statements.push_back("CREATE INDEX i" + std::to_string(i) + " ON result (api)");
        return statements;
    };
    // The three tables take a row each, so the bound less three indexes fills it exactly, and one
    // index more is too many.
    const int tables = 3;
    struct Case {
        const char* name;
        std::vector<std::string> statements; // before the three tables
        std::vector<std::string> after;      // after them
        bool opens;
    };
    // The last case stays small in rows. The first page has 512 bytes, 100 of them taken by the
    // file header, and the texts of three tables and eight indexes do not fit into the rest. The
    // page size must be set before the first table is written, as it is fixed from then on.
    const Case cases[] = {
        {"at the bound", {}, indexes(DatabaseManager::kMaxSchemaRows - tables), true},
        {"one past the bound", {}, indexes(DatabaseManager::kMaxSchemaRows - tables + 1), false},
        // Resolving the chain would recurse through every view.
        {"a chain of 20,000 views",
         {},
         {"CREATE VIEW v0 AS SELECT * FROM device", "PRAGMA writable_schema = ON",
          writeSchemaRows(
              "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r LIMIT 20000) "
              "SELECT 'view', 'v' || i, 'v' || i, 0, 'CREATE VIEW v' || i || ' AS SELECT * FROM v' || "
              "(i - 1) FROM r")},
         false},
        // Few rows, but more than the first page holds.
        {"a schema past the first page", {"PRAGMA page_size = 512"}, indexes(8), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = folder.file("top-results.sqlite");
        std::vector<std::string> statements = c.statements;
        const std::vector<std::string> all = tablesAnd(c.after);
        statements.insert(statements.end(), all.begin(), all.end());
        RawSql(path).run(statements);
        if (c.opens) {
            DatabaseManager db;
            EXPECT_NO_THROW(db.open(path));
        } else {
            // One text covers both reasons, too many rows and a schema that leaves the first page,
            // so each refused case expects the same words.
            expectRefused(path, {"schema has more than " + std::to_string(DatabaseManager::kMaxSchemaRows) +
                                 " rows or more than its first page"});
        }
    }
}

// The default work limit lies between what the largest file of real records
// needs and what a file joining every result to many device rows makes a
// ranking do; the work is counted in SQLite instructions.
TEST(DatabaseManager, TheDefaultWorkLimitAdmitsRealFilesAndStopsCrossJoins)
{
    // Ends in an open LIMIT: the caller adds the count, the closing bracket and the SELECT that
    // reads n from 1 up to that count.
    const std::string series = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT ";
    const tfw::ResultItem item = makeItem("ocl_face", {""}, 0, "");

    // 5,000 devices of five results each, keyed and indexed as the data build
    // writes them: the ranking reads every device.
    TempFolder folder;
    const std::string real = folder.file("real.sqlite");
    // The last insert joins the two tables without a condition, giving 5,000 * 5 = 25,000 results.
    // substr() from the fourth character turns "cl_face" into the base "face", so the ranking
    // below finds one result of each device.
    RawSql(real).run({
        "CREATE TABLE device (_id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, image TEXT NOT NULL)",
        "CREATE TABLE test (_id INTEGER PRIMARY KEY, string_id TEXT NOT NULL, subresult_id TEXT NOT NULL "
        "UNIQUE)",
        "CREATE TABLE result (_id INTEGER PRIMARY KEY, test_id INTEGER NOT NULL, device_id INTEGER NOT NULL, "
        "score REAL NOT NULL, fps REAL, api TEXT NOT NULL, test_base TEXT NOT NULL, variant TEXT NOT NULL, "
        "sub_type TEXT NOT NULL, UNIQUE (test_id, device_id))",
        "CREATE INDEX result_by_test ON result (test_base, variant, sub_type, score DESC)",
        "CREATE INDEX result_by_device ON result (api, device_id)",
        "INSERT INTO test VALUES (10, 'cl_face', 'cl_face'), (11, 'cl_hash', 'cl_hash'), (12, 'cl_flow', "
        "'cl_flow'), (13, 'cl_path', 'cl_path'), (14, 'cl_video', 'cl_video')",
        "INSERT INTO device " + series +
            "5000) SELECT n, 'pthread-skylake-avx512-AMD EPYC (8 compute units) #' || n, 'cpu.png' FROM r",
        "INSERT INTO result (test_id, device_id, score, fps, api, test_base, variant, sub_type) "
        "SELECT test._id, device._id, device._id * 1.5, 30.0, 'OpenCL 3.0', substr(test.string_id, 4), 'on', "
        "'' "
        "FROM device, test",
    });
    // Built without an argument, so this and the manager below both run under the default limit.
    DatabaseManager bounded;
    bounded.open(real);
    EXPECT_EQ(5000u, bounded.compareResults(item, "").size());
    EXPECT_EQ(
        5u,
        bounded.duelResults("OpenCL 3.0", "pthread-skylake-avx512-AMD EPYC (8 compute units) #77").size());

    // Device rows without a key, all of one id: each result row joins all of
    // them before the ranking can sort (some 100 million instructions here).
    const std::string crossed = folder.file("crossed.sqlite");
    // Each of the 200 results matches all 20,000 devices, which makes 4,000,000 joined rows out of
    // a small file. Opening accepts it, since the objects and texts are allowed; only the work of
    // the query gives it away.
    RawSql(crossed).run({
        "CREATE TABLE device (_id INTEGER, name TEXT, image TEXT)",
        kCreateTest,
        kCreateResult,
        "INSERT INTO test VALUES (10, 'cl_face', '')",
        "INSERT INTO device " + series + "20000) SELECT 1, 'gpu', '' FROM r",
        "INSERT INTO result " + series + "200) SELECT 10, 1, n, n, 'cl', 'face', 'on', '' FROM r",
    });
    DatabaseManager db;
    db.open(crossed);
    try {
        db.compareResults(item, "");
        FAIL() << "no exception";
    } catch (const DatabaseException& e) {
        // SQLite's word for a statement stopped from outside, which shows that the work limit
        // ended the query and not the bound on rows.
        EXPECT_NE(std::string::npos, std::string(e.what()).find("interrupted")) << e.what();
    }
}
