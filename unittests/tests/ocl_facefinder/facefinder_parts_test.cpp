// The face detector's parts on their own: the scan-window layout and the
// scaled cascade records (pure), and the integral images of a small frame
// that no video made, on both storage paths of the first PoCL device.

#include <ocl_facefinder/cascade_tables.h>
#include <ocl_facefinder/haar_cascade.h>
#include <ocl_facefinder/integral_images.h>
#include <qcltest/plugin_test_support.h>
#include <ocl_facefinder/scan_windows.h>

#include "facefinder_fixture.h"

#include <qx/cl/commandqueue.h>
#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace facetest;

namespace {

// ------------------------------------------------------------ scan windows

std::uint32_t word(std::uint32_t x, std::uint32_t y, std::uint32_t s)
{
    // Packs a window as the layout does: x from bit 20, y in the 12 bits from bit 8, and the size
    // in the low 8 bits. word(2, 5, 25) is 2097152 + 1280 + 25 = 2098457. Nothing is masked, so y
    // must stay below 4096 and the size below 256, or they spill into the next field.
    return x << 20 | y << 8 | s;
}

TEST(FacefinderPartsTest, WindowsRunBySizeXThenYAndAreEvaluatedRowByRow)
{
    // 20 by 5 over 31 x 30: two columns, two rows; 25 by 2: three columns,
    // two rows; 40 is larger than the frame and adds nothing.
    const ScanWindowLayout layout = layoutScanWindows(31, 30, {20, 25, 40}, {5, 2, 1});
    // The expected counts equal (side - size) / step, rounded down: size 20 has 11 / 5 = 2 columns
    // and 10 / 5 = 2 rows, and size 25 has 6 / 2 = 3 and 5 / 2 = 2. Within a size, x is the outer
    // loop and y the inner one.
    const std::vector<std::uint32_t> words = {
        word(0, 0, 20), word(0, 5, 20), word(5, 0, 20), word(5, 5, 20), word(0, 0, 25),
        word(0, 2, 25), word(2, 0, 25), word(2, 2, 25), word(4, 0, 25), word(4, 2, 25),
    };
    EXPECT_EQ(words, layout.words);
    // These are indices into the words, sorted by size, then y, then x. For size 20 the row y = 0
    // holds words 0 and 2, and the row y = 5 holds words 1 and 3.
    EXPECT_EQ((std::vector<std::uint32_t>{0, 2, 1, 3, 4, 6, 8, 5, 7, 9}), layout.evaluationOrder);
    ASSERT_EQ(words.size(), layout.windows.size());
    for (std::size_t k = 0; k < words.size(); ++k) {
        const HaarRect& w = layout.windows[k];
        // The rectangles must agree with the packed words index by index, since the evaluation
        // order refers to both by the same number.
        EXPECT_EQ(std::int32_t(words[k] >> 20), w.x) << k;
        EXPECT_EQ(std::int32_t(words[k] >> 8 & 0xfff), w.y) << k;
        EXPECT_EQ(std::int32_t(words[k] & 0xff), w.width) << k;
        EXPECT_EQ(w.width, w.height) << k;
        // The weight carries the scale relative to the 20-pixel cascade window, so a window of 25
        // has 1.25.
        EXPECT_FLOAT_EQ(float(w.width) / 20.0f, w.weight) << k;
    }
    // The largest size fits once into a frame one pixel larger.
    EXPECT_EQ((std::vector<std::uint32_t>{word(0, 0, 255)}), layoutScanWindows(256, 256, {255}, {1}).words);
    EXPECT_TRUE(layoutScanWindows(0, 0, {20}, {1}).words.empty()) << "no frame yet";
}

TEST(FacefinderPartsTest, FaultyScaleListsAreRefused)
{
    // 256 is the first size that no longer fits the 8 bits of a packed word. Sizes and steps are
    // paired by index, so a size without a step has no meaning.
    const struct {
        const char* what;
        std::vector<std::uint32_t> sizes;
        std::vector<std::uint32_t> steps;
    } cases[] = {
        {"a step of 0", {20}, {0}},
        {"a size of 0", {0}, {1}},
        {"a size of 256", {256}, {1}},
        {"more sizes than steps", {20, 30}, {1}},
    };
    for (const auto& c : cases)
        EXPECT_THROW(layoutScanWindows(640, 480, c.sizes, c.steps), std::invalid_argument) << c.what;
}

// ---------------------------------------------------------- scaled records

// One stage of a two-rectangle node and a three-rectangle node.
const char* const kSmallCascade =
    "<?xml version=\"1.0\"?>\n<opencv_storage><c type_id=\"x\"><size>20 20</size><stages><_><trees>"
    "<_><_><feature><rects><_>1 2 10 4 -1.</_><_>1 4 10 2 2.</_></rects><tilted>0</tilted></feature>"
    "<threshold>0.5</threshold><left_val>-1.5</left_val><right_val>2.25</right_val></_></_>"
    "<_><_><feature><rects><_>0 0 6 6 -1.</_><_>0 0 3 3 2.</_><_>3 3 3 3 2.</_></rects>"
    "<tilted>0</tilted></feature><threshold>0.25</threshold><left_val>1</left_val>"
    "<right_val>-1</right_val></_></_>"
    "</trees><stage_threshold>0.5</stage_threshold><parent>-1</parent><next>-1</next></_>"
    "</stages></c></opencv_storage>";

// Taking the array by reference keeps its length of 4 in the type, so an array of another length
// does not compile.
void expectCorners(const std::int32_t (&actual)[4], std::vector<std::int32_t> expected, const char* what)
{
    EXPECT_EQ(expected, std::vector<std::int32_t>(actual, actual + 4)) << what;
}

TEST(FacefinderPartsTest, ScaledRecordsRoundTheRectanglesAndBalanceTheWeights)
{
    // Parsing is a separate step whose result is asserted, because the nodes used below exist only
    // after it.
    HaarCascade cascade(kSmallCascade);
    ASSERT_TRUE(cascade.parse()) << cascade.error();
    ASSERT_EQ(2u, cascade.nodes().size());
    std::vector<std::int32_t> blocks;
    // Size 40 is given twice on purpose: it must still produce a single block.
    const std::vector<CascadeTables::ScaledNode> records =
        CascadeTables::packScaledNodes(cascade, {40, 30, 40}, &blocks);
    ASSERT_EQ(6u, records.size()) << "one block per distinct size: a header and two nodes";
    ASSERT_EQ(256u, blocks.size());
    EXPECT_EQ(0, blocks[40]);
    EXPECT_EQ(3, blocks[30]);
    EXPECT_EQ(0, blocks[20]) << "a size without windows reads the first block";

    // Size 40 (scale 2): window inset 2, side 36.
    expectCorners(records[0].rects[0], {1, 1, 37, 37}, "header 40");
    // The header's weight is one over the window's area, 36 * 36 = 1296, which turns a sum over
    // the window into a mean.
    EXPECT_FLOAT_EQ(1.0f / 1296.0f, records[0].weights[0]);
    // Corners are the table positions to read: left - 1, top - 1, last column and last row. At
    // scale 2 the rectangle 1 2 10 4 becomes 2 4 20 8, which gives 1, 3, 2 + 20 - 1 = 21 and 4 + 8
    // - 1 = 11.
    expectCorners(records[1].rects[0], {1, 3, 21, 11}, "40: 1 2 10 4");
    expectCorners(records[1].rects[1], {1, 7, 21, 11}, "40: 1 4 10 2");
    // The first weight makes a flat area sum to zero: the rectangles cover 160 and 80 pixels, so
    // it is -(2 * 80) / 160 = -1.
    EXPECT_FLOAT_EQ(-1.0f, records[1].weights[0]);
    EXPECT_FLOAT_EQ(2.0f, records[1].weights[1]);
    EXPECT_FLOAT_EQ(0.0f, records[1].weights[2]);
    expectCorners(records[2].rects[2], {5, 5, 11, 11}, "40: 3 3 3 3");
    EXPECT_FLOAT_EQ(-1.0f, records[2].weights[0]);
    EXPECT_FLOAT_EQ(2.0f, records[2].weights[2]);

    // Size 30 (scale 1.5) rounds half away from zero: inset 2, side 27;
    // 1 2 10 4 becomes 2 3 15 6 and 1 4 10 2 becomes 2 6 15 3.
    expectCorners(records[3].rects[0], {1, 1, 28, 28}, "header 30");
    EXPECT_FLOAT_EQ(1.0f / 729.0f, records[3].weights[0]);
    expectCorners(records[4].rects[0], {1, 2, 16, 8}, "30: 1 2 10 4");
    // The top edge is 6 - 1 = 5 and the last row 6 + 3 - 1 = 8, the same last row as in the first
    // rectangle: both halves still end together after rounding.
    expectCorners(records[4].rects[1], {1, 5, 16, 8}, "30: 1 4 10 2");
    EXPECT_FLOAT_EQ(-1.0f, records[4].weights[0]);
    // 0 0 6 6 becomes 0 0 9 9 (81 pixels) and each 3 x 3 becomes 5 x 5 (25):
    // the first weight balances the rounded areas, not the cascade's.
    EXPECT_FLOAT_EQ(-(2.0f * 25.0f + 2.0f * 25.0f) / 81.0f, records[5].weights[0]);
}

// --------------------------------------------------------- integral images

class FacefinderIntegralTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        contexts_ = plugtest::firstConfigContexts();
        ASSERT_FALSE(contexts_->empty()) << "needs an OpenCL device (PoCL)";
        qx::cl::Context* context = (*contexts_)[0];
        // The test supplies the context, queue and program itself, so IntegralImages runs here
        // without a detector, a cascade or a video.
        queue_.reset(new qx::cl::CommandQueue(context, context->devices.at(0), 0));
        qx::cl::ProgramDefines defines;
        // The kernels are compiled for one storage kind, so the macro has to agree with the flag
        // given to IntegralImages below.
        defines.define(GetParam() ? "USEIMG" : "USEBUFF");
        program_ =
            qx::cl::loadProgramSources(context, plugtest::dataReadPath(), temp_.path(), "", defines.prefix,
                                       false, IntegralImages::programSources(), defines.header);
        images_.reset(new IntegralImages(context, queue_.get(), *program_, GetParam(),
                                         qx::cl::isCpuDevice(context->devices.at(0))));
    }
    // Releases in the reverse order of creation, because the images were built on the queue and
    // the program. The contexts go last, with the fixture itself.
    void TearDown() override
    {
        images_.reset();
        program_.reset();
        queue_.reset();
    }

    plugtest::TempDir temp_;
    qx::cl::OwnedContextList contexts_;
    std::unique_ptr<qx::cl::CommandQueue> queue_;
    std::unique_ptr<qx::cl::Program> program_;
    std::unique_ptr<IntegralImages> images_;
};

// A grey frame of odd size, so that no row or column fills a tile.
TEST_P(FacefinderIntegralTest, SmallOddFrameSumsToTheHostTables)
{
    const int w = 13;
    const int h = 7;
    std::vector<std::uint8_t> frame(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &frame[(std::size_t(y) * w + x) * 4];
            // Equal colour channels make the intensity equal to the byte, so the host can sum
            // bytes directly. The pattern differs along both axes and wraps: pixel (3, 2) is 111 +
            // 182 = 293, stored as 37. A swapped row and column would therefore show.
            p[0] = p[1] = p[2] = std::uint8_t((x * 37 + y * 91) % 256);
            p[3] = 255;
        }
    }
    images_->create(w, h, frame.data());
    EXPECT_EQ(frame, readBytes(queue_.get(), images_->storage(IntegralImages::kFrame), frame.size()))
        << "the frame holds the initial pixels";
    if (GetParam())
        images_->buildImage();
    else
        images_->buildBuffer();
    QX_CL_CHECK(queue_->finish());
    const std::vector<float> integral =
        readFloats(queue_.get(), images_->storage(IntegralImages::kIntegral), w, h);
    const std::vector<float> squared =
        readFloats(queue_.get(), images_->storage(IntegralImages::kSquaredIntegral), w, h);
    // Sums each rectangle anew instead of keeping running totals, so the reference shares no
    // shortcut with the kernels. For 13 x 7 pixels that is only 2548 additions per table.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double sum = 0.0, squares = 0.0;
            for (int j = 0; j <= y; ++j) {
                for (int i = 0; i <= x; ++i) {
                    const double v = frame[(std::size_t(j) * w + i) * 4];
                    sum += v;
                    squares += v * v;
                }
            }
            const std::size_t k = std::size_t(y) * w + x;
            // The sum is at most 91 * 255 = 23205, so the bound stays below 0.74, less than one
            // grey level. A single pixel left out or counted twice is noticed unless it is black.
            EXPECT_NEAR(sum, integral[k], 1e-5 * sum + 0.5) << x << ", " << y;
            EXPECT_NEAR(squares, squared[k], 1e-5 * squares + 50.0) << x << ", " << y;
        }
    }
}

TEST_P(FacefinderIntegralTest, ReleaseLeavesNoStorage)
{
    const std::vector<std::uint8_t> frame(16 * 16 * 4, 128);
    images_->create(16, 16, frame.data());
    // Storage has to exist first, or the null checks after release would pass without showing
    // anything.
    ASSERT_NE(nullptr, images_->storage(IntegralImages::kSquaredIntegral));
    images_->release();
    // Goes through the enum by number, so a storage added before kStorageCount is covered without
    // a change here.
    for (int s = 0; s < IntegralImages::kStorageCount; ++s)
        EXPECT_EQ(nullptr, images_->storage(IntegralImages::Storage(s))) << s;
}

// The fixture's parameter is true for images and false for buffers, and the generator puts that
// into the test names.
INSTANTIATE_TEST_SUITE_P(Paths, FacefinderIntegralTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Image" : "Buffer";
                         });

} // namespace
