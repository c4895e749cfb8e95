/*
 * Wraps images and videos as textures and makes uncompressed copies of images. The factory reads
 * an Image of the asked kind, hands it to a Texture, turns flag bits into sampler settings and
 * commits last. A texture over a video has no pixels of its own here: UpdateVideo passes the
 * wanted time to the video and reports whether a new frame came out. DecodeImage stands apart and
 * works on Image objects alone.
 */
#include <rhx/rhx_texture.h>

#include "media/rhx_etc1.h"
#include "base/rhx_sizes.h"
#include <rhx/rhx_theora.h>

namespace RHX {

namespace {

// A kind from kImage1D to kImage3D is handed back unchanged as the texture type, so the two sets
// of constants must keep the same numbers.
std::int32_t TypeOfKind(std::int32_t kind)
{
    return kind >= kImage1D && kind <= kImage3D ? kind : kTextureNone;
}

} // namespace

Texture::Texture() = default;

Texture::Texture(Image* image, bool createFlag) : Texture(image, TypeOfKind(image->GetKind()), createFlag) {}

// The image must not be null. Width and height are copied here, so a later change to the image's
// size is not seen until SetImage is called.
Texture::Texture(Image* image, std::int32_t type, bool createFlag)
    : m_name(image->m_name), m_image(image), m_type(type), m_createFlag(createFlag),
      m_width(std::int32_t(image->GetWidth())), m_height(std::int32_t(image->GetHeight()))
{
}

Texture::Texture(TheoraVideo* video, bool createFlag)
    : m_name(video->GetName()), m_video(video), m_type(kTextureVideo), m_createFlag(createFlag),
      m_width(video->GetWidth()), m_height(video->GetHeight())
{
}

bool Texture::UpdateVideo(float seconds)
{
    // A second call with exactly the same time returns false without decoding, so a new frame is
    // reported once even if several users ask for it.
    if (!m_video || seconds == m_videoTime)
        return false;
    m_videoTime = seconds;
    m_video->DecodeUntil(seconds, false);
    // The result is 1 for a new frame, 0 when the earlier one still stands and -1 when nothing has
    // been decoded, so only 1 calls for an upload.
    return m_video->GetLastResult() > 0;
}

void Texture::SetImage(Image* image)
{
    SetImage(image, m_type);
}

void Texture::SetImage(Image* image, std::int32_t type)
{
    // Must run first, while the members still describe the old image.
    Release();
    m_image = image;
    m_type = type;
    m_name = image->m_name;
    m_width = std::int32_t(image->GetWidth());
    m_height = std::int32_t(image->GetHeight());
}

Texture* TextureFactory::LoadTexture(int kind, const char* name, int flags)
{
    auto* image = new Image;
    bool loaded = false;
    switch (kind) {
    case kImage2D:
        loaded = image->Load(name);
        break;
    case kImage2DArray:
        loaded = image->LoadArray(name);
        break;
    case kImageCube:
        loaded = image->LoadCube(name);
        break;
    case kImage3D:
        loaded = image->Load3D(name);
        break;
    // A kind without a case, kImage1D among them, leaves loaded false and ends in null just like a
    // failed read.
    default:
        break;
    }
    if (!loaded) {
        delete image;
        return nullptr;
    }
    Texture* texture = Create(image, true);
    if (flags & kTextureNearest)
        texture->m_filterMin = texture->m_filterMag = 1;
    if (flags & kTextureMipNearest)
        texture->m_filterMip = 3;
    if (flags & kTextureClamp)
        texture->m_wrapS = texture->m_wrapT = texture->m_wrapR = 1;
    if (flags & kTextureSRGB)
        texture->m_srgb = true;
    if (flags & kTextureAnisotropic)
        texture->m_anisotropic = true;
    // Comes after the flags so that the filter, wrap and colour settings are in place when the
    // texture is committed.
    texture->Commit();
    return texture;
}

// The caller owns the result, which is not null even when nothing could be decoded. For an
// unhandled pair of formats, or data that does not fit, it keeps the source's format and an m_size
// of 0.
Image* DecodeImage(const Image& source, int targetFormat)
{
    auto* out = new Image;
    out->m_name = source.m_name;
    out->m_kind = source.m_kind;
    out->m_format = source.m_format;
    out->m_width = source.m_width;
    out->m_height = source.m_height;
    out->m_depth = source.m_depth;
    out->m_mipCount = source.m_mipCount;
    out->m_blockWidth = source.m_blockWidth;
    out->m_blockHeight = source.m_blockHeight;
    out->m_size = 0;
    out->m_rowPitch = source.m_rowPitch;
    out->m_sliceSize = source.m_sliceSize;

    const std::uint64_t width = source.m_width, height = source.m_height, layers = source.m_depth;
    std::uint64_t pixelBytes = 0, layerBytes = 0;
    bool sized = true;
    if (source.m_format == 14 && (targetFormat == 5 || targetFormat == 7 || targetFormat == 8)) {
        // Bytes per output pixel: 3 for RGB888, 4 for RGBA8888, 2 for RGB565.
        pixelBytes = targetFormat == 5 ? 3 : targetFormat == 7 ? 4 : 2;
        layerBytes = ETC1BlockBytes(source.m_width, source.m_height);
    } else if (source.m_format == 5 && targetFormat == 7) {
        pixelBytes = 4;
        sized = MulSize(width, height, 3, layerBytes);
    }
    // Every layer must lie inside the source's data, apart from the others,
    // so that the copy is at most 8 times the source's bytes (ETC1 to
    // RGBA8888) whatever its sides claim.
    std::uint64_t lastLayer = 0, end = 0, rowPitch = 0, slice = 0, total = 0;
    // Each product is checked for overflow before it is used. For two 64 x 64 layers of RGB888,
    // layerBytes is 12288; with a slice size of 12288 the last layer starts at 12288 and ends at
    // 24576, which the source must hold.
    const bool fits = sized && pixelBytes && source.GetData() &&
                      (layers <= 1 || source.m_sliceSize >= layerBytes) &&
                      (layers == 0 || (MulSize(layers - 1, source.m_sliceSize, lastLayer) &&
                                       AddSize(lastLayer, layerBytes, end) && end <= source.GetSize())) &&
                      MulSize(width, pixelBytes, rowPitch) && MulSize(rowPitch, height, slice) &&
                      MulSize(slice, layers, total);
    if (fits && out->Allocate(total)) {
        for (std::uint64_t k = 0; k < layers; ++k) {
            // Input layers are stepped by the source's own slice size, which may include padding,
            // while output layers are packed tightly.
            const std::uint8_t* in = source.GetData() + k * source.m_sliceSize;
            std::uint8_t* to = out->GetData() + k * slice;
            if (source.m_format == 5) {
                for (std::uint64_t t = 0; t < width * height; ++t) {
                    to[4 * t] = in[3 * t];
                    to[4 * t + 1] = in[3 * t + 1];
                    to[4 * t + 2] = in[3 * t + 2];
                    to[4 * t + 3] = 255;
                }
            } else if (targetFormat == 5) {
                ETC1DecodeRGB888(source.m_width, source.m_height, in, to);
            } else if (targetFormat == 7) {
                ETC1DecodeRGBA8888(source.m_width, source.m_height, in, to);
            } else {
                ETC1DecodeRGB565(source.m_width, source.m_height, in, reinterpret_cast<std::uint16_t*>(to));
            }
        }
        out->m_format = targetFormat;
        out->m_rowPitch = rowPitch;
        out->m_sliceSize = slice;
        // Only one level per layer was written, so the count copied from the source must not stay.
        out->m_mipCount = 0;
    }
    out->UpdateBlockSize();
    return out;
}

} // namespace RHX
