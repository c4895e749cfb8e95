// Engine images on temporary data folders: extension probing, PVR 2 and 3
// headers written from their tables, ASTC chains (built here and made by
// astcenc), PNG layouts from the raw PNG writer compared with qx::PNG, raw
// pictures, series and cube maps, the second image family's readers and
// cube faces, and the refusal of files whose sizes do not fit their bytes.

#include "rhx_test_support.h"

#include "media/rhx_etc1.h"
#include <rhx/rhx_image.h>
#include "media/rhx_image2d.h"

#include <qcltest/raw_png.h>
#include <qcltest/run_command.h>
#include <qx/png.h>

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using rhxtest::Bytes;
using rhxtest::Put32;
using rhxtest::Pvr2;

// Built from the iterators, so zero bytes inside the file do not end the string.
std::string Str(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// The picture is fixed at 32 wide and 16 high, and the height is stored before the width.
Bytes Pvr3(std::uint64_t format, std::uint32_t colourSpace, std::uint32_t mips, std::uint32_t metadata,
           std::size_t payload)
{
    Bytes b(52, 0);
    Put32(b, 0, 0x03525650);
    // The 64-bit format is split, low half first: 0x0808080861626772 puts 0x61626772 at 8 and
    // 0x08080808 at 12.
    Put32(b, 8, std::uint32_t(format));
    Put32(b, 12, std::uint32_t(format >> 32));
    Put32(b, 16, colourSpace);
    Put32(b, 24, 16);
    Put32(b, 28, 32);
    Put32(b, 44, mips);
    Put32(b, 48, metadata);
    // Metadata is all 0xEE while payload byte i holds i, so a reader that starts at the wrong
    // offset returns visibly wrong bytes.
    b.resize(52 + metadata, 0xEE);
    for (std::size_t i = 0; i < payload; ++i)
        b.push_back(std::uint8_t(i));
    return b;
}

// The picture is one slice deep whatever bd says. A negative extra cuts the file short of what its
// header promises.
Bytes Astc(std::uint8_t bw, std::uint8_t bh, std::uint8_t bd, std::uint32_t w, std::uint32_t h,
           std::uint8_t fill, long extra = 0)
{
    Bytes b = {0x13, 0xAB, 0xA1, 0x5C, bw, bh, bd};
    // Each size takes three bytes, lowest first: 256 is written as 00 01 00.
    for (std::uint32_t v : {w, h, 1u})
        for (int i = 0; i < 3; ++i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    // Partial blocks count as whole ones: 256 pixels in 3-wide blocks need 86. A zero block side
    // would divide by zero, so such a file gets no blocks at all.
    const long blocks = bw && bh ? long((w + bw - 1) / bw) * long((h + bh - 1) / bh) : 0;
    b.resize(std::size_t(16 + blocks * 16 + extra), fill);
    return b;
}

class RhxImage : public ::testing::Test {
protected:
    // Names are relative to the data folder, as they are for Load. Many cases write the same name
    // again and count on the new bytes replacing the old.
    void Write(const std::string& name, const std::string& bytes)
    {
        folders_.dir().write("data/" + name, bytes);
    }
    void Write(const std::string& name, const Bytes& bytes) { Write(name, Str(bytes)); }

    // Constructed before os_ and destroyed after it.
    rhxtest::EngineFolders folders_;
    rhxtest::EngineOS os_;
};

} // namespace

TEST_F(RhxImage, ProbingOrderAndName)
{
    // The two torch files differ in width, 4 against 2, so the width of the loaded picture tells
    // which file was read.
    Write("common/torch.pvr", Pvr2(4, 4, 0x12, 64));
    Write("common/torch.png", qcltest::rawPng(2, 2, 8, PNG_COLOR_TYPE_RGB));
    Write("common/lamp.png", qcltest::rawPng(3, 2, 8, PNG_COLOR_TYPE_RGB));
    Write("common/lamp.raw", std::string(16, 'x'));
    Write("maps.pvr", Pvr2(8, 2, 0x05, 64));
    // torch shows ".pvr" being tried before ".png" although the name asks for ".png", and lamp
    // shows ".png" before ".raw". "maps.old/torch" is cut at its dot, even though that dot belongs
    // to the folder, and so finds maps.pvr.
    struct Case {
        const char* name;
        std::int32_t format;
        std::uint32_t width;
    } cases[] = {{"common/torch.png", 7, 4}, {"common/lamp.png", 5, 3}, {"maps.old/torch", 7, 8}};
    for (const Case& c : cases) {
        RHX::Image image;
        ASSERT_TRUE(image.Load(c.name)) << c.name;
        // The image keeps the name it was asked for, not that of the file it found.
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
    // There is no torch.bmp: the extension given is ignored and the others are probed, as in Load.
    EXPECT_TRUE(RHX::ImageFileExists("common/torch.bmp"));
    EXPECT_FALSE(RHX::ImageFileExists("common/none.raw"));
}

TEST_F(RhxImage, Pvr2FormatsFlagsAndBlocks)
{
    // The low byte of flags picks the format and the higher bits modify it: 0x8000 turns 17 into
    // 18, and only the row with 0x100 takes over the header's mip count of 3.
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
    // The header is the same but for its flags: 8 x 4 pixels, 32 bits each, 100 bytes of data. The
    // unknown code 0x7F is not refused; it loads as format 0 with 1 x 1 blocks.
    for (const Case& c : cases) {
        Write("t.pvr", Pvr2(8, 4, c.flags, 100, 3, 32));
        RHX::Image image;
        ASSERT_TRUE(image.Load("t.png")) << std::hex << c.flags;
        EXPECT_EQ(c.format, image.m_format) << std::hex << c.flags;
        EXPECT_EQ(c.mips, image.m_mipCount) << std::hex << c.flags;
        EXPECT_EQ(c.blockWidth, image.m_blockWidth) << std::hex << c.flags;
        EXPECT_EQ(c.blockHeight, image.m_blockHeight) << std::hex << c.flags;
        EXPECT_EQ(c.rowPitch, image.m_rowPitch) << std::hex << c.flags;
        // Pitch times the height in pixels, even for block formats: 4 x 16 is 64 for code 0x20. It
        // is independent of the data size, which stays at the header's 100.
        EXPECT_EQ(4 * c.rowPitch, image.m_sliceSize);
        ASSERT_EQ(100u, image.GetSize());
        EXPECT_EQ(0x5A, image.GetData()[99]);
    }
}

TEST_F(RhxImage, Pvr3FormatsAndColourSpace)
{
    // The picture is 32 wide, or 8 blocks of 4: format 6 has 8 bytes a block and a pitch of 64,
    // format 23 has 16 and a pitch of 128. The other rows expect a pitch of 0, and a format with
    // its high half set loads as code 0.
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
        // The header's 4 counts the full-size level; m_mipCount counts only the levels below it.
        EXPECT_EQ(3u, image.m_mipCount);
        EXPECT_EQ(32u, image.m_width);
        EXPECT_EQ(16u, image.m_height);
        ASSERT_EQ(48u, image.GetSize());
        // Proves that the 20 metadata bytes were skipped: data taken from right behind the header
        // would hold 27 here.
        EXPECT_EQ(47, image.GetData()[47]);
    }
}

// Header sizes beyond the file's bytes, and files that are no picture, fail
// Load with one line naming the file and leave no data.
TEST_F(RhxImage, BadFilesFailWithTheirName)
{
    // Claims almost 4 GiB of data but holds 10 bytes.
    Bytes shortV2 = Pvr2(4, 4, 0x12, 0xFFFFFFF0u, 0, 32, 10);
    Bytes metadata = Pvr3(6, 0, 1, 0, 8);
    // Patched in afterwards, so the header announces about 2 GiB of metadata in a file that has
    // none.
    Put32(metadata, 48, 0x7FFFFFFF);
    // Long enough for a 52-byte header, but without the mark of either PVR version.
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
        // Rows of 2^61 bytes, 2^32 - 1 of them.
        {"h.pvr", Str(Pvr2(0xFFFFFFFFu, 0xFFFFFFFFu, 0x12, 16, 0, 0xFFFFFFFFu))},
    };
    for (const Case& c : cases) {
        Write(c.file, c.bytes);
        RHX::Image image;
        // A capture has to be fetched before the next one starts, so the log is read right after
        // Load and the checks wait until then.
        testing::internal::CaptureStderr();
        const bool loaded = image.Load(c.file);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << c.file;
        EXPECT_EQ(nullptr, image.GetData()) << c.file;
        EXPECT_NE(std::string::npos, log.find(c.file)) << c.file << ": " << log;
    }
}

TEST(RhxImageDecoders, SizesBeyond64BitsAreRefused)
{
    // PVR 3, ETC2 RGBA: rows of 4 x (2^32 - 1) bytes, 2^32 - 1 of them.
    Bytes pvr3 = Pvr3(23, 0, 1, 0, 16);
    // With both sides at 2^32 - 1 the product is about 2^66, which no 64-bit size can hold.
    Put32(pvr3, 24, 0xFFFFFFFFu);
    Put32(pvr3, 28, 0xFFFFFFFFu);
    RHX::Image image;
    std::string error;
    EXPECT_FALSE(RHX::ParsePVR3(pvr3.data(), pvr3.size(), image, error));
    EXPECT_EQ("picture size overflows 64 bits", error);
    EXPECT_EQ(nullptr, image.GetData());

    // ASTC, 4 x 4 x 4 blocks of a 2^22 cube: 2^60 blocks of 16 bytes, which
    // wraps to 0 in 64 bits.
    Bytes astc = {0x13, 0xAB, 0xA1, 0x5C, 4, 4, 4};
    // 00 00 40, lowest byte first, is 0x400000 or 2^22. Blocks of 4 make that 2^20 per axis and
    // 2^60 in all.
    for (int axis = 0; axis < 3; ++axis)
        astc.insert(astc.end(), {0x00, 0x00, 0x40});
    RHX::AstcLevel level;
    // Emptied so that the message of the PVR part cannot pass for this one.
    error.clear();
    EXPECT_FALSE(RHX::ParseASTC(astc.data(), astc.size(), level, error));
    EXPECT_EQ("level size overflows 64 bits", error);
}

TEST_F(RhxImage, ASeriesLayerShorterThanTheFirstEndsTheSeries)
{
    // The layers claim the same picture; the second holds no data, so its
    // slice would be allocated from nothing.
    Write("short_0001.pvr", Pvr2(4, 4, 0x12, 64));
    Write("short_0002.pvr", Pvr2(4, 4, 0x12, 0));
    Write("short_0003.pvr", Pvr2(4, 4, 0x12, 64));
    RHX::Image array;
    testing::internal::CaptureStderr();
    // The load still succeeds with the layers before the bad one. The third file is sound, yet the
    // depth stays 1, as the series does not resume after a gap.
    ASSERT_TRUE(array.LoadArray("short"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1u, array.GetDepth());
    EXPECT_EQ(64u, array.GetSize());
    // Both formats print as 7, so it is the size that differs. The name in the message ends in
    // ".png" although the file on disk is a ".pvr".
    EXPECT_NE(std::string::npos, log.find("different size or format( 7 vs. 7): short_0002.png")) << log;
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
    // The sides in blocks are 32, 16, 8, 4, 2 and then five times 1: 1,369 blocks or 21,904 bytes.
    for (int i = 0; i <= 9; ++i) {
        const std::uint64_t side = (std::max(1, 256 >> i) + 7) / 8;
        total += side * side * 16;
    }
    EXPECT_EQ(total, image.GetSize());
    // Level 0 takes 32 x 32 x 16 = 16384 bytes, so level 1 starts here; it takes 4096, and level 2
    // follows.
    EXPECT_EQ(1, image.GetData()[16384]);
    EXPECT_EQ(2, image.GetData()[16384 + 4096]);
    // The 8 x 8 blocks of the file are not reflected here: ASTC pictures keep a block width of 1.
    EXPECT_EQ(1u, image.m_blockWidth);

    struct Case {
        std::uint8_t bw, bh, bd;
        const char* message;
    } refusals[] = {{2, 4, 1, "File common/torch.astc not recognized 2 4 1"},
                    {8, 8, 2, "File common/torch.astc not recognized 8 8 2"}};
    // Only the full-size file is replaced; the nine mips of the good chain stay in place, so the
    // refusal is due to the block size alone.
    for (const Case& c : refusals) {
        Write("common/torch.astc", Astc(c.bw, c.bh, c.bd, 256, 256, 0));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(image.Load("common/torch.png"));
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(c.message)) << c.message;
    }
    // writeChain only writes and never deletes, so the last level from the first chain has to be
    // removed by hand or it would complete this one. The call after it also restores the full-size
    // file.
    std::filesystem::remove(folders_.data() + "common/torch_mip_9.astc");
    writeChain(8);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(image.Load("common/torch.png"));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Missing ASTC mipmaps!!!"));

    // A mip level larger than level 0 has its own buffer.
    writeChain(9);
    // 1024 pixels in 4-wide blocks are 256 blocks a side, so this level alone takes 1 MiB, far
    // more than the 16384 bytes of level 0.
    Write("common/torch_mip_1.astc", Astc(4, 4, 1, 1024, 1024, 7));
    ASSERT_TRUE(image.Load("common/torch.png"));
    // The 4096 bytes of the regular level 1 are exchanged for the larger ones; the other levels
    // count as before.
    EXPECT_EQ(total - 4096 + 256 * 256 * 16, image.GetSize());
}

// Block widths and heights from 3 to 12 load, and depths of 1 and 3 to 12;
// one step beyond each end is refused. Every level of a chain has the blocks
// of the case; a 3-wide block on 256 pixels leaves a partial column.
TEST_F(RhxImage, AstcBlockSizesLoadFromEdgeToEdge)
{
    // 2 and 13 are the steps just outside the range for widths and heights. For depth, 0, 2 and 13
    // are refused while 1 is accepted, so the depth range has a hole at 2.
    struct Case {
        std::uint8_t bw, bh, bd;
        bool loads;
    } const cases[] = {
        {3, 3, 1, true},    {12, 12, 1, true},   {3, 12, 1, true},  {12, 3, 1, true},  {3, 3, 3, true},
        {12, 12, 12, true}, {2, 12, 1, false},   {12, 2, 1, false}, {13, 3, 1, false}, {3, 13, 1, false},
        {3, 3, 2, false},   {12, 12, 13, false}, {3, 3, 0, false},
    };
    for (const Case& c : cases) {
        const std::string label =
            std::to_string(c.bw) + " x " + std::to_string(c.bh) + " x " + std::to_string(c.bd);
        // Adds the block size to each failure reported in this round of the loop, which spares the
        // checks below their own text.
        SCOPED_TRACE(label);
        std::uint64_t total = 0;
        for (int i = 0; i <= 9; ++i) {
            const std::uint32_t side = std::uint32_t(std::max(1, 256 >> i));
            // The fill starts at 1, not 0, so that level 0 can be told from memory that was merely
            // zeroed.
            Write(i == 0 ? "common/torch.astc" : "common/torch_mip_" + std::to_string(i) + ".astc",
                  Astc(c.bw, c.bh, c.bd, side, side, std::uint8_t(i + 1)));
            // Rounded up on both axes: 3 x 3 blocks on 256 pixels make 86 x 86 x 16 = 118,336
            // bytes. The block depth has no part in it, as the pictures are one slice deep.
            total += std::uint64_t((side + c.bw - 1) / c.bw) * ((side + c.bh - 1) / c.bh) * 16;
        }
        RHX::Image image;
        testing::internal::CaptureStderr();
        const bool loaded = image.Load("common/torch.png");
        const std::string log = testing::internal::GetCapturedStderr();
        // A refused file must leave no data, and the log must name the three block sizes it
        // objected to.
        if (!c.loads) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(nullptr, image.GetData());
            EXPECT_NE(std::string::npos,
                      log.find("File common/torch.astc not recognized " + std::to_string(c.bw) + " " +
                               std::to_string(c.bh) + " " + std::to_string(c.bd)))
                << log;
            continue;
        }
        ASSERT_TRUE(loaded) << log;
        ASSERT_NE(nullptr, image.GetData()) << log;
        EXPECT_EQ(13, image.m_format);
        EXPECT_EQ(9u, image.m_mipCount);
        EXPECT_EQ(256u, image.m_width);
        EXPECT_EQ(total, image.GetSize());
        const std::uint64_t level0 = std::uint64_t((256 + c.bw - 1) / c.bw) * ((256 + c.bh - 1) / c.bh) * 16;
        // First and last byte of level 0, then the first byte of level 1: a wrong block count for
        // level 0 would shift this border.
        EXPECT_EQ(1, image.GetData()[0]);
        EXPECT_EQ(1, image.GetData()[level0 - 1]);
        EXPECT_EQ(2, image.GetData()[level0]);
    }
}

TEST_F(RhxImage, PngLayoutsConvertToRgbOrRgba)
{
    // Format 7 is expected wherever the file has an alpha channel or a tRNS chunk, and 5
    // elsewhere. Rows are 3 pixels of 4 or 3 bytes, 12 or 9, without padding; 16-bit samples
    // shrink to 8 and small ones widen to 8.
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
        // Two rows, tightly packed.
        EXPECT_EQ(2 * c.rowPitch, image.GetSize()) << c.what;
        EXPECT_EQ(image.GetSize(), image.m_sliceSize);
    }
    // The palette's second entry is half transparent; the first row starts
    // with entry 0, the second pixel is entry 1.
    Write("p.png", qcltest::rawPng(3, 2, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, true));
    RHX::Image palette;
    ASSERT_TRUE(palette.Load("p.png"));
    // The alpha of each pixel comes from tRNS: 0 for entry 0, 128 for entry 1.
    EXPECT_EQ((Bytes{10, 20, 30, 0, 200, 210, 220, 128}), Bytes(palette.GetData(), palette.GetData() + 8));
    // Grey with tRNS: the first value (5) is the transparent one.
    Write("p.png", qcltest::rawPng(3, 2, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, true));
    RHX::Image grey;
    ASSERT_TRUE(grey.Load("p.png"));
    // The grey value is repeated in all three colours, and a pixel that does not match the tRNS
    // value is fully opaque.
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
        // Has to be an ASSERT: memcmp below reads that many bytes from both buffers and would run
        // past the end of a shorter one.
        ASSERT_EQ(reference.byteCount(), image.GetSize());
        EXPECT_EQ(0, std::memcmp(reference.data(), image.GetData(), reference.byteCount()));
    }
}

TEST_F(RhxImage, RawIsZeroFilled)
{
    // Raw files have no header, so the size is fixed: 1024 x 512 pixels, 12 bytes each. These 100
    // bytes fill only the start.
    Write("r.raw", std::string(100, '\x7F'));
    RHX::Image image;
    ASSERT_TRUE(image.Load("r.png"));
    EXPECT_EQ(3, image.m_format);
    EXPECT_EQ(1024u, image.m_width);
    EXPECT_EQ(512u, image.m_height);
    EXPECT_EQ(12288u, image.m_rowPitch);
    ASSERT_EQ(6291456u, image.GetSize());
    EXPECT_EQ(0x7F, image.GetData()[99]);
    // The first byte the file did not supply; the last byte of the buffer is checked below as
    // well.
    EXPECT_EQ(0, image.GetData()[100]);
    EXPECT_EQ(0, image.GetData()[6291455]);
    EXPECT_EQ(1u, image.m_blockWidth);
}

TEST_F(RhxImage, ArraysAnd3D)
{
    for (int i = 1; i <= 3; ++i)
        Write("arr_000" + std::to_string(i) + ".pvr", Pvr2(4, 4, 0x12, 64, 0, 32, 64));
    // The only file of its series, and a raw one. A series does not accept ".raw", so LoadArray
    // finds no first layer and fails.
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
    // The result is the number of layers loaded; an empty base name gives 0.
    EXPECT_EQ(0, none.LoadSequence("", "%s_%04d.png", 1, 3));

    // A third layer of another width ends the series after two.
    Write("arr_0003.pvr", Pvr2(8, 4, 0x12, 64));
    testing::internal::CaptureStderr();
    // The same object still holds three layers from above; loading again replaces them, and the
    // depth drops to 2.
    ASSERT_TRUE(array.LoadArray("arr"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(2u, array.GetDepth());
    EXPECT_NE(std::string::npos, log.find("different size or format( 7 vs. 7): arr_0003.png")) << log;

    // Names longer than any fixed buffer form whole file names.
    const std::string longName(1500, 'n');
    // Each part of the path has about 200 characters, below the usual limit of 255 for a single
    // name, while the whole path passes 400.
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
    // Each face is 2 x 2 pixels of 4 bytes, 16 in all.
    EXPECT_EQ(6u * 16, cube.GetSize());

    std::filesystem::remove(folders_.data() + "sky_8518.png");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cube.LoadCube("sky"));
    // The face removed was a ".png", but the message gives the name with ".bmp".
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("ERROR: file not found=sky_8518.bmp"));
    // The cube held six faces from the first load; a failed load drops those too.
    EXPECT_EQ(nullptr, cube.GetData());
}

// A chain made by astcenc from generated PNGs (level i of a 256 x 256
// picture is (256 >> i) square, at least 1) loads as format 13 with nine
// mips, the levels' blocks one after the other.
TEST_F(RhxImage, AstcencChainLoads)
{
    qcltest::TempDir work("rhx_astcenc");
    // Collects the blocks of all ten files in level order, without their headers, as the layout
    // Load should produce.
    Bytes expected;
    for (int i = 0; i <= 9; ++i) {
        const std::uint32_t side = std::uint32_t(std::max(1, 256 >> i));
        const std::string png = work.path() + "/level" + std::to_string(i) + ".png";
        ASSERT_TRUE(qcltest::writeRawPng(png, side, side, 8, PNG_COLOR_TYPE_RGB));
        const std::string astc =
            folders_.data() +
            (i == 0 ? "common/torch.astc" : "common/torch_mip_" + std::to_string(i) + ".astc");
        // astcenc writes straight into the data folder, bypassing Write, so the subfolder has to
        // exist before it runs.
        std::filesystem::create_directories(folders_.data() + "common");
        const qcltest::CommandResult run = qcltest::runCommand(
            {"astcenc", "-cl", png, astc, "8x8", "-fastest"}, 120000, work.path() + "/astcenc.log");
        // Tells a missing program apart from one that ran and failed, which the exit code check
        // covers.
        ASSERT_TRUE(run.started) << "astcenc is not installed";
        ASSERT_EQ(0, run.exitCode) << work.read("astcenc.log");
        const Bytes file = qcltest::readBytes(astc);
        const std::uint64_t blocks = (side + 7) / 8;
        // The 16-byte header and whole 8 x 8 blocks, nothing else; the insert below relies on it
        // when it skips 16 bytes.
        ASSERT_EQ(16 + blocks * blocks * 16, file.size()) << astc;
        expected.insert(expected.end(), file.begin() + 16, file.end());
    }
    RHX::Image image;
    ASSERT_TRUE(image.Load("common/torch.png"));
    EXPECT_EQ(13, image.m_format);
    EXPECT_EQ(9u, image.m_mipCount);
    EXPECT_EQ(256u, image.m_width);
    EXPECT_EQ(256u, image.m_height);
    // Levels 5 to 9 have sides of 8, 4, 2, 1 and 1, so each of the five is a single 16-byte block.
    EXPECT_EQ(16384u + 4096 + 1024 + 256 + 64 + 16 * 5, image.GetSize());
    ASSERT_EQ(expected.size(), image.GetSize());
    EXPECT_EQ(0, std::memcmp(expected.data(), image.GetData(), expected.size()));
}

// The second family reads what RHX::Image reads, but keeps DXT1 at 17 with
// the alpha flag apart, knows four PVR 3 formats, never sets sRGB and does
// not read ".raw".
TEST_F(RhxImage, Image2DReaders)
{
    Write("a.pvr", Pvr2(8, 4, 0x20 | 0x8000, 16));
    Write("b.pvr", Pvr2(8, 4, 0x36, 16));
    Write("c.pvr", Pvr3(23, 1, 2, 4, 48));
    Write("d.pvr", Pvr3(11, 0, 1, 0, 48));
    Write("e.png", qcltest::rawPng(3, 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA));
    Write("f.raw", std::string(64, 'r'));
    // c.pvr has 2 levels in its header and so 1 mip. d.pvr holds format 11, which the first family
    // reads as 22; here it loads as format 0 with a block width of 1. e.png has real alpha in its
    // pixels, but alphaFlag stays false: only the PVR 2 flag sets it.
    struct Case {
        const char* name;
        std::uint32_t format, width, mips, blockWidth;
        std::uint64_t size;
        bool alpha;
    } cases[] = {
        {"a.png", 17, 8, 0, 4, 16, true},   {"b.png", 14, 8, 0, 4, 16, false},
        {"c.png", 16, 32, 1, 4, 48, false}, {"d.png", 0, 32, 0, 1, 48, false},
        {"e.png", 7, 3, 0, 1, 24, false},
    };
    for (const Case& c : cases) {
        RHX::Image2D image;
        ASSERT_TRUE(image.Load(c.name)) << c.name;
        EXPECT_EQ(c.name, image.m_name);
        EXPECT_EQ(c.format, image.m_format) << c.name;
        EXPECT_EQ(c.width, image.m_width) << c.name;
        EXPECT_EQ(c.mips, image.m_mipCount) << c.name;
        EXPECT_EQ(c.blockWidth, image.BlockWidth()) << c.name;
        ASSERT_EQ(c.size, image.m_dataSize) << c.name;
        EXPECT_NE(nullptr, image.m_data);
        EXPECT_EQ(c.alpha, image.m_alphaFlag) << c.name;
    }
    RHX::Image2D image;
    // Only f.raw exists under this name.
    EXPECT_FALSE(image.Load("f.png"));
    // Fifty bytes end the file well before its last chunk, so decoding has to fail and leave no
    // data.
    Write("g.png", qcltest::rawPng(4, 4, 8, PNG_COLOR_TYPE_RGB).substr(0, 50));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(image.Load("g.png"));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("g.png"));
    EXPECT_EQ(nullptr, image.m_data);
}

TEST_F(RhxImage, ImageCubeFaces)
{
    const char* faces[] = {"8515", "8516", "8517", "8518", "8519", "851a"};
    for (const char* face : faces)
        Write(std::string("sky_") + face + ".pvr", Pvr2(8, 8, 0x36, 32));
    RHX::ImageCube cube;
    ASSERT_TRUE(cube.Load("sky"));
    EXPECT_EQ(14u, cube.m_format);
    EXPECT_EQ(8u, cube.m_width);
    for (int f = 0; f < RHX::ImageCube::kFaces; ++f) {
        // The stored names end in ".bmp" even though each face was read from a ".pvr".
        EXPECT_EQ(std::string("sky_") + faces[f] + ".bmp", cube.m_faceNames[f]);
        ASSERT_NE(nullptr, cube.m_faceData[f]);
        EXPECT_EQ(32u, cube.m_faceSize[f]);
    }
    // The expected result is decoded directly from the same byte as the faces hold; 8 x 8 pixels
    // at 4 bits are 32 bytes.
    Bytes blocks(32, 0x5A);
    Bytes decoded(8 * 8 * 3);
    RHX::ETC1DecodeRGB888(8, 8, blocks.data(), decoded.data());
    ASSERT_TRUE(cube.ConvertETC1ToRGB888());
    EXPECT_EQ(5u, cube.m_format);
    // Comparing whole vectors checks the size too: after the conversion m_faceSize must be 8 x 8 x
    // 3 = 192, not 32.
    for (int f = 0; f < RHX::ImageCube::kFaces; ++f)
        EXPECT_EQ(decoded, Bytes(cube.m_faceData[f], cube.m_faceData[f] + cube.m_faceSize[f])) << f;

    // A face of another size or a missing face: no cube.
    Write("sky_8519.pvr", Pvr2(4, 4, 0x36, 8));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cube.Load("sky"));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("different size or format"));
    // sky_8519 still has the wrong size, but 8518 comes earlier in the order of faces, so the
    // missing file is what the log must name.
    std::filesystem::remove(folders_.data() + "sky_8518.pvr");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(cube.Load("sky"));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("ERROR: file not found=sky_8518.bmp"));
    // All six pointers must be null, including those of faces that are present and sound.
    for (std::uint8_t* data : cube.m_faceData)
        EXPECT_EQ(nullptr, data);
}

TEST(RhxImageTable, PixelFormatInfo)
{
    int rows = 0;
    // The table ends with a row of format 0, so the loop needs no length; such a row in the middle
    // would cut it short.
    for (const RHX::PixelFormatRow* row = RHX::PixelFormatInfo; row->format != 0; ++row)
        ++rows;
    EXPECT_EQ(25, rows);
    struct Case {
        // 3 and 13, the codes that raw and ASTC pictures load with above, have 0 bits per pixel,
        // so a size cannot be worked out from this number for them.
        std::int32_t format;
        unsigned bits;
    } cases[] = {{5, 24}, {7, 32}, {8, 16},  {14, 4}, {16, 8}, {23, 2},
                 {24, 4}, {30, 8}, {32, 16}, {3, 0},  {13, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.bits, RHX::GetBitsPerPixel(c.format)) << c.format;
}
