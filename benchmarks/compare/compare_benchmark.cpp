// Speed of the compare tab on a large compare database: the time from a
// comparison update (bit 0x40) until the compare page shows its first page,
// for a ranking of many devices beside a ranking of 25, and the ranking query
// of the compare gateway beside the sqlite3 program running the same query on
// the same file (in one process per run, the same process without the query
// subtracted, so its start does not count), on the cores of --cores (both
// single-threaded). Every figure is timed --runs times (at least three); the
// medians, their spreads and the ratios of the medians are printed.
//
//   compare_benchmark [--source FILE] [--devices N] [--runs R] [--sqlite3 PATH] [--cores LIST]
//
// FILE is a compare database of measured results (default: the built data
// folder's). Its rows of the hashing test are repeated under numbered device
// names into two temporary files of 25 and N (default 5000) devices; these
// files are never shipped. Prints figures; not a test.

#include "bench_conditions.h"
#include "bench_sqlite3.h"

#include "PersistenceLayer/DatabaseManager.h"
#include "PersistenceLayer/SqlResources.h"
#include "PresentationLayer/ComparePage.h"
#include "ServiceLayer/testexec/ListUpdate.h"
#include "ServiceLayer/testexec/TestRepository.h"
#include "Widgets/ScrollWidget.h"

#include <QApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef QCL_COMPARE_SOURCE
#define QCL_COMPARE_SOURCE ""
#endif

namespace {

struct Options {
    std::string source = QCL_COMPARE_SOURCE;
    int devices = 5000;
    int runs = 5;
    std::string sqlite3 = "sqlite3";
};

struct Row {
    QString name;
    QString image;
    double score;
    double fps;
    QString api;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& text)
{
    std::fprintf(stderr, "compare_benchmark: %s\n", text.c_str());
    std::exit(1);
}

std::vector<Row> measuredRows(const std::string& file)
{
    std::vector<Row> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "source");
        db.setDatabaseName(QString::fromStdString(file));
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (!db.open())
            fail("cannot open " + file);
        QSqlQuery q(db);
        if (!q.exec("SELECT device.name, device.image, result.score, result.fps, result.api FROM result JOIN "
                    "device ON device._id = result.device_id WHERE result.test_base = 'hashminer' AND "
                    "result.variant = 'on' AND result.sub_type = ''"))
            fail("cannot read " + file + ": " + q.lastError().text().toStdString());
        while (q.next())
            rows.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(),
                            q.value(3).toDouble(), q.value(4).toString()});
    }
    QSqlDatabase::removeDatabase("source");
    if (rows.empty())
        fail(file + " holds no result of the hashing test");
    return rows;
}

// The measured rows repeated under numbered names up to count devices.
void writeRanking(const QString& path, const std::vector<Row>& measured, int count)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "ranking");
        db.setDatabaseName(path);
        if (!db.open())
            fail("cannot create " + path.toStdString());
        QSqlQuery q(db);
        q.exec(
            "CREATE TABLE device (_id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, image TEXT NOT NULL)");
        q.exec("CREATE TABLE test (_id INTEGER PRIMARY KEY, string_id TEXT NOT NULL, subresult_id TEXT NOT "
               "NULL)");
        q.exec(
            "CREATE TABLE result (_id INTEGER PRIMARY KEY, test_id INTEGER NOT NULL, device_id INTEGER NOT "
            "NULL, score REAL NOT NULL, fps REAL, api TEXT NOT NULL, test_base TEXT NOT NULL, variant TEXT "
            "NOT "
            "NULL, sub_type TEXT NOT NULL)");
        q.exec("CREATE INDEX result_by_test ON result (test_base, variant, sub_type, score DESC)");
        q.exec("INSERT INTO test VALUES (1, 'ocl_hashminer', 'ocl_hashminer')");
        db.transaction();
        for (int i = 0; i < count; ++i) {
            const Row& row = measured[size_t(i) % measured.size()];
            q.prepare("INSERT INTO device VALUES (?, ?, ?)");
            q.addBindValue(i + 1);
            q.addBindValue(QStringLiteral("%1 #%2").arg(row.name).arg(i, 5, 10, QLatin1Char('0')));
            q.addBindValue(row.image);
            if (!q.exec())
                fail(q.lastError().text().toStdString());
            q.prepare(
                "INSERT INTO result (test_id, device_id, score, fps, api, test_base, variant, sub_type) "
                "VALUES (1, ?, ?, ?, ?, 'hashminer', 'on', '')");
            q.addBindValue(i + 1);
            q.addBindValue(row.score);
            q.addBindValue(row.fps);
            q.addBindValue(row.api);
            if (!q.exec())
                fail(q.lastError().text().toStdString());
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase("ranking");
}

const char* const kTestList = R"({"tests": [{"test_name": "ocl_hashminer", "group_name": "g", "run_order": 1,
  "variant_postfixes": [""], "minimum_api": [], "minimum_compute_api": [], "requirements": [],
  "results": [{"result_postfix": "", "unit": "MHash/s"}]}]})";

struct Figures {
    int devices = 0;
    std::vector<double> update; // seconds from the update to the first page, per run
    std::vector<double> query;  // seconds of one ranking query through the gateway, per run
};

Figures measure(const Options& o, const QString& file, int devices)
{
    Figures figures;
    figures.devices = devices;
    TestRepository repository;
    repository.loadTestList(kTestList);
    const tfw::ResultItem item = repository.bestResults().front();
    DatabaseManager gateway;
    gateway.open(file.toStdString());

    std::vector<tfw::CompareResult> rows;
    for (int run = 0; run < o.runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        rows = gateway.compareResults(item, std::string());
        figures.query.push_back(secondsSince(start));
    }
    if (int(rows.size()) != devices)
        fail("the gateway ranked " + std::to_string(rows.size()) + " devices");
    repository.setCompareResults(item.resultId(), rows);
    ListUpdate update;
    update.update(repository, ListUpdate::CompareChanged);

    QtUI::ComparePage page;
    page.resize(1280, 716);
    page.show();
    QApplication::processEvents();
    auto* ranking = page.findChild<ScrollWidget*>("compareScrollWidget");
    for (int run = 0; run < o.runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        page.updateLists(update);
        QApplication::processEvents();
        page.grab();
        figures.update.push_back(secondsSince(start));
        if (ranking->count() != std::min(devices, QtUI::ComparePage::kPageSize))
            fail("the page shows " + std::to_string(ranking->count()) + " rows");
    }
    return figures;
}

// The gateway's ranking statement (its own SQL file) with the values it binds
// for the hashing test written in as literals, through sqlite3 (five in one
// process): the seconds of one query, once per run.
std::vector<double> sqlite3Query(const Options& o, const QString& file, const QString& folder)
{
    initPersistenceSqlResources();
    QFile sql(QStringLiteral(":/sql/compare_queries/select_results_by_test.sql"));
    if (!sql.open(QIODevice::ReadOnly))
        fail("no ranking statement in the gateway's SQL");
    QString statement = QString::fromUtf8(sql.readAll()).trimmed();
    const QString longest = QString::number(DatabaseManager::kMaxTextBytes);
    const QString rows = QString::number(DatabaseManager::kMaxRows + 1);
    // @1 to @4 bound the texts' lengths, @5 to @8 select the test and the
    // device filter, @9 bounds the rows.
    const QStringList values = {longest, longest, longest, longest, "'hashminer'", "'on'", "''", "''", rows};
    for (int i = 0; i < values.size(); ++i)
        statement.replace(QLatin1Char('@') + QString::number(i + 1), values[i]);
    std::string error;
    const std::vector<double> seconds = bench::sqlite3StatementSeconds(
        o.sqlite3, file.toStdString(), statement.toStdString() + ";", 5, o.runs, folder.toStdString(), error);
    if (seconds.empty())
        fail(error);
    return seconds;
}

std::string milliseconds(const std::vector<double>& seconds)
{
    return bench::describe(bench::spreadOf(bench::scaled(seconds, 1e3)));
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    Options o;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--source") && hasValue)
            o.source = argv[++i];
        else if (!std::strcmp(argv[i], "--devices") && hasValue)
            o.devices = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && hasValue)
            o.runs = std::max(3, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--sqlite3") && hasValue)
            o.sqlite3 = argv[++i];
        else if (bench::pinningOption(argv[i]) && hasValue)
            ++i; // read by bench::pinProcess
        else {
            std::fprintf(
                stderr,
                "usage: %s [--source FILE] [--devices N] [--runs R] [--sqlite3 PATH] [--cores LIST]\n",
                argv[0]);
            return 2;
        }
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    const std::vector<Row> measured = measuredRows(o.source);
    QTemporaryDir folder;
    const QString small = folder.filePath("ranking-25.sqlite");
    const QString large = folder.filePath("ranking-large.sqlite");
    writeRanking(small, measured, 25);
    writeRanking(large, measured, o.devices);

    measure(o, small, 25); // warms up styles, fonts and pictures
    const Figures few = measure(o, small, 25);
    const Figures many = measure(o, large, o.devices);
    const std::vector<double> cli = sqlite3Query(o, large, folder.path());

    std::printf("%s\n", bench::conditionsLine(pinning, true).c_str());
    std::printf("measured devices repeated: %zu; milliseconds, median (lowest-highest, spread, runs)\n",
                measured.size());
    const double updateRatio = bench::median(many.update) / bench::median(few.update);
    std::printf("0x40 update until the first page shows\n");
    std::printf("  %-9s %s\n", "25", milliseconds(few.update).c_str());
    std::printf("  %-9d %s\n", o.devices, milliseconds(many.update).c_str());
    std::printf("  ratio     %.2f  (goal <= 1.5)\n", updateRatio);
    std::printf("ranking query, %d devices\n", o.devices);
    std::printf("  gateway   %s\n", milliseconds(many.query).c_str());
    std::printf("  sqlite3   %s\n", milliseconds(cli).c_str());
    std::printf("  ratio     %.2f  (goal <= 2)\n", bench::median(many.query) / bench::median(cli));
    std::printf("at the end: %s\n", bench::conditionsLine(pinning, true).c_str());
    return 0;
}
