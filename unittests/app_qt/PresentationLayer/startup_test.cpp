// The application's start-up pieces: the log file sink (stamped lines,
// truncation, whole lines from many threads, each line in the file before a
// slow terminal and after a kill), the routing of Qt's messages
// into the log in both configurations, the single-instance guard against a
// live and a killed instance (a child process holds the segment; every case
// has a TMPDIR of its own, the folder of the segment's key file), and real
// starts in a child process: a main window that cannot be built, and starts
// with and without the loopback data server (in this process) as a user who
// accepts every box.
#include "PresentationLayer/MessageHandler.h"
#include "PresentationLayer/QFileSink.h"
#include "PresentationLayer/SingleInstance.h"

#include <qcltest/child_process.h>
#include <qcltest/run_command.h>
#include <qcltest/tempdir.h>

#include <dataserver/data_server.h>
#include <zo/log.h>

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A log file's time: local ISO 8601 with milliseconds and the UTC offset;
// a log file's line: the time, the severity letter and the text.
const std::string kIsoTimePattern = "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}[+-]\\d{2}:\\d{2}";
const std::regex kIsoTime(kIsoTimePattern);
const std::regex kStampedLine("(" + kIsoTimePattern + ") ([TDIWE]) (.*)");

// The texts of a log file's lines, each of which must carry its time and
// severity letter (the empty line after a text that ends in a line feed
// aside).
std::vector<std::string> textsOf(const std::string& file)
{
    std::vector<std::string> texts;
    for (const std::string& line : linesOf(file)) {
        if (line.empty())
            continue;
        std::smatch parts;
        EXPECT_TRUE(std::regex_match(line, parts, kStampedLine)) << line.substr(0, 80);
        texts.push_back(parts.size() == 4 ? parts[3].str() : line);
    }
    return texts;
}

// How many lines of a text are exactly `line`.
int countLines(const std::string& text, const std::string& line)
{
    int n = 0;
    for (const std::string& each : linesOf(text))
        n += each == line ? 1 : 0;
    return n;
}

// --- Qt messages ------------------------------------------------------------------

TEST(StartupMessageSeverity, TableOfBothConfigurations)
{
    struct Row {
        QtMsgType type;
        int debugSeverity;
        int releaseSeverity;
    };
    const Row rows[] = {{QtDebugMsg, 2, 0},
                        {QtWarningMsg, 4, 4},
                        {QtCriticalMsg, 5, 5},
                        {QtFatalMsg, 5, 5},
                        {QtInfoMsg, 0, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(messageSeverity(row.type, true), row.debugSeverity) << row.type;
        EXPECT_EQ(messageSeverity(row.type, false), row.releaseSeverity) << row.type;
    }
}

TEST(StartupMessageHandler, LogsThisConfigurationsSeveritiesAndDropsTheTimersWarning)
{
#ifndef QCL_DEBUG_CONFIGURATION
    const int debugSeverity = 0;
#else
    const int debugSeverity = 2;
#endif
    zo::ScopedLogCapture capture;
    const QMessageLogContext context;
    messageHandler(QtDebugMsg, context, QStringLiteral("debug text"));
    messageHandler(QtInfoMsg, context, QStringLiteral("info text"));
    messageHandler(QtWarningMsg, context, QStringLiteral("warning text \u00e9"));
    messageHandler(QtWarningMsg, context,
                   QStringLiteral("QObject::~QObject: Timers cannot be stopped from another thread"));
    messageHandler(QtCriticalMsg, context, QStringLiteral("critical %s text"));

    std::vector<std::pair<int, std::string>> expected;
    if (debugSeverity)
        expected.push_back({debugSeverity, "debug text"});
    expected.push_back({4, "warning text \xc3\xa9"});
    expected.push_back({5, "critical %s text"});
    std::vector<std::pair<int, std::string>> logged;
    for (const zo::log::Message& message : capture.sink().messages())
        logged.push_back({message.severity(), message.full()});
    EXPECT_EQ(logged, expected);
}

// --- The log file -----------------------------------------------------------------

TEST(StartupFileSink, OneStampedLinePerMessageAndTruncationOnOpen)
{
    qcltest::TempDir dir;
    const std::string path = dir.write("app.log", "lines of the previous start\n");
    // The message's own time, whenever it is written.
    const zo::log::Message::Clock::time_point at{std::chrono::milliseconds(1772352307042LL)};
    const std::string stamp = zo::log::isoTime(at);
    ASSERT_TRUE(std::regex_match(stamp, kIsoTime)) << stamp;
    {
        QFileSink sink;
        ASSERT_TRUE(sink.setFile(QString::fromStdString(path)));
        EXPECT_EQ(dir.read("app.log"), "");
        sink.write(zo::log::Message(3, "first", at));
        // Flushed at once: complete while the sink is still open.
        EXPECT_EQ(dir.read("app.log"), stamp + " I first\n");
        sink.write(zo::log::Message(5, "ends in a line feed\n", at));
        sink.write(zo::log::Message(2, "last", at));
        EXPECT_EQ(dir.read("app.log"),
                  stamp + " I first\n" + stamp + " E ends in a line feed\n\n" + stamp + " D last\n");
    }
    QFileSink again;
    ASSERT_TRUE(again.setFile(QString::fromStdString(path)));
    again.write(zo::log::Message(4, "second start", at));
    EXPECT_EQ(dir.read("app.log"), stamp + " W second start\n");
}

TEST(StartupFileSink, AFileThatCannotBeOpenedTakesWritesWithoutEffect)
{
    qcltest::TempDir dir;
    QFileSink sink;
    EXPECT_FALSE(sink.setFile(QString::fromStdString(dir.path() + "/missing/folder/app.log")));
    sink.write(zo::log::Message(3, "dropped"));
    EXPECT_FALSE(sink.setFile(QString::fromStdString(dir.path())));
    sink.write(zo::log::Message(3, "dropped"));
}

TEST(StartupFileSink, LinesOfManyThreadsThroughTheLoggerStayWhole)
{
    qcltest::TempDir dir;
    QFileSink sink;
    ASSERT_TRUE(sink.setFile(QString::fromStdString(dir.path() + "/app.log")));
    zo::log::Logger logger;
    logger.addSink(&sink);

    const int threads = 8;
    const int perThread = 400;
    // Long lines, so that an unguarded write would be split.
    const std::string filler(3000, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                logger.write(3, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + filler);
        });
    for (std::thread& writer : writers)
        writer.join();
    logger.removeSink(&sink);

    const std::vector<std::string> lines = textsOf(dir.read("app.log"));
    ASSERT_EQ(lines.size(), size_t(threads * perThread));
    std::vector<int> next(threads, 0);
    for (const std::string& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d ", &t, &i), 2) << line.substr(0, 40);
        ASSERT_TRUE(t >= 0 && t < threads);
        // Each thread's lines in its own order, each one whole.
        EXPECT_EQ(i, next[t]++);
        EXPECT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + filler);
    }
}

// The application's log sink in a child whose terminal is a full pipe that
// nobody reads (a terminal that takes its time): every line logged is in the
// file at once, the one that waits for the terminal too, and all of them stay
// there when the process is killed.
TEST(StartupFileSink, EveryLoggedLineIsInTheFileBeforeASlowTerminalAndAfterAKill)
{
    qcltest::TempDir dir;
    qcltest::ChildProcess child({STARTUP_PROBE, "slow-terminal", dir.path() + "/app.log"},
                                dir.path() + "/probe.err");
    std::string announced;
    ASSERT_TRUE(child.readLine(announced, 30000)) << "the probe did not start";
    int lines = 0;
    ASSERT_EQ(std::sscanf(announced.c_str(), "lines %d", &lines), 1) << announced;
    const auto whole = [&] {
        const std::string file = dir.read("app.log");
        return int(std::count(file.begin(), file.end(), '\n'));
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (whole() < lines && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(child.running()) << "the last line waits at the terminal";
    child.kill();

    std::vector<std::string> expected;
    for (int i = 0; i < lines; ++i) {
        std::string text = "line " + std::to_string(i) + " ";
        text.resize(1021, 'x');
        expected.push_back(text);
    }
    EXPECT_EQ(textsOf(dir.read("app.log")), expected);
}

// --- Single instance ----------------------------------------------------------------

// Every case with a TMPDIR of its own: the segment's key file lives there,
// so parallel cases and a running application never meet.
class StartupGuard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_tmp.path().empty());
        setenv("TMPDIR", m_tmp.path().c_str(), 1);
    }

    // A child that holds the segment of the key; its outcome line.
    std::unique_ptr<qcltest::ChildProcess> holder(const std::string& key, std::string& outcome)
    {
        auto child = std::make_unique<qcltest::ChildProcess>(
            std::vector<std::string>{STARTUP_PROBE, "hold", key}, m_tmp.path() + "/holder.err");
        EXPECT_TRUE(child->readLine(outcome, 30000)) << "the holder did not answer";
        return child;
    }

    qcltest::TempDir m_tmp{"qcl_guard"};
};

TEST_F(StartupGuard, ALiveInstanceRefusesTheStart)
{
    std::string outcome;
    auto first = holder("quintor_cl", outcome);
    EXPECT_EQ(outcome, "outcome " + std::to_string(SingleInstanceGuard::Acquired));
    {
        SingleInstanceGuard second(QStringLiteral("quintor_cl"));
        EXPECT_EQ(second.acquire(), SingleInstanceGuard::AlreadyRunning);
        // Looking at it did not take it from the live instance.
        SingleInstanceGuard third(QStringLiteral("quintor_cl"));
        EXPECT_EQ(third.acquire(), SingleInstanceGuard::AlreadyRunning);
    }
    EXPECT_TRUE(first->running());
}

TEST_F(StartupGuard, TheSegmentOfAKilledInstanceIsRemovedAndTheStartGoesOn)
{
    std::string outcome;
    auto killed = holder("quintor_cl", outcome);
    ASSERT_EQ(outcome, "outcome " + std::to_string(SingleInstanceGuard::Acquired));
    killed->kill();

    SingleInstanceGuard next(QStringLiteral("quintor_cl"));
    EXPECT_EQ(next.acquire(), SingleInstanceGuard::Acquired);
    // And this process now holds it against the next one.
    std::string refused;
    auto later = holder("quintor_cl", refused);
    EXPECT_EQ(refused, "outcome " + std::to_string(SingleInstanceGuard::AlreadyRunning));
}

TEST_F(StartupGuard, AGuardThatIsDestroyedFreesTheNameAndOtherKeysDoNotMeet)
{
    {
        SingleInstanceGuard one(QStringLiteral("quintor_cl"));
        SingleInstanceGuard other(QStringLiteral("quintor_cl_other"));
        EXPECT_EQ(one.acquire(), SingleInstanceGuard::Acquired);
        EXPECT_EQ(other.acquire(), SingleInstanceGuard::Acquired);
    }
    SingleInstanceGuard next(QStringLiteral("quintor_cl"));
    EXPECT_EQ(next.acquire(), SingleInstanceGuard::Acquired);
}

// --- The program --------------------------------------------------------------------

// Switchable-graphics drivers read one exported value; nothing else of the
// program is exported (the linker's own section marks aside).
TEST(StartupProgram, ExportsNvOptimusEnablementAlone)
{
    qcltest::TempDir dir;
    const std::string output = dir.path() + "/symbols.txt";
    const qcltest::CommandResult result =
        qcltest::runCommand({"nm", "-D", "--defined-only", QUINTOR_CL_PROGRAM}, 30000, output);
    ASSERT_TRUE(result.started);
    ASSERT_EQ(result.exitCode, 0) << dir.read("symbols.txt");
    std::vector<std::string> exported;
    for (const std::string& line : linesOf(dir.read("symbols.txt"))) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (name != "__bss_start" && name != "_edata" && name != "_end")
            exported.push_back(type + " " + name);
    }
    EXPECT_EQ(exported, std::vector<std::string>{"D NvOptimusEnablement"});
}

// --- A real start -------------------------------------------------------------------

// The folders of the user (data, cache, configuration) and TMPDIR in a
// temporary folder; the application's log file is found there.
class StartupRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* variable : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "TMPDIR"}) {
            const std::string folder = m_home.path() + "/" + variable;
            m_home.write(std::string(variable) + "/.keep", "");
            setenv(variable, folder.c_str(), 1);
        }
    }

    std::string logPath() const { return "XDG_DATA_HOME/Quintor Labs/QuintorCL/quintor_cl.log"; }

    // One run of the probe in a mode, to its end.
    struct Run {
        int exitCode = -1;
        std::string output; // standard output
        std::string errors; // standard error
    };
    Run start(const std::string& mode, int timeoutMs)
    {
        const qcltest::CommandResult result = qcltest::runCommand(
            {STARTUP_PROBE, mode}, timeoutMs, m_home.path() + "/output.txt", m_home.path() + "/errors.txt");
        EXPECT_TRUE(result.started);
        EXPECT_FALSE(result.timedOut) << mode;
        Run run;
        run.exitCode = result.exitCode;
        run.output = m_home.read("output.txt");
        run.errors = m_home.read("errors.txt");
        return run;
    }

    qcltest::TempDir m_home{"qcl_start"};
};

TEST_F(StartupRun, AWindowThatCannotBeBuiltEndsTheStartWithOneAfterItsErrorLine)
{
    // The previous start's log goes.
    m_home.write(logPath(), "a line of the previous start\n");
    const Run run = start("throwing-window", 60000);
    EXPECT_EQ(run.exitCode, 1);

    const std::vector<std::string> lines = textsOf(m_home.read(logPath()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Application started");
    EXPECT_EQ(lines.back(), "the main window cannot be built");
    for (const std::string& line : lines)
        EXPECT_NE(line, "Dictionary loaded");

    // The terminal shows each line once, on standard error, with its
    // severity: the dictionary before the file, the error at 5.
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(countLines(run.errors, "I Dictionary loaded"), 1) << run.errors;
    EXPECT_EQ(countLines(run.errors, "I Application started"), 1) << run.errors;
    EXPECT_EQ(countLines(run.errors, "E the main window cannot be built"), 1) << run.errors;
    EXPECT_LT(run.errors.find("I Dictionary loaded"), run.errors.find("I Application started")) << run.errors;
}

// A user's starts with the loopback data server and after it has stopped:
// the first start synchronises, the next one tells once that the data could
// not be updated and works with it, and a start without a complete earlier
// synchronisation ends with the box and its advice, and a failure status.
TEST_F(StartupRun, WithoutTheDataServerOnlyACompleteEarlierSynchronisationStarts)
{
    dataserver::DataServer::Options options;
    options.root = QCL_DATAFOLDER_DIR;
    dataserver::DataServer server(options);
    server.start();
    m_home.write("XDG_DATA_HOME/Quintor Labs/QuintorCL/wirebox.json",
                 "{\"sync_urls\": [\"" + server.baseUrl() + "/manifest.json\"]}");

    const Run first = start("answering-boxes", 240000);
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_NE(first.output.find("box: Data synchronization | "), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("box: Data not updated"), std::string::npos) << first.output;
    const std::string kept = "XDG_CACHE_HOME/Quintor Labs/QuintorCL/synchronized.manifest";
    EXPECT_EQ(m_home.read(kept), qcltest::readFile(std::string(QCL_DATAFOLDER_DIR) + "/manifest.json"));
    server.stop();
    // As if that synchronisation had completed at 2026-03-04T05:06:07Z, on a
    // machine whose local time is UTC.
    const struct timespec completed[2] = {{1772600767, 0}, {1772600767, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, (m_home.path() + "/" + kept).c_str(), completed, 0));
    setenv("TZ", "UTC", 1);

    const Run offline = start("answering-boxes", 240000);
    EXPECT_EQ(offline.exitCode, 0) << offline.errors;
    // The box tells when the data it works with was synchronised.
    EXPECT_EQ(countLines(offline.output,
                         "box: Data not updated | The data could not be updated because no data server "
                         "answered. The program works with the data of its last complete synchronization "
                         "(Wednesday, 4 March 2026 05:06:07 UTC)."),
              1)
        << offline.output;
    EXPECT_EQ(offline.output.find("Synchronization error"), std::string::npos) << offline.output;
    // Standard output holds the boxes and the OpenCL loader's own "[clew]"
    // lines, no log line; the log lines are on standard error once each and
    // in the file with their time.
    for (const std::string& line : linesOf(offline.output))
        EXPECT_TRUE(line.rfind("box: ", 0) == 0 || line.rfind("[clew] ", 0) == 0) << line;
    EXPECT_EQ(countLines(offline.errors, "I Application started"), 1) << offline.errors;
    const std::vector<std::string> texts = textsOf(m_home.read(logPath()));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Application started");
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [](const std::string& text) {
                                return text.rfind(
                                           "Working with the data of the last complete synchronization (",
                                           0) == 0;
                            }),
              1);

    // Without the kept manifest nothing can vouch for the data.
    ASSERT_EQ(0, std::remove((m_home.path() + "/" + kept).c_str()));
    const Run refused = start("answering-boxes", 240000);
    EXPECT_EQ(refused.exitCode, 1) << refused.errors;
    EXPECT_NE(
        refused.output.find("box: Synchronization error | The following error occured while synchronizing: "
                            "All sync hosts failed. Check the network connection, or start the data "
                            "server, then start the program again."),
        std::string::npos)
        << refused.output;
    EXPECT_EQ(refused.output.find("box: Data not updated"), std::string::npos) << refused.output;
}

} // namespace
