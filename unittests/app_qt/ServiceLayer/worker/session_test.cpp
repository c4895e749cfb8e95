// Benchmark sessions: the battery pre-check, the stored session and results,
// the run of one test with its environment and loading screen, skip, stop and
// the failures that must not lose a result.

#include <qcltest/service_fixture.h>

#include "ServiceLayer/session/TestMode.h"

#include <gtest/gtest.h>

using namespace svctest;

class Session : public ServiceFixture {};

TEST_F(Session, AnEmptyListStoresAFinishedSessionWithoutResults)
{
    startReady();
    selectOnly({});
    runSession();
    ASSERT_TRUE(waitFor([this] { return gui->log.has("showResults"); }));
    const ListUpdate& lists = gui->lastLists();
    EXPECT_EQ(lists.flags(), 0x38);
    ASSERT_EQ(lists.sessions().size(), 1u);
    EXPECT_TRUE(lists.sessions()[0].isFinished());
    EXPECT_EQ(lists.sessions()[0].configurationName(), "Test GPU");
    EXPECT_EQ(lists.selectedSession(), 0);
    EXPECT_TRUE(shownResults(lists).empty());
    EXPECT_TRUE(config->scriptedRunner->descriptors().empty());
}

TEST_F(Session, TwoSessionsInOneMillisecondKeepTheirIdsApart)
{
    // The clock stands still: no test, so no loading screen waits on it.
    startReady();
    selectOnly({});
    runSession();
    runSession();
    ASSERT_TRUE(waitFor([this] { return gui->log.count("showResults") == 2; }));
    std::vector<int64_t> ids;
    for (const tfw::Session& session : gui->lastLists().sessions())
        ids.push_back(session.sessionId());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{clock.now(), clock.now() + 1}));
}

TEST_F(Session, RunsTheTestInItsEnvironmentAndStoresItsResult)
{
    startReady();
    selectOnly({"t_a"});
    runSession();

    ASSERT_EQ(config->scriptedRunner->descriptors().size(), 1u);
    const tfw::Descriptor descriptor = config->scriptedRunner->descriptors()[0];
    EXPECT_EQ(descriptor.env().readPath(), config->dataPath() + "/prefix_t_a/");
    EXPECT_EQ(descriptor.env().writePath(), config->appDataPath() + "/");
    EXPECT_EQ(descriptor.env().compute().configIndex(), 0);
    // The size of the run surface comes from the GUI.
    EXPECT_EQ(descriptor.env().width(), 1280);
    EXPECT_EQ(descriptor.env().height(), 720);

    // The loading screen is kept for 2000 ms, then the test shows and runs at
    // time-critical priority inside the session environment.
    EXPECT_EQ(clock.sleeps(), std::vector<qint64>{2000});
    EXPECT_TRUE(gui->log.has("prepareTest:t_a:Test GPU"));
    EXPECT_EQ(config->scriptedRunner->priorities(),
              std::vector<QThread::Priority>{QThread::TimeCriticalPriority});
    EXPECT_EQ(config->scriptedRunner->testModeActive(), std::vector<bool>{true});
    EXPECT_FALSE(TestMode::instance().isActive());
    EXPECT_TRUE(capture.sink().contains("Running test: t_a"));
    // The test is deleted on the worker once its result is taken.
    EXPECT_GT(config->scriptedRunner->events.indexOf("release:t_a"),
              config->scriptedRunner->events.indexOf("ran:t_a"));

    const std::map<std::string, tfw::Result> results = shownResults(gui->lastLists());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.at("t_a").status(), tfw::OK);
    EXPECT_EQ(results.at("t_a").score(), 100.0);
    ASSERT_EQ(gui->lastLists().resultGroups().size(), 3u);
    EXPECT_EQ(gui->lastLists().resultGroups()[0][0].configurationName(), "Test GPU");
    EXPECT_TRUE(gui->log.has("showResults"));
}

struct ResolutionCase {
    const char* name;
    int width;
    int height;
    bool applied;
};

class CustomResolution : public ServiceFixture, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(CustomResolution, IsAddedToEveryLaterDescriptorOnlyWithBothSides)
{
    startReady();
    service->setCustomResolution(GetParam().width, GetParam().height);
    selectOnly({"t_a", "t_b"});
    runSession();
    ASSERT_EQ(config->scriptedRunner->descriptors().size(), 2u);
    for (const tfw::Descriptor& descriptor : config->scriptedRunner->descriptors()) {
        EXPECT_EQ(descriptor.hasRawConfig("test_width"), GetParam().applied);
        EXPECT_EQ(descriptor.hasRawConfig("virtual_resolution"), GetParam().applied);
        if (GetParam().applied) {
            EXPECT_EQ(descriptor.rawConfigNumber("test_width"), GetParam().width);
            EXPECT_EQ(descriptor.rawConfigNumber("test_height"), GetParam().height);
            EXPECT_TRUE(descriptor.rawConfigBool("virtual_resolution"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CustomResolution,
                         ::testing::Values(ResolutionCase{"WidthOnly", 1280, 0, false},
                                           ResolutionCase{"None", 0, 0, false},
                                           ResolutionCase{"Both", 1280, 720, true}),
                         CaseName());

struct BatteryCase {
    const char* name;
    bool mains;
    bool screen;
    std::string refusal; // empty: the session runs
    int screenChecks;
};

class BatteryTests : public ServiceFixture, public ::testing::WithParamInterface<BatteryCase> {};

TEST_P(BatteryTests, RunOnlyOnBatteryWithTheBuiltInScreen)
{
    config->tests = {{"bat_1", "group_a", 1, {"battery"}}, {"t_a"}, {"bat_2", "group_a", 2, {"battery"}}};
    for (const ListedTest& test : config->tests)
        config->addDescriptor(test.name);
    mainsOnline = GetParam().mains;
    screenUsable = GetParam().screen;
    startReady();
    runSession(true);

    if (GetParam().refusal.empty()) {
        EXPECT_EQ(shownResults(gui->lastLists()).size(), 3u);
        EXPECT_TRUE(gui->log.has("showResults"));
    } else {
        EXPECT_TRUE(gui->log.has("reportError:" + GetParam().refusal + ":"));
        EXPECT_FALSE(gui->log.has("showResults"));
        EXPECT_FALSE(gui->log.has("updateLists:56"));
        EXPECT_TRUE(config->scriptedRunner->descriptors().empty());
    }
    EXPECT_EQ(screenChecks, GetParam().screenChecks);
}

INSTANTIATE_TEST_SUITE_P(Cases, BatteryTests,
                         ::testing::Values(BatteryCase{"MainsConnected", true, true, "BatteryConnected", 0},
                                           BatteryCase{"ExternalScreen", false, false, "PrimaryScreen", 1},
                                           BatteryCase{"OnBattery", false, true, "", 2}),
                         CaseName());

TEST_F(Session, AListWithoutBatteryTestsChecksNothing)
{
    mainsOnline = true;
    screenUsable = false;
    startReady();
    runSession(true);
    EXPECT_EQ(shownResults(gui->lastLists()).size(), 3u);
    EXPECT_EQ(screenChecks, 0);
}

// When the key comes for the second test: while its page is prepared,
// while it is created, during the loading screen's wait, while it runs.
enum class Moment { Preparing, Creating, LoadingWait, Running };

struct InterruptCase {
    const char* name;
    bool skip;
    Moment moment;
};

class Interrupt : public ServiceFixture, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(Interrupt, DuringTheSecondOfThreeTests)
{
    const InterruptCase c = GetParam();
    startReady();
    ScriptedRunner& runner = *config->scriptedRunner;
    const auto press = [&] {
        if (c.skip)
            service->skipTest();
        else
            service->stopTests();
    };
    gui->onPrepareTest = [&](const tfw::TestItem& item, tfw::Descriptor*, GraphicsContext**) {
        if (item.testId() != "t_b")
            return;
        if (c.moment == Moment::Preparing)
            press();
        if (c.moment == Moment::LoadingWait)
            loadingWait.hold();
    };
    if (c.moment == Moment::Creating)
        runner.behaviours["t_b"] = ScriptedRunner::BlocksInCreate;
    if (c.moment == Moment::Running)
        runner.behaviours["t_b"] = ScriptedRunner::BlocksInRun;
    service->runAllTests();
    if (c.moment == Moment::Creating) {
        ASSERT_TRUE(waitFor([&] { return runner.events.has("creating:t_b"); }));
        press();
        runner.createGate.open();
    } else if (c.moment == Moment::LoadingWait) {
        ASSERT_TRUE(waitFor([&] { return loadingWait.waiting(); }));
        press();
    } else if (c.moment == Moment::Running) {
        ASSERT_TRUE(waitFor([&] { return runner.events.has("run:t_b"); }));
        press();
    }
    ASSERT_TRUE(waitFor([this] { return service->state() == BenchmarkService::Ready; }));

    const bool created = c.moment != Moment::Preparing;
    EXPECT_EQ(runner.events.has("create:t_b"), created);
    if (c.moment == Moment::Creating) {
        // The cancel reached the previous test; it is repeated for the new one
        // right after its creation.
        EXPECT_TRUE(runner.events.has("cancel:t_a"));
        EXPECT_LT(runner.events.indexOf("create:t_b"), runner.events.indexOf("cancel:t_b"));
    }
    if (created) {
        EXPECT_TRUE(runner.events.has("cancel:t_b"));
    }
    // The key ends the wait at once.
    if (c.moment == Moment::LoadingWait) {
        EXPECT_TRUE(loadingWait.endedByWake());
    }
    // A test stopped before its run keeps no loading screen (a test that is
    // not created none at all), is not shown and does not run in the session
    // environment; its run only collects its result.
    const bool shown = c.moment == Moment::Running;
    const int shownTests = 1 + (shown ? 1 : 0) + (c.skip ? 1 : 0);
    EXPECT_EQ(clock.sleeps(), std::vector<qint64>(shownTests, 2000));
    EXPECT_EQ(gui->log.count("showBenchmark"), shownTests);
    std::vector<bool> testMode{true};
    if (created)
        testMode.push_back(shown);
    if (c.skip)
        testMode.push_back(true);
    EXPECT_EQ(runner.testModeActive(), testMode);

    const std::map<std::string, tfw::Result> results = shownResults(gui->lastLists());
    EXPECT_EQ(results.at("t_a").status(), tfw::OK);
    EXPECT_EQ(results.at("t_b").status(), tfw::CANCELLED);
    EXPECT_EQ(results.count("t_c"), c.skip ? 1u : 0u);
    // The key reaches no later test.
    if (c.skip) {
        EXPECT_EQ(results.at("t_c").status(), tfw::OK);
    }
    EXPECT_EQ(runner.events.has("create:t_c"), c.skip);
    ASSERT_EQ(gui->lastLists().sessions().size(), 1u);
    EXPECT_TRUE(gui->lastLists().sessions()[0].isFinished());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Interrupt,
    ::testing::Values(InterruptCase{"SkipWhilePreparing", true, Moment::Preparing},
                      InterruptCase{"StopWhilePreparing", false, Moment::Preparing},
                      InterruptCase{"SkipWhileCreating", true, Moment::Creating},
                      InterruptCase{"StopWhileCreating", false, Moment::Creating},
                      InterruptCase{"SkipDuringTheLoadingWait", true, Moment::LoadingWait},
                      InterruptCase{"StopDuringTheLoadingWait", false, Moment::LoadingWait},
                      InterruptCase{"SkipWhileRunning", true, Moment::Running},
                      InterruptCase{"StopWhileRunning", false, Moment::Running}),
    CaseName());

// A stop that comes once a session has ended (a late key as the page goes)
// reaches no test of the next session.
TEST_F(Session, AStopAfterASessionsEndReachesNoTestOfTheNext)
{
    startReady();
    selectOnly({"t_a"});
    runSession();
    service->stopTests();
    runSession();
    const std::map<std::string, tfw::Result> results = shownResults(gui->lastLists());
    EXPECT_EQ(results.at("t_a").status(), tfw::OK);
    EXPECT_EQ(config->scriptedRunner->testModeActive(), (std::vector<bool>{true, true}));
}

namespace {

// No line of the log and no stored text names a compiled-in resource.
void expectNoResourcePath(zo::ScopedLogCapture& capture, const std::map<std::string, tfw::Result>& results)
{
    for (const std::string& line : capture.sink().lines())
        EXPECT_FALSE(namesResource(line)) << line;
    for (const auto& result : results)
        EXPECT_FALSE(namesResource(result.second.errorString())) << result.first;
}

} // namespace

// A listed test that no plug-in of this build provides is shown as not
// available on the device (as an incompatible test is), is never selected,
// not by its own box nor by its group, and never runs.
TEST_F(Session, TestsWithoutAPlugInAreListedAsNotAvailableAndNeverRun)
{
    // The real plug-in host over an empty plug-in folder.
    config->realRunner = true;
    startReady();
    EXPECT_TRUE(capture.sink().contains("No plugins were loaded."));
    for (const char* id : {"t_a", "t_b", "t_c"})
        EXPECT_TRUE(capture.sink().contains(std::string("Test ") + id +
                                            " is not available in this build: no plug-in provides it"));
    selectOnly({"t_a", "t_b"});
    service->setGroupSelection("group_a", true);
    runSession(true);

    for (const auto& item : testItems(gui->lastLists())) {
        EXPECT_FALSE(item.second.isAvailable()) << item.first;
        EXPECT_FALSE(item.second.isSelected()) << item.first;
        EXPECT_EQ(item.second.incompatibleText(), "NotInThisBuild") << item.first;
    }
    const std::map<std::string, tfw::Result> results = shownResults(gui->lastLists());
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(gui->log.has("prepareTest:t_a:Test GPU"));
    EXPECT_FALSE(capture.sink().containsPart("Running test:"));
    expectNoResourcePath(capture, results);
}

TEST_F(Session, OnlyTheTestWithoutAPlugInStaysOutOnEveryConfiguration)
{
    build();
    config->scriptedRunner->behaviours["t_b"] = ScriptedRunner::WithoutPlugin;
    service->start();
    ASSERT_TRUE(waitFor([this] { return gui->log.has("showHome"); }));
    std::map<std::string, tfw::TestItem> items = testItems(gui->lastLists());
    EXPECT_TRUE(items["t_a"].isAvailable());
    EXPECT_FALSE(items["t_b"].isAvailable());
    EXPECT_EQ(items["t_b"].incompatibleText(), "NotInThisBuild");
    EXPECT_FALSE(items["t_b"].isSelected());
    EXPECT_TRUE(items["t_c"].isAvailable());

    // Choosing the configuration again does not bring it back; without a
    // configuration it still says why.
    service->selectConfiguration(-1);
    ASSERT_TRUE(waitFor([this] { return gui->lastLists().selectedConfiguration() == -1; }));
    EXPECT_EQ(testItems(gui->lastLists())["t_b"].incompatibleText(), "NotInThisBuild");
    EXPECT_EQ(testItems(gui->lastLists())["t_a"].incompatibleText(), "NotSupported");
    service->selectConfiguration(0);
    ASSERT_TRUE(waitFor([this] { return gui->lastLists().selectedConfiguration() == 0; }));
    items = testItems(gui->lastLists());
    EXPECT_FALSE(items["t_b"].isAvailable());
    EXPECT_EQ(items["t_b"].incompatibleText(), "NotInThisBuild");

    selectOnly({"t_a", "t_b", "t_c"});
    runSession(true);
    const std::map<std::string, tfw::Result> results = shownResults(gui->lastLists());
    EXPECT_EQ(results.size(), 2u);
    EXPECT_EQ(results.count("t_b"), 0u);
    EXPECT_FALSE(config->scriptedRunner->events.has("create:t_b"));
}

// A descriptor that goes after the list was built: the test still stores a
// FAILED result of its own, whose text names no compiled-in resource.
TEST_F(Session, ATestWhoseDescriptorWentStoresAFailedResultOfItsOwn)
{
    startReady();
    ASSERT_TRUE(testItems(gui->lastLists())["t_b"].isAvailable());
    QFile::remove(QString::fromStdString(config->configPath() + "/t_b.json"));
    selectOnly({"t_a", "t_b"});
    runSession();

    const std::map<std::string, tfw::Result> results = shownResults(gui->lastLists());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results.at("t_a").status(), tfw::OK);
    EXPECT_EQ(results.at("t_b").status(), tfw::FAILED);
    EXPECT_EQ(results.at("t_b").testId(), "t_b");
    EXPECT_EQ(results.at("t_b").errorString(), "This build has no descriptor of the test \"t_b\".");
    EXPECT_EQ(clock.sleeps(), (std::vector<qint64>{2000, 2000}));
    EXPECT_EQ(config->scriptedRunner->descriptors().size(), 1u);
    expectNoResourcePath(capture, results);
}

TEST_F(Session, ATestWithoutDescriptorIsNotAvailable)
{
    QFile::remove(QString::fromStdString(config->configPath() + "/t_b.json"));
    startReady();
    const tfw::TestItem item = testItems(gui->lastLists())["t_b"];
    EXPECT_FALSE(item.isAvailable());
    EXPECT_EQ(item.incompatibleText(), "NotInThisBuild");
    EXPECT_TRUE(capture.sink().contains("Test t_b is not available in this build: no plug-in provides it"));
    expectNoResourcePath(capture, {});
}

TEST_F(Session, WithoutASelectedConfigurationTheRequestIsReported)
{
    startReady();
    service->selectConfiguration(-1);
    ASSERT_TRUE(waitFor([this] { return gui->lastLists().flags() == 0x03; }));
    EXPECT_EQ(gui->lastLists().selectedConfiguration(), -1);
    runSession(true);
    EXPECT_TRUE(gui->log.has("reportError:BenchmarkError:No configuration selected."));
    EXPECT_FALSE(gui->log.has("quit"));
    EXPECT_FALSE(gui->log.has("showResults"));
}

class StopWhileRunning : public ServiceFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(StopWhileRunning, EndsTheWorkerWithoutTheGui)
{
    startReady();
    ScriptedRunner& runner = *config->scriptedRunner;
    runner.behaviours["t_b"] = ScriptedRunner::BlocksInRun;
    service->runAllTests();
    ASSERT_TRUE(waitFor([&] { return runner.events.has("run:t_b"); }));
    const std::shared_ptr<EventLog> events = runner.eventLog;
    if (GetParam())
        service->stop();
    // No event is processed from here on; the destructor must return.
    gui.reset();
    service.reset();
    EXPECT_TRUE(events->has("cancel:t_b"));
    EXPECT_TRUE(events->has("ran:t_b"));
    EXPECT_FALSE(events->has("create:t_c"));
}

INSTANTIATE_TEST_SUITE_P(StopFirst, StopWhileRunning, ::testing::Bool());
