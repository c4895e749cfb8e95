// The presenter without graphics: frames stay in host memory and are dumped
// as PNG files. No display and no OpenGL context exist here; a presenter in
// this mode must not make a single OpenGL call after setup.

#include <qcltest/qx_test_support.h>

#include <qx/files.h>
#include <qx/png.h>
#include <qx/screenrenderer.h>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using qx::gl::ScreenRenderer;
using qx::PNG::Image;

namespace {

// Gives each test its own temporary folder, which serves both as the place where presenters dump
// frames and as the read path. A test therefore renders through a presenter from make and loads
// the resulting PNG by its bare name.
class DumpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter is static and shared by all presenters, so without the reset the file names
        // would depend on which tests ran before.
        ScreenRenderer::setDumpCounter(0);
        qx::Paths::instance()->readPath = dir.path();
    }

    // Returns a presenter ready for uploads. The order is setup, then init: setup fixes the file
    // name prefix, folder and mode, init the tile size, the grid and the pixel format. The last
    // argument of setup selects the mode without graphics.
    std::unique_ptr<ScreenRenderer> make(int32_t tileWidth, int32_t tileHeight, int32_t across, int32_t down,
                                         uint32_t format, uint32_t type, bool dump = true)
    {
        std::unique_ptr<ScreenRenderer> renderer(new ScreenRenderer());
        renderer->setup("test_id", dir.path(), dump, true);
        renderer->init(tileWidth, tileHeight, across, down, format, type);
        return renderer;
    }

    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no particular order, so the names are sorted before they are
        // compared with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Pixel (x, y) of a dumped RGBA picture as 0xRRGGBBAA.
    static uint32_t pixel(const Image& image, int32_t x, int32_t y)
    {
        // Rows are packed without padding, four bytes per pixel, starting at the top row. In a
        // picture 4 wide, pixel (1, 1) starts at byte 4 * (1 * 4 + 1) = 20.
        const uint8_t* p = image.data() + 4 * (size_t(y) * size_t(image.width()) + size_t(x));
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }

    fwtest::TempDir dir;
};

} // namespace

TEST_F(DumpTest, FramesAreNumberedAcrossPresenters)
{
    // Both presenters use the same prefix and folder. The second goes on at 0003 after three
    // frames of the first, so neither overwrites the other's files.
    auto first = make(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    for (int i = 0; i < 3; ++i)
        first->render(640, 480);
    auto second = make(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    second->render(640, 480);
    EXPECT_EQ(files(), (std::vector<std::string>{"test_id_0000.png", "test_id_0001.png", "test_id_0002.png",
                                                 "test_id_0003.png"}));
    EXPECT_EQ(ScreenRenderer::dumpCounter(), 4);

    // The number is padded to at least four digits but not limited to them: after 9999 the name
    // simply grows to 10000.
    ScreenRenderer::setDumpCounter(9999);
    first->render(640, 480);
    first->render(640, 480);
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/test_id_9999.png"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/test_id_10000.png"));
}

TEST_F(DumpTest, DumpOffWritesNothing)
{
    auto renderer = make(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, false);
    const uint8_t tile[16] = {};
    // Uploads and rendering still work with dumping off; just the file and the counter step are
    // left out.
    renderer->updateTile(0, 0, tile);
    renderer->render(640, 480);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(ScreenRenderer::dumpCounter(), 0);
}

TEST_F(DumpTest, TilesLandInTheirPlaceTopRowFirst)
{
    // Two tiles of 2 x 2 side by side make a frame of 4 x 2. The left tile fills columns 0 and 1,
    // the right one columns 2 and 3.
    auto renderer = make(2, 2, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    // Left tile: top row red, bottom row blue (alpha kept as given).
    const uint8_t left[16] = {255, 0, 0, 10, 255, 0, 0, 10, 0, 0, 255, 20, 0, 0, 255, 20};
    renderer->updateTile(0, 0, left);
    // Right tile from floats: 1.0 -> 255, 0.5 -> 128, clamped outside 0..1.
    const float right[16] = {1.0f, 0.5f, 0.0f, 0.3f, 2.0f, -1.0f, 0.25f, 0.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f,  1.0f,  1.0f};
    // The floats are multiplied by the last argument and rounded: 0.25 * 255 = 63.75 becomes 64,
    // or 0x40. The fourth float of a pixel is ignored and alpha is set to 255, so 0.3 and 0.0 both
    // end as 0xFF.
    renderer->updateTileRGB(1, 0, right, 255.0f);
    // The size passed to render does not affect a dump: the picture is 4 x 2, the size of the
    // frame, although 1 x 1 is given here.
    renderer->render(1, 1);

    const Image dumped = qx::PNG::load("test_id_0000.png", false);
    ASSERT_EQ(dumped.format(), Image::RGBA);
    ASSERT_EQ(dumped.width(), 4);
    ASSERT_EQ(dumped.height(), 2);
    EXPECT_EQ(pixel(dumped, 0, 0), 0xFF00000Au);
    EXPECT_EQ(pixel(dumped, 1, 1), 0x0000FF14u);
    EXPECT_EQ(pixel(dumped, 2, 0), 0xFF8000FFu);
    EXPECT_EQ(pixel(dumped, 3, 0), 0xFF0040FFu);
    EXPECT_EQ(pixel(dumped, 3, 1), 0xFFFFFFFFu);

    // clear empties the frame.
    renderer->clear();
    renderer->render(1, 1);
    const Image cleared = qx::PNG::load("test_id_0001.png", false);
    EXPECT_EQ(pixel(cleared, 0, 0), 0u);
    EXPECT_EQ(pixel(cleared, 3, 1), 0u);
}

TEST_F(DumpTest, GrayFloatAndWholeFrameUploads)
{
    auto renderer = make(2, 1, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE);
    const float gray[2] = {0.5f, 1.0f};
    // Tile (0, 1) is the lower of two. With scale 100, 0.5 gives 50 (0x32) and 1.0 gives 100
    // (0x64), repeated in red, green and blue with alpha 255. The upper tile was never uploaded
    // and stays zero, alpha included.
    renderer->updateTileGray(0, 1, gray, 100.0f);
    renderer->render(1, 1);
    Image dumped = qx::PNG::load("test_id_0000.png", false);
    EXPECT_EQ(pixel(dumped, 0, 0), 0u);
    EXPECT_EQ(pixel(dumped, 0, 1), 0x323232FFu);
    EXPECT_EQ(pixel(dumped, 1, 1), 0x646464FFu);

    auto floats = make(2, 1, 1, 1, GL_RGBA, GL_FLOAT);
    // x 255 truncated; outside 0..1 clamped; alpha always 255.
    const float frame[8] = {1.0f, 0.5f, 0.999f, 0.0f, -3.0f, 7.0f, 0.0f, 0.0f};
    // A float frame is converted by truncation, unlike the float tiles above, which round: 0.5 *
    // 255 = 127.5 gives 0x7F here and 0x80 there. 0.999 * 255 = 254.7 gives 0xFE.
    floats->updateTexture(frame);
    floats->render(1, 1);
    dumped = qx::PNG::load("test_id_0001.png", false);
    EXPECT_EQ(pixel(dumped, 0, 0), 0xFF7FFEFFu);
    EXPECT_EQ(pixel(dumped, 1, 0), 0x00FF00FFu);
}

TEST_F(DumpTest, OneAndThreeChannelFramesAreSizedByTheirChannels)
{
    // Odd widths: a five-pixel RGB row is 15 bytes.
    auto rgb = make(5, 3, 1, 1, GL_RGB, GL_UNSIGNED_BYTE);
    EXPECT_EQ(rgb->channelCount(), 3u);
    std::vector<uint8_t> tile(5 * 3 * 3);
    for (size_t i = 0; i < tile.size(); ++i)
        tile[i] = uint8_t(i);
    rgb->updateTile(0, 0, tile.data());
    rgb->render(1, 1);
    Image dumped = qx::PNG::load("test_id_0000.png", false);
    ASSERT_EQ(dumped.width(), 5);
    EXPECT_EQ(pixel(dumped, 0, 0), 0x000102FFu);
    // The last pixel has index 2 * 5 + 4 = 14 and starts at byte 42, or 0x2A. Any row padding
    // would shift this value.
    EXPECT_EQ(pixel(dumped, 4, 2), 0x2A2B2CFFu);

    auto luminance = make(3, 1, 2, 1, GL_LUMINANCE, GL_UNSIGNED_BYTE);
    EXPECT_EQ(luminance->channelCount(), 1u);
    const uint8_t left[3] = {10, 20, 30};
    const uint8_t right[3] = {40, 50, 60};
    luminance->updateTile(0, 0, left);
    luminance->updateTile(1, 0, right);
    luminance->render(1, 1);
    dumped = qx::PNG::load("test_id_0001.png", false);
    ASSERT_EQ(dumped.width(), 6);
    EXPECT_EQ(pixel(dumped, 0, 0), 0x0A0A0AFFu);
    // Column 5 is the third pixel of the right tile: 60 is 0x3C, repeated in all three colours.
    EXPECT_EQ(pixel(dumped, 5, 0), 0x3C3C3CFFu);

    auto floatLuminance = make(2, 1, 1, 1, GL_LUMINANCE, GL_FLOAT);
    const float values[2] = {0.5f, 1.0f};
    floatLuminance->updateTile(0, 0, values);
    floatLuminance->render(1, 1);
    dumped = qx::PNG::load("test_id_0002.png", false);
    EXPECT_EQ(pixel(dumped, 0, 0), 0x7F7F7FFFu);
}

TEST_F(DumpTest, BadArgumentsAreRefused)
{
    // One presenter takes all four refused calls, so a failed init must leave it able to take
    // another.
    ScreenRenderer renderer;
    renderer.setup("test_id", dir.path(), true, true);
    EXPECT_THROW(renderer.init(2, 2, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE), std::runtime_error);
    EXPECT_THROW(renderer.init(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_SHORT), std::runtime_error);
    EXPECT_THROW(renderer.init(-2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE), std::runtime_error);
    // The frame would be 2^20 * 4096 = 2^32 pixels wide, which no longer fits in 32 bits, although
    // each argument alone does.
    EXPECT_THROW(renderer.init(1 << 20, 1 << 20, 4096, 1, GL_RGBA, GL_UNSIGNED_BYTE), std::runtime_error);

    auto rgb = make(2, 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE);
    const float values[16] = {};
    // Float RGB tiles are refused for a three-channel frame; the same call works on RGBA frames.
    EXPECT_THROW(rgb->updateTileRGB(0, 0, values, 1.0f), std::runtime_error);
    const uint8_t tile[12] = {};
    // The grid has a single tile, so (0, 0) is the only valid position. A position outside it
    // raises out_of_range, not the runtime_error of the checks above.
    EXPECT_THROW(rgb->updateTile(1, 0, tile), std::out_of_range);
    EXPECT_THROW(rgb->updateTile(0, -1, tile), std::out_of_range);
}

TEST_F(DumpTest, UnwritableDumpIsAnError)
{
    std::unique_ptr<ScreenRenderer> renderer(new ScreenRenderer());
    renderer->setup("test_id", dir.path() + "/no/such/folder", true, true);
    renderer->init(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    // The missing folder is not noticed by setup or init, only when the first frame is written.
    // The counter advances only after a successful write, so it is still 0.
    EXPECT_THROW(renderer->render(1, 1), std::runtime_error);
    EXPECT_EQ(ScreenRenderer::dumpCounter(), 0);
}
