// Headless runs of the plug-in files through the development runner, which
// makes the application's calls: valid result JSON as its whole standard
// output, the dump pictures of the diagnostic and optical-flow tests, the
// outlined faces in the face-detection test's dumps, and the result-service
// sessions in the client's journal.

#include "runner_support.h"

#include <qcltest/known_source.h>

#include <qx/png.h>
#include <zo/json.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using plugtest::journalEvents;
using plugtest::pngSize;
using plugtest::RunOutput;
using plugtest::runRunner;
using plugtest::TestRunnerToolTest;

struct Box {
    int x, y, w, h;
};

double intersectionOverUnion(const Box& a, const Box& b)
{
    const int ix = std::max(0, std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x));
    const int iy = std::max(0, std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y));
    const double inter = double(ix) * iy;
    return inter / (double(a.w) * a.h + double(b.w) * b.h - inter);
}

// The outlines drawn into a frame: rectangles of opaque white pixels at
// least 20 pixels wide and high, each found from a white run along its top
// edge down its left edge to a white run along its bottom edge. The right
// edge starts on the top row, so the top run is one pixel longer.
std::vector<Box> whiteOutlines(const qx::PNG::Image& frame)
{
    const int width = frame.width();
    const int height = frame.height();
    auto white = [&](int x, int y) {
        const std::uint8_t* p = frame.pixels() + (std::size_t(y) * width + x) * 4;
        return p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
    };
    std::vector<Box> boxes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            int end = x;
            while (end < width && white(end, y))
                ++end;
            if (end - x >= 20) {
                int bottom = y;
                while (bottom + 1 < height && white(x, bottom + 1))
                    ++bottom;
                bool closed = bottom - y >= 20;
                for (int k = x; closed && k < end - 1; ++k)
                    closed = white(k, bottom);
                if (closed)
                    boxes.push_back(Box{x, y, end - 1 - x, bottom - y});
            }
            x = std::max(end, x + 1);
        }
    }
    return boxes;
}

TEST_F(TestRunnerToolTest, DiagnosticRunDumpsFramesAndCallsNoService)
{
    const RunOutput run =
        runRunner(std::string(SELFCHECK_PLUGIN) + folders() + " --set itercount=2 --set dump=true");
    EXPECT_EQ(0, run.exitCode);
    const tfw::ResultGroup group = plugtest::parseResults(run.json);
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ("ocl_selfcheck", group.results()[0].testId());
    EXPECT_EQ(tfw::OK, group.results()[0].status());
    EXPECT_EQ(1.0, group.results()[0].score());
    EXPECT_EQ("status", group.results()[0].unit());
    // The frame loop also ends at its five-second limit, which a loaded
    // machine can reach after the first frame: every frame drawn is dumped.
    const int frames = group.results()[0].computeResult().iterationCount();
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 2);
    for (int frame = 0; frame < 2; ++frame) {
        const std::string name = "ocl_selfcheck_000" + std::to_string(frame) + ".png";
        const auto size = pngSize(out_.path() + name);
        EXPECT_EQ(frame < frames ? 640u : 0u, size.first) << name;
        EXPECT_EQ(frame < frames ? 360u : 0u, size.second) << name;
    }
    EXPECT_TRUE(journalEvents(service_.path()).empty()) << "the diagnostic test opens no session";
}

TEST_F(TestRunnerToolTest, HashingRunReportsToTheServiceAndNeverDumps)
{
    const RunOutput run = runRunner(std::string(HASHMINER_PLUGIN) + folders() +
                                    " --set itercount=1 --set warmup=false --set dump=true");
    EXPECT_EQ(0, run.exitCode);
    const tfw::ResultGroup group = plugtest::parseResults(run.json);
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ("ocl_hashminer", group.results()[0].testId());
    EXPECT_EQ(tfw::OK, group.results()[0].status());
    EXPECT_GT(group.results()[0].score(), 0.0);
    EXPECT_EQ("mhash/sec", group.results()[0].unit());
    EXPECT_EQ(std::vector<std::string>({"begin", "end"}), journalEvents(service_.path()));
    for (const std::string& file : out_.files())
        EXPECT_EQ(std::string::npos, file.find(".png")) << file;
}

TEST_F(TestRunnerToolTest, HashingRunWithoutTheServiceFails)
{
    const RunOutput run = runRunner(std::string(HASHMINER_PLUGIN) + folders() + " --no-service");
    EXPECT_EQ(2, run.exitCode);
    const tfw::ResultGroup group = plugtest::parseResults(run.json);
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ("ocl_hashminer", group.results()[0].testId());
    EXPECT_EQ(tfw::FAILED, group.results()[0].status());
    EXPECT_EQ("NETWORK_ERROR", group.results()[0].errorString());
}

// An init or a run that throws ends as one FAILED result with the
// exception's text, as the application's gateway reports it. The real
// plug-ins catch what their own steps raise, so the plug-in here is the
// plug-in host's fake test (built for the host's tests), which throws on
// request.
TEST_F(TestRunnerToolTest, AThrowingInitOrRunIsReportedAsFailed)
{
    plugtest::TempDir folder;
    const std::string descriptor = folder.write(
        "fake.json", plugtest::descriptorJson("runner_fake", 0, "", "", "{}", "testexec_fake_rules"));
    const struct {
        const char* mode;
        const char* error;
    } cases[] = {{"initthrow", "fake init threw"}, {"runthrow", "fake run threw"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const RunOutput run = runRunner(std::string(FAKE_RULES_PLUGIN) + folders() + " --descriptor " +
                                        descriptor + " --set mode=" + c.mode);
        EXPECT_EQ(2, run.exitCode);
        const tfw::ResultGroup group = plugtest::parseResults(run.json);
        ASSERT_EQ(1u, group.results().size());
        EXPECT_EQ("runner_fake", group.results()[0].testId());
        EXPECT_EQ(tfw::FAILED, group.results()[0].status());
        EXPECT_EQ(c.error, group.results()[0].errorString());
    }
}

// Standard output is one JSON document (`testrunner ocl_selfcheck | jq`);
// the OpenCL loader's lines and the summary go to standard error. With
// --list-configs it holds the configuration lines alone.
TEST_F(TestRunnerToolTest, StandardOutputHoldsOnlyTheRunnersOwnText)
{
    plugtest::TempDir logs;
    const RunOutput run = runRunner(std::string(SELFCHECK_PLUGIN) + folders() + " --set itercount=1", "",
                                    logs.path() + "run.txt");
    EXPECT_EQ(0, run.exitCode);
    zo::JsonValue document;
    ASSERT_TRUE(document.fromString(run.json)) << "standard output:\n" << run.json;
    ASSERT_TRUE(document.isObject()) << run.json;
    const tfw::ResultGroup group = plugtest::parseResults(run.json);
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ(tfw::OK, group.results()[0].status());
    const std::string errors = plugtest::readFile(logs.path() + "run.txt");
    EXPECT_NE(std::string::npos, errors.find("[clew] OpenCL loaded from: ")) << errors;
    EXPECT_NE(std::string::npos, errors.find("ocl_selfcheck: OK ")) << errors;

    const RunOutput listed = runRunner("--list-configs", "", logs.path() + "list.txt");
    EXPECT_EQ(0, listed.exitCode);
    std::istringstream lines(listed.json);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_EQ(line.find(std::to_string(count) + ": "), 0u) << line;
    EXPECT_GE(count, 1);
    EXPECT_NE(std::string::npos, plugtest::readFile(logs.path() + "list.txt").find("[clew] "));
}

TEST_F(TestRunnerToolTest, RunsDrawIntoAnOpenGLWindow)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    // The optical-flow test on its buffer path: the host path takes seconds
    // per frame in a Debug build.
    const std::pair<const char*, const char*> runs[] = {
        {SELFCHECK_PLUGIN, ""}, {FACEFINDER_PLUGIN, ""}, {MOTIONFIELD_PLUGIN, " --set codePath=1"}};
    for (const auto& [plugin, options] : runs) {
        SCOPED_TRACE(plugin);
        const RunOutput run = runRunner(std::string(plugin) + folders() +
                                        " --gl --size 320x180 --set itercount=2 --set dump=true" + options);
        EXPECT_EQ(0, run.exitCode);
        const tfw::ResultGroup group = plugtest::parseResults(run.json);
        ASSERT_EQ(1u, group.results().size());
        EXPECT_EQ(tfw::OK, group.results()[0].status());
        EXPECT_TRUE(out_.files().empty()) << "frames are shown, not saved, when there is graphics";
    }
}

// A kernel or a shader in the read path that this build does not know (16
// doubling macros, which a compiler would expand until its stack ends) ends
// the run as one FAILED result naming the file: the plug-in the runner loads
// carries the table of the sources it knows.
TEST_F(TestRunnerToolTest, AnUnknownKernelOrShaderIsAFailedRunNamingIt)
{
    const struct {
        const char* file;
        std::string text;
        const char* options;
    } cases[] = {
        {"src_cl/desktop/diag/copy.cl",
         qcltest::doublingMacros(
             "__kernel void copy(__global const float* input, __global float* output, int count)\n"
             "{ float x = input[0]; output[0] = A16 x; }\n"),
         ""},
        {"src_gl/common/common/fsq.fs",
         qcltest::doublingMacros("void main() { float x = 1.0; gl_FragColor = vec4(A16 x); }\n"),
         " --gl --size 320x180"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (*c.options && !std::getenv("DISPLAY"))
            continue;
        plugtest::TempDir read;
        for (const char* sources : {"src_cl", "src_gl"})
            std::filesystem::copy(plugtest::dataReadPath() + sources, read.path() + sources,
                                  std::filesystem::copy_options::recursive);
        read.copyData("media/desktop/diag/logo_frame.png");
        std::ofstream(read.path() + c.file, std::ios::trunc) << c.text;
        const RunOutput run = runRunner(std::string(SELFCHECK_PLUGIN) + folders() + " --read-path " +
                                        read.path() + " --set itercount=1" + c.options);
        EXPECT_EQ(2, run.exitCode);
        const tfw::ResultGroup group = plugtest::parseResults(run.json);
        ASSERT_EQ(1u, group.results().size());
        EXPECT_EQ(tfw::FAILED, group.results()[0].status());
        // The shader's path joins the read path and the name with one more "/".
        const std::string error = group.results()[0].errorString();
        const std::string named = std::string(c.file) + ": not a source this build knows";
        EXPECT_EQ(0u, error.rfind(read.path(), 0)) << error;
        EXPECT_TRUE(error.size() > named.size() && error.substr(error.size() - named.size()) == named)
            << error;
    }
}

// Headless, the optical-flow test dumps every frame it shows: the newer input
// on the left, the colour-coded flow on the right, whose static background is
// white (no motion) and whose turning pinwheels are coloured.
TEST_F(TestRunnerToolTest, OpticalFlowRunDumpsItsFrames)
{
    const RunOutput run = runRunner(std::string(MOTIONFIELD_PLUGIN) + folders() +
                                    " --set itercount=2 --set warmup=false --set codePath=1 --set dump=true");
    EXPECT_EQ(0, run.exitCode);
    const tfw::ResultGroup group = plugtest::parseResults(run.json);
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ("ocl_motionfield", group.results()[0].testId());
    ASSERT_EQ(tfw::OK, group.results()[0].status()) << group.results()[0].errorString();
    EXPECT_EQ(2, group.results()[0].computeResult().iterationCount());
    for (int frame = 0; frame < 2; ++frame) {
        const std::string name = "ocl_motionfield_000" + std::to_string(frame) + ".png";
        const qx::PNG::Image picture = dumpedFrame(name);
        ASSERT_EQ(qx::PNG::Image::RGBA, picture.format()) << name;
        // The flow half holds both white (still) and coloured (moving) pixels.
        int white = 0, coloured = 0;
        const int w = picture.width(), h = picture.height();
        for (int y = 0; y < h; ++y) {
            for (int x = w / 2; x < w; ++x) {
                const std::uint8_t* p = picture.data() + (std::size_t(y) * w + x) * 4;
                const int spread = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
                white += p[0] > 240 && p[1] > 240 && p[2] > 240;
                coloured += spread > 60;
            }
        }
        EXPECT_GT(white, w * h / 20) << name;
        EXPECT_GT(coloured, w * h / 100) << name;
    }
}

// The presenter saves frames only without graphics, so the outlines are
// checked in a headless run's dumps: frame i shows video time i + 8 s, which
// is frame i + 7 of the video, whose face box the media build recorded.
TEST_F(TestRunnerToolTest, FaceDetectionDumpsOutlineTheFace)
{
    std::ifstream boxFile(QCL_FACEFINDER_BOXES);
    std::vector<Box> faces;
    int index;
    Box box;
    while (boxFile >> index >> box.x >> box.y >> box.w >> box.h)
        faces.push_back(box);
    ASSERT_GE(faces.size(), 17u);
    const RunOutput run = runRunner(std::string(FACEFINDER_PLUGIN) + folders() +
                                    " --set itercount=10 --set warmup=false --set dump=true");
    EXPECT_EQ(0, run.exitCode);
    const tfw::ResultGroup group = plugtest::parseResults(run.json);
    ASSERT_EQ(1u, group.results().size());
    ASSERT_EQ(tfw::OK, group.results()[0].status()) << group.results()[0].errorString();
    EXPECT_EQ("mpixel/sec", group.results()[0].unit());
    int found = 0;
    for (int frame = 0; frame < 10; ++frame) {
        const std::string name = "ocl_facefinder_000" + std::to_string(frame) + ".png";
        const qx::PNG::Image picture = dumpedFrame(name);
        ASSERT_EQ(qx::PNG::Image::RGBA, picture.format()) << name;
        const Box& face = faces[std::size_t(frame + 7)];
        double best = 0.0;
        for (const Box& outline : whiteOutlines(picture))
            best = std::max(best, intersectionOverUnion(outline, face));
        found += best >= 0.5;
        std::printf("%s: face (%d, %d, %d, %d), best outline IoU %.2f\n", name.c_str(), face.x, face.y,
                    face.w, face.h, best);
    }
    EXPECT_GE(found, 9);
}

// The video-processing test on the shipped tile scene cut to three frames,
// in a temporary folder that holds its read path: headless it dumps every
// frame and appends its videos' timer lines to "timers.txt" in the current
// folder; with --gl it presents instead.
TEST_F(TestRunnerToolTest, VideoProcessingRunDumpsFramesAndWritesTimers)
{
    plugtest::TempDir read;
    for (const char* sources : {"src_cl", "src_gl"})
        std::filesystem::copy(plugtest::dataReadPath() + sources, read.path() + sources,
                              std::filesystem::copy_options::recursive);
    const std::string media = "media/desktop/videoProc/";
    for (const char* file : {"astronaut_pan_512.ogg", "coffee_pan_512.ogg", "chelsea_pan_512.ogg",
                             "tile_coffee_512.png", "tile_chelsea_512.png", "tile_vignette_512.png"})
        read.copyData(media + file);
    std::string scene = plugtest::readFile(plugtest::dataReadPath() + media + "tile_512.scene");
    const std::string frames = "#setVariable $frameCount ";
    const std::size_t at = scene.find(frames);
    ASSERT_NE(std::string::npos, at);
    scene.replace(at, scene.find('\n', at) - at, frames + "3");
    std::ofstream(read.path() + media + "tile_512.scene") << scene;

    const RunOutput run = runRunner(std::string(VIDEOFILTER_PLUGIN) + folders() + " --read-path " +
                                        read.path() + " --set dump=true",
                                    read.path());
    EXPECT_EQ(0, run.exitCode);
    const tfw::ResultGroup group = plugtest::parseResults(run.json);
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ(tfw::OK, group.results()[0].status()) << group.results()[0].errorString();
    EXPECT_EQ("frames/sec", group.results()[0].unit());
    EXPECT_EQ(3, group.results()[0].computeResult().iterationCount());
    const std::vector<std::string> dumps = out_.files();
    EXPECT_EQ(3u, std::count_if(dumps.begin(), dumps.end(), [](const std::string& name) {
                  return name.rfind("ocl_videofilter_", 0) == 0;
              }));
    for (const std::string& name : dumps) {
        if (name.rfind("ocl_videofilter_", 0) == 0) {
            EXPECT_EQ(std::make_pair(1024u, 1024u), pngSize(out_.path() + name)) << name;
        }
    }

    // One line per video, a sample per frame: "<name> <us> <us> <us> ".
    std::istringstream timers(plugtest::readFile(read.path() + "timers.txt"));
    std::vector<std::string> names;
    for (std::string line; std::getline(timers, line);) {
        std::istringstream words(line);
        std::string name;
        words >> name;
        names.push_back(name);
        int samples = 0;
        for (long value; words >> value; ++samples)
            EXPECT_GE(value, 0) << line;
        EXPECT_EQ(3, samples) << line;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(
        (std::vector<std::string>{"astronaut_pan_512.ogg", "chelsea_pan_512.ogg", "coffee_pan_512.ogg"}),
        names);

    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "the OpenGL run needs an X display (the test command runs under xvfb-run)";
    plugtest::TempDir shown;
    const RunOutput gl = runRunner(std::string(VIDEOFILTER_PLUGIN) + " --write-path " + shown.path() +
                                       " --service-data " + service_.path() + " --read-path " + read.path() +
                                       " --gl --size 320x180 --set dump=true",
                                   read.path());
    EXPECT_EQ(0, gl.exitCode);
    const tfw::ResultGroup shownGroup = plugtest::parseResults(gl.json);
    ASSERT_EQ(1u, shownGroup.results().size());
    EXPECT_EQ(tfw::OK, shownGroup.results()[0].status()) << shownGroup.results()[0].errorString();
    EXPECT_TRUE(shown.files().empty()) << "frames are shown, not saved, when there is graphics";
}

} // namespace
