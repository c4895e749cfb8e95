#pragma once
// The application's worker object. BenchmarkService creates it on the GUI
// thread and moves it to its worker thread; from then on every request of the
// GUI reaches it as a queued slot call and runs on the worker, one at a time,
// and every answer leaves it as a signal. It owns the gateways of the service
// layer except the network gateway (the service's), the in-memory test
// repository and the session runner, and does the slow work of the
// application there: start-up, synchronisation of the data folder, the
// selection and account requests of the views; sessions go to its
// SessionRunner.
//
// Three plain operations are called directly on the GUI thread while the
// worker is busy: stop, stopTests and skipTest. They touch only atomic flags
// and the test runner's cancel. Every other operation runs on the worker
// thread and first passes the thread check of its probes.
//
// Errors: every slot catches exceptions around its whole work. A
// BenchmarkException that the user is told about and that the application
// survives goes to reportError; failures of start-up, synchronisation and
// stop, and every exception that is not a BenchmarkException (wrapped with the
// key "InternalError"), go to reportFatalError, after which the service ends
// the program.
//
// showMessage, prepareTest and showBenchmark keep the worker waiting until the
// GUI has handled them; the service relays them through the GuiRelay, so once
// the service is stopping the worker never waits for the GUI again.

#include "Common/BenchmarkException.h"
#include "ServiceLayer/testexec/ListUpdate.h"
#include "ServiceLayer/worker/SessionRunner.h"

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
class GuiRelay;
class NetworkGateway;
struct BackgroundTasksPrivate;

// What the worker asks of its surroundings; tests replace them.
struct WorkerProbes {
    SessionProbes session;
    // Called by every operation of the worker thread before its work with
    // the operation's name and whether it runs on the worker's own thread.
    // Empty: a call on another thread is logged as an error.
    std::function<void(const char* operation, bool onWorkerThread)> threadCheck;
};

class BackgroundTasks : public QObject {
    Q_OBJECT

public:
    // Creates the other gateways through the configuration's factories. The
    // configuration, the relay and the network gateway are not owned and
    // outlive the object.
    BackgroundTasks(ApplicationConfig* config, GuiRelay* relay, NetworkGateway* networkGateway,
                    const WorkerProbes& probes);
    ~BackgroundTasks() override;

    // Plain operations, called directly on the GUI thread.
    // Stops the tests; called after the relay has stopped.
    void stop();
    // Ends the session after the running test, which is cancelled.
    void stopTests();
    // Cancels the running test; the session goes on with the next one.
    void skipTest();

signals:
    void reportError(BenchmarkException error);
    void reportFatalError(BenchmarkException error);
    void initializationFinished(sysinf::Properties properties, qlonglong bytesToSync);
    void synchronizationFinished();
    void updateInitMessage(std::string message);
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
    void logout();
    void signUp(std::string email, std::string username, std::string password);
    void setCustomResolution(int width, int height);
    void setCustomBrightness(double brightness);
    void runAllTests();
    void runSelectedTests();

private:
    void openCompareDatabase();
    // The listed tests whose descriptor cannot be read or whose factory no
    // loaded plug-in provides; each is logged once.
    std::vector<std::string> testsWithoutPlugin();
    void emitListUpdate(int flags);
    // Runs a session of the listed tests. A BenchmarkException that ends it
    // early is reported and still ends the session for the service.
    void runReporting(const std::function<std::vector<tfw::TestItem>()>& tests);

    // Passes the operation to the thread check.
    void checkThread(const char* operation);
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
