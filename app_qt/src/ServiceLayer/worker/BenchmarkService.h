#pragma once
// The one object through which the GUI drives the application core. It lives
// on the GUI thread and owns the worker thread with its BackgroundTasks
// object, which does every slow piece of work, the GuiRelay between the two
// threads, and the network gateway, whose connection check and
// synchronisation progress may run on the GUI thread while the worker is
// busy. The service
//   - keeps the state that decides which user requests are taken;
//   - turns each GUI request into a queued call of the worker slot of the
//     same name, except stopTests, skipTest, focusLost and checkNetwork,
//     which act at once (focusLost reports "FocusLost" itself, before the
//     stopped test has ended);
//   - runs the 5000 ms connection check and the 100 ms synchronisation poll
//     on the network gateway;
//   - relays the worker's notifications as its own signals; showMessage,
//     prepareTest and showBenchmark keep the worker waiting, through the
//     relay, until the GUI has handled them, but never once the service is
//     stopping;
//   - ends the program in order after a fatal error, when the user declines
//     the synchronisation or the network retry, and when the window closes.
//
// Every operation is called on the GUI thread. The main window connects each
// signal to its slot of the same name: quit queued, the others directly.

#include "ServiceLayer/worker/BackgroundTasks.h"
#include "Common/BenchmarkException.h"
#include "ServiceLayer/testexec/ListUpdate.h"

#include <sysinf/properties.h>
#include <tfw/descriptor.h>
#include <tfw/listrecords.h>

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>

class ApplicationConfig;
class GraphicsContext;
class QThread;
struct BenchmarkServicePrivate;

class BenchmarkService : public QObject {
    Q_OBJECT

public:
    enum State {
        Stopped = 0,
        Initializing = 1,
        AskingSynchronization = 2,
        Connecting = 3,
        Synchronizing = 4,
        Ready = 5,
        Communicating = 6,
        Running = 7,
    };

    // Creates the worker object with its gateways (not started yet). The
    // configuration is not owned and outlives the service; the probes go to
    // the worker.
    explicit BenchmarkService(ApplicationConfig* config, const WorkerProbes& probes = WorkerProbes());
    // Stops the worker if that has not happened, waits for it and deletes it.
    ~BenchmarkService() override;

    ApplicationConfig* config() const;
    // The worker thread; the main window moves a test's OpenGL context to it.
    QThread* workerThread() const;
    State state() const;
    // Whether a fatal error has stopped the service: the program that ends
    // after it exits with a failure status.
    bool stoppedByFatalError() const;
    // Reloads the dictionary from a folder of localisation tables; called with
    // the synchronised folder's "localization" folder after a download, so
    // that downloaded texts take effect. The application shell installs it.
    void setDictionaryLoader(std::function<void(const std::string&)> loader);

public slots:
    void start();
    void stop();
    void setGroupSelection(std::string groupId, bool isSelected);
    void setTestSelection(std::string testId, bool isSelected);
    void selectConfiguration(int configurationIndex);
    // -1: the best results.
    void selectSession(qlonglong sessionId);
    void selectCompareTest(std::string resultId, std::string deviceFilter);
    void selectDuelDevice(std::string api, std::string deviceId);
    void setCustomResolution(int width, int height);
    void setCustomBrightness(double brightness);
    void clearResults();
    void runAllTests();
    void runSelectedTests();
    void stopTests();
    void skipTest();
    void focusLost();
    void acceptSynchronization();
    void checkNetwork();
    // Taken only in Ready; the password is never logged.
    void login(std::string username, std::string password);
    void logout();
    void signUp(std::string email, std::string username, std::string password);
    void setLogoutOnClose(bool logoutOnClose);

signals:
    void askSynchronization(qlonglong bytesToSynchronize);
    void askNetwork();
    void quit();
    void reportError(BenchmarkException error);
    void showMessage(std::string message);
    void showSplash();
    void showHome();
    void showResults();
    void prepareTest(tfw::TestItem testItem, tfw::Configuration configuration, tfw::Descriptor* descriptor,
                     GraphicsContext** context);
    void showBenchmark();
    void updateInitMessage(std::string message);
    void updateSyncProgress(float progress, qlonglong bytesNeeded, qlonglong bytesWritten);
    void updateLists(ListUpdate listUpdate);
    void updateSystemInfo(sysinf::Properties properties);
    void updateTestLoading(float progress);
    void loggedIn(std::string username);
    void loggedOut();
    void signedUp();

private slots:
    void connected();
    void disconnected();
    void finishInitialization(sysinf::Properties properties, qlonglong bytesToSynchronize);
    void connectToNetwork();
    void finishSynchronization();
    void finishSession();
    void finishCommunication();
    void handleFatalError(BenchmarkException error);

private:
    void makeConnections();
    // Stops the relay, the synchronisation and the tests; the worker then
    // ends its current request within a bounded time.
    void stopWorker();
    // Ends the program after an error of the GUI thread's own network calls,
    // from the event loop.
    void postFatalError(const std::exception& error);
    // Emits updateSyncProgress with the network gateway's progress.
    void pollSyncProgress();
    // At shut-down, on the GUI thread.
    void logoutNow();

    std::unique_ptr<BenchmarkServicePrivate> d;
};
