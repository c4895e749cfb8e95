// Engine textures: the load flags, the kinds LoadTexture loads and refuses,
// the types taken from images, and DecodeImage of ETC1 and RGB888 pictures.
// The back end is a test subclass that counts its calls, as the engine's
// texture is abstract.

#include "rhx_test_support.h"

#include "media/rhx_etc1.h"
#include <rhx/rhx_texture.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises texture loading against an in-memory back end, then checks the pixels and sizes that
// DecodeImage produces. LoadTexture finds files under a temporary data folder, hands the loaded
// picture to the factory's Create and commits the texture it gets back. Factory and textures write
// to one shared tally, so a test can tell a load refused before creation from one that went
// through. The textures hold that tally by reference, so the factory must outlive them. The
// decoding tests need neither folders nor factory and build their images by hand.
struct Calls {
    int created = 0, commits = 0, releases = 0;
};

class CountingTexture : public RHX::Texture {
public:
    CountingTexture(RHX::Image* image, bool flag, Calls& calls) : RHX::Texture(image, flag), calls_(calls) {}
    // Inside a destructor the virtual call resolves to this class's own Release, so each destroyed
    // texture adds one release and frees its image.
    ~CountingTexture() override { Release(); }
    int Bind(int) override { return -1; }
    // The comma expression counts the call and then returns -1, so the loads in these tests get
    // their texture even though Commit gives -1.
    int Commit() override { return ++calls_.commits, -1; }
    int Release() override
    {
        // The texture owns its image. Clearing the pointer makes a second Release harmless to the
        // image, though it would still be counted.
        ++calls_.releases;
        delete m_image;
        m_image = nullptr;
        return 0;
    }
    int SetVideoTime(float) override { return -1; }
    unsigned GetHandle() override { return 0; }

private:
    Calls& calls_;
};

class CountingFactory : public RHX::TextureFactory {
public:
    RHX::Texture* Create(RHX::Image* image, bool flag) override
    {
        ++calls.created;
        EXPECT_TRUE(flag);
        // EXPECT records a failure without leaving the function, so a texture is still returned
        // and the test runs on.
        EXPECT_NE(nullptr, image->GetData()) << "created before the picture was loaded";
        return new CountingTexture(image, flag, calls);
    }
    Calls calls;
};

// A 4 x 2 PVR 2 picture of RGBA8888.
std::string Picture()
{
    std::string b(52, '\0');
    // Writes v in little-endian order at a byte offset; header fields not put here stay zero.
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    put(4, 2);
    put(8, 4);
    put(16, 0x12);
    // 4 x 2 texels of 4 bytes make 32 bytes, the same number appended after the 52-byte header.
    put(20, 32);
    put(24, 32);
    put(44, 0x21525650);
    return b + std::string(32, 'p');
}

// Members are built in this order and destroyed in reverse, so the folders are in place before the
// OS object is created and outlast it. Each test gets a fresh fixture, so the counts start at
// zero.
class RhxTexture : public ::testing::Test {
protected:
    rhxtest::EngineFolders folders_;
    rhxtest::EngineOS os_;
    CountingFactory factory_;
};

} // namespace

TEST_F(RhxTexture, LoadFlags)
{
    folders_.dir().write("data/common/glow.pvr", Picture());
    // Each row pairs load flags with the fields they must give. The last row sets every bit except
    // 0x02, 0x04, 0x08, 0x20 and 0x40 and expects the same result as 0, so no other bit may affect
    // these fields.
    struct Case {
        int flags;
        int filterMin, filterMag, filterMip, wrap;
        bool srgb, anisotropic;
    } cases[] = {
        {0, 2, 2, 2, 2, false, false},
        {0x08 | 0x20 | 0x40, 2, 2, 2, 1, true, true},
        {0x02 | 0x04, 1, 1, 3, 2, false, false},
        {~0x6E, 2, 2, 2, 2, false, false},
    };
    for (const Case& c : cases) {
        const int commitsBefore = factory_.calls.commits;
        // The file on disk is glow.pvr while the request says glow.png: the extension is swapped
        // for the lookup, but m_name keeps the requested name.
        std::unique_ptr<RHX::Texture> t(factory_.LoadTexture(2, "common/glow.png", c.flags));
        ASSERT_NE(nullptr, t) << c.flags;
        EXPECT_EQ(2, t->m_type);
        EXPECT_EQ("common/glow.png", t->m_name);
        EXPECT_EQ(4, t->m_width);
        EXPECT_EQ(2, t->m_height);
        EXPECT_EQ(c.filterMin, t->m_filterMin) << c.flags;
        EXPECT_EQ(c.filterMag, t->m_filterMag) << c.flags;
        EXPECT_EQ(c.filterMip, t->m_filterMip) << c.flags;
        for (int wrap : {t->m_wrapS, t->m_wrapT, t->m_wrapR})
            EXPECT_EQ(c.wrap, wrap) << c.flags;
        EXPECT_EQ(c.srgb, t->m_srgb) << c.flags;
        EXPECT_EQ(c.anisotropic, t->m_anisotropic) << c.flags;
        EXPECT_EQ(commitsBefore + 1, factory_.calls.commits);
    }
    EXPECT_EQ(4, factory_.calls.created);
    // Each texture dies at the end of its loop pass, so four loads give exactly four releases.
    EXPECT_EQ(4, factory_.calls.releases);
}

TEST_F(RhxTexture, KindsAndRefusals)
{
    for (int i = 1; i <= 4; ++i)
        folders_.dir().write("data/vol_000" + std::to_string(i) + ".pvr", Picture());
    // The base name expands to vol_0001 up to vol_0004, and the four pictures become the depth of
    // one image.
    std::unique_ptr<RHX::Texture> volume(factory_.LoadTexture(5, "vol", 0));
    ASSERT_NE(nullptr, volume);
    EXPECT_EQ(5, volume->m_type);
    EXPECT_EQ(4u, volume->m_image->GetDepth());

    // Only five face files are written, one short of a cube's six sides, so the type 4 load below
    // must fail.
    for (const char* face : {"8515", "8516", "8517", "8518", "8519"})
        folders_.dir().write(std::string("data/sky_") + face + ".pvr", Picture());
    folders_.dir().write("data/broken.pvr", "PVR!");
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, factory_.LoadTexture(4, "sky", 0));
    EXPECT_EQ(nullptr, factory_.LoadTexture(2, "broken.png", 0));
    EXPECT_EQ(nullptr, factory_.LoadTexture(2, "missing.png", 0));
    // This picture exists and is valid, so the refusal comes from type 6 alone.
    EXPECT_EQ(nullptr, factory_.LoadTexture(6, "vol_0001.png", 0));
    testing::internal::GetCapturedStderr();
    // Only the volume reached Create; the four refused loads stopped before it.
    EXPECT_EQ(1, factory_.calls.created);

    // The type follows the image kind; kinds outside 1 to 5 give 0.
    for (std::int32_t kind : {0, 1, 4, 7}) {
        // The image must come from new, because the texture's Release deletes it.
        auto* image = new RHX::Image;
        image->m_kind = kind;
        CountingTexture t(image, false, factory_.calls);
        EXPECT_EQ(kind == 7 ? 0 : kind, t.m_type);
        EXPECT_FALSE(t.m_createFlag);
    }
}

TEST(RhxDecodeImage, Etc1AndRgb)
{
    // Two layers of an 8 x 8 ETC1 picture: the first all zero blocks, the
    // second with another base colour.
    RHX::Image etc;
    etc.m_format = 14;
    etc.m_kind = RHX::kImage2DArray;
    etc.m_width = etc.m_height = 8;
    etc.m_depth = 2;
    etc.m_mipCount = 3;
    etc.m_sliceSize = 32 + 8; // a mip level after level 0
    etc.m_blockWidth = etc.m_blockHeight = 4;
    // Each 8 x 8 layer has four 8-byte blocks, 32 bytes, plus 8 for the mip level, so two layers
    // at a stride of 40 take 80.
    ASSERT_TRUE(etc.Allocate(80));
    for (int b = 0; b < 4; ++b)
        etc.GetData()[40 + 8 * b] = 0x80; // red base 8 in individual mode
    // Bytes per decoded layer: 64 texels at 3, 4 and 2 bytes give 192, 256 and 128. The source's
    // extra mip level is dropped.
    struct Case {
        int target;
        std::uint64_t bytes;
    } cases[] = {{5, 192}, {7, 256}, {8, 128}};
    for (const Case& c : cases) {
        std::unique_ptr<RHX::Image> out(RHX::DecodeImage(etc, c.target));
        ASSERT_NE(nullptr, out->GetData()) << c.target;
        EXPECT_EQ(c.target, out->m_format);
        EXPECT_EQ(c.bytes, out->m_sliceSize) << c.target;
        EXPECT_EQ(2 * c.bytes, out->GetSize());
        EXPECT_EQ(0u, out->m_mipCount);
        EXPECT_EQ(1u, out->m_blockWidth);
        EXPECT_EQ(RHX::kImage2DArray, out->GetKind());
        std::uint8_t texels[64];
        RHX::ETC1DecodeBlock(etc.GetData() + 40, texels);
        if (c.target == 7) {
            // Byte 256 starts the second decoded layer. It matches the block at source byte 40
            // only if the decoder steps by m_sliceSize rather than by the 32 bytes of level 0.
            EXPECT_EQ(std::vector<std::uint8_t>(texels, texels + 4),
                      std::vector<std::uint8_t>(out->GetData() + 256, out->GetData() + 260));
        }
        if (c.target == 5) {
            // Byte 191 is the last one of the first layer. An all-zero ETC1 block has base colour
            // 0 and adds the modifier 2 to every channel.
            EXPECT_EQ(2, out->GetData()[191]);
        }
    }

    RHX::Image rgb;
    rgb.m_format = 5;
    rgb.m_width = 2;
    rgb.m_height = 1;
    rgb.m_depth = 1;
    rgb.m_sliceSize = 6;
    ASSERT_TRUE(rgb.Allocate(6));
    for (int i = 0; i < 6; ++i)
        rgb.GetData()[i] = std::uint8_t(i + 1);
    std::unique_ptr<RHX::Image> rgba(RHX::DecodeImage(rgb, 7));
    ASSERT_EQ(8u, rgba->GetSize());
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}),
              std::vector<std::uint8_t>(rgba->GetData(), rgba->GetData() + 8));

    // Unsupported pairs and data shorter than the layers give no data.
    etc.m_depth = 3;
    rgb.m_format = 13;
    for (const RHX::Image* source : {&etc, &rgb}) {
        std::unique_ptr<RHX::Image> none(RHX::DecodeImage(*source, 5));
        EXPECT_EQ(nullptr, none->GetData());
    }
}

TEST(RhxDecodeImage, SidesBeyondTheDataGiveNoData)
{
    // A 116-byte PVR of an ETC1 picture 2^32 - 3 texels wide: its blocks
    // would need 8 GiB, the copy far more.
    const rhxtest::Bytes pvr = rhxtest::Pvr2(0xFFFFFFFDu, 4, 0x36 /* ETC1 */, 64, 0, 4);
    // Rounding this width up to whole blocks adds 3, which wraps to 0 in 32 bits and would make
    // the picture seem to need no data.
    RHX::Image wide;
    std::string error;
    ASSERT_TRUE(RHX::ParsePVR(pvr.data(), pvr.size(), wide, error)) << error;
    wide.m_depth = 1;

    // Many layers over one 8 x 8 ETC1 slice: each layer overlaps the next.
    RHX::Image overlapping;
    overlapping.m_format = 14;
    overlapping.m_width = overlapping.m_height = 8;
    overlapping.m_depth = 1000000;
    // Layer 0 covers bytes 0 to 31 and layer 1 bytes 8 to 39, so the 40 bytes hold just two of the
    // million layers.
    overlapping.m_sliceSize = 8;
    ASSERT_TRUE(overlapping.Allocate(40));

    // RGB888 sides whose byte count is beyond 64 bits.
    RHX::Image huge;
    huge.m_format = 5;
    // Width times height still fits in 64 bits, just below 2^64; the factor of 3 bytes per texel
    // pushes it over.
    huge.m_width = huge.m_height = 0xFFFFFFFFu;
    huge.m_depth = 1;
    ASSERT_TRUE(huge.Allocate(64));

    for (const RHX::Image* source : {&wide, &overlapping, &huge})
        for (const int target : {5, 7, 8}) {
            std::unique_ptr<RHX::Image> out(RHX::DecodeImage(*source, target));
            // A refusal is a non-null Image without data, so the result can be dereferenced here.
            EXPECT_EQ(nullptr, out->GetData()) << source->m_width << " " << source->m_depth << " " << target;
            EXPECT_EQ(0u, out->GetSize());
        }
}
