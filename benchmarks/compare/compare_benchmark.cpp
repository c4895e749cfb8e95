// Speed of the compare tab on a large compare database: the time from a
// comparison update (bit 0x40) until the compare page shows its first page,
// for a ranking of many devices beside a ranking of 25, and the ranking query
// of the compare gateway beside the sqlite3 program running the same query on
// the same file.
//
//   compare_benchmark [--source FILE] [--devices N] [--runs R] [--sqlite3 PATH]
//
// FILE is a compare database of measured results (default: the built data
// folder's). Its rows of the hashing test are repeated under numbered device
// names into two temporary files of 25 and N (default 5000) devices; these
// files are never shipped. Prints figures; not a test.

#include "PersistenceLayer/DatabaseManager.h"
#include "PresentationLayer/ComparePage.h"
#include "ServiceLayer/ListUpdate.h"
#include "ServiceLayer/TestRepository.h"
#include "Widgets/ScrollWidget.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
    double update = 0; // best seconds from the update to the first page
    double query = 0;  // best seconds of one ranking query through the gateway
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
    figures.query = 1e300;
    for (int run = 0; run < o.runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        rows = gateway.compareResults(item, std::string());
        figures.query = std::min(figures.query, secondsSince(start));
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
    figures.update = 1e300;
    for (int run = 0; run < o.runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        page.updateLists(update);
        QApplication::processEvents();
        page.grab();
        figures.update = std::min(figures.update, secondsSince(start));
        if (ranking->count() != std::min(devices, QtUI::ComparePage::kPageSize))
            fail("the page shows " + std::to_string(ranking->count()) + " rows");
    }
    return figures;
}

// The gateway's ranking statement with the values as literals, runs times,
// through sqlite3; the time includes starting the program once.
double sqlite3Query(const Options& o, const QString& file, const QString& folder)
{
    const QString script = folder + QStringLiteral("/query.sql");
    {
        std::ofstream out(script.toStdString(), std::ios::binary);
        for (int run = 0; run < o.runs; ++run)
            out << "SELECT device.name, device.image, result.score, result.fps, result.api, "
                   "result.test_base, "
                   "result.variant, result.sub_type FROM result JOIN device ON result.device_id = device._id "
                   "WHERE "
                   "(result.test_base = 'hashminer') AND (result.variant = 'on') AND (result.sub_type = '') "
                   "AND "
                   "(device.name LIKE '%' || '' || '%') ORDER BY result.score DESC;\n";
    }
    QProcess process;
    process.setStandardInputFile(script);
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    process.start(QString::fromStdString(o.sqlite3), {QStringLiteral("-batch"), file});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        fail("sqlite3 failed: " + process.readAllStandardError().toStdString());
    return secondsSince(start) / o.runs;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--source") && hasValue)
            o.source = argv[++i];
        else if (!std::strcmp(argv[i], "--devices") && hasValue)
            o.devices = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && hasValue)
            o.runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--sqlite3") && hasValue)
            o.sqlite3 = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--source FILE] [--devices N] [--runs R] [--sqlite3 PATH]\n",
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
    const double cli = sqlite3Query(o, large, folder.path());

    std::printf("measured devices repeated: %zu, best of %d runs\n", measured.size(), o.runs);
    std::printf("%-44s %10s %10s %8s\n", "", "25", std::to_string(o.devices).c_str(), "ratio");
    std::printf("%-44s %9.2fms %9.2fms %8.2f  (goal <= 1.5)\n", "0x40 update until the first page shows",
                few.update * 1e3, many.update * 1e3, many.update / few.update);
    std::printf("%-44s %10s %10s %8s\n", "", "gateway", "sqlite3", "ratio");
    std::printf("%-44s %9.2fms %9.2fms %8.2f  (goal <= 2)\n",
                ("ranking query, " + std::to_string(o.devices) + " devices").c_str(), many.query * 1e3,
                cli * 1e3, many.query / cli);
    return 0;
}
