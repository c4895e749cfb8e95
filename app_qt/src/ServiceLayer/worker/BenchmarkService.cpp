/*
 * Keeps the application's overall state on the GUI thread and stands between the views and the
 * worker object. A view's request is logged, may change the state, and is queued by slot name to
 * the worker; the worker's answers return as queued signals that move the state on and are passed
 * to the views. The usual path is Connecting, Initializing, optionally AskingSynchronization and
 * Synchronizing, then Ready, from where sessions and account requests lead to Running or
 * Communicating and back. Network checks and progress polling use the network gateway directly, so
 * they still work while the worker is busy. Stopping releases and cancels the worker first; the
 * destructor then waits for its thread.
 */
#include "ServiceLayer/worker/BenchmarkService.h"

#include "Common/MessageKeys.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/BackgroundTasks.h"
#include "ServiceLayer/worker/GuiRelay.h"
#include "Common/NetworkGateway.h"
#include "ServiceLayer/worker/ServiceMetaTypes.h"

#include <zo/format.h>
#include <zo/log.h>

#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

void logInfo(const std::string& text)
{
    zo::log::Logger::log(zo::log::kInfo, text);
}

// A connection or a queued request that fails means that the worker lacks a
// slot of that name and argument types.
void expectSuccess(bool success, const char* what)
{
    if (!success)
        zo::log::Logger::log(zo::log::kError, zo::format::str("Service connection failed: %s", what));
    // In builds without assertions this line vanishes, and the logged error above is the only
    // trace of a failed connection.
    Q_ASSERT(success);
}

} // namespace

// The order of the members matters for destruction, which runs from the last to the first: the
// worker object holds plain pointers to the relay and the network gateway, so it has to go before
// both. The thread object goes last, after the service's destructor has waited for it to end.
struct BenchmarkServicePrivate {
    explicit BenchmarkServicePrivate(ApplicationConfig* configuration) : config(configuration) {}

    // Queues a call of the worker slot of that name.
    template <typename... Arguments> void request(const char* slot, Arguments... arguments)
    {
        // The slot is looked up by its text at run time, so a renamed slot or a changed argument
        // type still compiles and fails only here. The argument types must match the slot's
        // declaration, and Qt copies the arguments into the queued event.
        expectSuccess(QMetaObject::invokeMethod(tasks.get(), slot, Qt::QueuedConnection, arguments...), slot);
    }

    QThread thread;
    QTimer syncTimer;
    QTimer networkTimer;
    GuiRelay relay;
    bool logoutOnClose = false;
    // Needs no lock: the handlers that run directly on the worker thread do not touch it; they use
    // the relay only.
    int state = BenchmarkService::Stopped;
    ApplicationConfig* config;
    // Whether the worker has been told to stop.
    bool workerStopped = false;
    bool fatalError = false;
    std::function<void(const std::string&)> dictionaryLoader;
    std::unique_ptr<NetworkGateway> network;
    std::unique_ptr<BackgroundTasks> tasks;
};

// Builds the service without starting the thread. The order counts: the types are registered first
// because queued calls carry them by name, and the gateway exists before the worker object that
// receives its pointer. The worker object moves to its thread before any request, so a queued call
// is delivered to that thread's event loop once it runs.
BenchmarkService::BenchmarkService(ApplicationConfig* config, const WorkerProbes& probes)
    : QObject(nullptr), d(new BenchmarkServicePrivate(config))
{
    registerServiceMetaTypes();
    d->syncTimer.setInterval(100);
    d->networkTimer.setInterval(5000);
    d->network = config->createNetworkGateway();
    d->tasks = std::make_unique<BackgroundTasks>(config, &d->relay, d->network.get(), probes);
    d->tasks->moveToThread(&d->thread);
    makeConnections();
}

BenchmarkService::~BenchmarkService()
{
    // The worker ends its current request within a bounded time once told to
    // stop: the running test is cancelled and it no longer waits for the GUI.
    if (!d->workerStopped)
        stopWorker();
    // stop has only asked the thread to quit; the wait happens here. It must end before the
    // private data is destroyed, because a slot still running would use the gateway and the relay.
    // For a thread that was never started, both calls return at once.
    d->thread.quit();
    d->thread.wait();
}

void BenchmarkService::stopWorker()
{
    // The relay first, so that nothing below can keep the worker waiting.
    d->workerStopped = true;
    d->relay.stop();
    try {
        // Called from the GUI thread because the worker may be inside the synchronisation and
        // could not take a queued request. An exception is posted and not passed on, so the stop
        // of the worker below still takes place.
        d->network->cancelSynchronization();
    } catch (const std::exception& error) {
        postFatalError(error);
    }
    d->tasks->stop();
}

// Turns an exception caught on the GUI thread into the same handling as a fatal error of the
// worker. The error is copied by value because the caught object ends with its catch block. It is
// queued because handleFatalError calls stop, which would otherwise run nested inside the caller,
// for example inside stopWorker.
void BenchmarkService::postFatalError(const std::exception& error)
{
    const auto* benchmarkError = dynamic_cast<const BenchmarkException*>(&error);
    const BenchmarkException fatal =
        benchmarkError ? *benchmarkError : BenchmarkException(MessageKeys::InternalError, error.what());
    QMetaObject::invokeMethod(
        this, [this, fatal] { handleFatalError(fatal); }, Qt::QueuedConnection);
}

void BenchmarkService::makeConnections()
{
    BackgroundTasks* tasks = d->tasks.get();

    // The timers ask the network gateway on the GUI thread, while the worker
    // may be busy.
    expectSuccess(connect(&d->networkTimer, &QTimer::timeout, this, &BenchmarkService::checkNetwork),
                  "networkTimer");
    expectSuccess(connect(&d->syncTimer, &QTimer::timeout, this, &BenchmarkService::pollSyncProgress),
                  "syncTimer");

    // Blocking relays: the worker waits, through the relay, until the GUI has
    // handled them, but not once the relay is stopping. The connections are
    // direct: they run on the worker and touch only the relay.
    expectSuccess(connect(
                      tasks, &BackgroundTasks::showMessage, this,
                      [this](std::string message) {
                          d->relay.call(this, [this, message] { emit showMessage(message); });
                      },
                      Qt::DirectConnection),
                  "showMessage");

    // Queued explicitly, so that the service's handlers run on the GUI thread although the worker
    // emits the signals on its own. Where a signal is connected twice, Qt delivers in the order of
    // connection: the views hear of loggedIn first, then finishCommunication releases the state.
    const auto relay = [this, tasks](auto signal, auto slot, const char* what) {
        expectSuccess(connect(tasks, signal, this, slot, Qt::QueuedConnection), what);
    };
    relay(&BackgroundTasks::reportError, &BenchmarkService::reportError, "reportError");
    relay(&BackgroundTasks::reportError, &BenchmarkService::finishCommunication,
          "reportError/finishCommunication");
    relay(&BackgroundTasks::reportFatalError, &BenchmarkService::handleFatalError, "reportFatalError");
    relay(&BackgroundTasks::initializationFinished, &BenchmarkService::finishInitialization,
          "initializationFinished");
    relay(&BackgroundTasks::synchronizationFinished, &BenchmarkService::finishSynchronization,
          "synchronizationFinished");
    relay(&BackgroundTasks::updateInitMessage, &BenchmarkService::updateInitMessage, "updateInitMessage");
    relay(&BackgroundTasks::updateTestLoading, &BenchmarkService::updateTestLoading, "updateTestLoading");
    relay(&BackgroundTasks::updateLists, &BenchmarkService::updateLists, "updateLists");
    relay(&BackgroundTasks::loggedIn, &BenchmarkService::loggedIn, "loggedIn");
    relay(&BackgroundTasks::loggedIn, &BenchmarkService::finishCommunication, "loggedIn/finishCommunication");
    relay(&BackgroundTasks::loggedOut, &BenchmarkService::loggedOut, "loggedOut");
    relay(&BackgroundTasks::loggedOut, &BenchmarkService::finishCommunication,
          "loggedOut/finishCommunication");
    relay(&BackgroundTasks::signedUp, &BenchmarkService::signedUp, "signedUp");
    relay(&BackgroundTasks::signedUp, &BenchmarkService::finishCommunication, "signedUp/finishCommunication");

    // The GUI fills its own copies of the descriptor and the context pointer;
    // they are copied back only when it has finished, so a stop that ends
    // the wait leaves the worker's own data untouched.
    expectSuccess(connect(
                      tasks, &BackgroundTasks::prepareTest, this,
                      [this](tfw::TestItem item, tfw::Configuration configuration,
                             tfw::Descriptor* descriptor, GraphicsContext** context) {
                          struct Prepared {
                              tfw::Descriptor descriptor;
                              GraphicsContext* context = nullptr;
                          };
                          // Shared ownership keeps the copies alive for as long as the relayed
                          // call exists, even if a stop has already let the worker leave this
                          // handler.
                          auto prepared = std::make_shared<Prepared>();
                          prepared->descriptor = *descriptor;
                          prepared->context = *context;
                          const bool handled = d->relay.call(this, [this, item, configuration, prepared] {
                              emit prepareTest(item, configuration, &prepared->descriptor,
                                               &prepared->context);
                          });
                          if (handled) {
                              *descriptor = prepared->descriptor;
                              *context = prepared->context;
                          }
                      },
                      Qt::DirectConnection),
                  "prepareTest");
    expectSuccess(connect(
                      tasks, &BackgroundTasks::showBenchmark, this,
                      [this] { d->relay.call(this, [this] { emit showBenchmark(); }); },
                      Qt::DirectConnection),
                  "showBenchmark");

    relay(&BackgroundTasks::showResults, &BenchmarkService::showResults, "showResults");
    relay(&BackgroundTasks::sessionFinished, &BenchmarkService::finishSession, "sessionFinished");
}

ApplicationConfig* BenchmarkService::config() const
{
    return d->config;
}

QThread* BenchmarkService::workerThread() const
{
    return &d->thread;
}

// The state changes when a request is made, not when the worker takes it up, so Running can be
// seen before the first test has begun.
BenchmarkService::State BenchmarkService::state() const
{
    return static_cast<State>(d->state);
}

bool BenchmarkService::stoppedByFatalError() const
{
    return d->fatalError;
}

void BenchmarkService::setDictionaryLoader(std::function<void(const std::string&)> loader)
{
    d->dictionaryLoader = std::move(loader);
}

// --- Start-up ---------------------------------------------------------------

void BenchmarkService::start()
{
    logInfo("start");
    emit updateInitMessage("Loading");
    emit showSplash();
    // From here the worker's event loop runs, but it has nothing to do until connected queues the
    // first request.
    d->thread.start();
    connectToNetwork();
}

// Checks at once and then with every tick of the timer, so that a present network does not cost
// the first 5000 ms. The state is set before the check because connected acts only in Connecting.
void BenchmarkService::connectToNetwork()
{
    logInfo("connectToNetwork");
    d->networkTimer.start();
    d->state = Connecting;
    checkNetwork();
}

// The gateway's exception is treated as fatal, while a plain false only leads to disconnected. The
// timer keeps calling this after start-up too, until stop.
void BenchmarkService::checkNetwork()
{
    bool isConnected = false;
    try {
        isConnected = d->network->isConnected();
    } catch (const std::exception& error) {
        postFatalError(error);
        return;
    }
    // The answer arrives from the event loop, as the worker's answers do.
    QMetaObject::invokeMethod(
        this, [this, isConnected] { isConnected ? connected() : disconnected(); }, Qt::QueuedConnection);
}

// Runs every 100 ms between acceptSynchronization and finishSynchronization. The gateway fills the
// three values, which go to the views unchanged.
void BenchmarkService::pollSyncProgress()
{
    float progress = 0.0f;
    qint64 bytesNeeded = 0;
    qint64 bytesWritten = 0;
    try {
        d->network->synchronizationProgress(progress, bytesNeeded, bytesWritten);
    } catch (const std::exception& error) {
        postFatalError(error);
        return;
    }
    emit updateSyncProgress(progress, bytesNeeded, bytesWritten);
}

// The network timer brings this answer again and again; the state check lets only the first one
// request the initialisation.
void BenchmarkService::connected()
{
    if (d->state != Connecting)
        return;
    d->state = Initializing;
    d->request("initialize");
}

void BenchmarkService::disconnected()
{
    logInfo("disconnected");
    // The question is repeated with each failed check, about every five seconds, while the network
    // is missing. During a session it is held back, and after a stop nobody is asked any more.
    if (d->state != Stopped && d->state != Running)
        emit askNetwork();
}

void BenchmarkService::finishInitialization(sysinf::Properties properties, qlonglong bytesToSynchronize)
{
    logInfo("finishInitialization");
    // A stopped service stays stopped.
    if (d->state == Stopped)
        return;
    emit updateSystemInfo(properties);
    // With 0 bytes the service is Ready and the home page appears; with 1 byte or more it waits in
    // AskingSynchronization until acceptSynchronization is called.
    if (bytesToSynchronize < 1) {
        d->syncTimer.stop();
        d->state = Ready;
        emit showHome();
    } else {
        d->state = AskingSynchronization;
        emit askSynchronization(bytesToSynchronize);
    }
}

void BenchmarkService::acceptSynchronization()
{
    logInfo("acceptSynchronization");
    d->state = Synchronizing;
    d->syncTimer.start();
    d->request("synchronize");
}

void BenchmarkService::finishSynchronization()
{
    logInfo("finishSynchronization");
    // A stop may have come while this answer was still queued; without the check it would set a
    // stopped service back to Ready.
    if (d->state == Stopped)
        return;
    // Downloaded texts take effect at once.
    if (d->dictionaryLoader)
        d->dictionaryLoader(d->config->synchronizationPath() + "/localization");
    d->syncTimer.stop();
    d->state = Ready;
    emit showHome();
}

// --- Lists ------------------------------------------------------------------

void BenchmarkService::setGroupSelection(std::string groupId, bool isSelected)
{
    logInfo(zo::format::str("setGroupSelection: %s %s", groupId, isSelected ? 1 : 0));
    // The list requests do not look at the state. They wait in the worker's queue and are handled
    // in order, so one made during a session takes effect after it.
    d->request("setGroupSelection", Q_ARG(std::string, groupId), Q_ARG(bool, isSelected));
}

void BenchmarkService::setTestSelection(std::string testId, bool isSelected)
{
    logInfo(zo::format::str("setTestSelection: %s %s", testId, isSelected ? 1 : 0));
    d->request("setTestSelection", Q_ARG(std::string, testId), Q_ARG(bool, isSelected));
}

void BenchmarkService::selectConfiguration(int configurationIndex)
{
    logInfo(zo::format::str("selectConfiguration: %d", configurationIndex));
    d->request("selectConfiguration", Q_ARG(int, configurationIndex));
}

void BenchmarkService::selectSession(qlonglong sessionId)
{
    logInfo(zo::format::str("selectSession: %s", sessionId));
    d->request("selectSession", Q_ARG(qlonglong, sessionId));
}

void BenchmarkService::selectCompareTest(std::string resultId, std::string deviceFilter)
{
    logInfo(zo::format::str("selectCompareTest: %s", resultId));
    // The worker's slot has another name than this method; the text must follow the slot.
    d->request("selectComparison", Q_ARG(std::string, resultId), Q_ARG(std::string, deviceFilter));
}

void BenchmarkService::selectDuelDevice(std::string api, std::string deviceId)
{
    logInfo(zo::format::str("selectDuelDevice: %s", deviceId));
    d->request("selectDuelDevice", Q_ARG(std::string, api), Q_ARG(std::string, deviceId));
}

void BenchmarkService::setCustomResolution(int width, int height)
{
    logInfo(zo::format::str("setCustomResolution: %s x %s", width, height));
    d->request("setCustomResolution", Q_ARG(int, width), Q_ARG(int, height));
}

void BenchmarkService::setCustomBrightness(double brightness)
{
    logInfo(zo::format::str("setCustomBrightness: %s", brightness));
    d->request("setCustomBrightness", Q_ARG(double, brightness));
}

void BenchmarkService::clearResults()
{
    logInfo("clearResults");
    d->request("clearResults");
}

// --- Sessions ---------------------------------------------------------------

void BenchmarkService::runAllTests()
{
    logInfo("runAllTests");
    // Set before the request is queued, so that focusLost and disconnected treat the service as
    // running from this moment.
    d->state = Running;
    d->request("runAllTests");
}

void BenchmarkService::runSelectedTests()
{
    logInfo("runSelectedTests");
    d->state = Running;
    d->request("runSelectedTests");
}

void BenchmarkService::stopTests()
{
    logInfo("stopTests");
    // A direct call, because a queued one would be handled only after the session it is meant to
    // end.
    d->tasks->stopTests();
}

void BenchmarkService::skipTest()
{
    logInfo("skipTest");
    d->tasks->skipTest();
}

void BenchmarkService::focusLost()
{
    logInfo("focusLost");
    // In window mode the user may switch to other windows without ending the session.
    if (d->state != Running || d->config->isWindowMode())
        return;
    // Told at once, not after the test has stopped: from the event loop, as
    // the caller is the page's own focus handler, which the box's event loop
    // must not run inside; posted before the stop, so that it comes before
    // the session's end.
    QMetaObject::invokeMethod(
        this, [this] { emit reportError(BenchmarkException(MessageKeys::FocusLost, "")); },
        Qt::QueuedConnection);
    d->tasks->stopTests();
}

void BenchmarkService::finishSession()
{
    logInfo("finishSession");
    if (d->state == Stopped)
        return;
    // Also reached after a session that an error ended early, since the worker reports the end of
    // such a session too.
    d->state = Ready;
}

// --- Account ----------------------------------------------------------------

void BenchmarkService::login(std::string username, std::string password)
{
    // A request made outside Ready is dropped without a signal. This keeps account requests from
    // overlapping: a second login during Communicating does nothing.
    if (d->state != Ready)
        return;
    logInfo("login");
    d->state = Communicating;
    d->request("login", Q_ARG(std::string, username), Q_ARG(std::string, password));
    // Must follow the request: the queued call has its own copy of the password by then, so the
    // zeros do not reach the worker.
    std::fill(password.begin(), password.end(), '\0');
}

void BenchmarkService::logout()
{
    if (d->state != Ready)
        return;
    logInfo("logout");
    d->state = Communicating;
    d->request("logout");
}

void BenchmarkService::signUp(std::string email, std::string username, std::string password)
{
    if (d->state != Ready)
        return;
    logInfo("signUp");
    d->state = Communicating;
    d->request("signUp", Q_ARG(std::string, email), Q_ARG(std::string, username),
               Q_ARG(std::string, password));
    std::fill(password.begin(), password.end(), '\0');
}

// Runs after every error the worker reports with reportError, not only after account requests. The
// check therefore leaves other states alone: an error during a session keeps Running until
// finishSession.
void BenchmarkService::finishCommunication()
{
    logInfo("finishCommunication");
    if (d->state == Communicating)
        d->state = Ready;
}

// Logs out on the GUI thread, bypassing the worker, which may be busy and is about to be stopped.
// Exceptions are reported and end here, so that stop goes on after a failed logout.
void BenchmarkService::logoutNow()
{
    try {
        d->network->logout();
        emit loggedOut();
    } catch (const BenchmarkException& error) {
        emit reportError(error);
    } catch (const std::exception& error) {
        emit reportError(BenchmarkException(MessageKeys::InternalError, error.what()));
    }
}

void BenchmarkService::setLogoutOnClose(bool logoutOnClose)
{
    logInfo(zo::format::str("setLogoutOnClose %s", logoutOnClose ? 1 : 0));
    d->logoutOnClose = logoutOnClose;
}

// --- Stop and fatal errors --------------------------------------------------

void BenchmarkService::stop()
{
    logInfo("stop");
    emit quit();
    // Has to come before stopWorker, while the gateway has not yet been told to cancel.
    if (d->logoutOnClose)
        logoutNow();
    stopWorker();
    // Only asks the event loop to end and does not block the GUI; the destructor waits.
    d->thread.quit();
    d->networkTimer.stop();
    d->syncTimer.stop();
    // Worker answers still queued at this point find Stopped and cannot bring the service back to
    // Ready.
    d->state = Stopped;
}

void BenchmarkService::handleFatalError(BenchmarkException error)
{
    zo::log::Logger::log(zo::log::kError,
                         zo::format::str("fatal error: %s: %s", error.messageKey(), error.what()));
    // Set before the signals, so that a receiver of reportError or quit already sees it through
    // stoppedByFatalError. The error is emitted ahead of stop, so it reaches the views before quit
    // does.
    d->fatalError = true;
    emit reportError(error);
    stop();
}
