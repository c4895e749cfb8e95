#include "ServiceLayer/worker/SessionRunner.h"

#include "Common/MessageKeys.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/GuiRelay.h"
#include "ServiceLayer/testexec/ListUpdate.h"
#include "ServiceLayer/testexec/TestDataGateway.h"
#include "ServiceLayer/testexec/TestRepository.h"
#include "Common/TestRunner.h"
#include "ServiceLayer/session/DisplayBrightness.h"
#include "ServiceLayer/session/ScreenCheck.h"
#include "ServiceLayer/session/TestMode.h"

#include <zo/format.h>
#include <zo/json.h>
#include <zo/log.h>

#include <QDateTime>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <exception>

namespace {

// The loading screen stays at least this long before a test shows.
const qint64 kMinimumLoadingMs = 2000;

// The result group of a test that the runner never got to: one FAILED
// result, or one CANCELLED result without error text.
tfw::ResultGroup unreachedGroup(const std::string& testId, tfw::ResultStatus status, const std::string& error)
{
    tfw::Result result = tfw::failedResult(testId, error);
    result.setStatus(status);
    tfw::ResultGroup group;
    group.addResult(result);
    return group;
}

} // namespace

SessionRunner::SessionRunner(ApplicationConfig* config, TestRepository* repository, TestDataGateway* testData,
                             TestRunner* testRunner, GuiRelay* relay, const SessionProbes& probes,
                             SessionCallbacks callbacks)
    : m_config(config), m_repository(repository), m_testData(testData), m_testRunner(testRunner),
      m_relay(relay), m_probes(probes), m_callbacks(std::move(callbacks))
{
    if (!m_probes.now)
        m_probes.now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!m_probes.sleep)
        m_probes.sleep = [relay](qint64 ms, const std::function<bool()>& over) { relay->sleep(ms, over); };
    if (!m_probes.wake)
        m_probes.wake = [relay] { relay->wake(); };
    if (!m_probes.battery)
        m_probes.battery = [] { return BatteryStatus(); };
    if (!m_probes.primaryScreenUsable)
        m_probes.primaryScreenUsable = [] { return isPrimaryScreenUsable(); };

    m_brightnessTimer.setInterval(100);
    QObject::connect(&m_brightnessTimer, &QTimer::timeout, [this] { applyBrightness(); });
}

SessionRunner::~SessionRunner() = default;

void SessionRunner::setCustomResolution(int width, int height)
{
    m_customWidth = width;
    m_customHeight = height;
}

void SessionRunner::setCustomBrightness(double brightness)
{
    m_brightness = brightness;
}

void SessionRunner::stopTests()
{
    m_stop.storeRelease(1);
    m_probes.wake();
    m_testRunner->cancel();
}

void SessionRunner::skipTest()
{
    m_skip.storeRelease(1);
    m_probes.wake();
    m_testRunner->cancel();
}

void SessionRunner::applyBrightness()
{
    try {
        if (!m_relay->isStopping())
            setDisplayBrightness(m_brightness);
    } catch (const BenchmarkException& error) {
        m_callbacks.reportError(error);
    } catch (const std::exception& error) {
        m_callbacks.reportFatalError(BenchmarkException(MessageKeys::InternalError, error.what()));
    }
}

void SessionRunner::run(const std::vector<tfw::TestItem>& tests)
{
    if (!checkBatteryTests(tests)) {
        m_callbacks.sessionFinished();
        return;
    }
    if (m_repository->selectedConfigurationIndex() < 0)
        throw BenchmarkException(MessageKeys::BenchmarkError, "No configuration selected.");

    // A stop that came after the previous session's last test is forgotten
    // with it.
    m_stop.storeRelease(0);
    releaseTest();

    // The id is the start time; two sessions of one millisecond stay apart.
    tfw::Session session;
    m_lastSessionId = std::max(m_probes.now(), m_lastSessionId + 1);
    session.setSessionId(m_lastSessionId);
    session.setFinished(false);
    session.setConfigurationName(m_repository->selectedConfiguration().name());
    m_testData->insertSession(session);

    for (const tfw::TestItem& item : tests) {
        tfw::ResultGroup testResult = runTest(item);
        testResult.setConfiguration(session.configurationName());
        m_testData->insertResult(session, testResult);
        if (m_stop.loadRelaxed())
            break;
    }

    session.setFinished(true);
    m_testData->insertSession(session);

    m_repository->setSessions(m_testData->sessions());
    m_repository->selectSession(session.sessionId());
    m_repository->setSessionResults(m_testData->sessionResults(session.sessionId()));
    m_repository->setBestResults(m_testData->bestResults());
    m_callbacks.updateLists(ListUpdate::SessionsChanged | ListUpdate::BestResultsChanged |
                            ListUpdate::ResultsChanged);

    m_callbacks.sessionFinished();
    m_callbacks.showResults();
}

bool SessionRunner::checkBatteryTests(const std::vector<tfw::TestItem>& tests)
{
    for (const tfw::TestItem& item : tests) {
        if (!item.hasRequirement("battery"))
            continue;
        const BatteryStatus battery = m_probes.battery();
        if (battery.isPowerOnline()) {
            m_callbacks.reportError(BenchmarkException(MessageKeys::BatteryConnected, ""));
            return false;
        }
        if (!m_probes.primaryScreenUsable()) {
            m_callbacks.reportError(BenchmarkException(MessageKeys::PrimaryScreen, ""));
            return false;
        }
    }
    return true;
}

bool SessionRunner::testCancelled() const
{
    return m_stop.loadRelaxed() || m_skip.loadRelaxed();
}

void SessionRunner::waitForLoadingScreen(qint64 start)
{
    // After a stop or skip the page has already left the loading screen.
    if (m_relay->isStopping() || testCancelled())
        return;
    const qint64 remaining = kMinimumLoadingMs - (m_probes.now() - start);
    if (remaining > 0)
        m_probes.sleep(remaining, [this] { return testCancelled(); });
}

void SessionRunner::releaseTest()
{
    m_skip.storeRelease(0);
    m_testRunner->releaseTest();
}

void SessionRunner::setBrightnessTimerRunning(bool running)
{
    QTimer* timer = &m_brightnessTimer;
    if (running) {
        m_relay->call(timer, [timer] { timer->start(); });
        return;
    }
    // Once stopping the worker does not wait for the GUI thread.
    if (!m_relay->call(timer, [timer] { timer->stop(); }))
        QMetaObject::invokeMethod(timer, "stop", Qt::QueuedConnection);
}

tfw::ResultGroup SessionRunner::runTest(const tfw::TestItem& item)
{
    const std::string testId = item.testId();
    zo::log::Logger::log(zo::log::kInfo, zo::format::str("Running test: %s", testId));
    const qint64 start = m_probes.now();

    // What is stored when the runner never got to this test.
    tfw::ResultGroup ownResult;
    bool runnerReached = false;

    try {
        tfw::Descriptor descriptor;
        try {
            descriptor = m_testData->loadDescriptor(testId);
        } catch (const std::exception& error) {
            ownResult = unreachedGroup(testId, tfw::FAILED, error.what());
            throw;
        }
        tfw::Environment& env = descriptor.env();
        env.setReadPath(m_config->dataPath() + "/" + descriptor.dataPrefix() + "/");
        env.setWritePath(m_config->appDataPath() + "/");
        env.compute().setConfigIndex(m_repository->selectedConfigurationIndex());

        if (m_customWidth != 0 && m_customHeight != 0) {
            zo::JsonValue rawConfig = descriptor.rawConfig();
            rawConfig["test_width"] = m_customWidth;
            rawConfig["test_height"] = m_customHeight;
            rawConfig["virtual_resolution"] = true;
            descriptor.setRawConfig(rawConfig);
        }

        const tfw::Configuration configuration = m_repository->selectedConfiguration();
        GraphicsContext* context = nullptr;
        m_callbacks.prepareTest(item, configuration, &descriptor, &context);
        if (m_relay->isStopping()) {
            ownResult = unreachedGroup(testId, tfw::CANCELLED, std::string());
            throw BenchmarkException(MessageKeys::STATUS_CANNOT_CREATE_TEST,
                                     "The application is stopping; the test is not created.");
        }

        // A skip or stop that came while the page was being prepared: the
        // test is not even created.
        if (testCancelled()) {
            ownResult = unreachedGroup(testId, tfw::CANCELLED, "Test cancelled");
            throw BenchmarkException(MessageKeys::STATUS_CANNOT_CREATE_TEST,
                                     "Test cancelled before it was created.");
        }

        runnerReached = true;
        m_testRunner->createTest(descriptor, context);

        waitForLoadingScreen(start);
        // A test stopped while it was created or loaded changes nothing on
        // the machine, and is handed the cancel here: the key may have come
        // before the test existed, or its own cancel may still be on its way
        // from the GUI thread when its flag has ended the wait.
        if (testCancelled()) {
            m_testRunner->cancel();
        } else {
            m_callbacks.showBenchmark();
            QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);
            TestMode::instance().enter();
            if (item.hasRequirement("battery"))
                setBrightnessTimerRunning(true);
        }

        m_testRunner->run();
    } catch (const BenchmarkException& error) {
        // A test that a stop or skip ended while it loaded is no error.
        zo::log::Logger::log(testCancelled() ? zo::log::kInfo : zo::log::kError, error.what());
        waitForLoadingScreen(start);
    } catch (const std::exception& error) {
        m_callbacks.reportFatalError(BenchmarkException(MessageKeys::InternalError, error.what()));
    }

    setBrightnessTimerRunning(false);
    try {
        TestMode::instance().leave();
    } catch (const std::exception& error) {
        zo::log::Logger::log(zo::log::kWarning,
                             zo::format::str("Cannot restore the session settings: %s", error.what()));
    }
    QThread::currentThread()->setPriority(QThread::NormalPriority);

    tfw::ResultGroup result = ownResult;
    if (runnerReached)
        result = m_testRunner->resultGroup(); // it stands for a test that reported no result
    else if (result.results().empty())
        result = unreachedGroup(testId, tfw::FAILED, MessageKeys::STATUS_CANNOT_CREATE_TEST);
    // Also when nothing was created: a cancel that came meanwhile is this
    // test's.
    releaseTest();
    return result;
}
