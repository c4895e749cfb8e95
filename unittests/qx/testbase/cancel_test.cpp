// Cancelling a test between the steps of its set-up and its run: a cancel
// from another thread stops the test at its next program build or
// cancellation point, on PoCL, and its results end CANCELLED; the device
// work that a stop gave up ends before the next test's run starts.

#include "probe_test.h"

#include <qx/cancel.h>
#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/device_wait.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>

#include <zo/log.h>
#include <zo/unfinished.h>

#include <gtest/gtest.h>
#include <qcltest/held_work.h>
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

void expectCancelled(const qx::TestBaseCL& test)
{
    const tfw::ResultGroup group = probe::parseResults(const_cast<qx::TestBaseCL&>(test).result());
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ(tfw::CANCELLED, group.results()[0].status());
    EXPECT_EQ("Test cancelled", group.results()[0].errorString());
    // What it measured before the stop is no score.
    EXPECT_EQ(-1.0, group.results()[0].score());
}

// A test whose run launches a kernel on a queue held behind a gate (a
// kernel that compiles for seconds, as far as the test knows) and is
// stopped while it waits for it: the launch is given up.
class GivingUpTest : public qx::TestBaseCL {
public:
    std::shared_ptr<qcltest::Gate> gate;
    cl_event launch = nullptr;

    bool appInitialize() override
    {
        qx::cl::Context* context = (*contexts_)[0];
        gate = std::make_shared<qcltest::Gate>(context->handle);
        queue_ = std::make_unique<qx::cl::CommandQueue>(context, context->devices[0], 0);
        program_ = std::make_unique<qx::cl::Program>(
            context, "",
            std::vector<std::string>{"__kernel void bump(__global int* a) { a[get_global_id(0)] += 1; }"});
        buffer_ = std::make_unique<qx::cl::Buffer>(context, CL_MEM_READ_WRITE, 64 * sizeof(int));
        qx::cl::KernelArgs args(program_->kernel("bump"));
        args << buffer_.get();
        return args.error() == 0;
    }
    void appRun() override
    {
        QX_CL_CHECK(gate->hold(queue_->queue));
        QX_CL_CHECK(queue_->enqueueKernelEvent(program_->kernel("bump"), qx::cl::WorkSize(64),
                                               qx::cl::WorkSize(), &launch));
        cancelFromAnotherThread();
        queue_->finish();
    }
    void appTerminate() override
    {
        buffer_.reset();
        program_.reset();
        queue_.reset();
    }

private:
    void cancelFromAnotherThread()
    {
        qcltest::BoundedThread host([this] { cancel(); });
        host.join();
    }

    std::unique_ptr<qx::cl::CommandQueue> queue_;
    std::unique_ptr<qx::cl::Program> program_;
    std::unique_ptr<qx::cl::Buffer> buffer_;
};

} // namespace

TEST(TestBaseCancel, TheNextTestIsTimedOnlyOnceTheWorkAnEarlierStopGaveUpHasEndedAndAStopEndsThatWait)
{
    const char* const kWaiting = "Waiting for the work that stopped tests left running";
    for (const bool stopWhileWaiting : {false, true}) {
        SCOPED_TRACE(stopWhileWaiting ? "stopped while it waits" : "the work ends");
        zo::ScopedLogCapture capture;
        GivingUpTest earlier;
        earlier.setTestId("givingup");
        earlier.setConfig(probe::descriptorJson(probe::singleDeviceConfig(), "{}", "givingup"));
        ASSERT_TRUE(earlier.init());
        earlier.run();
        expectCancelled(earlier);
        ASSERT_NE(earlier.launch, nullptr);
        EXPECT_EQ(zo::UnfinishedWork::instance().underWay(),
                  std::vector<std::string>{"the first launches of bump on a queue"});

        // The next test's set-up ends waiting for the given-up launch; the
        // gate opens (or the key comes) once it waits, or once its run has
        // started, which must not happen first.
        SteppedTest next;
        next.buildsWanted = 1;
        std::atomic<bool> runStarted{false};
        int launchStatusAtRun = CL_QUEUED;
        next.afterRunStep = [&](int step) {
            if (step != 1)
                return;
            launchStatusAtRun = qcltest::eventStatus(earlier.launch);
            runStarted = true;
        };
        qcltest::BoundedThread releaser([&] {
            qcltest::waitFor([&] { return capture.sink().containsPart(kWaiting) || runStarted; });
            if (stopWhileWaiting)
                next.cancel();
            else
                earlier.gate->open();
        });
        const bool ready = initStepped(next);
        if (ready)
            next.run();
        releaser.join();
        EXPECT_TRUE(
            capture.sink().containsPart(std::string(kWaiting) + ": the first launches of bump on a queue"));
        if (stopWhileWaiting) {
            EXPECT_FALSE(ready);
            expectCancelled(next);
            EXPECT_EQ(zo::UnfinishedWork::instance().count(), 1u) << "the work runs on";
            earlier.gate->open();
        } else {
            ASSERT_TRUE(ready);
            EXPECT_TRUE(runStarted);
            EXPECT_EQ(launchStatusAtRun, CL_COMPLETE) << "the run started beside the given-up work";
            EXPECT_EQ(zo::UnfinishedWork::instance().count(), 0u);
        }
        EXPECT_EQ(qx::cl::clWaitForEvents(1, &earlier.launch), CL_SUCCESS);
        qx::cl::waitForGivenUpWork();
        qx::cl::clReleaseEvent(earlier.launch);
    }
}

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
