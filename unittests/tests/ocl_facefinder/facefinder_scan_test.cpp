// The face detector's scanning half on PoCL: scan windows, the launch sizes
// of the Viola-Jones variants, the flags of every variant against the host
// evaluator, merging, outlines at the frame's edges, tuning on a scripted
// clock, and detection of the face whose box the media build recorded. The
// local-size and work-group variants of devices that are not CPUs are
// reached through the detector's test seam (PoCL's devices are CPUs).

#include <ocl_facefinder/face_detection_app.h>
#include <ocl_facefinder/face_detection_host.h>
#include "facefinder_fixture.h"

#include <qx/cl/commandqueue.h>
#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/files.h>
#include <qx/png.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using plugtest::ScriptedClock;
using Rect = FaceDetection::Rect;

namespace {

bool sameRects(const std::vector<Rect>& a, const std::vector<Rect>& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const Rect& x, const Rect& y) {
               return x.x == y.x && x.y == y.y && x.w == y.w && x.h == y.h;
           });
}

} // namespace

TEST(FacefinderMergeTest, MergeRules)
{
    const struct {
        const char* what;
        std::vector<Rect> hits;
        std::vector<Rect> merged;
    } cases[] = {
        {"an isolated hit draws nothing", {{100, 100, 40, 40}}, {}},
        // max(w) / 6 = 10: centres exactly 10 apart stay apart, 9 apart merge.
        {"centres exactly max(w) / 6 apart", {{100, 100, 60, 60}, {110, 100, 60, 60}}, {}},
        {"two overlapping equal hits", {{100, 100, 60, 60}, {109, 100, 60, 60}}, {{100, 100, 69, 60}}},
        // The grown rectangle's centre (and width) reach the third one, which
        // the first alone would not.
        {"a grown rectangle is tested anew",
         {{100, 100, 60, 60}, {109, 100, 60, 60}, {114, 100, 60, 60}},
         {{100, 100, 74, 60}}},
        {"two faces",
         {{100, 100, 40, 40}, {102, 101, 40, 40}, {500, 300, 50, 50}, {501, 302, 50, 50}, {900, 50, 30, 30}},
         {{100, 100, 42, 41}, {500, 300, 51, 52}}},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(sameRects(c.merged, groupFaceRects(c.hits))) << c.what;
}

// Outlines in a 10 x 8 frame followed by one more row, which must stay
// untouched: the bottom and right edges lie one past the rectangle, so at
// the frame's bottom and right edges they are clipped, as are edges above
// or left of the frame. '#' is opaque white, '.' untouched.
TEST(FacefinderOutlineTest, OutlinesAreClippedToTheFrame)
{
    const FaceDetection::FrameSize size{10, 8};
    const struct {
        const char* what;
        Rect rect;
        std::vector<std::string> picture;
    } cases[] = {
        {"inside",
         {1, 1, 4, 3},
         {"..........", ".#####....", ".#...#....", ".#...#....", ".####.....", "..........", "..........",
          ".........."}},
        {"reaching the right and bottom edges",
         {6, 4, 4, 4},
         {"..........", "..........", "..........", "..........", "......####", "......#...", "......#...",
          "......#..."}},
        {"the whole frame",
         {0, 0, 10, 8},
         {"##########", "#.........", "#.........", "#.........", "#.........", "#.........", "#.........",
          "#........."}},
        {"beyond the top and left edges",
         {-2, -2, 5, 5},
         {"...#......", "...#......", "...#......", "###.......", "..........", "..........", "..........",
          ".........."}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> frame(std::size_t(size.width) * std::size_t(size.height + 1) * 4, 0);
        FaceDetection::drawRect(frame.data(), size, c.rect);
        std::vector<std::string> drawn;
        for (int y = 0; y <= size.height; ++y) {
            std::string row;
            for (int x = 0; x < size.width; ++x) {
                const std::uint8_t* p = frame.data() + (std::size_t(y) * std::size_t(size.width) + x) * 4;
                const bool white = p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255;
                const bool untouched = !p[0] && !p[1] && !p[2] && !p[3];
                row += white ? '#' : untouched ? '.' : '?';
            }
            drawn.push_back(row);
        }
        std::vector<std::string> expected = c.picture;
        expected.push_back(".........."); // the row past the frame
        EXPECT_EQ(expected, drawn) << c.what;
    }
}

TEST(FacefinderMergeTest, LoopScalesAndScore)
{
    std::vector<std::uint32_t> sizes, steps;
    FaceDetectionApp::loopScales(&sizes, &steps);
    const std::vector<std::uint32_t> expectedSizes = {40, 43, 46, 49, 52, 55, 58, 61, 64,  67,  70,  73,
                                                      76, 79, 82, 85, 88, 91, 94, 97, 100, 103, 106, 109};
    const std::vector<std::uint32_t> expectedSteps = {3,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 12,
                                                      13, 14, 15, 16, 17, 18, 19, 20, 21, 21, 22, 23};
    EXPECT_EQ(expectedSizes, sizes);
    EXPECT_EQ(expectedSteps, steps);
    EXPECT_NEAR(92.16, FaceDetectionApp::score(10, 1280, 720, 100), 1e-4);
    EXPECT_EQ(0.0, FaceDetectionApp::score(10, 1280, 720, 0));
    // 3000 frames of 1280 x 720 are above 2^31 pixels.
    EXPECT_NEAR(2764.8, FaceDetectionApp::score(3000, 1280, 720, 1000), 0.01);
}

class FacefinderScanTest : public facetest::DetectorFixture {
protected:
    void makeDetector(bool imagePath, bool naiveOnly = false)
    {
        DetectorFixture::makeDetector(imagePath, naiveOnly);
        setInput();
    }
};

TEST_F(FacefinderScanTest, WindowsAndLaunchSizes)
{
    makeDetector(false);
    // 1280 x 720: size 40 step 3 gives 413 x 226; a size equal to the width
    // or beyond the height adds none.
    EXPECT_EQ(413 * 226 + 62 * 32, detector_->setScales({40, 100}, {3, 19}));
    ASSERT_EQ(std::size_t(413 * 226 + 62 * 32), detector_->scanWindows().size());
    const HaarRect& second = detector_->scanWindows()[1];
    EXPECT_TRUE(second.x == 0 && second.y == 3 && second.width == 40 && second.height == 40);
    EXPECT_FLOAT_EQ(2.0f, second.weight);
    const HaarRect& nextColumn = detector_->scanWindows()[226];
    EXPECT_TRUE(nextColumn.x == 3 && nextColumn.y == 0);
    const HaarRect& firstLarge = detector_->scanWindows()[413 * 226];
    EXPECT_TRUE(firstLarge.x == 0 && firstLarge.y == 0 && firstLarge.width == 100);
    EXPECT_EQ((3u << 20) | (0u << 8) | 40u, detector_->windowWords()[226]);
    EXPECT_EQ((412u * 3u << 20) | (225u * 3u << 8) | 40u, detector_->windowWords()[413 * 226 - 1]);

    EXPECT_THROW(detector_->setScales({40}, {0}), std::invalid_argument);
    EXPECT_THROW(detector_->setScales({255, 256}, {3, 3}), std::invalid_argument);

    const std::size_t n = std::size_t(detector_->setScales({40}, {3}));
    const struct {
        const char* what;
        qx::cl::WorkSize local;
        size_t global;
        size_t expectedLocal;
    } cases[] = {
        {"null local size", qx::cl::WorkSize::nullRange, 1024 * ((n + 1023) / 1024), 0},
        {"local 64", qx::cl::WorkSize(64), 64 * ((n + 63) / 64), 64},
    };
    for (const auto& c : cases) {
        detector_->setLocalSize(c.local);
        qx::cl::WorkSize local;
        EXPECT_EQ(c.global, detector_->launchGlobalSize(&local).x()) << c.what;
        EXPECT_EQ(c.expectedLocal, local.dims() ? local.x() : 0) << c.what;
    }
}

// On a 64 x 48 video a size equal to the width or height, or beyond them,
// adds no window.
TEST_F(FacefinderScanTest, SizesAtOrBeyondTheFrameAddNone)
{
    const std::string folder = temp_.path() + "media/common/facedetect/";
    std::filesystem::create_directories(folder);
    const std::string command = std::string(VIDEOMAKER) + " --output " + folder +
                                "small.ogg --width 64 --height 48 --frames 1 > /dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));
    qx::Paths::instance()->readPath = temp_.path();
    detector_.reset(new FaceDetection(facetest::cascadeText(), false, "cascade"));
    detector_->init(0, *contexts_, plugtest::dataReadPath(), temp_.path(), false, false);
    qx::PNG::Image flat(64, 48, qx::PNG::Image::RGBA);
    std::fill(flat.pixels(), flat.pixels() + flat.byteCount(), 9);
    detector_->setInput("small.ogg", flat, "flat.png");
    EXPECT_EQ(24 * 8, detector_->setScales({64, 48, 40, 100, 200}, {1, 1, 1, 1, 1}));
    detector_->detect();
    EXPECT_EQ(0, detector_->readResults()) << "a flat frame holds no face";
}

// Tuning with the not-CPU seam and a scripted clock: each trial is one run
// whose time is the clock step read at its start.
TEST_F(FacefinderScanTest, TuneTriesAndChooses)
{
    const struct {
        const char* what;
        bool notCpu;
        bool naiveOnly;
        std::vector<std::int64_t> trialUs; // null, 32, 64, 128, 256, LWS32, LWS64
        int trials;
        const char* kernel;
        size_t local;
    } cases[] = {
        {"CPU: the null size alone", false, false, {200000}, 1, "violaJones_NAIVE", 0},
        {"ties keep NAIVE",
         true,
         false,
         {200000, 200000, 200000, 200000, 200000, 200000, 200000},
         7,
         "violaJones_NAIVE",
         0},
        {"fastest local size",
         true,
         false,
         {300000, 250000, 150000, 200000, 300000, 300000, 300000},
         7,
         "violaJones_NAIVE",
         64},
        {"LWS32 fastest",
         true,
         false,
         {300000, 300000, 300000, 300000, 300000, 120000, 130000},
         7,
         "violaJones_LWS32",
         32},
        {"LWS64 fastest",
         true,
         false,
         {300000, 300000, 300000, 300000, 300000, 130000, 120000},
         7,
         "violaJones_LWS64",
         64},
        {"naiveOnly tries no group variant",
         true,
         true,
         {300000, 300000, 300000, 100000, 300000},
         5,
         "violaJones_NAIVE",
         128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeDetector(false, c.naiveOnly);
        if (c.notCpu)
            detector_->setTreatAsNonCpuDevice();
        detector_->setScales({100}, {40});
        std::vector<std::int64_t> steps;
        for (std::int64_t us : c.trialUs) {
            steps.push_back(us);
            steps.push_back(0);
        }
        ScriptedClock clock(1, steps);
        detector_->setClock(clock);
        zo::ScopedLogCapture capture;
        const std::uint32_t best = detector_->tune();
        int tuneLines = 0;
        for (const std::string& line : capture.sink().lines())
            tuneLines += line.rfind("tune ", 0) == 0;
        EXPECT_EQ(c.trials, tuneLines);
        EXPECT_EQ(c.kernel, detector_->violaJonesKernel()->name);
        qx::cl::WorkSize local;
        const qx::cl::WorkSize global = detector_->launchGlobalSize(&local);
        EXPECT_EQ(c.local, local.dims() ? local.x() : 0);
        EXPECT_EQ(std::uint32_t(*std::min_element(c.trialUs.begin(), c.trialUs.end())), best);
        EXPECT_TRUE(capture.sink().contains(std::string("best kernel ") + c.kernel + " - " +
                                            std::to_string(c.local)));
        if (detector_->lws32Selected()) {
            EXPECT_EQ(32u * std::size_t(detector_->windowCount()), global.x());
        }
    }
}

// Every variant's flags equal the host evaluator's, but for windows whose
// closest decision lies within float rounding of its threshold.
TEST_F(FacefinderScanTest, FlagsOfEveryVariantMatchTheHostEvaluator)
{
    for (bool imagePath : {false, true}) {
        SCOPED_TRACE(imagePath ? "image path" : "buffer path");
        makeDetector(imagePath);
        std::vector<std::uint32_t> sizes, steps;
        FaceDetectionApp::loopScales(&sizes, &steps);
        detector_->setScales(sizes, steps);
        detector_->processFrame(9.0f);
        const struct {
            const char* what;
            std::vector<std::int64_t> steps;
        } variants[] = {
            {"NAIVE", {100000, 0}},
            {"LWS32", {900000, 0, 900000, 0, 900000, 0, 900000, 0, 900000, 0, 100000, 0, 900000, 0}},
            {"LWS64", {900000, 0, 900000, 0, 900000, 0, 900000, 0, 900000, 0, 900000, 0, 100000, 0}}};
        for (const auto& v : variants) {
            SCOPED_TRACE(v.what);
            ScriptedClock clock(1, v.steps);
            detector_->setClock(clock);
            if (std::string(v.what) != "NAIVE")
                detector_->setTreatAsNonCpuDevice();
            // A quick selection on windows of one size, then the full set.
            detector_->setScales({100}, {40});
            detector_->tune();
            ASSERT_NE(std::string::npos, detector_->violaJonesKernel()->name.find(v.what));
            detector_->setScales(sizes, steps);
            detector_->detect();
            const std::int32_t hits = detector_->readResults();
            const std::vector<float> integral = table(IntegralImages::kIntegral);
            const std::vector<float> squared = table(IntegralImages::kSquaredIntegral);
            FaceReference reference(detector_->cascade(), integral, squared, detector_->frameSize().width);
            int mismatches = 0, hostHits = 0;
            for (std::size_t k = 0; k < detector_->windowWords().size(); ++k) {
                const FaceReference::Outcome o = reference.evaluate(detector_->windowWords()[k]);
                hostHits += o.pass;
                if (o.pass != (detector_->hostHitFlags()[k] != 0)) {
                    ++mismatches;
                    EXPECT_LT(o.margin, 1e-2f) << "window " << k;
                }
            }
            EXPECT_LT(mismatches * 1000, int(detector_->windowWords().size())) << mismatches;
            EXPECT_GT(hits, 0);
            EXPECT_NEAR(hostHits, hits, mismatches);
        }
    }
}

// The face box of each frame, written by the media build.
TEST_F(FacefinderScanTest, OutlinesTheRecordedFace)
{
    std::ifstream boxes(QCL_FACEFINDER_BOXES);
    std::vector<Rect> faces;
    int frame, x, y, w, h;
    while (boxes >> frame >> x >> y >> w >> h)
        faces.push_back(Rect{x, y, w, h});
    ASSERT_GE(faces.size(), 18u);
    makeDetector(false);
    std::vector<std::uint32_t> sizes, steps;
    FaceDetectionApp::loopScales(&sizes, &steps);
    detector_->setScales(sizes, steps);
    int found = 0;
    for (int i = 0; i < 10; ++i) {
        // Video time t shows the frame whose display interval ends at t:
        // frame t - 1 at one frame per second.
        detector_->processFrame(float(i + 8));
        detector_->detect();
        detector_->readResults();
        const Rect& face = faces[std::size_t(i + 7) % faces.size()];
        double bestIoU = 0.0;
        for (const Rect& r : detector_->faces()) {
            const int ix = std::max(0, std::min(r.x + r.w, face.x + face.w) - std::max(r.x, face.x));
            const int iy = std::max(0, std::min(r.y + r.h, face.y + face.h) - std::max(r.y, face.y));
            const double inter = double(ix) * iy;
            bestIoU = std::max(bestIoU, inter / (double(r.w) * r.h + double(face.w) * face.h - inter));
        }
        found += bestIoU >= 0.5;
        // The outline is drawn in the host frame.
        if (!detector_->faces().empty()) {
            const Rect& r = detector_->faces()[0];
            const std::uint8_t* p =
                detector_->hostFrame() + (std::size_t(r.y) * detector_->frameSize().width + r.x) * 4;
            EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255);
        }
        std::ostringstream seen;
        for (const Rect& r : detector_->faces())
            seen << " (" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
        std::printf("frame %d: box (%d, %d, %d, %d), IoU %.2f, outlines%s\n", i + 8, face.x, face.y, face.w,
                    face.h, bestIoU, seen.str().c_str());
    }
    EXPECT_GE(found, 9);
}
