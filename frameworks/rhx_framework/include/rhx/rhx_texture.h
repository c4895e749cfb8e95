#pragma once
// Engine textures: a picture (RHX::Image) or a video (RHX::TheoraVideo) with
// the sampling settings a graphics back end needs. The back end is a
// subclass: Bind, Commit, Release, SetVideoTime and GetHandle are its work,
// and its Release frees the source (the base class owns neither source).
//
// RHX::TextureFactory::LoadTexture loads a picture (kind 2 single, 3 array,
// 4 cube map, 5 3D), has the subclass's Create wrap it, applies the load
// flags and commits it; a picture that cannot be loaded gives null and no
// texture.
//
// RHX::DecodeImage makes an uncompressed copy of an ETC1 picture (to RGB888,
// RGBA8888 or RGB565) or widens RGB888 to RGBA8888; any other pair, a
// source whose data is shorter than its layers or whose layers overlap, or
// sides whose sizes overflow 64 bits, gives an image without data. So the
// copy is never more than 8 times the source's data.

#include <rhx/rhx_image.h>
#include <rhx/rhx_math.h>

#include <cstdint>
#include <string>

namespace RHX {

class TheoraVideo;

enum TextureType : std::int32_t { kTextureNone = 0, kTextureVideo = 6 };

// Load flags of TextureFactory::LoadTexture.
enum TextureLoadFlag : std::int32_t {
    kTextureNearest = 0x02,    // m_filterMin and m_filterMag 1 instead of 2
    kTextureMipNearest = 0x04, // m_filterMip 3 instead of 2
    kTextureClamp = 0x08,      // every wrap 1 (clamp) instead of 2 (repeat)
    kTextureSRGB = 0x20,
    kTextureAnisotropic = 0x40,
};

class Texture {
public:
    Texture();
    // Type: the image's kind when it is 1 to 5, else 0.
    Texture(Image* image, bool createFlag);
    Texture(Image* image, std::int32_t type, bool createFlag);
    Texture(TheoraVideo* video, bool createFlag);
    virtual ~Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    virtual int Bind(int unit) = 0;
    virtual int Commit() = 0;
    virtual int Release() = 0;
    virtual int SetVideoTime(float seconds) = 0;
    virtual unsigned GetHandle() = 0;

    // Decodes the video up to seconds unless it is already there; true when
    // a new frame was decoded.
    bool UpdateVideo(float seconds);
    // Releases the current source (the subclass's Release) and takes image.
    void SetImage(Image* image);
    void SetImage(Image* image, std::int32_t type);

    std::string m_name;
    // The time the video was last brought to; below any real time at first.
    float m_videoTime = -1.0f;
    TheoraVideo* m_video = nullptr;
    Image* m_image = nullptr;
    std::int32_t m_type = kTextureNone;
    bool m_anisotropic = false;
    std::int32_t m_filterMin = 2;
    std::int32_t m_filterMag = 2;
    std::int32_t m_filterMip = 2;
    std::int32_t m_wrapS = 2;
    std::int32_t m_wrapT = 2;
    std::int32_t m_wrapR = 2;
    Vector3D m_scale{1.0f, 1.0f, 1.0f};
    bool m_createFlag = false;
    bool m_noCommit = false;
    bool m_srgb = false;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
};

class TextureFactory {
public:
    virtual ~TextureFactory() = default;
    // Wraps image (which the texture's Release frees); never null.
    virtual Texture* Create(Image* image, bool createFlag) = 0;

    // Null, with the image deleted, when the picture cannot be loaded or the
    // kind is not 2 to 5.
    Texture* LoadTexture(int kind, const char* name, int flags);
};

Image* DecodeImage(const Image& source, int targetFormat);

} // namespace RHX
