/*
 * Carries out the GUI's requests on a worker thread: start-up, synchronisation, selection,
 * comparison, account and benchmark runs. A typical operation checks its thread, works inside
 * guarded(), changes the test repository, and then sends the affected lists to the views as a
 * ListUpdate. Exceptions become error signals instead of leaving the operation. initialize() has
 * to run first, since it loads the plug-ins, opens the result database and fills the repository.
 * Stopping and skipping are the exception: they are called from the GUI thread and go straight to
 * the session runner, because the worker is busy while tests run.
 */
#include "ServiceLayer/worker/BackgroundTasks.h"

#include "Common/MessageKeys.h"
#include "PersistenceLayer/DatabaseException.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "Common/CompareDataGateway.h"
#include "ServiceLayer/config/ConfigurationDetection.h"
#include "Common/CrashReporter.h"
#include "Common/NetworkGateway.h"
#include "ServiceLayer/gateways/NullCompareDataGateway.h"
#include "Common/SystemInfoGateway.h"
#include "ServiceLayer/testexec/TestDataGateway.h"
#include "ServiceLayer/testexec/TestRepository.h"
#include "Common/TestRunner.h"
#include "ServiceLayer/session/TestMode.h"

#include <zo/format.h>
#include <zo/json.h>
#include <zo/log.h>

#include <QThread>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace {

// Options of the benchmark-session environment: screen and power timeouts,
// power request and display brightness; the cursor stays visible.
const int kTestModeOptions = TestMode::Timeouts | TestMode::PowerRequest | TestMode::Brightness;

// Progress traces exist in the debug configuration only.
#ifdef QCL_DEBUG_CONFIGURATION
void trace(const std::string& text)
{
    zo::log::Logger::log(zo::log::kDetail, text);
}
#else
// The empty variant lets the calls stay in the code without a condition around each one.
void trace(const std::string&) {}
#endif

// Clears a text that held a password.
void wipe(std::string& secret)
{
    // Overwritten first, because clear() alone sets the length to zero and can leave the
    // characters in the buffer.
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

} // namespace

// Holds the parts the operations share. The session runner keeps plain pointers to the repository,
// the test data gateway and the test runner, so it is declared last: members are destroyed in
// reverse order, and it goes before the objects it uses.
struct BackgroundTasksPrivate {
    BackgroundTasksPrivate(ApplicationConfig* configuration, NetworkGateway* network)
        : config(configuration), networkGateway(network)
    {
    }

    // These two are not owned and have to outlive this object.
    ApplicationConfig* config;
    NetworkGateway* networkGateway;
    std::unique_ptr<CrashReporter> crashReporter;
    std::unique_ptr<SystemInfoGateway> systemInfoGateway;
    std::unique_ptr<TestRepository> testRepository;
    std::unique_ptr<TestDataGateway> testDataGateway;
    std::unique_ptr<CompareDataGateway> compareDataGateway;
    std::unique_ptr<TestRunner> testRunner;
    // Receives the operation's name and whether the call came on the worker thread.
    std::function<void(const char*, bool)> threadCheck;
    std::unique_ptr<SessionRunner> session;
};

// The QObject gets no parent, since Qt does not move an object that has a parent to another
// thread.
BackgroundTasks::BackgroundTasks(ApplicationConfig* config, GuiRelay* relay, NetworkGateway* networkGateway,
                                 const WorkerProbes& probes)
    : QObject(nullptr), d(new BackgroundTasksPrivate(config, networkGateway))
{
    d->crashReporter = config->createCrashReporter();
    d->systemInfoGateway = config->createSystemInfoGateway();
    d->testRepository = std::make_unique<TestRepository>();
    d->testDataGateway = config->createTestDataGateway();
    d->compareDataGateway = config->createCompareDataGateway();
    d->testRunner = config->createTestRunner();
    d->threadCheck = probes.threadCheck;
    // Without a check from the caller, a call on the wrong thread is only logged and the operation
    // still runs.
    if (!d->threadCheck) {
        d->threadCheck = [](const char* operation, bool onWorkerThread) {
            if (!onWorkerThread)
                zo::log::Logger::log(
                    zo::log::kError,
                    zo::format::str("Worker operation called off its thread: %s", operation));
        };
    }

    // The callbacks turn the session runner's events into signals of this object. They capture
    // this, which holds because the runner is owned here and does not outlive it.
    SessionCallbacks callbacks;
    callbacks.reportError = [this](const BenchmarkException& error) { emit reportError(error); };
    callbacks.reportFatalError = [this](const BenchmarkException& error) { emit reportFatalError(error); };
    // Raw pointers travel through the signal, so what they point to has to stay alive until the
    // receiver has finished with it.
    callbacks.prepareTest = [this](const tfw::TestItem& item, const tfw::Configuration& configuration,
                                   tfw::Descriptor* descriptor, GraphicsContext** context) {
        emit prepareTest(item, configuration, descriptor, context);
    };
    callbacks.showBenchmark = [this] { emit showBenchmark(); };
    callbacks.updateLists = [this](int flags) { emitListUpdate(flags); };
    callbacks.sessionFinished = [this] { emit sessionFinished(); };
    callbacks.showResults = [this] { emit showResults(); };
    // Built after the repository, the gateway and the runner, whose addresses it keeps. Those
    // objects must not be replaced afterwards, only changed in place.
    d->session =
        std::make_unique<SessionRunner>(config, d->testRepository.get(), d->testDataGateway.get(),
                                        d->testRunner.get(), relay, probes.session, std::move(callbacks));

    // A direct connection passes the message on at once in the emitting thread. A queued one would
    // wait for the worker's event loop, and so until the running operation had returned.
    connect(d->networkGateway, &NetworkGateway::updateInitMessage, this, &BackgroundTasks::updateInitMessage,
            Qt::DirectConnection);
    // A start with the data it has is told to the user as a notice, which
    // does not stop the start; its text is when that data was synchronised.
    connect(
        d->networkGateway, &NetworkGateway::dataNotUpdated, this,
        [this](const std::string& keptAt) {
            emit reportError(BenchmarkException(MessageKeys::DataNotUpdated, keptAt));
        },
        Qt::DirectConnection);
}

BackgroundTasks::~BackgroundTasks() = default;

void BackgroundTasks::checkThread(const char* operation)
{
    // thread() is the thread this object lives in. The check is told the outcome of every call,
    // not just of wrong ones.
    d->threadCheck(operation, QThread::currentThread() == thread());
}

// --- Errors -----------------------------------------------------------------

void BackgroundTasks::report(const std::exception& error, bool fatal)
{
    // A BenchmarkException keeps its own message and the severity the caller chose. Any other
    // exception is reported as a fatal internal error, even when fatal is false.
    if (const auto* benchmarkError = dynamic_cast<const BenchmarkException*>(&error)) {
        if (fatal)
            emit reportFatalError(*benchmarkError);
        else
            emit reportError(*benchmarkError);
        return;
    }
    emit reportFatalError(BenchmarkException(MessageKeys::InternalError, error.what()));
}

void BackgroundTasks::guarded(bool fatal, const std::function<void()>& work)
{
    // Qt does not support exceptions that leave a slot and pass through its event loop, so they
    // all end here. A return inside the work leaves only the lambda, which is how operations drop
    // a request early.
    try {
        work();
    } catch (const std::exception& error) {
        report(error, fatal);
    } catch (...) {
        emit reportFatalError(BenchmarkException(MessageKeys::InternalError, "Unknown exception."));
    }
}

void BackgroundTasks::logStaleRequest(const std::string& what, const std::string& id)
{
    // The GUI works on copies of the lists, so a request can name something that has gone since.
    // That is logged as a warning and not shown to the user as an error.
    zo::log::Logger::log(zo::log::kWarning,
                         zo::format::str("Request ignored: no %s \"%s\" is known.", what, id));
}

// --- Start-up and synchronisation -------------------------------------------

void BackgroundTasks::initialize()
{
    checkThread("initialize");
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
        // Started before the plug-ins are loaded, so that it is already running during the later
        // start-up steps.
        d->crashReporter->start();

        trace("Loading plugins");
        // Has to come before testsWithoutPlugin(), which asks the runner what the loaded plug-ins
        // provide.
        d->testRunner->loadPlugins(config->pluginPath());

        trace("Configuring test mode");
        TestMode::instance().configure(config->logFilePath(), kTestModeOptions);

        trace("Collecting system info");
        emit updateInitMessage("LoadingDeviceInfo");
        // Collected once and used for the network start, the choice of configurations, the list of
        // unsupported tests and the final signal.
        sysinf::Properties properties = d->systemInfoGateway->collect();

        trace("Opening result database");
        // Needed before the server messages are stored and the repository is loaded, as both go
        // through this gateway.
        d->testDataGateway->open();

        trace("Initializing network gateway");
        std::string message;
        std::string messageTimestamp;
        std::string deviceInfoMessage;
        std::string deviceInfoMessageStamp;
        qint64 bytesToSynchronize = 0;
        // Fills the messages, their time stamps and the number of bytes still to be synchronised,
        // which decides below how the start goes on.
        d->networkGateway->initialize(properties, message, messageTimestamp, deviceInfoMessage,
                                      deviceInfoMessageStamp, bytesToSynchronize);

        const std::string userName = d->networkGateway->storedUserName();
        if (!userName.empty())
            emit loggedIn(userName);

        // A message is shown once: its time stamp decides whether it is new.
        if (!messageTimestamp.empty() && !d->testDataGateway->storeServerMessage(messageTimestamp, message))
            emit showMessage(message);
        // The time stamp is tested first, so nothing is stored without one. A false result from
        // storeServerMessage() is what gets the message shown.
        if (!deviceInfoMessageStamp.empty() &&
            !d->testDataGateway->storeServerMessage(deviceInfoMessageStamp, deviceInfoMessage))
            emit showMessage(deviceInfoMessage);

        // The loaded repository is assigned into the existing object and not put in its place,
        // because the session runner holds a pointer to that object.
        trace("Initializing test repository");
        *d->testRepository = d->testDataGateway->loadTestRepository();
        // Needs the loaded test list, and comes before the configurations so that their
        // availability pass already knows these tests.
        d->testRepository->setTestsWithoutPlugin(testsWithoutPlugin());

        // One test that needs OpenCL is enough to offer the OpenCL configurations; otherwise there
        // is a single OpenGL configuration. The repository may still turn down one that matches no
        // test, and it selects the first enabled one it accepts.
        if (d->testRepository->hasOpenCLTests()) {
            for (const tfw::Configuration& configuration : d->systemInfoGateway->openCLConfigurations())
                d->testRepository->addConfiguration(configuration);
        } else {
            d->testRepository->addConfiguration(ConfigurationDetection::openGLConfiguration(properties));
        }

        // Follows the configurations, because adding one can select it, and that computes the
        // availability of all items again.
        for (const std::string& testId : ConfigurationDetection::serverNotSupportedTests(properties)) {
            // Caught per test: an id missing from the test list throws, and the remaining ids
            // still have to be handled.
            try {
                d->testRepository->setTestSupported(testId, false);
            } catch (const std::exception& error) {
                trace(error.what());
            }
        }

        // With nothing to synchronise the compare data can be opened now; otherwise synchronize()
        // does it later. The value -1 has all bits set and so asks for every list.
        if (bytesToSynchronize == 0) {
            trace("Opening compare database");
            openCompareDatabase();
            emitListUpdate(-1);
        }
        // Sent in both cases; the byte count tells the receiver whether a synchronisation is still
        // due.
        emit initializationFinished(properties, bytesToSynchronize);
    });
}

std::vector<std::string> BackgroundTasks::testsWithoutPlugin()
{
    std::vector<std::string> ids;
    for (const tfw::TestItem& item : d->testRepository->testItems()) {
        const std::string id = item.testId();
        // Keeps the returned ids distinct if the same test id occurs more than once.
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            continue;
        bool provided = false;
        // The flag stays false when the descriptor cannot be loaded, so such a test is listed as
        // missing like one that no plug-in provides.
        try {
            provided = d->testRunner->providesTest(d->testDataGateway->loadDescriptor(id));
        } catch (const std::exception&) {
            // No descriptor: nothing could run it either.
        }
        if (!provided) {
            zo::log::Logger::log(
                zo::log::kInfo,
                zo::format::str("Test %s is not available in this build: no plug-in provides it", id));
            ids.push_back(id);
        }
    }
    return ids;
}

void BackgroundTasks::synchronize()
{
    checkThread("synchronize");
    guarded(true, [&] {
        trace("Synchronizing");
        // Comes first because the compare database lies below the synchronisation path and is to
        // be opened with the new data. The finished signal is sent last, after the lists.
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
        // A new gateway each time, so a second call does not go on with one opened earlier. The
        // session runner was not given this gateway, so replacing it is allowed.
        d->compareDataGateway = d->config->createCompareDataGateway();
        d->compareDataGateway->open(d->config->synchronizationPath() + "/compare/top-results.sqlite");
        // Prepares a comparison for the first best result, so that the compare lists have content
        // before the user picks a test.
        const std::vector<tfw::ResultItem> best = d->testRepository->bestResults();
        if (!best.empty()) {
            const tfw::ResultItem bestResult = best.front();
            const std::vector<tfw::CompareResult> list =
                d->compareDataGateway->compareResults(bestResult, std::string());
            d->testRepository->setCompareResults(bestResult.resultId(), list);
        }
    } catch (const DatabaseException&) {
        // A database that cannot be used does not end the start: the null gateway takes its place,
        // so later comparisons still have an object to call.
        d->compareDataGateway = std::make_unique<NullCompareDataGateway>();
    } catch (const std::exception& error) {
        // Reported here and not passed on, so the caller still sends its lists and its finished
        // signal.
        report(error, true);
    }
}

void BackgroundTasks::emitListUpdate(int flags)
{
    // Built from the repository on the calling thread and sent as a value, so the views work on
    // the update and not on the repository itself.
    ListUpdate update;
    update.update(*d->testRepository, flags);
    emit updateLists(update);
}

// --- Selection, comparison, clearing ----------------------------------------

void BackgroundTasks::setGroupSelection(std::string groupId, bool isSelected)
{
    checkThread("setGroupSelection");
    guarded(false, [&] {
        trace("Setting group selection");
        d->testRepository->setGroupSelection(groupId, isSelected);
        // The selection of all tests is stored, not just that of the group, because a group change
        // can also deselect run-alone tests elsewhere.
        for (const tfw::TestItem& item : d->testRepository->testItems())
            d->testDataGateway->setTestSelection(item.testId(), item.isSelected());
        emitListUpdate(ListUpdate::SelectionChanged);
    });
}

void BackgroundTasks::selectConfiguration(int configurationIndex)
{
    checkThread("selectConfiguration");
    guarded(false, [&] {
        trace("Selecting configuration");
        // The GUI may hold an index of a list that has changed since.
        if (configurationIndex >= 0 &&
            static_cast<size_t>(configurationIndex) >= d->testRepository->configurations().size()) {
            logStaleRequest("configuration", std::to_string(configurationIndex));
            return;
        }
        // A negative index passes the check above on purpose: it clears the configuration and
        // makes all tests unavailable.
        d->testRepository->selectConfiguration(configurationIndex);
        emitListUpdate(ListUpdate::ConfigurationsChanged | ListUpdate::TestsChanged);
    });
}

void BackgroundTasks::setTestSelection(std::string testId, bool isSelected)
{
    checkThread("setTestSelection");
    guarded(false, [&] {
        trace("Setting test selection");
        // Looked up beforehand because the repository deselects the run-alone tests before it
        // throws for an unknown id. This way an outdated request changes nothing.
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
    checkThread("selectSession");
    guarded(false, [&] {
        trace("Selecting session");
        d->testRepository->selectSession(sessionId);
        d->testRepository->setSessions(d->testDataGateway->sessions());
        // Loaded for every choice, including a single session, because the duel is paired from the
        // best results.
        d->testRepository->setBestResults(d->testDataGateway->bestResults());
        // The id -1 stands for the best results, so there is no session to load. Older session
        // rows may remain in the repository, but shownResults() does not return them while no
        // session is selected.
        if (sessionId != -1)
            d->testRepository->setSessionResults(d->testDataGateway->sessionResults(sessionId));
        emitListUpdate(ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    });
}

void BackgroundTasks::selectComparison(std::string resultId, std::string deviceFilter)
{
    checkThread("selectComparison");
    guarded(false, [&] {
        trace("Selecting comparison");
        tfw::ResultItem bestResult;
        // Only the look-up is inside the try block, so an error from the compare gateway is
        // reported and not mistaken for an outdated id.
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
    checkThread("selectDuelDevice");
    guarded(false, [&] {
        trace("Selecting duel device");
        // The api and device id go to the gateway unchecked by any list. If no rows come back, the
        // duel still shows the best results, just without a counterpart.
        const std::vector<tfw::CompareResult> list = d->compareDataGateway->duelResults(api, deviceId);
        d->testRepository->setDuelResults(list);
        emitListUpdate(ListUpdate::DuelChanged);
    });
}

void BackgroundTasks::clearResults()
{
    checkThread("clearResults");
    guarded(false, [&] {
        // The stored results go first: if that fails, the repository and the views keep what they
        // had.
        d->testDataGateway->clearResults();
        // Has to be reset along with the list, since selectedSession() would otherwise index into
        // an empty one.
        d->testRepository->selectSession(-1);
        d->testRepository->setSessions({});
        // An empty group list does not empty the view: each test keeps its rows, now without
        // results, and an open duel is paired again.
        d->testRepository->setBestResults({});
        emitListUpdate(ListUpdate::SessionsChanged | ListUpdate::BestResultsChanged |
                       ListUpdate::ResultsChanged);
    });
}

// --- Account ----------------------------------------------------------------

void BackgroundTasks::login(std::string username, std::string password)
{
    checkThread("login");
    guarded(false, [&] {
        trace("Logging in");
        // The password is wiped on success and on failure alike. The exception is thrown on so
        // that guarded() reports it, and loggedIn is sent only if the login returned normally.
        try {
            d->networkGateway->login(username, password);
        } catch (...) {
            wipe(password);
            throw;
        }
        wipe(password);
        emit loggedIn(username);
    });
}

void BackgroundTasks::logout()
{
    checkThread("logout");
    guarded(false, [&] {
        trace("Logging out");
        d->networkGateway->logout();
        emit loggedOut();
    });
}

void BackgroundTasks::signUp(std::string email, std::string username, std::string password)
{
    checkThread("signUp");
    guarded(false, [&] {
        trace("Signing up");
        // The same pattern as in login(): wipe on both paths, then rethrow or announce the
        // success.
        try {
            d->networkGateway->registerUser(email, username, password);
        } catch (...) {
            wipe(password);
            throw;
        }
        wipe(password);
        emit signedUp();
    });
}

// --- Stopping (GUI thread) ---------------------------------------------------

void BackgroundTasks::stop()
{
    trace("Stopping tests");
    // Differs from stopTests() in severity: a BenchmarkException raised here is reported as fatal.
    guarded(true, [&] { d->session->stopTests(); });
}

void BackgroundTasks::stopTests()
{
    // There is no thread check, since this is meant to be called from another thread. While run()
    // occupies the worker, a queued request would not be handled before the tests were over.
    guarded(false, [&] {
        trace("Stopping tests");
        d->session->stopTests();
    });
}

void BackgroundTasks::skipTest()
{
    guarded(false, [&] { d->session->skipTest(); });
}

// --- Sessions ---------------------------------------------------------------

void BackgroundTasks::setCustomResolution(int width, int height)
{
    checkThread("setCustomResolution");
    trace("Setting custom resolution");
    d->session->setCustomResolution(width, height);
}

void BackgroundTasks::setCustomBrightness(double brightness)
{
    checkThread("setCustomBrightness");
    trace("Setting custom brightness");
    d->session->setCustomBrightness(brightness);
}

void BackgroundTasks::runAllTests()
{
    checkThread("runAllTests");
    trace("Running all tests");
    // Takes the available tests except the run-alone ones, whatever the user has selected. The
    // list is passed as a function, so that it is built inside the error handling of
    // runReporting().
    runReporting([this] { return d->testRepository->runnableTests(); });
}

void BackgroundTasks::runSelectedTests()
{
    checkThread("runSelectedTests");
    trace("Running selected tests");
    runReporting([this] { return d->testRepository->selectedTests(); });
}

void BackgroundTasks::runReporting(const std::function<std::vector<tfw::TestItem>()>& tests)
{
    try {
        // The worker stays in this call until run() returns, so operations queued meanwhile wait
        // until then.
        d->session->run(tests());
    } catch (const BenchmarkException& error) {
        // The session ends here, so that the service leaves its running state.
        emit reportError(error);
        // This signal is why guarded() is not used here: it would report the error but not
        // announce the end of the session.
        emit sessionFinished();
    } catch (const std::exception& error) {
        // A BenchmarkException was already caught above, so what arrives here is reported as a
        // fatal internal error, without the finished signal.
        report(error, true);
    } catch (...) {
        emit reportFatalError(BenchmarkException(MessageKeys::InternalError, "Unknown exception."));
    }
}
