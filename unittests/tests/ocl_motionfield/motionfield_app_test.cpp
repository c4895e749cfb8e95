// The optical-flow test class headless on PoCL, over the small pinwheel
// video under the test's video name in a temporary read path: the code
// paths with warm-up off, the requirement on "codePath", the warm-up's
// choice (with the calculators treating PoCL as a GPU too), the loop's frame
// indices and limits, the score and cancellation. Timers run on a scripted
// clock.

#include <qcltest/plugin_test_support.h>
#include <ocl_motionfield/tvl1_app.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using plugtest::ScriptedClock;

namespace {

// Runs the optical-flow test headless through its whole life and checks the choices it makes: code
// path, frame order, score, log lines and final status. SetUp builds a private read path holding
// the kernels and the video, and run() ties a test object to the scripted clock and to a
// descriptor made from raw JSON. The cases then read both the parsed result and the test object's
// own state. Because time comes from a script, scores and probe outcomes are exact and repeatable.
class MotionfieldAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* source : {"oggDecode.cl", "tvl1_common.cl", "tvl1_bfr.cl", "tvl1_img.cl"})
            temp_.copyData(std::string("src_cl/desktop/opticalflow_tvl1/") + source);
        const std::filesystem::path media = std::filesystem::path(temp_.path()) / "media/desktop/tvl1";
        std::filesystem::create_directories(media);
        // The small video takes the name the test opens, so the test's own file lookup is
        // exercised while each frame stays at 128 x 96.
        std::filesystem::copy_file(std::string(QCL_MOTIONFIELD_SMALL) +
                                       "/media/desktop/tvl1/pinwheels_small.ogg",
                                   media / TVL1App::kVideo);
    }
    std::string descriptor(const std::string& rawConfig) const
    {
        return plugtest::descriptorJson(TVL1App::kTestId, 0, temp_.path(), temp_.path(), rawConfig);
    }
    // Headless run on a scripted clock of 1 ms steps.
    tfw::ResultGroup run(TVL1App& test, const std::string& rawConfig, bool cancelFirst = false)
    {
        // The clock goes in before the run starts, since warm-up probes and frames are both timed
        // with it.
        test.useClock(clock_);
        return plugtest::runHeadless(test, TVL1App::kTestId, descriptor(rawConfig), cancelFirst);
    }

    plugtest::TempDir temp_;
    // A fixture member, so it outlives the test objects that use it. It keeps advancing across
    // several runs in one case, which is harmless because only differences between reads count.
    ScriptedClock clock_{1000};
};

// The frame numbers a run should visit, wrapping at the video's 250 frames. Callers start at 2
// because a new calculator already holds frame 1 as its previous frame.
std::vector<std::int32_t> indices(std::int32_t first, std::int32_t count)
{
    std::vector<std::int32_t> v;
    for (std::int32_t i = 0; i < count; ++i)
        v.push_back((first + i) % 250);
    return v;
}

TEST_F(MotionfieldAppTest, WarmupOffRunsEachCodePathForTheCount)
{
    const struct {
        const char* raw;
        std::uint32_t codePath;
        bool unorm;
        // Kept apart from itercount because a count of 0 still runs one frame, as the third row
        // expects.
        std::int32_t frames;
    } cases[] = {
        {R"({"warmup": false, "itercount": 2})", 0, false, 2},
        {R"({"warmup": false, "itercount": 3, "codePath": 1, "lds": true})", 1, false, 3},
        {R"({"warmup": false, "itercount": 0, "codePath": 2})", 2, false, 1},
        {R"({"warmup": false, "itercount": 2, "codePath": 2, "unorm": true, "median": false})", 2, true, 2},
        {R"({"warmup": false, "itercount": 1, "codePath": 1, "unorm": true})", 1, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        zo::ScopedLogCapture capture;
        TVL1App test;
        // The capture ends before the first ASSERT, which may leave the function early; GoogleTest
        // allows only one stdout capture at a time.
        testing::internal::CaptureStdout();
        const tfw::ResultGroup group = run(test, c.raw);
        testing::internal::GetCapturedStdout();
        const tfw::Result& result = group.results().at(0);
        ASSERT_EQ(tfw::OK, result.status()) << result.errorString();
        EXPECT_EQ(c.frames, result.computeResult().iterationCount());
        EXPECT_EQ("mpixel/sec", result.unit());
        EXPECT_EQ(c.codePath, test.selectedCodePath());
        EXPECT_EQ(c.unorm, test.selected()->unorm);
        EXPECT_EQ(indices(2, c.frames), test.frameIndices());
        // Expected for codePath 1 as well: a buffer calculator chosen by configuration does not
        // count as a warm-up candidate.
        EXPECT_EQ(nullptr, test.bufferCandidate());
        EXPECT_TRUE(capture.sink().contains("TVL1 - no warmup, command line arguments used"));
        EXPECT_TRUE(capture.sink().contains("iterCount: " + std::to_string(c.frames)));
        // Each frame's compute time is one clock step of 1 ms.
        EXPECT_NEAR(TVL1App::score(c.frames, 128 * 96 / 1e6, c.frames), result.score(), 1e-9);
        // The left tile shows the newer input of the flow: after the frame,
        // "previous" holds the frame just uploaded.
        EXPECT_EQ(test.frameIndices().back(), test.selected()->currentFrameIndex);
    }
}

// Calls init() directly instead of run(), because the refusal has to come from init() itself,
// before any calculator is selected. The values 3 and -1 lie just outside the two ends of the
// range.
TEST_F(MotionfieldAppTest, CodePathOutsideZeroToTwoFails)
{
    for (const char* raw : {R"({"warmup": false, "codePath": 3})", R"({"warmup": false, "codePath": -1})"}) {
        SCOPED_TRACE(raw);
        TVL1App test;
        test.setTestId(TVL1App::kTestId);
        test.setGraphicsContext(nullptr);
        test.setConfig(descriptor(raw));
        EXPECT_FALSE(test.init());
        // A failed init() must still leave a complete result that can be parsed, with the reason
        // in its error string.
        const tfw::ResultGroup group = plugtest::parseResults(test.result());
        const tfw::Result& result = group.results().at(0);
        EXPECT_EQ(tfw::FAILED, result.status());
        // The match stops at the opening parenthesis, so whatever detail follows it may change
        // freely.
        EXPECT_NE(std::string::npos,
                  result.errorString().find("Requirement failed: 0 <= codePath && codePath <= 2 ("))
            << result.errorString();
        EXPECT_EQ(nullptr, test.selected());
    }
}

TEST_F(MotionfieldAppTest, WarmupChoosesByTheProbes)
{
    {
        zo::ScopedLogCapture capture;
        TVL1App test;
        const tfw::ResultGroup group = run(test, R"({"itercount": 1})");
        EXPECT_EQ(tfw::OK, group.results().at(0).status()) << group.results().at(0).errorString();
        EXPECT_EQ(1u, test.selectedCodePath()) << "the CPU measures only the buffer path";
        EXPECT_TRUE(capture.sink().contains("TVL1 - buffer codepath selected"));
    }
    {
        // As a GPU only the image probes measure; each takes one clock step,
        // so the tie goes to the fused kernel.
        zo::ScopedLogCapture capture;
        TVL1App test;
        // Set before the run because the warm-up inside it decides by device type which probes to
        // measure.
        test.treatDeviceAsNotCpu();
        const tfw::ResultGroup group = run(test, R"({"itercount": 1})");
        EXPECT_EQ(tfw::OK, group.results().at(0).status()) << group.results().at(0).errorString();
        EXPECT_EQ(2u, test.selectedCodePath());
        // Code path 2 also exists without unorm or the fused kernel, so the path number alone
        // would not identify the winning probe.
        EXPECT_TRUE(test.selected()->unorm);
        EXPECT_TRUE(test.selected()->lds);
        EXPECT_TRUE(capture.sink().contains("TVL1 - unorm image codepath with local iter selected"));
    }
}

TEST_F(MotionfieldAppTest, ACancelDuringAProbeStopsItAtTheNextWarp)
{
    zo::ScopedLogCapture capture;
    TVL1App test;
    // The first read starts the buffer probe's timed frame.
    plugtest::CancellingClock clock(test, 1, 1000);
    // Set here with a direct runHeadless call, since run() would install clock_ in place of the
    // cancelling clock.
    test.useClock(clock);
    const tfw::ResultGroup group =
        plugtest::runHeadless(test, TVL1App::kTestId, descriptor(R"({"itercount": 1})"));
    EXPECT_EQ(tfw::CANCELLED, group.results().at(0).status());
    // A completed probe would need a second read to end its timing, so a single read shows that
    // the cancel took effect inside the frame.
    EXPECT_EQ(1, clock.reads()) << "the timed frame never ends";
    EXPECT_EQ(nullptr, test.selected()) << "no code path chosen";
    EXPECT_TRUE(test.frameIndices().empty());
    EXPECT_FALSE(capture.sink().contains("TVL1 - buffer codepath selected"));
}

TEST_F(MotionfieldAppTest, FrameIndicesWrapAndTheCountSwitchesTheTimeLimitOff)
{
    TVL1App test;
    const tfw::ResultGroup group = run(test, R"({"warmup": false, "codePath": 1, "itercount": 250})");
    const tfw::Result& result = group.results().at(0);
    ASSERT_EQ(tfw::OK, result.status()) << result.errorString();
    EXPECT_EQ(250, result.computeResult().iterationCount());
    const std::vector<std::int32_t>& seen = test.frameIndices();
    ASSERT_EQ(250u, seen.size());
    EXPECT_EQ(2, seen.front());
    // Position i holds (2 + i) % 250: 247 gives 249, 248 gives 250 and wraps to 0, and 249 gives
    // 1.
    EXPECT_EQ(249, seen[247]);
    EXPECT_EQ(0, seen[248]);
    EXPECT_EQ(1, seen.back());
    // Stays near 0 even with all 250 frames done, so progress must not be read as the share of
    // itercount completed.
    EXPECT_LT(test.progress(), 0.001f) << "progress divides by the largest 32-bit value";
}

TEST_F(MotionfieldAppTest, CancelLeavesNoScore)
{
    TVL1App test;
    const tfw::ResultGroup group = run(test, R"({"warmup": false, "codePath": 1})", true);
    const tfw::Result& result = group.results().at(0);
    EXPECT_EQ(tfw::CANCELLED, result.status());
    // The value -1 marks a missing score and differs from 0, which score() returns when no compute
    // time was measured.
    EXPECT_EQ(-1.0, result.score());
    EXPECT_EQ("", result.unit());
    EXPECT_TRUE(test.frameIndices().empty()) << "a test cancelled before its run runs no frame";
}

TEST(MotionfieldScore, FramesTimesMegapixelsPerComputeSecond)
{
    // The last argument is in milliseconds: 2500 becomes 2.5 s, giving 9.216 / 2.5 = 3.6864.
    EXPECT_DOUBLE_EQ(10 * 0.9216 / 2.5, TVL1App::score(10, 0.9216, 2500));
    // Zero compute time yields 0 instead of a division by zero.
    EXPECT_EQ(0.0, TVL1App::score(10, 0.9216, 0));
}

} // namespace
