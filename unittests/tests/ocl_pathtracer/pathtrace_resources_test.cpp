// The path-tracing calculator's host decisions: its seed generator against a
// model written here from the generator's rule, the transposition kernel
// chosen for each kind of device, and the byte sizes of its buffers.

#include <ocl_pathtracer/pathtrace_resources.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The generator as its rule reads: complementary multiply-with-carry, lag
// 4096, multiplier 18782.
class ModelGenerator {
public:
    // The index starts at the last entry, so the first draw wraps round to q[0].
    ModelGenerator() : q(4096), c(362436), i(4095)
    {
        // The first three entries step by the constant modulo 2^32. The third exceeds 32 bits: 666
        // + 2 * 2654435769 = 5308872204, which is stored as 1013904908.
        q[0] = 666;
        q[1] = uint32_t(666 + 0x9E3779B9ull);
        q[2] = uint32_t(666 + 2 * 0x9E3779B9ull);
        // Each further entry mixes the ones two and three places back with its own index, so the
        // table has to be filled in ascending order.
        for (uint32_t k = 3; k < 4096; ++k)
            q[k] = q[k - 3] ^ q[k - 2] ^ 0x9E3779B9u ^ k;
    }

    // Worked for the first draw: i becomes 0, t = 18782 * 666 + 362436 = 12871248, the carry
    // becomes 0 and x stays 12871248, so the result is 4294967294 - 12871248 = 4282096046.
    uint32_t draw()
    {
        i = (i + 1) % 4096;
        // Widened to 64 bits before multiplying; the product needs more than 32 bits, and its
        // upper half becomes the next carry.
        const uint64_t t = uint64_t(18782) * q[i] + c;
        c = uint32_t(t / 4294967296ull);
        uint64_t x = (t % 4294967296ull) + c;
        x %= 4294967296ull;
        // After the reduction x is below c exactly when the sum passed 2^32. The lost carry is
        // then added to both x and c.
        if (x < c) {
            x += 1;
            c += 1;
        }
        // Subtracted in 64 bits and cut to 32, so x = 0xFFFFFFFF gives 0xFFFFFFFF. The result
        // replaces the entry just used and is read again 4096 draws later.
        q[i] = uint32_t(0xFFFFFFFEull - x);
        return q[i];
    }

private:
    std::vector<uint32_t> q;
    uint32_t c;
    uint32_t i;
};

TEST(PathTracerResources, SeedGeneratorFollowsItsRuleBitForBit)
{
    // Three turns of the lag table.
    qx::SeedGenerator generator;
    ModelGenerator model;
    // The first 4096 draws use the initial table; the next two turns use entries the generator
    // wrote itself, so errors in feedback or carry show up there. The assertion stops at the first
    // difference, since later draws would differ as well.
    for (int k = 0; k < 3 * 4096; ++k)
        ASSERT_EQ(model.draw(), generator.next()) << "draw " << k;
}

TEST(PathTracerResources, TranspositionFollowsTheDeviceKindAndLimits)
{
    struct Case {
        bool cpu;
        size_t max16x16;
        size_t max8x8;
        qx::TransposeKernel kernel;
        qx::cl::WorkSize local;
        const char* log;
    };
    const char* global = "Transpose kernel is: transpose global";
    const char* local16 = "Transpose kernel is: transpose local 16x16";
    const char* local8 = "Transpose kernel is: transpose local 8x8";
    const qx::cl::WorkSize none = qx::cl::WorkSize::nullRange;
    // The CPU rows ignore the limits, whether ample or zero. The others probe the edges at 16 * 16
    // = 256 and 8 * 8 = 64; the row with 256 and 0 shows that the smaller kernel's limit does not
    // matter once the larger one fits.
    const Case cases[] = {
        {true, 4096, 4096, qx::TransposeKernel::Global, none, global},
        {true, 0, 0, qx::TransposeKernel::Global, none, global},
        {false, 1024, 1024, qx::TransposeKernel::Local16x16, qx::cl::WorkSize(16, 16, 1), local16},
        {false, 256, 0, qx::TransposeKernel::Local16x16, qx::cl::WorkSize(16, 16, 1), local16},
        {false, 255, 255, qx::TransposeKernel::Local8x8, qx::cl::WorkSize(8, 8, 1), local8},
        {false, 255, 64, qx::TransposeKernel::Local8x8, qx::cl::WorkSize(8, 8, 1), local8},
        {false, 255, 63, qx::TransposeKernel::Global, none, global},
        {false, 0, 0, qx::TransposeKernel::Global, none, global},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cpu ? "CPU" : "GPU") + " " + std::to_string(c.max16x16) + " " +
                     std::to_string(c.max8x8));
        const qx::TransposeChoice choice = qx::chooseTranspose(c.cpu, c.max16x16, c.max8x8);
        EXPECT_EQ(c.kernel, choice.kernel);
        EXPECT_EQ(c.local.dims(), choice.local.dims());
        EXPECT_EQ(c.local.toString(), choice.local.toString());
        // Compares the characters, not the pointers, which may differ for equal texts.
        EXPECT_STREQ(c.log, choice.logText);
    }
}

std::vector<std::string> names(const std::vector<qx::BufferSize>& sizes)
{
    std::vector<std::string> result;
    for (const qx::BufferSize& size : sizes)
        result.push_back(size.name);
    return result;
}

TEST(PathTracerResources, FrameBuffersInCreationOrderWithTheirSizes)
{
    const std::vector<std::string> order = {
        "pathRays",       "pathRayFlags",  "skyRays",       "skyRayFlags",   "pathState",    "shadowRays",
        "primarySurface", "pixelFlags",    "randomState",   "randomNumbers", "hits",         "hitData",
        "sampleWeights",  "skyColour",     "lightAccum",    "bounceStackA",  "bounceStackB", "frameAccumA",
        "iterAccumD",     "frameAccumD",   "frameAccumB",   "frameAccumC",   "iterAccumC",   "iterAccumA",
        "iterAccumB",     "frameAccumE",   "filterOutput0", "filterOutput1", "iterAccumE",   "iterAccumF",
        "shadowMask",     "filterPlanesA", "filterPlanesB", "filterPlanesC"};
    // Bytes per pixel in the order of the names above. The two zeros mark the bounce stacks, whose
    // size also depends on the bounce count.
    const uint64_t perPixel[] = {32, 4,  32, 4,  32, 32, 64, 4,  16, 8,  16, 80, 4,  16, 16, 0,  0,
                                 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 4,  64, 64, 64};
    struct Frame {
        int32_t width, height, bounces;
    };
    for (const Frame& frame : {Frame{1024, 576, 2}, Frame{5, 3, 1}, Frame{16, 8, 4}}) {
        SCOPED_TRACE(std::to_string(frame.width) + " x " + std::to_string(frame.height));
        const std::vector<qx::BufferSize> sizes =
            qx::frameBufferSizes(frame.width, frame.height, frame.bounces);
        // Must hold before the loop, which pairs sizes and perPixel by index.
        ASSERT_EQ(order, names(sizes));
        const uint64_t n = uint64_t(frame.width) * uint64_t(frame.height);
        for (size_t k = 0; k < sizes.size(); ++k) {
            // For 16 x 8 pixels and 4 bounces a stack has 16 * 4 * 128 = 8192 bytes; for 5 x 3 and
            // one bounce it has 240, and pathRays 32 * 15 = 480.
            const uint64_t expected = perPixel[k] ? perPixel[k] * n : 16 * uint64_t(frame.bounces) * n;
            EXPECT_EQ(expected, sizes[k].bytes) << sizes[k].name;
        }
    }
}

TEST(PathTracerResources, SkyBuffersInCreationOrderWithTheirSizes)
{
    const std::vector<qx::BufferSize> sizes = qx::skyBufferSizes(800, 400);
    ASSERT_EQ((std::vector<std::string>{"skyMap", "skyConditionalCdf", "skyRowIntegrals", "skyMarginalCdf",
                                        "skyMarginalFunc"}),
              names(sizes));
    // The two cumulative tables have one entry more than the values they cover: 801 for each of
    // the 400 rows, and 401 for the column of rows.
    const std::vector<uint64_t> bytes = {4 * 800 * 400, 4 * 801 * 400, 4 * 400, 4 * 401, 4 * 400};
    for (size_t k = 0; k < bytes.size(); ++k)
        EXPECT_EQ(bytes[k], sizes[k].bytes) << sizes[k].name;
}

TEST(PathTracerResources, CountsOutsideTheRangeAreRefused)
{
    // The pixel count, four times it (filter planes) and bounceCount times
    // it (stacks) must stay below 2^31; sizes below 1 make no buffer.
    struct Case {
        int32_t width, height, bounces;
        const char* buffer;
    };
    // 65536 * 32768 is exactly 2^31 and already too many. 32768 * 16384 is 2^29, which passes
    // until the filter planes multiply it by four. 16384 * 16384 is 2^28, which passes there but
    // not times nine bounces.
    const Case cases[] = {{65536, 32768, 2, "pathRays"},     {32768, 16384, 1, "filterPlanesA"},
                          {16384, 16384, 9, "bounceStackA"}, {0, 576, 2, "frame width"},
                          {1024, -1, 2, "frame height"},     {1024, 576, 0, "bounce count"}};
    for (const Case& c : cases) {
        try {
            qx::frameBufferSizes(c.width, c.height, c.bounces);
            ADD_FAILURE() << c.buffer << " accepted";
        } catch (const std::invalid_argument& e) {
            // The message has to name the first buffer that goes over the limit, or the setting
            // that is below 1.
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.buffer)) << e.what();
        }
    }
    EXPECT_THROW(qx::skyBufferSizes(800, 0), std::invalid_argument);
    EXPECT_THROW(qx::skyBufferSizes(65536, 32768), std::invalid_argument);
    // The accepted side of the stack limit: 7 * 2^28 = 1879048192 is below 2^31, while eight
    // bounces would reach it exactly.
    EXPECT_NO_THROW(qx::frameBufferSizes(16384, 16384, 7));
}

} // namespace
