#pragma once
// The plug-in host: the application's TestRunner.
//
// At start-up it loads every test plug-in library of this build configuration
// below the plug-in folder and keeps it loaded until the process ends. For
// each test it finds the factory "create_test_" + the descriptor's factory
// method among all modules of the process, creates the test object, checks
// its interface version, lends it the graphics context, hands it the
// descriptor JSON, initialises and runs it, and keeps its result group.
//
// Threads: the worker calls loadPlugins, createTest, run and resultGroup;
// progress and cancel may come from the GUI thread at any moment. The mutex
// guards only the replacement of the test object, progress and cancel: init
// and run are called outside it, so a cancel never waits for a test to end.
//
// The lent graphics context is current on the worker only while the test
// uses it: the host releases it when run returns and after a failed init,
// and deletes a test with its own context current (a test replaced by the
// next createTest, and releaseTest), then releases it. A test still held when
// the host is destroyed is deleted without its context, whose lender may have
// deleted it by then: the worker calls releaseTest after each test.
//
// The result group is never lost: after every createTest it holds one FAILED
// result for the test until the test reports its own, and result JSON that
// cannot be read, or that holds no result, becomes one FAILED result of the
// test with the reading error.

#include "Common/TestRunner.h"

#include <testfw/testbase.h>
#include <tfw/descriptor.h>
#include <tfw/result.h>

#include <QMutex>
#include <QString>

#include <memory>
#include <string>

class TestFwGateway : public TestRunner {
public:
    TestFwGateway();
    ~TestFwGateway() override;
    TestFwGateway(const TestFwGateway&) = delete;
    TestFwGateway& operator=(const TestFwGateway&) = delete;

    // Logs "No plugins were loaded." when none loaded; never throws.
    void loadPlugins(const std::string& pluginDirectory) override;
    // Throws BenchmarkException ("STATUS_CANNOT_CREATE_TEST") with
    // "Cannot create test factory.", "Cannot create test.",
    // "Could not initialize test." or, when a cancel stopped the test's
    // initialisation (its results then say CANCELLED),
    // "Test cancelled during initialization.". A cancel that comes after
    // the previous test's release (releaseTest) reaches the test as soon as
    // it exists, also one that came before createTest began or while the
    // factory was making the test.
    void createTest(const tfw::Descriptor& descriptor, GraphicsContext* context) override;
    // 0.0 without a test.
    float progress() override;
    // Blocks until the test ends; throws "No test is loaded." without a test.
    void run() override;
    // Sets the test's cancelled flag and calls its cancel hook; the next test
    // that createTest makes gets it too, unless releaseTest comes first.
    void cancel() override;
    tfw::ResultGroup resultGroup() override;
    void releaseTest() override;
    bool providesTest(const tfw::Descriptor& descriptor) override;

private:
    // Replaces the held group with the test's result JSON (see above).
    void takeResult(const std::string& text);
    // The held group becomes one FAILED result of the current test.
    void setFailure(const std::string& errorText);

    // Releases the context lent to the held test, when there is one.
    void releaseContext();
    // Deletes the held test with its context current (see above); with
    // forgetCancel, a cancel that came before is dropped with it.
    void deleteTest(bool forgetCancel = false);

    std::unique_ptr<tfw::TestBase> m_test; // deleted through its virtual destructor
    GraphicsContext* m_context = nullptr;  // lent to m_test; not owned
    tfw::ResultGroup m_resultGroup;
    QMutex m_mutex;
    std::string m_testId;
    bool m_cancelPending = false; // since the last releaseTest; guarded by m_mutex
};

// Whether a plug-in folder entry belongs to the build configuration: the path
// ends in ".dll", ".so" or ".dylib", and the file's base name (up to its first
// '.') ends in "_d" exactly for the debug configuration. Case-sensitive.
bool isPluginLibraryFile(const QString& absolutePath, bool debugConfiguration);

// Whether this build is the debug configuration.
bool isDebugConfiguration();

// Loads every plug-in library of the configuration found in the folder and
// its subfolders (hidden entries skipped, links to folders not followed,
// only regular files), each with its own symbols (RTLD_LOCAL), never
// unloaded. Returns how many loaded.
int loadPluginLibraries(const QString& directory);
int loadPluginLibraries(const QString& directory, bool debugConfiguration);

// "create_test_" + factoryMethod from the first module of the process (in
// load order, the program first) that defines it; null when none does.
TestFactoryFunction findTestFactory(const char* factoryMethod);

// Calls the factory. A test of another interface version is logged, deleted
// and null is returned; so is a factory that throws.
tfw::TestBase* createTestFromFactory(TestFactoryFunction factory);
