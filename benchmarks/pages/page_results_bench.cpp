// The results tab over a long history, as a user meets it: the main window
// and the benchmark service over a results file of N finished sessions
// (written beforehand through the results database, five scored tests per
// session, each a result group with frame times as a run stores it). For
// each N it prints, beside the empty history's figures:
//   - start: from the service's start to the first history in the window,
//     every queued event handled;
//   - tab: the Results tab's first opening (the button clicked, the page
//     painted);
//   - click: a history row or "Best results" clicked until the results that
//     the answering update carries are shown and painted, --clicks times,
//     alternating;
//   - stored: a run stored meanwhile (a session more in the file) and a
//     selection answered with it, until the page with the new history and
//     the best results is painted;
//   - the GUI thread's CPU seconds of each, and the resident memory beyond
//     the empty history's per session (and in all, in parentheses: the
//     window's and the service's with the history, the measured steps done).
// A step that has not ended after --limit seconds is reported as such and
// ends that history's measurements.
//
//   page_results_bench [--sessions 0,1000,10000,70000] [--clicks 6] [--limit 60]
//                      [--shots DIR] [--write FILE] [--cores LIST]
//
// --shots DIR saves pictures of the tab at three sessions in a 1000 x 600
// window (the history, a session chosen, the description and detail panels,
// the history cleared) instead of measuring. Needs a display (offscreen or
// X, e.g. xvfb-run -a -s "-screen 0 1920x1080x24"). --write FILE only writes
// the history of the first --sessions count into FILE, for measuring the
// application itself on it.

#include "PersistenceLayer/LocalDatabase.h"
#include "PresentationLayer/MainWindow.h"
#include "ServiceLayer/testexec/ListUpdate.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "Widgets/TestWidget.h"
#include "bench_conditions.h"

#include <qcltest/service_test_support.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const qint64 kFirstSession = 1700000000000LL;
const char* const kTests[] = {"ocl_facefinder", "ocl_motionfield", "ocl_pathtracer", "ocl_videofilter",
                              "ocl_hashminer"};
const char* const kUnits[] = {"mpixel/sec", "mpixel/sec", "frames/sec", "frames/sec", "mhash/sec"};

struct Options {
    std::vector<int> sessions = {0, 1000, 10000, 70000};
    int clicks = 6;
    double limit = 60.0;
    std::string shots;
    std::string write;
};

// The application's configuration with the real results database (the
// shipped test list) in a folder of its own; the network and the machine
// are the service tests' scripted ones, so the start is offline.
class BenchConfig : public svctest::TestConfig {
public:
    std::unique_ptr<TestDataGateway> createTestDataGateway() override
    {
        return std::make_unique<TestDataGateway>(this);
    }
    std::string resultsFile() const { return appDataPath() + "/results.sqlite"; }
};

// The results database with all of a history written in one transaction.
class HistoryWriter : public LocalDatabase {
public:
    void begin() { helper().transaction(); }
    void commit() { helper().commit(); }
};

tfw::ResultGroup resultGroup(int test, qint64 sessionId)
{
    tfw::Result result;
    result.setTestId(kTests[test]);
    result.setResultId(kTests[test]);
    result.setStatus(sessionId % 97 == 0 ? tfw::FAILED : tfw::OK);
    if (result.status() != tfw::OK)
        result.setErrorString("CL_OUT_OF_RESOURCES");
    result.setScore(static_cast<double>((sessionId / 1000 * 7919 + test * 104729) % 100000) / 100.0);
    result.setUnit(kUnits[test]);
    result.setLoadTime(1200);
    result.setElapsedTime(30000);
    result.setMeasuredTime(29000);
    tfw::GfxResult gfx;
    gfx.setFps(result.score());
    gfx.setFrameCount(60);
    std::vector<int32_t> frames;
    for (int f = 0; f < 60; ++f)
        frames.push_back(16 + (f * 7 + test) % 5);
    gfx.setFrametimes(frames);
    gfx.setSurfaceWidth(1920);
    gfx.setSurfaceHeight(1080);
    result.setGfxResult(gfx);
    tfw::ResultGroup group;
    group.setConfiguration("pthread-AMD Ryzen 7 PRO 4750U with Radeon Graphics");
    group.addResult(result);
    return group;
}

tfw::Session session(qint64 id)
{
    tfw::Session s;
    s.setSessionId(id);
    s.setConfigurationName(id % 3 == 0 ? "pthread-AMD Ryzen 7 PRO 4750U with Radeon Graphics" : "Test GPU");
    s.setFinished(true);
    return s;
}

void writeSession(LocalDatabase& db, qint64 id)
{
    const tfw::Session s = session(id);
    db.insertSession(s);
    for (int test = 0; test < 5; ++test)
        db.insertResults(s, resultGroup(test, id));
}

void writeHistory(const std::string& path, int sessions)
{
    HistoryWriter db;
    db.open(path);
    db.begin();
    for (int i = 0; i < sessions; ++i)
        writeSession(db, kFirstSession + qint64(i) * 3600000);
    db.commit();
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

// Handles every queued event, paints included, until none is left.
void drain()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int idle = 0; idle < 2;) {
        QCoreApplication::sendPostedEvents();
        idle = dispatcher->processEvents(QEventLoop::AllEvents) ? 0 : idle + 1;
    }
}

struct Step {
    double seconds = -1;
    double cpu = 0;
    bool ended() const { return seconds >= 0; }
};

// Runs action, then handles events until done() holds and nothing is left
// to handle; the wall and GUI-thread CPU seconds, or an unended step after
// the limit.
Step measure(double limit, const std::function<void()>& action, const std::function<bool()>& done)
{
    // The GUI thread sleeps while it waits for the worker: its CPU time is
    // its own work. The ticks wake it to look at the limit.
    QTimer tick;
    tick.start(20);
    QElapsedTimer timer;
    const double cpu = threadCpuSeconds();
    timer.start();
    action();
    while (!done()) {
        if (timer.elapsed() > limit * 1000)
            return Step();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    drain();
    Step step;
    step.seconds = timer.nsecsElapsed() / 1e9;
    step.cpu = threadCpuSeconds() - cpu;
    return step;
}

// Clicks the history's row (44 pixels high while its texts fit one line
// each) at its middle.
void clickHistoryRow(QWidget& window, int row)
{
    QWidget* history = window.findChild<QWidget*>(QStringLiteral("resultsHistoryScrollWidget"));
    const QPoint at(history->width() / 2, 44 * row + 22);
    QWidget* target = history->childAt(at);
    if (!target)
        target = history;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(history, at));
}

QPushButton* resultsButton(QWidget& window)
{
    return window.findChild<QPushButton*>(QStringLiteral("resultsButton"));
}

// The window and the service over one history.
class Bench {
public:
    explicit Bench(BenchConfig& config) : m_config(config)
    {
        m_service = std::make_unique<BenchmarkService>(&m_config);
        m_window = std::make_unique<QtUI::MainWindow>();
        m_window->setBenchmarkService(m_service.get());
        QObject::connect(m_service.get(), &BenchmarkService::updateLists, m_window.get(),
                         [this](const ListUpdate& update) {
                             m_last = update;
                             ++m_updates;
                             if (update.flags() & ListUpdate::SessionsChanged)
                                 ++m_sessionUpdates;
                         });
    }
    ~Bench()
    {
        m_window.reset();
        m_service.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QtUI::MainWindow& window() { return *m_window; }
    BenchmarkService& service() { return *m_service; }
    int updates() const { return m_updates; }
    int sessionUpdates() const { return m_sessionUpdates; }
    const ListUpdate& last() const { return m_last; }

private:
    BenchConfig& m_config;
    std::unique_ptr<BenchmarkService> m_service;
    std::unique_ptr<QtUI::MainWindow> m_window;
    ListUpdate m_last;
    int m_updates = 0;
    int m_sessionUpdates = 0;
};

Step start(Bench& bench, double limit, const QSize& size)
{
    return measure(
        limit,
        [&] {
            bench.window().resize(size);
            bench.window().show();
            bench.service().start();
        },
        [&] { return bench.sessionUpdates() > 0; });
}

Step openTab(Bench& bench, double limit)
{
    return measure(
        limit, [&] { resultsButton(bench.window())->click(); }, [] { return true; });
}

// Row 0 is "Best results"; the step ends when the answer to this click is
// shown.
Step click(Bench& bench, double limit, int row)
{
    const int before = bench.updates();
    return measure(
        limit, [&] { clickHistoryRow(bench.window(), row); },
        [&] {
            return bench.updates() > before && (bench.last().flags() & ListUpdate::ResultsChanged) &&
                   bench.last().selectedSession() == row - 1;
        });
}

std::string describe(const Step& step)
{
    char text[64];
    if (!step.ended())
        return "not ended";
    std::snprintf(text, sizeof text, "%.3f s (cpu %.3f)", step.seconds, step.cpu);
    return text;
}

void saveShot(QWidget& window, const std::string& folder, const char* name)
{
    drain();
    const QString path = QString::fromStdString(folder + "/" + name + ".png");
    if (!window.grab().save(path))
        std::fprintf(stderr, "could not save %s\n", path.toLocal8Bit().constData());
    else
        std::printf("saved %s\n", path.toLocal8Bit().constData());
}

TestWidget* resultRow(QWidget& window, int row)
{
    QWidget* list = window.findChild<QWidget*>(QStringLiteral("resultsScrollWidget"));
    QList<TestWidget*> rows = list->findChildren<TestWidget*>();
    std::sort(rows.begin(), rows.end(), [](TestWidget* a, TestWidget* b) {
        return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
    });
    return row < rows.size() ? rows[row] : nullptr;
}

int shots(const Options& o)
{
    BenchConfig config;
    {
        HistoryWriter db;
        db.open(config.resultsFile());
        for (int i = 0; i < 3; ++i)
            writeSession(db, kFirstSession + qint64(i) * 3600000);
        tfw::Session unnamed = session(kFirstSession + 3 * 3600000);
        unnamed.setConfigurationName("");
        db.insertSession(unnamed);
    }
    Bench bench(config);
    if (!start(bench, o.limit, QSize(1000, 600)).ended() || !openTab(bench, o.limit).ended())
        return 1;
    saveShot(bench.window(), o.shots, "1-history");
    click(bench, o.limit, 2);
    saveShot(bench.window(), o.shots, "2-session");
    if (TestWidget* row = resultRow(bench.window(), 1)) {
        row->clickDescription();
        saveShot(bench.window(), o.shots, "3-description");
        row->clickResultOnscreen();
        saveShot(bench.window(), o.shots, "4-detail");
        QWidget* detail = bench.window().findChild<QWidget*>(QStringLiteral("diagramPanel"));
        if (auto* close = detail ? detail->findChild<QPushButton*>(QStringLiteral("closeButton")) : nullptr)
            close->click();
    }
    click(bench, o.limit, 0);
    saveShot(bench.window(), o.shots, "5-best");
    const int before = bench.updates();
    bench.service().clearResults();
    measure(
        o.limit, [] {}, [&] { return bench.updates() > before; });
    saveShot(bench.window(), o.shots, "6-cleared");
    return 0;
}

struct Figures {
    int sessions = 0;
    Step start, tab, stored;
    std::vector<Step> clicks;
    long memory = 0;
};

Figures run(const Options& o, int sessions)
{
    Figures f;
    f.sessions = sessions;
    BenchConfig config;
    writeHistory(config.resultsFile(), sessions);
    const long before = residentBytes();
    Bench bench(config);
    f.start = start(bench, o.limit, QSize(1600, 900));
    if (!f.start.ended())
        return f;
    f.tab = openTab(bench, o.limit);
    if (!f.tab.ended())
        return f;
    for (int i = 0; i < o.clicks; ++i) {
        const int row = i % 2 == 0 && sessions > 0 ? 1 + i % 5 : 0;
        f.clicks.push_back(click(bench, o.limit, row));
        if (!f.clicks.back().ended())
            return f;
    }
    f.memory = residentBytes() - before;
    // A run stored meanwhile: a session more, and the page shows its results.
    const qint64 newest = kFirstSession + qint64(sessions + 1) * 3600000;
    {
        LocalDatabase db;
        db.open(config.resultsFile());
        writeSession(db, newest);
    }
    const int updates = bench.updates();
    f.stored = measure(
        o.limit, [&] { bench.service().selectSession(newest); },
        [&] {
            return bench.updates() > updates &&
                   bench.last().sessions().size() == static_cast<size_t>(sessions) + 1;
        });
    return f;
}

std::vector<int> parseList(const char* text)
{
    std::vector<int> values;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        values.push_back(std::atoi(item.c_str()));
    return values;
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--sessions") && hasValue)
            o.sessions = parseList(argv[++i]);
        else if (!std::strcmp(argv[i], "--clicks") && hasValue)
            o.clicks = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--limit") && hasValue)
            o.limit = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--shots") && hasValue)
            o.shots = argv[++i];
        else if (!std::strcmp(argv[i], "--write") && hasValue)
            o.write = argv[++i];
        else if (bench::pinningOption(argv[i]) && hasValue)
            ++i; // read by bench::pinProcess
        else {
            std::fprintf(stderr,
                         "usage: %s [--sessions 0,1000,10000,70000] [--clicks N] [--limit S] [--shots DIR] "
                         "[--write FILE] [--cores LIST]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    if (o.clicks < 2 || o.limit <= 0) {
        std::fprintf(stderr, "--clicks must be at least 2, --limit above 0\n");
        std::exit(2);
    }
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const Options o = parse(argc, argv);
    if (!o.shots.empty())
        return shots(o);
    if (!o.write.empty()) {
        writeHistory(o.write, o.sessions.empty() ? 0 : o.sessions.front());
        return 0;
    }

    std::printf("%s\n", bench::conditionsLine(pinning, true).c_str());
    std::printf("%8s  %-22s %-22s %-22s %-22s %-22s %-22s %s\n", "sessions", "start", "tab, first open",
                "click, median", "click, slowest", "clicks' cpu, median", "run stored", "memory/session");
    // The first window of the process sets up what every later one reuses
    // (fonts, styles): a run unmeasured before the measured ones.
    {
        Options warm = o;
        warm.clicks = 2;
        run(warm, 0);
    }
    long emptyMemory = -1;
    for (int sessions : o.sessions) {
        const Figures f = run(o, sessions);
        if (sessions == 0)
            emptyMemory = f.memory;
        std::vector<double> seconds, cpu;
        bool ended = f.clicks.size() == static_cast<size_t>(o.clicks);
        for (const Step& s : f.clicks) {
            ended = ended && s.ended();
            if (s.ended()) {
                seconds.push_back(s.seconds);
                cpu.push_back(s.cpu);
            }
        }
        char clickMedian[64] = "not ended", clickMax[64] = "not ended", clickCpu[64] = "-", memory[64] = "";
        if (ended) {
            std::snprintf(clickMedian, sizeof clickMedian, "%.3f s", bench::median(seconds));
            std::snprintf(clickMax, sizeof clickMax, "%.3f s",
                          *std::max_element(seconds.begin(), seconds.end()));
            std::snprintf(clickCpu, sizeof clickCpu, "%.3f s", bench::median(cpu));
            if (sessions > 0 && emptyMemory >= 0)
                std::snprintf(memory, sizeof memory, "%ld B", (f.memory - emptyMemory) / sessions);
            std::snprintf(memory + std::strlen(memory), sizeof memory - std::strlen(memory), " (%.1f MB)",
                          f.memory / 1e6);
        }
        std::printf("%8d  %-22s %-22s %-22s %-22s %-22s %-22s %s\n", sessions, describe(f.start).c_str(),
                    describe(f.tab).c_str(), clickMedian, clickMax, clickCpu, describe(f.stored).c_str(),
                    memory);
        std::fflush(stdout);
    }
    std::printf("at the end: %s\n", bench::conditionsLine(pinning, true).c_str());
    return 0;
}
