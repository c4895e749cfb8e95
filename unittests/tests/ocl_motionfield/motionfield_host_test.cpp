// The optical-flow calculator's host path: the level rule and work sizes,
// the free helpers, the colour coding, one host frame on the small pinwheel
// video (its progress lines, early exit, the recovered motion), the videos
// the calculator refuses, and the engine folders given back after its video
// opens.

#include "motionfield_fixture.h"

#include <rhx/rhx_globals.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using flowtest::CalculatorFixture;

TEST(MotionfieldLevels, LevelsHalveByIntegerDivisionAndWorkSizesRoundUpTo16)
{
    std::vector<std::int32_t> widths, heights;
    TVL1Calculator::levelSizes(101, 75, 5, &widths, &heights);
    EXPECT_EQ((std::vector<std::int32_t>{101, 50, 25, 12, 6}), widths);
    EXPECT_EQ((std::vector<std::int32_t>{75, 37, 18, 9, 4}), heights);
    EXPECT_EQ(32, roundUp(25, 16));
    EXPECT_EQ(64, roundUp(2 * 25, 16));
    EXPECT_EQ(32, roundUp(32, 16));
    EXPECT_EQ(64, roundUp(2 * 32, 16));
}

TEST(MotionfieldHelpers, MirroredIndicesReflectAboutTheEdgePixel)
{
    const struct {
        std::int32_t s, n, expected;
    } cases[] = {{-1, 5, 0}, {-2, 5, 1}, {5, 5, 4}, {6, 5, 3}, {0, 5, 0}, {4, 5, 4}, {-2, 3, 1}, {4, 3, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, mirrorIndex(c.s, c.n)) << c.s << " of " << c.n;
}

TEST(MotionfieldHelpers, BilinearSamplingIsZeroOutsideTheFrame)
{
    // 3 x 2: v = 10 x + 100 y + 1.
    const std::vector<float> v = {1, 11, 21, 101, 111, 121};
    EXPECT_FLOAT_EQ(1.0f, bilinearSample(v.data(), 0.0f, 0.0f, 3, 2));
    EXPECT_FLOAT_EQ(121.0f, bilinearSample(v.data(), 2.0f, 1.0f, 3, 2));
    EXPECT_FLOAT_EQ(66.0f, bilinearSample(v.data(), 1.5f, 0.5f, 3, 2));
    for (const auto& p :
         {std::pair<float, float>{-0.01f, 0.5f}, {2.01f, 0.5f}, {1.0f, -0.01f}, {1.0f, 1.01f}})
        EXPECT_EQ(0.0f, bilinearSample(v.data(), p.first, p.second, 3, 2)) << p.first << ", " << p.second;
}

TEST(MotionfieldHelpers, MedianOfNineReflectsThroughTheCentre)
{
    // 3 x 3: the centre's window is the whole array.
    std::vector<float> data = {9, 1, 8, 2, 7, 3, 6, 4, 5};
    std::vector<float> filtered = data;
    medianFilter(filtered.data(), 3, 3, 3);
    EXPECT_EQ(5.0f, filtered[4]);
    // The corner (0, 0) reflects its missing row and column through itself:
    // its window is rows 1, 0, 1 and columns 1, 0, 1.
    EXPECT_EQ(7.0f, filtered[0]) << "median of {7 2 7 1 9 1 7 2 7}";
    // An isolated spike in a flat field is removed.
    std::vector<float> spike(5 * 4, 2.0f);
    spike[2 * 5 + 2] = 100.0f;
    medianFilter(spike.data(), 5, 4, 3);
    for (float v : spike)
        EXPECT_EQ(2.0f, v);
}

TEST(MotionfieldHelpers, UpsamplingInsertsZerosWithGainFour)
{
    // A constant level stays constant (the even taps of the binomial sum to
    // a quarter); an impulse spreads as four times the binomial taps at even
    // offsets.
    const std::vector<float> flat(4 * 3, 5.0f);
    std::vector<float> up(8 * 6, -1.0f);
    TVL1Calculator::upsampleCpu(flat.data(), up.data(), 4, 3, 8, 6);
    for (float v : up)
        EXPECT_NEAR(5.0f, v, 1e-5f);
    std::vector<float> impulse(4 * 3, 0.0f);
    impulse[1 * 4 + 1] = 1.0f;
    TVL1Calculator::upsampleCpu(impulse.data(), up.data(), 4, 3, 8, 6);
    EXPECT_FLOAT_EQ(4.0f * 36 / 256, up[2 * 8 + 2]);
    EXPECT_FLOAT_EQ(4.0f * 24 / 256, up[2 * 8 + 3]);
    EXPECT_FLOAT_EQ(4.0f * 16 / 256, up[3 * 8 + 3]);
    EXPECT_FLOAT_EQ(4.0f * 6 / 256, up[2 * 8 + 4]);
    EXPECT_FLOAT_EQ(0.0f, up[2 * 8 + 5]);
}

TEST(MotionfieldHelpers, ColourCoding)
{
    const struct {
        float u1, u2;
        float r, g, b;
    } cases[] = {
        {0, 0, 255, 255, 255}, {30, 30, 255, 127.5f, 0},  {30, -30, 255, 0, 255},    {-30, 30, 0, 255, 0},
        {-30, -30, 0, 0, 255}, {30, 0, 255, 127.5f, 170}, {60, 0, 255, 127.5f, 170},
    };
    for (const auto& c : cases) {
        float rgba[4];
        TVL1Calculator::colorCode(c.u1, c.u2, 30.0f, rgba);
        const std::string where = std::to_string(c.u1) + ", " + std::to_string(c.u2);
        EXPECT_NEAR(c.r, rgba[0], 0.5f) << where;
        EXPECT_NEAR(c.g, rgba[1], 0.5f) << where;
        EXPECT_NEAR(c.b, rgba[2], 0.5f) << where;
        EXPECT_EQ(255.0f, rgba[3]) << where;
    }
}

// --------------------------------------------------------- host frames

class MotionfieldHostTest : public CalculatorFixture {
protected:
    // Runs frame 2 against frame 1 on the host; the standard output lines.
    std::vector<std::string> hostFrame(TVL1Calculator& c)
    {
        c.uploadFrameCpu(2);
        testing::internal::CaptureStdout();
        c.frameCpu(2);
        std::istringstream out(testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(MotionfieldHostTest, FrameWritesItsProgressAndRecoversThePinwheels)
{
    std::unique_ptr<TVL1Calculator> c = make({});
    const std::vector<std::string> lines = hostFrame(*c);
    ASSERT_EQ(50u, lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t warp = (i / 2) % 5;
        EXPECT_EQ(i % 2 ? "20 iter" : std::to_string(warp) + " warpings", lines[i]) << i;
    }
    const flowtest::Flow truth = flowtest::trueFlow(flowtest::smallReadPath() + "pinwheels_small.json", 4.0f);
    const flowtest::Endpoints inside = flowtest::endpoints(flowtest::hostFlow(*c), truth, truth.core);
    EXPECT_LT(inside.mean, 1.0) << "mean endpoint error inside the pinwheels";
    std::cout << "host path, small pinwheels: mean endpoint error " << inside.mean << ", 99th percentile "
              << inside.p99 << "\n";
}

TEST_F(MotionfieldHostTest, EarlyExitStopsAfterLevelOneAndDoublesItIntoLevelZero)
{
    Options o;
    o.earlyExit = true;
    std::unique_ptr<TVL1Calculator> c = make(o);
    EXPECT_EQ(40u, hostFrame(*c).size());
    std::vector<float> expected(c->u1Levels[0].size());
    TVL1Calculator::upsampleCpu(c->u1Levels[1].data(), expected.data(), c->levelWidths[1], c->levelHeights[1],
                                c->levelWidths[0], c->levelHeights[0]);
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_FLOAT_EQ(2.0f * expected[i], c->u1Levels[0][i]) << i;
}

// Where every sample position leaves the frame, I1 and its gradient sample
// as 0 and the thresholding step keeps the flow as it is.
TEST_F(MotionfieldHostTest, FlowPointingOutOfTheFrameStays)
{
    Options o;
    o.median = false;
    std::unique_ptr<TVL1Calculator> c = make(o);
    c->uploadFrameCpu(2);
    c->buildPyramidCpu(c->currentFrameFloats.data(), c->currentLevels);
    const std::uint32_t level = 2;
    std::fill(c->u1Levels[level].begin(), c->u1Levels[level].end(), 1000.0f);
    std::fill(c->u2Levels[level].begin(), c->u2Levels[level].end(), -3.0f);
    testing::internal::CaptureStdout();
    c->solveLevelCpu(level);
    testing::internal::GetCapturedStdout();
    for (std::size_t i = 0; i < c->u1Levels[level].size(); ++i) {
        ASSERT_EQ(1000.0f, c->u1Levels[level][i]) << i;
        ASSERT_EQ(-3.0f, c->u2Levels[level][i]) << i;
    }
}

// Build uploads index 1 and builds its pyramid as the previous one: solving
// index 1 against itself finds no motion, and after a frame the previous
// objects hold the frame just uploaded.
TEST_F(MotionfieldHostTest, FrameOneAgainstItselfIsStillAndTheFrameIsExchanged)
{
    std::unique_ptr<TVL1Calculator> c = make({});
    EXPECT_EQ(1, c->previousFrameIndex);
    EXPECT_EQ(1, c->currentFrameIndex);
    c->uploadFrameCpu(1);
    testing::internal::CaptureStdout();
    c->frameCpu(1);
    testing::internal::GetCapturedStdout();
    for (std::size_t i = 0; i < c->u1Levels[0].size(); ++i)
        ASSERT_LT(std::hypot(c->u1Levels[0][i], c->u2Levels[0][i]), 0.05f) << i;
    for (std::size_t i = 0; i < c->colorFloats.size(); ++i)
        ASSERT_NEAR(255.0f, c->colorFloats[i], 1.5f) << "near white at rest " << i;

    c->uploadFrameCpu(3);
    EXPECT_EQ(1, c->previousFrameIndex);
    EXPECT_EQ(3, c->currentFrameIndex);
    const std::vector<float> uploaded = c->currentFrameFloats;
    std::vector<std::vector<float>> pyramid = c->previousLevels;
    c->buildPyramidCpu(uploaded.data(), pyramid);
    testing::internal::CaptureStdout();
    c->frameCpu(3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(uploaded, c->previousFrameFloats);
    EXPECT_EQ(pyramid, c->previousLevels);
}

// ------------------------------------------------------- refused videos

class MotionfieldVideoTest : public CalculatorFixture {};

TEST_F(MotionfieldVideoTest, RefusedVideosNameTheFile)
{
    makeVideo("narrow.ogg", {"--width", "32", "--height", "96", "--frames", "1"});
    makeVideo("low.ogg", {"--width", "96", "--height", "32", "--frames", "1"});
    makeVideo("headers.ogg", {"--width", "64", "--height", "64", "--headers-only"});
    makeVideo("smallest.ogg", {"--width", "48", "--height", "48", "--frames", "2"});
    makeVideo("chroma422.ogg", {"--width", "64", "--height", "64", "--frames", "2", "--format", "422"});
    makeVideo("chroma444.ogg", {"--width", "64", "--height", "64", "--frames", "2", "--format", "444"});
    makeVideo("wide.ogg", {"--width", "4112", "--height", "48", "--frames", "1"});
    makeVideo("long.ogg", {"--width", "48", "--height", "48", "--frames", "2"});
    const std::string media = temp_.path() + "media/desktop/tvl1/";
    // Sparse: one byte past the bound without its bytes on disk.
    std::filesystem::resize_file(media + "long.ogg", TVL1Calculator::kMaxVideoBytes + 1);
    const std::string tooLong = "Cannot open video long.ogg: the file holds " +
                                std::to_string(TVL1Calculator::kMaxVideoBytes + 1) + " bytes, more than " +
                                std::to_string(TVL1Calculator::kMaxVideoBytes);
    qx::Paths::instance()->readPath = temp_.path();
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"missing.ogg", "Cannot open video missing.ogg"},
        {"narrow.ogg", "a frame of 32 x 96 pixels is too small"},
        {"low.ogg", "a frame of 96 x 32 pixels is too small"},
        {"headers.ogg", "Video headers.ogg has no frame"},
        {"chroma422.ogg", "Video chroma422.ogg is refused: it is not 4:2:0"},
        {"chroma444.ogg", "Video chroma444.ogg is refused: it is not 4:2:0"},
        {"wide.ogg", "Video wide.ogg: a frame of 4112 x 48 pixels is refused"},
        {"long.ogg", tooLong.c_str()},
    };
    for (const auto& c : cases) {
        try {
            make({}, c.name);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.reason)) << e.what();
        }
    }
    // 48 pixels make a coarsest level of 3.
    std::unique_ptr<TVL1Calculator> smallest = make({}, "smallest.ogg");
    EXPECT_EQ(3, smallest->levelWidths[4]);
    testing::internal::CaptureStdout();
    smallest->frameCpu(1);
    testing::internal::GetCapturedStdout();

    // At the bounds: a side of kMaxFrameSide, a file of kMaxVideoBytes.
    makeVideo("widest.ogg", {"--width", "4096", "--height", "48", "--frames", "1"});
    EXPECT_EQ(TVL1Calculator::kMaxFrameSide, make({}, "widest.ogg")->width);
    std::filesystem::resize_file(media + "long.ogg", TVL1Calculator::kMaxVideoBytes);
    EXPECT_EQ(48, make({}, "long.ogg")->width);
}

// The calculator opens its video in the media folder and gives the engine's
// folders back, whether the video opens or is missing.
TEST_F(MotionfieldVideoTest, OpensItsVideoInTheMediaFolderAndGivesTheEngineFoldersBack)
{
    const RHX::GlobalsScope before("/before/read", "/before/write");
    for (const char* video : {flowtest::kSmallVideo, "missing.ogg"}) {
        try {
            EXPECT_LT(0, make({}, video)->width) << video;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("missing.ogg", video) << e.what();
        }
        EXPECT_EQ("/before/read/", RHX::File::GetDataPath()) << video;
        EXPECT_EQ("/before/write/", RHX::File::GetRWDataPath()) << video;
    }
}

} // namespace
