#pragma once
// A benchmark session on the worker thread: the battery checks of battery
// tests, the stored session, the run of each test in the session
// environment, the loading-screen wait, and the brightness timer of battery
// tests. It reaches the GUI only through its callbacks (which the worker
// turns into its signals) and the relay; once the relay stops it waits for
// nothing.
//
// Threads: run and the settings run on the worker; stop, stopTests and
// skipTest may come from the GUI thread at any moment and touch only atomic
// flags, the loading screen's wait (which they end) and the test runner's
// cancel. A test that a stop or skip has reached before its run is neither
// shown nor run in the session environment: its run only collects its
// cancelled results. The brightness timer lives on the thread that creates
// the object (the GUI thread).

#include "Common/BenchmarkException.h"
#include "ServiceLayer/session/BatteryStatus.h"

#include <tfw/descriptor.h>
#include <tfw/listrecords.h>
#include <tfw/result.h>

#include <QAtomicInt>
#include <QTimer>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <vector>

class ApplicationConfig;
class GraphicsContext;
class GuiRelay;
class TestDataGateway;
class TestRepository;
class TestRunner;

// What a session asks of the machine besides the gateways: the clock of the
// loading screen and of the session ids, and the checks of battery tests.
// Probes left empty take the machine's.
struct SessionProbes {
    // Milliseconds since the Unix epoch.
    std::function<qint64()> now;
    // The loading screen's wait: waits the given milliseconds, or less once
    // over() holds; over is asked at the start and after every wake. The
    // default waits on the relay and also ends when the relay stops.
    std::function<void(qint64 ms, const std::function<bool()>& over)> sleep;
    // Makes the wait ask its over() again; a stop or skip calls it, on any
    // thread, once it has set its flag.
    std::function<void()> wake;
    // A fresh battery status.
    std::function<BatteryStatus()> battery;
    // Whether a battery test may run on the current screen setup.
    std::function<bool()> primaryScreenUsable;
};

// What a session tells its owner, on the worker thread.
struct SessionCallbacks {
    std::function<void(const BenchmarkException&)> reportError;
    std::function<void(const BenchmarkException&)> reportFatalError;
    // Blocking: the GUI builds the run page, writes the surface size into
    // the descriptor's environment and stores the test's graphics context.
    std::function<void(const tfw::TestItem&, const tfw::Configuration&, tfw::Descriptor*, GraphicsContext**)>
        prepareTest;
    // Blocking: the run page switches from its loading screen to the test.
    std::function<void()> showBenchmark;
    // The repository changed in the parts the ListUpdate flags name.
    std::function<void(int flags)> updateLists;
    std::function<void()> sessionFinished;
    std::function<void()> showResults;
};

class SessionRunner {
public:
    // None of the pointers is owned; all outlive the object.
    SessionRunner(ApplicationConfig* config, TestRepository* repository, TestDataGateway* testData,
                  TestRunner* testRunner, GuiRelay* relay, const SessionProbes& probes,
                  SessionCallbacks callbacks);
    ~SessionRunner();
    SessionRunner(const SessionRunner&) = delete;
    SessionRunner& operator=(const SessionRunner&) = delete;

    // Added to every later descriptor when both sides are non-zero.
    void setCustomResolution(int width, int height);
    // The brightness that battery tests run at.
    void setCustomBrightness(double brightness);

    // Runs a session of the tests and stores it with their results. A battery
    // check that fails is reported and ends the session; no selected
    // configuration throws BenchmarkException ("BenchmarkError").
    void run(const std::vector<tfw::TestItem>& tests);

    // Cancels the running test and ends the session after it.
    void stopTests();
    // Cancels the running test; the session goes on with the next one.
    void skipTest();

private:
    bool checkBatteryTests(const std::vector<tfw::TestItem>& tests);
    tfw::ResultGroup runTest(const tfw::TestItem& item);
    // A stop or skip has come for the current test.
    bool testCancelled() const;
    // Keeps the loading screen until 2000 ms have passed since start; not
    // after a stop or skip, which has taken the page off it already and
    // ends a wait under way.
    void waitForLoadingScreen(qint64 start);
    // Ends the current test's part: its skip flag first, then the runner's
    // test with the cancel that came for it. A key between the two is the
    // next test's, which the flag, asked before the test is created, keeps.
    void releaseTest();
    // Starts or stops the brightness timer on its own (the GUI) thread.
    void setBrightnessTimerRunning(bool running);
    // Applies the custom brightness; runs on the GUI thread every 100 ms
    // while a battery test runs.
    void applyBrightness();

    ApplicationConfig* m_config;
    TestRepository* m_repository;
    TestDataGateway* m_testData;
    TestRunner* m_testRunner;
    GuiRelay* m_relay;
    SessionProbes m_probes;
    SessionCallbacks m_callbacks;

    QAtomicInt m_skip{0};
    QAtomicInt m_stop{0};
    int m_customWidth = 0;
    int m_customHeight = 0;
    // Written by the worker between sessions, read by the brightness timer
    // on the GUI thread.
    std::atomic<double> m_brightness{0.5};
    qint64 m_lastSessionId = 0;
    // Declared last, destroyed first. It stays on the creating thread.
    QTimer m_brightnessTimer;
};
