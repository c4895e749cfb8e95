#pragma once
// Shared parts of the service tests: a configuration whose folders lie in a
// temporary folder and whose gateways the test chooses, the stand-ins for
// what cannot exist here, the GUI stand-in that answers the service's
// signals on the test's main thread, and bounded waits.
//
// Real parts: the worker thread, the benchmark service, the results database
// (TestDataGateway over a file in the temporary folder), the compare database
// (DatabaseManager), the benchmark-session environment, and the plug-in host
// where a test asks for it. Stand-ins, each because the real one cannot show
// the case here:
//   - ScriptedNetwork: the result service with its server messages, a
//     remembered user, bytes to download, a lost connection and refusals;
//   - ScriptedSystemInfo: a fixed machine (an OpenGL device with a battery),
//     so that the configurations do not depend on the test machine;
//   - ScriptedTestData: the real results database, but a test list of the
//     test's own (the shipped list has no battery test and no OpenGL-only
//     test);
//   - ScriptedRunner: a test that blocks in its run or its creation until the
//     test lets it go, so that skip and stop can arrive at a known moment.

#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/BackgroundTasks.h"
#include "Common/BenchmarkException.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "ServiceLayer/testexec/ListUpdate.h"
#include "Common/NetworkGateway.h"
#include "Common/SystemInfoGateway.h"
#include "ServiceLayer/testexec/TestDataGateway.h"
#include "ServiceLayer/testexec/TestFwGateway.h"
#include "Common/TestRunner.h"
#include "ServiceLayer/session/TestMode.h"

#include <sysinf/properties.h>
#include <tfw/descriptor.h>
#include <tfw/listrecords.h>
#include <tfw/result.h>
#include <zo/format.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace svctest {

// The process-wide application object of the unit tests.
inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "service_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// Processes events until the condition holds; false after the time limit.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Lets queued notifications arrive, to see that nothing more happens.
inline void pump(int ms = 100)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

inline void writeFile(const std::string& path, const std::string& text)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// Whether a text names a compiled-in resource (":/..." at its start or after
// a blank, a quote or a parenthesis; a URL's "://" does not count).
inline bool namesResource(const std::string& text)
{
    for (size_t at = text.find(":/"); at != std::string::npos; at = text.find(":/", at + 1)) {
        if (at == 0 || std::string(" \t\"'(").find(text[at - 1]) != std::string::npos)
            return true;
    }
    return false;
}

// --- Test list and descriptors ---------------------------------------------

struct ListedTest {
    ListedTest(std::string testName, std::string groupName = "group_a", int order = 1,
               std::vector<std::string> required = {})
        : name(std::move(testName)), group(std::move(groupName)), runOrder(order),
          requirements(std::move(required))
    {
    }
    std::string name;
    std::string group;
    int runOrder;
    std::vector<std::string> requirements;
};

inline std::string testListJson(const std::vector<ListedTest>& tests)
{
    std::string text = "{\"tests\": [";
    for (size_t i = 0; i < tests.size(); ++i) {
        const ListedTest& t = tests[i];
        std::string requirements;
        for (size_t r = 0; r < t.requirements.size(); ++r)
            requirements += (r ? ", \"" : "\"") + t.requirements[r] + "\"";
        text += zo::format::str(
            "%s{\"test_name\": \"%s\", \"group_name\": \"%s\", \"run_order\": %s, \"variant_postfixes\": "
            "[\"\"], "
            "\"minimum_api\": [{\"type\": \"GL\", \"major\": 2, \"minor\": 0}], \"requirements\": [%s], "
            "\"results\": [{\"result_postfix\": \"\", \"unit\": \"Frames/s\"}]}",
            i ? ", " : "", t.name, t.group, t.runOrder, requirements);
    }
    return text + "]}";
}

inline std::string descriptorJson(const std::string& testId, const std::string& factory,
                                  const std::string& rawConfig = "{}")
{
    return zo::format::str("{\"version\": 1, \"test_id\": \"%s\", \"factory_method\": \"%s\", "
                           "\"data_prefix\": \"prefix_%s\", \"env\": {\"width\": 1920, \"height\": 1080}, "
                           "\"raw_config\": %s}",
                           testId, factory, testId, rawConfig);
}

// --- Stand-ins ----------------------------------------------------------------

// A one-shot gate that a worker waits at until the test opens it.
class Latch {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits at most 20 s.
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A thread-safe list of what happened, in order.
class EventLog {
public:
    void add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    int count(const std::string& event) const
    {
        int n = 0;
        for (const std::string& e : events())
            n += e == event ? 1 : 0;
        return n;
    }
    bool has(const std::string& event) const { return count(event) > 0; }
    // Position of the first occurrence, -1 when absent.
    int indexOf(const std::string& event) const
    {
        const std::vector<std::string> all = events();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == event)
                return static_cast<int>(i);
        return -1;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

class ScriptedNetwork : public NetworkGateway {
public:
    struct Script {
        bool connected = true;
        std::string storedUser;
        std::string message;
        std::string messageTimestamp;
        std::string deviceInfoMessage;
        std::string deviceInfoMessageStamp;
        qint64 bytesToSynchronize = 0;
        // Non-empty: initialize throws a BenchmarkException with this key
        // ("runtime" throws a std::runtime_error instead).
        std::string initializeFailure;
        std::string loginFailure;
        // Non-empty: synchronize throws a BenchmarkException with this key.
        std::string synchronizeFailure;
        // initialize and synchronize wait here when set.
        std::shared_ptr<Latch> initializeGate;
        std::shared_ptr<Latch> synchronizeGate;
    };

    explicit ScriptedNetwork(Script script) : m_script(std::move(script)) {}

    Script& script() { return m_script; }
    EventLog& calls() { return m_calls; }

    bool isConnected() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_script.connected;
    }
    void setConnected(bool connected)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script.connected = connected;
    }
    std::string storedUserName() override { return m_script.storedUser; }
    void cancelSynchronization() override { m_calls.add("cancelSynchronization"); }
    void synchronizationProgress(float& progress, qint64& bytesNeeded, qint64& bytesWritten) override
    {
        progress = 0.5f;
        bytesNeeded = 10;
        bytesWritten = 5;
    }
    void initialize(sysinf::Properties&, std::string& message, std::string& messageTimestamp,
                    std::string& deviceInfoMessage, std::string& deviceInfoMessageStamp,
                    qint64& bytesToSynchronize) override
    {
        m_calls.add("initialize");
        emit updateInitMessage("ConnectingToServer");
        if (m_script.initializeGate)
            m_script.initializeGate->wait();
        if (m_script.initializeFailure == "runtime")
            throw std::runtime_error("handshake broke");
        if (!m_script.initializeFailure.empty())
            throw BenchmarkException(m_script.initializeFailure, "handshake refused");
        message = m_script.message;
        messageTimestamp = m_script.messageTimestamp;
        deviceInfoMessage = m_script.deviceInfoMessage;
        deviceInfoMessageStamp = m_script.deviceInfoMessageStamp;
        bytesToSynchronize = m_script.bytesToSynchronize;
    }
    void synchronize() override
    {
        m_calls.add("synchronize");
        if (m_script.synchronizeGate)
            m_script.synchronizeGate->wait();
        if (!m_script.synchronizeFailure.empty())
            throw BenchmarkException(m_script.synchronizeFailure, "download failed");
    }
    void login(const std::string& userName, const std::string&) override
    {
        m_calls.add("login:" + userName);
        if (!m_script.loginFailure.empty())
            throw BenchmarkException(m_script.loginFailure, "refused");
    }
    void logout() override { m_calls.add("logout"); }
    void registerUser(const std::string&, const std::string& userName, const std::string&) override
    {
        m_calls.add("register:" + userName);
    }

private:
    std::mutex m_mutex;
    Script m_script;
    EventLog m_calls;
};

class ScriptedSystemInfo : public SystemInfoGateway {
public:
    explicit ScriptedSystemInfo(sysinf::Properties store) : m_store(std::move(store)) {}
    sysinf::Properties collect() override { return m_store; }
    // The scripted machine is an OpenGL device.
    std::vector<tfw::Configuration> openCLConfigurations() override { return {}; }

private:
    sysinf::Properties m_store;
};

// The real results database with a test list of the test's own.
class ScriptedTestData : public TestDataGateway {
public:
    ScriptedTestData(ApplicationConfig* config, std::string testList)
        : TestDataGateway(config), m_testList(std::move(testList))
    {
    }

    // Thrown by the next setTestSelection: a BenchmarkException with this
    // key, or a std::runtime_error for "runtime".
    std::string selectionFailure;

    TestRepository loadTestRepository() override
    {
        TestRepository repository;
        repository.loadTestList(m_testList);
        repository.selectSession(-1);
        repository.setSessions(sessions());
        repository.setBestResults(bestResults());
        for (const auto& selection : database().testSelections())
            repository.setTestSelection(selection.first, selection.second);
        return repository;
    }
    void setTestSelection(const std::string& testId, bool isSelected) override
    {
        if (selectionFailure == "runtime")
            throw std::runtime_error("selection store broke");
        if (!selectionFailure.empty())
            throw BenchmarkException(selectionFailure, "selection refused");
        TestDataGateway::setTestSelection(testId, isSelected);
    }

private:
    std::string m_testList;
};

// A test runner whose tests do what the script says.
class ScriptedRunner : public TestRunner {
public:
    // WithoutPlugin: no plug-in provides the test (providesTest is false).
    enum Behaviour { Succeeds, BlocksInRun, BlocksInCreate, FailsToCreate, WithoutPlugin };

    std::map<std::string, Behaviour> behaviours;
    // Shared, so that a test can read it after the worker has gone.
    std::shared_ptr<EventLog> eventLog = std::make_shared<EventLog>();
    EventLog& events = *eventLog;
    // Opened by the test to let a blocked creation go on.
    Latch createGate;
    // The next cancel throws a BenchmarkException with this key.
    std::string cancelFailure;

    void loadPlugins(const std::string& folder) override { events.add("loadPlugins:" + folder); }

    void createTest(const tfw::Descriptor& descriptor, GraphicsContext* context) override
    {
        const std::string id = descriptor.testId();
        events.add("create:" + id);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_descriptors.push_back(descriptor);
            m_contexts.push_back(context);
        }
        const Behaviour behaviour = behaviourOf(id);
        if (behaviour == BlocksInCreate) {
            events.add("creating:" + id);
            createGate.wait();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // The new test replaces the previous one only now: a cancel that
        // came meanwhile reached the previous test, and reaches this one too
        // (only a release forgets it).
        m_current = id;
        m_group = tfw::ResultGroup();
        tfw::Result result;
        result.setTestId(id);
        result.setResultId(id);
        result.setErrorString("STATUS_CANNOT_CREATE_TEST");
        m_group.addResult(result);
        if (behaviour == FailsToCreate)
            throw BenchmarkException("STATUS_CANNOT_CREATE_TEST", "Cannot create test factory.");
    }
    float progress() override { return 0.0f; }
    void run() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const std::string id = m_current;
        m_priorities.push_back(QThread::currentThread()->priority());
        m_testModeActive.push_back(TestMode::instance().isActive());
        lock.unlock();
        events.add("run:" + id);
        if (behaviourOf(id) == BlocksInRun) {
            lock.lock();
            m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_cancelled; });
            lock.unlock();
        }
        lock.lock();
        tfw::Result result;
        result.setTestId(id);
        result.setResultId(id);
        result.setStatus(m_cancelled ? tfw::CANCELLED : tfw::OK);
        result.setScore(m_cancelled ? -1.0 : 100.0);
        m_group = tfw::ResultGroup();
        m_group.addResult(result);
        lock.unlock();
        events.add("ran:" + id);
    }
    void cancel() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!cancelFailure.empty()) {
            const std::string key = cancelFailure;
            cancelFailure.clear();
            throw BenchmarkException(key, "cannot cancel");
        }
        events.add("cancel:" + m_current);
        m_cancelled = true;
        m_changed.notify_all();
    }
    tfw::ResultGroup resultGroup() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_group;
    }
    void releaseTest() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        events.add("release:" + m_current);
        m_cancelled = false;
    }
    bool providesTest(const tfw::Descriptor& descriptor) override
    {
        return behaviourOf(descriptor.testId()) != WithoutPlugin;
    }

    std::vector<tfw::Descriptor> descriptors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_descriptors;
    }
    std::vector<GraphicsContext*> contexts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_contexts;
    }
    // Of each run: the worker's priority and whether the session
    // environment was active.
    std::vector<QThread::Priority> priorities()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_priorities;
    }
    std::vector<bool> testModeActive()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_testModeActive;
    }

private:
    Behaviour behaviourOf(const std::string& id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = behaviours.find(id);
        return found == behaviours.end() ? Succeeds : found->second;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_current;
    bool m_cancelled = false;
    tfw::ResultGroup m_group;
    std::vector<tfw::Descriptor> m_descriptors;
    std::vector<GraphicsContext*> m_contexts;
    std::vector<QThread::Priority> m_priorities;
    std::vector<bool> m_testModeActive;
};

// --- Configuration ------------------------------------------------------------

// A machine with one OpenGL 4.5 device and a battery.
inline sysinf::Properties openGLMachine()
{
    sysinf::Properties store;
    store.setString("api/gl/features/GL_VERSION", "4.5.0 Test");
    store.setString("api/gl/features/GL_RENDERER", "Test GPU");
    store.setDouble("battery/level", 0.8);
    return store;
}

// Folders below one temporary folder; gateways as the test sets them up.
class TestConfig : public ApplicationConfig {
public:
    TestConfig()
    {
        for (const char* folder : {"appdata", "sync", "config", "plugins", "images"})
            QDir().mkpath(QString::fromStdString(root() + "/" + folder));
    }

    std::string root() const { return m_root.path().toStdString(); }
    std::string configPath() const override { return root() + "/config"; }
    std::string dataPath() const override { return root() + "/sync/data"; }
    std::string pluginPath() const override { return root() + "/plugins"; }
    std::string imagePath() const override { return root() + "/images"; }
    std::string appDataPath() const override { return root() + "/appdata"; }
    std::string synchronizationPath() const override { return root() + "/sync"; }
    bool isWindowMode() const override { return windowMode; }

    std::unique_ptr<SystemInfoGateway> createSystemInfoGateway() override
    {
        return std::make_unique<ScriptedSystemInfo>(machine);
    }
    std::unique_ptr<NetworkGateway> createNetworkGateway() override
    {
        auto gateway = std::make_unique<ScriptedNetwork>(networkScript);
        network = gateway.get();
        return gateway;
    }
    std::unique_ptr<TestDataGateway> createTestDataGateway() override
    {
        auto gateway = std::make_unique<ScriptedTestData>(this, testListJson(tests));
        testData = gateway.get();
        return gateway;
    }
    std::unique_ptr<TestRunner> createTestRunner() override
    {
        if (realRunner)
            return ApplicationConfig::createTestRunner();
        auto runner = std::make_unique<ScriptedRunner>();
        scriptedRunner = runner.get();
        return runner;
    }

    // Writes the descriptor of a test into the configuration folder.
    void addDescriptor(const std::string& testId, const std::string& rawConfig = "{}")
    {
        writeFile(configPath() + "/" + testId + ".json", descriptorJson(testId, testId, rawConfig));
    }

    // What the gateways are made from; set before the service is built.
    bool windowMode = false;
    bool realRunner = false;
    sysinf::Properties machine = openGLMachine();
    ScriptedNetwork::Script networkScript;
    std::vector<ListedTest> tests = {{"t_a"}, {"t_b"}, {"t_c"}};

    // The gateways made for the last service (owned by its worker).
    ScriptedNetwork* network = nullptr;
    ScriptedTestData* testData = nullptr;
    ScriptedRunner* scriptedRunner = nullptr;

private:
    QTemporaryDir m_root;
};

// The first stored result of every test that the update shows (the selected
// session's results, or the best results), by the test's list name.
inline std::map<std::string, tfw::Result> shownResults(const ListUpdate& update)
{
    std::map<std::string, tfw::Result> results;
    for (const std::vector<tfw::ResultItem>& row : update.resultGroups())
        for (const tfw::ResultItem& item : row)
            if (!item.resultGroup().results().empty())
                results[item.testNameWithVariant()] = item.resultGroup().results().front();
    return results;
}

// The test items of the update by test id.
inline std::map<std::string, tfw::TestItem> testItems(const ListUpdate& update)
{
    std::map<std::string, tfw::TestItem> items;
    for (const std::vector<tfw::TestItem>& row : update.testGroups())
        for (const tfw::TestItem& item : row)
            items[item.testId()] = item;
    return items;
}

// --- The GUI side -------------------------------------------------------------

// Stands in for the main window: lives on the test's main thread, connected
// directly to every signal of the service as the window is, records what it
// is told and answers the blocking calls.
class GuiStandIn : public QObject {
public:
    explicit GuiStandIn(BenchmarkService& service) : m_service(service)
    {
        BenchmarkService* s = &service;
        connect(s, &BenchmarkService::askSynchronization, this, [this](qlonglong bytes) {
            log.add("askSynchronization:" + std::to_string(bytes));
            if (acceptSynchronization)
                m_service.acceptSynchronization();
            else
                m_service.stop();
        });
        connect(s, &BenchmarkService::askNetwork, this, [this] { log.add("askNetwork"); });
        connect(
            s, &BenchmarkService::quit, this, [this] { log.add("quit"); }, Qt::QueuedConnection);
        connect(s, &BenchmarkService::reportError, this, [this](BenchmarkException error) {
            log.add("reportError:" + error.messageKey() + ":" + error.what());
        });
        connect(s, &BenchmarkService::showMessage, this, [this](std::string message) {
            log.add("showMessage:" + message);
            if (onShowMessage)
                onShowMessage();
        });
        connect(s, &BenchmarkService::showSplash, this, [this] { log.add("showSplash"); });
        connect(s, &BenchmarkService::showHome, this, [this] { log.add("showHome"); });
        connect(s, &BenchmarkService::showResults, this, [this] { log.add("showResults"); });
        connect(s, &BenchmarkService::prepareTest, this,
                [this](tfw::TestItem item, tfw::Configuration configuration, tfw::Descriptor* descriptor,
                       GraphicsContext** context) {
                    log.add("prepareTest:" + item.testId() + ":" + configuration.name());
                    descriptor->env().setWidth(surfaceWidth);
                    descriptor->env().setHeight(surfaceHeight);
                    *context = graphicsContext;
                    if (onPrepareTest)
                        onPrepareTest(item, descriptor, context);
                });
        connect(s, &BenchmarkService::showBenchmark, this, [this] { log.add("showBenchmark"); });
        connect(s, &BenchmarkService::updateInitMessage, this,
                [this](std::string message) { log.add("updateInitMessage:" + message); });
        connect(s, &BenchmarkService::updateSyncProgress, this,
                [this](float, qlonglong needed, qlonglong written) {
                    log.add(zo::format::str("updateSyncProgress:%s:%s", needed, written));
                });
        connect(s, &BenchmarkService::updateLists, this, [this](ListUpdate update) {
            log.add("updateLists:" + std::to_string(update.flags()));
            lists.push_back(update);
        });
        connect(s, &BenchmarkService::updateSystemInfo, this, [this](sysinf::Properties properties) {
            log.add("updateSystemInfo");
            systemInfo = properties;
        });
        connect(s, &BenchmarkService::loggedIn, this,
                [this](std::string user) { log.add("loggedIn:" + user); });
        connect(s, &BenchmarkService::loggedOut, this, [this] { log.add("loggedOut"); });
        connect(s, &BenchmarkService::signedUp, this, [this] { log.add("signedUp"); });
    }

    EventLog log;
    std::vector<ListUpdate> lists;
    sysinf::Properties systemInfo;

    bool acceptSynchronization = true;
    int surfaceWidth = 1280;
    int surfaceHeight = 720;
    GraphicsContext* graphicsContext = nullptr;
    std::function<void()> onShowMessage;
    std::function<void(const tfw::TestItem&, tfw::Descriptor*, GraphicsContext**)> onPrepareTest;

    const ListUpdate& lastLists() const { return lists.back(); }

private:
    BenchmarkService& m_service;
};

} // namespace svctest
