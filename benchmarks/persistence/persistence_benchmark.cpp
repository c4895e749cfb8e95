// The results database beside the sqlite3 command-line program running the
// same statements on copies of the same file, both on the cores of --cores
// (both are single-threaded).
//
// The history holds --sessions sessions of --results results. All but the
// first --stored of them are written beforehand, untimed, by sqlite3 in one
// transaction into a file that both sides then start from. The first
// --stored sessions are stored one by one as the application stores them
// (the session's row, one transaction per result group, the row again when
// finished), by the database and by sqlite3 from a script of the same
// statements, in three batches: "store" is the milliseconds per session of
// each batch. Then both load the history (every session), the best results
// and one session's results, --runs times each; a run times the load
// repeated until it has taken a tenth of a second, and counts the time of
// one load. sqlite3's loads are run in one process per run, and the same
// process with no query is subtracted, so its start does not count (its
// stores include it: a few milliseconds of seconds).
// Printed: each figure's median and spread over the runs, and the ratio of
// the medians.
//
//   persistence_benchmark [--sessions N] [--stored M] [--results K] [--runs R] [--split]
//                         [--folder F] [--sqlite3 PATH] [--cores LIST]
//
// --split stores every result as a group of its own (one test per result)
// instead of one group of K results per session.

#include "PersistenceLayer/LocalDatabase.h"

#include "bench_conditions.h"
#include "bench_sqlite3.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int kBatches = 3;
// A run of a load repeats it until this much time has passed.
const double kRunSeconds = 0.1;

struct Options {
    int sessions = 10000;
    int stored = 300;
    int results = 7;
    int runs = 3;
    bool split = false;
    std::string folder;
    std::string sqlite3 = "sqlite3";
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

tfw::ResultGroup makeGroup(qint64 sessionId, int first, int count)
{
    tfw::ResultGroup group;
    group.setConfiguration("GPU (benchmark)");
    for (int i = first; i < first + count; ++i) {
        tfw::Result result;
        result.setTestId("ocl_test_" + std::to_string(i));
        result.setResultId("ocl_test_" + std::to_string(i));
        result.setStatus(tfw::OK);
        result.setScore(static_cast<double>((sessionId * 7919 + i * 104729) % 100000) / 10.0);
        result.setUnit("frames/sec");
        result.setLoadTime(1200);
        result.setElapsedTime(30000);
        result.setMeasuredTime(29000);
        group.addResult(result);
    }
    return group;
}

std::vector<tfw::ResultGroup> sessionGroups(const Options& o, qint64 sessionId)
{
    std::vector<tfw::ResultGroup> groups;
    if (o.split) {
        for (int i = 0; i < o.results; ++i)
            groups.push_back(makeGroup(sessionId, i, 1));
    } else {
        groups.push_back(makeGroup(sessionId, 0, o.results));
    }
    return groups;
}

tfw::Session makeSession(qint64 id, bool finished)
{
    tfw::Session session;
    session.setSessionId(id);
    session.setConfigurationName("GPU (benchmark)");
    session.setFinished(finished);
    return session;
}

std::string sqlText(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

std::string number(double value)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os.precision(17);
    os << value;
    return os.str();
}

// The statements the results database runs to store sessions first to last,
// as a script; with oneTransaction all of them in one transaction instead of
// one per result group.
void writeStoreScript(const Options& o, qint64 first, qint64 last, bool oneTransaction,
                      const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out.imbue(std::locale::classic());
    out << "PRAGMA foreign_keys = ON;\n";
    if (oneTransaction)
        out << "BEGIN;\n";
    for (qint64 id = first; id <= last; ++id) {
        const std::string name = sqlText("GPU (benchmark)");
        out << "INSERT OR REPLACE INTO Sessions VALUES(" << id << ", 0, " << name << ");\n";
        for (const tfw::ResultGroup& group : sessionGroups(o, id)) {
            const std::string raw = sqlText(group.toJsonString(false));
            if (!oneTransaction)
                out << "BEGIN;\n";
            for (const tfw::Result& r : group.results())
                out << "INSERT OR REPLACE INTO Results (result_id, session_id, score, raw, is_completed) "
                       "VALUES ("
                    << sqlText(r.resultId()) << ", " << id << ", " << number(r.score()) << ", " << raw << ", "
                    << (r.status() == tfw::OK ? 1 : 0) << ");\n";
            if (!oneTransaction)
                out << "COMMIT;\n";
        }
        out << "INSERT OR REPLACE INTO Sessions VALUES(" << id << ", 1, " << name << ");\n";
    }
    if (oneTransaction)
        out << "COMMIT;\n";
}

// Runs sqlite3 on the file with the script as its input; the seconds, the
// program's start included. Ends the program when sqlite3 fails.
double runSqlite3(const Options& o, const QString& file, const QString& scriptPath)
{
    double seconds = 0.0;
    std::string error;
    if (!bench::runSqlite3Script(o.sqlite3, file.toStdString(), scriptPath.toStdString(), seconds, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return seconds;
}

// Seconds of one load: the load repeated until kRunSeconds have passed,
// once per run.
std::vector<double> timeLoad(int runs, const std::function<void()>& load)
{
    std::vector<double> seconds;
    for (int r = 0; r < runs; ++r) {
        int count = 0;
        const auto start = std::chrono::steady_clock::now();
        do {
            load();
            ++count;
        } while (secondsSince(start) < kRunSeconds);
        seconds.push_back(secondsSince(start) / count);
    }
    return seconds;
}

// Seconds of one query in sqlite3 on the file, once per run, as often in a
// run as the database's load ran in kRunSeconds (at least five times).
// Ends the program when sqlite3 fails.
std::vector<double> timeSqlite3Load(const Options& o, const QString& file, const QString& folder,
                                    const std::string& query, double oursSeconds)
{
    const int count = std::max(5, int(kRunSeconds / std::max(oursSeconds, 1e-6)));
    std::string error;
    const std::vector<double> seconds = bench::sqlite3StatementSeconds(
        o.sqlite3, file.toStdString(), query, count, o.runs, folder.toStdString(), error);
    if (seconds.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return seconds;
}

// The database's own best-results statement, from its SQL file (the
// database has loaded the resources by now).
std::string bestResultsStatement()
{
    QFile sql(QStringLiteral(":/sql/queries/select_best_results.sql"));
    if (!sql.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no best-results statement in the database's SQL\n");
        std::exit(1);
    }
    return sql.readAll().trimmed().toStdString();
}

void printRow(const char* what, const std::vector<double>& ours, const std::vector<double>& cli)
{
    const bench::Spread a = bench::spreadOf(ours), b = bench::spreadOf(cli);
    std::printf("%-28s %-42s %-42s %6.2fx\n", what, bench::describe(a, "%.3f").c_str(),
                bench::describe(b, "%.3f").c_str(), b.median > 0 ? a.median / b.median : 0.0);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--sessions") && hasValue)
            o.sessions = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--stored") && hasValue)
            o.stored = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && hasValue)
            o.runs = std::atoi(argv[++i]);
        else if (bench::pinningOption(argv[i]) && hasValue)
            ++i; // read by bench::pinProcess
        else if (!std::strcmp(argv[i], "--results") && hasValue)
            o.results = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--split"))
            o.split = true;
        else if (!std::strcmp(argv[i], "--folder") && hasValue)
            o.folder = argv[++i];
        else if (!std::strcmp(argv[i], "--sqlite3") && hasValue)
            o.sqlite3 = argv[++i];
        else {
            std::fprintf(
                stderr,
                "usage: %s [--sessions N] [--stored M] [--results K] [--runs R] [--split] [--folder F] "
                "[--sqlite3 PATH] [--cores LIST]\n",
                argv[0]);
            std::exit(2);
        }
    }
    if (o.sessions < 1 || o.results < 1 || o.stored < kBatches || o.stored > o.sessions || o.runs < 3) {
        std::fprintf(stderr,
                     "--sessions and --results must be at least 1, --stored from %d to --sessions, "
                     "--runs at least 3\n",
                     kBatches);
        std::exit(2);
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    QCoreApplication app(argc, argv);
    // Figures are printed with a decimal point whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    const Options o = parse(argc, argv);

    QTemporaryDir temporary;
    const QString folder = o.folder.empty() ? temporary.path() : QString::fromStdString(o.folder);
    QDir().mkpath(folder);
    const QString ours = folder + QStringLiteral("/results.sqlite");
    const QString cli = folder + QStringLiteral("/results-sqlite3.sqlite");
    QFile::remove(ours);
    QFile::remove(cli);

    std::printf("%d sessions of %d results (%s), the first %d stored one by one; files in %s\n", o.sessions,
                o.results, o.split ? "one group per result" : "one group per session", o.stored,
                folder.toLocal8Bit().constData());
    std::printf("%s\n", bench::conditionsLine(pinning, true).c_str());

    try {
        // Both files start from the same history: a new database with the
        // sessions after the stored ones.
        {
            LocalDatabase schema;
            schema.open(cli.toStdString());
        }
        if (o.stored < o.sessions) {
            const QString fill = folder + QStringLiteral("/fill.sql");
            writeStoreScript(o, o.stored + 1, o.sessions, true, fill.toStdString());
            runSqlite3(o, cli, fill);
            QFile::remove(fill);
        }
        QFile::copy(cli, ours);

        LocalDatabase db;
        db.open(ours.toStdString());

        // Milliseconds per stored session, one figure per batch.
        std::vector<double> storeOurs, storeCli;
        const int perBatch = o.stored / kBatches;
        for (int batch = 0; batch < kBatches; ++batch) {
            const qint64 first = qint64(batch) * perBatch + 1;
            const qint64 last = batch + 1 == kBatches ? o.stored : first + perBatch - 1;
            const auto start = std::chrono::steady_clock::now();
            for (qint64 id = first; id <= last; ++id) {
                db.insertSession(makeSession(id, false));
                for (const tfw::ResultGroup& group : sessionGroups(o, id))
                    db.insertResults(makeSession(id, false), group);
                db.insertSession(makeSession(id, true));
            }
            storeOurs.push_back(secondsSince(start) * 1e3 / double(last - first + 1));

            const QString script = folder + QStringLiteral("/store.sql");
            writeStoreScript(o, first, last, false, script.toStdString());
            storeCli.push_back(runSqlite3(o, cli, script) * 1e3 / double(last - first + 1));
        }

        size_t sessionCount = 0;
        size_t bestCount = 0;
        size_t sessionResults = 0;
        const qint64 middle = (o.sessions + 1) / 2;
        const std::vector<double> historyOurs =
            timeLoad(o.runs, [&] { sessionCount = db.sessions().size(); });
        const std::vector<double> bestOurs = timeLoad(o.runs, [&] { bestCount = db.bestResults().size(); });
        const std::vector<double> sessionOurs =
            timeLoad(o.runs, [&] { sessionResults = db.results(middle).size(); });
        const std::vector<double> historyCli = timeSqlite3Load(
            o, ours, folder, "SELECT * FROM Sessions ORDER BY session_id DESC;", bench::median(historyOurs));
        const std::vector<double> bestCli =
            timeSqlite3Load(o, ours, folder, bestResultsStatement(), bench::median(bestOurs));
        const std::vector<double> sessionCli = timeSqlite3Load(
            o, ours, folder, "SELECT * FROM Results WHERE session_id = " + std::to_string(middle) + ";",
            bench::median(sessionOurs));

        std::printf("milliseconds, median (lowest-highest, spread, runs); ratio of the medians\n");
        std::printf("%-28s %-42s %-42s %7s\n", "", "ours", "sqlite3", "ratio");
        printRow("store, per session", storeOurs, storeCli);
        printRow("load history (sessions)", bench::scaled(historyOurs, 1e3), bench::scaled(historyCli, 1e3));
        printRow("load best results", bench::scaled(bestOurs, 1e3), bench::scaled(bestCli, 1e3));
        printRow("load one session's results", bench::scaled(sessionOurs, 1e3),
                 bench::scaled(sessionCli, 1e3));
        std::printf("(loaded %zu sessions, %zu best groups, %zu groups of one session)\n", sessionCount,
                    bestCount, sessionResults);
        std::printf("file size: %lld bytes (ours), %lld bytes (sqlite3)\n",
                    static_cast<long long>(QFileInfo(ours).size()),
                    static_cast<long long>(QFileInfo(cli).size()));
        std::printf("at the end: %s\n", bench::conditionsLine(pinning, true).c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
