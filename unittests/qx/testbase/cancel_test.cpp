// Cancelling a test between the steps of its set-up and its run: a cancel
// from another thread stops the test at its next program build or
// cancellation point, on PoCL, and its results end CANCELLED.

#include "probe_test.h"

#include <qx/cancel.h>
#include <qx/cl/context.h>
#include <qx/cl/program.h>

#include <gtest/gtest.h>
#include <qcltest/wait.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const kKernel = "__kernel void step(__global int* a) { a[get_global_id(0)] += 1; }";

// A test whose set-up builds programs one after another, as the plug-ins
// do, and whose run passes cancellation points in a loop. Between two steps
// it calls the hook, where the host cancels.
class SteppedTest : public qx::TestBaseCL {
public:
    int buildsWanted = 5;
    int builds = 0;
    int runCalls = 0;
    int runSteps = 0;
    int terminateCalls = 0;
    std::function<void(int)> afterBuild;
    std::function<void(int)> afterRunStep;
    bool buildInsideErrorHandler = false;

    bool appInitialize() override
    {
        // A warm-up that measured something before the set-up ends.
        resultGroup_.results().at(0).setScore(5.0);
        for (int i = 0; i < buildsWanted; ++i) {
            if (buildInsideErrorHandler) {
                // A test's own handlers that turn errors into texts let the
                // cancel pass.
                try {
                    build();
                } catch (const std::exception& e) {
                    throw std::runtime_error(std::string("build failed: ") + e.what());
                }
            } else {
                build();
            }
            if (afterBuild)
                afterBuild(builds);
        }
        return true;
    }
    void appRun() override
    {
        ++runCalls;
        resultGroup_.results().at(0).setScore(7.0);
        for (int i = 0; i < 1000; ++i) {
            qx::throwIfCancelled();
            ++runSteps;
            if (afterRunStep)
                afterRunStep(runSteps);
        }
    }
    void appTerminate() override
    {
        ++terminateCalls;
        programs_.clear();
    }

private:
    void build()
    {
        programs_.push_back(
            std::make_unique<qx::cl::Program>((*contexts_)[0], "", std::vector<std::string>{kKernel}));
        ++builds;
    }

    std::vector<std::unique_ptr<qx::cl::Program>> programs_;
};

// Cancels the test from a thread of its own, as the application's GUI
// thread does, and waits until that thread has done so.
void cancelFromAnotherThread(SteppedTest& test)
{
    qcltest::BoundedThread host([&test] { test.cancel(); });
    host.join();
}

bool initStepped(SteppedTest& test)
{
    test.setTestId("stepped");
    test.setConfig(probe::descriptorJson(probe::singleDeviceConfig(), "{}", "stepped"));
    return test.init();
}

void expectCancelled(const SteppedTest& test)
{
    const tfw::ResultGroup group = probe::parseResults(const_cast<SteppedTest&>(test).result());
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ(tfw::CANCELLED, group.results()[0].status());
    EXPECT_EQ("Test cancelled", group.results()[0].errorString());
    // What it measured before the stop is no score.
    EXPECT_EQ(-1.0, group.results()[0].score());
}

} // namespace

TEST(TestBaseCancel, SetUpStopsAtTheNextProgramBuild)
{
    for (const bool insideHandler : {false, true}) {
        SCOPED_TRACE(insideHandler ? "build inside the test's error handler" : "plain build");
        SteppedTest test;
        test.buildInsideErrorHandler = insideHandler;
        test.afterBuild = [&test](int built) {
            if (built == 2)
                cancelFromAnotherThread(test);
        };
        EXPECT_FALSE(initStepped(test));
        EXPECT_EQ(2, test.builds);
        EXPECT_EQ(1, test.terminateCalls);
        expectCancelled(test);
        // Nothing runs after a cancelled set-up, and the results stay.
        test.run();
        EXPECT_EQ(0, test.runSteps);
        expectCancelled(test);
    }
}

TEST(TestBaseCancel, ACancelBeforeTheSetUpBuildsNothing)
{
    SteppedTest test;
    test.cancel();
    EXPECT_FALSE(initStepped(test));
    EXPECT_EQ(0, test.builds);
    EXPECT_EQ(0, test.terminateCalls);
    expectCancelled(test);
}

TEST(TestBaseCancel, ACancelBetweenSetUpAndRunRunsNothing)
{
    SteppedTest test;
    test.buildsWanted = 1;
    ASSERT_TRUE(initStepped(test));
    cancelFromAnotherThread(test);
    test.run();
    EXPECT_EQ(0, test.runCalls);
    EXPECT_EQ(1, test.terminateCalls);
    expectCancelled(test);
}

TEST(TestBaseCancel, RunStopsAtItsNextCancellationPoint)
{
    SteppedTest test;
    test.buildsWanted = 1;
    test.afterRunStep = [&test](int step) {
        if (step == 3)
            cancelFromAnotherThread(test);
    };
    ASSERT_TRUE(initStepped(test));
    test.run();
    EXPECT_EQ(3, test.runSteps);
    EXPECT_EQ(1, test.terminateCalls);
    expectCancelled(test);
}

TEST(TestBaseCancel, OnlyTheThreadOfAnOpenScopeSeesTheFlag)
{
    std::atomic<bool> flag{true};
    EXPECT_FALSE(qx::cancelRequested());
    EXPECT_NO_THROW(qx::throwIfCancelled());
    {
        const qx::CancelScope scope(flag);
        EXPECT_TRUE(qx::cancelRequested());
        EXPECT_THROW(qx::throwIfCancelled(), qx::Cancelled);
        bool seenElsewhere = true;
        qcltest::BoundedThread other([&seenElsewhere] { seenElsewhere = qx::cancelRequested(); });
        other.join();
        EXPECT_FALSE(seenElsewhere);
        std::atomic<bool> inner{false};
        {
            const qx::CancelScope nested(inner);
            EXPECT_FALSE(qx::cancelRequested());
        }
        EXPECT_TRUE(qx::cancelRequested());
    }
    EXPECT_FALSE(qx::cancelRequested());
}
