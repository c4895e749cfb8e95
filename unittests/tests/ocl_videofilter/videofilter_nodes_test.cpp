// The video-processing test's image attribute and image filter nodes on
// PoCL: what each node queues, the mosaic's work buffer, uploads, the scene
// errors, and the launched kernels and the colour conversions against CPU
// references on 37 x 23.

#include <ocl_videofilter/image_nodes.h>
#include "videofilter_graph_support.h"
#include "videofilter_cl_support.h"

#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vftest;

namespace {

// Builds six kernel programs before each test and offers helpers that fill the slots of a node.
// The tests then process nodes and either inspect the recorded queue items or run them and compare
// the pixels with a reference computed on the CPU.
class VideofilterNodes : public NodeFixture {
protected:
    void SetUp() override
    {
        NodeFixture::SetUp();
        const std::string path = plugtest::dataReadPath();
        buildMixProgram(path, false);
        buildMaskProgram(path, false);
        buildInvertColorProgram(path, false);
        buildConvertColorProgram(path, false);
        buildTargetMatchingProgram(path, false);
        buildMosaicProgram(path, false);
    }

    // The first three slots of a mask or fade: two images in, one out.
    static void wireImages(Node& node, ImageAttribute* a, ImageAttribute* b, ImageAttribute* out)
    {
        node.setAttribute(0, a);
        node.setAttribute(1, b);
        node.setAttribute(2, out);
    }
    // A colour conversion from in to out turning the hue by 1 degree, on
    // queue 0.
    void wireConversion(Node& node, ImageAttribute* in, ImageAttribute* out)
    {
        node.setAttribute(0, in);
        node.setAttribute(1, out);
        // Mode 2 is the only one of the modes tried in these tests that records a launch. With any
        // of the others, the tests that count launches or budget pixels would find nothing.
        node.setAttribute(2, value<ValueAttribute<int>>(2));
        // Slots 3, 4 and 5 are the hue turn in degrees, the saturation scale and the value scale.
        // At 1.0 the two scales change nothing, so only the hue moves.
        for (int slot = 3; slot < 6; ++slot)
            node.setAttribute(slot, value<ValueAttribute<float>>(1.0f));
        node.setAttribute(6, value<ValueAttribute<int>>(0));
    }
};

// Every byte within one level of the reference; with hueFirst the first
// channel is a hue on a circle of 256 levels, where 255 and 0 are neighbours.
void expectWithinALevel(const Pixels& actual, const Pixels& expected, bool hueFirst = false)
{
    // Comes before the loop because the loop indexes both vectors by the size of the first. An
    // ASSERT leaves only this function, so the calling test carries on after a failure.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        int difference = std::abs(int(actual[i]) - int(expected[i]));
        // Takes the shorter way round the hue circle: 255 against 0 differs by 255 directly but by
        // 1 across the seam.
        if (hueFirst && i % 4 == 0)
            difference = std::min(difference, 256 - difference);
        // Stops at the first byte that is off, so a wholly wrong image gives one message and not
        // thousands.
        ASSERT_LE(difference, 1) << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << ")";
    }
}

std::uint8_t level(float v)
{
    // Rounds to the nearest level, with ties going to the even one in the default rounding mode
    // (126.5 becomes 126), and clamps to 0 to 255. The clamp is needed because converting a float
    // outside the range of a byte is undefined.
    return std::uint8_t(std::min(255.0f, std::max(0.0f, std::nearbyint(v))));
}

// The colour conversion kernels' HSV: hue in degrees [0, 360), saturation
// and value in [0, 1].
struct Hsv {
    float h, s, v;
};

Hsv hsvOf(const std::uint8_t* rgb)
{
    const float r = rgb[0] / 255.0f, g = rgb[1] / 255.0f, b = rgb[2] / 255.0f;
    const float maxc = std::max(r, std::max(g, b)), minc = std::min(r, std::min(g, b)), d = maxc - minc;
    float h = 0;
    // For a grey the three channels are equal and d is 0, so the division is skipped and the hue
    // stays 0.
    if (d > 0) {
        // Red is tested first and so wins ties. Yellow gives 60 * (1 - 0) = 60 through the red
        // branch, and magenta gives 60 * (0 - 1) = -60, which the next step turns into 300.
        h = maxc == r ? 60 * ((g - b) / d) : maxc == g ? 60 * ((b - r) / d + 2) : 60 * ((r - g) / d + 4);
        if (h < 0)
            h += 360;
    }
    // Black has a maximum of 0; its saturation is set to 0 instead of dividing by it.
    return Hsv{h, maxc > 0 ? d / maxc : 0, maxc};
}

void rgbOf(const Hsv& hsv, std::uint8_t* rgb)
{
    // c is the spread between the largest and smallest channel, and hp is the hue counted in
    // sectors of 60 degrees.
    const float c = hsv.v * hsv.s, hp = hsv.h / 60;
    // x is the middle channel before the offset m is added. It rises and falls between 0 and c as
    // the hue crosses two sectors: at 90 degrees hp is 1.5, so x is half of c.
    const float x = c * (1 - std::fabs(hp - 2 * std::floor(hp / 2) - 1)), m = hsv.v - c;
    const float table[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
    // The remainder keeps the index inside the table when hp is exactly 6. That can happen when a
    // tiny negative hue has 360 added and rounds to 360 as a float.
    const float* sector = table[int(std::floor(hp)) % 6];
    for (int k = 0; k < 3; ++k)
        rgb[k] = level((sector[k] + m) * 255);
}

// The hue change of the colour conversion, on one pixel.
void hueReference(const std::uint8_t* in, std::uint8_t* out, float degrees, float sScale, float vScale)
{
    Hsv hsv = hsvOf(in);
    // fmod keeps the sign of its first operand. A hue of 350 turned by 30 gives 20, while a turn
    // below zero stays negative and needs the 360 added after it.
    hsv.h = std::fmod(hsv.h + degrees, 360.0f);
    if (hsv.h < 0)
        hsv.h += 360;
    // A scale above 1 can push a full channel past its range, so 1.0 * 1.1 is held at 1.
    hsv.s = std::min(1.0f, std::max(0.0f, hsv.s * sScale));
    hsv.v = std::min(1.0f, std::max(0.0f, hsv.v * vScale));
    rgbOf(hsv, out);
    out[3] = in[3];
}

// RGB to stored HSV on one pixel: hue scaled to 256 levels a turn,
// saturation and value to 255, alpha kept.
void toHsvReference(const std::uint8_t* in, std::uint8_t* out)
{
    const Hsv hsv = hsvOf(in);
    // fmod maps a full turn to 0 but acts before the rounding. A hue of 359.5 degrees becomes
    // 255.64, rounds to 256 and is clamped to 255. A kernel that stores 0 there is one level away
    // on the circle, which the hueFirst comparison accepts.
    out[0] = level(std::fmod(hsv.h / 360.0f * 256.0f, 256.0f));
    out[1] = level(hsv.s * 255);
    out[2] = level(hsv.v * 255);
    out[3] = in[3];
}

// Stored HSV back to RGB on one pixel, alpha kept.
void toRgbReference(const std::uint8_t* in, std::uint8_t* out)
{
    // Hue is divided by 256 and the other two by 255, mirroring the way they are stored. Byte 64
    // is 90 degrees, and the largest byte, 255, stays below 360.
    rgbOf(Hsv{in[0] / 256.0f * 360.0f, in[1] / 255.0f, in[2] / 255.0f}, out);
    out[3] = in[3];
}

// Replaces each cell of cw x ch pixels by its mean, separately for all four channels, alpha
// included. Cells are laid from the top left corner.
Pixels mosaicReference(const Pixels& in, int w, int h, int cw, int ch)
{
    Pixels out(in.size());
    for (int y0 = 0; y0 < h; y0 += ch)
        for (int x0 = 0; x0 < w; x0 += cw) {
            // Cells at the right and lower edges are cut to the image. For 37 x 23 with cells of 5
            // x 4, the last column is 2 pixels wide and the last row 3 high.
            const int x1 = std::min(x0 + cw, w), y1 = std::min(y0 + ch, h);
            for (int k = 0; k < 4; ++k) {
                double sum = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        sum += in[(std::size_t(y) * w + x) * 4 + k];
                // Divides by the pixels really inside the cell. The cut corner cell of that
                // example has 6 pixels; dividing by the full 20 would darken it.
                const std::uint8_t mean = level(float(sum / ((x1 - x0) * (y1 - y0))));
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        out[(std::size_t(y) * w + x) * 4 + k] = mean;
            }
        }
    return out;
}

} // namespace

TEST_F(VideofilterNodes, LaunchedKernelsMatchTheirReferences)
{
    // Neither side is a multiple of the mosaic's 5 x 4 cells used below, so the cut cells at the
    // edges are covered too.
    const std::size_t w = 37, h = 23;
    const Pixels a = pattern(w, h, 1), b = pattern(w, h, 2);
    ImageAttribute *imageA = imageAttribute(w, h, &a), *imageB = imageAttribute(w, h, &b),
                   *out = imageAttribute(w, h);
    auto* queueIndex = value<ValueAttribute<int>>(0);

    MaskNode mask;
    for (int slot = 0; slot < 3; ++slot)
        mask.setAttribute(slot, std::vector<ImageAttribute*>{imageA, imageB, out}[std::size_t(slot)]);
    mask.setAttribute(3, queueIndex);
    mask.update();
    Pixels expected(a.size());
    // The index i / 4 * 4 + 3 finds the alpha byte of the same pixel, so byte 6 uses byte 7. The
    // mask's alpha scales all four channels of the first image: 200 under an alpha of 51 becomes
    // 40.
    for (std::size_t i = 0; i < a.size(); ++i)
        expected[i] = level(a[i] * (b[i / 4 * 4 + 3] / 255.0f));
    // The update only records the launch; the output image holds the result once runAndRead has
    // run the queue.
    expectWithinALevel(runAndRead(out), expected);

    // One factor lies inside the range and two outside it. The node must clamp them, so 1.7 shows
    // the second image alone and -2 the first alone.
    for (const float factor : {0.3f, 1.7f, -2.0f}) {
        SCOPED_TRACE(factor);
        MixNode mix;
        mix.setAttribute(0, imageA);
        mix.setAttribute(1, imageB);
        mix.setAttribute(2, out);
        mix.setAttribute(3, value<ValueAttribute<float>>(factor));
        mix.setAttribute(4, queueIndex);
        mix.update();
        const float f = std::min(1.0f, std::max(0.0f, factor));
        for (std::size_t i = 0; i < a.size(); ++i)
            expected[i] = level(a[i] + (b[i] - float(a[i])) * f);
        expectWithinALevel(runAndRead(out), expected);
    }

    ConvertColorNode convert;
    convert.setAttribute(0, imageA);
    convert.setAttribute(1, out);
    convert.setAttribute(2, value<ValueAttribute<int>>(2));
    convert.setAttribute(3, value<ValueAttribute<float>>(30.0f));
    convert.setAttribute(4, value<ValueAttribute<float>>(0.8f));
    convert.setAttribute(5, value<ValueAttribute<float>>(1.1f));
    convert.setAttribute(6, queueIndex);
    convert.update();
    // The reference writes all four bytes of each pixel, so nothing of the fade's expected values
    // is left in the reused vector.
    for (std::size_t p = 0; p < w * h; ++p)
        hueReference(&a[p * 4], &expected[p * 4], 30.0f, 0.8f, 1.1f);
    expectWithinALevel(runAndRead(out), expected);

    MosaicNode mosaic;
    mosaic.setAttribute(0, imageA);
    mosaic.setAttribute(1, out);
    // Slot 2 is the cell's width and slot 3 its height. They differ, so a node that swapped them
    // would not match the reference called with 5 and 4.
    mosaic.setAttribute(2, value<ValueAttribute<int>>(5));
    mosaic.setAttribute(3, value<ValueAttribute<int>>(4));
    mosaic.setAttribute(4, queueIndex);
    mosaic.update();
    expectWithinALevel(runAndRead(out), mosaicReference(a, int(w), int(h), 5, 4));
}

// The two conversions that no node launches, against their references: a
// pattern whose first pixels are black, white, a grey and the six pure and
// mixed primaries (every hue sector and the hue-less cases).
TEST_F(VideofilterNodes, ColourConversionKernelsMatchTheirReferences)
{
    const std::size_t w = 37, h = 23;
    Pixels in = pattern(w, h, 3);
    // The alpha values vary from pixel to pixel, so a kernel that sets alpha to a constant is
    // caught.
    const std::uint8_t corners[][4] = {{0, 0, 0, 255},     {255, 255, 255, 7}, {128, 128, 128, 0},
                                       {255, 0, 0, 255},   {255, 255, 0, 90},  {0, 255, 0, 255},
                                       {0, 255, 255, 255}, {0, 0, 255, 1},     {255, 0, 255, 255}};
    // Overwrites the first nine pixels of the top row. This has to be done before the image
    // attribute is made from the vector.
    for (std::size_t p = 0; p < sizeof(corners) / sizeof(corners[0]); ++p)
        std::copy(corners[p], corners[p] + 4, in.begin() + std::ptrdiff_t(p * 4));
    ImageAttribute *image = imageAttribute(w, h, &in), *out = imageAttribute(w, h);
    const qx::cl::WorkSize size(w, h);
    Pixels expected(in.size());

    // The kernels are put on the queue directly with the input and output images as their
    // arguments, since there is no node to do it.
    queue_->addKernel(VideoKernels::rgbToHsv, false, size)
        .addArg(image->image.get())
        .addArg(out->image.get());
    for (std::size_t p = 0; p < w * h; ++p)
        toHsvReference(&in[p * 4], &expected[p * 4]);
    {
        SCOPED_TRACE("clRGBtoHSV");
        // The first channel is a hue here, so the comparison treats 255 and 0 as neighbours. The
        // comparison after the way back to RGB must not do that.
        expectWithinALevel(runAndRead(out), expected, true);
    }

    // Reads the original pattern as if its bytes were stored HSV, not the result of the first
    // kernel, so a mistake in one conversion does not carry over into the check of the other.
    queue_->addKernel(VideoKernels::hsvToRgb, false, size)
        .addArg(image->image.get())
        .addArg(out->image.get());
    for (std::size_t p = 0; p < w * h; ++p)
        toRgbReference(&in[p * 4], &expected[p * 4]);
    {
        SCOPED_TRACE("clHSVtoRGB");
        expectWithinALevel(runAndRead(out), expected);
    }
}

TEST_F(VideofilterNodes, ColourModesOtherThanTwoQueueNothing)
{
    ImageAttribute *in = imageAttribute(8, 8), *out = imageAttribute(8, 8);
    ConvertColorNode convert;
    convert.setAttribute(0, in);
    convert.setAttribute(1, out);
    // The node keeps using this same attribute, so changing its value between the passes changes
    // the mode without wiring the slot again.
    auto* mode = value<ValueAttribute<int>>(0);
    convert.setAttribute(2, mode);
    for (int slot = 3; slot < 6; ++slot)
        convert.setAttribute(slot, value<ValueAttribute<float>>(1.0f));
    convert.setAttribute(6, value<ValueAttribute<int>>(1));
    // Mode 2 comes last because recorded items add up: once it has queued its launch, the expected
    // count of 0 for the other modes could no longer hold.
    for (const int m : {0, 1, 3, 2}) {
        mode->value = m;
        convert.process();
        EXPECT_EQ(queueAt(1)->items.size(), m == 2 ? 1u : 0u) << "mode " << m;
    }
    EXPECT_EQ(kernelItem(*queueAt(1), 0).kernel, VideoKernels::modifyHue);
    // Slot 6 selects queue 1, so the default queue must stay untouched.
    EXPECT_TRUE(queue_->items.empty());
    queueAt(1)->clear();
}

TEST_F(VideofilterNodes, MosaicWorkBufferAndLaunchSizes)
{
    ImageAttribute *in = imageAttribute(100, 50), *out = imageAttribute(100, 50);
    MosaicNode mosaic;
    mosaic.setAttribute(0, in);
    mosaic.setAttribute(1, out);
    mosaic.setAttribute(2, value<ValueAttribute<int>>(16));
    mosaic.setAttribute(3, value<ValueAttribute<int>>(16));
    mosaic.setAttribute(4, value<ValueAttribute<int>>(0));
    mosaic.process();
    ASSERT_NE(mosaic.workBuffer(), nullptr);
    // The buffer holds 16 bytes for each cell of each image row: 100 pixels in cells of 16 make 7
    // cells, and 7 * 50 * 16 = 5600.
    EXPECT_EQ(mosaic.workBuffer()->size, 5600u);
    ASSERT_EQ(queue_->items.size(), 3u);
    // The first pass covers 7 cells in each of 50 rows, the second 7 x 4 cells (50 rows in cells
    // of 16, rounded up), and the last one all 100 x 50 pixels.
    const std::pair<std::size_t, std::size_t> sizes[] = {{7, 50}, {7, 4}, {100, 50}};
    const qx::cl::Kernel* kernels[] = {VideoKernels::mosaicHorizontal, VideoKernels::mosaicVertical,
                                       VideoKernels::mosaicFinish};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(kernelItem(*queue_, i).kernel, kernels[i]);
        EXPECT_EQ(kernelItem(*queue_, i).global.x(), sizes[i].first);
        EXPECT_EQ(kernelItem(*queue_, i).global.y(), sizes[i].second);
        // No local size is given, which leaves the choice of work-group size to OpenCL.
        EXPECT_EQ(kernelItem(*queue_, i).local.dims(), 0u);
    }
    queue_->clear();

    const qx::cl::Buffer* first = mosaic.workBuffer();
    // The smaller image needs 3 * 20 * 16 = 960 bytes, which fits the 5600 already there, so the
    // buffer is kept.
    in->allocate(40, 20, nullptr);
    mosaic.process();
    EXPECT_EQ(mosaic.workBuffer(), first);
    queue_->clear();
    // 200 pixels make 13 cells, and 13 cells in 60 rows need 12480 bytes. That is more than the
    // buffer holds, so a larger one takes its place.
    in->allocate(200, 60, nullptr);
    mosaic.process();
    EXPECT_EQ(mosaic.workBuffer()->size, std::size_t(60 * 13 * 16));
    queue_->clear();
}

TEST_F(VideofilterNodes, UploadCreatesOrQueuesAndRefusesWhatDoesNotFit)
{
    qx::PNG::Image picture(6, 5, qx::PNG::Image::RGBA);
    const Pixels pixels = pattern(6, 5, 7);
    std::copy(pixels.begin(), pixels.end(), picture.data());

    ImageAttribute attribute;
    attribute.upload(picture);
    ASSERT_NE(attribute.image, nullptr);
    EXPECT_EQ(attribute.image->width, 6u);
    // The first upload creates the image with its pixels and queues nothing. Only a later upload
    // into the existing image becomes a queue item.
    EXPECT_TRUE(queue_->items.empty());
    Pixels back(pixels.size(), 0);
    queue_->addReadImage(attribute.image.get(), back.data(), false);
    ASSERT_TRUE(queue_->flush());
    // The bytes in back may be compared only after finish() has waited for the read to complete.
    queue_->finish();
    queue_->clear();
    EXPECT_EQ(back, pixels);

    // Remembers the address to show that a picture of the same size is written into the existing
    // image and does not replace it.
    qx::cl::Image2D* held = attribute.image.get();
    std::fill(picture.data(), picture.data() + pixels.size(), 200);
    attribute.upload(picture);
    EXPECT_EQ(attribute.image.get(), held);
    ASSERT_EQ(queue_->items.size(), 1u);
    EXPECT_NE(dynamic_cast<OClWriteImage2D*>(queue_->items[0].get()), nullptr);
    std::fill(picture.data(), picture.data() + pixels.size(), 1); // the item copied the bytes
    // This read is queued behind the upload's write, so it must see the value 200 and not the 1
    // that the picture holds by now.
    queue_->addReadImage(attribute.image.get(), back.data(), false);
    ASSERT_TRUE(queue_->flush());
    queue_->finish();
    queue_->clear();
    EXPECT_EQ(back, Pixels(pixels.size(), 200));

    // Each picture breaks one rule only: the first has the right size but no alpha, the second the
    // right format but is one pixel too wide.
    const struct {
        qx::PNG::Image picture;
        std::string error;
    } refused[] = {
        {qx::PNG::Image(6, 5, qx::PNG::Image::RGB), "image attribute: only RGBA pictures can be uploaded"},
        {qx::PNG::Image(7, 5, qx::PNG::Image::RGBA),
         "image attribute: a picture of 7 x 5 does not fit the image of 6 x 5"},
    };
    for (const auto& c : refused) {
        try {
            attribute.upload(c.picture);
            ADD_FAILURE() << "accepted: " << c.error;
        } catch (const SceneError& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        // A refused upload must leave both the queue and the image as they were, so the attribute
        // can still be used.
        EXPECT_TRUE(queue_->items.empty());
        EXPECT_EQ(attribute.image.get(), held);
    }
}

// An image past the side bound is refused before the device is asked; an
// allocation the device refuses ends with the device's reason.
TEST_F(VideofilterNodes, SizesPastTheBoundOrRefusedByTheDeviceAreSceneRefusals)
{
    ImageAttribute attribute;
    try {
        attribute.allocate(8193, 1, nullptr);
        ADD_FAILURE() << "an image of 8193 x 1";
    } catch (const SceneRefusal& e) {
        EXPECT_STREQ("image attribute: the size 8193 x 1 is above 8192 pixels a side", e.what());
    }
    // The refusal must leave no image behind. The largest permitted side is then accepted by the
    // same attribute.
    EXPECT_EQ(nullptr, attribute.image);
    attribute.allocate(kMaxImageSide, 1, nullptr);
    EXPECT_NE(nullptr, attribute.image);

    // One pixel more than the device itself reports as its limit, so the creation fails on
    // whatever device runs the test.
    const std::size_t wide =
        qx::cl::getDeviceInfoSize(poolContext()->devices.at(0), CL_DEVICE_IMAGE2D_MAX_WIDTH) + 1;
    const std::string what = "an image of " + std::to_string(wide) + " x 1";
    try {
        // Goes past ImageAttribute::allocate, whose own bound on the side could refuse the size
        // before the device is asked.
        allocateOnDevice("image attribute", what, [&] {
            return std::make_unique<qx::cl::Image2D>(poolContext(), CL_MEM_READ_WRITE,
                                                     cl_image_format{CL_RGBA, CL_UNSIGNED_INT8}, wide, 1, 0,
                                                     nullptr);
        });
        ADD_FAILURE() << "the device gave " << what;
    } catch (const SceneRefusal& e) {
        // The reason is the device's error name, whichever it gives.
        const std::string prefix = "image attribute: the device refused " + what + ": CL_";
        // rfind with position 0 can match only at the start of the text, so this tests for the
        // prefix. The next check makes sure that more follows after "CL_".
        EXPECT_EQ(0u, std::string(e.what()).rfind(prefix, 0)) << e.what();
        EXPECT_LT(prefix.size(), std::string(e.what()).size()) << e.what();
    }
}

// Every image node's images are counted in the node's budget before they
// are made or launched over: the mosaic's work buffer (7 rows of 2 cells of
// 16 bytes: 224 bytes, 56 budget pixels), the target matching's work image
// (9 x 7) and the image (9 x 7) that the mask, fade and colour conversion
// launch over. With one pixel too few the node is refused naming itself and
// makes and records nothing, with exactly enough the budget is full.
TEST_F(VideofilterNodes, EveryNodesImagesAreCountedBeforeTheyAreMadeOrLaunched)
{
    ImageAttribute* in = imageAttribute(9, 7);
    ImageAttribute* out = imageAttribute(9, 7);
    ValueAttribute<int>* queueIndex = value<ValueAttribute<int>>(0);
    const std::string past = " takes the scene's images, transforms and videos past 33554432 pixels";
    // For nodes that make no buffer or image of their own, a recorded launch is the sign that they
    // got past the budget.
    const auto launched = [](Node&, std::size_t recorded) { return recorded > 0; };
    // Each case gives the exact need in budget pixels, the start of the refusal, a function that
    // builds and wires the node on a given budget, and a check that it made or recorded something.
    const struct {
        std::uint64_t pixels;
        std::string refusal;
        std::function<std::unique_ptr<Node>(std::shared_ptr<PixelBudget>)> make;
        std::function<bool(Node&, std::size_t recorded)> made;
    } cases[] = {
        {56, "mosaic node: its work buffer of 224 bytes",
         [&](std::shared_ptr<PixelBudget> budget) {
             std::unique_ptr<Node> node(new MosaicNode(std::move(budget)));
             node->setAttribute(0, in);
             node->setAttribute(1, out);
             node->setAttribute(2, value<ValueAttribute<int>>(5));
             node->setAttribute(3, value<ValueAttribute<int>>(4));
             node->setAttribute(4, queueIndex);
             return node;
         },
         [](Node& node, std::size_t) { return static_cast<MosaicNode&>(node).workBuffer() != nullptr; }},
        {63, "target matching node: the size 9 x 7",
         [&](std::shared_ptr<PixelBudget> budget) {
             std::unique_ptr<Node> node(new TargetMatchingNode(std::move(budget)));
             for (int slot = 0; slot < 3; ++slot)
                 node->setAttribute(slot, slot == 2 ? out : in);
             return node;
         },
         [](Node& node, std::size_t) {
             return static_cast<TargetMatchingNode&>(node).workImage() != nullptr;
         }},
        {63, "mask node: the size 9 x 7",
         [&](std::shared_ptr<PixelBudget> budget) {
             std::unique_ptr<Node> node(new MaskNode(std::move(budget)));
             wireImages(*node, in, in, out);
             node->setAttribute(3, queueIndex);
             return node;
         },
         launched},
        {63, "fade node: the size 9 x 7",
         [&](std::shared_ptr<PixelBudget> budget) {
             std::unique_ptr<Node> node(new MixNode(std::move(budget)));
             wireImages(*node, in, in, out);
             node->setAttribute(3, value<ValueAttribute<float>>(0.5f));
             node->setAttribute(4, queueIndex);
             return node;
         },
         launched},
        {63, "convertColor node: the size 9 x 7",
         [&](std::shared_ptr<PixelBudget> budget) {
             std::unique_ptr<Node> node(new ConvertColorNode(std::move(budget)));
             wireConversion(*node, in, out);
             return node;
         },
         launched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        for (const std::uint64_t left : {c.pixels - 1, c.pixels}) {
            auto budget = std::make_shared<PixelBudget>();
            // Uses up the budget until exactly left pixels remain. For the mosaic that is 55 in
            // the first pass, one too few, and 56 in the second.
            budget->takeBytes("filler", "its bytes", (kMaxScenePixels - left) * kBytesPerBudgetPixel);
            // A new node for each pass, so nothing counted or allocated in the refused pass can
            // carry over into the one that should succeed.
            std::unique_ptr<Node> node = c.make(budget);
            const std::string error = vftest::sceneErrorOf(*node);
            // Taken before the queue is cleared, because the check for launches needs the number
            // of items the node recorded.
            const std::size_t recorded = queue_->items.size();
            queue_->clear();
            EXPECT_EQ(left == c.pixels, c.made(*node, recorded));
            EXPECT_EQ(left == c.pixels ? "no error" : c.refusal + past, error);
            // A refused request must take nothing from the budget: only the filler's share is
            // counted. A granted one fills it to the last pixel.
            EXPECT_EQ(left == c.pixels ? kMaxScenePixels : kMaxScenePixels - left, budget->taken());
        }
    }
}

// A node counts its launch's image again only when the size changes: many
// updates of one colour conversion over one image count it once.
TEST_F(VideofilterNodes, ALaunchIsCountedAgainOnlyForANewSize)
{
    ImageAttribute *in = imageAttribute(9, 7), *out = imageAttribute(9, 7);
    const auto budget = std::make_shared<PixelBudget>();
    ConvertColorNode convert(budget);
    wireConversion(convert, in, out);
    for (int update = 0; update < 3; ++update)
        convert.update();
    // Three updates over 9 x 7 pixels count 63 once, not 189.
    EXPECT_EQ(63u, budget->taken());
    // The new size adds 5 * 4 = 20 to the 63 already counted. The earlier share is not given back,
    // hence 83.
    in->allocate(5, 4, nullptr);
    convert.update();
    EXPECT_EQ(83u, budget->taken());
    queue_->clear();
}

// The work one update records is bounded whatever the nodes: colour
// conversions over one image of 4096 x 4096 under one root record two
// launches (the whole bound), and the third is refused naming its kernel.
TEST_F(VideofilterNodes, AnUpdatesWorkPastTheQueuesBoundIsRefused)
{
    ImageAttribute *in = imageAttribute(4096, 4096), *out = imageAttribute(4096, 4096);
    // The plain root only joins the three conversions so that they run within one update, the span
    // over which the queues' work is added up.
    Node root;
    std::vector<std::unique_ptr<ConvertColorNode>> converts;
    for (int n = 0; n < 3; ++n) {
        converts.emplace_back(new ConvertColorNode);
        wireConversion(*converts.back(), in, out);
        root.connect(converts.back().get());
    }
    // Keeps this value if nothing is thrown, so a missing refusal shows up in the comparison of
    // texts below.
    std::string error = "no error";
    try {
        root.update();
    } catch (const SceneError& e) {
        error = e.what();
    }
    EXPECT_EQ("the launch of modifyHUE (16777216 pixels) takes the queues' work of one update past 33554432 "
              "pixels (33554432 recorded before it)",
              error);
    // The two launches recorded before the refusal stay in the queue. They are cleared without
    // being run, as only the bookkeeping matters here.
    EXPECT_EQ(2u, queue_->items.size());
    queue_->clear();
}

TEST_F(VideofilterNodes, SceneErrorsAndTheTargetMatchingWorkImage)
{
    ImageAttribute *in = imageAttribute(9, 7), *out = imageAttribute(9, 7), empty;

    MixNode mix;
    mix.setAttribute(0, in);
    mix.setAttribute(1, in);
    mix.setAttribute(2, out);
    mix.setAttribute(3, value<ValueAttribute<float>>(0.5f));
    // The images and the factor are valid at this point, so the missing queue is the only thing
    // left to report.
    mix.setAttribute(4, value<ValueAttribute<int>>(5));
    EXPECT_EQ(vftest::sceneErrorOf(mix), "fade node: there is no queue 5");
    // The queue index is still 5, yet the empty image is reported: the images are checked before
    // the queue.
    mix.setAttribute(1, &empty);
    EXPECT_EQ(vftest::sceneErrorOf(mix), "fade node: the image attribute in slot 1 holds no image");
    mix.setAttribute(1, value<ValueAttribute<float>>(1.0f));
    EXPECT_EQ(vftest::sceneErrorOf(mix),
              "fade node: slot 1 holds another kind of attribute, expected ImageAttribute");

    MosaicNode mosaic;
    mosaic.setAttribute(0, in);
    mosaic.setAttribute(1, out);
    // The number of cells comes from dividing by the cell's size, so a width of 0 has to be
    // refused before the work buffer is sized or anything is queued.
    mosaic.setAttribute(2, value<ValueAttribute<int>>(0));
    mosaic.setAttribute(3, value<ValueAttribute<int>>(4));
    mosaic.setAttribute(4, value<ValueAttribute<int>>(0));
    EXPECT_EQ(vftest::sceneErrorOf(mosaic), "mosaic node: the cell 0 x 4 is below 1 pixel");
    EXPECT_EQ(mosaic.workBuffer(), nullptr);
    EXPECT_TRUE(queue_->items.empty());

    TargetMatchingNode matching;
    matching.setAttribute(0, in);
    matching.setAttribute(1, in);
    matching.setAttribute(2, out);
    // Processing creates a work image of the input's size but records no launch.
    matching.process();
    ASSERT_NE(matching.workImage(), nullptr);
    EXPECT_EQ(matching.workImage()->width, 9u);
    EXPECT_EQ(matching.workImage()->height, 7u);
    const qx::cl::Image2D* work = matching.workImage();
    // The size has not changed, so the second run must keep the same work image and not allocate
    // another.
    matching.process();
    EXPECT_EQ(matching.workImage(), work);
    EXPECT_TRUE(queue_->items.empty());
    // These kernels are not launched in this test, so it checks only that building the programs
    // has made them available.
    EXPECT_NE(VideoKernels::invertColor, nullptr);
    EXPECT_NE(VideoKernels::mosaic, nullptr);
    EXPECT_NE(VideoKernels::rgbToHsv, nullptr);
    EXPECT_NE(VideoKernels::hsvToRgb, nullptr);
    EXPECT_NE(VideoKernels::targetMatching, nullptr);
}
