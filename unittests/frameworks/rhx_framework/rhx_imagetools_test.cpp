// Image writers and texel operations: PNG files read back by the engine and
// by qx::PNG, a full disk, TGA layout, BMP of 8, 24 and 32 bits with padded
// rows, and mirroring, flipping, halving and format conversion on small
// pictures whose texels show where each one went (refused on layouts outside
// their data or with overlapping layers); checked size products; mip-level
// queries, the quadrant order of UntwiddleSquare, and the second image
// family's mip pattern and conversions.

#include "rhx_test_support.h"

#include "base/rhx_sizes.h"
#include "media/rhx_etc1.h"
#include <rhx/rhx_image.h>
#include "media/rhx_image2d.h"

#include <qx/png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte i is 7i + 1 modulo 256. As 7 is odd, values repeat only after 256 bytes, so within the
// small pictures below no two bytes are equal and one that lands in the wrong place shows up in a
// comparison.
Bytes Ramp(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(i * 7 + 1);
    return b;
}

// A BMP with the given bit count, rows padded to 4 bytes, texel bytes from
// Ramp over the stored rows.
Bytes Bmp(int width, int height, int bits)
{
    // The row size in bytes is rounded up to a multiple of 4. For width 3 that means 3 becomes 4
    // at 8 bits, 9 becomes 12 at 24 bits, and 12 stays as it is at 32 bits.
    const int stored = (width * bits / 8 + 3) / 4 * 4;
    // The pixels follow 14 + 40 bytes of headers and, at 8 bits, a palette of 256 entries of 4
    // bytes. The palette stays zero, so a reader that looked texels up in it would give 0 instead
    // of the Ramp values.
    const int start = 54 + (bits == 8 ? 1024 : 0);
    Bytes b(std::size_t(start), 0);
    b[0] = 'B', b[1] = 'M';
    // Stores the low n bytes of v, lowest first, because BMP fields are little-endian whatever the
    // order of the host.
    const auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = std::uint8_t(v >> (8 * i));
    };
    put(10, std::uint32_t(start), 4);
    put(14, 40, 4);
    // Width and height take four bytes each at 18 and 22, and the compression field at 30 stays
    // zero, which means uncompressed. BmpReader spoils files through these same offsets, so both
    // places have to agree.
    put(18, std::uint32_t(width), 4);
    put(22, std::uint32_t(height), 4);
    put(26, 1, 2);
    put(28, std::uint32_t(bits), 2);
    const Bytes pixels = Ramp(std::size_t(stored * height));
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

class RhxImageTools : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return folders_.dir().path() + "/" + name; }
    // Declared before os_, so the folders are built first and destroyed last and outlast the
    // engine object.
    rhxtest::EngineFolders folders_;
    rhxtest::EngineOS os_;
};

} // namespace

TEST_F(RhxImageTools, PngRoundTrips)
{
    // Unequal sides bring out a mix-up of width and height. With three rows a flip swaps rows 0
    // and 2 and leaves row 1 in place.
    const std::uint32_t w = 5, h = 3;
    // Format 6 keeps its texels as blue, green, red. A PNG stores red first, so such a picture
    // comes back as format 5.
    struct Case {
        std::int32_t format;
        bool flip;
        std::int32_t readFormat;
    } cases[] = {{5, false, 5}, {7, false, 7}, {7, true, 7}, {6, false, 5}};
    for (const Case& c : cases) {
        const std::size_t texel = c.format == 7 ? 4 : 3;
        const Bytes data = Ramp(w * h * texel);
        const std::string path = Path("out.png");
        ASSERT_TRUE(RHX::WritePNG(path.c_str(), w, h, data.data(), c.format, c.flip)) << c.format;
        const Bytes file = qcltest::readBytes(path);
        RHX::Image image;
        std::string error;
        ASSERT_TRUE(RHX::DecodePNG(file.data(), file.size(), image, error)) << error;
        EXPECT_EQ(c.readFormat, image.m_format);
        ASSERT_EQ(data.size(), image.GetSize());
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (std::size_t ch = 0; ch < texel; ++ch) {
                    // Index of the source byte expected at (x, y, ch). With flip, row 0 comes from
                    // row 2, whose first byte is number 40: 40 * 7 + 1 = 281, stored as 25. For
                    // format 6 channels 0 and 2 trade places, so a first texel of 1, 8, 15 reads
                    // back as 15, 8, 1.
                    const std::size_t from =
                        ((c.flip ? h - 1 - y : y) * w + x) * texel + (c.format == 6 ? 2 - ch : ch);
                    ASSERT_EQ(data[from], image.GetData()[(y * w + x) * texel + ch])
                        << c.format << " " << x << y;
                }
        // A second decoder reads the same bytes, so a mistake shared by the engine's writer and
        // reader cannot cancel itself out.
        const qx::PNG::Image reference = qx::PNG::decode(file.data(), file.size(), path, false);
        ASSERT_EQ(image.GetSize(), reference.byteCount());
        EXPECT_TRUE(std::equal(reference.data(), reference.data() + reference.byteCount(), image.GetData()));
    }
}

TEST_F(RhxImageTools, PngWriteFailures)
{
    const Bytes data(256 * 256 * 3, 0x42);
    testing::internal::CaptureStderr();
    // /dev/full can be opened for writing, but writes to it fail for lack of space, so this call
    // has to notice an error after a successful open. The next call already fails at the open,
    // since its folder does not exist.
    EXPECT_FALSE(RHX::WritePNG("/dev/full", 256, 256, data.data(), 5, false));
    EXPECT_FALSE(RHX::WritePNG(Path("missing/out.png").c_str(), 2, 2, data.data(), 5, false));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("couldn't write a /dev/full")) << log;
    EXPECT_NE(std::string::npos, log.find("couldn't write a " + Path("missing/out.png"))) << log;
    // Refused because of the format: the folder exists, and the data is far longer than 2 x 2
    // texels need.
    EXPECT_FALSE(RHX::WritePNG(Path("grey.png").c_str(), 2, 2, data.data(), 30, false));
}

TEST_F(RhxImageTools, TgaLayout)
{
    const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}; // 2 x 2
    const std::string path = Path("out.tga");
    ASSERT_TRUE(RHX::WriteTGA(path.c_str(), 2, 2, rgba.data(), 7, false));
    // In the 18-byte header, type 2 is uncompressed true colour, width and height are 16-bit
    // numbers at 12 and 14, and 24 is the bits per pixel. The four-byte source texels lose their
    // alpha, which leaves 12 bytes of pixels.
    Bytes expected(18, 0);
    expected[2] = 2, expected[12] = 2, expected[14] = 2, expected[16] = 24;
    // Bottom-up: the second row first; blue, green, red.
    expected.insert(expected.end(), {11, 10, 9, 15, 14, 13, 3, 2, 1, 7, 6, 5});
    EXPECT_EQ(expected, qcltest::readBytes(path));
    ASSERT_TRUE(RHX::WriteTGA(path.c_str(), 2, 2, rgba.data(), 7, true));
    // With flip the source's first row is stored first, so the byte right after the header is the
    // blue of texel 0, which is 3.
    EXPECT_EQ(3, qcltest::readBytes(path)[18]);
    EXPECT_FALSE(RHX::WriteTGA(path.c_str(), 2, 2, rgba.data(), 8, true));
    testing::internal::CaptureStderr();
    // The file would take 18 + 12 = 30 bytes. That fits into an ordinary stream buffer, so a
    // writer that buffers meets the error only on flushing or closing and has to check there too.
    EXPECT_FALSE(RHX::WriteTGA("/dev/full", 2, 2, rgba.data(), 7, true));
    testing::internal::GetCapturedStderr();
}

TEST_F(RhxImageTools, BmpReader)
{
    struct Case {
        int bits;
        std::int32_t format;
        std::size_t texel;
    } cases[] = {{8, 30, 1}, {24, 5, 3}, {32, 7, 4}};
    const int w = 3, h = 2;
    for (const Case& c : cases) {
        const Bytes bmp = Bmp(w, h, c.bits);
        const std::string path = folders_.dir().write("p.bmp", std::string(bmp.begin(), bmp.end()));
        const std::size_t stored = (w * c.texel + 3) / 4 * 4;
        const Bytes pixels = Ramp(stored * h);
        for (bool flip : {false, true}) {
            RHX::Image image;
            ASSERT_TRUE(RHX::ReadBMP(image, path.c_str(), flip)) << c.bits;
            EXPECT_EQ(c.format, image.m_format);
            // The padding is gone from the loaded picture: at 24 bits a row takes 9 bytes instead
            // of the 12 stored, and both rows together 18.
            EXPECT_EQ(w * c.texel, image.m_rowPitch);
            ASSERT_EQ(w * c.texel * h, image.GetSize());
            // Row 1 of the file is row 1, or row 0 when flipped; BGR(A) to RGB(A).
            const std::uint8_t* row = image.GetData() + (flip ? 0 : w * c.texel);
            // Start of the second stored row. At 24 and 32 bits that is byte 12, so the red of its
            // first texel is byte 14, with the value 14 * 7 + 1 = 99. At 8 bits it is byte 4, and
            // its value 29 is taken over unchanged.
            const std::uint8_t* file = pixels.data() + stored;
            EXPECT_EQ(file[c.texel == 1 ? 0 : 2], row[0]) << c.bits << flip;
            if (c.texel == 4) {
                EXPECT_EQ(file[3], row[3]);
            }
        }
    }
    const Bytes bmp = Bmp(w, h, 24);
    // One byte less than the header's sizes call for.
    const Bytes shortFile(bmp.begin(), bmp.end() - 1);
    Bytes compressed = bmp;
    compressed[30] = 1;
    Bytes negative = bmp;
    // Byte 25 is the top byte of the height, which turns 2 into 0xFF000002, a negative number when
    // read as signed.
    negative[25] = 0xFF;
    // The elements of the braced list must share one type. shortFile is const and gives a const
    // pointer, while the other two are not, hence the casts.
    for (const Bytes* bad :
         {&shortFile, static_cast<const Bytes*>(&compressed), static_cast<const Bytes*>(&negative)}) {
        RHX::Image image;
        std::string error;
        // A refusal has to fill in the error text and leave the image without data, so a half-read
        // picture cannot pass for a loaded one.
        EXPECT_FALSE(RHX::ParseBMP(bad->data(), bad->size(), image, false, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(nullptr, image.GetData());
    }
    RHX::Image image;
    EXPECT_FALSE(RHX::ReadBMP(image, Path("none.bmp").c_str(), false));
}

TEST(RhxImageOps, MirrorFlipHalveConvert)
{
    // 4 x 2 RGBA, texel i = (i, 10 + i, 20 + i, 30 + i), two layers.
    RHX::Image image(4, 2, 2, 7);
    ASSERT_EQ(64u, image.GetSize());
    EXPECT_EQ(RHX::kImage2DArray, image.GetKind());
    for (int i = 0; i < 16; ++i)
        for (int ch = 0; ch < 4; ++ch)
            image.GetData()[4 * i + ch] = std::uint8_t(10 * ch + i);
    // A layer is 4 * 2 * 4 = 32 bytes, a row 16 and a texel 4. The lambda reads the image afresh
    // on each call, so it follows the operations below, which build on one another.
    const auto red = [&](int layer, int x, int y) { return image.GetData()[32 * layer + 16 * y + 4 * x]; };
    // Each row is reversed within its own layer: 0 1 2 3 becomes 3 2 1 0, the 4 that began row 1
    // ends it, and the 8 that began layer 1 moves to the end of its row.
    ASSERT_TRUE(image.MirrorX());
    EXPECT_EQ(3, red(0, 0, 0));
    EXPECT_EQ(4, red(0, 3, 1));
    EXPECT_EQ(8, red(1, 3, 0));
    // The rows of a layer trade places, so layer 0 now begins with its former second row, 7 6 5 4
    // after the mirroring.
    ASSERT_TRUE(image.FlipY());
    EXPECT_EQ(7, red(0, 0, 0));
    // Whole layers trade places. Layer 1 began with 15 after the two steps before, and layer 0
    // with 7.
    ASSERT_TRUE(image.FlipZ());
    EXPECT_EQ(15, red(0, 0, 0));
    EXPECT_EQ(7, red(1, 0, 0));
    EXPECT_FALSE(image.HalveSize()); // not for arrays

    RHX::Image picture(4, 2, 7);
    for (int i = 0; i < 8; ++i)
        for (int ch = 0; ch < 4; ++ch)
            picture.GetData()[4 * i + ch] = std::uint8_t(10 * ch + i);
    // Taken before picture is halved in place. The maxima expected from the copy further down need
    // the original eight texels, so it must have data of its own.
    RHX::Image copy(picture, true);
    ASSERT_TRUE(picture.HalveSize());
    EXPECT_EQ(2u, picture.GetWidth());
    EXPECT_EQ(1u, picture.GetHeight());
    EXPECT_EQ(8u, picture.m_rowPitch);
    ASSERT_EQ(8u, picture.GetSize());
    // (0 + 1 + 4 + 5) / 4 = 2, (2 + 3 + 6 + 7) / 4 = 4.
    EXPECT_EQ((Bytes{2, 12, 22, 32, 4, 14, 24, 34}), Bytes(picture.GetData(), picture.GetData() + 8));
    // The function replaces the average and gets one channel of a 2 x 2 square at a time. For red,
    // the largest of 0, 1, 4, 5 is 5 and of 2, 3, 6, 7 is 7; the other channels lie 10, 20 and 30
    // higher.
    ASSERT_TRUE(copy.HalveSize([](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return std::max(std::max(a, b), std::max(c, d));
    }));
    EXPECT_EQ((Bytes{5, 15, 25, 35, 7, 17, 27, 37}), Bytes(copy.GetData(), copy.GetData() + 8));
    EXPECT_FALSE(picture.HalveSize()); // a side of 1 stays

    RHX::Image rgb(2, 1, 5);
    const Bytes texels = {255, 0, 0, 10, 20, 30};
    std::copy(texels.begin(), texels.end(), rgb.GetData());
    // The added alpha is 255, and the row grows from 6 to 8 bytes.
    ASSERT_TRUE(rgb.ConvertFormat(7));
    EXPECT_EQ((Bytes{255, 0, 0, 255, 10, 20, 30, 255}), Bytes(rgb.GetData(), rgb.GetData() + 8));
    EXPECT_EQ(8u, rgb.m_rowPitch);
    // The grey values fit weights of about 0.299, 0.587 and 0.114: 255 * 0.299 = 76.2, and 2.99 +
    // 11.74 + 3.42 = 18.15. A plain average would give 85 and 20.
    ASSERT_TRUE(rgb.ConvertFormat(30));
    EXPECT_EQ((Bytes{76, 18}), Bytes(rgb.GetData(), rgb.GetData() + 2));
    EXPECT_FALSE(rgb.ConvertFormat(14)); // not a texel format
    // A refused conversion must leave the picture in the format it had.
    EXPECT_EQ(30, rgb.m_format);

    // A layout larger than its data is refused.
    RHX::Image lying(4, 2, 7);
    // Three rows of 16 bytes need 48, but the data has 32. Since the layout members can be changed
    // from outside, the operations have to compare them with the data size on each call.
    lying.m_height = 3;
    EXPECT_FALSE(lying.FlipY());
    EXPECT_FALSE(lying.MirrorX());
    EXPECT_FALSE(lying.ConvertFormat(5));

    // Layers that overlap: the second layer starts at the first one's
    // second row, all inside the 64 bytes. Nothing is moved.
    RHX::Image overlapping(4, 2, 2, 7);
    overlapping.m_sliceSize = 16;
    for (std::uint8_t i = 0; i < 64; ++i)
        overlapping.GetData()[i] = i;
    const Bytes before(overlapping.GetData(), overlapping.GetData() + 64);
    EXPECT_FALSE(overlapping.MirrorX());
    EXPECT_FALSE(overlapping.FlipY());
    EXPECT_FALSE(overlapping.ConvertFormat(5));
    EXPECT_EQ(before, Bytes(overlapping.GetData(), overlapping.GetData() + 64));
    // At 32 bytes apart the layers touch without overlapping. The same picture is now accepted,
    // which shows that the spacing alone caused the refusals.
    overlapping.m_sliceSize = 32;
    EXPECT_TRUE(overlapping.MirrorX());
}

TEST(RhxImageOps, TexelsAndBlocks)
{
    // rgba is written as 0xRRGGBBAA. Formats 8 and 9 are read low byte first: 0x00, 0xF8 is
    // 0xF800, whose five red bits widen to 0xFF. In format 10 each four-bit digit is doubled in
    // byte order, so 0xF1, 0x2E gives FF, 11, 22, EE.
    struct Case {
        std::int32_t format;
        Bytes bytes;
        std::uint32_t rgba;
    } cases[] = {
        {5, {1, 2, 3}, 0x010203FF},     {6, {3, 2, 1}, 0x010203FF},    {7, {1, 2, 3, 4}, 0x01020304},
        {8, {0x00, 0xF8}, 0xFF0000FF},  {8, {0xE0, 0x07}, 0x00FF00FF}, {9, {0x01, 0x00}, 0x000000FF},
        {10, {0xF1, 0x2E}, 0xFF1122EE}, {30, {9}, 0x090909FF},         {31, {9}, 0x00000009},
        {32, {9, 8}, 0x09090908},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rgba, RHX::UnpackTexel(c.bytes.data(), c.format)) << c.format;
        // The way back is left out for these two; for format 8 PackTexel answers -1, as checked
        // below.
        if (c.format == 8 || c.format == 9)
            continue;
        std::uint8_t packed[4] = {};
        // The result is the number of bytes written, which is also how much of packed may be
        // compared.
        ASSERT_EQ(int(c.bytes.size()), RHX::PackTexel(c.rgba, packed, c.format)) << c.format;
        EXPECT_EQ(c.bytes, Bytes(packed, packed + c.bytes.size())) << c.format;
    }
    std::uint8_t out[4];
    EXPECT_EQ(-1, RHX::PackTexel(0, out, 8));
    // White has to reach the full 255. Channel weights that add up to slightly less than one would
    // show here as 254.
    EXPECT_EQ(255, [] {
        std::uint8_t l;
        RHX::PackTexel(0xFFFFFFFF, &l, 30);
        return l;
    }());

    struct Block {
        std::int32_t format;
        std::uint32_t side;
        unsigned bits;
    } blocks[] = {{11, 4, 128}, {12, 5, 128}, {13, 8, 128}, {14, 4, 64},
                  {16, 4, 128}, {18, 4, 64},  {22, 4, 128}};
    // Blocks of 128 bits cover 4 x 4, 5 x 5 or 8 x 8 texels. For 5 x 5 that is 5.12 bits per
    // texel, so sizes have to be counted in whole blocks.
    for (const Block& b : blocks) {
        std::uint32_t w = 0, h = 0, d = 0;
        RHX::GetBlockSize(b.format, w, h, d);
        EXPECT_EQ(b.side, w) << b.format;
        EXPECT_EQ(b.side, h) << b.format;
        EXPECT_EQ(1u, d);
        EXPECT_EQ(b.bits, RHX::GetBitsPerBlock(b.format)) << b.format;
    }
}

TEST(RhxImageOps, MipLevels)
{
    struct Level {
        std::uint32_t level;
        std::uint64_t offset, size;
        std::uint32_t width, height;
        std::uint64_t rowBytes;
    };
    // 8 x 8 RGBA with three further levels: 256 + 64 + 16 + 4 bytes.
    RHX::Image rgba(8, 8, 1, 32, 340, RHX::kImage2D, 7);
    // m_mipCount counts the levels after level 0, so with 3 the levels 0 to 3 are valid and 4 is
    // the first one refused.
    rgba.m_mipCount = 3;
    // 8 x 8 ETC1 (4 x 4 blocks, 4 bits) with two further levels: the small
    // levels are rounded up to one block, 32 + 8 + 8 bytes.
    RHX::Image etc1(8, 8, 1, 16, 48, RHX::kImage2D, 14);
    // The row size is that of one row of texels, not of blocks: 8 texels of 4 bits are 4 bytes.
    // Level 2 fills a whole block, so its row counts 4 texels, or 2 bytes, although width and
    // height are reported as 2.
    etc1.m_mipCount = 2;
    const struct {
        RHX::Image* image;
        std::vector<Level> levels;
    } pictures[] = {
        {&rgba, {{0, 0, 256, 8, 8, 32}, {1, 256, 64, 4, 4, 16}, {2, 320, 16, 2, 2, 8}, {3, 336, 4, 1, 1, 4}}},
        {&etc1, {{0, 0, 32, 8, 8, 4}, {1, 32, 8, 4, 4, 2}, {2, 40, 8, 2, 2, 2}}},
    };
    for (const auto& picture : pictures) {
        const RHX::Image& image = *picture.image;
        for (const Level& l : picture.levels) {
            std::uint8_t* data = nullptr;
            std::uint64_t size = 0, rowBytes = 0;
            std::uint32_t width = 0, height = 0;
            ASSERT_TRUE(image.GetMipLevel(l.level, data, size, width, height, rowBytes)) << l.level;
            EXPECT_EQ(image.GetData() + l.offset, data) << image.m_format << " level " << l.level;
            EXPECT_EQ(l.size, size) << image.m_format << " level " << l.level;
            EXPECT_EQ(l.width, width);
            EXPECT_EQ(l.height, height);
            EXPECT_EQ(l.rowBytes, rowBytes) << image.m_format << " level " << l.level;
        }
        // The outputs start with values that a refusal has to clear: afterwards the pointer must
        // be null and the size 0.
        std::uint8_t* data = image.GetData();
        std::uint64_t size = 1, rowBytes = 1;
        std::uint32_t width = 1, height = 1;
        EXPECT_FALSE(image.GetMipLevel(image.m_mipCount + 1, data, size, width, height, rowBytes));
        EXPECT_EQ(nullptr, data);
        EXPECT_EQ(0u, size);
    }
    // Square pictures: the start of each level without block rounding.
    for (const Level& l : pictures[0].levels)
        EXPECT_EQ(rgba.GetData() + l.offset, rgba.GetMipData(l.level)) << l.level;
    EXPECT_EQ(nullptr, rgba.GetMipData(4));

    // A level that would end past the data is refused.
    RHX::Image cut(8, 8, 1, 32, 338, RHX::kImage2D, 7);
    // Level 3 starts at 336 and needs 4 bytes, but the data ends at 338. Level 2 ends exactly at
    // 336 and is still given.
    cut.m_mipCount = 3;
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0, rowBytes = 0;
    std::uint32_t width = 0, height = 0;
    EXPECT_TRUE(cut.GetMipLevel(2, data, size, width, height, rowBytes));
    EXPECT_FALSE(cut.GetMipLevel(3, data, size, width, height, rowBytes));
    // A level that starts past the data: level 0 ends the 256 bytes, level
    // 1 ends at 320, so level 2 would start 64 bytes past them.
    RHX::Image level0(8, 8, 1, 32, 256, RHX::kImage2D, 7);
    level0.m_mipCount = 3;
    EXPECT_TRUE(level0.GetMipLevel(0, data, size, width, height, rowBytes));
    // The outputs still hold level 0 from the call before, so a refusal that left them alone would
    // be noticed.
    EXPECT_FALSE(level0.GetMipLevel(2, data, size, width, height, rowBytes));
    EXPECT_EQ(nullptr, data);
    EXPECT_EQ(0u, size);
    // Without mip levels: level 0 only, and no mip data.
    RHX::Image single(6, 3, 5);
    // Six texels of 3 bytes make 18 bytes a row, and three rows 54. GetMipLevel serves level 0 of
    // such a picture, while GetMipData gives null.
    ASSERT_TRUE(single.GetMipLevel(0, data, size, width, height, rowBytes));
    EXPECT_EQ(54u, size);
    EXPECT_EQ(18u, rowBytes);
    EXPECT_EQ(nullptr, single.GetMipData(0));
    // A picture that is not square gives its data start, unless it has no
    // data at all.
    RHX::Image wide(8, 4, 1, 32, 200, RHX::kImage2D, 7);
    wide.m_mipCount = 2;
    // The pointer is the start of the data even though level 1 was asked for, so for such a
    // picture it does not locate the level.
    EXPECT_EQ(wide.GetData(), wide.GetMipData(1));
    ASSERT_TRUE(wide.Allocate(0));
    EXPECT_EQ(nullptr, wide.GetMipData(1));
}

TEST(RhxImageOps, SizesBeyond64BitsLieOutsideTheData)
{
    // A row pitch of 2^63 over three rows wraps to one row in 64 bits.
    RHX::Image rows(1, 1, 1, 4, 16, RHX::kImage2D, 7);
    // The third row would start at 2 * 2^63 = 2^64, which becomes 0 in 64 bits. An unchecked sum
    // would then find a single row of 4 bytes and accept it within the 16.
    rows.m_height = 3;
    rows.m_rowPitch = std::uint64_t(1) << 63;
    EXPECT_FALSE(rows.FlipY());
    EXPECT_FALSE(rows.MirrorX());
    EXPECT_FALSE(rows.HalveSize());
    EXPECT_FALSE(rows.ConvertFormat(5));
    // No texels in 2^32 - 1 rows: nothing to move, and no loop over the rows.
    RHX::Image empty(1, 1, 1, 4, 16, RHX::kImage2D, 7);
    // Zero bytes fit into data of whatever size, so a bounds check alone would let this layout
    // pass.
    empty.m_width = 0;
    empty.m_height = 0xFFFFFFFFu;
    empty.m_rowPitch = 0;
    EXPECT_FALSE(empty.MirrorX());
    EXPECT_FALSE(empty.FlipY());
    EXPECT_FALSE(empty.ConvertFormat(5));
    // 2^31 layers of 2^33 bytes wrap to none.
    RHX::Image layers(1, 1, 1, 4, 16, RHX::kImage2DArray, 7);
    layers.m_depth = 0x80000000u;
    layers.m_sliceSize = std::uint64_t(1) << 33;
    EXPECT_FALSE(layers.FlipZ());

    // Level 0 of a 2^31 square of 32-bit texels: 2^67 bytes, 0 in 64 bits.
    RHX::Image square(1, 1, 1, 4, 16, RHX::kImage2D, 7);
    square.m_width = square.m_height = 0x80000000u;
    square.m_mipCount = 1;
    std::uint8_t* data = nullptr;
    std::uint64_t size = 0, rowBytes = 0;
    std::uint32_t width = 0, height = 0;
    EXPECT_FALSE(square.GetMipLevel(0, data, size, width, height, rowBytes));
    EXPECT_EQ(nullptr, data);
    // The picture is square, has data and counts a level 1, so the other reasons for a null result
    // seen above do not apply here.
    EXPECT_EQ(nullptr, square.GetMipData(1));
}

// a * b * c fails when either product leaves 64 bits, and keeps out then.
TEST(RhxImageOps, ThreeFactorSizesOverflowInEitherProduct)
{
    const std::uint64_t big = std::uint64_t(1) << 32;
    const struct {
        std::uint64_t a, b, c;
        bool fits;
        std::uint64_t product;
    } cases[] = {
        {big - 1, big + 1, 1, true, UINT64_MAX}, // (2^32 - 1)(2^32 + 1) = 2^64 - 1
        {big, big, 1, false, 0},                 // a * b wraps to 0
        {big, 2, big / 2, false, 0},             // a * b fits, times c wraps to 0
        {3, 5, 0x1111111111111111u, true, UINT64_MAX},
        {0, big, big, true, 0},
    };
    for (const auto& c : cases) {
        // The 7 marks an output that was not written. In the fourth case 15 * 0x1111111111111111
        // is exactly 2^64 - 1, the largest value that fits. In the last, a * b is 0 and stays 0,
        // while taking b * c first would overflow.
        std::uint64_t out = 7;
        EXPECT_EQ(c.fits, RHX::MulSize(c.a, c.b, c.c, out)) << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(c.fits ? c.product : 7u, out) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(RhxImageOps, ReplaceExtensionAndUntwiddle)
{
    // The name is cut at its first dot, even one in a folder name, so "maps.old/torch.png" loses
    // all that follows "maps". A name without a dot gets the extension appended.
    const struct {
        const char* name;
        const char* extension;
        const char* result;
    } names[] = {{"common/torch.png", "pvr", "common/torch.pvr"},
                 {"maps.old/torch.png", "astc", "maps.astc"},
                 {"torch", "png", "torch.png"}};
    for (const auto& c : names) {
        std::string name = c.name;
        RHX::ReplaceExtension(name, c.extension);
        EXPECT_EQ(c.result, name);
    }

    // 4 x 4 values 0..15 in a 5-wide destination at (1, 0): quadrants in the
    // order top-left, bottom-left, top-right, bottom-right, recursively.
    std::vector<std::uint16_t> source(16);
    for (std::uint16_t i = 0; i < 16; ++i)
        source[i] = i;
    // 0xFFFF is not among the source values, so a write outside the square would show in column 0.
    std::vector<std::uint16_t> destination(5 * 4, 0xFFFF);
    const std::uint16_t* cursor = source.data();
    // The side is 4 and destination rows are 5 values apart. The cursor moves past what was read,
    // so after the whole square it stands 16 values on.
    RHX::UntwiddleSquare(1, 0, 4, 5, destination.data(), cursor);
    EXPECT_EQ(source.data() + 16, cursor);
    // The first four values fill one 2 x 2 corner: 0, then 1 below it, 2 to the right of 0, and 3
    // below 2. Value 4 opens the bottom-left quadrant in row 2, column 1.
    const std::vector<std::uint16_t> expected = {0xFFFF, 0, 2, 8,  10, 0xFFFF, 1, 3, 9,  11,
                                                 0xFFFF, 4, 6, 12, 14, 0xFFFF, 5, 7, 13, 15};
    EXPECT_EQ(expected, destination);
}

TEST(RhxImage2D, MipPatternAndConversions)
{
    RHX::Image2D pattern;
    EXPECT_FALSE(pattern.MakeMipPattern(7, 6));
    // A side of 8 halves three times to reach 1, hence three further levels; 6 is refused above,
    // as it is no power of two.
    ASSERT_TRUE(pattern.MakeMipPattern(7, 8));
    EXPECT_EQ(5u, pattern.m_format);
    EXPECT_EQ(3u, pattern.m_mipCount);
    EXPECT_EQ((64u + 16 + 4 + 1) * 3, pattern.m_dataSize);
    for (std::uint32_t level = 0; level <= 3; ++level) {
        const std::uint8_t* texel = pattern.GetMipData(level);
        ASSERT_NE(nullptr, texel);
        // A texel holds the given value, its level and the number of levels including level 0,
        // which is 4 here and 1 for the picture of side 1 below.
        EXPECT_EQ((Bytes{7, std::uint8_t(level), 4}), Bytes(texel, texel + 3)) << level;
    }
    // The one texel of the smallest level ends the 255 bytes, as the levels lie back to back from
    // large to small.
    const std::uint8_t* last = pattern.m_data + pattern.m_dataSize - 3;
    EXPECT_EQ((Bytes{7, 3, 4}), Bytes(last, last + 3));
    ASSERT_TRUE(pattern.MakeMipPattern(9, 1));
    EXPECT_EQ(0u, pattern.m_mipCount);
    EXPECT_EQ((Bytes{9, 0, 1}), Bytes(pattern.m_data, pattern.m_data + 3));

    // RGB888 and I8 become RGBA8888; other sources are not converted.
    RHX::Image2D rgb;
    ASSERT_TRUE(rgb.MakeMipPattern(7, 2));
    // Only level 0 is kept: the source has 12 + 3 bytes, the result 2 * 2 * 4 = 16.
    ASSERT_TRUE(rgb.ConvertToRGBA8888());
    EXPECT_EQ(7u, rgb.m_format);
    EXPECT_EQ(0u, rgb.m_mipCount);
    EXPECT_EQ(16u, rgb.m_dataSize);
    EXPECT_EQ((Bytes{7, 0, 2, 255}), Bytes(rgb.m_data, rgb.m_data + 4));
    EXPECT_TRUE(rgb.m_converted);
    EXPECT_FALSE(rgb.ConvertToRGBA8888());
    EXPECT_FALSE(rgb.ConvertETC1ToRGB888());

    RHX::Image2D grey;
    grey.SetFormat(30);
    grey.m_width = 2, grey.m_height = 1;
    ASSERT_TRUE(grey.Allocate(2));
    // The first byte is left as Allocate gave it, so the black first texel expected below depends
    // on zeroed memory.
    grey.m_data[1] = 40;
    ASSERT_TRUE(grey.ConvertToRGBA8888());
    EXPECT_EQ((Bytes{0, 0, 0, 255, 40, 40, 40, 255}), Bytes(grey.m_data, grey.m_data + 8));

    // ETC1: 8 x 8 of one non-trivial block repeated, against the decoders.
    const Bytes block = {0x81, 0x42, 0x23, 0x16, 0x5A, 0xC3, 0x3C, 0x96};
    // Level 0 of 8 x 8 needs four blocks, or 32 bytes. The calls below pass 48, 32 and 24: more
    // than that, exactly that, and one block too few.
    const auto etc1 = [&](std::uint64_t bytes) {
        auto image = std::make_unique<RHX::Image2D>();
        image->SetFormat(14);
        image->m_width = image->m_height = 8;
        image->m_mipCount = 3;
        EXPECT_TRUE(image->Allocate(bytes));
        for (std::uint64_t i = 0; i + 8 <= bytes; i += 8)
            std::copy(block.begin(), block.end(), image->m_data + i);
        return image;
    };
    Bytes blocks;
    for (int i = 0; i < 4; ++i)
        blocks.insert(blocks.end(), block.begin(), block.end());
    Bytes rgb888(8 * 8 * 3);
    // The reference comes straight from the decoder, so the comparisons test what the conversion
    // adds: which bytes it hands over, the new format and the new size.
    RHX::ETC1DecodeRGB888(8, 8, blocks.data(), rgb888.data());
    std::vector<std::uint16_t> rgb565(8 * 8);
    RHX::ETC1DecodeRGB565(8, 8, blocks.data(), rgb565.data());

    // The 16 bytes after level 0 must not reach the result.
    auto to888 = etc1(48);
    ASSERT_TRUE(to888->ConvertETC1ToRGB888());
    EXPECT_EQ(5u, to888->m_format);
    EXPECT_EQ(0u, to888->m_mipCount);
    EXPECT_EQ(rgb888, Bytes(to888->m_data, to888->m_data + to888->m_dataSize));
    auto to565 = etc1(32);
    ASSERT_TRUE(to565->ConvertETC1ToRGB565());
    EXPECT_EQ(8u, to565->m_format);
    // 64 texels of 2 bytes. The assertion stops the test before memcmp could read past shorter
    // data.
    ASSERT_EQ(128u, to565->m_dataSize);
    EXPECT_EQ(0, std::memcmp(rgb565.data(), to565->m_data, 128));
    // Data shorter than the picture's blocks is left alone.
    auto shortData = etc1(24);
    EXPECT_FALSE(shortData->ConvertETC1ToRGB888());
    EXPECT_EQ(14u, shortData->m_format);
}
