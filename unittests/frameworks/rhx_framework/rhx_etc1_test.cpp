// ETC1 decoding: the zero block, colour packing, both block modes, partial
// blocks that stay inside the destination, and agreement with etc1tool's
// own decoder on blocks it encoded from a picture made here.

#include "media/rhx_etc1.h"

#include <qcltest/run_command.h>
#include <qcltest/tempdir.h>
#include <qx/png.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

TEST(RhxEtc1, ZeroBlockAndPacking)
{
    const std::uint8_t zero[8] = {};
    std::uint8_t texels[64];
    RHX::ETC1DecodeBlock(zero, texels);
    for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(2, texels[4 * t]);
        EXPECT_EQ(2, texels[4 * t + 2]);
        EXPECT_EQ(255, texels[4 * t + 3]);
    }
    struct Case {
        std::uint8_t r, g, b;
        std::uint16_t packed;
    } const cases[] = {
        {255, 255, 255, 0xFFFF}, {255, 0, 0, 0xF800}, {0, 255, 0, 0x07E0}, {0, 0, 255, 0x001F}, {7, 3, 7, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.packed, RHX::PackRGB565(c.r, c.g, c.b));
}

TEST(RhxEtc1, ModesFlipAndIndices)
{
    // Differential: base red 31 -> 255, delta -1 -> 30 -> 247; table 7 on the
    // left half, table 0 on the right; every index 3 (largest negative).
    const std::uint8_t differential[8] = {0xFF, 0x00, 0x00, 0xE2, 0xFF, 0xFF, 0xFF, 0xFF};
    std::uint8_t t[64];
    RHX::ETC1DecodeBlock(differential, t);
    EXPECT_EQ(255 - 183, t[0]);   // (0, 0): sub-block 0, table 7
    EXPECT_EQ(247 - 8, t[4 * 3]); // (3, 0): sub-block 1, table 0
    EXPECT_EQ(0, t[1]);           // green clamps at 0
    // Individual with the flip bit: top half base 0x1 (17), bottom 0x2 (34);
    // index 1 (msb 0, lsb 1) only at texel (1, 2): bit 1 * 4 + 2 = 6.
    const std::uint8_t flipped[8] = {0x12, 0x12, 0x12, 0x01, 0x00, 0x00, 0x00, 0x40};
    RHX::ETC1DecodeBlock(flipped, t);
    EXPECT_EQ(17 + 2, t[0]);               // (0, 0): top, index 0
    EXPECT_EQ(34 + 2, t[4 * (4 * 3 + 0)]); // (0, 3): bottom
    EXPECT_EQ(34 + 8, t[4 * (4 * 2 + 1)]); // (1, 2): bottom, index 1
}

TEST(RhxEtc1, PartialBlocksStayInsideTheDestination)
{
    struct Case {
        unsigned width, height;
    } const cases[] = {{5, 3}, {1, 1}, {8, 8}, {7, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::vector<std::uint8_t> blocks(RHX::ETC1BlockBytes(c.width, c.height), 0);
        const std::size_t texels = std::size_t(c.width) * c.height;
        std::vector<std::uint8_t> rgb(3 * texels + 16, 0xAB), rgba(4 * texels + 16, 0xAB);
        std::vector<std::uint16_t> packed(texels + 8, 0xABCD);
        RHX::ETC1DecodeRGB888(c.width, c.height, blocks.data(), rgb.data());
        RHX::ETC1DecodeRGBA8888(c.width, c.height, blocks.data(), rgba.data());
        RHX::ETC1DecodeRGB565(c.width, c.height, blocks.data(), packed.data());
        for (std::size_t i = 0; i < 3 * texels; ++i)
            ASSERT_EQ(2, rgb[i]);
        for (std::size_t i = 3 * texels; i < rgb.size(); ++i)
            ASSERT_EQ(0xAB, rgb[i]);
        for (std::size_t i = 4 * texels; i < rgba.size(); ++i)
            ASSERT_EQ(0xAB, rgba[i]);
        EXPECT_EQ(255, rgba[4 * texels - 1]);
        EXPECT_EQ(RHX::PackRGB565(2, 2, 2), packed[texels - 1]);
        EXPECT_EQ(0xABCD, packed[texels]);
    }
}

TEST(RhxEtc1, BlockBytesOfSidesNearTwoToThe32)
{
    // Sides come from file headers: the block count must not wrap in 32 bits.
    struct Case {
        unsigned width, height;
        std::uint64_t bytes;
    } const cases[] = {
        {8, 8, 32},
        {0xFFFFFFFDu, 4, 0x40000000ull * 8},
        {0xFFFFFFFFu, 1, 0x40000000ull * 8},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x40000000ull * 0x40000000ull * 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, RHX::ETC1BlockBytes(c.width, c.height)) << c.width << "x" << c.height;
}

TEST(RhxEtc1, DecodesAsEtc1toolDoes)
{
    qcltest::TempDir dir("rhx_etc1");
    const int w = 37, h = 21; // partial blocks on both edges
    qx::PNG::Image picture(w, h, qx::PNG::Image::RGB);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = picture.data() + 3 * (y * w + x);
            p[0] = static_cast<std::uint8_t>(x * 7);
            p[1] = static_cast<std::uint8_t>(y * 12);
            p[2] = static_cast<std::uint8_t>((x * y) % 256);
        }
    }
    const std::string png = dir.path() + "/in.png", pkm = dir.path() + "/in.pkm",
                      back = dir.path() + "/back.png";
    qx::PNG::save(picture, png, false);
    ASSERT_EQ(0, qcltest::runCommand({"etc1tool", png, "--encode", "-o", pkm}, 60000).exitCode);
    ASSERT_EQ(0, qcltest::runCommand({"etc1tool", pkm, "--decode", "-o", back}, 60000).exitCode);

    const std::vector<std::uint8_t> file = qcltest::readBytes(pkm);
    ASSERT_EQ(16 + RHX::ETC1BlockBytes(w, h), file.size()); // "PKM 10" header, then blocks
    std::vector<std::uint8_t> ours(3 * w * h);
    RHX::ETC1DecodeRGB888(w, h, file.data() + 16, ours.data());

    const std::vector<std::uint8_t> backBytes = qcltest::readBytes(back);
    const qx::PNG::Image theirs = qx::PNG::decode(backBytes.data(), backBytes.size(), back, false);
    ASSERT_EQ(w, theirs.width());
    ASSERT_EQ(h, theirs.height());
    const int bpp = qx::PNG::Image::bytesPerPixel(theirs.format());
    ASSERT_GE(bpp, 3);
    int differences = 0;
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            differences += ours[3 * i + c] != theirs.data()[bpp * i + c];
    EXPECT_EQ(0, differences);
}
