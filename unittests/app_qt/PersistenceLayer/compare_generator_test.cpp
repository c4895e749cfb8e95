// The compare database generator (data/generators/compare_database.py) on
// small fixture records, read back through the real DatabaseManager and
// paired for the duel by the real TestRepository; and on the records it
// ships with, against the shipped test list.
#include "PersistenceLayer/DatabaseManager.h"
#include "ServiceLayer/testexec/TestRepository.h"

#include <gtest/gtest.h>
#include <qcltest/run_command.h>
#include <qcltest/tempdir.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// Two tests; the second has an "_off" variant and a second result.
const char* const kTestList = R"({"tests": [
  {"test_name": "ocl_hashminer", "group_name": "g", "run_order": 1, "variant_postfixes": [""],
   "minimum_api": [], "minimum_compute_api": [], "requirements": [],
   "results": [{"result_postfix": "", "unit": "MHash/s"}]},
  {"test_name": "cl_wave", "group_name": "g", "run_order": 2, "variant_postfixes": ["", "_off"],
   "minimum_api": [], "minimum_compute_api": [], "requirements": [],
   "results": [{"result_postfix": "", "unit": "Frames/s"}, {"result_postfix": "_fps", "unit": "Frames/s"}]}
]})";

std::string result(const std::string& id, const std::string& score, const std::string& status = "OK",
                   const std::string& fps = "0")
{
    return R"({"test_id": "x", "result_id": ")" + id + R"(", "status": ")" + status + R"(", "score": )" +
           score + R"(, "unit": "u", "gfx_result": {"fps": )" + fps + "}}";
}

std::string record(const std::string& device, int units, const std::vector<std::string>& results,
                   const std::string& version = "OpenCL 3.0 PoCL")
{
    std::string list;
    for (const std::string& r : results)
        list += (list.empty() ? "" : ", ") + r;
    return R"({"provenance": {"command": ["bin/testrunner"], "date": "2026-01-01T00:00:00Z", "machine": "m"},
  "device": {"name": ")" +
           device + R"(", "version": ")" + version + R"(", "compute_units": )" + std::to_string(units) +
           R"(},
  "result_group": {"configuration": "", "results": [)" +
           list + "]}}";
}

std::vector<std::string> names(const std::vector<tfw::CompareResult>& rows)
{
    std::vector<std::string> list;
    for (const tfw::CompareResult& row : rows)
        list.push_back(row.deviceName());
    return list;
}

class CompareGenerator : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("tests.json", kTestList);
        dir.write("inputs/a.json",
                  record("Alpha GPU", 4,
                         {result("ocl_hashminer", "30", "OK", "12.5"), result("cl_wave", "5"),
                          result("cl_wave_off", "7"), result("cl_wave_fps", "61")}));
        // The best of one device's results is kept.
        dir.write("inputs/b1.json", record("Beta GPU", 2, {result("ocl_hashminer", "40")}));
        dir.write("inputs/b2.json", record("Beta GPU", 2, {result("ocl_hashminer", "50")}));
        dir.write("inputs/c.json", record("gamma's CPU", 1, {result("ocl_hashminer", "10")}));
        // Bad inputs, each skipped with its file and reason.
        dir.write("inputs/bad_json.json", "{ not json");
        dir.write("inputs/no_group.json",
                  R"({"provenance": {}, "device": {"name": "D", "version": "OpenCL 1.2",
            "compute_units": 1}, "results": []})");
        dir.write("inputs/bad_results.json",
                  record("Delta GPU", 8,
                         {result("ocl_hashminer", "99", "FAILED"), result("ocl_hashminer", "0"),
                          result("ocl_hashminer", "-3"), result("ocl_hashminer", "Infinity"),
                          result("ocl_hashminer", "NaN"), result("ocl_unknown", "99")}));
        dir.write("inputs/no_version.json", record("Eta GPU", 1, {result("ocl_hashminer", "5")}, "3.0"));

        output = dir.path() + "/out";
        log = dir.path() + "/generator.log";
        const qcltest::CommandResult run =
            qcltest::runCommand({QCL_PYTHON, QCL_COMPARE_GENERATOR, "--output", output, "--inputs",
                                 dir.path() + "/inputs", "--tests", dir.path() + "/tests.json"},
                                60000, log);
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.exitCode, 0) << readLog();
        database = output + "/compare/top-results.sqlite";

        TestRepository list;
        list.loadTestList(kTestList);
        for (const tfw::ResultItem& item : list.bestResults())
            items[item.resultId()] = item;
        repository = list;
    }

    std::string readLog() const
    {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    qcltest::TempDir dir{"compare_generator"};
    std::string output;
    std::string log;
    std::string database;
    std::map<std::string, tfw::ResultItem> items;
    TestRepository repository;
};

TEST_F(CompareGenerator, RanksTheDevicesByTheirRecordedScores)
{
    DatabaseManager db;
    db.open(database);
    const std::vector<tfw::CompareResult> ranking = db.compareResults(items.at("ocl_hashminer"), "");
    EXPECT_EQ(names(ranking),
              (std::vector<std::string>{"Beta GPU (2 compute units)", "Alpha GPU (4 compute units)",
                                        "gamma's CPU (1 compute unit)"}));
    ASSERT_EQ(ranking.size(), 3u);
    EXPECT_EQ(ranking[0].score(), 50.0);
    EXPECT_EQ(ranking[1].fps(), 12.5);
    EXPECT_EQ(ranking[1].api(), "OpenCL 3.0");
    EXPECT_EQ(ranking[1].testBase(), "hashminer");
    EXPECT_EQ(ranking[1].deviceImage(), "/devices/alpha-gpu-4-compute-units.png");
    EXPECT_TRUE(std::filesystem::is_regular_file(output + "/image/device/alpha-gpu-4-compute-units.png"));

    // A lower-case filter finds upper-case names; a quote is a value.
    EXPECT_EQ(names(db.compareResults(items.at("ocl_hashminer"), "gpu")),
              (std::vector<std::string>{"Beta GPU (2 compute units)", "Alpha GPU (4 compute units)"}));
    EXPECT_EQ(names(db.compareResults(items.at("ocl_hashminer"), "a's")),
              (std::vector<std::string>{"gamma's CPU (1 compute unit)"}));

    // Variants and result postfixes are keyed apart.
    EXPECT_EQ(db.compareResults(items.at("cl_wave"), "").at(0).score(), 5.0);
    EXPECT_EQ(db.compareResults(items.at("cl_wave_off"), "").at(0).score(), 7.0);
    EXPECT_EQ(db.compareResults(items.at("cl_wave_fps"), "").at(0).score(), 61.0);
    EXPECT_TRUE(db.compareResults(items.at("cl_wave_off_fps"), "").empty());
}

TEST_F(CompareGenerator, DuelRowsPairWithTheBestResultsByBaseResultId)
{
    DatabaseManager db;
    db.open(database);
    const std::vector<tfw::CompareResult> rows = db.duelResults("OpenCL 3.0", "Alpha GPU (4 compute units)");
    EXPECT_EQ(rows.size(), 4u);
    repository.setDuelResults(rows);
    std::map<std::string, double> scores;
    for (const tfw::CompareItem& item : repository.duelResults())
        scores[item.resultId()] = item.compareScore();
    EXPECT_EQ(scores, (std::map<std::string, double>{{"ocl_hashminer", 30.0},
                                                     {"cl_wave", 5.0},
                                                     {"cl_wave_fps", 61.0},
                                                     {"cl_wave_off", 7.0},
                                                     {"cl_wave_off_fps", -1.0}}));
}

TEST_F(CompareGenerator, BadInputsAreNamedAndSkipped)
{
    const std::string text = readLog();
    for (const char* line :
         {"bad_json.json: skipped: not JSON", "no_group.json: skipped: not a result group",
          "bad_results.json: result 0 (ocl_hashminer): skipped: status FAILED",
          "bad_results.json: result 1 (ocl_hashminer): skipped: score 0",
          "bad_results.json: result 2 (ocl_hashminer): skipped: score -3",
          "bad_results.json: result 3 (ocl_hashminer): skipped: score inf",
          "bad_results.json: result 4 (ocl_hashminer): skipped: score nan",
          "bad_results.json: result 5: skipped: result id 'ocl_unknown' is not in the test list",
          "no_version.json: skipped: the device version '3.0' names no OpenCL version"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;

    DatabaseManager db;
    db.open(database);
    EXPECT_TRUE(names(db.compareResults(items.at("ocl_hashminer"), "Delta")).empty());
    EXPECT_TRUE(names(db.compareResults(items.at("ocl_hashminer"), "Eta GPU (1")).empty());
}

TEST_F(CompareGenerator, RollbackJournalEveryResultWithItsTestRow)
{
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase("QSQLITE", "generated");
        connection.setDatabaseName(QString::fromStdString(database));
        connection.setConnectOptions("QSQLITE_OPEN_READONLY");
        ASSERT_TRUE(connection.open());
        QSqlQuery query(connection);
        ASSERT_TRUE(query.exec("PRAGMA journal_mode") && query.next());
        EXPECT_EQ(query.value(0).toString(), "delete");
        ASSERT_TRUE(query.exec("SELECT count(*) FROM result LEFT JOIN test ON result.test_id = test._id "
                               "WHERE test._id IS NULL") &&
                    query.next());
        EXPECT_EQ(query.value(0).toInt(), 0);
        ASSERT_TRUE(query.exec("SELECT string_id FROM test WHERE subresult_id = 'cl_wave_off_fps'"));
        EXPECT_FALSE(query.next());
        ASSERT_TRUE(query.exec("SELECT string_id FROM test WHERE subresult_id = 'cl_wave_fps'") &&
                    query.next());
        EXPECT_EQ(query.value(0).toString(), "cl_wave");
    }
    QSqlDatabase::removeDatabase("generated");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(output + "/compare"))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"top-results.sqlite"});
}

// The shipped records: every test of the shipped test list that has a
// plug-in in this tree compares with the devices it was recorded on (PoCL
// with 1, 2, 4 and every thread at least), each record from a Release runner
// and with its provenance.
TEST(CompareGeneratorShipped, EveryTestWithAPlugInComparesWithFourRecordedDevices)
{
    qcltest::TempDir dir{"compare_shipped"};
    const std::string output = dir.path() + "/out";
    const qcltest::CommandResult run =
        qcltest::runCommand({QCL_PYTHON, QCL_COMPARE_GENERATOR, "--output", output, "--inputs",
                             QCL_COMPARE_RECORDS, "--tests", QCL_TEST_LIST},
                            60000, dir.path() + "/generator.log");
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exitCode, 0);

    // Thread counts and provenance of every record, by test id.
    std::map<std::string, std::set<int>> threads;
    for (const auto& entry : std::filesystem::directory_iterator(QCL_COMPARE_RECORDS)) {
        const std::string name = entry.path().filename().string();
        QFile file(QString::fromStdString(entry.path().string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject provenance = record.value("provenance").toObject();
        EXPECT_FALSE(provenance.value("date").toString().isEmpty()) << name;
        EXPECT_FALSE(provenance.value("machine").toString().isEmpty()) << name;
        EXPECT_FALSE(provenance.value("command").toArray().isEmpty()) << name;
        EXPECT_EQ(provenance.value("runner").toString(), "Release") << name;
        EXPECT_GE(provenance.value("threads").toInt(), 1) << name;
        const QJsonArray results = record.value("result_group").toObject().value("results").toArray();
        ASSERT_FALSE(results.isEmpty()) << name;
        threads[results.first().toObject().value("test_id").toString().toStdString()].insert(
            provenance.value("threads").toInt());
    }

    QFile list(QCL_TEST_LIST);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    TestRepository repository;
    repository.loadTestList(list.readAll().toStdString());
    DatabaseManager db;
    db.open(output + "/compare/top-results.sqlite");
    std::set<std::string> withPlugIn;
    for (const tfw::ResultItem& item : repository.bestResults()) {
        const std::string test = item.testInfo().testName();
        if (!std::filesystem::is_regular_file(std::string(QCL_PLUGIN_SOURCES) + "/" + test +
                                              "/CMakeLists.txt"))
            continue;
        withPlugIn.insert(test);
        EXPECT_GE(db.compareResults(item, "").size(), 4u) << item.resultId();
        const std::set<int>& counts = threads[test];
        EXPECT_GE(counts.size(), 4u) << test;
        for (int count : {1, 2, 4})
            EXPECT_EQ(counts.count(count), 1u) << test << " on " << count << " threads";
    }
    EXPECT_EQ(withPlugIn, (std::set<std::string>{"ocl_facefinder", "ocl_hashminer", "ocl_motionfield",
                                                 "ocl_pathtracer", "ocl_videofilter"}));
}

} // namespace
