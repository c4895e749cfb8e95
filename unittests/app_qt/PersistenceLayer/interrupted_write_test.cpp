// A writer process killed in the middle of writing a result group leaves a
// readable file in which every session it had written before is intact and
// the interrupted group is not stored in part.

#include "PersistenceLayer/LocalDatabase.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

const int kResultsPerGroup = 7;
const char kSessionDone = 'd';
const char kInsideGroup = 'm';

tfw::ResultGroup sessionGroup(qint64 sessionId)
{
    std::vector<tfw::Result> results;
    for (int i = 0; i < kResultsPerGroup; ++i)
        results.push_back(makeResult("ocl_test_" + std::to_string(i), static_cast<double>(sessionId + i)));
    return makeGroup("GPU", results);
}

// SQL function of the writer's connection: reports that the writer is inside
// a group and then waits to be killed.
void reportAndWait(sqlite3_context* context, int, sqlite3_value**)
{
    const int fd = *static_cast<int*>(sqlite3_user_data(context));
    if (write(fd, &kInsideGroup, 1) != 1)
        _exit(4);
    for (;;)
        pause();
}

// A results database that stops the writer after the fourth row of one
// session's group, inside the group's transaction.
class StoppingDatabase : public LocalDatabase {
public:
    void stopInsideGroupOf(qint64 sessionId, int* reportFd)
    {
        const QVariant handle = QSqlDatabase::database(helper().connectionName(), false).driver()->handle();
        sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
        ASSERT_EQ(SQLITE_OK, sqlite3_create_function(connection, "report_and_wait", 0, SQLITE_UTF8, reportFd,
                                                     reportAndWait, nullptr, nullptr));
        helper().exec(QStringLiteral("CREATE TEMP TRIGGER stop_writer AFTER INSERT ON main.Results "
                                     "WHEN NEW.result_id = 'ocl_test_3' AND NEW.session_id = %1 "
                                     "BEGIN SELECT report_and_wait(); END")
                          .arg(sessionId));
    }
};

// The writer: stores `count` sessions, reporting each, then is stopped inside
// the group of the next one. Never returns.
[[noreturn]] void writeAndStop(const std::string& path, qint64 firstId, int count, int reportFd)
{
    int status = 0;
    try {
        StoppingDatabase db;
        db.open(path);
        db.stopInsideGroupOf(firstId + count, &reportFd);
        for (qint64 id = firstId;; ++id) {
            db.insertSession(makeSession(id, "GPU", false));
            db.insertResults(makeSession(id, "GPU"), sessionGroup(id));
            db.insertSession(makeSession(id, "GPU", true));
            if (write(reportFd, &kSessionDone, 1) != 1)
                break;
        }
    } catch (...) {
        status = 3;
    }
    _exit(status);
}

// Reads the writer's reports until there are `count`, the pipe closes or the
// limit passes (a writer that hangs before its report must not hang the test).
std::string readReports(int fd, size_t count, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string reports;
    while (reports.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        char c = 0;
        if (ready <= 0 || read(fd, &c, 1) != 1)
            break;
        reports += c;
    }
    return reports;
}

} // namespace

TEST(InterruptedWrite, KilledWriterLeavesEarlierSessionsIntact)
{
    TempFolder folder;
    const std::string path = folder.file("results.sqlite");
    std::map<qint64, bool> written; // session id -> complete
    for (int round : {1, 4, 9}) {
        SCOPED_TRACE(round);
        const qint64 firstId = 1000 * round;
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            writeAndStop(path, firstId, round, fds[1]);
        }
        close(fds[1]);
        const std::string reports = readReports(fds[0], round + 1, std::chrono::seconds(60));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(fds[0]);
        ASSERT_EQ(std::string(round, kSessionDone) + kInsideGroup, reports);
        ASSERT_TRUE(WIFSIGNALED(status));
        for (int i = 0; i < round; ++i)
            written[firstId + i] = true;
        written[firstId + round] = false;

        LocalDatabase db;
        db.open(path);
        std::map<qint64, bool> stored;
        for (const tfw::Session& s : db.sessions())
            stored[s.sessionId()] = s.isFinished();
        EXPECT_EQ(written, stored);
        for (const auto& entry : written) {
            const std::vector<tfw::ResultGroup> groups = db.results(entry.first);
            if (!entry.second) {
                EXPECT_TRUE(groups.empty()) << entry.first; // no part of the interrupted group
                continue;
            }
            ASSERT_EQ(static_cast<size_t>(kResultsPerGroup), groups.size()) << entry.first;
            for (const tfw::ResultGroup& g : groups)
                EXPECT_EQ(sessionGroup(entry.first), g);
        }
        EXPECT_EQ(static_cast<size_t>(kResultsPerGroup), db.bestResults().size());
    }
}
