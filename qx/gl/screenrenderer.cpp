/*
 * Presents a frame made of equal tiles, either as a textured quad in an OpenGL surface or, without
 * graphics, as numbered PNG files. The mode must be set up before initialisation, which creates
 * either the OpenGL objects or just the host memory. Tile updates then go to the texture or to the
 * host frame, and rendering draws the texture or writes the file. All presenters share one dump
 * counter, so their files are numbered in a single sequence.
 */
#include <qx/screenrenderer.h>

#include <qx/png.h>

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace qx {
namespace gl {

namespace {

// Shared by every presenter of the module.
int32_t g_dumpCounter = 0;

const char* const kVertexShaderFile = "src_gl/common/common/fsq.vs";
const char* const kFragmentShaderFile = "src_gl/common/common/fsq.fs";

// Two triangles covering the surface: position x, y, z; texture u, v. The
// texture's first row (v = 0) is at the top.
const float kQuad[6 * 5] = {
    -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, //
    1.0f,  -1.0f, 0.0f, 1.0f, 1.0f, //
    1.0f,  1.0f,  0.0f, 1.0f, 0.0f, //
    1.0f,  1.0f,  0.0f, 1.0f, 0.0f, //
    -1.0f, 1.0f,  0.0f, 0.0f, 0.0f, //
    -1.0f, -1.0f, 0.0f, 0.0f, 1.0f, //
};

// Clamps and truncates: 254.9 gives 254, so a caller that wants rounding adds 0.5 first. The
// negated comparison also sends NaN to 0, and both limits are handled before the cast because
// converting an out-of-range float is undefined.
uint8_t toByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint8_t>(v);
}

// Keeps rows of any width tightly packed while pixels are handed to OpenGL.
class UnpackAlignment {
public:
    UnpackAlignment()
    {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous_);
        // With OpenGL's default alignment of 4, an RGB row of 5 pixels would be read as 16 bytes
        // although it holds 15, and each later row would shift. An alignment of 1 reads exactly
        // 15.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~UnpackAlignment() { glPixelStorei(GL_UNPACK_ALIGNMENT, previous_); }

private:
    GLint previous_ = 4;
};

} // namespace

ScreenRenderer::ScreenRenderer()
    : dump_(false), noGraphics_(false), positionLocation_(0), texCoordLocation_(0), samplerLocation_(0),
      texture_(0), vertexBuffer_(0), vertexStride_(0), tileWidth_(0), tileHeight_(0), tilesAcross_(0),
      tilesDown_(0), frameWidth_(0), frameHeight_(0), pixelFormat_(0), pixelType_(0), channelCount_(0)
{
    // Without a current context this fails harmlessly; only a presenter with
    // graphics uses the entry points.
    (void)glewInit();
}

// Deleting OpenGL objects needs their context to be current. Without graphics init creates none,
// so no OpenGL call is made.
ScreenRenderer::~ScreenRenderer()
{
    if (!noGraphics_) {
        if (vertexBuffer_ != 0)
            glDeleteBuffers(1, &vertexBuffer_);
        if (texture_ != 0)
            glDeleteTextures(1, &texture_);
        shader_.reset();
    }
}

// Only stores the settings. It has to come before init, which decides from noGraphics whether a
// texture and a shader exist; switching graphics on afterwards would send updates to a texture
// that was never created.
void ScreenRenderer::setup(const std::string& prefix, const std::string& folder, bool dump, bool noGraphics)
{
    prefix_ = prefix;
    folder_ = folder;
    dump_ = dump;
    noGraphics_ = noGraphics;
}

// Every argument is checked before a member changes, so a rejected format or layout leaves the
// presenter as it was.
void ScreenRenderer::init(int32_t tileWidth, int32_t tileHeight, int32_t tilesAcross, int32_t tilesDown,
                          uint32_t pixelFormat, uint32_t pixelType)
{
    uint32_t channels = 0;
    switch (pixelFormat) {
    case GL_LUMINANCE:
        channels = 1;
        break;
    case GL_RGB:
        channels = 3;
        break;
    case GL_RGBA:
        channels = 4;
        break;
    default:
        throw std::runtime_error("Unsupported pixel format of the screen renderer");
    }
    if (pixelType != GL_UNSIGNED_BYTE && pixelType != GL_FLOAT)
        throw std::runtime_error("Unsupported pixel type of the screen renderer");
    if (tileWidth < 0 || tileHeight < 0 || tilesAcross < 0 || tilesDown < 0)
        throw std::runtime_error("Invalid tile layout of the screen renderer");
    // The products are formed in 64 bits, where two 32-bit factors cannot overflow. For example,
    // 65536 times 32768 is 2147483648, one above the limit, and is rejected. The limit keeps later
    // pixel positions and sizes within int32_t.
    const uint64_t width = uint64_t(tileWidth) * uint64_t(tilesAcross);
    const uint64_t height = uint64_t(tileHeight) * uint64_t(tilesDown);
    if (width > uint64_t(std::numeric_limits<int32_t>::max()) ||
        height > uint64_t(std::numeric_limits<int32_t>::max()))
        throw std::runtime_error("Frame of the screen renderer too large");

    tileWidth_ = tileWidth;
    tileHeight_ = tileHeight;
    tilesAcross_ = tilesAcross;
    tilesDown_ = tilesDown;
    frameWidth_ = uint32_t(width);
    frameHeight_ = uint32_t(height);
    pixelFormat_ = pixelFormat;
    pixelType_ = pixelType;
    channelCount_ = channels;

    // Only the host frame of the pixel type is ever read or written.
    const size_t entries = size_t(channels) * size_t(width) * size_t(height);
    // An entry is one channel of one pixel: 2 by 2 RGB tiles of 64 by 32 pixels make a frame of
    // 128 by 64 and 24576 entries. The zeros also serve clear as the texture's first content.
    floatFrame_.assign(pixelType == GL_FLOAT ? entries : 0, 0.0f);
    byteFrame_.assign(pixelType == GL_FLOAT ? 0 : entries, 0);
    // Holds one converted tile, with four bytes per pixel whatever the frame's format.
    conversion_.resize(size_t(4) * size_t(tileWidth) * size_t(tileHeight));

    if (!noGraphics_) {
        // A vertex is 20 bytes: three floats of position, then two of texture coordinates.
        vertexStride_ = 5 * sizeof(float);
        glGenBuffers(1, &vertexBuffer_);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);

        glGenTextures(1, &texture_);
        checkError(__FILE__, __LINE__);
        glBindTexture(GL_TEXTURE_2D, texture_);
        checkError(__FILE__, __LINE__);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        checkError(__FILE__, __LINE__);
        // The default minifying filter expects mipmaps. This texture has level 0 only and would be
        // incomplete, so a filter without mipmaps is required.
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        checkError(__FILE__, __LINE__);
        // Clamping stops the linear filter from blending in the opposite edge at the frame's
        // border.
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        checkError(__FILE__, __LINE__);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        checkError(__FILE__, __LINE__);
        glBindTexture(GL_TEXTURE_2D, 0);

        shader_.reset(new Shader());
        // shader_ already owns the object here, so if load throws, the names it created are still
        // released with the presenter.
        shader_->load(kVertexShaderFile, kFragmentShaderFile);

        glUseProgram(shader_->program());
        positionLocation_ = glGetAttribLocation(shader_->program(), "in_Position");
        checkError(__FILE__, __LINE__);
        texCoordLocation_ = glGetAttribLocation(shader_->program(), "in_TexCoord");
        checkError(__FILE__, __LINE__);
        samplerLocation_ = glGetUniformLocation(shader_->program(), "tex");
        checkError(__FILE__, __LINE__);
        glUseProgram(0);
    }
    // This must run before the first update with graphics, because it allocates the texture's
    // storage and uploadRegion can only replace pixels inside existing storage.
    clear();
}

// Also guards the arithmetic of the callers: for a tile inside the layout, tx * tileWidth_ stays
// below the frame width that init has limited. Before init the layout is 0 by 0, so every tile is
// refused.
void ScreenRenderer::checkTile(int32_t tx, int32_t ty) const
{
    if (tx < 0 || ty < 0 || tx >= tilesAcross_ || ty >= tilesDown_)
        throw std::out_of_range("Tile outside the frame of the screen renderer");
}

// Position and size are in pixels of the whole frame. The data must be tightly packed in the
// frame's pixel format and type.
void ScreenRenderer::uploadRegion(int32_t x, int32_t y, int32_t width, int32_t height, const void* data)
{
    glBindTexture(GL_TEXTURE_2D, texture_);
    checkError(__FILE__, __LINE__);
    {
        // The block restores the alignment before the check below can throw. An error of the
        // upload stays flagged until that check reads it.
        UnpackAlignment alignment;
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, pixelFormat_, pixelType_, data);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    checkError(__FILE__, __LINE__);
}

void ScreenRenderer::copyToHost(int32_t x, int32_t y, int32_t width, int32_t height, const void* data)
{
    const size_t rowEntries = size_t(width) * channelCount_;
    for (int32_t r = 0; r < height; ++r) {
        const size_t source = size_t(r) * rowEntries;
        // Rows are tight in the source but a frame width apart in the target. In an RGB frame 128
        // pixels wide, row 1 of a region at x 64, y 32 starts at (33 * 128 + 64) * 3 = 12864.
        const size_t target = (size_t(y + r) * frameWidth_ + size_t(x)) * channelCount_;
        if (pixelType_ == GL_FLOAT)
            std::memcpy(&floatFrame_[target], static_cast<const float*>(data) + source,
                        rowEntries * sizeof(float));
        else
            std::memcpy(&byteFrame_[target], static_cast<const uint8_t*>(data) + source, rowEntries);
    }
}

// Takes pixels in the frame's own format. With neither graphics nor dumping, only the tile
// position is checked and the data is not read.
void ScreenRenderer::updateTile(int32_t tx, int32_t ty, const void* data)
{
    checkTile(tx, ty);
    if (!noGraphics_)
        uploadRegion(tx * tileWidth_, ty * tileHeight_, tileWidth_, tileHeight_, data);
    else if (dump_)
        copyToHost(tx * tileWidth_, ty * tileHeight_, tileWidth_, tileHeight_, data);
}

// stride is the number of floats from one pixel to the next: 4 for colour, whose fourth value is
// ignored, or 1 for gray. The result goes to conversion_ and is overwritten by the next float
// tile.
void ScreenRenderer::convertTile(const float* values, float scale, int stride)
{
    if (pixelFormat_ != GL_RGBA || pixelType_ != GL_UNSIGNED_BYTE)
        throw std::runtime_error("Float tiles need a GL_RGBA frame of GL_UNSIGNED_BYTE pixels");
    const size_t count = size_t(tileWidth_) * size_t(tileHeight_);
    for (size_t i = 0; i < count; ++i) {
        const float* pixel = values + i * size_t(stride);
        // With stride 1 the single value fills all three channels. The added 0.5 rounds to
        // nearest: 0.5 at scale 255 becomes 127.5 + 0.5 = 128.
        for (int k = 0; k < 3; ++k)
            conversion_[4 * i + k] = toByte(scale * pixel[stride == 1 ? 0 : k] + 0.5f);
        conversion_[4 * i + 3] = 255;
    }
}

void ScreenRenderer::updateFloatTile(int32_t tx, int32_t ty, const float* values, float scale, int stride)
{
    checkTile(tx, ty);
    // Nobody would read the result, so the conversion is skipped, and with it the format check.
    if (noGraphics_ && !dump_)
        return;
    convertTile(values, scale, stride);
    if (!noGraphics_)
        uploadRegion(tx * tileWidth_, ty * tileHeight_, tileWidth_, tileHeight_, conversion_.data());
    else
        copyToHost(tx * tileWidth_, ty * tileHeight_, tileWidth_, tileHeight_, conversion_.data());
}

void ScreenRenderer::updateTileRGB(int32_t tx, int32_t ty, const float* values, float scale)
{
    updateFloatTile(tx, ty, values, scale, 4);
}

void ScreenRenderer::updateTileGray(int32_t tx, int32_t ty, const float* values, float scale)
{
    updateFloatTile(tx, ty, values, scale, 1);
}

// Expects rows that run across the whole frame, not tile after tile.
void ScreenRenderer::updateTexture(const void* data)
{
    if (!noGraphics_)
        uploadRegion(0, 0, int32_t(frameWidth_), int32_t(frameHeight_), data);
    else if (dump_)
        copyToHost(0, 0, int32_t(frameWidth_), int32_t(frameHeight_), data);
}

// Finds the largest centred rectangle with the frame's proportions. A 200 by 100 frame on an 800
// by 300 surface is limited by height and gets 600 by 300 at x 100; on 400 by 400 it is limited by
// width and gets 400 by 200 at y 100. Frame and surface sizes must not be 0, which render ensures,
// as they are divisors.
void ScreenRenderer::fitViewport(uint32_t frameWidth, uint32_t frameHeight, int32_t surfaceWidth,
                                 int32_t surfaceHeight, int32_t viewport[4])
{
    const float a = float(frameWidth) / float(frameHeight);
    const float s = float(surfaceWidth) / float(surfaceHeight);
    const float w = float(surfaceWidth);
    const float h = float(surfaceHeight);
    if (s >= a) {
        viewport[0] = int32_t((w - h * a) / 2.0f);
        viewport[1] = 0;
        viewport[2] = int32_t(h * a);
        viewport[3] = surfaceHeight;
    } else {
        viewport[0] = 0;
        viewport[1] = int32_t((h - w / a) / 2.0f);
        viewport[2] = surfaceWidth;
        viewport[3] = int32_t(w / a);
    }
}

// Without graphics the surface size is unused, and each call writes one file if dumping is on.
// With graphics the dump setting has no effect.
void ScreenRenderer::render(int32_t surfaceWidth, int32_t surfaceHeight)
{
    if (noGraphics_) {
        if (dump_)
            writeDump();
        return;
    }

    // Clearing is not limited by the viewport, so the bars beside a fitted frame come out black.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    checkError(__FILE__, __LINE__);
    glClear(GL_COLOR_BUFFER_BIT);
    checkError(__FILE__, __LINE__);
    glViewport(0, 0, surfaceWidth, surfaceHeight);
    checkError(__FILE__, __LINE__);

    // An empty surface or frame has nothing to fit.
    if (surfaceWidth > 0 && surfaceHeight > 0 && frameWidth_ > 0 && frameHeight_ > 0 && shader_) {
        int32_t viewport[4];
        fitViewport(frameWidth_, frameHeight_, surfaceWidth, surfaceHeight, viewport);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        checkError(__FILE__, __LINE__);

        glUseProgram(shader_->program());
        glActiveTexture(GL_TEXTURE0);
        checkError(__FILE__, __LINE__);
        glBindTexture(GL_TEXTURE_2D, texture_);
        checkError(__FILE__, __LINE__);
        // A sampler takes the index of a texture unit, not a texture name; 0 matches GL_TEXTURE0
        // above.
        glUniform1i(samplerLocation_, 0);
        checkError(__FILE__, __LINE__);

        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        // With a buffer bound, the last argument is a byte offset into it: 0 for the position and
        // 12 for the texture coordinates. The buffer must therefore be bound before these calls.
        glVertexAttribPointer(GLuint(positionLocation_), 3, GL_FLOAT, GL_FALSE, vertexStride_, nullptr);
        glEnableVertexAttribArray(GLuint(positionLocation_));
        glVertexAttribPointer(GLuint(texCoordLocation_), 2, GL_FLOAT, GL_FALSE, vertexStride_,
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(GLuint(texCoordLocation_));

        glDrawArrays(GL_TRIANGLES, 0, 6);
        glDisableVertexAttribArray(GLuint(positionLocation_));
        glDisableVertexAttribArray(GLuint(texCoordLocation_));
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // Blocks until the drawing is complete, also when only the clear was done.
    glFinish();
}

void ScreenRenderer::writeDump()
{
    char number[16];
    // Four digits are a minimum: 7 gives 0007 and 10000 keeps all five. The longest int32_t value
    // needs 11 characters, which fits with the terminator.
    std::snprintf(number, sizeof(number), "%04d", int(g_dumpCounter));
    const std::string name = prefix_ + "_" + number + ".png";

    PNG::Image image(int32_t(frameWidth_), int32_t(frameHeight_), PNG::Image::RGBA);
    uint8_t* out = image.data();
    const size_t pixels = size_t(frameWidth_) * size_t(frameHeight_);
    const uint32_t n = channelCount_;
    for (size_t i = 0; i < pixels; ++i) {
        for (int k = 0; k < 3; ++k) {
            // A one-channel frame has a single entry per pixel, which is repeated for red, green
            // and blue.
            const size_t entry = i * n + (n == 1 ? 0 : size_t(k));
            // Float entries are scaled from the range 0 to 1 and truncated, so 0.5 becomes 127;
            // bytes are copied unchanged.
            out[4 * i + k] = pixelType_ == GL_FLOAT ? toByte(floatFrame_[entry] * 255.0f) : byteFrame_[entry];
        }
        // Alpha is kept only from RGBA bytes; every other frame is written opaque.
        out[4 * i + 3] = (n == 4 && pixelType_ != GL_FLOAT) ? byteFrame_[i * 4 + 3] : 255;
    }
    PNG::save(image, folder_ + "/" + name, false);
    // Counting after the save means that a save that throws does not use up its number.
    ++g_dumpCounter;
}

void ScreenRenderer::clear()
{
    if (noGraphics_) {
        std::fill(floatFrame_.begin(), floatFrame_.end(), 0.0f);
        std::fill(byteFrame_.begin(), byteFrame_.end(), uint8_t(0));
        return;
    }
    // With graphics, tiles go straight to the texture and the host frame keeps the zeros from
    // init, so uploading it blanks the picture. The call also defines the texture's size and
    // format.
    const void* data = nullptr;
    if (pixelType_ == GL_FLOAT)
        data = floatFrame_.data();
    else if (pixelType_ == GL_UNSIGNED_BYTE)
        data = byteFrame_.data();
    glBindTexture(GL_TEXTURE_2D, texture_);
    checkError(__FILE__, __LINE__);
    {
        UnpackAlignment alignment;
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(pixelFormat_), GLsizei(frameWidth_), GLsizei(frameHeight_), 0,
                     pixelFormat_, pixelType_, data);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    checkError(__FILE__, __LINE__);
}

int32_t ScreenRenderer::dumpCounter()
{
    return g_dumpCounter;
}

// The next dump of any presenter takes exactly this number.
void ScreenRenderer::setDumpCounter(int32_t value)
{
    g_dumpCounter = value;
}

// Treats the picture as a frame of one tile. The presenter needs its setup call beforehand, since
// init acts on the mode chosen there.
void showPicture(ScreenRenderer& presenter, const PNG::Image& picture)
{
    uint32_t pixelFormat = GL_RGBA;
    switch (picture.format()) {
    case PNG::Image::RGBA:
        pixelFormat = GL_RGBA;
        break;
    case PNG::Image::RGB:
        pixelFormat = GL_RGB;
        break;
    case PNG::Image::GRAY:
        pixelFormat = GL_LUMINANCE;
        break;
    default:
        // Thrown before init, so the presenter keeps its former frame.
        throw std::runtime_error("A picture without pixels cannot be shown");
    }
    presenter.init(picture.width(), picture.height(), 1, 1, pixelFormat, GL_UNSIGNED_BYTE);
    presenter.updateTile(0, 0, picture.pixels());
}

} // namespace gl
} // namespace qx
