// The ray-tracing test's frame loop and render workers, with fakes for the
// scene gathering and the device calculators (pathtracer_fixture.h) and a
// step clock that gives each worker's frames exact render times. Frames
// shown are read back from the headless presenter's dumps.

#include "pathtracer_fixture.h"

#include <qcltest/wait.h>

#include <qx/cancel.h>

#include <Poco/ThreadLocal.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>

namespace {

using pathtest::PathTracer;
using pathtest::Shown;
using pathtest::StepClock;

// A thread-local value that marks the end of its pool task.
struct EndOfTask {
    ~EndOfTask()
    {
        if (ended)
            *ended = true;
    }
    std::shared_ptr<std::atomic<bool>> ended;
};

// A microsecond counter of each thread's own that stands still until that
// thread moves it on: a worker's render times are what the test's script
// gives it, whatever the other worker does meanwhile.
class ThreadClock : public qx::Clock {
public:
    std::int64_t counter() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return now_[std::this_thread::get_id()];
    }
    std::int64_t frequency() const override { return 1000000; }
    void advance(std::int64_t us)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        now_[std::this_thread::get_id()] += us;
    }

private:
    mutable std::mutex mutex_;
    mutable std::map<std::thread::id, std::int64_t> now_;
};

class PathTracerFrames : public PathTracer {
protected:
    tfw::ResultGroup run(const std::string& rawConfig, int configIndex, const qx::Clock& clock,
                         GraphicsContext* context = nullptr)
    {
        test_ = makeTest();
        test_->useClock(clock);
        test_->setTestId(RaytraceRHX::kTestId);
        test_->setGraphicsContext(context);
        test_->setConfig(config(rawConfig, configIndex));
        EXPECT_TRUE(test_->init()) << test_->result();
        test_->run();
        // Every worker has returned: the pool holds no work.
        EXPECT_EQ(0, Poco::ThreadPool::defaultPool().used());
        return plugtest::parseResults(test_->result());
    }

    static std::vector<std::uint32_t> cameraTimes(const std::vector<Shown>& shown)
    {
        std::vector<std::uint32_t> times;
        for (const Shown& s : shown) {
            EXPECT_EQ(s.cameraMs, s.matrixMs) << "a frame rendered with the camera and matrices of one time";
            times.push_back(s.cameraMs);
        }
        return times;
    }

    int twoDevices() const
    {
        const int index = plugtest::twoDeviceConfig();
        EXPECT_GE(index, 0) << "POCL_DEVICES=\"pthread pthread\" gives a two-device configuration";
        return index;
    }

    std::unique_ptr<RaytraceRHX> test_;
};

TEST_F(PathTracerFrames, RealTimeRequestsFollowTheRenderTimeAndTheFrameAboveTheEndIsNotShown)
{
    // Ten seconds of render time per frame.
    const StepClock clock(10000000);
    const tfw::ResultGroup group = run(R"({"dump": true})", 0, clock);

    // The pre-pass at 26 s, then one request per returned frame, each at the
    // worker's render total; the frame of the request at 60 s ends the run.
    EXPECT_EQ((std::vector<std::uint32_t>{26000, 0, 10000, 20000, 30000, 40000, 50000, 60000}),
              journal_.poses());
    EXPECT_EQ((std::vector<std::uint32_t>{0, 10000, 20000, 30000, 40000, 50000}), cameraTimes(shownFrames()));

    ASSERT_EQ(1u, group.results().size());
    const tfw::Result& result = group.results()[0];
    EXPECT_EQ(tfw::OK, result.status()) << result.errorString();
    EXPECT_EQ("frames/sec", result.unit());
    EXPECT_DOUBLE_EQ(7.0 / 70.0, result.score());
    EXPECT_EQ(-1, result.computeResult().iterationCount());
}

TEST_F(PathTracerFrames, WithTwoWorkersALateFrameIsRequestedAgainAndNotShown)
{
    const int config = twoDevices();
    ASSERT_GE(config, 0);
    // The second worker holds its first frame (time 0) until the first
    // worker renders its second one, which the frame loop requested after
    // moving the time past 0: the held frame comes back late.
    std::mutex mutex;
    std::condition_variable released;
    bool secondFrameStarted = false;
    bool waitedOut = false;
    journal_.onRender = [&](std::uint32_t c, std::uint32_t n, std::uint32_t) {
        std::unique_lock<std::mutex> lock(mutex);
        if (c == 0 && n == 2) {
            secondFrameStarted = true;
            released.notify_all();
        }
        if (c == 1 && n == 1)
            waitedOut =
                !released.wait_for(lock, std::chrono::seconds(30), [&] { return secondFrameStarted; });
    };
    const StepClock clock(4000000);
    const tfw::ResultGroup group = run(R"({"dump": true, "warmup": false})", config, clock);
    EXPECT_FALSE(waitedOut);
    EXPECT_EQ(0, journal_.overlaps.load()) << "workers pose the shared scene one at a time";

    // Render times are whole steps of 4 s. Every returned frame but the last
    // makes one request: a shown frame at its worker's render total (whole
    // steps; its own time when that total lies behind it, which can be a late
    // time), a late one 15 ms past the current time.
    const std::vector<std::uint32_t> poses = journal_.poses();
    const std::vector<std::uint32_t> shown = cameraTimes(shownFrames());
    const auto late =
        std::count_if(poses.begin(), poses.end(), [](std::uint32_t t) { return t % 4000 == 15; });
    const auto onTime =
        std::count_if(poses.begin(), poses.end(), [](std::uint32_t t) { return t % 4000 == 0; });
    EXPECT_GE(late, 1);
    EXPECT_EQ(poses.size(), std::size_t(late + onTime));
    EXPECT_LE(std::size_t(onTime), shown.size() + 2) << "the two first requests, then one per shown frame";
    EXPECT_GE(std::size_t(onTime), 2u);

    // Shown frames never go back in time; of the two frames at time 0 the
    // held one is not shown.
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(2, std::count(poses.begin(), poses.end(), 0u));
    EXPECT_EQ(1, std::count(shown.begin(), shown.end(), 0u));

    ASSERT_EQ(2u, group.results().size());
    for (std::uint32_t i = 0; i < 2; ++i) {
        const tfw::Result& result = group.results()[i];
        EXPECT_EQ(tfw::OK, result.status()) << result.errorString();
        EXPECT_GT(result.score(), 0.0);
    }
}

TEST_F(PathTracerFrames, AFrameShownAheadOfItsWorkersRenderTotalMovesTheTimeToItself)
{
    const int config = twoDevices();
    ASSERT_GE(config, 0);
    // Worker 0 renders its frames in 10 s, 5 s, then 60 s; worker 1 in one
    // second each. Each render on the left starts only once the one on the
    // right has started (worker/frame):
    //   0/1 after 1/1: both workers hold a time-0 request; worker 0's frame
    //       comes back first and moves the time to its render total, 10000;
    //   1/1 after 0/2: worker 0 renders 10000; worker 1's time-0 frame comes
    //       back late and is requested again at 10015, which worker 1 renders
    //       as 1/2 and returns first;
    //   0/2 after 1/3: that frame is shown although worker 1 has rendered
    //       2 s in all, so the time moves to the frame's own 10015, not back
    //       to 2000, and worker 1 renders 10015 again as 1/3;
    //   1/3 after 0/3: worker 0's frame at 10000 comes back behind the time:
    //       late, requested again at 10030 (0/3), and never shown.
    ThreadClock clock;
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::pair<std::uint32_t, std::uint32_t>> started;
    const std::map<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>> after = {
        {{0, 1}, {1, 1}}, {{1, 1}, {0, 2}}, {{0, 2}, {1, 3}}, {{1, 3}, {0, 3}}};
    bool waitedOut = false;
    journal_.onRender = [&](std::uint32_t c, std::uint32_t n, std::uint32_t) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            started.insert({c, n});
            changed.notify_all();
            const auto rule = after.find({c, n});
            if (rule != after.end() && !changed.wait_for(lock, std::chrono::seconds(30),
                                                         [&] { return started.count(rule->second) != 0; }))
                waitedOut = true;
        }
        const std::int64_t worker0Us[] = {10000000, 5000000, 60000000};
        clock.advance(c == 0 ? worker0Us[std::min<std::uint32_t>(n, 3) - 1] : 1000000);
    };
    const tfw::ResultGroup group = run(R"({"dump": true, "warmup": false})", config, clock);
    EXPECT_FALSE(waitedOut);

    const std::vector<std::uint32_t> poses = journal_.poses();
    ASSERT_GE(poses.size(), 6u);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 10000, 10015, 10015, 10030}),
              std::vector<std::uint32_t>(poses.begin(), poses.begin() + 6));
    const std::vector<std::uint32_t> shown = cameraTimes(shownFrames());
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 10015}),
              std::vector<std::uint32_t>(shown.begin(), shown.begin() + 2));
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(0, std::count(shown.begin(), shown.end(), 10000u));
    ASSERT_EQ(2u, group.results().size());
    for (const tfw::Result& result : group.results())
        EXPECT_EQ(tfw::OK, result.status()) << result.errorString();
}

TEST_F(PathTracerFrames, FixedCountsShowEvenlySpacedFrames)
{
    const struct {
        const char* raw;
        std::int64_t stepUs;
        std::vector<std::uint32_t> poses;
        std::vector<std::uint32_t> shown;
        double score;
    } cases[] = {
        // step = 56000 / 3; the fourth request is rendered, not shown.
        {R"({"dump": true, "warmup": false, "itercount": 3})",
         1000000,
         {0, 18666, 37332, 55998},
         {0, 18666, 37332},
         1.0},
        // The first returned frame ends the run; its render time scores.
        {R"({"dump": true, "warmup": false, "itercount": 0})", 2000000, {0}, {}, 0.5},
        // No measured render time scores 0.
        {R"({"dump": true, "warmup": false, "itercount": 0})", 0, {0}, {}, 0.0},
    };
    for (const auto& c : cases) {
        pathtest::Journal& journal = journal_;
        for (const std::string& name : write_.files())
            std::filesystem::remove(write_.path() + name);
        qx::gl::ScreenRenderer::setDumpCounter(0);
        const std::size_t posesBefore = journal.poses().size();

        const StepClock clock(c.stepUs);
        const tfw::ResultGroup group = run(c.raw, 0, clock);
        const std::vector<std::uint32_t> all = journal.poses();
        EXPECT_EQ(c.poses, std::vector<std::uint32_t>(all.begin() + std::ptrdiff_t(posesBefore), all.end()))
            << c.raw;
        EXPECT_EQ(c.shown, cameraTimes(shownFrames())) << c.raw;
        ASSERT_EQ(1u, group.results().size());
        EXPECT_EQ(tfw::OK, group.results()[0].status()) << c.raw;
        EXPECT_DOUBLE_EQ(c.score, group.results()[0].score()) << c.raw;
        EXPECT_EQ(test_->iterationCount(), group.results()[0].computeResult().iterationCount());
    }
}

TEST_F(PathTracerFrames, ACountBelowMinusOneRunsOneFrame)
{
    for (const char* count : {"-2", "-2147483648"}) {
        SCOPED_TRACE(count);
        for (const std::string& name : write_.files())
            std::filesystem::remove(write_.path() + name);
        qx::gl::ScreenRenderer::setDumpCounter(0);
        const std::size_t posesBefore = journal_.poses().size();
        // A run that does not end by itself is cancelled after ten frames.
        journal_.onRender = [&](std::uint32_t, std::uint32_t n, std::uint32_t) {
            if (n == 10)
                test_->cancel();
        };
        const StepClock clock(1000000);
        const tfw::ResultGroup group =
            run(std::string(R"({"dump": true, "warmup": false, "itercount": )") + count + "}", 0, clock);
        const std::vector<std::uint32_t> all = journal_.poses();
        EXPECT_EQ((std::vector<std::uint32_t>{0, 56000}),
                  std::vector<std::uint32_t>(all.begin() + std::ptrdiff_t(posesBefore), all.end()));
        EXPECT_EQ(std::vector<std::uint32_t>{0}, cameraTimes(shownFrames()));
        ASSERT_EQ(1u, group.results().size());
        EXPECT_EQ(tfw::OK, group.results()[0].status());
        EXPECT_EQ(1, group.results()[0].computeResult().iterationCount());
    }
}

TEST_F(PathTracerFrames, ACountAboveTheAnimationLengthRequestsEveryFrameAtTimeZero)
{
    journal_.onRender = [&](std::uint32_t, std::uint32_t n, std::uint32_t) {
        if (n == 5)
            test_->cancel();
    };
    const StepClock clock(1000);
    const tfw::ResultGroup group = run(R"({"warmup": false, "itercount": 56001})", 0, clock);
    const std::vector<std::uint32_t> poses = journal_.poses();
    EXPECT_GE(poses.size(), 5u);
    EXPECT_EQ(poses.size(), std::size_t(std::count(poses.begin(), poses.end(), 0u)));
    EXPECT_EQ(tfw::CANCELLED, group.results().at(0).status());
}

TEST_F(PathTracerFrames, WarmupTunesEveryCalculatorAtTwentySixSeconds)
{
    for (const bool warmup : {true, false}) {
        SCOPED_TRACE(warmup);
        const std::size_t before = journal_.calls().size();
        const StepClock clock(1000000);
        run(std::string(R"({"itercount": 1, "warmup": )") + (warmup ? "true" : "false") + "}", 0, clock);
        const std::vector<std::string> all = journal_.calls();
        std::vector<std::string> calls;
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].compare(0, 6, "calc0.") == 0 && all[i].find("release") == std::string::npos)
                calls.push_back(all[i].substr(6));
        // Set-up, then the run's first steps.
        const auto first = std::find(calls.begin(), calls.end(), "setDynamicGeometry 1");
        ASSERT_NE(calls.end(), first);
        const std::vector<std::string> run(first + 1, first + 4);
        if (warmup)
            EXPECT_EQ((std::vector<std::string>{"setCamera 26000", "uploadMatrices 26000",
                                                "setAccumulationIndex 0"}),
                      run);
        else
            EXPECT_EQ((std::vector<std::string>{"setCamera 0", "uploadMatrices 0", "setAccumulationIndex 0"}),
                      run);
        EXPECT_EQ(warmup ? 1 : 0, std::count(calls.begin(), calls.end(), "tuneWorkGroupSizes"));
    }
}

TEST_F(PathTracerFrames, CancelJoinsEveryWorkerAndGivesCancelledResults)
{
    const int config = twoDevices();
    ASSERT_GE(config, 0);
    std::atomic<int> renders{0};
    journal_.onRender = [&](std::uint32_t, std::uint32_t, std::uint32_t) {
        if (++renders == 4)
            test_->cancel();
    };
    const StepClock clock(1000000);
    const tfw::ResultGroup group = run(R"({"warmup": false})", config, clock);

    // No waiting request is rendered after the cancel, except one a worker
    // had already taken.
    EXPECT_LE(renders.load(), 4 + 2);
    ASSERT_EQ(2u, group.results().size());
    for (const tfw::Result& result : group.results()) {
        EXPECT_EQ(tfw::CANCELLED, result.status());
        EXPECT_EQ("Test cancelled", result.errorString());
        EXPECT_EQ("frames/sec", result.unit());
    }
}

TEST_F(PathTracerFrames, AFrameStoppedByTheCancelEndsTheRunCancelledNotFailed)
{
    const int config = twoDevices();
    ASSERT_GE(config, 0);
    std::atomic<int> wentOn{0};
    journal_.onRender = [&](std::uint32_t, std::uint32_t n, std::uint32_t) {
        if (n < 2)
            return;
        test_->cancel();
        // A stage of the device calculator's frame, on the worker's thread.
        qx::throwIfCancelled();
        ++wentOn;
    };
    testing::internal::CaptureStdout();
    const StepClock clock(1000000);
    const tfw::ResultGroup group = run(R"({"warmup": false})", config, clock);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, wentOn.load()) << "every frame stops where it sees the cancel";
    EXPECT_EQ(std::string::npos, printed.find("Exception occurred")) << printed;
    ASSERT_EQ(2u, group.results().size());
    for (const tfw::Result& result : group.results()) {
        EXPECT_EQ(tfw::CANCELLED, result.status());
        EXPECT_EQ("Test cancelled", result.errorString());
    }
}

TEST_F(PathTracerFrames, AWorkerFailureOfAnyKindFailsEveryResultWithOneText)
{
    const struct {
        bool twoContexts;
        const char* failAt;
        int thrown; // 0: none, 1: std::runtime_error, 2: not a standard exception
        const char* text;
    } cases[] = {
        {true, "calc1.renderFrame", 0, "CL_OUT_OF_RESOURCES"},
        {false, "", 1, "fake device lost"},
        {false, "", 2, "Unknown error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int config = c.twoContexts ? twoDevices() : 0;
        ASSERT_GE(config, 0);
        journal_.failAt = c.failAt;
        journal_.onRender = [&](std::uint32_t, std::uint32_t n, std::uint32_t) {
            if (n == 2 && c.thrown == 1)
                throw std::runtime_error("fake device lost");
            if (n == 2 && c.thrown == 2)
                throw 42;
        };
        const StepClock clock(1000000);
        ::testing::internal::CaptureStdout();
        const tfw::ResultGroup group = run(R"({"warmup": false})", config, clock);
        const std::string out = ::testing::internal::GetCapturedStdout();

        EXPECT_NE(std::string::npos, out.find(std::string("Exception occurred: ") + c.text + "\n")) << out;
        ASSERT_EQ(c.twoContexts ? 2u : 1u, group.results().size());
        for (const tfw::Result& result : group.results()) {
            EXPECT_EQ(tfw::FAILED, result.status());
            EXPECT_EQ(c.text, result.errorString());
            EXPECT_EQ(-1.0, result.score()); // no score
        }
    }
}

TEST_F(PathTracerFrames, AFailureAfterTheLoopEndedStopsEveryWorkerAndFailsTheRun)
{
    const int config = twoDevices();
    ASSERT_GE(config, 0);
    // One frame to show: the second worker holds its time-0 frame until the
    // first worker renders its next request, so the held frame ends the loop
    // while the first worker still renders. That one then fails, after the
    // frame loop stopped looking at the output queue.
    std::mutex mutex;
    std::condition_variable changed;
    bool secondFrameStarted = false;
    bool heldFrameReturned = false;
    // The second worker ends only on the stop request that the frame loop
    // sends once it has taken the held frame and left the loop. Poco's pool
    // clears a task's thread-local values when the task returns, so a value
    // that the second worker leaves in its thread marks that end. (The pool's
    // own counts cannot be read here: its join holds their lock.)
    const auto secondWorkerEnded = std::make_shared<std::atomic<bool>>(false);
    Poco::ThreadLocal<EndOfTask> endOfTask;
    bool loopEnded = false;
    journal_.onRender = [&](std::uint32_t c, std::uint32_t n, std::uint32_t) {
        std::unique_lock<std::mutex> lock(mutex);
        if (c == 0 && n == 2) {
            secondFrameStarted = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return heldFrameReturned; });
            lock.unlock();
            loopEnded = qcltest::waitFor([&] { return secondWorkerEnded->load(); });
            throw std::runtime_error("lost after the end");
        }
        if (c == 1 && n == 1) {
            endOfTask->ended = secondWorkerEnded;
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return secondFrameStarted; });
            heldFrameReturned = true;
            changed.notify_all();
        }
    };
    const StepClock clock(1000000);
    const tfw::ResultGroup group = run(R"({"warmup": false, "itercount": 1})", config, clock);

    EXPECT_TRUE(loopEnded) << "the frame loop never stopped the second worker";
    ASSERT_EQ(2u, group.results().size());
    for (const tfw::Result& result : group.results()) {
        EXPECT_EQ(tfw::FAILED, result.status());
        EXPECT_EQ("lost after the end", result.errorString());
    }
}

TEST_F(PathTracerFrames, EveryShownFrameIsSwappedOnTheLentContext)
{
    pathtest::CountingContext context;
    const StepClock clock(1000000);
    const tfw::ResultGroup group = run(R"({"dump": true, "itercount": 2})", 0, clock, &context);
    EXPECT_EQ(2, context.swaps);
    EXPECT_EQ(2u, shownFrames().size());
    EXPECT_EQ(tfw::OK, group.results().at(0).status());
}

} // namespace
