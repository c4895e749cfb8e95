// Engine images on temporary data folders: extension probing, PVR 2 and 3
// headers written from their tables, ASTC chains, PNG layouts written here
// through libpng and compared with qx::PNG, raw pictures, series and cube
// maps, and the refusal of files whose sizes do not fit their bytes.

#include "rhx_test_support.h"

#include <rhx_image.h>

#include <qcltest/raw_png.h>
#include <qx/png.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

std::string Str(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// PVR version 2: header fields by offset, then dataSize bytes (of which only
// stored are present).
Bytes Pvr2(std::uint32_t width, std::uint32_t height, std::uint32_t flags, std::uint32_t dataSize,
           std::uint32_t mips = 0, std::uint32_t bitCount = 32, std::size_t stored = SIZE_MAX)
{
    Bytes b(52, 0);
    Put32(b, 0, 52);
    Put32(b, 4, height);
    Put32(b, 8, width);
    Put32(b, 12, mips);
    Put32(b, 16, flags);
    Put32(b, 20, dataSize);
    Put32(b, 24, bitCount);
    Put32(b, 44, 0x21525650);
    b.resize(52 + std::min<std::size_t>(dataSize, stored), 0x5A);
    return b;
}

Bytes Pvr3(std::uint64_t format, std::uint32_t colourSpace, std::uint32_t mips, std::uint32_t metadata,
           std::size_t payload)
{
    Bytes b(52, 0);
    Put32(b, 0, 0x03525650);
    Put32(b, 8, std::uint32_t(format));
    Put32(b, 12, std::uint32_t(format >> 32));
    Put32(b, 16, colourSpace);
    Put32(b, 24, 16);
    Put32(b, 28, 32);
    Put32(b, 44, mips);
    Put32(b, 48, metadata);
    b.resize(52 + metadata, 0xEE);
    for (std::size_t i = 0; i < payload; ++i)
        b.push_back(std::uint8_t(i));
    return b;
}

Bytes Astc(std::uint8_t bw, std::uint8_t bh, std::uint8_t bd, std::uint32_t w, std::uint32_t h,
           std::uint8_t fill, long extra = 0)
{
    Bytes b = {0x13, 0xAB, 0xA1, 0x5C, bw, bh, bd};
    for (std::uint32_t v : {w, h, 1u})
        for (int i = 0; i < 3; ++i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    const long blocks = bw && bh ? long((w + bw - 1) / bw) * long((h + bh - 1) / bh) : 0;
    b.resize(std::size_t(16 + blocks * 16 + extra), fill);
    return b;
}

class RhxImage : public ::testing::Test {
protected:
    void Write(const std::string& name, const std::string& bytes)
    {
        folders_.dir().write("data/" + name, bytes);
    }
    void Write(const std::string& name, const Bytes& bytes) { Write(name, Str(bytes)); }

    rhxtest::EngineFolders folders_;
    rhxtest::EngineOS os_;
};

} // namespace

TEST_F(RhxImage, ProbingOrderAndName)
{
    Write("common/torch.pvr", Pvr2(4, 4, 0x12, 64));
    Write("common/torch.png", qcltest::rawPng(2, 2, 8, PNG_COLOR_TYPE_RGB));
    Write("common/lamp.png", qcltest::rawPng(3, 2, 8, PNG_COLOR_TYPE_RGB));
    Write("common/lamp.raw", std::string(16, 'x'));
    Write("maps.pvr", Pvr2(8, 2, 0x05, 64));
    struct Case {
        const char* name;
        std::int32_t format;
        std::uint32_t width;
    } cases[] = {{"common/torch.png", 7, 4}, {"common/lamp.png", 5, 3}, {"maps.old/torch", 7, 8}};
    for (const Case& c : cases) {
        RHX::Image image;
        ASSERT_TRUE(image.Load(c.name)) << c.name;
        EXPECT_EQ(c.name, image.m_name);
        EXPECT_EQ(c.format, image.GetFormat()) << c.name;
        EXPECT_EQ(c.width, image.GetWidth()) << c.name;
        EXPECT_EQ(RHX::kImage2D, image.GetKind());
        EXPECT_EQ(1u, image.GetDepth());
    }
    RHX::Image image;
    EXPECT_FALSE(image.Load(""));
    EXPECT_FALSE(image.Load("common/none.png"));
    EXPECT_EQ(nullptr, image.GetData());
    EXPECT_TRUE(RHX::ImageFileExists("common/torch.bmp"));
    EXPECT_FALSE(RHX::ImageFileExists("common/none.raw"));
}

TEST_F(RhxImage, Pvr2FormatsFlagsAndBlocks)
{
    struct Case {
        std::uint32_t flags;
        std::int32_t format;
        std::uint32_t mips, blockWidth, blockHeight;
        std::uint64_t rowPitch;
    } cases[] = {
        {0x20 | 0x8000, 18, 0, 4, 4, 16}, {0x20 | 0x100, 17, 3, 4, 4, 16}, {0x24, 22, 0, 4, 4, 32},
        {0x18, 23, 0, 16, 8, 32},         {0x36, 14, 0, 4, 4, 32},         {0x13, 8, 0, 1, 1, 32},
        {0x7F, 0, 0, 1, 1, 32},
    };
    for (const Case& c : cases) {
        Write("t.pvr", Pvr2(8, 4, c.flags, 100, 3, 32));
        RHX::Image image;
        ASSERT_TRUE(image.Load("t.png")) << std::hex << c.flags;
        EXPECT_EQ(c.format, image.m_format) << std::hex << c.flags;
        EXPECT_EQ(c.mips, image.m_mipCount) << std::hex << c.flags;
        EXPECT_EQ(c.blockWidth, image.m_blockWidth) << std::hex << c.flags;
        EXPECT_EQ(c.blockHeight, image.m_blockHeight) << std::hex << c.flags;
        EXPECT_EQ(c.rowPitch, image.m_rowPitch) << std::hex << c.flags;
        EXPECT_EQ(4 * c.rowPitch, image.m_sliceSize);
        ASSERT_EQ(100u, image.GetSize());
        EXPECT_EQ(0x5A, image.GetData()[99]);
    }
}

TEST_F(RhxImage, Pvr3FormatsAndColourSpace)
{
    struct Case {
        std::uint64_t format;
        std::uint32_t colourSpace;
        std::int32_t code;
        std::uint64_t rowPitch;
    } cases[] = {
        {6, 1, 14, 64},
        {23, 0, 16, 128},
        {11, 0, 22, 0},
        {0xFF0009, 0, 13, 0},
        {0x0808080861626772ull, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Write("t.pvr", Pvr3(c.format, c.colourSpace, 4, 20, 48));
        RHX::Image image;
        ASSERT_TRUE(image.Load("t.png")) << std::hex << c.format;
        EXPECT_EQ(c.code, image.m_format) << std::hex << c.format;
        EXPECT_EQ(c.colourSpace != 0, image.m_srgb);
        EXPECT_EQ(c.rowPitch, image.m_rowPitch) << std::hex << c.format;
        EXPECT_EQ(3u, image.m_mipCount);
        EXPECT_EQ(32u, image.m_width);
        EXPECT_EQ(16u, image.m_height);
        ASSERT_EQ(48u, image.GetSize());
        EXPECT_EQ(47, image.GetData()[47]);
    }
}

// Header sizes beyond the file's bytes, and files that are no picture, fail
// Load with one line naming the file and leave no data.
TEST_F(RhxImage, BadFilesFailWithTheirName)
{
    Bytes shortV2 = Pvr2(4, 4, 0x12, 0xFFFFFFF0u, 0, 32, 10);
    Bytes metadata = Pvr3(6, 0, 1, 0, 8);
    Put32(metadata, 48, 0x7FFFFFFF);
    Bytes neither(60, 0);
    const std::string png = qcltest::rawPng(4, 4, 8, PNG_COLOR_TYPE_RGB);
    struct Case {
        const char* file;
        std::string bytes;
    } cases[] = {
        {"a.pvr", Str(shortV2)},
        {"b.pvr", Str(metadata)},
        {"c.pvr", Str(neither)},
        {"d.pvr", "PVR"},
        {"e.png", png.substr(0, png.size() - 20)},
        {"f.png", std::string("\x89PNG\r\n\x1a\n", 8) + "garbage"},
        {"g.astc", Str(Astc(8, 8, 1, 4096, 4096, 1, -100))},
    };
    for (const Case& c : cases) {
        Write(c.file, c.bytes);
        RHX::Image image;
        testing::internal::CaptureStderr();
        const bool loaded = image.Load(c.file);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << c.file;
        EXPECT_EQ(nullptr, image.GetData()) << c.file;
        EXPECT_NE(std::string::npos, log.find(c.file)) << c.file << ": " << log;
    }
}

TEST_F(RhxImage, AstcChain)
{
    // Level i of a 256 x 256 picture with 8 x 8 blocks is (256 >> i) square.
    const auto writeChain = [&](int levels) {
        Write("common/torch.astc", Astc(8, 8, 1, 256, 256, 0));
        for (int i = 1; i <= levels; ++i)
            Write("common/torch_mip_" + std::to_string(i) + ".astc",
                  Astc(8, 8, 1, std::max(1, 256 >> i), std::max(1, 256 >> i), std::uint8_t(i)));
    };
    writeChain(9);
    RHX::Image image;
    ASSERT_TRUE(image.Load("common/torch.png"));
    EXPECT_EQ(13, image.m_format);
    EXPECT_EQ(9u, image.m_mipCount);
    EXPECT_EQ(256u, image.m_width);
    std::uint64_t total = 0;
    for (int i = 0; i <= 9; ++i) {
        const std::uint64_t side = (std::max(1, 256 >> i) + 7) / 8;
        total += side * side * 16;
    }
    EXPECT_EQ(total, image.GetSize());
    EXPECT_EQ(1, image.GetData()[16384]);
    EXPECT_EQ(2, image.GetData()[16384 + 4096]);
    EXPECT_EQ(1u, image.m_blockWidth);

    struct Case {
        std::uint8_t bw, bh, bd;
        const char* message;
    } refusals[] = {{2, 4, 1, "File common/torch.astc not recognized 2 4 1"},
                    {8, 8, 2, "File common/torch.astc not recognized 8 8 2"}};
    for (const Case& c : refusals) {
        Write("common/torch.astc", Astc(c.bw, c.bh, c.bd, 256, 256, 0));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(image.Load("common/torch.png"));
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(c.message)) << c.message;
    }
    std::filesystem::remove(folders_.data() + "common/torch_mip_9.astc");
    writeChain(8);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(image.Load("common/torch.png"));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Missing ASTC mipmaps!!!"));

    // A mip level larger than level 0 has its own buffer.
    writeChain(9);
    Write("common/torch_mip_1.astc", Astc(4, 4, 1, 1024, 1024, 7));
    ASSERT_TRUE(image.Load("common/torch.png"));
    EXPECT_EQ(total - 4096 + 256 * 256 * 16, image.GetSize());
}

TEST_F(RhxImage, PngLayoutsConvertToRgbOrRgba)
{
    struct Case {
        const char* what;
        int bitDepth, colorType, interlace;
        bool trns;
        std::int32_t format;
        std::uint64_t rowPitch;
    } cases[] = {
        {"palette with tRNS", 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, true, 7, 12},
        {"palette", 1, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, false, 5, 9},
        {"palette 4 with tRNS", 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, true, 7, 12},
        {"grey 16", 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, false, 5, 9},
        {"grey 2", 2, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, false, 5, 9},
        {"grey 1 with tRNS", 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, true, 7, 12},
        {"grey 8 with tRNS", 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, true, 7, 12},
        {"grey alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, false, 7, 12},
        {"rgb 16", 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, false, 5, 9},
        {"rgb with tRNS", 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, true, 7, 12},
        {"rgb interlaced", 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, false, 5, 9},
    };
    for (const Case& c : cases) {
        Write("p.png", qcltest::rawPng(3, 2, c.bitDepth, c.colorType, c.interlace, c.trns));
        RHX::Image image;
        ASSERT_TRUE(image.Load("p.png")) << c.what;
        EXPECT_EQ(c.format, image.m_format) << c.what;
        EXPECT_EQ(c.rowPitch, image.m_rowPitch) << c.what;
        EXPECT_EQ(2 * c.rowPitch, image.GetSize()) << c.what;
        EXPECT_EQ(image.GetSize(), image.m_sliceSize);
    }
    // The palette's second entry is half transparent; the first row starts
    // with entry 0, the second pixel is entry 1.
    Write("p.png", qcltest::rawPng(3, 2, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, true));
    RHX::Image palette;
    ASSERT_TRUE(palette.Load("p.png"));
    EXPECT_EQ((Bytes{10, 20, 30, 0, 200, 210, 220, 128}), Bytes(palette.GetData(), palette.GetData() + 8));
    // Grey with tRNS: the first value (5) is the transparent one.
    Write("p.png", qcltest::rawPng(3, 2, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, true));
    RHX::Image grey;
    ASSERT_TRUE(grey.Load("p.png"));
    EXPECT_EQ((Bytes{5, 5, 5, 0, 18, 18, 18, 255}), Bytes(grey.GetData(), grey.GetData() + 8));
}

TEST_F(RhxImage, Png8BitReadsAsQxPngReads)
{
    for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGBA}) {
        const std::string bytes = qcltest::rawPng(5, 3, 8, type);
        Write("q.png", bytes);
        RHX::Image image;
        ASSERT_TRUE(image.Load("q.png"));
        const qx::PNG::Image reference = qx::PNG::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         bytes.size(), "q.png", false);
        ASSERT_EQ(reference.byteCount(), image.GetSize());
        EXPECT_EQ(0, std::memcmp(reference.data(), image.GetData(), reference.byteCount()));
    }
}

TEST_F(RhxImage, RawIsZeroFilled)
{
    Write("r.raw", std::string(100, '\x7F'));
    RHX::Image image;
    ASSERT_TRUE(image.Load("r.png"));
    EXPECT_EQ(3, image.m_format);
    EXPECT_EQ(1024u, image.m_width);
    EXPECT_EQ(512u, image.m_height);
    EXPECT_EQ(12288u, image.m_rowPitch);
    ASSERT_EQ(6291456u, image.GetSize());
    EXPECT_EQ(0x7F, image.GetData()[99]);
    EXPECT_EQ(0, image.GetData()[100]);
    EXPECT_EQ(0, image.GetData()[6291455]);
    EXPECT_EQ(1u, image.m_blockWidth);
}

TEST_F(RhxImage, ArraysAnd3D)
{
    for (int i = 1; i <= 3; ++i)
        Write("arr_000" + std::to_string(i) + ".pvr", Pvr2(4, 4, 0x12, 64, 0, 32, 64));
    Write("only_0001.raw", std::string(8, 'r'));
    RHX::Image array;
    ASSERT_TRUE(array.LoadArray("arr"));
    EXPECT_EQ(RHX::kImage2DArray, array.GetKind());
    EXPECT_EQ(3u, array.GetDepth());
    EXPECT_EQ(64u, array.m_sliceSize);
    EXPECT_EQ(192u, array.GetSize());
    RHX::Image volume;
    ASSERT_TRUE(volume.Load3D("arr"));
    EXPECT_EQ(RHX::kImage3D, volume.GetKind());
    RHX::Image none;
    EXPECT_FALSE(none.LoadArray("only"));
    EXPECT_EQ(0, none.LoadSequence("", "%s_%04d.png", 1, 3));

    // A third layer of another width ends the series after two.
    Write("arr_0003.pvr", Pvr2(8, 4, 0x12, 64));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(array.LoadArray("arr"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(2u, array.GetDepth());
    EXPECT_NE(std::string::npos, log.find("different size or format( 7 vs. 7): arr_0003.png")) << log;

    // Names longer than any fixed buffer form whole file names.
    const std::string longName(1500, 'n');
    Write(longName.substr(0, 200) + "/" + longName.substr(0, 200) + "_0001.png",
          qcltest::rawPng(2, 2, 8, PNG_COLOR_TYPE_RGB));
    RHX::Image longArray;
    EXPECT_TRUE(longArray.LoadArray((longName.substr(0, 200) + "/" + longName.substr(0, 200)).c_str()));
}

TEST_F(RhxImage, CubeMaps)
{
    for (const char* face : {"8515", "8516", "8517", "8518", "8519", "851a"})
        Write(std::string("sky_") + face + ".png", qcltest::rawPng(2, 2, 8, PNG_COLOR_TYPE_RGBA));
    RHX::Image cube;
    ASSERT_TRUE(cube.LoadCube("sky"));
    EXPECT_EQ(RHX::kImageCube, cube.GetKind());
    EXPECT_EQ(6u, cube.GetDepth());
    EXPECT_EQ(6u * 16, cube.GetSize());

    std::filesystem::remove(folders_.data() + "sky_8518.png");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cube.LoadCube("sky"));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("ERROR: file not found=sky_8518.bmp"));
    EXPECT_EQ(nullptr, cube.GetData());
}

TEST(RhxImageTable, PixelFormatInfo)
{
    int rows = 0;
    for (const RHX::PixelFormatRow* row = RHX::PixelFormatInfo; row->format != 0; ++row)
        ++rows;
    EXPECT_EQ(25, rows);
    struct Case {
        std::int32_t format;
        unsigned bits;
    } cases[] = {{5, 24}, {7, 32}, {8, 16},  {14, 4}, {16, 8}, {23, 2},
                 {24, 4}, {30, 8}, {32, 16}, {3, 0},  {13, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.bits, RHX::GetBitsPerPixel(c.format)) << c.format;
}
