// The face-detection test class headless on PoCL: warm-up and detector
// selection, the loop's limits and video times, static input, cancellation
// and failures naming the file. Timers run on a scripted clock.

#include <ocl_facefinder/face_detection_app.h>
#include <qcltest/plugin_test_support.h>

#include <qx/cl/program.h>
#include <qx/png.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using plugtest::ScriptedClock;

namespace {

// The fixture pairs a private output folder with the shared test data: descriptor() builds the
// JSON job text from both, and runTest() passes that text with a FaceDetectionApp to the headless
// runner and hands back the parsed results. The test object and its clock stay with the test body,
// so detectors, frame times and clock reads can still be examined after the run.
class FacefinderAppTest : public ::testing::Test {
protected:
    // rawConfig is pasted in as JSON text, so it must be a complete object, "{}" at least.
    // readPath is replaced where a test needs a data folder with files left out.
    std::string descriptor(const std::string& rawConfig,
                           const std::string& readPath = plugtest::dataReadPath()) const
    {
        return plugtest::descriptorJson("ocl_facefinder", 0, readPath, temp_.path(), rawConfig);
    }
    // The clock must be set on the test object before this call, since the whole run happens
    // inside it. cancelFirst asks for a run that is cancelled from the start.
    tfw::ResultGroup runTest(FaceDetectionApp& test, const std::string& config, bool cancelFirst = false)
    {
        return plugtest::runHeadless(test, "ocl_facefinder", config, cancelFirst);
    }

    plugtest::TempDir temp_;
};

} // namespace

// Without warm-up nothing is timed and the buffer detector is taken as it stands. Iteration counts
// below 1 are raised to 1, so 0 and -5 both run a single frame.
TEST_F(FacefinderAppTest, WarmupOffUsesTheBufferDetectorAndRunsTheCount)
{
    const struct {
        int itercount;
        int frames;
    } cases[] = {{3, 3}, {0, 1}, {-5, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.itercount);
        zo::ScopedLogCapture capture;
        FaceDetectionApp test;
        // The step is in microseconds: 1000 moves the clock 1 ms at each read, so timings do not
        // depend on the machine.
        ScriptedClock clock(1000);
        test.useClock(clock);
        const tfw::ResultGroup group = runTest(
            test, descriptor(R"({"warmup": false, "itercount": )" + std::to_string(c.itercount) + "}"));
        const tfw::Result& result = group.results().at(0);
        EXPECT_EQ(tfw::OK, result.status()) << result.errorString();
        EXPECT_EQ(c.frames, result.computeResult().iterationCount());
        EXPECT_EQ("mpixel/sec", result.unit());
        EXPECT_GT(result.score(), 0.0);
        EXPECT_EQ(test.bufferDetector(), test.selectedDetector());
        EXPECT_EQ("violaJones_NAIVE", test.selectedDetector()->violaJonesKernel()->name);
        // No tuning ran to pick a work-group size, so the local size keeps zero dimensions.
        EXPECT_EQ(0u, test.selectedDetector()->localSize().dims());
        EXPECT_EQ(0, test.imageDetector()->windowCount()) << "the image detector gets no windows";
        // Frame times count up from 8 in steps of one: three frames give 8, 9 and 10, a single
        // frame gives just 8.
        std::vector<float> times;
        for (int i = 0; i < c.frames; ++i)
            times.push_back(float(i + 8));
        EXPECT_EQ(times, test.frameTimes());
        for (const char* line : {"buffer warmup", "image warmup", "buffer selected", "image selected"})
            EXPECT_FALSE(capture.sink().contains(line)) << line;
        // The log shows the count after the raise, so the -5 case must say "iterCount: 1".
        EXPECT_TRUE(capture.sink().contains("iterCount: " + std::to_string(c.frames)));
    }
}

// Both detectors measure the same time here, so this pins the tie rule: the image detector wins
// unless the buffer detector is strictly faster.
TEST_F(FacefinderAppTest, EqualTunedTimesSelectTheImageDetector)
{
    zo::ScopedLogCapture capture;
    FaceDetectionApp test;
    // Every clock read moves 200 ms on: every trial of both detectors takes
    // one run of 200 ms.
    ScriptedClock clock(200000);
    test.useClock(clock);
    const tfw::ResultGroup group = runTest(test, descriptor(R"({"itercount": 1})"));
    EXPECT_EQ(tfw::OK, group.results().at(0).status()) << group.results().at(0).errorString();
    EXPECT_TRUE(capture.sink().contains("buffer warmup"));
    EXPECT_TRUE(capture.sink().contains("image warmup"));
    EXPECT_TRUE(capture.sink().contains("image selected"));
    EXPECT_EQ(test.imageDetector(), test.selectedDetector());
    // rfind with position 0 matches at the start of the line alone, so this counts lines with that
    // prefix. Two are expected, one from each detector's tuning.
    EXPECT_EQ(2, [&] {
        int n = 0;
        for (const std::string& line : capture.sink().lines())
            n += line.rfind("best kernel violaJones_NAIVE - 0", 0) == 0;
        return n;
    }()) << "on the CPU only the null trial";
}

// The picture replaces the video whether or not the warm-up runs, so no frame time may be recorded
// in either case.
TEST_F(FacefinderAppTest, StaticInputDecodesNoFrame)
{
    for (bool warmup : {false, true}) {
        SCOPED_TRACE(warmup);
        FaceDetectionApp test;
        ScriptedClock clock(200000);
        test.useClock(clock);
        const tfw::ResultGroup group =
            runTest(test, descriptor(std::string(R"({"staticInput": true, "itercount": 2, "warmup": )") +
                                     (warmup ? "true" : "false") + "}"));
        EXPECT_EQ(tfw::OK, group.results().at(0).status());
        EXPECT_TRUE(test.frameTimes().empty());
    }
}

// Cancelled before it starts, the run must report the score -1 and an empty unit, so that it
// cannot be mistaken for a measured result.
TEST_F(FacefinderAppTest, CancelLeavesNoScore)
{
    FaceDetectionApp test;
    ScriptedClock clock(1000);
    test.useClock(clock);
    const tfw::ResultGroup group = runTest(test, descriptor(R"({"warmup": false})"), true);
    const tfw::Result& result = group.results().at(0);
    EXPECT_EQ(tfw::CANCELLED, result.status());
    EXPECT_EQ(-1.0, result.score());
    EXPECT_EQ("", result.unit());
}

TEST_F(FacefinderAppTest, ACancelDuringTheTuningStopsAtTheNextDetection)
{
    zo::ScopedLogCapture capture;
    FaceDetectionApp test;
    // 1 ms a read: a trial would take a hundred detections. The cancel comes
    // at the first read, as the buffer detector's first trial starts, and
    // ends its wait for the first launches.
    plugtest::CancellingClock clock(test, 1, 1000);
    test.useClock(clock);
    const tfw::ResultGroup group = runTest(test, descriptor(R"({"itercount": 1})"));
    EXPECT_EQ(tfw::CANCELLED, group.results().at(0).status());
    EXPECT_TRUE(capture.sink().contains("buffer warmup"));
    // The first detector's warm-up had begun, but neither the second warm-up nor a selection may
    // follow the cancel.
    for (const char* line : {"image warmup", "buffer selected", "image selected"})
        EXPECT_FALSE(capture.sink().contains(line)) << line;
    EXPECT_EQ(1, clock.reads()) << "the detection in hand stops at its wait, no other starts";
    EXPECT_TRUE(test.frameTimes().empty());
}

// Each case fills a new data folder with just enough files to reach one failure. The order of
// loading matters: the picture comes before the cascade, and the cascade before the video, so a
// case must supply whatever is read ahead of the file it tests.
TEST_F(FacefinderAppTest, MissingMediaFailNamingTheFile)
{
    const struct {
        const char* what;
        std::vector<const char*> copied;
        // A part of the error text that must appear, not the whole message.
        const char* named;
    } cases[] = {
        {"no picture", {}, "stuttgart_facedetect1fps_720.png"},
        {"no cascade",
         {"media/common/facedetect/stuttgart_facedetect1fps_720.png"},
         "haarcascade_frontalface_alt.xml"},
        {"no video",
         {"media/common/facedetect/stuttgart_facedetect1fps_720.png",
          "media/common/facedetect/haarcascade_frontalface_alt.xml",
          "src_cl/common/image_filters/oggdecode.cl", "src_cl/common/facedetect/sat.cl",
          "src_cl/common/facedetect/createintensity.cl", "src_cl/common/facedetect/violajones.cl"},
         "stuttgart_facedetect1fps_720.ogg"},
        {"a picture smaller than the video",
         {"media/common/facedetect/haarcascade_frontalface_alt.xml",
          "media/common/facedetect/stuttgart_facedetect1fps_720.ogg",
          "src_cl/common/image_filters/oggdecode.cl", "src_cl/common/facedetect/sat.cl",
          "src_cl/common/facedetect/createintensity.cl", "src_cl/common/facedetect/violajones.cl"},
         "Picture media/common/facedetect/stuttgart_facedetect1fps_720.png has 640 x 360 pixels"},
        // Refused on its size (a sparse file), before it is read.
        {"a cascade above the size limit",
         {"media/common/facedetect/stuttgart_facedetect1fps_720.png"},
         "Refused cascade media/common/facedetect/haarcascade_frontalface_alt.xml: it has 67108865 bytes, "
         "more than 67108864"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plugtest::TempDir data;
        for (const char* file : c.copied)
            data.copyData(file);
        // This picture is written here instead of copied, because its size of 640 x 360 is what
        // the check has to refuse.
        if (std::string(c.what) == "a picture smaller than the video")
            qx::PNG::save(qx::PNG::Image(640, 360, qx::PNG::Image::RGBA),
                          data.path() + "media/common/facedetect/stuttgart_facedetect1fps_720.png", false);
        // An empty file is stretched to 67108865 bytes, one more than the limit, without writing
        // that much data.
        if (std::string(c.what) == "a cascade above the size limit")
            std::filesystem::resize_file(
                data.write("media/common/facedetect/haarcascade_frontalface_alt.xml", ""),
                HaarCascade::kMaxTextBytes + 1);
        FaceDetectionApp test;
        test.setTestId("ocl_facefinder");
        test.setGraphicsContext(nullptr);
        test.setConfig(descriptor("{}", data.path()));
        // The failure belongs to init(), so the test calls it directly and never starts a run. The
        // result must still be readable afterwards and carry the reason.
        EXPECT_FALSE(test.init());
        const tfw::ResultGroup group = plugtest::parseResults(test.result());
        ASSERT_FALSE(group.results().empty());
        EXPECT_EQ(tfw::FAILED, group.results().at(0).status());
        EXPECT_NE(std::string::npos, group.results().at(0).errorString().find(c.named))
            << group.results().at(0).errorString();
    }
}
