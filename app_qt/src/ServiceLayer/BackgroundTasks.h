#pragma once
// The application's worker object. BenchmarkService creates it on the GUI
// thread and moves it to its worker thread; from then on every request of the
// GUI reaches it as a queued slot call and runs on the worker, one at a time,
// and every answer leaves it as a signal. It owns every gateway of the service
// layer and the in-memory test repository, and does the slow work of the
// application there: start-up, synchronisation of the data folder, the
// selection and account requests of the views, and the benchmark sessions.
//
// A few plain operations are called directly on the GUI thread while the
// worker is busy: checkConnection, pollSyncProgress, stop, stopTests,
// skipTest, and logout at shut-down. They touch only the atomic flags and
// gateway operations that guard themselves.
//
// Errors: every slot catches exceptions around its whole work. A
// BenchmarkException that the user is told about and that the application
// survives goes to reportError; failures of start-up, synchronisation, the
// polling operations and stop, and every exception that is not a
// BenchmarkException (wrapped with the key "InternalError"), go to
// reportFatalError, after which the service ends the program.
//
// showMessage, prepareTest and showBenchmark keep the worker waiting until the
// GUI has handled them (see runOnGuiThread). Once stop has been called the
// worker never waits for the GUI again, so shut-down always ends.

#include "ServiceLayer/BenchmarkException.h"
#include "ServiceLayer/ListUpdate.h"
#include "ServiceLayer/session/BatteryStatus.h"

#include <sysinf/properties.h>
#include <tfw/descriptor.h>
#include <tfw/listrecords.h>
#include <tfw/result.h>

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ApplicationConfig;
class GraphicsContext;
struct BackgroundTasksPrivate;

// What a session asks of the machine besides the gateways: the clock of the
// loading screen and of the session ids, and the checks of battery tests. The
// defaults use the machine; tests replace them.
struct SessionProbes {
    // Milliseconds since the Unix epoch.
    std::function<qint64()> now;
    // Waits the given milliseconds; the default wait ends early at stop.
    std::function<void(qint64)> sleep;
    // A fresh battery status.
    std::function<BatteryStatus()> battery;
    // Whether a battery test may run on the current screen setup.
    std::function<bool()> primaryScreenUsable;
};

class BackgroundTasks : public QObject {
    Q_OBJECT

public:
    // Creates every gateway through the configuration's factories; the
    // configuration is not owned and outlives the object.
    BackgroundTasks(ApplicationConfig* config, QObject* parent = nullptr);
    ~BackgroundTasks() override;

    // Replaces the session probes; only before the worker starts. Probes
    // left empty keep their defaults.
    void setSessionProbes(const SessionProbes& probes);

    // Plain operations, called directly on the GUI thread.
    // Asks the network gateway whether the service can be reached and emits
    // connected or disconnected.
    void checkConnection();
    // Emits updateSyncProgress with the gateway's synchronisation progress.
    void pollSyncProgress();
    // Cancels a running synchronisation and stops the tests. From now on the
    // worker no longer waits for the GUI.
    void stop();
    // Ends the session after the running test, which is cancelled.
    void stopTests();
    // Cancels the running test; the session goes on with the next one.
    void skipTest();

    // Whether stop has been called.
    bool isStopping() const;

    // Runs the function on the thread of the context object and waits until
    // it has returned. Once stopping it runs nothing and returns false at
    // once; a stop that comes while it waits ends the wait, and the function
    // then no longer starts if it had not yet. True when the function ran to
    // its end. Called on the context object's own thread, it simply runs the
    // function.
    bool runOnGuiThread(QObject* context, const std::function<void()>& function);

signals:
    void reportError(BenchmarkException error);
    void reportFatalError(BenchmarkException error);
    void initializationFinished(sysinf::Properties properties, qlonglong bytesToSync);
    void synchronizationFinished();
    void connected();
    void disconnected();
    void updateInitMessage(std::string message);
    void updateSyncProgress(float progress, qlonglong bytesNeeded, qlonglong bytesWritten);
    // Declared for the service's relay; nothing emits it.
    void updateTestLoading(float progress);
    void updateLists(ListUpdate listUpdate);
    void loggedIn(std::string username);
    void loggedOut();
    void signedUp();
    // Blocking: the GUI builds the run page, writes the surface size into the
    // descriptor's environment and stores the test's graphics context.
    void prepareTest(tfw::TestItem testItem, tfw::Configuration configuration, tfw::Descriptor* descriptor,
                     GraphicsContext** context);
    // Blocking: returns after the user has seen the message.
    void showMessage(std::string message);
    // Blocking: the run page switches from its loading screen to the test.
    void showBenchmark();
    void showResults();
    void sessionFinished();

public slots:
    void initialize();
    void synchronize();
    void setGroupSelection(std::string groupId, bool isSelected);
    void selectConfiguration(int configurationIndex);
    void setTestSelection(std::string testId, bool isSelected);
    // -1: the best results.
    void selectSession(qlonglong sessionId);
    void selectComparison(std::string resultId, std::string deviceFilter);
    void selectDuelDevice(std::string api, std::string deviceId);
    void clearResults();
    void login(std::string username, std::string password);
    // Also called directly on the GUI thread at shut-down.
    void logout();
    void signUp(std::string email, std::string username, std::string password);
    void setCustomResolution(int width, int height);
    void setCustomBrightness(double brightness);
    void runAllTests();
    void runSelectedTests();
    void focusLost();

private slots:
    // Applies the custom brightness; runs on the GUI thread every 100 ms
    // while a battery test runs.
    void setBrightness();

private:
    void openCompareDatabase();
    void emitListUpdate(int flags);
    // Runs a session of the listed tests. A BenchmarkException that ends it
    // early is reported and still ends the session for the service.
    void runReporting(const std::function<std::vector<tfw::TestItem>()>& tests);
    void runSession(const std::vector<tfw::TestItem>& tests);
    bool checkBatteryTests(const std::vector<tfw::TestItem>& tests);
    tfw::ResultGroup runTest(const tfw::TestItem& item);
    // Keeps the loading screen until 2000 ms have passed since start.
    void waitForLoadingScreen(qint64 start);
    // Starts or stops the brightness timer on its own (the GUI) thread.
    void setBrightnessTimerRunning(bool running);

    // Runs the work of a slot and reports what it throws: a BenchmarkException
    // with reportError, or with reportFatalError when fatal is set; anything
    // else with reportFatalError, wrapped with the key "InternalError".
    void guarded(bool fatal, const std::function<void()>& work);
    void report(const std::exception& error, bool fatal);
    // Logs a request that names something the repository no longer has (the
    // GUI may hold stale ids); such a request is ignored.
    void logStaleRequest(const std::string& what, const std::string& id);

    std::unique_ptr<BackgroundTasksPrivate> d;
};
