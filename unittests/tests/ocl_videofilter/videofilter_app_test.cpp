// The video-processing test class headless on PoCL, driven by small scenes
// written into a temporary read path (with the kernels and media of the
// assembled data folder): queues, frames, passes, progress, score,
// cancellation, the scene contract's faults, the queue pool's lifetime, the
// result-service wrapper, a stop that gives up the launches its queues still
// wait for, and the pixels of a fade and of a video through a radius-0 blur. Every init that gets past its
// scene builds the test's 64 programs, so the cases are grouped into few runs. Timers run on a scripted
// clock.

#include <ocl_videofilter/oclQueue.h>
#include <ocl_videofilter/image_nodes.h>
#include <qcltest/plugin_test_support.h>
#include <ocl_videofilter/script_session.h>
#include <ocl_videofilter/videofilter_app.h>

#include <qx/cl/device_wait.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/communitizer.h>
#include <qx/files.h>
#include <qx/png.h>

#include <rhx/rhx_globals.h>
#include <rhx/rhx_theora.h>

#include <wirebox/services.h>

#include <gtest/gtest.h>
#include <qcltest/held_work.h>
#include <qcltest/wait.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using plugtest::ScriptedClock;

namespace {

// Path under the read folder. The descriptor gives the scene by its bare file name, while fault
// texts quote this longer path, so the tests build their expected messages from it.
const char* const kScene = "media/desktop/videoProc/test.scene";

// The scene's parts: the counts, the variables the contract wants, and a
// fade of two pictures by 0.25 into the result in pass 1 (pass 0 runs an
// empty node).
struct Scene {
    // Counts sit in a part of their own so that a test can swap them through counts() and keep the
    // rest of the scene.
    std::string counts = "#setVariable $queueCount 3 #setVariable $frameCount 3 #setVariable $passCount 2\n";
    std::string frameId = "#setVariable $frameId #createAttribute \"valueAttribute\" \"float\"\n";
    std::string passId = "#setVariable $passId #createAttribute \"valueAttribute\" \"int\"\n";
    std::string result = "#setVariable $resultImage #createAttribute \"imageAttribute\" 512 512\n";
    // The #setNodeAttribute calls nest: each takes a node, a slot number and an attribute, so the
    // five in front of #createNode fill slots 0 to 4 of the fade node. Slot 2 is its output
    // $resultImage and slot 3 the factor 0.25. $resultImage must be set before this part, which
    // the order in text() provides.
    std::string graph =
        "#setVariable $q0 #setAttributeValue #createAttribute \"valueAttribute\" \"int\" 0\n"
        "#setVariable $a #setAttributeValue #createAttribute \"imageAttribute\" 512 512 "
        "\"media/desktop/videoProc/tile_coffee_512.png\"\n"
        "#setVariable $b #setAttributeValue #createAttribute \"imageAttribute\" 512 512 "
        "\"media/desktop/videoProc/tile_chelsea_512.png\"\n"
        "#setVariable $factor #setAttributeValue #createAttribute \"valueAttribute\" \"float\" 0.25\n"
        "#setVariable $fade #setNodeAttribute #setNodeAttribute #setNodeAttribute #setNodeAttribute "
        "#setNodeAttribute #createNode \"fade\" 0 $a 1 $b 2 $resultImage 3 $factor 4 $q0\n"
        "#setVariable $idle #createNode \"dummy\"\n";
    // The idle node is the root until a pre-pass script changes it, so a scene with a single pass
    // never reaches the fade.
    std::string root = "#setVariable $rootNode $idle\n";
    // Sets the root in both branches. Without the second one $fade would stay the root after pass
    // 1, and pass 0 of the next frame would run it too.
    std::string prePass = "#setVariable $prePass { #if #compare #getAttributeValue $passId == 1 "
                          "{ #setVariable $rootNode $fade } { #setVariable $rootNode $idle } }\n";
    // Comes last in the text, so it can use every variable set above and override any of them.
    std::string extra;

    // The order matters: graph names $resultImage and root names $idle, so each part follows the
    // one that sets its variables.
    std::string text() const { return counts + frameId + passId + result + graph + root + prePass + extra; }
};

// Takes text rather than numbers, so that cases can put fractions and negative values such as
// "1.9" or "-2" into the script.
std::string counts(const std::string& queues, const std::string& frames, const std::string& passes)
{
    return "#setVariable $queueCount " + queues + " #setVariable $frameCount " + frames +
           " #setVariable $passCount " + passes + "\n";
}

// GoogleTest makes a new fixture object for each test, so the folders and the clock start afresh
// every time. A VideoProc is a local of the test body and is destroyed before TearDown looks for a
// remaining pool.
class VideofilterAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The read path points at the temporary folder, so the kernel sources have to be there
        // before an init can build its programs.
        std::filesystem::copy(plugtest::dataReadPath() + "src_cl", temp_.path() + "src_cl",
                              std::filesystem::copy_options::recursive);
        // The two pictures are the inputs of the default fade; the video serves the blur test and
        // the video node faults.
        for (const char* media : {"tile_coffee_512.png", "tile_chelsea_512.png", "astronaut_pan_512.ogg"})
            temp_.copyData(std::string("media/desktop/videoProc/") + media);
    }
    // The pool is reached through free functions, not through a test object, so one left behind
    // would still be there for the next test.
    void TearDown() override { EXPECT_FALSE(hasQueuePool()) << "a test left its queue pool"; }

    // Writes the scene and returns a descriptor naming it; raw holds further
    // options, comma-separated ("warmup" is off unless raw is given).
    std::string descriptor(const std::string& scene, const std::string& raw = "", int configIndex = 0)
    {
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // init reads it. A stream creates no folders: media/desktop/videoProc must exist by now.
        std::ofstream(temp_.path() + kScene) << scene;
        // Opens a JSON object that the return statement closes after adding the scene name. With
        // raw empty the result is {"warmup": false, "scene": "test.scene"}; a non-empty raw
        // replaces the default, so callers that want warmup off along with "dump" have to repeat
        // it.
        const std::string options = "{" + (raw.empty() ? std::string(R"("warmup": false)") : raw);
        return plugtest::descriptorJson(VideoProc::kTestId, configIndex, temp_.path(), out_.path(),
                                        options + R"(, "scene": "test.scene"})");
    }
    // Headless init on the scripted clock; the printed lines go to printed.
    bool init(VideoProc& test, const std::string& config, std::string* printed = nullptr)
    {
        // Set before init, so that no timer starts on the real clock. clock_ is a fixture member
        // and so outlives the test objects in the test bodies.
        test.useClock(clock_);
        test.setTestId(VideoProc::kTestId);
        test.setGraphicsContext(nullptr);
        test.setConfig(config);
        // GoogleTest allows one stdout capture at a time. init and run each end theirs before
        // returning, and nothing in between may leave the function early.
        testing::internal::CaptureStdout();
        const bool ok = test.init();
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        return ok;
    }
    // Runs an initialised test and returns its single result. The count is checked with EXPECT, as
    // ASSERT cannot be used in a function that returns a value; an empty group therefore yields a
    // default Result instead of an access past the end.
    tfw::Result run(VideoProc& test, std::string* printed = nullptr)
    {
        testing::internal::CaptureStdout();
        test.run();
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        const tfw::ResultGroup group = plugtest::parseResults(test.result());
        EXPECT_EQ(1u, group.results().size());
        return group.results().empty() ? tfw::Result() : group.results()[0];
    }
    // Only the lines of the run reach printed; those of init are captured and dropped.
    tfw::Result initAndRun(VideoProc& test, const std::string& config, std::string* printed = nullptr)
    {
        EXPECT_TRUE(init(test, config)) << test.result();
        return run(test, printed);
    }
    // The dumped frames of the write folder, in order.
    std::vector<qx::PNG::Image> dumps() const
    {
        std::vector<qx::PNG::Image> frames;
        for (const std::string& name : out_.files()) {
            const std::string bytes = plugtest::readFile(out_.path() + name);
            frames.push_back(qx::PNG::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size(), name, false));
        }
        return frames;
    }

    // Read path and write path are separate folders, so dumps() sees what the test wrote and not
    // the copied media.
    plugtest::TempDir temp_;
    plugtest::TempDir out_;
    // Every read moves on by 1 ms: a pass's compute time is 1 ms.
    ScriptedClock clock_{1000};
};

cl_command_queue_properties queueProperties(int index)
{
    cl_command_queue_properties properties = 0;
    EXPECT_EQ(CL_SUCCESS, qx::cl::clGetCommandQueueInfo(queueAt(index)->handle, CL_QUEUE_PROPERTIES,
                                                        sizeof(properties), &properties, nullptr));
    return properties;
}

TEST_F(VideofilterAppTest, QueuesFollowTheSceneAndWarmupAndDieWithAnUnrunTest)
{
    // Fractions are cut off: "1.9" gives one queue. Warmup adds a profiled queue behind the
    // scene's own, so one queue becomes two. profiledSecond is looked at only where a second queue
    // exists.
    const struct {
        const char* raw;
        const char* queueCount;
        int queues;
        bool profiledSecond;
    } cases[] = {
        {"", "3", 3, false},
        {"", "1.9", 1, false},
        {R"("warmup": true)", "1", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queueCount);
        {
            // The inner block destroys the test without a run, so the check after it sees what the
            // destructor alone did to the pool.
            VideoProc test;
            Scene scene;
            scene.counts = counts(c.queueCount, "1", "1");
            ASSERT_TRUE(init(test, descriptor(scene.text(), c.raw))) << test.result();
            ASSERT_TRUE(hasQueuePool());
            EXPECT_EQ(c.queues, queueCount());
            EXPECT_EQ(0u, queueProperties(0) & CL_QUEUE_PROFILING_ENABLE);
            if (c.queues > 1) {
                EXPECT_EQ(c.profiledSecond, (queueProperties(1) & CL_QUEUE_PROFILING_ENABLE) != 0);
            }
        }
        EXPECT_FALSE(hasQueuePool()) << "destroying an initialised test releases its pool";
    }
}

TEST_F(VideofilterAppTest, FramesPassesProgressAndScore)
{
    // Score is frames * 1000 / milliseconds: 3 frames of 2 passes take 6 ms and give 500, while
    // "25.9" is cut to 25 frames of one pass, 25 ms, and gives 1000. Progress stops at (frames -
    // 1) / frames, so at 24/25 and not at 1. A count of -2 runs nothing but is still reported as
    // the iteration count.
    const struct {
        const char* frames;
        const char* passes;
        int framesRun;
        int iterations;
        float progress;
        double score;
    } cases[] = {
        // One scripted millisecond per pass.
        {"3", "2", 3, 3, 2.0f / 3.0f, 3 * 1000.0 / 6},
        {"25.9", "1", 25, 25, 24.0f / 25.0f, 1000.0},
        {"0", "2", 0, 0, 0.0f, 0.0},
        {"-2", "2", 0, -2, 0.0f, 0.0},
        // No pass: nothing timed, yet frames are read back and counted.
        {"2", "0", 2, 2, 0.5f, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.frames) + " frames, " + c.passes + " passes");
        VideoProc test;
        Scene scene;
        scene.counts = counts("1", c.frames, c.passes);
        ASSERT_TRUE(init(test, descriptor(scene.text()))) << test.result();
        std::string printed;
        const tfw::Result result = run(test, &printed);
        EXPECT_EQ("", printed);
        EXPECT_EQ(tfw::OK, result.status()) << result.errorString();
        EXPECT_EQ("frames/sec", result.unit());
        EXPECT_EQ(c.iterations, result.computeResult().iterationCount());
        EXPECT_NEAR(c.score, result.score(), 1e-3);
        EXPECT_FLOAT_EQ(c.progress, test.progress());
        EXPECT_EQ(nullptr, test.session()) << "the run ends with the session released";
    }
}

// Checks both ways a cancel can end a run: at the end of the current frame, or inside a wait for
// first launches.
TEST_F(VideofilterAppTest, CancelFinishesTheFrameAndKeepsTheFullFrameCount)
{
    // Two reads a pass, two passes a frame. The second frame's launches were
    // all made before, so it runs to its end; the first frame's second pass
    // launches kernels for the first time, and a cancel ends the wait for
    // them.
    const struct {
        // Four reads make a frame. A cancel at read 5 falls in the second frame, which goes on to
        // read 8, and progress stays at 1/5. A cancel at read 1 lets pass 0 take its two reads;
        // pass 1 takes its first and stops at the wait, hence 3 reads and an iteration count of
        // -1.
        int cancelAt;
        int reads;
        int iterations;
        float progress;
    } cases[] = {{5, 8, 5, 0.2f}, {1, 3, -1, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancelAt);
        VideoProc test;
        Scene scene;
        scene.counts = counts("1", "5", "2");
        ASSERT_TRUE(init(test, descriptor(scene.text()))) << test.result();
        // The cancel comes from another thread, as the application's does.
        plugtest::CancellingClock clock(
            [&test] {
                // Joining inside the callback means the cancel has taken effect before the clock
                // read returns, so the run is cancelled at the same point every time.
                qcltest::BoundedThread canceller([&test] { test.cancel(); });
                canceller.join();
            },
            c.cancelAt, 1000);
        // Replaces the fixture's clock after init, so the counted reads are those of the run
        // alone.
        test.useClock(clock);
        const tfw::Result result = run(test);
        EXPECT_EQ(tfw::CANCELLED, result.status());
        EXPECT_EQ("Test cancelled", result.errorString());
        EXPECT_EQ(c.reads, clock.reads()) << "the frame in hand ends or stops at its wait, then no frame";
        EXPECT_EQ(c.iterations, result.computeResult().iterationCount());
        // The rate of a stopped run is no score.
        EXPECT_EQ(-1.0, result.score());
        EXPECT_EQ(c.progress, test.progress());
    }
}

TEST_F(VideofilterAppTest, AStoppedTestsTerminateGivesUpTheFirstLaunchesItsQueuesWaitFor)
{
    // Shows that a stopped test's terminate does not wait for a kernel launch that cannot finish
    // yet. The launch is held on a queue of the pool, and its state is sampled the moment run
    // returns.
    VideoProc test;
    Scene scene;
    // Two queues, so that the second can carry the held launch.
    scene.counts = counts("2", "1", "1");
    ASSERT_TRUE(init(test, descriptor(scene.text()))) << test.result();
    // The second queue holds a first launch that waits, as one being compiled
    // would, until the gate opens; the marker after it tells when it ended.
    OClQueue* second = queueAt(1);
    qcltest::Gate gate(poolContext()->handle);
    ASSERT_EQ(CL_SUCCESS, gate.hold(second->handle));
    // A program of the test's own, so that its kernel has not been launched before and this counts
    // as a first launch.
    qx::cl::Program program(poolContext(), "",
                            {"__kernel void fill(__global uint* out) { out[get_global_id(0)] = 1u; }"});
    // One uint for each of the 64 work items; every item writes the element at its own global id.
    qx::cl::Buffer out(poolContext(), CL_MEM_READ_WRITE, 64 * sizeof(cl_uint));
    second->addKernel(program.kernel("fill"), false, qx::cl::WorkSize(64)).addArg(&out);
    // addKernel collects the launch; it reaches the OpenCL queue with this flush, and so before
    // the marker is enqueued.
    ASSERT_TRUE(second->flush());
    cl_event after = nullptr;
    // With an empty wait list the marker completes after everything enqueued before it, so its
    // status stands for the held kernel.
    ASSERT_EQ(CL_SUCCESS, qx::cl::clEnqueueMarkerWithWaitList(second->handle, 0, nullptr, &after));

    // Stopped before its run, the test only terminates; the gate opens once
    // that has ended, or at the latest after the wait limit.
    test.cancel();
    // Atomic because the opener thread polls it while this thread writes it.
    std::atomic<bool> returned{false};
    // If the stop did wait for the launch, the gate would open at the wait limit and the test
    // would fail on the marker's status instead of hanging.
    qcltest::BoundedThread opener([&] {
        qcltest::waitFor([&] { return returned.load(); });
        gate.open();
    });
    EXPECT_EQ(tfw::CANCELLED, run(test).status());
    // Has to be read before returned is set: from then on the gate may open and the marker may
    // complete, which would look like a stop that had waited.
    const cl_int statusAtReturn = qcltest::eventStatus(after);
    returned = true;
    opener.join();
    EXPECT_NE(CL_COMPLETE, statusAtReturn) << "the stop waited for the held launch";
    // The held kernel writes to out, a local of this test, so it is let finish before the locals
    // are destroyed.
    EXPECT_EQ(CL_SUCCESS, qx::cl::clWaitForEvents(1, &after));
    qx::cl::clReleaseEvent(after);
    qx::cl::waitForGivenUpWork();
}

TEST_F(VideofilterAppTest, AFailingPrePassCallGoesOnWithTheCurrentRoot)
{
    VideoProc test;
    Scene scene;
    scene.counts = counts("1", "2", "2");
    // The fade is the root from the start because the pre-pass, here a number instead of a
    // function, cannot choose it.
    scene.root = "#setVariable $rootNode $fade\n";
    scene.prePass = "#setVariable $prePass 7\n";
    std::string printed;
    const tfw::Result result =
        initAndRun(test, descriptor(scene.text(), R"("warmup": false, "dump": true)"), &printed);
    EXPECT_EQ(tfw::OK, result.status()) << result.errorString();
    std::string expected;
    // Two frames of two passes make four pre-pass calls, and each prints its own error line. The
    // run still ends OK and dumps both frames.
    for (int i = 0; i < 4; ++i)
        expected += "parse error call 1th parameter type must be ScriptFunction*\n";
    EXPECT_EQ(expected, printed);
    EXPECT_EQ(2u, dumps().size());
}

// The data folder's scene loads and runs within every bound of the scene
// (its 24 nodes, the pixel budget, the queues' work of an update), here for
// two frames.
TEST_F(VideofilterAppTest, TheShippedSceneRunsWithinItsBounds)
{
    const std::string media = "media/desktop/videoProc/";
    // SetUp copies just three media files; the shipped scene gets the whole folder, so whatever
    // file it names is there.
    for (const auto& entry : std::filesystem::directory_iterator(plugtest::dataReadPath() + media))
        temp_.copyData(media + entry.path().filename().string());
    std::string scene = plugtest::readFile(plugtest::dataReadPath() + media + "tile_512.scene");
    const std::string frames = "#setVariable $frameCount 100";
    // std::string::replace throws when given npos, so a scene without this exact text has to stop
    // the test here.
    ASSERT_NE(std::string::npos, scene.find(frames));
    scene.replace(scene.find(frames), frames.size(), "#setVariable $frameCount 2");
    VideoProc test;
    ASSERT_TRUE(init(test, descriptor(scene))) << test.result();
    // Has to be asked before the run, which ends by releasing the session.
    EXPECT_EQ(24u, test.session()->nodeCount());
    const tfw::Result result = run(test);
    EXPECT_EQ(tfw::OK, result.status()) << result.errorString();
    EXPECT_EQ(2, result.computeResult().iterationCount());
}

// The per-frame calls of one run share 64 budgets of one call: calls each
// within their own budget still end the run once together they pass that.
TEST_F(VideofilterAppTest, PerFrameCallsShareOneBudgetPerRun)
{
    // One call reads 602 tokens, within its own 1000, but the run as a whole has 64 * 1000 =
    // 64000. As 64000 / 602 is about 106.3, $preFrame alone would pass that in call 107 of 200.
    VideoProc test;
    Scene scene;
    scene.counts = counts("1", "200", "1");
    std::string body;
    for (int i = 0; i < 600; ++i)
        body += " 1";
    scene.extra = "#setVariable $preFrame {" + body + " }\n";
    ASSERT_TRUE(init(test, descriptor(scene.text()))) << test.result();
    ScriptSession::Budget budget;
    budget.tokens = 1000; // a call of $preFrame reads 602 tokens
    // Set after init, so loading the scene still runs under the default budget and only the calls
    // of the run meet the small one.
    test.session()->setBudget(budget);
    const tfw::Result result = run(test);
    EXPECT_EQ(tfw::FAILED, result.status());
    EXPECT_EQ(std::string("Scene ") + kScene +
                  ": the scene's calls during the run went past their budget of 64000 tokens or " +
                  std::to_string(64 * budget.characters) + " characters",
              result.errorString());
    // Call 107 falls at progress 106/200 = 0.53. The range leaves room for other calls of the
    // scene that draw on the same budget and end the run a little earlier.
    EXPECT_GT(test.progress(), 0.3f);
    EXPECT_LT(test.progress(), 0.6f);
}

// The fade kernel: a + (b - a) * 0.25 per channel, to the nearest level
// (ties to even); quarters are exact in single precision.
TEST_F(VideofilterAppTest, FadeFramesEqualTheCpuReference)
{
    VideoProc test;
    Scene scene;
    // Two passes are needed, as the default pre-pass selects the fade in pass 1.
    scene.counts = counts("2", "2", "2");
    const tfw::Result result = initAndRun(test, descriptor(scene.text(), R"("warmup": false, "dump": true)"));
    ASSERT_EQ(tfw::OK, result.status()) << result.errorString();

    // The reference pictures are loaded by relative path, so the global read path is pointed at
    // the same files the scene used.
    qx::Paths::instance()->readPath = temp_.path();
    const qx::PNG::Image a = qx::PNG::load("media/desktop/videoProc/tile_coffee_512.png", false);
    const qx::PNG::Image b = qx::PNG::load("media/desktop/videoProc/tile_chelsea_512.png", false);
    std::vector<std::uint8_t> expected(a.byteCount());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const float pa = a.data()[i], pb = b.data()[i];
        // In the default rounding mode std::nearbyint sends ties to the even number, where
        // std::round would go away from zero: 10 and 20 give 12.5, which must become 12 and not
        // 13. The result lies between pa and pb, so it fits a byte.
        expected[i] = std::uint8_t(std::nearbyint(pa + (pb - pa) * 0.25f));
    }
    const std::vector<qx::PNG::Image> frames = dumps();
    ASSERT_EQ(2u, frames.size());
    // Neither the pictures nor the factor change from frame to frame, so one reference serves both
    // frames.
    for (const qx::PNG::Image& frame : frames) {
        ASSERT_EQ(512, frame.width());
        ASSERT_EQ(qx::PNG::Image::RGBA, frame.format());
        // This form of std::equal takes the length from expected, so width and format are asserted
        // first.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.data()));
    }
}

// Frame i shows the video at i / 24 s, decoded as the engine's reader
// decodes it (DecodeUntil, then its own RGBA conversion).
TEST_F(VideofilterAppTest, VideoThroughARadiusZeroBlurGivesTheReadersFrames)
{
    Scene scene;
    scene.counts = counts("1", "4", "1");
    // $clock multiplies $frameId by $perFrame into $time, $video decodes the picture for $time
    // into $frame, and $blur filters $frame with radius 0 into $resultImage. The connections put
    // $video behind $blur and $clock behind $video, so one pass with $blur as root covers the
    // whole chain.
    scene.graph =
        "#setVariable $q0 #setAttributeValue #createAttribute \"valueAttribute\" \"int\" 0\n"
        "#setVariable $perFrame #setAttributeValue #createAttribute \"valueAttribute\" \"float\" "
        "0.0416667\n"
        "#setVariable $time #createAttribute \"valueAttribute\" \"float\"\n"
        "#setVariable $clock #setNodeAttribute #setNodeAttribute #setNodeAttribute "
        "#createNode \"attributeOperationNode\" \"multiple\" 1 \"float\" 0 $frameId 1 $perFrame 2 $time\n"
        "#setVariable $frame #createAttribute \"imageAttribute\" 512 512\n"
        "#setVariable $video #setNodeAttribute #setNodeAttribute #setNodeAttribute "
        "#createNode \"videoNode\" \"astronaut_pan_512.ogg\" 0 $frame 1 $time 2 $q0\n"
        "#setVariable $blur #setNodeAttribute #setNodeAttribute #setNodeAttribute #setNodeAttribute "
        "#createNode \"gaussFilter\" 0 $frame 1 $resultImage 2 "
        "#setAttributeValue #createAttribute \"valueAttribute\" \"int\" 0 3 $q0\n"
        "#connectNode #connectNode $blur $video #connectNode $video $clock\n";
    scene.root = "#setVariable $rootNode $blur\n";
    // The default pre-pass names $fade and $idle, which this graph does not define, so it is
    // replaced by an empty function.
    scene.prePass = "#setVariable $prePass { }\n";
    {
        // The inner block destroys the test before the reference reader below is set up.
        VideoProc test;
        const tfw::Result result =
            initAndRun(test, descriptor(scene.text(), R"("warmup": false, "dump": true)"));
        ASSERT_EQ(tfw::OK, result.status()) << result.errorString();
    }
    const RHX::GlobalsScope folders(temp_.path() + "media/desktop/videoProc");
    RHX::TheoraVideo video("astronaut_pan_512.ogg");
    const std::vector<qx::PNG::Image> frames = dumps();
    ASSERT_EQ(4u, frames.size());
    std::vector<std::uint8_t> expected(512 * 512 * 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Uses the same decimal constant as the scene, so both sides ask for the same times: 0,
        // 0.0416667, 0.0833334 and 0.1250001 s. The times rise, so a single reader can decode
        // forward through all four frames.
        video.DecodeUntil(float(i) * 0.0416667f, false);
        video.GetRGBA(expected.data());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frames[std::size_t(i)].data()));
    }
}

// Every breach of the scene contract ends init or run with FAILED results
// that name the scene, and leaves no pool.
TEST_F(VideofilterAppTest, SceneFaultsFailNamingTheScene)
{
    const std::string prefix = std::string("Scene ") + kScene + ": ";
    Scene large;
    // The padding alone is as long as the limit, so the rest of the scene takes the file past it.
    // Being spaces, it adds no other fault.
    large.extra = std::string(VideoProc::kMaxSceneBytes, ' ');
    const std::string largeBytes = std::to_string(large.text().size());
    const std::string budget = "1048576 tokens or 67108864 characters";
    const struct {
        const char* what;
        // Each change works on a new default Scene and breaks one rule, so the expected text can
        // be compared as a whole.
        std::function<void(Scene&)> change;
        // Tells which stage must report the fault: init for what loading the scene or making its
        // queues finds, run for the frame and pass counts, the scripts called per frame or pass,
        // and the nodes' slots.
        bool failsInit;
        std::string text;
    } cases[] = {
        {"no $frameId", [](Scene& s) { s.frameId.clear(); }, true,
         prefix + "$frameId does not hold a ValueAttribute<float> attribute"},
        {"$frameId of ints", [](Scene& s) { s.frameId = "#setVariable $frameId $passId\n"; }, true,
         prefix + "$frameId does not hold a ValueAttribute<float> attribute"},
        {"no $resultImage", [](Scene& s) { s.result = "#setVariable $resultImage $unset\n"; }, true,
         prefix + "$resultImage does not hold an image attribute"},
        {"$resultImage of ints",
         [](Scene& s) {
             // Here the variable is set but to an attribute of the wrong kind; the message is the
             // same as for an unset one.
             s.result = "#setVariable $resultImage #createAttribute \"valueAttribute\" \"int\"\n";
         },
         true, prefix + "$resultImage does not hold an image attribute"},
        {"token budget", [](Scene& s) { s.extra = "#setVariable $loop { #call $loop } #call $loop\n"; }, true,
         prefix + "the script ran past its token budget while loading"},
        {"too many queues", [](Scene& s) { s.counts = counts("65", "1", "1"); }, true,
         prefix + "$queueCount 65 is above 64"},
        {"too many passes", [](Scene& s) { s.counts = counts("1", "1", "65"); }, false,
         prefix + "$passCount 65 is above 64"},
        {"too many frames", [](Scene& s) { s.counts = counts("1", "100001", "1"); }, false,
         prefix + "$frameCount 100001 is above 100000"},
        {"too many frames for the passes", [](Scene& s) { s.counts = counts("1", "20000", "64"); }, false,
         prefix + "$frameCount x $passCount (20000 x 64) is above 1000000 passes"},
        {"a script file above the size limit", [&](Scene& s) { s = large; }, true,
         prefix + "the script has " + largeBytes + " bytes, more than 4194304"},
        {"an endless $preFrame", [](Scene& s) { s.extra = "#setVariable $preFrame { #call $preFrame }\n"; },
         false, prefix + "\"#call $preFrame\" ran past its budget of " + budget},
        {"an endless $prePass", [](Scene& s) { s.prePass = "#setVariable $prePass { #call $prePass }\n"; },
         false, prefix + "\"#call $prePass\" ran past its budget of " + budget},
        {"no $passId", [](Scene& s) { s.passId.clear(); }, false,
         prefix + "$passId does not hold a ValueAttribute<int> attribute"},
        {"no $rootNode",
         [](Scene& s) {
             // The pre-pass is cleared as well, since the default one would put a node back into
             // $rootNode before the pass runs.
             s.root = "#setVariable $rootNode 3\n";
             s.prePass.clear();
         },
         false, prefix + "$rootNode does not hold a node"},
        {"a node's empty slot",
         [](Scene& s) { s.extra = "#setNodeAttribute $fade 3 #getNodeAttribute $idle 0\n"; }, false,
         prefix + "fade node: slot 3 is empty, expected ValueAttribute<float>"},
        {"a transform node past the side bound",
         [](Scene& s) { s.extra = "#setVariable $wide #createNode \"transformNode\" 2147483647 1024\n"; },
         true, prefix + "transform node: the size 2147483647 x 1024 is above 8192 pixels a side"},
        {"a result image past the side bound",
         [](Scene& s) {
             s.result = "#setVariable $resultImage #createAttribute \"imageAttribute\" 16384 16384\n";
         },
         true, prefix + "image attribute: the size 16384 x 16384 is above 8192 pixels a side"},
        {"a transform node past the scene's pixels beside its images",
         [](Scene& s) { s.extra = "#setVariable $large #createNode \"transformNode\" 8192 4096\n"; }, true,
         prefix + "transform node: the size 8192 x 4096 takes the scene's images, transforms and videos past "
                  "33554432 "
                  "pixels"},
        {"more video nodes than the bound",
         [](Scene& s) {
             // Sixteen video nodes are allowed, so the loop makes 17 and the last is refused.
             for (int i = 0; i < 17; ++i)
                 s.extra += "#createNode \"videoNode\" \"astronaut_pan_512.ogg\"\n";
         },
         true,
         prefix + "video node astronaut_pan_512.ogg: the scene has 16 video nodes already, the most it may "
                  "have"},
        {"a video's decoder past the scene's pixels beside its images and transforms",
         [](Scene& s) {
             // The transform's 8192 x 3950 = 32358400 pixels and the three 512 x 512 images'
             // 786432 leave 409600 of the 33554432, so the transform still fits. The decoder's
             // 2925568 bytes do not: even at four bytes a pixel they are 731392 pixels.
             s.extra = "#createNode \"transformNode\" 8192 3950 #createNode \"videoNode\" "
                       "\"astronaut_pan_512.ogg\"\n";
         },
         true,
         prefix + "video node astronaut_pan_512.ogg: its decoder of 2925568 bytes for a frame of 512 x 512 "
                  "takes the scene's images, transforms and videos past 33554432 pixels"},
        {"a size past the bound in a per-frame call",
         [](Scene& s) { s.extra = "#setVariable $preFrame { #createNode \"transformNode\" 1 8193 }\n"; },
         false, prefix + "transform node: the size 1 x 8193 is above 8192 pixels a side"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        c.change(scene);
        VideoProc test;
        std::string printed;
        const bool initialised = init(test, descriptor(scene.text()), &printed);
        EXPECT_EQ(!c.failsInit, initialised);
        tfw::Result result;
        if (initialised) {
            result = run(test);
        } else {
            // A failed init has already stored its result, so it is read directly and run is not
            // called.
            const tfw::ResultGroup group = plugtest::parseResults(test.result());
            ASSERT_EQ(1u, group.results().size());
            result = group.results()[0];
        }
        EXPECT_EQ(tfw::FAILED, result.status());
        EXPECT_EQ(c.text, result.errorString());
        // test is still alive at this point, so the failure itself must have released the pool,
        // not the destructor.
        EXPECT_FALSE(hasQueuePool());
    }
}

// The run's counts are checked before any frame: each cap holds exactly at
// its value and refuses one more.
TEST(VideofilterApp, RunCountsHoldAtTheirCaps)
{
    // An empty fault means the counts are accepted. 15625 x 64 and 100000 x 10 both come to
    // exactly 1000000 passes and hold. Zero and negative frame counts are no fault; such a run has
    // no frames to do.
    const struct {
        int frames, passes;
        std::string fault;
    } cases[] = {
        {100000, 1, ""},  {100001, 1, "$frameCount 100001 is above 100000"},
        {1, 64, ""},      {1, 65, "$passCount 65 is above 64"},
        {15625, 64, ""}, // 1000000 passes
        {100000, 10, ""}, {100000, 11, "$frameCount x $passCount (100000 x 11) is above 1000000 passes"},
        {0, 64, ""},      {-5, 64, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.fault, VideoProc::runCountFault(c.frames, c.passes)) << c.frames << " x " << c.passes;
}

TEST_F(VideofilterAppTest, OptionAndFileFaultsFailInit)
{
    // These descriptors are built by hand because descriptor() writes a scene file and names it
    // every time. The faults arise before a script is loaded, so their texts lack the scene
    // prefix.
    const struct {
        std::string config;
        std::string text;
    } cases[] = {
        {plugtest::descriptorJson(VideoProc::kTestId, 0, temp_.path(), out_.path(), R"({"warmup": false})"),
         "'scene' not set or invalid type"},
        {plugtest::descriptorJson(VideoProc::kTestId, 0, temp_.path(), out_.path(),
                                  R"({"warmup": false, "scene": "absent.scene"})"),
         "File not found: " + temp_.path() + "/media/desktop/videoProc/absent.scene"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VideoProc test;
        EXPECT_FALSE(init(test, c.config));
        const tfw::ResultGroup group = plugtest::parseResults(test.result());
        ASSERT_EQ(1u, group.results().size());
        EXPECT_EQ(tfw::FAILED, group.results()[0].status());
        EXPECT_EQ(c.text, group.results()[0].errorString());
        EXPECT_FALSE(hasQueuePool());
    }
}

// A launch without its arguments fails to enqueue: the flush drops the
// queue's work, and the run fails instead of scoring what did not run.
TEST_F(VideofilterAppTest, AFlushThatDroppedWorkFailsTheRun)
{
    VideoProc test;
    Scene scene;
    // With one pass the idle node stays the root, so the bad launch is the work that fails the
    // flush.
    scene.counts = counts("1", "2", "1");
    ASSERT_TRUE(init(test, descriptor(scene.text()))) << test.result();
    // Queued after init and before run, so that the first flush during the run has to enqueue it.
    // No addArg follows, which leaves the kernel's arguments unset.
    queueAt(0)->addKernel(VideoKernels::mix, false, qx::cl::WorkSize(4, 4));
    std::string printed;
    const tfw::Result result = run(test, &printed);
    EXPECT_EQ(tfw::FAILED, result.status());
    EXPECT_EQ(std::string("Scene ") + kScene + ": a queue dropped its work: CL_INVALID_KERNEL_ARGS",
              result.errorString());
    // The error is printed once although the scene asks for two frames.
    EXPECT_EQ("CL_INVALID_KERNEL_ARGS\n", printed);
}

TEST_F(VideofilterAppTest, TwoContextsAreIncompatible)
{
    // The index of a configuration with two devices; a negative value means there is none.
    const int config = plugtest::twoDeviceConfig();
    ASSERT_GE(config, 0) << "POCL_DEVICES gives two devices";
    VideoProc test;
    EXPECT_FALSE(init(test, descriptor(Scene().text(), "", config)));
    const tfw::ResultGroup group = plugtest::parseResults(test.result());
    // One result for each of the two devices, both with the same status.
    ASSERT_EQ(2u, group.results().size());
    for (const tfw::Result& result : group.results()) {
        EXPECT_EQ(tfw::INCOMPATIBLE, result.status());
        EXPECT_EQ("STATUS_NO_MULTICONTEXT_SUPPORT", result.errorString());
    }
}

TEST_F(VideofilterAppTest, WithoutTheResultServiceTheResultIsANetworkError)
{
    wirebox::Faults faults;
    faults.notInitialized = true;
    // The services are one shared instance, so the fault would reach later tests too; it is taken
    // back right after init, before any assertion could leave the test.
    wirebox::Services::instance().setFaults(faults);
    Communitizer<VideoProc> test;
    EXPECT_FALSE(init(test, descriptor(Scene().text())));
    wirebox::Services::instance().setFaults(wirebox::Faults());
    const tfw::ResultGroup group = plugtest::parseResults(test.result());
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ(tfw::FAILED, group.results()[0].status());
    EXPECT_EQ("NETWORK_ERROR", group.results()[0].errorString());
    EXPECT_EQ(VideoProc::kTestId, group.results()[0].testId());
}

} // namespace
