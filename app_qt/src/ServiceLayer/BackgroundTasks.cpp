/*
 * Does the application's slow work on a worker object: start-up, synchronisation, selections,
 * account calls and test sessions. A request typically changes the repository and the gateways,
 * then sends a fresh ListUpdate by signal; errors also leave as signals, through guarded or
 * runReporting. initialize must run first, because it opens the database and fills the repository
 * the other requests use. A session goes from runReporting through runSession to runTest for each
 * test. Since the worker is busy meanwhile, stop, stopTests and skipTest are called from the GUI
 * thread and reach it through atomic flags, the stop gate and the runner's cancel.
 */
#include "ServiceLayer/BackgroundTasks.h"

#include "Common/MessageKeys.h"
#include "PersistenceLayer/DatabaseException.h"
#include "ServiceLayer/ApplicationConfig.h"
#include "ServiceLayer/CompareDataGateway.h"
#include "ServiceLayer/ConfigurationDetection.h"
#include "ServiceLayer/CrashReporter.h"
#include "ServiceLayer/NetworkGateway.h"
#include "ServiceLayer/NullCompareDataGateway.h"
#include "ServiceLayer/SystemInfoGateway.h"
#include "ServiceLayer/TestDataGateway.h"
#include "ServiceLayer/TestRepository.h"
#include "ServiceLayer/TestRunner.h"
#include "ServiceLayer/session/DisplayBrightness.h"
#include "ServiceLayer/session/ScreenCheck.h"
#include "ServiceLayer/session/TestMode.h"

#include <zo/format.h>
#include <zo/json.h>
#include <zo/log.h>

#include <QAtomicInt>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>

namespace {

// Options of the benchmark-session environment: screen and power timeouts,
// power request and display brightness; the cursor stays visible.
const int kTestModeOptions = TestMode::Timeouts | TestMode::PowerRequest | TestMode::Brightness;

// The loading screen stays at least this long before a test shows.
const qint64 kMinimumLoadingMs = 2000;

// Progress traces exist in the debug configuration only.
#ifndef NDEBUG
void trace(const std::string& text)
{
    zo::log::Logger::log(zo::log::kDetail, text);
}
#else
// Keeps the calls valid in release builds; their argument is still evaluated.
void trace(const std::string&) {}
#endif

// Wakes whoever waits for the GUI or for the loading screen when the worker
// is told to stop. Shared with the calls posted to the GUI, which may outlive
// the worker object.
struct StopGate {
    // Guards stopping and also the two flags of every GuiCall, so that one wait can watch both.
    QMutex mutex;
    QWaitCondition woken;
    // Set once by stop() and not cleared again, unlike stopFlag, which each new session resets.
    bool stopping = false;
};

// One call posted to the GUI thread.
struct GuiCall {
    // True once the function has returned on the GUI thread.
    bool done = false;
    // True once the waiting side has given up; a call that has not begun by then must not run its
    // function.
    bool abandoned = false;
};

// One FAILED (or CANCELLED) result of the test, for a test whose runner never
// got to it.
tfw::ResultGroup placeholderGroup(const std::string& testId, tfw::ResultStatus status,
                                  const std::string& error)
{
    // The test id also serves as the result id, since no runner has supplied one.
    tfw::Result result;
    result.setTestId(testId);
    result.setResultId(testId);
    result.setStatus(status);
    result.setErrorString(error);
    tfw::ResultGroup group;
    group.addResult(result);
    return group;
}

// Clears a text that held a password.
void wipe(std::string& secret)
{
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

} // namespace

// The state behind BackgroundTasks. The configuration is only pointed to and must outlive this
// object; gateways, repository and runner are owned.
struct BackgroundTasksPrivate {
    explicit BackgroundTasksPrivate(ApplicationConfig* configuration) : config(configuration) {}

    ApplicationConfig* config;
    std::unique_ptr<CrashReporter> crashReporter;
    std::unique_ptr<SystemInfoGateway> systemInfoGateway;
    std::unique_ptr<TestRepository> testRepository;
    std::unique_ptr<NetworkGateway> networkGateway;
    std::unique_ptr<TestDataGateway> testDataGateway;
    std::unique_ptr<CompareDataGateway> compareDataGateway;
    std::unique_ptr<TestRunner> testRunner;
    // Ends the running test only; runSession clears it before each test.
    QAtomicInt skipFlag{0};
    // Ends the whole session after the current test; runSession clears it at its start.
    QAtomicInt stopFlag{0};
    // Width and height take effect only when both are non-zero; otherwise the descriptor's own
    // size stands.
    int customWidth = 0;
    int customHeight = 0;
    // Written by the worker between sessions, read by the brightness timer
    // on the GUI thread.
    std::atomic<double> brightness{0.5};

    std::shared_ptr<StopGate> gate = std::make_shared<StopGate>();
    SessionProbes probes;
    // The last id given out, kept so that the next one is always larger.
    qint64 lastSessionId = 0;

    // Declared last, destroyed first. No parent: it stays on the GUI thread
    // when the worker object moves.
    QTimer brightnessTimer;
};

BackgroundTasks::BackgroundTasks(ApplicationConfig* config, QObject* parent)
    : QObject(parent), d(new BackgroundTasksPrivate(config))
{
    // The configuration acts as the factory for everything that touches the system, the network or
    // the databases; only the repository is plain data made here.
    d->crashReporter = config->createCrashReporter();
    d->systemInfoGateway = config->createSystemInfoGateway();
    d->testRepository = std::make_unique<TestRepository>();
    d->networkGateway = config->createNetworkGateway();
    d->testDataGateway = config->createTestDataGateway();
    d->compareDataGateway = config->createCompareDataGateway();
    d->testRunner = config->createTestRunner();

    // While a battery test runs, the brightness is set again ten times a second.
    d->brightnessTimer.setInterval(100);

    // The lambda below captures this shared pointer instead of the object, so the gate lives as
    // long as the probe does.
    std::shared_ptr<StopGate> gate = d->gate;
    d->probes.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // A sleep that stop() can cut short. The loop checks again after each wake-up, because the
    // condition is also signalled when a posted GUI call finishes.
    d->probes.sleep = [gate](qint64 ms) {
        QDeadlineTimer deadline(ms);
        QMutexLocker lock(&gate->mutex);
        while (!gate->stopping && !deadline.hasExpired())
            gate->woken.wait(&gate->mutex, deadline);
    };
    d->probes.battery = [] { return BatteryStatus(); };
    d->probes.primaryScreenUsable = [] { return isPrimaryScreenUsable(); };

    connect(d->networkGateway.get(), &NetworkGateway::updateInitMessage, this,
            &BackgroundTasks::updateInitMessage, Qt::DirectConnection);
    // Direct, so that setBrightness runs on the timer's own GUI thread. A queued call would wait
    // in the worker's event loop, which is blocked for as long as a test runs.
    connect(&d->brightnessTimer, &QTimer::timeout, this, &BackgroundTasks::setBrightness,
            Qt::DirectConnection);
}

BackgroundTasks::~BackgroundTasks() = default;

void BackgroundTasks::setSessionProbes(const SessionProbes& probes)
{
    // An empty function leaves the present probe in place, so a caller may replace just one of
    // them. Nothing locks the probes, so they have to be set while no session is running.
    if (probes.now)
        d->probes.now = probes.now;
    if (probes.sleep)
        d->probes.sleep = probes.sleep;
    if (probes.battery)
        d->probes.battery = probes.battery;
    if (probes.primaryScreenUsable)
        d->probes.primaryScreenUsable = probes.primaryScreenUsable;
}

// --- Errors -----------------------------------------------------------------

void BackgroundTasks::report(const std::exception& error, bool fatal)
{
    // Only a BenchmarkException can be reported as non-fatal, since it carries a message key for
    // the user. Any other exception becomes a fatal InternalError whatever the caller passed.
    if (const auto* benchmarkError = dynamic_cast<const BenchmarkException*>(&error)) {
        if (fatal)
            emit reportFatalError(*benchmarkError);
        else
            emit reportError(*benchmarkError);
        return;
    }
    emit reportFatalError(BenchmarkException(MessageKeys::InternalError, error.what()));
}

// Wraps the body of a slot so that no exception escapes into Qt's event loop, which does not
// support that. The fatal argument matters for BenchmarkException alone; see report.
void BackgroundTasks::guarded(bool fatal, const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        report(error, fatal);
    } catch (...) {
        emit reportFatalError(BenchmarkException(MessageKeys::InternalError, "Unknown exception."));
    }
}

// For ids that were valid when the GUI got its list but are gone now: a log line is enough, and
// the user sees no error.
void BackgroundTasks::logStaleRequest(const std::string& what, const std::string& id)
{
    zo::log::Logger::log(zo::log::kWarning,
                         zo::format::str("Request ignored: no %s \"%s\" is known.", what, id));
}

// --- Start-up and synchronisation -------------------------------------------

void BackgroundTasks::initialize()
{
    // The steps build on each other. The first exception ends the sequence, and
    // initializationFinished is then not sent.
    guarded(true, [&] {
        ApplicationConfig* config = d->config;
        zo::log::Logger::log(zo::log::kInfo, zo::format::str("Base path: %s", config->basePath()));
        zo::log::Logger::log(zo::log::kInfo, zo::format::str("App data path: %s", config->appDataPath()));
        zo::log::Logger::log(zo::log::kInfo,
                             zo::format::str("Synchronization path: %s", config->synchronizationPath()));
        zo::log::Logger::log(zo::log::kInfo, zo::format::str("Config path: %s", config->configPath()));
        zo::log::Logger::log(zo::log::kInfo, zo::format::str("Data path: %s", config->dataPath()));
        zo::log::Logger::log(zo::log::kInfo, zo::format::str("Plugin path: %s", config->pluginPath()));
        zo::log::Logger::log(zo::log::kInfo, zo::format::str("Image path: %s", config->imagePath()));

        trace("Starting crash reporter");
        d->crashReporter->start();

        trace("Loading plugins");
        d->testRunner->loadPlugins(config->pluginPath());

        trace("Configuring test mode");
        // Only prepares the session environment; runTest enters and leaves it around each test.
        TestMode::instance().configure(config->logFilePath(), kTestModeOptions);

        trace("Collecting system info");
        emit updateInitMessage("LoadingDeviceInfo");
        // Collected once and used three times: by the network gateway, by the detection of
        // configurations and tests, and in the final signal.
        sysinf::Properties properties = d->systemInfoGateway->collect();

        trace("Opening result database");
        // Must be open before the server messages are stored and the repository is loaded from it.
        d->testDataGateway->open();

        trace("Initializing network gateway");
        std::string message;
        std::string messageTimestamp;
        std::string deviceInfoMessage;
        std::string deviceInfoMessageStamp;
        qint64 bytesToSynchronize = 0;
        // Fills the five variables above. A byte count of 0 means that the local data is current.
        d->networkGateway->initialize(properties, message, messageTimestamp, deviceInfoMessage,
                                      deviceInfoMessageStamp, bytesToSynchronize);

        // A stored name means that the user is still logged in from an earlier run, so the GUI is
        // told without a new login.
        const std::string userName = d->networkGateway->storedUserName();
        if (!userName.empty())
            emit loggedIn(userName);

        // A message is shown once: its time stamp decides whether it is new.
        if (!messageTimestamp.empty() && !d->testDataGateway->storeServerMessage(messageTimestamp, message))
            emit showMessage(message);
        // storeServerMessage returns true for a stamp it already knows, so the message is shown on
        // the first sight only.
        if (!deviceInfoMessageStamp.empty() &&
            !d->testDataGateway->storeServerMessage(deviceInfoMessageStamp, deviceInfoMessage))
            emit showMessage(deviceInfoMessage);

        trace("Initializing test repository");
        *d->testRepository = d->testDataGateway->loadTestRepository();

        // OpenCL tests need a choice among the detected devices; without such tests a single
        // OpenGL configuration is enough.
        if (d->testRepository->hasOpenCLTests()) {
            for (const tfw::Configuration& configuration :
                 ConfigurationDetection::openCLConfigurations(properties))
                d->testRepository->addConfiguration(configuration);
        } else {
            d->testRepository->addConfiguration(ConfigurationDetection::openGLConfiguration(properties));
        }

        for (const std::string& testId : ConfigurationDetection::serverNotSupportedTests(properties)) {
            // Caught for each test, so that an id the repository does not know cannot end the
            // start-up.
            try {
                d->testRepository->setTestSupported(testId, false);
            } catch (const std::exception& error) {
                trace(error.what());
            }
        }

        // With data still to fetch, this part is left to synchronize(), which opens the compare
        // database once the files are there.
        if (bytesToSynchronize == 0) {
            trace("Opening compare database");
            openCompareDatabase();
            emitListUpdate(-1);
        }
        emit initializationFinished(properties, bytesToSynchronize);
    });
}

void BackgroundTasks::synchronize()
{
    guarded(true, [&] {
        trace("Synchronizing");
        // While this call runs, the GUI thread reads its progress through pollSyncProgress and can
        // end it through stop. An exception skips the rest, so synchronizationFinished stands for
        // success.
        d->networkGateway->synchronize();
        trace("Opening compare database");
        openCompareDatabase();
        emitListUpdate(-1);
        emit synchronizationFinished();
    });
}

void BackgroundTasks::openCompareDatabase()
{
    try {
        // A new gateway each time, so that one opened earlier, or the null gateway of a failed
        // attempt, is replaced.
        d->compareDataGateway = d->config->createCompareDataGateway();
        d->compareDataGateway->open(d->config->synchronizationPath() + "/compare/top-results.sqlite");
        // Loads the comparison for the first best result ahead, with an empty device filter, so
        // that the first list update already has one to show.
        const std::vector<tfw::ResultItem> best = d->testRepository->bestResults();
        if (!best.empty()) {
            const tfw::ResultItem bestResult = best.front();
            const std::vector<tfw::CompareResult> list =
                d->compareDataGateway->compareResults(bestResult, std::string());
            d->testRepository->setCompareResults(bestResult.resultId(), list);
        }
    } catch (const DatabaseException&) {
        // A compare database that cannot be read is not an error for the user: the null gateway
        // takes its place, and later calls need no check.
        d->compareDataGateway = std::make_unique<NullCompareDataGateway>();
    } catch (const std::exception& error) {
        // Reported but not thrown on, so the caller still sends its list update and its finished
        // signal.
        report(error, true);
    }
}

void BackgroundTasks::emitListUpdate(int flags)
{
    // The flags tell the receivers which parts changed; -1 sets every bit and so announces
    // everything.
    ListUpdate update;
    update.update(*d->testRepository, flags);
    emit updateLists(update);
}

// --- Selection, comparison, clearing ----------------------------------------

void BackgroundTasks::setGroupSelection(std::string groupId, bool isSelected)
{
    guarded(false, [&] {
        trace("Setting group selection");
        d->testRepository->setGroupSelection(groupId, isSelected);
        // A group covers several tests, so the selection of every test is written back after the
        // change.
        for (const tfw::TestItem& item : d->testRepository->testItems())
            d->testDataGateway->setTestSelection(item.testId(), item.isSelected());
        emitListUpdate(ListUpdate::SelectionChanged);
    });
}

void BackgroundTasks::selectConfiguration(int configurationIndex)
{
    guarded(false, [&] {
        trace("Selecting configuration");
        // The GUI may hold an index of a list that has changed since.
        if (configurationIndex >= 0 &&
            static_cast<size_t>(configurationIndex) >= d->testRepository->configurations().size()) {
            // With two configurations, index 2 ends here while 1 goes on. A negative index passes
            // the check, and runSession later treats a negative selection as none.
            logStaleRequest("configuration", std::to_string(configurationIndex));
            return;
        }
        d->testRepository->selectConfiguration(configurationIndex);
        // The tests are announced along with the configurations, so that their rows are rebuilt
        // for the new choice.
        emitListUpdate(ListUpdate::ConfigurationsChanged | ListUpdate::TestsChanged);
    });
}

void BackgroundTasks::setTestSelection(std::string testId, bool isSelected)
{
    guarded(false, [&] {
        trace("Setting test selection");
        // The lookup is made only for its exception: an unknown id must not reach the repository
        // or the database.
        try {
            d->testRepository->testItem(testId);
        } catch (const std::runtime_error&) {
            logStaleRequest("test", testId);
            return;
        }
        d->testRepository->setTestSelection(testId, isSelected);
        d->testDataGateway->setTestSelection(testId, isSelected);
        emitListUpdate(ListUpdate::SelectionChanged);
    });
}

void BackgroundTasks::selectSession(qlonglong sessionId)
{
    guarded(false, [&] {
        trace("Selecting session");
        // The id -1 stands for the best results, which have no session results to load. Sessions
        // and best results are read again on every selection.
        d->testRepository->selectSession(sessionId);
        d->testRepository->setSessions(d->testDataGateway->sessions());
        d->testRepository->setBestResults(d->testDataGateway->bestResults());
        if (sessionId != -1)
            d->testRepository->setSessionResults(d->testDataGateway->sessionResults(sessionId));
        emitListUpdate(ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    });
}

void BackgroundTasks::selectComparison(std::string resultId, std::string deviceFilter)
{
    guarded(false, [&] {
        trace("Selecting comparison");
        tfw::ResultItem bestResult;
        // The comparison needs the full result item, not just its id, so an id that has vanished
        // ends the request here.
        try {
            bestResult = d->testRepository->bestResultItem(resultId);
        } catch (const std::runtime_error&) {
            logStaleRequest("result", resultId);
            return;
        }
        const std::vector<tfw::CompareResult> list =
            d->compareDataGateway->compareResults(bestResult, deviceFilter);
        d->testRepository->setCompareResults(resultId, list);
        emitListUpdate(ListUpdate::CompareChanged);
    });
}

void BackgroundTasks::selectDuelDevice(std::string api, std::string deviceId)
{
    guarded(false, [&] {
        trace("Selecting duel device");
        const std::vector<tfw::CompareResult> list = d->compareDataGateway->duelResults(api, deviceId);
        d->testRepository->setDuelResults(list);
        emitListUpdate(ListUpdate::DuelChanged);
    });
}

void BackgroundTasks::clearResults()
{
    guarded(false, [&] {
        // The database goes first: if it throws, the repository and the lists on screen still
        // match what is stored.
        d->testDataGateway->clearResults();
        d->testRepository->selectSession(-1);
        d->testRepository->setSessions({});
        d->testRepository->setBestResults({});
        emitListUpdate(ListUpdate::SessionsChanged | ListUpdate::BestResultsChanged |
                       ListUpdate::ResultsChanged);
    });
}

// --- Account ----------------------------------------------------------------

void BackgroundTasks::login(std::string username, std::string password)
{
    guarded(false, [&] {
        trace("Logging in");
        try {
            d->networkGateway->login(username, password);
        } catch (...) {
            // The password is cleared on failure too; the exception then goes on to guarded, which
            // reports it, and loggedIn is not sent.
            wipe(password);
            throw;
        }
        wipe(password);
        emit loggedIn(username);
    });
}

void BackgroundTasks::logout()
{
    guarded(false, [&] {
        trace("Logging out");
        d->networkGateway->logout();
        emit loggedOut();
    });
}

void BackgroundTasks::signUp(std::string email, std::string username, std::string password)
{
    guarded(false, [&] {
        trace("Signing up");
        try {
            // Follows the pattern of login. Success sends signedUp only, so it does not count as
            // being logged in.
            d->networkGateway->registerUser(email, username, password);
        } catch (...) {
            wipe(password);
            throw;
        }
        wipe(password);
        emit signedUp();
    });
}

// --- Polling and stopping (GUI thread) --------------------------------------

void BackgroundTasks::checkConnection()
{
    guarded(true, [&] {
        if (d->networkGateway->isConnected())
            emit connected();
        else
            emit disconnected();
    });
}

void BackgroundTasks::pollSyncProgress()
{
    guarded(true, [&] {
        float progress = 0.0f;
        qint64 bytesNeeded = 0;
        qint64 bytesWritten = 0;
        // Called while synchronize() is at work on the worker, so the gateway has to allow both at
        // once.
        d->networkGateway->synchronizationProgress(progress, bytesNeeded, bytesWritten);
        emit updateSyncProgress(progress, bytesNeeded, bytesWritten);
    });
}

void BackgroundTasks::stop()
{
    trace("Stopping");
    // The flags come first, so that nothing below can keep the worker waiting.
    {
        // Setting the flag under the mutex means that a waiter cannot check it, miss the wake-up
        // and then sleep on.
        QMutexLocker lock(&d->gate->mutex);
        d->gate->stopping = true;
        d->gate->woken.wakeAll();
    }
    d->stopFlag.storeRelease(1);
    // Guarded apart from the runner below, so that a failure here does not keep the running test
    // from being cancelled.
    guarded(true, [this] { d->networkGateway->cancelSynchronization(); });
    guarded(true, [&] {
        trace("Stopping tests");
        d->testRunner->cancel();
    });
}

void BackgroundTasks::stopTests()
{
    guarded(false, [&] {
        trace("Stopping tests");
        // The flag is set before the cancel, so a stop that arrives while a test is being created
        // is still seen by the check after createTest. The gate stays untouched, and a later
        // session can run.
        d->stopFlag.storeRelease(1);
        d->testRunner->cancel();
    });
}

void BackgroundTasks::skipTest()
{
    guarded(false, [&] {
        // Like stopTests, but only this flag is set: runSession stores the cancelled test's result
        // and goes on to the next test.
        d->skipFlag.storeRelease(1);
        d->testRunner->cancel();
    });
}

bool BackgroundTasks::isStopping() const
{
    QMutexLocker lock(&d->gate->mutex);
    return d->gate->stopping;
}

// Runs the function on the context's thread and waits for it. True means that it has completed.
// False means that it was not posted or that stop() ended the wait; in that case it may already
// have begun and may finish later, so whatever it captures must stay valid.
bool BackgroundTasks::runOnGuiThread(QObject* context, const std::function<void()>& function)
{
    // Posting to the own thread and then waiting would block for ever, so the function is called
    // directly.
    if (QThread::currentThread() == context->thread()) {
        function();
        return true;
    }
    std::shared_ptr<StopGate> gate = d->gate;
    auto call = std::make_shared<GuiCall>();
    {
        QMutexLocker lock(&gate->mutex);
        if (gate->stopping)
            return false;
    }
    // The lambda holds its own copies of the gate, the call and the function, because the waiting
    // side may have returned by the time it runs.
    const bool posted = QMetaObject::invokeMethod(
        context,
        [gate, call, function] {
            {
                QMutexLocker lock(&gate->mutex);
                if (call->abandoned)
                    return;
            }
            // Runs without the lock, so that stop() is not held up and the function may use the
            // gate itself.
            function();
            QMutexLocker lock(&gate->mutex);
            call->done = true;
            gate->woken.wakeAll();
        },
        Qt::QueuedConnection);
    if (!posted)
        return false;
    QMutexLocker lock(&gate->mutex);
    // The same condition serves sleepers and other waiters, so each wake-up is checked against
    // this call's own flag.
    while (!call->done && !gate->stopping)
        gate->woken.wait(&gate->mutex);
    // Set under the lock, which the posted lambda also takes before it starts, so a call that has
    // not begun is dropped for good.
    if (!call->done)
        call->abandoned = true;
    return call->done;
}

// --- Sessions ---------------------------------------------------------------

void BackgroundTasks::setCustomResolution(int width, int height)
{
    trace("Setting custom resolution");
    // Read by runTest for each test, so a new size applies from the next test on. Zero for either
    // value turns it off.
    d->customWidth = width;
    d->customHeight = height;
}

void BackgroundTasks::setCustomBrightness(double brightness)
{
    trace("Setting custom brightness");
    d->brightness = brightness;
}

void BackgroundTasks::runAllTests()
{
    trace("Running all tests");
    // Passes the query instead of its result, so that an exception while the tests are being
    // collected is handled in runReporting too.
    runReporting([this] { return d->testRepository->runnableTests(); });
}

void BackgroundTasks::runSelectedTests()
{
    trace("Running selected tests");
    runReporting([this] { return d->testRepository->selectedTests(); });
}

// The outer frame of a session. A BenchmarkException is reported as an ordinary error and ends the
// session; any other exception is fatal, and sessionFinished is not sent for it.
void BackgroundTasks::runReporting(const std::function<std::vector<tfw::TestItem>()>& tests)
{
    try {
        runSession(tests());
    } catch (const BenchmarkException& error) {
        // The session ends here, so that the service leaves its running state.
        emit reportError(error);
        emit sessionFinished();
    } catch (const std::exception& error) {
        report(error, true);
    } catch (...) {
        emit reportFatalError(BenchmarkException(MessageKeys::InternalError, "Unknown exception."));
    }
}

void BackgroundTasks::focusLost()
{
    emit reportError(BenchmarkException(MessageKeys::FocusLost, ""));
}

void BackgroundTasks::setBrightness()
{
    // Called by the timer on the GUI thread; once the application is stopping, the display is left
    // alone.
    guarded(false, [&] {
        if (!isStopping())
            setDisplayBrightness(d->brightness);
    });
}

void BackgroundTasks::runSession(const std::vector<tfw::TestItem>& tests)
{
    // Checked before anything is stored, so that a refused start leaves no empty session in the
    // history. The check has already reported its reason.
    if (!checkBatteryTests(tests)) {
        emit sessionFinished();
        return;
    }
    // runReporting turns this into an error message and a finished session. runTest relies on the
    // index being valid.
    if (d->testRepository->selectedConfigurationIndex() < 0)
        throw BenchmarkException(MessageKeys::BenchmarkError, "No configuration selected.");

    // Clears a stop left over from an earlier session, which would otherwise end this one after
    // its first test.
    d->stopFlag.storeRelease(0);

    // The id is the start time; two sessions of one millisecond stay apart.
    tfw::Session session;
    // With a last id of 5000 and a clock at 5000, the result is max(5000, 5001) = 5001. Ids also
    // keep rising when the clock is set back.
    d->lastSessionId = std::max(d->probes.now(), d->lastSessionId + 1);
    session.setSessionId(d->lastSessionId);
    session.setFinished(false);
    session.setConfigurationName(d->testRepository->selectedConfiguration().name());
    // Stored as unfinished before the first test, so that each result has a session to belong to
    // from the start.
    d->testDataGateway->insertSession(session);

    for (const tfw::TestItem& item : tests) {
        d->skipFlag.storeRelease(0);
        tfw::ResultGroup testResult = runTest(item);
        testResult.setConfiguration(session.configurationName());
        // Written after every test, so results already obtained survive if a later test brings the
        // process down. The result of a stopped test is stored as well, because the stop flag is
        // checked afterwards.
        d->testDataGateway->insertResult(session, testResult);
        if (d->stopFlag.loadRelaxed())
            break;
    }

    session.setFinished(true);
    // The same session id again, now marked as finished; a session ended by stopTests is marked so
    // too.
    d->testDataGateway->insertSession(session);

    // The lists are read back from the database, so the GUI shows what was really stored.
    d->testRepository->setSessions(d->testDataGateway->sessions());
    d->testRepository->selectSession(session.sessionId());
    d->testRepository->setSessionResults(d->testDataGateway->sessionResults(session.sessionId()));
    d->testRepository->setBestResults(d->testDataGateway->bestResults());
    emitListUpdate(ListUpdate::SessionsChanged | ListUpdate::BestResultsChanged | ListUpdate::ResultsChanged);

    // Sent after the list update, so the results page already has the new session when showResults
    // opens it.
    emit sessionFinished();
    emit showResults();
}

// Battery tests need the device off mains power and a usable primary screen. The first failed
// condition refuses the whole session, including its other tests; a list without battery tests
// passes without any probe.
bool BackgroundTasks::checkBatteryTests(const std::vector<tfw::TestItem>& tests)
{
    for (const tfw::TestItem& item : tests) {
        if (!item.hasRequirement("battery"))
            continue;
        const BatteryStatus battery = d->probes.battery();
        if (battery.isPowerOnline()) {
            emit reportError(BenchmarkException(MessageKeys::BatteryConnected, ""));
            return false;
        }
        if (!d->probes.primaryScreenUsable()) {
            emit reportError(BenchmarkException(MessageKeys::PrimaryScreen, ""));
            return false;
        }
    }
    return true;
}

void BackgroundTasks::waitForLoadingScreen(qint64 start)
{
    if (isStopping())
        return;
    // A start at 10000 and a clock at 10500 leave 2000 - 500 = 1500 ms to wait; at 12500 the rest
    // is negative and there is no wait.
    const qint64 remaining = kMinimumLoadingMs - (d->probes.now() - start);
    if (remaining > 0)
        d->probes.sleep(remaining);
}

void BackgroundTasks::setBrightnessTimerRunning(bool running)
{
    // A QTimer may be started and stopped only on its own thread, hence the detour through
    // runOnGuiThread.
    QTimer* timer = &d->brightnessTimer;
    if (running) {
        // The outcome does not matter: if the application is stopping, the timer simply stays off.
        runOnGuiThread(timer, [timer] { timer->start(); });
        return;
    }
    // Once stopping the worker does not wait for the GUI thread.
    if (!runOnGuiThread(timer, [timer] { timer->stop(); }))
        QMetaObject::invokeMethod(timer, "stop", Qt::QueuedConnection);
}

// Prepares, runs and cleans up one test and returns a group with at least one result, even when
// the test could not be created. A BenchmarkException stays inside, so that the session can go on
// with the next test.
tfw::ResultGroup BackgroundTasks::runTest(const tfw::TestItem& item)
{
    const std::string testId = item.testId();
    zo::log::Logger::log(zo::log::kInfo, zo::format::str("Running test: %s", testId));
    const qint64 start = d->probes.now();

    // What is stored when the runner never got to this test.
    tfw::ResultGroup ownResult;
    // Decides at the end who supplies the result: the runner, or this method through ownResult.
    bool runnerReached = false;

    try {
        tfw::Descriptor descriptor;
        try {
            descriptor = d->testDataGateway->loadDescriptor(testId);
        } catch (const std::exception& error) {
            // Keeps the loader's own message for the stored result, then lets the outer handlers
            // log or report the exception.
            ownResult = placeholderGroup(testId, tfw::FAILED, error.what());
            throw;
        }
        tfw::Environment& env = descriptor.env();
        env.setReadPath(d->config->dataPath() + "/" + descriptor.dataPrefix() + "/");
        env.setWritePath(d->config->appDataPath() + "/");
        // Tells the test which device to use, as a position in the repository's configuration
        // list.
        env.compute().setConfigIndex(d->testRepository->selectedConfigurationIndex());

        if (d->customWidth != 0 && d->customHeight != 0) {
            // The test's configuration is changed in a local value and set back, so the custom
            // size applies to this run only.
            zo::JsonValue rawConfig = descriptor.rawConfig();
            rawConfig["test_width"] = d->customWidth;
            rawConfig["test_height"] = d->customHeight;
            rawConfig["virtual_resolution"] = true;
            descriptor.setRawConfig(rawConfig);
        }

        const tfw::Configuration configuration = d->testRepository->selectedConfiguration();
        GraphicsContext* context = nullptr;
        // The receiver fills the context and may change the descriptor through these pointers to
        // local variables, so it must be done before emit returns; a plain queued connection would
        // not work here.
        emit prepareTest(item, configuration, &descriptor, &context);
        // If a stop came during the preparation, the context may not have been made, so the test
        // is recorded as cancelled and not created.
        if (isStopping()) {
            ownResult = placeholderGroup(testId, tfw::CANCELLED, std::string());
            throw BenchmarkException(MessageKeys::STATUS_CANNOT_CREATE_TEST,
                                     "The application is stopping; the test is not created.");
        }

        // Set before createTest, so that even if creation throws, the result is taken from the
        // runner and the test is released below.
        runnerReached = true;
        d->testRunner->createTest(descriptor, context);
        // A skip or stop that came while the test was being created.
        if (d->stopFlag.loadRelaxed() || d->skipFlag.loadRelaxed())
            d->testRunner->cancel();

        waitForLoadingScreen(start);
        emit showBenchmark();

        // Priority and session environment change only now, after loading and waiting, so that
        // they cover little more than the run itself.
        QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);
        TestMode::instance().enter();
        if (item.hasRequirement("battery"))
            setBrightnessTimerRunning(true);

        d->testRunner->run();
    } catch (const BenchmarkException& error) {
        // Only logged, not shown: the user learns of the failure from the stored result. The wait
        // keeps the loading screen from merely flashing up.
        zo::log::Logger::log(zo::log::kError, error.what());
        waitForLoadingScreen(start);
    } catch (const std::exception& error) {
        emit reportFatalError(BenchmarkException(MessageKeys::InternalError, error.what()));
    }

    // From here on the clean-up runs after success and after a handled failure alike, even if the
    // timer was not started or the test mode not entered.
    setBrightnessTimerRunning(false);
    try {
        // Caught on its own, so that settings that cannot be restored do not cost the test its
        // result.
        TestMode::instance().leave();
    } catch (const std::exception& error) {
        zo::log::Logger::log(zo::log::kWarning,
                             zo::format::str("Cannot restore the session settings: %s", error.what()));
    }
    QThread::currentThread()->setPriority(QThread::NormalPriority);

    if (!runnerReached) {
        // Covers failures before the runner that set no result of their own, such as an exception
        // from the prepareTest receiver.
        if (ownResult.results().empty())
            ownResult = placeholderGroup(testId, tfw::FAILED, MessageKeys::STATUS_CANNOT_CREATE_TEST);
        return ownResult;
    }
    // Fetched before releaseTest, after which the runner no longer holds the test.
    tfw::ResultGroup result = d->testRunner->resultGroup();
    d->testRunner->releaseTest();
    // A runner that returns nothing still counts as a failed test, so the session gets an entry
    // for it.
    if (result.results().empty())
        result = placeholderGroup(testId, tfw::FAILED, "The test reported no result.");
    return result;
}
