// The face detector's device side on PoCL: cascade tables, decoding of the
// face video into the device frame, and the integral tables on the buffer
// and the image path, read back and compared with host computations. The
// media come from the assembled data folder; refused inputs are made in
// temporary folders with the video maker.
//
// PoCL's devices are CPUs; the local-memory transposes of other devices are
// reached through the detector's test seam (and a lowered work-group limit
// on the 16 x 16 kernel for the 8 x 8 one), since no such device exists here.

#include "facefinder_fixture.h"

#include <qx/cl/commandqueue.h>
#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/files.h>
#include <qx/png.h>

#include <rhx/rhx_globals.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_theora.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace facetest;

// ------------------------------------------------------- refused inputs

TEST(FacefinderDetectorTest, RefusedCascadesNameTheFile)
{
    // The unmodified cascade from the data folder is the base of most cases, so a refusal comes
    // from the one edit made to it and not from some other defect.
    const std::string good = cascadeText();
    ASSERT_FALSE(good.empty());
    // Edits a fresh copy of the good text and changes only the first occurrence. The EXPECT
    // reports a pattern that the cascade does not contain before replace, called with npos, throws
    // std::out_of_range.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(std::string::npos, at) << from;
        return text.replace(at, from.size(), to);
    };
    // The text is the cascade to load, and the reason is a part of the message expected for it.
    // With a 20 x 20 window, the rectangle 3 7 18 4 ends at 3 + 18 = 21 and so leaves the window
    // by one column. The token case adds 12 zeros to the 5 tokens of a rectangle, which makes 17,
    // one above the limit.
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"not a cascade", "<opencv_storage><c></c></opencv_storage>", "does not parse"},
        {"a missing threshold", replaced("<threshold>", "<thresh>"), "does not parse"},
        {"no stage", "<opencv_storage><c><size>20 20</size><stages></stages></c></opencv_storage>",
         "no stage"},
        {"a 24 x 24 window", replaced("<size>20 20</size>", "<size>24 24</size>"), "24 x 24"},
        {"a rectangle outside", replaced("<_>3 7 14 4 -1.</_>", "<_>3 7 18 4 -1.</_>"), "outside"},
        {"a negative rectangle", replaced("<_>3 7 14 4 -1.</_>", "<_>-3 7 14 4 -1.</_>"), "outside"},
        {"a rectangle text of 17 tokens",
         replaced("<_>3 7 14 4 -1.</_>", "<_>3 7 14 4 -1. 0 0 0 0 0 0 0 0 0 0 0 0</_>"),
         "a rectangle text holds more than 16 space-separated tokens"},
    };
    // The constructor alone has to refuse the text: init is not called, so no device is involved.
    // Only std::runtime_error counts as a refusal; an exception of another type leaves the loop
    // and fails the test.
    for (const auto& c : cases) {
        try {
            FaceDetection detector(c.text, false, "faces.xml");
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const std::runtime_error& e) {
            // The file name is the constructor's third argument and is used only for messages
            // here, since the cascade itself is passed as text.
            EXPECT_NE(std::string::npos, std::string(e.what()).find("faces.xml"))
                << c.what << ": " << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.reason)) << c.what << ": " << e.what();
        }
    }
}

// ------------------------------------------------------------- fixtures

class FacefinderDeviceTest : public DetectorFixture {
protected:
    // Checks the integral tables of the current device frame against double
    // sums of the intensity of the frame read back.
    void expectIntegralsMatchHost()
    {
        // The size comes from the detector and not from the fixture's picture, so the check also
        // works after another input has been set.
        const int w = detector_->frameSize().width;
        const int h = detector_->frameSize().height;
        if (detector_->imagePath())
            detector_->buildIntegralImage();
        else
            detector_->buildIntegralBuffer();
        // The kernels are only queued by the build call. Waiting here brings their errors to this
        // line and makes the tables complete before the reads below.
        QX_CL_CHECK(detector_->queue()->finish());
        // The host sums start from the pixels the device really holds, so this check judges the
        // integral kernels alone; whether the frame was decoded correctly is a matter for the
        // decode test.
        const std::vector<std::uint8_t> frame =
            readBytes(detector_->queue(), detector_->storage(IntegralImages::kFrame), std::size_t(w) * h * 4);
        const std::vector<float> integral =
            readFloats(detector_->queue(), detector_->storage(IntegralImages::kIntegral), w, h);
        const std::vector<float> squared =
            readFloats(detector_->queue(), detector_->storage(IntegralImages::kSquaredIntegral), w, h);

        // Column x holds the sum over the rectangle from (0, 0) to (x, y) once row y has been
        // added. In a 2 x 2 frame of ones, the row sums 1 and 2 make it {1, 2} after the first row
        // and {2, 4} after the second. Both ends are inclusive, as in the device's tables.
        std::vector<double> rowSum(w, 0.0), rowSquares(w, 0.0);
        int mismatches = 0;
        for (int y = 0; y < h; ++y) {
            double runSum = 0.0, runSquares = 0.0;
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* p = &frame[(std::size_t(y) * w + x) * 4];
                // The three weights add up to 1, so a grey pixel keeps its value: 100, 100, 100
                // gives 100. The fourth byte takes no part.
                const double v = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                runSum += v;
                runSquares += v * v;
                rowSum[x] += runSum;
                rowSquares[x] += runSquares;
                const std::size_t i = std::size_t(y) * w + x;
                // The bound grows with the sum because the device stores 32-bit floats. A white
                // 1280 x 720 frame sums to 255 * 921600 = 235008000, where neighbouring floats are
                // already 16 apart, and the bound there is about 4700. The constant 0.5 covers
                // small sums near the top left corner, where the relative part is almost zero.
                const bool sumOk = std::fabs(integral[i] - rowSum[x]) <= 2e-5 * rowSum[x] + 0.5;
                const bool squaresOk = std::fabs(squared[i] - rowSquares[x]) <= 2e-5 * rowSquares[x] + 50.0;
                // Every mismatch is counted, but only the first five are printed, since one early
                // error spreads to the sums right of it and below it. The increment stands last in
                // the condition, so matching pixels never reach it.
                if ((!sumOk || !squaresOk) && ++mismatches <= 5)
                    ADD_FAILURE() << "at (" << x << ", " << y << "): " << integral[i] << " vs " << rowSum[x]
                                  << ", " << squared[i] << " vs " << rowSquares[x];
            }
        }
        EXPECT_EQ(0, mismatches);
        // The frame is not flat: the tables were not trivially right.
        EXPECT_GT(rowSquares[w - 1] / (double(w) * h) - std::pow(rowSum[w - 1] / (double(w) * h), 2), 100.0);
    }
};

// Uses the buffer path and sets no input: the cascade tables exist after init, before there is a
// frame.
TEST_F(FacefinderDeviceTest, CascadeTablesReadBack)
{
    makeDetector(false);
    const HaarCascade& cascade = detector_->cascade();
    const std::size_t n = cascade.nodes().size();
    qx::cl::CommandQueue* queue = detector_->queue();
    // The host vector is sized from the memory object itself, so a table of the wrong length shows
    // up in the size comparisons below. The bytes are copied with memcpy because a byte vector may
    // not be read through a float pointer.
    auto floats = [&](FaceDetection::CascadeTable t) {
        const std::vector<std::uint8_t> bytes =
            readBytes(queue, detector_->cascadeTable(t), detector_->cascadeTable(t)->size);
        std::vector<float> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    };
    auto ints = [&](FaceDetection::CascadeTable t) {
        const std::vector<std::uint8_t> bytes =
            readBytes(queue, detector_->cascadeTable(t), detector_->cascadeTable(t)->size);
        std::vector<std::int32_t> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    };
    // Four floats per node, in the order threshold, left value, right value and rectangle count.
    // The count is stored as a float too, which is why it is converted before it is compared.
    const std::vector<float> parameters = floats(CascadeTables::kNodeParameters);
    // Geometry takes four bytes per node, with x at offset 0, width at 2 and height at 3. For node
    // 5 the width is therefore byte 22.
    const std::vector<std::uint8_t> geometry2 =
        readBytes(queue, detector_->cascadeTable(CascadeTables::kRect2Geometry), n * 4);
    const std::vector<std::uint8_t> geometry0 =
        readBytes(queue, detector_->cascadeTable(CascadeTables::kRect0Geometry), n * 4);
    const std::vector<float> weight1 = floats(CascadeTables::kRect1Weight);
    const std::vector<float> weight2 = floats(CascadeTables::kRect2Weight);
    ASSERT_EQ(n * 4, parameters.size());
    int twoRect = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const HaarFeatureNode& node = cascade.nodes()[i];
        // Exact comparison is right here: the values are copied to the device and back without
        // arithmetic, so a difference of one bit is an error.
        EXPECT_EQ(node.threshold, parameters[4 * i]);
        EXPECT_EQ(node.leftValue, parameters[4 * i + 1]);
        EXPECT_EQ(node.rightValue, parameters[4 * i + 2]);
        EXPECT_EQ(float(node.rectCount), parameters[4 * i + 3]);
        EXPECT_EQ(node.rects[0].x, geometry0[4 * i]);
        EXPECT_EQ(node.rects[0].height, geometry0[4 * i + 3]);
        EXPECT_EQ(node.rects[1].weight, weight1[i]);
        // A node with two rectangles still has its slot in the third rectangle's tables, so that
        // the node index stays the same in all of them. The slot must be zero, which makes the
        // absent rectangle add nothing to a weighted sum.
        if (node.rectCount == 2) {
            ++twoRect;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(0, geometry2[4 * i + k]) << i;
            EXPECT_EQ(0.0f, weight2[i]) << i;
        } else {
            EXPECT_EQ(node.rects[2].width, geometry2[4 * i + 2]) << i;
            EXPECT_EQ(node.rects[2].weight, weight2[i]) << i;
        }
    }
    // The cascade must hold both kinds of node, or one branch of the loop above would have checked
    // nothing.
    EXPECT_GT(twoRect, 0);
    EXPECT_LT(twoRect, int(n));

    // The first node of a stage is the number of nodes in the stages before it. Counts of 3, 16
    // and 21 would give first nodes 0, 3 and 19.
    const std::vector<std::int32_t> counts = ints(CascadeTables::kStageNodeCounts);
    const std::vector<std::int32_t> firsts = ints(CascadeTables::kStageFirstNodes);
    EXPECT_EQ(cascade.stageNodeCounts(), counts);
    ASSERT_EQ(counts.size(), firsts.size());
    std::int32_t sum = 0;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        EXPECT_EQ(sum, firsts[s]) << s;
        sum += counts[s];
    }
    EXPECT_EQ(cascade.stageThresholds(), floats(CascadeTables::kStageThresholds));
}

// The parameter chooses the storage path: true for images, false for buffers. WithParamInterface
// is used because FacefinderDeviceTest already derives from testing::Test, and TestWithParam would
// bring in a second copy of that base.
class FacefinderPathTest : public FacefinderDeviceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FacefinderPathTest, DecodeEqualsTheHostConversionAfterTheInitialPixels)
{
    makeDetector(GetParam());
    setInput();
    const int w = detector_->frameSize().width;
    const int h = detector_->frameSize().height;
    // A fixed size is asserted first, because the comparisons below read width * height * 4 bytes
    // straight from the picture's memory.
    ASSERT_EQ(1280, w);
    ASSERT_EQ(720, h);
    ASSERT_EQ(w, picture_.width());
    const std::size_t bytes = std::size_t(w) * h * 4;
    qx::cl::MemObject* frame = detector_->storage(IntegralImages::kFrame);
    // Before a frame has been decoded, the device frame must hold the picture passed to setInput,
    // byte for byte.
    EXPECT_TRUE(readBytes(detector_->queue(), frame, bytes) ==
                std::vector<std::uint8_t>(picture_.data(), picture_.data() + bytes));

    // The host decoder is given a bare file name, so the scope that points the engine at the media
    // folder has to exist before the video is opened and stay for as long as it is used.
    const RHX::GlobalsScope media(plugtest::dataReadPath() + FaceDetection::kMediaFolder);
    RHX::TheoraVideo host(kVideo);
    // The times rise because both decoders keep their position from one step to the next: the
    // host's video object is opened once and reused, like the detector's.
    for (float seconds : {3.0f, 7.0f}) {
        detector_->processFrame(seconds);
        host.DecodeUntil(seconds, false);
        std::vector<std::uint8_t> expected(bytes);
        host.GetRGBA(expected.data());
        const std::vector<std::uint8_t> decoded = readBytes(detector_->queue(), frame, bytes);
        // Counting the differing bytes tells a rounding difference in a few pixels from a wrong
        // frame, which a plain comparison would not show.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            differing += decoded[i] != expected[i];
        EXPECT_EQ(0u, differing) << "at " << seconds << " s";
        // Were the decoded frame the same as the initial picture, the equality above would hold
        // even if processFrame had uploaded nothing.
        EXPECT_FALSE(decoded == std::vector<std::uint8_t>(picture_.data(), picture_.data() + bytes));
    }
}

// The tables are checked twice on one detector, so the second round also shows that they follow a
// changed frame and keep nothing of the first sums.
TEST_P(FacefinderPathTest, IntegralsMatchHostSums)
{
    makeDetector(GetParam());
    setInput();
    expectIntegralsMatchHost(); // the initial picture
    detector_->processFrame(5.0f);
    expectIntegralsMatchHost();
}

TEST_P(FacefinderPathTest, SecondInputLeavesOneSetOfObjects)
{
    makeDetector(GetParam());
    setInput();
    // Windows are made before the second input so that their count has something to fall back
    // from.
    detector_->setScales({40}, {3});
    // The test takes its own reference before the input is replaced. Without it the handle could
    // already be destroyed when its count is queried. Afterwards this reference must be the only
    // one left; one still held by the detector would make the count at least 2.
    cl_mem old = detector_->storage(IntegralImages::kSquaredIntegral)->mem;
    ASSERT_EQ(CL_SUCCESS, qx::cl::clRetainMemObject(old));
    setInput();
    EXPECT_EQ(0, detector_->windowCount()) << "windows belong to the frame they were made for";
    cl_uint references = 0;
    EXPECT_EQ(CL_SUCCESS, qx::cl::clGetMemObjectInfo(old, CL_MEM_REFERENCE_COUNT, sizeof(references),
                                                     &references, nullptr));
    EXPECT_EQ(1u, references) << "the first input's objects were released";
    // Gives back the test's own reference, the last one, so that the old object can go.
    qx::cl::clReleaseMemObject(old);
    // The new set of objects must also work, not just replace the old one.
    detector_->processFrame(2.0f);
    expectIntegralsMatchHost();
}

// Runs the path tests once per storage path; the generator makes the test names end in Buffer or
// Image instead of an index.
INSTANTIATE_TEST_SUITE_P(Paths, FacefinderPathTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Image" : "Buffer";
                         });

TEST_F(FacefinderDeviceTest, BufferTransposesByDevice)
{
    // A 16 x 16 group has 256 work-items, so a limit of 128 rules that kernel out, while 8 x 8
    // with its 64 still fits. A local size of 0 means that the global transpose asks for no
    // particular group size.
    const struct {
        const char* what;
        bool notCpu;
        size_t limit16; // the 16 x 16 kernel's work-group limit (0: as the device says)
        const char* kernel;
        size_t local;
    } cases[] = {
        {"CPU", false, 0, "transposeGlobal", 0},
        {"not a CPU", true, 0, "transposeLocal16x16", 16},
        {"not a CPU, groups below 256", true, 128, "transposeLocal8x8", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new detector, because the device override and the lowered limit belong
        // to the detector and would carry over into the next case.
        makeDetector(false);
        if (c.notCpu)
            detector_->setTreatAsNonCpuDevice();
        // The limit is changed on the kernel object that the detector looks up, so it has to be
        // set before transposeKernel chooses and before a frame is processed.
        if (c.limit16)
            detector_->integralProgram()->kernel("transposeLocal16x16")->maxWorkGroupSize = c.limit16;
        qx::cl::WorkSize local;
        EXPECT_EQ(c.kernel, detector_->transposeKernel(&local)->name);
        EXPECT_EQ(c.local, local.x());
        EXPECT_EQ(c.local, local.y());
        // The choice of kernel is only half the matter; the chosen transpose also has to produce
        // correct tables for a real 1280 x 720 frame.
        setInput();
        detector_->processFrame(4.0f);
        expectIntegralsMatchHost();
    }
}

TEST_F(FacefinderDeviceTest, FourChannelFloatImagesWithoutSingleChannelFormat)
{
    qx::cl::Context* context = contexts_->at(0);
    ASSERT_EQ(1u, context->imageFormats2D.count("CL_R + CL_FLOAT")) << "PoCL offers single-channel floats";
    // The single-channel round has to come first: the erase changes the context's format set and
    // is not undone within the test.
    for (bool single : {true, false}) {
        if (!single)
            context->imageFormats2D.erase("CL_R + CL_FLOAT"); // a device without the format
        // The capture starts before the detector is made, so it sees the format message whichever
        // of the next two calls writes it.
        zo::ScopedLogCapture capture;
        makeDetector(true);
        setInput();
        const char* name = single ? "CL_R + CL_FLOAT" : "CL_RGBA + CL_FLOAT";
        EXPECT_TRUE(capture.sink().contains(std::string("image format: ") + name)) << name;
        const auto* integral = static_cast<qx::cl::Image2D*>(detector_->storage(IntegralImages::kIntegral));
        // CL_R and CL_RGBA are plain integer macros; the casts give both sides of the comparison
        // the same type.
        EXPECT_EQ(cl_channel_order(single ? CL_R : CL_RGBA), integral->format.image_channel_order);
        EXPECT_EQ(cl_channel_type(CL_FLOAT), integral->format.image_channel_data_type);
        detector_->processFrame(6.0f);
        // The check needs no special case for four channels, as readFloats looks at the image's
        // channel order and takes the first of the four floats per pixel.
        expectIntegralsMatchHost();
    }
}

// -------------------------------------------------------- refused videos

class FacefinderVideoTest : public FacefinderDeviceTest {
protected:
    // Makes a video with the video maker under the engine's media folder of
    // a temporary read path.
    void makeVideo(const std::string& name, const std::string& options)
    {
        // Must be the folder in which the detector looks for its videos, below whatever read path
        // is set. Creating it again for a second video does no harm.
        const std::string folder = temp_.path() + "media/common/facedetect/";
        std::filesystem::create_directories(folder);
        const std::string command =
            std::string(VIDEOMAKER) + " --output " + folder + name + " " + options + " > /dev/null 2>&1";
        // A video maker that fails would otherwise turn up later as a refused video, with a
        // misleading reason.
        ASSERT_EQ(0, std::system(command.c_str())) << command;
    }
};

TEST_F(FacefinderVideoTest, RefusedVideosNameTheFile)
{
    // One defect per file, with the rest of the file good. 4112 is 4096 + 16, the next multiple of
    // Theora's 16-pixel macroblocks above the longest side accepted. long.ogg starts as a good
    // video and is refused for its size alone.
    makeVideo("planes422.ogg", "--width 64 --height 48 --frames 2 --format 422");
    makeVideo("headers.ogg", "--width 64 --height 48 --headers-only");
    makeVideo("wide.ogg", "--width 4112 --height 16 --frames 1");
    makeVideo("tall.ogg", "--width 16 --height 4112 --frames 1");
    makeVideo("small.ogg", "--width 64 --height 48 --frames 2");
    makeVideo("long.ogg", "--width 64 --height 48 --frames 2");
    const std::string media = temp_.path() + "media/common/facedetect/";
    // Sparse: one byte past the bound without its bytes on disk.
    std::filesystem::resize_file(media + "long.ogg", FaceDetection::kMaxVideoBytes + 1);
    // Only the videos come from the temporary folder. The fixture's makeDetector passes the data
    // folder to init explicitly, so the kernels still load from there.
    qx::Paths::instance()->readPath = temp_.path(); // the detector's media folder
    makeDetector(false);
    // Fills the image with one value, so that its pixels can be recognised in the device frame
    // after a successful setInput.
    auto picture = [](int width, int height, std::int32_t format) {
        qx::PNG::Image image(width, height, format);
        std::fill(image.pixels(), image.pixels() + image.byteCount(), 7);
        return image;
    };
    const qx::PNG::Image good = picture(64, 48, qx::PNG::Image::RGBA);
    // The case table keeps a pointer into this string, so the string has to outlive the table.
    const std::string tooLong = "holds " + std::to_string(FaceDetection::kMaxVideoBytes + 1) +
                                " bytes, more than " + std::to_string(FaceDetection::kMaxVideoBytes);
    // The file named in the error: the video's, or the picture's when the
    // picture does not fit the video (transposed: the same byte count).
    const struct {
        const char* video;
        qx::PNG::Image picture;
        const char* named;
        const char* reason;
    } cases[] = {
        {"missing.ogg", good, "missing.ogg", "does not exist"},
        {"planes422.ogg", good, "planes422.ogg", "4:2:0"},
        {"headers.ogg", good, "headers.ogg", "no frame"},
        {"wide.ogg", good, "wide.ogg", "4112 x 16"},
        {"tall.ogg", good, "tall.ogg", "16 x 4112"},
        {"long.ogg", good, "long.ogg", tooLong.c_str()},
        {"small.ogg", picture(64, 47, qx::PNG::Image::RGBA), "first.png", "64 x 47 pixels"},
        {"small.ogg", picture(48, 64, qx::PNG::Image::RGBA), "first.png", "48 x 64 pixels"},
        {"small.ogg", picture(64, 48, qx::PNG::Image::RGB), "first.png", "not 8-bit RGBA"},
    };
    // One detector goes through all the refusals in turn, so a failed setInput must not leave it
    // in a state that changes the next answer.
    for (const auto& c : cases) {
        try {
            detector_->setInput(c.video, c.picture, "first.png");
            ADD_FAILURE() << c.video << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.named)) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.reason)) << e.what();
        }
    }
    // A good small video after the refusals.
    detector_->setInput("small.ogg", good, "first.png");
    // The same detector accepts a good pair after nine refusals, and its frame has the new size
    // and pixels.
    EXPECT_EQ(64, detector_->frameSize().width);
    EXPECT_TRUE(readBytes(detector_->queue(), detector_->storage(IntegralImages::kFrame), good.byteCount()) ==
                std::vector<std::uint8_t>(good.pixels(), good.pixels() + good.byteCount()));

    // At the bounds: a side of kMaxFrameSide, a file of kMaxVideoBytes.
    makeVideo("widest.ogg", "--width 4096 --height 16 --frames 1");
    // The bound is inclusive: a side of exactly 4096 is accepted, while 4112 was refused above.
    detector_->setInput("widest.ogg", picture(4096, 16, qx::PNG::Image::RGBA), "first.png");
    EXPECT_EQ(FaceDetection::kMaxFrameSide, detector_->frameSize().width);
    // Cutting off a single byte brings the file down to the limit and makes it acceptable. The
    // zeros that remain after the video's own data do not prevent it from being opened.
    std::filesystem::resize_file(media + "long.ogg", FaceDetection::kMaxVideoBytes);
    detector_->setInput("long.ogg", good, "first.png");
    EXPECT_EQ(64, detector_->frameSize().width);
}

// The detector opens its videos in its media folder and gives the engine's
// folders back, whether the video opens or is missing.
TEST_F(FacefinderVideoTest, OpensVideosInItsMediaFolderAndGivesTheEngineFoldersBack)
{
    makeVideo("small.ogg", "--width 64 --height 48 --frames 2");
    qx::Paths::instance()->readPath = temp_.path();
    // These folders need not exist; they are only markers to look for after setInput. They are
    // given without a final slash and read back with one.
    const RHX::GlobalsScope before("/before/read", "/before/write");
    makeDetector(false);
    // The pixels are left unset because only the size and the format matter for this test.
    const qx::PNG::Image picture(64, 48, qx::PNG::Image::RGBA);
    // The first name leaves setInput by a normal return and the second by an exception, and the
    // folders must be restored on both ways out.
    for (const char* video : {"small.ogg", "missing.ogg"}) {
        try {
            detector_->setInput(video, picture, "first.png");
            EXPECT_EQ(64, detector_->frameSize().width) << video;
        } catch (const std::runtime_error& e) {
            // Only the missing video may be refused; an exception for small.ogg fails here and
            // prints its message.
            EXPECT_STREQ("missing.ogg", video) << e.what();
        }
        EXPECT_EQ("/before/read/", RHX::File::GetDataPath()) << video;
        EXPECT_EQ("/before/write/", RHX::File::GetRWDataPath()) << video;
    }
}
