// The ray-tracing plug-in run headless through the development runner on
// PoCL with the assembled data folder and its baked scene data: the frames it
// dumps, its results with one and two contexts, and the set-up failures of a
// read path that lacks a scene data file or a scene file.

#include "runner_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using plugtest::RunOutput;
using plugtest::runRunner;
using plugtest::TestRunnerToolTest;

const char* const kSceneFolder = "media/desktop/rhx_benchmarkdata/";

// Mirrors the data read path into folder with symbolic links, leaving out
// the given files (relative paths): only the folders on the way to a left-out
// file are made, everything else is linked.
void mirrorWithout(const std::filesystem::path& from, const std::filesystem::path& to,
                   const std::set<std::string>& leftOut, const std::string& prefix = "")
{
    std::filesystem::create_directories(to);
    for (const auto& entry : std::filesystem::directory_iterator(from)) {
        const std::string name = prefix + entry.path().filename().string();
        if (leftOut.count(name))
            continue;
        bool onTheWay = false;
        for (const std::string& file : leftOut)
            onTheWay = onTheWay || file.rfind(name + "/", 0) == 0;
        if (onTheWay)
            mirrorWithout(entry.path(), to / entry.path().filename(), leftOut, name + "/");
        else
            std::filesystem::create_symlink(entry.path(), to / entry.path().filename());
    }
}

// The mean of one channel over a band of rows.
double channelMean(const qx::PNG::Image& frame, int channel, int firstRow, int rows)
{
    double sum = 0.0;
    for (int y = firstRow; y < firstRow + rows; ++y)
        for (int x = 0; x < frame.width(); ++x)
            sum += frame.data()[(std::size_t(y) * frame.width() + x) * 4 + channel];
    return sum / (double(rows) * frame.width());
}

std::vector<std::string> pathtracerFrames(const std::vector<std::string>& files)
{
    std::vector<std::string> frames;
    for (const std::string& name : files)
        if (name.rfind("ocl_pathtracer_", 0) == 0)
            frames.push_back(name);
    return frames;
}

class PathTracerRunTest : public TestRunnerToolTest {
protected:
    RunOutput run(const std::string& options)
    {
        return runRunner(std::string(PATHTRACER_PLUGIN) + folders() + options);
    }
};

// Two shown frames are dumped as they are presented: the animated scene at
// 1024 x 576 with the sky above the ground, in colour. The default run has
// the pre-pass.
TEST_F(PathTracerRunTest, TwoFramesAreDumpedUprightWithOneResult)
{
    const RunOutput output = run(" --set itercount=2 --set dump=true");
    EXPECT_EQ(0, output.exitCode);
    const tfw::ResultGroup group = plugtest::parseResults(output.json);
    ASSERT_EQ(1u, group.results().size());
    const tfw::Result& result = group.results()[0];
    EXPECT_EQ("ocl_pathtracer", result.testId());
    ASSERT_EQ(tfw::OK, result.status()) << result.errorString();
    EXPECT_EQ("frames/sec", result.unit());
    EXPECT_GT(result.score(), 0.0);
    EXPECT_EQ(2, result.computeResult().iterationCount());

    ASSERT_EQ((std::vector<std::string>{"ocl_pathtracer_0000.png", "ocl_pathtracer_0001.png"}),
              pathtracerFrames(out_.files()));
    for (const std::string& name : pathtracerFrames(out_.files())) {
        SCOPED_TRACE(name);
        const qx::PNG::Image frame = dumpedFrame(name);
        ASSERT_EQ(qx::PNG::Image::RGBA, frame.format());
        ASSERT_EQ(1024, frame.width());
        ASSERT_EQ(576, frame.height());
        // Non-blank: many distinct colours.
        std::set<std::uint32_t> colours;
        for (std::size_t i = 0; i < std::size_t(1024) * 576; i += 7) {
            const std::uint8_t* p = frame.data() + i * 4;
            colours.insert(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
        EXPECT_GT(colours.size(), 1000u);
        // Upright: the blue sky fills the top rows, the ground the bottom.
        const int band = 576 / 10;
        const double topBlue = channelMean(frame, 2, 0, band) - channelMean(frame, 0, 0, band);
        const double bottomBlue =
            channelMean(frame, 2, 576 - band, band) - channelMean(frame, 0, 576 - band, band);
        EXPECT_GT(topBlue, 30.0);
        EXPECT_LT(bottomBlue, topBlue - 20.0);
    }
}

// "itercount" 0 shows nothing yet scores what was rendered (the pre-pass);
// two contexts give one result each, with their own devices and scores.
TEST_F(PathTracerRunTest, NoFrameShownAndTwoContexts)
{
    const RunOutput none = run(" --set itercount=0 --set dump=true");
    EXPECT_EQ(0, none.exitCode);
    const tfw::ResultGroup noneGroup = plugtest::parseResults(none.json);
    ASSERT_EQ(1u, noneGroup.results().size());
    EXPECT_EQ(tfw::OK, noneGroup.results()[0].status()) << noneGroup.results()[0].errorString();
    EXPECT_EQ(0, noneGroup.results()[0].computeResult().iterationCount());
    EXPECT_GE(noneGroup.results()[0].score(), 0.0);
    EXPECT_TRUE(pathtracerFrames(out_.files()).empty());

    const int config = plugtest::twoDeviceConfig();
    ASSERT_GE(config, 0) << "needs POCL_DEVICES=\"pthread pthread\"";
    const RunOutput two =
        run(" --config-index " + std::to_string(config) + " --set itercount=2 --set warmup=false");
    EXPECT_EQ(0, two.exitCode);
    const tfw::ResultGroup twoGroup = plugtest::parseResults(two.json);
    ASSERT_EQ(2u, twoGroup.results().size());
    for (const tfw::Result& result : twoGroup.results()) {
        EXPECT_EQ("ocl_pathtracer", result.testId());
        EXPECT_EQ(tfw::OK, result.status()) << result.errorString();
        EXPECT_EQ("frames/sec", result.unit());
        EXPECT_EQ(2, result.computeResult().iterationCount());
        // Each worker renders at least its first request.
        EXPECT_GT(result.score(), 0.0);
    }
    EXPECT_EQ(0, twoGroup.results()[0].computeResult().deviceId());
    EXPECT_EQ(1, twoGroup.results()[1].computeResult().deviceId());
}

// A read path without one scene data file, or without the scene's portal
// list (plain and compressed), fails the set-up with a text that says why.
TEST_F(PathTracerRunTest, IncompleteReadPathsFail)
{
    struct Case {
        std::set<std::string> leftOut;
        std::string text;
    };
    const std::string scene = std::string(kSceneFolder) + "data/";
    const Case cases[] = {
        {{std::string(kSceneFolder) + "kdnoderope.dat", std::string(kSceneFolder) + "kdnoderope.dat.gz"},
         "kdnoderope.dat"},
        {{scene + "portals.txt", scene + "portals.txt.gz"}, "Scene not loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        plugtest::TempDir read;
        mirrorWithout(plugtest::dataReadPath(), read.path(), c.leftOut);
        const RunOutput output = run(" --read-path " + read.path() + " --set itercount=1");
        EXPECT_EQ(2, output.exitCode);
        const tfw::ResultGroup group = plugtest::parseResults(output.json);
        ASSERT_EQ(1u, group.results().size());
        EXPECT_EQ(tfw::FAILED, group.results()[0].status());
        EXPECT_NE(std::string::npos, group.results()[0].errorString().find(c.text))
            << group.results()[0].errorString();
    }
}

} // namespace
