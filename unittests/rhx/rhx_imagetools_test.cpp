// Image writers and texel operations: PNG files read back by the engine and
// by qx::PNG, a full disk, TGA layout, BMP of 8, 24 and 32 bits with padded
// rows, and mirroring, flipping, halving and format conversion on small
// pictures whose texels show where each one went.

#include "rhx_test_support.h"

#include <rhx_image.h>

#include <qx/png.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, so a failed read shows up in the caller's
// comparison or decode rather than here.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Byte i is (7 * i + 1) mod 256: 1, 8, 15 and so on. As 7 is odd, no value repeats within 256
// bytes, and the small pictures built from it stay below that, so a misplaced byte cannot match by
// chance.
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
    // Row bytes rounded up to a multiple of 4. For a width of 3, 8 bits give 3 -> 4, 24 bits give
    // 9 -> 12, and 32 bits stay at 12.
    const int stored = (width * bits / 8 + 3) / 4 * 4;
    // The texels follow the 14-byte file header and the 40-byte info header; 8-bit files have a
    // palette of 256 four-byte entries in between, which stays all zero here.
    const int start = 54 + (bits == 8 ? 1024 : 0);
    Bytes b(std::size_t(start), 0);
    b[0] = 'B', b[1] = 'M';
    // Stores the low n bytes of v, least significant first, as BMP expects: put(18, 3, 4) writes
    // 03 00 00 00.
    const auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + i] = std::uint8_t(v >> (8 * i));
    };
    // In order: offset of the texels, size of the info header, width, height, planes and bits per
    // texel. Every other field stays zero, among them the compression at offset 30, where zero
    // means plain rows.
    put(10, std::uint32_t(start), 4);
    put(14, 40, 4);
    put(18, std::uint32_t(width), 4);
    put(22, std::uint32_t(height), 4);
    put(26, 1, 2);
    put(28, std::uint32_t(bits), 2);
    // The ramp also runs through the padding, so padding bytes are not zero and a reader that took
    // them for texels would give wrong values.
    const Bytes pixels = Ramp(std::size_t(stored * height));
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Members are destroyed in reverse order, so the engine OS object goes first, while the folders it
// may refer to are still set and on disk. Swapping the two declarations would turn that round.
class RhxImageTools : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return folders_.dir().path() + "/" + name; }
    rhxtest::EngineFolders folders_;
    rhxtest::EngineOS os_;
};

} // namespace

TEST_F(RhxImageTools, PngRoundTrips)
{
    const std::uint32_t w = 5, h = 3;
    // Format 6 holds blue first. The file has no such order, so it comes back as format 5 with the
    // outer channels swapped.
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
        const Bytes file = ReadFile(path);
        RHX::Image image;
        std::string error;
        ASSERT_TRUE(RHX::DecodePNG(file.data(), file.size(), image, error)) << error;
        EXPECT_EQ(c.readFormat, image.m_format);
        ASSERT_EQ(data.size(), image.GetSize());
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (std::size_t ch = 0; ch < texel; ++ch) {
                    // Finds the source byte for a texel that was read back. Flipped, row 0 comes
                    // from row 2: x = 1, ch = 2 in format 7 gives (2 * 5 + 1) * 4 + 2 = 46. In
                    // format 6, channel 0 is read from byte 2 of the texel.
                    const std::size_t from =
                        ((c.flip ? h - 1 - y : y) * w + x) * texel + (c.format == 6 ? 2 - ch : ch);
                    ASSERT_EQ(data[from], image.GetData()[(y * w + x) * texel + ch])
                        << c.format << " " << x << y;
                }
        // A second, independent decoder reads the same file, so an error shared by the engine's
        // writer and reader does not go unnoticed.
        const qx::PNG::Image reference = qx::PNG::decode(file.data(), file.size(), path, false);
        // The sizes must agree first: std::equal takes its length from the reference alone and
        // would run past a smaller engine image.
        ASSERT_EQ(image.GetSize(), reference.byteCount());
        EXPECT_TRUE(std::equal(reference.data(), reference.data() + reference.byteCount(), image.GetData()));
    }
}

// Two ways to fail: /dev/full opens normally but answers writes with "no space left", while a path
// in a missing folder cannot be opened at all. Both must return false and name the path in the
// log.
TEST_F(RhxImageTools, PngWriteFailures)
{
    const Bytes data(256 * 256 * 3, 0x42);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RHX::WritePNG("/dev/full", 256, 256, data.data(), 5, false));
    EXPECT_FALSE(RHX::WritePNG(Path("missing/out.png").c_str(), 2, 2, data.data(), 5, false));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, log.find("couldn't write a /dev/full")) << log;
    EXPECT_NE(std::string::npos, log.find("couldn't write a " + Path("missing/out.png"))) << log;
    // Here it is the texel format that is refused, not the path. The capture has ended by now, so
    // only the return value is checked.
    EXPECT_FALSE(RHX::WritePNG(Path("grey.png").c_str(), 2, 2, data.data(), 30, false));
}

TEST_F(RhxImageTools, TgaLayout)
{
    const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}; // 2 x 2
    const std::string path = Path("out.tga");
    ASSERT_TRUE(RHX::WriteTGA(path.c_str(), 2, 2, rgba.data(), 7, false));
    // The 18-byte TGA header: type 2 is uncompressed true colour, then the low bytes of width and
    // height, and 24 bits per texel. Alpha is dropped, so four RGBA texels become 12 bytes.
    Bytes expected(18, 0);
    expected[2] = 2, expected[12] = 2, expected[14] = 2, expected[16] = 24;
    // Bottom-up: the second row first; blue, green, red.
    expected.insert(expected.end(), {11, 10, 9, 15, 14, 13, 3, 2, 1, 7, 6, 5});
    EXPECT_EQ(expected, ReadFile(path));
    ASSERT_TRUE(RHX::WriteTGA(path.c_str(), 2, 2, rgba.data(), 7, true));
    // Flipped, the top row is stored first, so the byte after the header is the blue of texel 0,
    // which is 3; unflipped it was 11.
    EXPECT_EQ(3, ReadFile(path)[18]);
    EXPECT_FALSE(RHX::WriteTGA(path.c_str(), 2, 2, rgba.data(), 8, true));
    testing::internal::CaptureStderr();
    // The whole file is only 30 bytes, so with buffered output a full disk shows no earlier than
    // the flush or close, and that result has to count too.
    EXPECT_FALSE(RHX::WriteTGA("/dev/full", 2, 2, rgba.data(), 7, true));
    testing::internal::GetCapturedStderr();
}

TEST_F(RhxImageTools, BmpReader)
{
    // The 8-bit case expects one byte per texel holding the palette index itself: the palette is
    // all zero, so a looked-up colour would be 0 where the ramp value is expected.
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
            EXPECT_EQ(w * c.texel, image.m_rowPitch);
            // Rows come out without padding: at 24 bits the file stores 2 * 12 = 24 bytes, the
            // image holds 2 * 9 = 18.
            ASSERT_EQ(w * c.texel * h, image.GetSize());
            // Row 1 of the file is row 1, or row 0 when flipped; BGR(A) to RGB(A).
            const std::uint8_t* row = image.GetData() + (flip ? 0 : w * c.texel);
            // Start of the second stored row. At 24 bits this is ramp byte 12, and red is its
            // third byte, 14 * 7 + 1 = 99, which must arrive as the first byte of the image row.
            const std::uint8_t* file = pixels.data() + stored;
            EXPECT_EQ(file[c.texel == 1 ? 0 : 2], row[0]) << c.bits << flip;
            if (c.texel == 4) {
                EXPECT_EQ(file[3], row[3]);
            }
        }
    }
    const Bytes bmp = Bmp(w, h, 24);
    // Three files to refuse: one texel byte short, a compression field that is not zero, and a
    // height whose top byte makes it 0xFF000002, negative as a signed number.
    const Bytes shortFile(bmp.begin(), bmp.end() - 1);
    Bytes compressed = bmp;
    compressed[30] = 1;
    Bytes negative = bmp;
    negative[25] = 0xFF;
    // The casts give all three pointers one type; a braced list that mixes const and non-const
    // pointers has no type the loop could deduce.
    for (const Bytes* bad :
         {&shortFile, static_cast<const Bytes*>(&compressed), static_cast<const Bytes*>(&negative)}) {
        RHX::Image image;
        std::string error;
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
    // A texel's red byte is its original index, so it tells where the texel came from. A layer
    // takes 2 * 16 = 32 bytes, a row 4 * 4 = 16.
    const auto red = [&](int layer, int x, int y) { return image.GetData()[32 * layer + 16 * y + 4 * x]; };
    // The operations build on each other, so their order matters. Mirroring turns row 4 5 6 7 into
    // 7 6 5 4, flipping brings that row to the top, and swapping the layers then puts 15, the last
    // texel of layer 1, first.
    ASSERT_TRUE(image.MirrorX());
    EXPECT_EQ(3, red(0, 0, 0));
    EXPECT_EQ(4, red(0, 3, 1));
    EXPECT_EQ(8, red(1, 3, 0));
    ASSERT_TRUE(image.FlipY());
    EXPECT_EQ(7, red(0, 0, 0));
    ASSERT_TRUE(image.FlipZ());
    EXPECT_EQ(15, red(0, 0, 0));
    EXPECT_EQ(7, red(1, 0, 0));
    EXPECT_FALSE(image.HalveSize()); // not for arrays

    RHX::Image picture(4, 2, 7);
    for (int i = 0; i < 8; ++i)
        for (int ch = 0; ch < 4; ++ch)
            picture.GetData()[4 * i + ch] = std::uint8_t(10 * ch + i);
    // Taken before the halving: the second filter needs the full 4 x 2 texels, so the copy must
    // not share its pixels with the picture that shrinks.
    RHX::Image copy(picture, true);
    ASSERT_TRUE(picture.HalveSize());
    EXPECT_EQ(2u, picture.GetWidth());
    EXPECT_EQ(1u, picture.GetHeight());
    EXPECT_EQ(8u, picture.m_rowPitch);
    ASSERT_EQ(8u, picture.GetSize());
    // (0 + 1 + 4 + 5) / 4 = 2, (2 + 3 + 6 + 7) / 4 = 4.
    EXPECT_EQ((Bytes{2, 12, 22, 32, 4, 14, 24, 34}), Bytes(picture.GetData(), picture.GetData() + 8));
    // The filter gets the four bytes of one channel at a time. For red, the left block gives
    // max(0, 1, 4, 5) = 5 and the right one max(2, 3, 6, 7) = 7.
    ASSERT_TRUE(copy.HalveSize([](std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
        return std::max(std::max(a, b), std::max(c, d));
    }));
    EXPECT_EQ((Bytes{5, 15, 25, 35, 7, 17, 27, 37}), Bytes(copy.GetData(), copy.GetData() + 8));
    EXPECT_FALSE(picture.HalveSize()); // a side of 1 stays

    RHX::Image rgb(2, 1, 5);
    const Bytes texels = {255, 0, 0, 10, 20, 30};
    std::copy(texels.begin(), texels.end(), rgb.GetData());
    // A format without alpha becomes opaque: each new fourth byte is 255.
    ASSERT_TRUE(rgb.ConvertFormat(7));
    EXPECT_EQ((Bytes{255, 0, 0, 255, 10, 20, 30, 255}), Bytes(rgb.GetData(), rgb.GetData() + 8));
    EXPECT_EQ(8u, rgb.m_rowPitch);
    ASSERT_TRUE(rgb.ConvertFormat(30));
    // The greys agree with the weights 0.299, 0.587 and 0.114: 255 red gives 76.2, and (10, 20,
    // 30) gives 2.99 + 11.74 + 3.42 = 18.15.
    EXPECT_EQ((Bytes{76, 18}), Bytes(rgb.GetData(), rgb.GetData() + 2));
    EXPECT_FALSE(rgb.ConvertFormat(14)); // not a texel format
    EXPECT_EQ(30, rgb.m_format);

    // A layout larger than its data is refused.
    RHX::Image lying(4, 2, 7);
    // Three rows need 48 bytes but only 32 are held, so working by the stated layout would run
    // past the buffer.
    lying.m_height = 3;
    EXPECT_FALSE(lying.FlipY());
    EXPECT_FALSE(lying.MirrorX());
    EXPECT_FALSE(lying.ConvertFormat(5));
}

TEST(RhxImageOps, TexelsAndBlocks)
{
    // Unpacked texels carry red in the top byte and alpha in the lowest. Two-byte formats are
    // little-endian: 00 F8 is 0xF800, full red in format 8. Format 10 repeats each 4-bit value, so
    // F, 1, 2, E become FF 11 22 EE. One-channel formats fill the rest: grey 9 is opaque, alpha 9
    // is black.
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
        // Formats 8 and 9 are only unpacked here; packing to format 8 is expected to answer -1
        // further down.
        if (c.format == 8 || c.format == 9)
            continue;
        std::uint8_t packed[4] = {};
        ASSERT_EQ(int(c.bytes.size()), RHX::PackTexel(c.rgba, packed, c.format)) << c.format;
        EXPECT_EQ(c.bytes, Bytes(packed, packed + c.bytes.size())) << c.format;
    }
    std::uint8_t out[4];
    EXPECT_EQ(-1, RHX::PackTexel(0, out, 8));
    // White must reach exactly 255: weights whose sum rounds down would give 254.
    EXPECT_EQ(255, [] {
        std::uint8_t l;
        RHX::PackTexel(0xFFFFFFFF, &l, 30);
        return l;
    }());

    // Block-compressed formats: texels along a side and bits for a whole block. A 4 x 4 block of
    // 64 bits spends 4 bits on a texel, an 8 x 8 block of 128 bits only 2.
    struct Block {
        std::int32_t format;
        std::uint32_t side;
        unsigned bits;
    } blocks[] = {{11, 4, 128}, {12, 5, 128}, {13, 8, 128}, {14, 4, 64},
                  {16, 4, 128}, {18, 4, 64},  {22, 4, 128}};
    for (const Block& b : blocks) {
        std::uint32_t w = 0, h = 0, d = 0;
        RHX::GetBlockSize(b.format, w, h, d);
        EXPECT_EQ(b.side, w) << b.format;
        EXPECT_EQ(b.side, h) << b.format;
        EXPECT_EQ(1u, d);
        EXPECT_EQ(b.bits, RHX::GetBitsPerBlock(b.format)) << b.format;
    }
}
