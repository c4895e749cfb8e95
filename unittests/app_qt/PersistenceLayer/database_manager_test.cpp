#include "PersistenceLayer/DatabaseManager.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace testsupport;

namespace {

tfw::ResultItem makeItem(const std::string& testName, const std::vector<std::string>& variants, int variant,
                         const std::string& resultPostfix)
{
    tfw::TestInfo info;
    info.setTestName(testName);
    info.variant_postfixes = variants;
    info.results = {tfw::ResultInfo(resultPostfix, "frames/sec")};
    tfw::ResultItem item;
    item.setTestInfo(info);
    item.setVariantIndex(variant);
    item.setResultTypeIndex(0);
    return item;
}

std::vector<std::string> deviceNames(const std::vector<tfw::CompareResult>& rows)
{
    std::vector<std::string> names;
    for (const tfw::CompareResult& row : rows)
        names.push_back(row.deviceName());
    return names;
}

const char* const kCreateDevice = "CREATE TABLE device (_id INTEGER PRIMARY KEY, name TEXT, image TEXT)";
const char* const kCreateTest =
    "CREATE TABLE test (_id INTEGER PRIMARY KEY, string_id TEXT, subresult_id TEXT)";
const char* const kCreateResult =
    "CREATE TABLE result (test_id INTEGER, device_id INTEGER, score REAL, fps REAL, "
    "api TEXT, test_base TEXT, variant TEXT, sub_type TEXT)";

class DatabaseManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = folder.file("compare/top-results.sqlite");
        QDir().mkpath(folder.path() + "/compare");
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
    const tfw::ResultItem item = makeItem("ocl_face", {"", "_off"}, 0, "");

    const std::vector<tfw::CompareResult> all = db.compareResults(item, "");
    EXPECT_EQ((std::vector<std::string>{"GeForce GTX 1080", "Radeon RX 580", "Iris 'Pro'", "Null Device"}),
              deviceNames(all));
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
    EXPECT_EQ("", all[3].deviceImage());

    EXPECT_EQ((std::vector<std::string>{"GeForce GTX 1080"}), deviceNames(db.compareResults(item, "gtx")));
    EXPECT_EQ((std::vector<std::string>{"Radeon RX 580"}), deviceNames(db.compareResults(item, "RADEON")));
    EXPECT_EQ((std::vector<std::string>{"Iris 'Pro'"}), deviceNames(db.compareResults(item, "'pro'")));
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
    ASSERT_EQ(2u, rows.size());
    EXPECT_TRUE(db.duelResults("gl", "GeForce GTX 1080").empty());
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
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder.file("compare"))));
    try {
        db.compareResults(tfw::ResultItem(), "");
        FAIL() << "no exception";
    } catch (const DatabaseException& e) {
        EXPECT_STREQ("Could not find query. (, )", e.what());
    }
    EXPECT_THROW(db.duelResults("cl", "x"), DatabaseException);
}

TEST(DatabaseManager, FileThatIsNotSqliteOrLacksTablesThrows)
{
    TempFolder folder;
    const std::string notSqlite = folder.file("not.sqlite");
    {
        QFile file(QString::fromStdString(notSqlite));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'z'));
    }
    DatabaseManager db;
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
        EXPECT_EQ(0u, std::string(e.what()).rfind("Could not prepare statement:\n ", 0)) << e.what();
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

    DatabaseManager bounded(50000);
    bounded.open(path);
    EXPECT_THROW(bounded.compareResults(item, ""), DatabaseException);
    EXPECT_THROW(bounded.duelResults("cl", "gpu"), DatabaseException);
    // Each query has a budget of its own: one within the limit (through the
    // index) still answers.
    EXPECT_TRUE(bounded.duelResults("gl", "none").empty());

    DatabaseManager unbounded;
    unbounded.open(path);
    EXPECT_EQ(20000u, unbounded.compareResults(item, "").size());
    EXPECT_EQ(20000u, unbounded.duelResults("cl", "gpu").size());
}
