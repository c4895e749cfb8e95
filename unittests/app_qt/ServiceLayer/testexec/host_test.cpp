// The plug-in host (TestFwGateway) with small fake plug-ins built in this
// tree, for the cases that the real plug-ins cannot show: another interface
// version, no object, a duplicate factory, failing steps and unreadable
// results. The tests are written so that they also hold when the whole
// program runs in one process (modules loaded by earlier tests stay).

#include "host_support.h"

#include "ServiceLayer/testexec/TestFwGateway.h"

#include <testfw/testbase.h>
#include <tfw/result.h>

#include <zo/log.h>

#include <gtest/gtest.h>
#include <qcltest/wait.h>

#include <QTemporaryDir>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>

using namespace testexec;

// A factory of the program itself: the program comes first in the module
// list, so it wins over the plug-in "a" that exports the same name.
namespace {
class ProgramTest : public tfw::TestBase {
public:
    void run() override {}
    std::string result() override { return "{\"results\": []}"; }
};
} // namespace

extern "C" __attribute__((visibility("default"))) TestFactoryResult create_test_testexec_shadowed()
{
    return TestFactoryResult{new ProgramTest, tfw::kTestApiVersion};
}

// Factories of the program whose test's loading ends as the plug-ins' do
// when it finds itself cancelled (no loading at all, so that whether a cancel
// reached it shows at once); the second makes its test only once the case
// has called the host's cancel: a cancel that comes while the host is still
// creating the test.
namespace {
std::atomic<bool> g_factoryEntered{false};
std::atomic<bool> g_cancelCalled{false};

class LoadsUnlessCancelled : public tfw::TestBase {
public:
    bool init() override { return !isCancelled(); }
    void run() override {}
    std::string result() override { return "{\"results\": []}"; }
};
} // namespace

extern "C" __attribute__((visibility("default"))) TestFactoryResult create_test_testexec_cancellable()
{
    return TestFactoryResult{new LoadsUnlessCancelled, tfw::kTestApiVersion};
}

extern "C" __attribute__((visibility("default"))) TestFactoryResult create_test_testexec_after_cancel()
{
    g_factoryEntered = true;
    qcltest::waitFor([] { return g_cancelCalled.load(); });
    return create_test_testexec_cancellable();
}

namespace {

class NoSurface : public GraphicsContext {
public:
    bool makeCurrent() override { return true; }
    bool doneCurrent() override { return true; }
    bool swapBuffers() override { return true; }
    bool isAvailable() override { return false; }
    int majorVersion() override { return -1; }
    int minorVersion() override { return -1; }
    bool hasProfile(int) override { return false; }
};

bool hasLine(zo::ScopedLogCapture& capture, const std::string& line)
{
    return capture.sink().contains(line);
}

int countLines(zo::ScopedLogCapture& capture, const std::string& line)
{
    const std::vector<std::string> lines = capture.sink().lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The one FAILED result that stands for a test that could not be created.
void expectPlaceholder(TestFwGateway& gateway, const std::string& testId)
{
    const tfw::ResultGroup group = gateway.resultGroup();
    ASSERT_EQ(group.results().size(), 1u);
    const tfw::Result& r = group.results().front();
    EXPECT_EQ(r.testId(), testId);
    EXPECT_EQ(r.resultId(), testId);
    EXPECT_EQ(r.status(), tfw::FAILED);
    EXPECT_EQ(r.score(), -1.0);
    EXPECT_EQ(r.errorString(), "STATUS_CANNOT_CREATE_TEST");
}

// One result with this status and error text (of the test, when named).
void expectOnlyResult(TestFwGateway& gateway, tfw::ResultStatus status, const std::string& error,
                      const std::string& testId = std::string())
{
    const tfw::ResultGroup group = gateway.resultGroup();
    ASSERT_EQ(group.results().size(), 1u);
    if (!testId.empty())
        EXPECT_EQ(group.results()[0].testId(), testId);
    EXPECT_EQ(group.results()[0].status(), status);
    EXPECT_EQ(group.results()[0].errorString(), error);
}

// One FAILED result of the test with this error text.
void expectFailure(TestFwGateway& gateway, const std::string& testId, const std::string& error)
{
    expectOnlyResult(gateway, tfw::FAILED, error, testId);
}

double runQuick(TestFwGateway& gateway, const std::string& factory)
{
    gateway.createTest(descriptorFor("quick", factory), nullptr);
    gateway.run();
    return gateway.resultGroup().results().at(0).score();
}

} // namespace

TEST(PluginHost, BeforeTheFirstTest)
{
    TestFwGateway gateway;
    EXPECT_EQ(gateway.progress(), 0.0f);
    gateway.cancel();
    expectCannotCreate([&] { gateway.run(); }, "No test is loaded.");
    EXPECT_TRUE(gateway.resultGroup().results().empty());
}

TEST(PluginHost, NoPluginsAndNoFactory)
{
    QTemporaryDir empty;
    TestFwGateway gateway;
    for (const QString& folder : {empty.path(), empty.path() + "/missing"}) {
        zo::ScopedLogCapture capture;
        gateway.loadPlugins(folder.toStdString());
        const std::vector<zo::log::Message> messages = capture.sink().messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].severity(), 4);
        EXPECT_EQ(messages[0].full(), "No plugins were loaded.");
    }
    EXPECT_FALSE(gateway.providesTest(descriptorFor("t_missing", "testexec_nowhere")));
    expectCannotCreate([&] { gateway.createTest(descriptorFor("t_missing", "testexec_nowhere"), nullptr); },
                       "Cannot create test factory.");
    expectPlaceholder(gateway, "t_missing");
}

TEST(PluginHost, CreatesInitialisesAndRunsATestWithItsDescriptorAndContext)
{
    ASSERT_EQ(loadPluginLibraries(fakeFolder("a")), 1);
    TestFwGateway gateway;
    NoSurface surface;
    // A loaded plug-in provides the test before any is created.
    EXPECT_TRUE(gateway.providesTest(descriptorFor("fake_run", "testexec_fake_a")));
    gateway.createTest(descriptorFor("fake_run", "testexec_fake_a"), &surface);
    gateway.run();
    const tfw::ResultGroup group = gateway.resultGroup();
    ASSERT_EQ(group.results().size(), 1u);
    const tfw::Result& r = group.results()[0];
    EXPECT_EQ(r.testId(), "fake_run"); // the test read its descriptor
    EXPECT_EQ(r.status(), tfw::OK);
    EXPECT_EQ(r.unit(), "a");
    EXPECT_EQ(group.flags(), std::vector<std::string>{"graphics:yes"});
}

TEST(PluginHost, AnotherInterfaceVersionIsRefusedAndBothTestsAreDeleted)
{
    ASSERT_EQ(loadPluginLibraries(fakeFolder("a")), 1);
    ASSERT_EQ(loadPluginLibraries(fakeFolder("api4")), 1);
    TestFwGateway gateway;
    gateway.createTest(descriptorFor("previous", "testexec_fake_a"), nullptr);

    zo::ScopedLogCapture capture;
    expectCannotCreate([&] { gateway.createTest(descriptorFor("t_old", "testexec_fake_api4"), nullptr); },
                       "Cannot create test.");
    int mismatchLines = 0;
    for (const zo::log::Message& m : capture.sink().messages()) {
        if (m.full().rfind("API version mismatch", 0) == 0) {
            ++mismatchLines;
            EXPECT_EQ(m.full(), "API version mismatch: test: 4, factory: 5");
            EXPECT_EQ(m.severity(), 5);
        }
    }
    EXPECT_EQ(mismatchLines, 1);
    EXPECT_EQ(countLines(capture, "fake test destroyed: api4"), 1);
    EXPECT_EQ(countLines(capture, "fake test destroyed: a"), 1);
    expectPlaceholder(gateway, "t_old");
    EXPECT_EQ(gateway.progress(), 0.0f);
    expectCannotCreate([&] { gateway.run(); }, "No test is loaded.");
}

TEST(PluginHost, AFactoryWithoutAnObject)
{
    ASSERT_EQ(loadPluginLibraries(fakeFolder("a")), 1);
    ASSERT_EQ(loadPluginLibraries(fakeFolder("null")), 1);
    TestFwGateway gateway;
    gateway.createTest(descriptorFor("previous", "testexec_fake_a"), nullptr);
    zo::ScopedLogCapture capture;
    expectCannotCreate([&] { gateway.createTest(descriptorFor("t_null", "testexec_fake_null"), nullptr); },
                       "Cannot create test.");
    EXPECT_FALSE(capture.sink().containsPart("API version mismatch"));
    EXPECT_TRUE(hasLine(capture, "fake test destroyed: a"));
    expectPlaceholder(gateway, "t_null");
}

TEST(PluginHost, AMissingFactoryKeepsThePreviousTest)
{
    ASSERT_EQ(loadPluginLibraries(fakeFolder("a")), 1);
    TestFwGateway gateway;
    gateway.createTest(descriptorFor("previous", "testexec_fake_a", "block"), nullptr);
    zo::ScopedLogCapture capture;
    expectCannotCreate([&] { gateway.createTest(descriptorFor("t_gone", "testexec_gone"), nullptr); },
                       "Cannot create test factory.");
    EXPECT_FALSE(capture.sink().containsPart("fake test destroyed"));
    expectPlaceholder(gateway, "t_gone");
    gateway.cancel(); // reaches the previous test, which is still held
    gateway.run();
    EXPECT_EQ(gateway.resultGroup().results().at(0).status(), tfw::CANCELLED);
}

TEST(PluginHost, FailedInitialisationKeepsWhatTheTestReported)
{
    ASSERT_EQ(loadPluginLibraries(fakeFolder("a")), 1);
    TestFwGateway gateway;
    expectCannotCreate(
        [&] { gateway.createTest(descriptorFor("t_init", "testexec_fake_a", "initfail"), nullptr); },
        "Could not initialize test.");
    expectFailure(gateway, "t_init", "fake init failed");
    EXPECT_EQ(gateway.resultGroup().configuration(), "fake a");

    // An exception out of init becomes the test's FAILED result.
    expectCannotCreate(
        [&] { gateway.createTest(descriptorFor("t_throw", "testexec_fake_a", "initthrow"), nullptr); },
        "Could not initialize test.");
    expectFailure(gateway, "t_throw", "fake init threw");
}

TEST(PluginHost, WhatTheHostReceivesIsNeverLost)
{
    ASSERT_EQ(loadPluginLibraries(fakeFolder("a")), 1);
    struct Case {
        const char* mode;
        const char* error; // empty: any non-empty reading error
    };
    const Case cases[] = {
        {"badjson", ""},
        {"noresults", "The test reported no results."},
        {"runthrow", "fake run threw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TestFwGateway gateway;
        gateway.createTest(descriptorFor("t_lost", "testexec_fake_a", c.mode), nullptr);
        gateway.run();
        const tfw::ResultGroup group = gateway.resultGroup();
        ASSERT_EQ(group.results().size(), 1u);
        EXPECT_EQ(group.results()[0].testId(), "t_lost");
        EXPECT_EQ(group.results()[0].resultId(), "t_lost");
        EXPECT_EQ(group.results()[0].status(), tfw::FAILED);
        if (*c.error) {
            EXPECT_EQ(group.results()[0].errorString(), c.error);
        } else {
            EXPECT_FALSE(group.results()[0].errorString().empty());
        }
    }
}

TEST(PluginHost, CancelFromAnotherThreadWhileRunBlocks)
{
    ASSERT_EQ(loadPluginLibraries(fakeFolder("a")), 1);
    TestFwGateway gateway;
    gateway.createTest(descriptorFor("t_block", "testexec_fake_a", "block"), nullptr);
    qcltest::BoundedThread worker([&] { gateway.run(); });
    // The test reports progress once it runs; until then a cancel could
    // only be noticed later, which is not what this case shows.
    EXPECT_TRUE(qcltest::waitFor([&] { return gateway.progress() > 0.0f; })) << "the test never ran";
    gateway.cancel();
    worker.join();
    expectOnlyResult(gateway, tfw::CANCELLED, "onCancel:1");
}

TEST(PluginHost, CancelFromAnotherThreadWhileInitBlocksEndsTheLoadingAsCancelled)
{
    ASSERT_EQ(loadPluginLibraries(fakeFolder("a")), 1);
    TestFwGateway gateway;
    qcltest::BoundedThread worker([&] {
        expectCannotCreate(
            [&] { gateway.createTest(descriptorFor("t_load", "testexec_fake_a", "initblock"), nullptr); },
            "Test cancelled during initialization.");
    });
    EXPECT_TRUE(qcltest::waitFor([&] { return gateway.progress() > 0.0f; })) << "the test never loaded";
    gateway.cancel();
    worker.join();
    expectOnlyResult(gateway, tfw::CANCELLED, "Test cancelled");
}

TEST(PluginHost, ACancelWhileTheFactoryMakesTheTestReachesItsLoading)
{
    TestFwGateway gateway;
    qcltest::BoundedThread worker([&] {
        expectCannotCreate(
            [&] { gateway.createTest(descriptorFor("t_made", "testexec_after_cancel"), nullptr); },
            "Test cancelled during initialization.");
    });
    ASSERT_TRUE(qcltest::waitFor([] { return g_factoryEntered.load(); }));
    gateway.cancel();
    g_cancelCalled = true;
    worker.join();
}

// A key comes just before the previous test is released, or just after it
// and before the next test is created: only the second is the next test's.
TEST(PluginHost, ACancelReachesTheNextTestOnlyWhenItCameAfterTheRelease)
{
    for (const bool afterRelease : {false, true}) {
        SCOPED_TRACE(afterRelease ? "after the release" : "before the release");
        TestFwGateway gateway;
        gateway.createTest(descriptorFor("t_first", "testexec_cancellable"), nullptr);
        gateway.run();
        if (!afterRelease)
            gateway.cancel();
        gateway.releaseTest();
        if (afterRelease)
            gateway.cancel();
        const tfw::Descriptor next = descriptorFor("t_next", "testexec_cancellable");
        if (afterRelease) {
            expectCannotCreate([&] { gateway.createTest(next, nullptr); },
                               "Test cancelled during initialization.");
        } else {
            EXPECT_NO_THROW(gateway.createTest(next, nullptr));
        }
    }
}

TEST(PluginHost, TheFirstModuleWithTheFactoryWins)
{
    ASSERT_EQ(loadPluginLibraries(fakeFolder("a")), 1);
    ASSERT_EQ(loadPluginLibraries(fakeFolder("b")), 1);
    // The program itself comes first.
    EXPECT_EQ(findTestFactory("testexec_shadowed"), &create_test_testexec_shadowed);
    // Of two plug-ins, the one loaded first.
    TestFwGateway gateway;
    gateway.createTest(descriptorFor("t_dup", "testexec_dup"), nullptr);
    gateway.run();
    EXPECT_EQ(gateway.resultGroup().results().at(0).unit(), "a");
    EXPECT_EQ(findTestFactory("testexec_no_such_factory"), nullptr);
}

TEST(PluginHost, PluginsKeepTheirSymbolsAndGlobalsApart)
{
    ASSERT_EQ(loadPluginLibraries(fakeFolder("a")), 1);
    ASSERT_EQ(loadPluginLibraries(fakeFolder("b")), 1);
    // Loaded with their own symbols: nothing reaches the global scope, yet
    // the host finds every factory.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "create_test_testexec_fake_b"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "testexec_engine_global"), nullptr);
    ASSERT_NE(findTestFactory("testexec_fake_b"), nullptr);

    // Both plug-ins count their runs in a global of the same name.
    TestFwGateway gateway;
    const double a1 = runQuick(gateway, "testexec_fake_a");
    const double b1 = runQuick(gateway, "testexec_fake_b");
    const double a2 = runQuick(gateway, "testexec_fake_a");
    const double b2 = runQuick(gateway, "testexec_fake_b");
    EXPECT_EQ(a2, a1 + 1.0);
    EXPECT_EQ(b2, b1 + 1.0);
}
