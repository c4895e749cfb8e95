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

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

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

// Builds one result entry as JSON text. The score and fps go in without quotes, so a caller can
// pass NaN, Infinity or a 400-digit number. The test id is a fixed "x", so the test's name has to
// come from the result id.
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

// Keeps the order of the rows, so comparing the list checks the ranking as well as the members.
std::vector<std::string> names(const std::vector<tfw::CompareResult>& rows)
{
    std::vector<std::string> list;
    for (const tfw::CompareResult& row : rows)
        list.push_back(row.deviceName());
    return list;
}

// Runs the generator once per test over good and bad inputs, then leaves the database path, the
// log and the loaded test list for the body. A failed assertion in SetUp keeps the body from
// running.
class CompareGenerator : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("tests.json", kTestList);
        // Alpha has four of the list's five result ids. The missing one, cl_wave_off_fps, shows
        // what becomes of a result nobody recorded.
        dir.write("inputs/a.json",
                  record("Alpha GPU", 4,
                         {result("ocl_hashminer", "30", "OK", "12.5"), result("cl_wave", "5"),
                          result("cl_wave_off", "7"), result("cl_wave_fps", "61")}));
        // The best of one device's results is kept.
        dir.write("inputs/b1.json", record("Beta GPU", 2, {result("ocl_hashminer", "40")}));
        // Both files give the label "Beta GPU (2 compute units)", so the ranking must show one row
        // with 50, not two rows.
        dir.write("inputs/b2.json", record("Beta GPU", 2, {result("ocl_hashminer", "50")}));
        dir.write("inputs/c.json", record("gamma's CPU", 1, {result("ocl_hashminer", "10")}));
        // Bad inputs, each skipped with its file and reason.
        dir.write("inputs/bad_json.json", "{ not json");
        dir.write("inputs/no_group.json",
                  R"({"provenance": {}, "device": {"name": "D", "version": "OpenCL 1.2",
            "compute_units": 1}, "results": []})");
        // Each entry fails on its own, and the log counts them from 0 in this order. Python's JSON
        // reader accepts Infinity and NaN, so these two arrive as float values and have to be
        // refused as scores. No entry is left over, so Delta must not appear in the database.
        dir.write("inputs/bad_results.json",
                  record("Delta GPU", 8,
                         {result("ocl_hashminer", "99", "FAILED"), result("ocl_hashminer", "0"),
                          result("ocl_hashminer", "-3"), result("ocl_hashminer", "Infinity"),
                          result("ocl_hashminer", "NaN"), result("ocl_unknown", "99")}));
        dir.write("inputs/no_version.json", record("Eta GPU", 1, {result("ocl_hashminer", "5")}, "3.0"));
        // Scores and names past what the application reads.
        dir.write("inputs/huge_score.json",
                  record("Theta GPU", 1, {result("ocl_hashminer", "1" + std::string(400, '0'))}));
        dir.write("inputs/nul_name.json", record("Iota\\u0000GPU", 1, {result("ocl_hashminer", "5")}));
        // The limit applies to the label, not the bare name: 300 letters and the 17 characters of
        // " (1 compute unit)" make 317.
        dir.write("inputs/long_name.json", record(std::string(300, 'K'), 1, {result("ocl_hashminer", "5")}));
        // 137 characters, 257 bytes.
        std::string wide;
        // The letter takes two bytes in UTF-8: 240 for the name and 17 for the suffix give 257,
        // one above the limit, although a count of characters would pass.
        for (int i = 0; i < 120; ++i)
            wide += "\u00e9";
        dir.write("inputs/wide_name.json", record(wide, 1, {result("ocl_hashminer", "5")}));
        // With the suffix this label would have 269 bytes and break the length limit too, yet the
        // expected message is about the missing name, so the blank check has to come first.
        dir.write("inputs/blank_name.json", record(std::string(252, ' '), 1, {result("ocl_hashminer", "5")}));

        output = dir.path() + "/out";
        log = dir.path() + "/generator.log";
        const qcltest::CommandResult run =
            qcltest::runCommand({QCL_PYTHON, QCL_COMPARE_GENERATOR, "--output", output, "--inputs",
                                 dir.path() + "/inputs", "--tests", dir.path() + "/tests.json"},
                                60000, log);
        ASSERT_TRUE(run.started);
        // The exit code is 0 although many inputs are bad: a skipped input is logged and does not
        // fail the build.
        ASSERT_EQ(run.exitCode, 0) << readLog();
        database = output + "/compare/top-results.sqlite";

        // The items come from the same list the generator was given, so their ids match the keys
        // in the database. An id is test name, variant postfix and result postfix in a row:
        // cl_wave, _off and _fps give cl_wave_off_fps.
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
    // The file name is the label in lower case, with blanks and brackets turned into single
    // dashes. The path in the database starts with /devices, while the file itself lies under
    // image/device in the output folder.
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
    // No input holds this pair of variant and postfix, so the query must give no rows rather than
    // those of cl_wave_off or cl_wave_fps.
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
    // The repository goes through its own test list, not through the rows, so it gives five items
    // for four rows. The unmatched cl_wave_off_fps comes out with the score -1.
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
    // A line names the file and, for a bad result, its index in the group, so the entry can be
    // found. An id outside the test list is quoted in the reason instead.
    for (const char* line :
         {"bad_json.json: skipped: not JSON", "no_group.json: skipped: not a result group",
          "bad_results.json: result 0 (ocl_hashminer): skipped: status FAILED",
          "bad_results.json: result 1 (ocl_hashminer): skipped: score 0",
          "bad_results.json: result 2 (ocl_hashminer): skipped: score -3",
          "bad_results.json: result 3 (ocl_hashminer): skipped: score inf",
          "bad_results.json: result 4 (ocl_hashminer): skipped: score nan",
          "bad_results.json: result 5: skipped: result id 'ocl_unknown' is not in the test list",
          "no_version.json: skipped: the device version '3.0' names no OpenCL version",
          "huge_score.json: result 0 (ocl_hashminer): skipped: score "
          "1000000000000000000000000000000000000... is "
          "not finite and above 0",
          "nul_name.json: skipped: the device name holds a control character",
          "long_name.json: skipped: the device label is 317 bytes long, above 256",
          "wide_name.json: skipped: the device label is 257 bytes long, above 256",
          "blank_name.json: skipped: no device name"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("Traceback"), std::string::npos) << text;

    DatabaseManager db;
    db.open(database);
    EXPECT_TRUE(names(db.compareResults(items.at("ocl_hashminer"), "Delta")).empty());
    // The filter ignores case and matches inside a name, so "Eta GPU" alone would find "Beta GPU
    // (2 compute units)". The added "(1" rules Beta out, but would still find Eta or Theta had
    // either been stored.
    EXPECT_TRUE(names(db.compareResults(items.at("ocl_hashminer"), "Eta GPU (1")).empty());
}

TEST_F(CompareGenerator, RollbackJournalEveryResultWithItsTestRow)
{
    {
        // The block ends the lives of the connection and the query before removeDatabase, as Qt
        // requires. The connection has its own name, so it does not replace the default one.
        QSqlDatabase connection = QSqlDatabase::addDatabase("QSQLITE", "generated");
        connection.setDatabaseName(QString::fromStdString(database));
        connection.setConnectOptions("QSQLITE_OPEN_READONLY");
        ASSERT_TRUE(connection.open());
        QSqlQuery query(connection);
        // "delete" is SQLite's rollback journal mode. A database in WAL mode would need extra
        // files next to it, which a reader cannot create in a read-only folder.
        ASSERT_TRUE(query.exec("PRAGMA journal_mode") && query.next());
        EXPECT_EQ(query.value(0).toString(), "delete");
        // The left join keeps results without a test row, with NULL in the test columns, so the
        // count is the number of orphans.
        ASSERT_TRUE(query.exec("SELECT count(*) FROM result LEFT JOIN test ON result.test_id = test._id "
                               "WHERE test._id IS NULL") &&
                    query.next());
        EXPECT_EQ(query.value(0).toInt(), 0);
        ASSERT_TRUE(query.exec("SELECT string_id FROM test WHERE subresult_id = 'cl_wave_off_fps'"));
        EXPECT_FALSE(query.next());
        ASSERT_TRUE(query.exec("SELECT string_id FROM test WHERE subresult_id = 'cl_wave_fps'") &&
                    query.next());
        // string_id is the bare test name, while subresult_id is the full result id. The record
        // itself said "x", so the name does not come from there.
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
    // Lays out the build folder that record mode expects and picks two cores to pin to. The
    // plug-in files decide which tests can be recorded; the runner's scores and calls files lie
    // beside it in build/bin.
    void SetUp() override
    {
        dir.write("tests.json", kTestList);
        dir.write("build/plugins/ocl_hashminer.so", "");
        dir.write("build/plugins/cl_wave.so", "");
        std::filesystem::create_directories(dir.path() + "/build/bin");
        std::filesystem::copy_file(QCL_FAKE_TESTRUNNER, dir.path() + "/build/bin/testrunner");
        cpu_set_t set;
        CPU_ZERO(&set);
        // Asks for the cores this process may use instead of taking cores 0 and 1, since a
        // container or taskset may have limited them. With cores 3, 5 and 6 allowed, the test
        // takes 3 and 5.
        ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
        for (int core = 0; core < CPU_SETSIZE && cores.size() < 2; ++core) {
            if (CPU_ISSET(core, &set))
                cores.push_back(core);
        }
        ASSERT_EQ(cores.size(), 2u) << "the test needs two cores";
    }

    // Runs record mode with the scores the runner prints, one per run. The
    // suite shares the machine with other tests, so the quiet-machine rule
    // is off unless the options set it again.
    qcltest::CommandResult record(const std::string& scores, std::vector<std::string> options)
    {
        // The lines are used up in the order of the runs, warm-ups included, so a test must count
        // its runs to know which record a score belongs to.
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
                                         "0.05",
                                         "--max-load",
                                         "1000",
                                         "--max-core-busy",
                                         "1",
                                         "--quiet-wait",
                                         "0"};
        // The caller's options go last so that a repeated one, such as --max-load 1, wins over the
        // default above. The busy-machine test depends on this.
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
        // The folder may not exist when nothing was recorded, and directory_iterator would throw
        // on it. The names are sorted because a directory has no fixed order.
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
    // Each thread count uses four scores: 99 for the warm-up, then three counted runs. A warm-up
    // counted by mistake would show in the scores and the spread, since 99 lies far from the
    // others.
    ASSERT_EQ(runs.size(), 8u) << dir.read("build/bin/calls");
    for (size_t i = 0; i < runs.size(); ++i) {
        const int threads = i < 4 ? 1 : 2;
        EXPECT_EQ(runs[i].value("test").toString(), "ocl_hashminer") << i;
        EXPECT_EQ(runs[i].value("devices").toString(), "pthread") << i;
        EXPECT_EQ(runs[i].value("threads").toString(), QString::number(threads)) << i;
        QJsonArray expected;
        // A record takes its cores from the front of the --cores list: one thread gets the first,
        // two threads get both.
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
    // The spread is (highest - lowest) / median: (10.4 - 10) / 10.2 = 0.0392 and (20.8 - 20) /
    // 20.1 = 0.0398. Both are below 5 %, so no run is added to the three. In both records the
    // median is the last run, index 2 when the warm-up is not counted.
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
        // Every core of the machine, pinned or not.
        EXPECT_EQ(provenance.value("machine_load").toObject().keys().size(),
                  int(std::thread::hardware_concurrency()))
            << c.file;
        // A quarter of three rounds down to 0, so no run is left out of the judgement.
        EXPECT_EQ(provenance.value("judged_runs").toArray(), (QJsonArray{0, 1, 2})) << c.file;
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
        // The compute units follow the thread count and are part of the device label, so each
        // thread count ranks as a device of its own.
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

TEST_F(CompareGeneratorRecord, ASpreadAboveFivePerCentAddsRunsJudgedOnTheMiddleOnesUpToTheCap)
{
    // An existing file that the refused two-thread record must not overwrite.
    dir.write("inputs/ocl_hashminer-pthread2.json", "the old record");
    // One thread: 10, 11, 10.2 spread 9.8 %; a fourth run, 10.1, leaves the
    // middle runs 10.1 and 10.2 (1 %): written with four runs, the median
    // 10.2 kept. Two threads, at most five runs: 20, 22, 20.5 (9.8 %);
    // 23 (middle 20.5 and 22: 7.3 %); 19 (middle 20, 20.5, 22: 9.8 %),
    // refused at the cap.
    const qcltest::CommandResult run =
        record("10\n11\n10.2\n10.1\n20\n22\n20.5\n23\n19\n",
               {"--only", "ocl_hashminer", "--threads", "1,2", "--no-warmup", "--max-runs", "5"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 1);
    // Four runs for one thread and five for two. Without warm-ups the nine scores line up with the
    // counted runs. The refused record makes the command fail, although the other one was written.
    EXPECT_EQ(calls().size(), 9u);
    const std::string log = dir.read("record.log");
    EXPECT_NE(
        log.find("the middle runs of 5 spread 9.8 % (scores 20, 22, 20.5, 23, 19), above 5 %: not recorded"),
        std::string::npos)
        << log;
    EXPECT_EQ(dir.read("inputs/ocl_hashminer-pthread2.json"), "the old record");

    const QJsonObject provenance = json("inputs/ocl_hashminer-pthread1.json").value("provenance").toObject();
    EXPECT_EQ(provenance.value("runs").toArray().size(), 4);
    // In score order the runs are 0, 3, 2, 1 (10, 10.1, 10.2, 11). One is cut at each end, which
    // leaves 3 and 2, listed in run order. Their spread is (10.2 - 10.1) / 10.2 = 0.0098, and the
    // upper of the two, run 2, counts as the median.
    EXPECT_EQ(provenance.value("judged_runs").toArray(), (QJsonArray{2, 3}));
    EXPECT_NEAR(provenance.value("spread").toDouble(), 0.0098, 1e-4);
    EXPECT_EQ(provenance.value("kept_run").toInt(), 2);
}

// The quiet-machine rule: a load average above the bound refuses before any
// run; so does a busy core that is not one of the record's own.
TEST_F(CompareGeneratorRecord, ABusyMachineIsRefusedBeforeAnyRun)
{
    // The layout of /proc/loadavg, where the first field is the average over one minute. Reading
    // it from a file makes the load the same on any machine.
    dir.write("loadavg", "7.50 6.00 5.00 3/400 1234\n");
    const qcltest::CommandResult loaded =
        record("1\n", {"--only", "ocl_hashminer", "--threads", "1", "--max-load", "1", "--loadavg",
                       dir.path() + "/loadavg"});
    ASSERT_TRUE(loaded.started);
    EXPECT_EQ(loaded.exitCode, 1);
    EXPECT_NE(dir.read("record.log")
                  .find("the machine is not quiet: the one-minute load average is 7.50, above 1.00"),
              std::string::npos)
        << dir.read("record.log");

    // The record runs on the first core; the second spins.
    const pid_t spinner = fork();
    ASSERT_GE(spinner, 0);
    // The child does nothing but burn the second core until the parent kills it; it must not
    // return into the test framework.
    if (spinner == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cores[1], &set);
        sched_setaffinity(0, sizeof(set), &set);
        // The volatile counter is a side effect on each turn, so the compiler may not drop the
        // endless loop.
        for (volatile unsigned long i = 0;; i = i + 1) {
        }
    }
    // The load limit stays at the default 1000, so the refusal has to come from the core rule. The
    // sample is longer than the default 0.05, which steadies the measured share.
    const qcltest::CommandResult busy = record("1\n", {"--only", "ocl_hashminer", "--threads", "1",
                                                       "--max-core-busy", "0.5", "--load-sample", "0.5"});
    // The child is stopped and reaped before the next assertion, because a failing ASSERT_TRUE
    // returns from the test and would leave it spinning.
    kill(spinner, SIGKILL);
    waitpid(spinner, nullptr, 0);
    ASSERT_TRUE(busy.started);
    EXPECT_EQ(busy.exitCode, 1);
    const std::string log = dir.read("record.log");
    EXPECT_NE(log.find("the machine is not quiet: busier than 50 %:"), std::string::npos) << log;
    // The blank after the number keeps core 1 from matching core 12.
    EXPECT_NE(log.find("core " + std::to_string(cores[1]) + " "), std::string::npos) << log;

    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(records().empty());
}

// A score no float holds ends that record with a message; the others are
// still written.
TEST_F(CompareGeneratorRecord, AnOverflowingScoreRefusesItsRecordOnly)
{
    const qcltest::CommandResult run =
        record("1" + std::string(400, '0') + "\n5\n5\n5\n", {"--threads", "1", "--no-warmup", "--runs", "3"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 1);
    const std::string log = dir.read("record.log");
    // The 401 digits are cut to the first 37, a 1 and 36 zeros. This record ends at its first run,
    // so the three 5s that follow go to cl_wave.
    EXPECT_NE(log.find("run 1: result ocl_hashminer: status OK, score 1" + std::string(36, '0') + "..."),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Traceback"), std::string::npos) << log;
    EXPECT_EQ(records(), (std::vector<std::string>{"cl_wave-pthread1.json"}));
}

TEST_F(CompareGeneratorRecord, EveryTestWithAPlugInWithoutOnlyAndNoRunForAnUnknownOne)
{
    const qcltest::CommandResult unknown = record("1\n", {"--only", "ocl_nothing", "--threads", "1"});
    ASSERT_TRUE(unknown.started);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(dir.read("record.log").find("not in the test list: ocl_nothing"), std::string::npos)
        << dir.read("record.log");
    EXPECT_TRUE(calls().empty());

    // Two plug-ins on one thread count, each with a warm-up and three runs, use up the eight
    // scores. Equal scores have a spread of 0, so no run is added.
    const qcltest::CommandResult all = record("5\n5\n5\n5\n7\n7\n7\n7\n", {"--threads", "1"});
    ASSERT_TRUE(all.started);
    ASSERT_EQ(all.exitCode, 0) << dir.read("record.log");
    EXPECT_EQ(records(), (std::vector<std::string>{"cl_wave-pthread1.json", "ocl_hashminer-pthread1.json"}));
}

// The middle runs of a record's scores: a quarter of them, rounded down,
// left out at each end; and the spread, (highest - lowest) / median, of
// those.
std::pair<std::vector<int>, double> middleRunsAndSpread(const std::vector<double>& scores)
{
    // Returns the indices of the middle runs, in run order, and their spread. Sorting indices
    // instead of scores keeps track of which run a score came from. The list must not be empty, as
    // a median is read from it.
    std::vector<int> order(scores.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // The sort is stable so that equal scores keep their run order, which settles which of them is
    // cut when a tie lies on the edge.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return scores[size_t(a)] < scores[size_t(b)]; });
    // Three runs cut none, four to seven cut one at each end, eight and nine cut two, so at least
    // half of the runs remain. For 20, 22, 20.5, 23, 19 the cut takes off 19 and 23, and the rest
    // gives (22 - 20) / 20.5 = 0.098.
    const size_t cut = scores.size() / 4;
    std::vector<int> middle(order.begin() + long(cut), order.end() - long(cut));
    std::vector<double> values;
    for (int i : middle)
        values.push_back(scores[size_t(i)]);
    std::sort(values.begin(), values.end());
    std::sort(middle.begin(), middle.end());
    // For an even number of middle runs this takes the upper of the two central ones, not their
    // mean, so the median is a score that some run really had.
    const double median = values[values.size() / 2];
    return {middle, (values.back() - values.front()) / median};
}

// The shipped records: every one recorded by the record mode on pinned
// cores (as many cores as threads) of a quiet machine, in one sitting, from
// a Release runner and with its provenance; its spread and kept run worked
// out again from its runs (three, or more up to nine while the middle runs
// spread above 5 %). Every test of the shipped test list that has a
// plug-in in this tree compares with the devices it was recorded on, at
// least four (1, 2, 4 and 8 threads), and its score rises or holds with the
// thread count.
TEST(CompareGeneratorShipped, EveryRecordQuietAndWithinTheSpreadOfItsRunsAndScoresRiseWithThreads)
{
    // Builds the database from the shipped records, checks each record file by itself, and last
    // compares the database with what the files said. The map of scores by test and thread count
    // links the last two steps.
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
    QDateTime first;
    QDateTime last;
    for (const auto& entry : std::filesystem::directory_iterator(QCL_COMPARE_RECORDS)) {
        const std::string name = entry.path().filename().string();
        QFile file(QString::fromStdString(entry.path().string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject provenance = record.value("provenance").toObject();
        EXPECT_FALSE(provenance.value("date").toString().isEmpty()) << name;
        const QDateTime date = QDateTime::fromString(provenance.value("date").toString(), Qt::ISODate);
        EXPECT_TRUE(date.isValid()) << name;
        // Both dates start out invalid, so the first record sets both; after that a record can
        // only move one end outwards.
        first = first.isValid() && first < date ? first : date;
        last = last.isValid() && last > date ? last : date;
        EXPECT_FALSE(provenance.value("machine").toString().isEmpty()) << name;
        EXPECT_FALSE(provenance.value("command").toArray().isEmpty()) << name;
        EXPECT_EQ(provenance.value("runner").toString(), "Release") << name;
        EXPECT_GE(provenance.value("threads").toInt(), 1) << name;
        EXPECT_EQ(provenance.value("cores").toArray().size(), provenance.value("threads").toInt()) << name;
        EXPECT_EQ(provenance.value("core_load").toObject().size(), provenance.value("threads").toInt())
            << name;

        const QJsonArray runs = provenance.value("runs").toArray();
        ASSERT_GE(runs.size(), 3) << name;
        EXPECT_LE(runs.size(), 9) << name;
        std::vector<double> scores;
        for (const QJsonValue& r : runs) {
            scores.push_back(r.toObject().value("score").toDouble());
            // Every core of the machine was quiet before each run.
            const QJsonObject load = r.toObject().value("machine_load").toObject();
            // An empty or missing machine_load would let the loop below pass without a check, so
            // its size is tested first.
            EXPECT_GE(load.size(), provenance.value("threads").toInt()) << name;
            for (const QString& core : load.keys())
                EXPECT_LE(load.value(core).toDouble(), 0.1) << name << " core " << core.toStdString();
        }
        const auto [middle, spread] = middleRunsAndSpread(scores);
        EXPECT_LE(spread, 0.05) << name;
        EXPECT_NEAR(provenance.value("spread").toDouble(), spread, 1e-4) << name;
        QJsonArray judged;
        for (int i : middle)
            judged.append(i);
        EXPECT_EQ(provenance.value("judged_runs").toArray(), judged) << name;
        // A run was added only while the runs before it spread above the rule.
        for (size_t count = 3; count < scores.size(); ++count) {
            // Takes the runs as they stood after count of them. A record of five runs is checked
            // at three and at four; a record of three skips the loop.
            const std::vector<double> before(scores.begin(), scores.begin() + long(count));
            EXPECT_GT(middleRunsAndSpread(before).second, 0.05) << name << " after " << count << " runs";
        }

        // The kept run is the median run, and its group the one stored.
        const int kept = provenance.value("kept_run").toInt();
        ASSERT_GE(kept, 0) << name;
        ASSERT_LT(kept, int(scores.size())) << name;
        std::vector<double> sorted = scores;
        std::sort(sorted.begin(), sorted.end());
        // The cut takes the same number from both ends, so the middle of all scores is also the
        // median of the judged ones. Values are compared, not indices, because two runs may tie.
        EXPECT_EQ(scores[size_t(kept)], sorted[sorted.size() / 2]) << name;
        const QJsonArray results = record.value("result_group").toObject().value("results").toArray();
        ASSERT_FALSE(results.isEmpty()) << name;
        // Hides the outer first, the earliest date, up to the end of the loop body.
        const QJsonObject first = results.first().toObject();
        EXPECT_EQ(first.value("score").toDouble(), scores[size_t(kept)]) << name;
        // The inner map is sorted by thread count, which the comparison of fewer with more threads
        // at the end relies on.
        threads[first.value("test_id").toString().toStdString()][provenance.value("threads").toInt()] =
            first.value("score").toDouble();
    }
    // One sitting: every record begun within three hours of the first.
    EXPECT_LE(first.secsTo(last), 3 * 3600)
        << first.toString(Qt::ISODate).toStdString() << " to " << last.toString(Qt::ISODate).toStdString();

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
        for (int count : {1, 2, 4, 8})
            EXPECT_EQ(scores.count(count), 1u) << test << " has no record on " << count << " threads";
        // Each thread count is its own device in the database, so the number of ranked devices
        // must equal the number of thread counts recorded for the test.
        EXPECT_EQ(db.compareResults(item, "").size(), scores.size()) << item.resultId();
        EXPECT_GE(db.compareResults(item, "").size(), 4u) << item.resultId();
        // More threads never score below fewer by more than a record's
        // accepted spread.
        for (auto fewer = scores.begin(), more = std::next(fewer); more != scores.end(); ++fewer, ++more)
            EXPECT_GE(more->second, fewer->second * 0.95)
                << test << " on " << more->first << " threads against " << fewer->first;
    }
    // Guards the skip above: with a wrong plug-in path the loop would check nothing and still
    // pass. The set has to grow with each new plug-in whose test is in the list.
    EXPECT_EQ(withPlugIn, (std::set<std::string>{"ocl_facefinder", "ocl_hashminer", "ocl_motionfield",
                                                 "ocl_pathtracer", "ocl_videofilter"}));
}

} // namespace
