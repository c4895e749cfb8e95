#include "ServiceLayer/testexec/TestFwGateway.h"

#include "Common/MessageKeys.h"
#include "Common/BenchmarkException.h"

#include <zo/format.h>
#include <zo/log.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutexLocker>

#include <platform/module_symbols.h>

#include <dlfcn.h>

#include <cstring>
#include <exception>
#include <vector>

namespace {

void log(int severity, const std::string& text)
{
    zo::log::Logger::log(severity, text);
}

BenchmarkException cannotCreate(const char* text)
{
    return BenchmarkException(MessageKeys::STATUS_CANNOT_CREATE_TEST, text);
}

} // namespace

// --- Plug-in libraries ---------------------------------------------------------

bool isDebugConfiguration()
{
#ifdef QCL_DEBUG_CONFIGURATION
    return true;
#else
    return false;
#endif
}

bool isPluginLibraryFile(const QString& absolutePath, bool debugConfiguration)
{
    if (!absolutePath.endsWith(QLatin1String(".dll")) && !absolutePath.endsWith(QLatin1String(".so")) &&
        !absolutePath.endsWith(QLatin1String(".dylib")))
        return false;
    const QString fileName = absolutePath.mid(absolutePath.lastIndexOf(QLatin1Char('/')) + 1);
    const QString baseName = fileName.left(fileName.indexOf(QLatin1Char('.')));
    return baseName.endsWith(QLatin1String("_d")) == debugConfiguration;
}

int loadPluginLibraries(const QString& directory)
{
    return loadPluginLibraries(directory, isDebugConfiguration());
}

int loadPluginLibraries(const QString& directory, bool debugConfiguration)
{
    int loaded = 0;
    // No sorting: the order the file system lists the entries. Without
    // QDir::Hidden hidden entries are neither listed nor entered, and without
    // FollowSymlinks no link to a folder is entered.
    QDirIterator entries(directory, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo entry = entries.fileInfo();
        // Only regular files (or links to them): opening anything else, such
        // as a pipe, could block the loader.
        if (entry.isDir() || !entry.isFile())
            continue;
        const QString path = entry.absoluteFilePath();
        if (!isPluginLibraryFile(path, debugConfiguration))
            continue;
        // Each plug-in keeps its own copies of the framework and the engine
        // globals: its symbols are not made available to later modules.
        const std::string file = path.toStdString();
        if (dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            log(zo::log::kInfo, zo::format::str("%s sucessfully loaded", file));
            ++loaded;
        } else {
            const char* reason = dlerror();
            log(zo::log::kWarning, zo::format::str("failed to load: %s", file));
            log(zo::log::kDetail, zo::format::str("  reason: %s", reason ? reason : "unknown"));
        }
        // The handle is dropped on purpose: the library stays loaded until
        // the process ends, which keeps its factory findable.
    }
    return loaded;
}

TestFactoryFunction findTestFactory(const char* factoryMethod)
{
    const std::string exportName = std::string(tfw::kFactoryPrefix) + (factoryMethod ? factoryMethod : "");
    // The first module in load order that defines the factory itself.
    return reinterpret_cast<TestFactoryFunction>(platform::findModuleSymbol(exportName.c_str(), false));
}

tfw::TestBase* createTestFromFactory(TestFactoryFunction factory)
{
    if (!factory)
        return nullptr;
    TestFactoryResult created{nullptr, 0};
    try {
        created = factory();
    } catch (const std::exception& e) {
        log(zo::log::kError, zo::format::str("Test factory failed: %s", e.what()));
        return nullptr;
    } catch (...) {
        log(zo::log::kError, "Test factory failed: unknown error");
        return nullptr;
    }
    if (created.test && created.apiVersion != tfw::kTestApiVersion) {
        log(zo::log::kError, zo::format::str("API version mismatch: test: %s, factory: %s",
                                             created.apiVersion, tfw::kTestApiVersion));
        delete created.test; // the test's own virtual destructor: freed by its module
        return nullptr;
    }
    return created.test;
}

// --- TestFwGateway ---------------------------------------------------------------

TestFwGateway::TestFwGateway() = default;

TestFwGateway::~TestFwGateway()
{
    // The lender of the context may have deleted it by now: a test still
    // held is deleted without it.
    m_context = nullptr;
    releaseTest();
}

void TestFwGateway::loadPlugins(const std::string& pluginDirectory)
{
    if (loadPluginLibraries(QString::fromStdString(pluginDirectory)) <= 0)
        log(zo::log::kWarning, "No plugins were loaded.");
}

void TestFwGateway::createTest(const tfw::Descriptor& descriptor, GraphicsContext* context)
{
    m_testId = descriptor.testId();
    setFailure(std::string()); // held until the test reports its own result

    const TestFactoryFunction factory = findTestFactory(descriptor.factoryMethod().c_str());
    if (!factory) {
        setFailure(MessageKeys::STATUS_CANNOT_CREATE_TEST);
        throw cannotCreate("Cannot create test factory.");
    }

    std::unique_ptr<tfw::TestBase> created(createTestFromFactory(factory));
    // The previous test, without forgetting a cancel: one that came since
    // the previous release is this test's.
    deleteTest();
    if (!created) {
        setFailure(MessageKeys::STATUS_CANNOT_CREATE_TEST);
        throw cannotCreate("Cannot create test.");
    }
    {
        QMutexLocker lock(&m_mutex);
        m_test = std::move(created);
        m_context = context;
        if (m_cancelPending)
            m_test->cancel();
    }

    m_test->setGraphicsContext(context);
    m_test->setConfig(descriptor.toJsonString(false));

    bool initialized = false;
    std::string error;
    try {
        initialized = m_test->init();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown error during test initialization.";
    }
    if (!initialized) {
        releaseContext();
        if (!error.empty()) {
            log(zo::log::kError, zo::format::str("Test initialization failed: %s", error));
            setFailure(error);
        } else {
            try {
                takeResult(m_test->result());
            } catch (const std::exception& e) {
                setFailure(e.what());
            }
        }
        // The caller logs what it catches.
        if (m_test->isCancelled())
            throw cannotCreate("Test cancelled during initialization.");
        throw cannotCreate("Could not initialize test.");
    }
}

bool TestFwGateway::providesTest(const tfw::Descriptor& descriptor)
{
    return findTestFactory(descriptor.factoryMethod().c_str()) != nullptr;
}

float TestFwGateway::progress()
{
    QMutexLocker lock(&m_mutex);
    return m_test ? m_test->progress() : 0.0f;
}

void TestFwGateway::run()
{
    if (!m_test)
        throw cannotCreate("No test is loaded.");
    try {
        m_test->run();
        releaseContext();
        takeResult(m_test->result());
    } catch (const std::exception& e) {
        releaseContext();
        log(zo::log::kError, zo::format::str("Test run failed: %s", e.what()));
        setFailure(e.what());
    } catch (...) {
        releaseContext();
        log(zo::log::kError, "Test run failed: unknown error");
        setFailure("Unknown error during test run.");
    }
}

void TestFwGateway::cancel()
{
    QMutexLocker lock(&m_mutex);
    m_cancelPending = true;
    if (m_test)
        m_test->cancel();
}

tfw::ResultGroup TestFwGateway::resultGroup()
{
    return m_resultGroup;
}

void TestFwGateway::releaseTest()
{
    deleteTest(true);
}

void TestFwGateway::deleteTest(bool forgetCancel)
{
    std::unique_ptr<tfw::TestBase> test;
    GraphicsContext* context = nullptr;
    {
        // No poll reaches the test from here on, and after a release a
        // cancel is the next test's.
        QMutexLocker lock(&m_mutex);
        test = std::move(m_test);
        context = m_context;
        m_context = nullptr;
        if (forgetCancel)
            m_cancelPending = false;
    }
    if (!test)
        return;
    if (context)
        context->makeCurrent();
    test.reset();
    if (context)
        context->doneCurrent();
}

void TestFwGateway::releaseContext()
{
    if (m_context)
        m_context->doneCurrent();
}

void TestFwGateway::takeResult(const std::string& text)
{
    tfw::ResultGroup group;
    std::string error;
    if (!group.fromJsonString(text, &error)) {
        log(zo::log::kError, zo::format::str("Test result could not be read: %s", error));
        setFailure(error);
        return;
    }
    if (group.results().empty())
        group.addResult(tfw::failedResult(m_testId, "The test reported no results."));
    m_resultGroup = group;
}

void TestFwGateway::setFailure(const std::string& errorText)
{
    m_resultGroup = tfw::ResultGroup();
    m_resultGroup.addResult(tfw::failedResult(m_testId, errorText));
}
