// Stores many sessions in the results database, then loads the history and
// the best results, and runs the same statements through the sqlite3
// command-line program on the same files, printing both times.
//
//   persistence_benchmark [--sessions N] [--results M] [--split] [--folder F] [--sqlite3 PATH]
//
// --split stores every result as a group of its own (one test per result)
// instead of one group of M results per session.

#include "PersistenceLayer/LocalDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Options {
    int sessions = 10000;
    int results = 7;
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

// The statements the results database runs for the same sessions, as a script.
void writeStoreScript(const Options& o, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out.imbue(std::locale::classic());
    out << "PRAGMA foreign_keys = ON;\n";
    for (qint64 id = 1; id <= o.sessions; ++id) {
        const std::string name = sqlText("GPU (benchmark)");
        out << "INSERT OR REPLACE INTO Sessions VALUES(" << id << ", 0, " << name << ");\n";
        for (const tfw::ResultGroup& group : sessionGroups(o, id)) {
            const std::string raw = sqlText(group.toJsonString(false));
            out << "BEGIN;\n";
            for (const tfw::Result& r : group.results())
                out << "INSERT OR REPLACE INTO Results VALUES (" << sqlText(r.resultId()) << ", " << id
                    << ", " << number(r.score()) << ", " << raw << ");\n";
            out << "COMMIT;\n";
        }
        out << "INSERT OR REPLACE INTO Sessions VALUES(" << id << ", 1, " << name << ");\n";
    }
}

// Runs sqlite3 on the file with the script as its input; the time includes
// starting the program.
double runSqlite3(const Options& o, const QString& file, const QString& scriptPath)
{
    QProcess process;
    process.setStandardInputFile(scriptPath);
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    process.start(QString::fromStdString(o.sqlite3), {QStringLiteral("-batch"), file});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 failed: %s\n", process.readAllStandardError().constData());
        std::exit(1);
    }
    return secondsSince(start);
}

double runSqlite3Text(const Options& o, const QString& file, const QString& folder, const std::string& sql)
{
    const QString scriptPath = folder + QStringLiteral("/query.sql");
    {
        std::ofstream out(scriptPath.toStdString(), std::ios::binary);
        out << sql;
    }
    return runSqlite3(o, file, scriptPath);
}

template <typename F> double best(int runs, F&& action)
{
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        action();
        const double t = secondsSince(start);
        if (t < fastest)
            fastest = t;
    }
    return fastest;
}

void printRow(const char* what, double ours, double cli)
{
    std::printf("%-34s %10.3f s %10.3f s %8.2fx\n", what, ours, cli, cli > 0 ? ours / cli : 0.0);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--sessions") && hasValue)
            o.sessions = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--results") && hasValue)
            o.results = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--split"))
            o.split = true;
        else if (!std::strcmp(argv[i], "--folder") && hasValue)
            o.folder = argv[++i];
        else if (!std::strcmp(argv[i], "--sqlite3") && hasValue)
            o.sqlite3 = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--sessions N] [--results M] [--split] [--folder F] [--sqlite3 PATH]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    if (o.sessions < 1 || o.results < 1) {
        std::fprintf(stderr, "--sessions and --results must be at least 1\n");
        std::exit(2);
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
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

    std::printf("%d sessions of %d results (%s), files in %s\n", o.sessions, o.results,
                o.split ? "one group per result" : "one group per session", folder.toLocal8Bit().constData());

    try {
        // Both files start from the same new, empty database.
        {
            LocalDatabase schema;
            schema.open(cli.toStdString());
        }
        QFile::copy(cli, ours);

        LocalDatabase db;
        db.open(ours.toStdString());

        const auto storeStart = std::chrono::steady_clock::now();
        for (qint64 id = 1; id <= o.sessions; ++id) {
            db.insertSession(makeSession(id, false));
            for (const tfw::ResultGroup& group : sessionGroups(o, id))
                db.insertResults(makeSession(id, false), group);
            db.insertSession(makeSession(id, true));
        }
        const double storeOurs = secondsSince(storeStart);

        const QString script = folder + QStringLiteral("/store.sql");
        writeStoreScript(o, script.toStdString());
        const double storeCli = runSqlite3(o, cli, script);

        const int runs = 3;
        size_t sessionCount = 0;
        size_t bestCount = 0;
        size_t sessionResults = 0;
        const qint64 middle = (o.sessions + 1) / 2;
        const double historyOurs = best(runs, [&] { sessionCount = db.sessions().size(); });
        const double bestOurs = best(runs, [&] { bestCount = db.bestResults().size(); });
        const double sessionOurs = best(runs, [&] { sessionResults = db.results(middle).size(); });
        const double historyCli = best(runs, [&] {
            runSqlite3Text(o, ours, folder, "SELECT * FROM Sessions ORDER BY session_id DESC;\n");
        });
        const double bestCli = best(runs, [&] {
            runSqlite3Text(o, ours, folder, "SELECT MAX(score), * FROM Results GROUP BY result_id;\n");
        });
        const double sessionCli = best(runs, [&] {
            runSqlite3Text(o, ours, folder,
                           "SELECT * FROM Results WHERE session_id = " + std::to_string(middle) + ";\n");
        });

        std::printf("%-34s %12s %12s %9s\n", "", "ours", "sqlite3", "ratio");
        printRow("store sessions", storeOurs, storeCli);
        printRow("load history (sessions)", historyOurs, historyCli);
        printRow("load best results", bestOurs, bestCli);
        printRow("load one session's results", sessionOurs, sessionCli);
        std::printf(
            "(loaded %zu sessions, %zu best groups, %zu groups of one session; loads: best of %d runs)\n",
            sessionCount, bestCount, sessionResults, runs);
        std::printf("file size: %lld bytes (ours), %lld bytes (sqlite3)\n",
                    static_cast<long long>(QFileInfo(ours).size()),
                    static_cast<long long>(QFileInfo(cli).size()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
