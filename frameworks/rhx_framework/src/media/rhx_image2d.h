#pragma once
// The engine's second, simpler image family: one 2D picture (Image2D) or the
// six faces of a cube map (ImageCube), each with its format row of the pixel
// format table. Pictures are found in the engine data folder like RHX::Image
// finds them (".pvr", ".astc", ".png" in this order; no ".raw") and decoded
// by the same decoders, with two differences: a PVR version 2 DXT1 picture
// is always format 17 with the file's alpha flag 0x8000 kept in m_alphaFlag,
// and of the PVR version 3 formats only ETC1 (6), DXT1 (7), ETC2 RGB (22)
// and ETC2 RGBA (23) are known (any other gives format 0, never sRGB).
//
// A file that exists but cannot be decoded makes Load false with one log
// line naming it; the image then holds no data.

#include <rhx/rhx_image.h>

#include <cstdint>
#include <string>

namespace RHX {

class ImageBase {
public:
    virtual ~ImageBase() = default;
    // An operation for a graphics back end; the engine's images do nothing.
    virtual void Apply(std::int32_t first, std::int32_t second) = 0;
    // Whether the picture changes on its own (never, here).
    virtual bool IsDynamic() const { return false; }

    // Sets the format and its row of the pixel format table (null for a
    // format without a row).
    void SetFormat(std::int32_t format);
    const PixelFormatRow* GetFormatInfo() const { return m_formatInfo; }
    // The format row's block, 1 x 1 without a row.
    std::uint32_t BlockWidth() const;
    std::uint32_t BlockHeight() const;

    std::uint32_t m_reserved = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_format = 5;
    std::uint32_t m_mipCount = 0;
    bool m_dirty = false;

protected:
    ImageBase();

private:
    const PixelFormatRow* m_formatInfo = nullptr;
};

class Image2D : public ImageBase {
public:
    Image2D() = default;
    ~Image2D() override;
    Image2D(const Image2D&) = delete;
    Image2D& operator=(const Image2D&) = delete;

    void Apply(std::int32_t, std::int32_t) override {}

    bool Load(const char* name);
    // An uncompressed BMP (8, 24 or 32 bits) opened at path as it is.
    bool ReadBMP(const char* path, bool flip);
    // A square RGB888 picture of side size (a power of two, at least 1)
    // with every mip level down to 1 x 1; each texel of level k holds red
    // value, green k and blue the number of levels. False for another size.
    bool MakeMipPattern(std::uint8_t value, std::uint32_t size);

    // Level 0 turned into another format, mip count 0; false (unchanged)
    // for another source format or data too short for the picture.
    // ETC1 to RGB888 or RGB565; RGB888 or I8 to RGBA8888.
    bool ConvertETC1ToRGB888();
    bool ConvertETC1ToRGB565();
    bool ConvertToRGBA8888();

    // New zeroed data of size bytes (false, no data, when it cannot be
    // allocated), or data allocated with new[] taken over.
    bool Allocate(std::uint64_t size);
    void Adopt(std::uint8_t* data, std::uint64_t size);
    void FreeData();

    // As RHX::Image::GetMipLevel and GetMipData, with the format row's block.
    bool GetMipLevel(std::uint32_t level, std::uint8_t*& data, std::uint64_t& size, std::uint32_t& width,
                     std::uint32_t& height, std::uint64_t& rowBytes) const;
    std::uint8_t* GetMipData(std::uint32_t level) const;

    std::string m_name;
    std::uint64_t m_dataSize = 0;
    std::uint8_t* m_data = nullptr;
    // Set by the conversions.
    bool m_converted = false;
    bool m_alphaFlag = false;

private:
    // Takes an RHX::Image's picture (format, sides, mips, data).
    void Take(Image& image);
    MipPicture MipView() const;
};

// The six faces name_8515 .. name_851a (+X, -X, +Y, -Y, +Z, -Z), each read as
// an Image2D. All faces share the format and sides of the first.
class ImageCube : public ImageBase {
public:
    static constexpr int kFaces = 6;

    ImageCube() = default;
    ~ImageCube() override;
    ImageCube(const ImageCube&) = delete;
    ImageCube& operator=(const ImageCube&) = delete;

    void Apply(std::int32_t, std::int32_t) override {}

    // False at the first face that cannot be loaded ("ERROR: file not
    // found=<formed name>") or that differs from the first face; no face
    // data is kept then.
    bool Load(const char* name);
    // Every face's level 0 from ETC1 to RGB888, mip count 0.
    bool ConvertETC1ToRGB888();
    void FreeData();

    std::string m_faceNames[kFaces];
    std::uint8_t* m_faceData[kFaces] = {};
    std::uint64_t m_faceSize[kFaces] = {};
};

} // namespace RHX
