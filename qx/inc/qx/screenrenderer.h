#pragma once
// Shows a test's frames on the borrowed OpenGL surface: one texture made of a
// grid of equal tiles, drawn as a full-screen quad letterboxed to keep its
// aspect ratio. Without graphics the frame stays in host memory and, with the
// dump flag, each rendered frame is written as <prefix>_<counter>.png into the
// dump folder (the counter has at least four digits and is shared by all
// presenters of the module).
//
// Pixel formats: GL_RGBA (4 channels), GL_RGB (3) and GL_LUMINANCE (1); pixel
// types: GL_UNSIGNED_BYTE and GL_FLOAT. Host frames and tile data hold one
// entry per channel, rows tightly packed, top row first.

#include <qx/glshader.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx {
namespace PNG {
class Image;
}
namespace gl {

class ScreenRenderer {
public:
    // Initialises the OpenGL extension loader (ignoring its answer).
    ScreenRenderer();
    ~ScreenRenderer();
    ScreenRenderer(const ScreenRenderer&) = delete;
    ScreenRenderer& operator=(const ScreenRenderer&) = delete;

    void setup(const std::string& prefix, const std::string& folder, bool dump, bool noGraphics);

    // Builds the texture, the quad and the shader (with graphics) and the host
    // frames. Throws std::runtime_error for an unsupported format or type or a
    // frame too large to hold.
    void init(int32_t tileWidth, int32_t tileHeight, int32_t tilesAcross, int32_t tilesDown,
              uint32_t pixelFormat, uint32_t pixelType);

    // One tile in the current format and type.
    void updateTile(int32_t tx, int32_t ty, const void* data);
    // One tile of four floats per pixel (the fourth is not read), converted to
    // bytes: value x scale + 0.5, clamped to 0..255; alpha 255. Needs a
    // GL_RGBA / GL_UNSIGNED_BYTE frame.
    void updateTileRGB(int32_t tx, int32_t ty, const float* values, float scale);
    // One tile of one float per pixel, converted as above into R, G and B.
    void updateTileGray(int32_t tx, int32_t ty, const float* values, float scale);
    // A whole frame in the current format and type.
    void updateTexture(const void* data);

    // Draws the frame letterboxed into a surface of the given size, or writes
    // the dump file without graphics.
    void render(int32_t surfaceWidth, int32_t surfaceHeight);
    // Resets the frame to zero.
    void clear();

    uint32_t frameWidth() const { return frameWidth_; }
    uint32_t frameHeight() const { return frameHeight_; }
    uint32_t channelCount() const { return channelCount_; }
    uint32_t texture() const { return texture_; }

    // The viewport that render uses for a frame of the given size on a
    // surface of the given size: x, y, width, height.
    static void fitViewport(uint32_t frameWidth, uint32_t frameHeight, int32_t surfaceWidth,
                            int32_t surfaceHeight, int32_t viewport[4]);

    // The module-wide dump counter.
    static int32_t dumpCounter();
    static void setDumpCounter(int32_t value);

private:
    void checkTile(int32_t tx, int32_t ty) const;
    void uploadRegion(int32_t x, int32_t y, int32_t width, int32_t height, const void* data);
    void copyToHost(int32_t x, int32_t y, int32_t width, int32_t height, const void* data);
    void convertTile(const float* values, float scale, int stride);
    // updateTileRGB (stride 4) and updateTileGray (stride 1).
    void updateFloatTile(int32_t tx, int32_t ty, const float* values, float scale, int stride);
    void writeDump();

    std::string prefix_;
    std::string folder_;
    bool dump_;
    bool noGraphics_;
    std::unique_ptr<Shader> shader_;
    int32_t positionLocation_;
    int32_t texCoordLocation_;
    int32_t samplerLocation_;
    uint32_t texture_;
    uint32_t vertexBuffer_;
    int32_t vertexStride_;
    int32_t tileWidth_;
    int32_t tileHeight_;
    int32_t tilesAcross_;
    int32_t tilesDown_;
    uint32_t frameWidth_;
    uint32_t frameHeight_;
    uint32_t pixelFormat_;
    uint32_t pixelType_;
    uint32_t channelCount_;
    std::vector<float> floatFrame_;
    std::vector<uint8_t> byteFrame_;
    std::vector<uint8_t> conversion_;
};

// For a test that shows one still picture: inits the presenter to one tile
// of the picture's size (GL_RGBA for an RGBA picture, GL_RGB for RGB,
// GL_LUMINANCE for gray; unsigned bytes) and uploads the picture. Throws
// std::runtime_error for a picture of no format.
void showPicture(ScreenRenderer& presenter, const PNG::Image& picture);

} // namespace gl
} // namespace qx
