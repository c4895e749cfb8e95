// The compare database generator (data/generators/compare_database.py) on
// small fixture records, read back through the real DatabaseManager and
// paired for the duel by the real TestRepository; and on the records it
// ships with, against the shipped test list; and its record mode over a
// stand-in runner.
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

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// Record mode runs bin/testrunner of a build folder on PoCL's pthread
// device. The real runner needs a minute per run and gives scores this test
// cannot choose, so the build folder here holds a stand-in runner
// (fake_testrunner.py) that prints the scores the test scripts and notes
// the thread count and cores each run had; the plug-ins are empty files,
// found by name as the real ones are. clinfo and PoCL are the real ones.
class CompareGeneratorRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("tests.json", kTestList);
        dir.write("build/plugins/ocl_hashminer.so", "");
        dir.write("build/plugins/cl_wave.so", "");
        std::filesystem::create_directories(dir.path() + "/build/bin");
        std::filesystem::copy_file(QCL_FAKE_TESTRUNNER, dir.path() + "/build/bin/testrunner");
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
        for (int core = 0; core < CPU_SETSIZE && cores.size() < 2; ++core) {
            if (CPU_ISSET(core, &set))
                cores.push_back(core);
        }
        ASSERT_EQ(cores.size(), 2u) << "the test needs two cores";
    }

    // Runs record mode with the scores the runner prints, one per run.
    qcltest::CommandResult record(const std::string& scores, std::vector<std::string> options)
    {
        dir.write("build/bin/scores", scores);
        std::vector<std::string> command{QCL_PYTHON,
                                         QCL_COMPARE_GENERATOR,
                                         "--record",
                                         "--build",
                                         dir.path() + "/build",
                                         "--inputs",
                                         dir.path() + "/inputs",
                                         "--tests",
                                         dir.path() + "/tests.json",
                                         "--cores",
                                         std::to_string(cores[0]) + "," + std::to_string(cores[1]),
                                         "--load-sample",
                                         "0.05"};
        command.insert(command.end(), options.begin(), options.end());
        return qcltest::runCommand(command, 60000, dir.path() + "/record.log");
    }

    QJsonObject json(const std::string& relative) const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(dir.read(relative))).object();
    }

    // What the runner was run with, one object per run.
    std::vector<QJsonObject> calls() const
    {
        std::vector<QJsonObject> list;
        std::istringstream lines(dir.read("build/bin/calls"));
        for (std::string line; std::getline(lines, line);)
            list.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return list;
    }

    std::vector<std::string> records() const
    {
        std::vector<std::string> files;
        if (std::filesystem::is_directory(dir.path() + "/inputs")) {
            for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/inputs"))
                files.push_back(entry.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    qcltest::TempDir dir{"compare_record"};
    std::vector<int> cores;
};

TEST_F(CompareGeneratorRecord, OnlyTheNamedTestOnEachThreadCountPinnedToAsManyCoresMedianKept)
{
    // The first run of each record is its uncounted warm-up.
    const qcltest::CommandResult run =
        record("99\n10\n10.4\n10.2\n99\n20\n20.8\n20.1\n", {"--only", "ocl_hashminer", "--threads", "1,2"});
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.exitCode, 0) << dir.read("record.log");
    EXPECT_EQ(records(),
              (std::vector<std::string>{"ocl_hashminer-pthread1.json", "ocl_hashminer-pthread2.json"}));

    // A warm-up and three runs per record, each with as many threads as
    // cores.
    const std::vector<QJsonObject> runs = calls();
    ASSERT_EQ(runs.size(), 8u) << dir.read("build/bin/calls");
    for (size_t i = 0; i < runs.size(); ++i) {
        const int threads = i < 4 ? 1 : 2;
        EXPECT_EQ(runs[i].value("test").toString(), "ocl_hashminer") << i;
        EXPECT_EQ(runs[i].value("devices").toString(), "pthread") << i;
        EXPECT_EQ(runs[i].value("threads").toString(), QString::number(threads)) << i;
        QJsonArray expected;
        for (int k = 0; k < threads; ++k)
            expected.append(cores[size_t(k)]);
        EXPECT_EQ(runs[i].value("cores").toArray(), expected) << i;
    }

    struct Case {
        const char* file;
        int threads;
        double kept;
        double spread;
        std::vector<double> scores;
    };
    for (const Case& c : {Case{"inputs/ocl_hashminer-pthread1.json", 1, 10.2, 0.0392, {10, 10.4, 10.2}},
                          Case{"inputs/ocl_hashminer-pthread2.json", 2, 20.1, 0.0398, {20, 20.8, 20.1}}}) {
        const QJsonObject entry = json(c.file);
        const QJsonObject provenance = entry.value("provenance").toObject();
        EXPECT_EQ(provenance.value("threads").toInt(), c.threads) << c.file;
        EXPECT_EQ(provenance.value("cores").toArray().size(), c.threads) << c.file;
        EXPECT_EQ(provenance.value("cores").toArray().at(0).toInt(), cores[0]) << c.file;
        EXPECT_EQ(provenance.value("environment").toObject().value("POCL_MAX_PTHREAD_COUNT").toString(),
                  QString::number(c.threads))
            << c.file;
        EXPECT_EQ(provenance.value("runner").toString(), "Release") << c.file;
        EXPECT_FALSE(provenance.value("date").toString().isEmpty()) << c.file;
        EXPECT_FALSE(provenance.value("machine").toString().isEmpty()) << c.file;
        EXPECT_EQ(provenance.value("command").toArray().first().toString(), "bin/testrunner") << c.file;
        EXPECT_EQ(provenance.value("command").toArray().last().toString(), "plugins/ocl_hashminer.so")
            << c.file;
        EXPECT_EQ(provenance.value("load_average").toArray().size(), 3) << c.file;
        EXPECT_EQ(provenance.value("core_load").toObject().keys().size(), c.threads) << c.file;
        EXPECT_NEAR(provenance.value("spread").toDouble(), c.spread, 1e-4) << c.file;
        EXPECT_FALSE(provenance.value("spread_rule").toString().isEmpty()) << c.file;
        const QJsonArray list = provenance.value("runs").toArray();
        ASSERT_EQ(list.size(), 3) << c.file;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(list.at(i).toObject().value("score").toDouble(), c.scores[size_t(i)]) << c.file;
            EXPECT_EQ(list.at(i).toObject().value("core_load").toObject().keys().size(), c.threads) << c.file;
        }
        // The median run's group, as the runner printed it.
        EXPECT_EQ(provenance.value("kept_run").toInt(), 2) << c.file;
        EXPECT_EQ(entry.value("result_group")
                      .toObject()
                      .value("results")
                      .toArray()
                      .at(0)
                      .toObject()
                      .value("score")
                      .toDouble(),
                  c.kept)
            << c.file;
        EXPECT_EQ(entry.value("device").toObject().value("compute_units").toInt(), c.threads) << c.file;
    }

    // The records are inputs of the build mode.
    EXPECT_EQ(qcltest::runCommand({QCL_PYTHON, QCL_COMPARE_GENERATOR, "--output", dir.path() + "/out",
                                   "--inputs", dir.path() + "/inputs", "--tests", dir.path() + "/tests.json"},
                                  60000, dir.path() + "/build.log")
                  .exitCode,
              0)
        << dir.read("build.log");
}

TEST_F(CompareGeneratorRecord, ARecordSpreadAboveFivePerCentIsNotWrittenAndTheOldOneStays)
{
    dir.write("inputs/ocl_hashminer-pthread2.json", "the old record");
    // One thread: (10.49 - 10) / 10.2 = 4.8 %, written; two threads:
    // (21.1 - 20) / 20.5 = 5.4 %, refused.
    const qcltest::CommandResult run = record("10\n10.49\n10.2\n20\n21.1\n20.5\n",
                                              {"--only", "ocl_hashminer", "--threads", "1,2", "--no-warmup"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 1);
    const std::string log = dir.read("record.log");
    EXPECT_NE(log.find("the spread over 3 runs is 5.4 % (scores 20, 21.1, 20.5), above 5 %: not recorded"),
              std::string::npos)
        << log;
    EXPECT_EQ(dir.read("inputs/ocl_hashminer-pthread2.json"), "the old record");
    EXPECT_NEAR(
        json("inputs/ocl_hashminer-pthread1.json").value("provenance").toObject().value("spread").toDouble(),
        0.048, 1e-3);
}

TEST_F(CompareGeneratorRecord, EveryTestWithAPlugInWithoutOnlyAndNoRunForAnUnknownOne)
{
    const qcltest::CommandResult unknown = record("1\n", {"--only", "ocl_nothing", "--threads", "1"});
    ASSERT_TRUE(unknown.started);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(dir.read("record.log").find("not in the test list: ocl_nothing"), std::string::npos)
        << dir.read("record.log");
    EXPECT_TRUE(calls().empty());

    const qcltest::CommandResult all = record("5\n5\n5\n5\n7\n7\n7\n7\n", {"--threads", "1"});
    ASSERT_TRUE(all.started);
    ASSERT_EQ(all.exitCode, 0) << dir.read("record.log");
    EXPECT_EQ(records(), (std::vector<std::string>{"cl_wave-pthread1.json", "ocl_hashminer-pthread1.json"}));
}

// The shipped records: every one recorded by the record mode on pinned
// cores (as many cores as threads, three runs within 5 %), from a Release
// runner and with its provenance; every test of the shipped test list that
// has a plug-in in this tree compares with the devices it was recorded on,
// and its score rises or holds with the thread count.
TEST(CompareGeneratorShipped, EveryRecordPinnedWithinItsSpreadAndScoresRiseWithThreads)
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
    std::map<std::string, std::map<int, double>> threads;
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
        // Pinned to as many cores as threads, three runs within the spread
        // the record mode accepts.
        EXPECT_EQ(provenance.value("cores").toArray().size(), provenance.value("threads").toInt()) << name;
        EXPECT_EQ(provenance.value("runs").toArray().size(), 3) << name;
        ASSERT_TRUE(provenance.contains("spread")) << name;
        EXPECT_LE(provenance.value("spread").toDouble(), 0.05) << name;
        EXPECT_EQ(provenance.value("core_load").toObject().size(), provenance.value("threads").toInt())
            << name;
        const QJsonArray results = record.value("result_group").toObject().value("results").toArray();
        ASSERT_FALSE(results.isEmpty()) << name;
        const QJsonObject first = results.first().toObject();
        threads[first.value("test_id").toString().toStdString()][provenance.value("threads").toInt()] =
            first.value("score").toDouble();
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
        const std::map<int, double>& scores = threads[test];
        ASSERT_FALSE(scores.empty()) << test;
        EXPECT_EQ(db.compareResults(item, "").size(), scores.size()) << item.resultId();
        // More threads never score below fewer by more than a record's
        // accepted spread.
        for (auto fewer = scores.begin(), more = std::next(fewer); more != scores.end(); ++fewer, ++more)
            EXPECT_GE(more->second, fewer->second * 0.95)
                << test << " on " << more->first << " threads against " << fewer->first;
    }
    EXPECT_EQ(withPlugIn, (std::set<std::string>{"ocl_facefinder", "ocl_hashminer", "ocl_motionfield",
                                                 "ocl_pathtracer", "ocl_videofilter"}));
}

} // namespace
