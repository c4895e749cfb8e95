/*
 * Loads single pictures and six-face cube maps from image files, fills a mip test pattern, and
 * turns level 0 of a few formats into RGB888, RGB565 or RGBA8888. In Image2D::Load a decoder fills
 * a temporary Image, whose pixel array Take then moves into the object; a cube map loads six
 * Image2D objects and takes over their arrays once they all match. Pixel arrays are owned and come
 * from new[], so a conversion writes a fresh array and releases the old one only afterwards. The
 * format changes through SetFormat, which keeps the table row, and so the block size used for mip
 * lookups, in step with it.
 */
#include "media/rhx_image2d.h"

#include "media/rhx_etc1.h"
#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>
#include "base/rhx_sizes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace RHX {

namespace {

constexpr std::int32_t kRGB888 = 5, kRGBA8888 = 7, kRGB565 = 8, kETC1 = 14, kI8 = 30;

// Assembles the value byte by byte, so host byte order and alignment do not matter. It checks no
// bounds: the caller must know that four bytes are there.
std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// A PVR file read for the second family: version 2 keeps DXT1 at 17 and the
// alpha flag apart; version 3 knows ETC1, DXT1, ETC2 RGB and ETC2 RGBA only.
bool ParsePVRForImage2D(const std::vector<std::uint8_t>& bytes, Image& image, bool& alphaFlag,
                        std::string& error)
{
    alphaFlag = false;
    if (!ParsePVR(bytes.data(), bytes.size(), image, error))
        return false;
    // The tag at offset 44 tells version 2 from version 3. The header is read here only after
    // ParsePVR has accepted the bytes.
    if (Le32(bytes.data() + 44) == 0x21525650) {
        alphaFlag = (Le32(bytes.data() + 16) & 0x8000) != 0;
        if (image.m_format == 18)
            image.m_format = 17;
    } else if (image.m_format != 14 && image.m_format != 15 && image.m_format != 16 && image.m_format != 17) {
        // Not a failure: the picture still loads, but SetFormat finds no row for format 0 and the
        // block becomes 1 x 1.
        image.m_format = 0;
    }
    image.m_srgb = false;
    return true;
}

// The trailing parentheses zero the bytes. Null means the allocation failed or the size does not
// fit size_t, which can happen where size_t has 32 bits.
std::uint8_t* NewBytes(std::uint64_t size)
{
    return size <= std::uint64_t(SIZE_MAX) ? new (std::nothrow) std::uint8_t[std::size_t(size)]() : nullptr;
}

} // namespace

// Looks up the row of the default format, so that m_formatInfo agrees with m_format before
// anything is loaded.
ImageBase::ImageBase()
{
    SetFormat(m_format);
}

// Searches the table up to its closing row, whose format is 0; asking for format 0 therefore gives
// a null row.
void ImageBase::SetFormat(std::int32_t format)
{
    m_format = std::uint32_t(format);
    m_formatInfo = nullptr;
    for (const PixelFormatRow* row = PixelFormatInfo; row->format != 0; ++row)
        if (row->format == format) {
            m_formatInfo = row;
            break;
        }
}

std::uint32_t ImageBase::BlockWidth() const
{
    return m_formatInfo ? m_formatInfo->blockWidth : 1;
}

std::uint32_t ImageBase::BlockHeight() const
{
    return m_formatInfo ? m_formatInfo->blockHeight : 1;
}

Image2D::~Image2D()
{
    delete[] m_data;
}

void Image2D::FreeData()
{
    delete[] m_data;
    m_data = nullptr;
    m_dataSize = 0;
}

// The old data goes first, so a failed allocation leaves the image empty rather than with its
// former picture.
bool Image2D::Allocate(std::uint64_t size)
{
    FreeData();
    m_data = NewBytes(size);
    if (!m_data)
        return false;
    m_dataSize = size;
    return true;
}

// Frees the current array before storing the new one, so data must not be the array the image
// already holds.
void Image2D::Adopt(std::uint8_t* data, std::uint64_t size)
{
    FreeData();
    m_data = data;
    m_dataSize = data ? size : 0;
}

void Image2D::Take(Image& image)
{
    SetFormat(image.m_format);
    m_width = image.m_width;
    m_height = image.m_height;
    m_mipCount = image.m_mipCount;
    const std::uint64_t size = image.GetSize();
    Adopt(image.GetData(), size);
    // The array now belongs to this object; clearing the source keeps the temporary Image from
    // holding it as well.
    image.m_ptrUint8 = nullptr;
    image.m_size = 0;
}

// The first candidate that exists decides the result: if it cannot be decoded, the later
// extensions are not tried. When no candidate exists, the result is false without a log line from
// here.
bool Image2D::Load(const char* name)
{
    FreeData();
    m_alphaFlag = false;
    m_converted = false;
    if (!name || !*name)
        return false;
    m_name = name;
    for (const char* extension : {".pvr", ".astc", ".png"}) {
        const std::string candidate = ImageCandidate(m_name, extension);
        if (!File::Exists(candidate))
            continue;
        Image image;
        std::string error;
        bool ok = false;
        // ".pvr" and ".png" share their first letter, so the second one is tested too; ".astc" is
        // known by its first letter alone.
        if (extension[1] == 'p' && extension[2] == 'v') {
            ok = ParsePVRForImage2D(ImageFileBytes(candidate), image, m_alphaFlag, error);
        } else if (extension[1] == 'a') {
            // The chain reader logs its own failures.
            ok = ReadASTC(image, candidate);
            error = "ASTC chain incomplete";
        } else {
            const std::vector<std::uint8_t> bytes = ImageFileBytes(candidate);
            ok = DecodePNG(bytes.data(), bytes.size(), image, error);
        }
        if (!ok) {
            EngineLog("ERROR: cannot read image=%s: %s", candidate.c_str(), error.c_str());
            return false;
        }
        Take(image);
        return true;
    }
    return false;
}

bool Image2D::ReadBMP(const char* path, bool flip)
{
    FreeData();
    Image image;
    // The qualification is needed because the member of the same name hides the free function.
    if (!RHX::ReadBMP(image, path, flip))
        return false;
    m_name = path;
    Take(image);
    return true;
}

// For size 4 the sides are 4, 2 and 1: three levels, (16 + 4 + 1) * 3 = 63 bytes, blue 3 in each
// texel and a mip count of 2. Zero is refused separately because it would pass the power-of-two
// test.
bool Image2D::MakeMipPattern(std::uint8_t value, std::uint32_t size)
{
    if (size == 0 || (size & (size - 1)) != 0)
        return false;
    std::uint32_t levels = 1;
    std::uint64_t total = 0;
    for (std::uint32_t side = size; side > 1; side /= 2)
        ++levels;
    for (std::uint32_t k = 0; k < levels; ++k)
        total += std::uint64_t(size >> k) * (size >> k) * 3;
    if (!Allocate(total))
        return false;
    // Levels lie back to back, largest first, which is the order GetMipLevelOf walks through.
    std::uint8_t* texel = m_data;
    for (std::uint32_t k = 0; k < levels; ++k)
        for (std::uint64_t i = 0; i < std::uint64_t(size >> k) * (size >> k); ++i) {
            *texel++ = value;
            *texel++ = std::uint8_t(k);
            *texel++ = std::uint8_t(levels);
        }
    SetFormat(kRGB888);
    m_width = m_height = size;
    // The mip count leaves out level 0.
    m_mipCount = levels - 1;
    return true;
}

bool Image2D::ConvertETC1ToRGB888()
{
    if (m_format != std::uint32_t(kETC1) || !m_data || ETC1BlockBytes(m_width, m_height) > m_dataSize)
        return false;
    const std::uint64_t size = std::uint64_t(m_width) * m_height * 3;
    std::uint8_t* out = NewBytes(size);
    if (!out)
        return false;
    // Decodes into a separate array, since Adopt frees the ETC1 source. Only level 0 is decoded,
    // hence the mip count of 0 below.
    ETC1DecodeRGB888(m_width, m_height, m_data, out);
    Adopt(out, size);
    SetFormat(kRGB888);
    m_mipCount = 0;
    m_converted = true;
    return true;
}

bool Image2D::ConvertETC1ToRGB565()
{
    if (m_format != std::uint32_t(kETC1) || !m_data || ETC1BlockBytes(m_width, m_height) > m_dataSize)
        return false;
    const std::uint64_t texels = std::uint64_t(m_width) * m_height;
    auto* out = new (std::nothrow) std::uint16_t[std::size_t(texels)]();
    if (!out)
        return false;
    ETC1DecodeRGB565(m_width, m_height, m_data, out);
    // The decoder writes 16-bit texels, but m_data is released as an array of bytes, so the result
    // is copied into an array allocated as bytes.
    auto* bytes = NewBytes(texels * 2);
    if (!bytes) {
        delete[] out;
        return false;
    }
    std::memcpy(bytes, out, std::size_t(texels * 2));
    delete[] out;
    Adopt(bytes, texels * 2);
    SetFormat(kRGB565);
    m_mipCount = 0;
    m_converted = true;
    return true;
}

bool Image2D::ConvertToRGBA8888()
{
    const std::uint64_t texels = std::uint64_t(m_width) * m_height;
    const std::uint32_t from = m_format;
    // Zero marks a source format that cannot be converted and is refused below.
    const std::uint64_t texelBytes = from == std::uint32_t(kRGB888) ? 3 : from == std::uint32_t(kI8) ? 1 : 0;
    std::uint64_t need = 0;
    if (!texelBytes || !m_data || !MulSize(texels, texelBytes, need) || need > m_dataSize)
        return false;
    std::uint8_t* out = NewBytes(texels * 4);
    if (!out)
        return false;
    for (std::uint64_t i = 0; i < texels; ++i) {
        const std::uint8_t* in = m_data + i * texelBytes;
        out[i * 4 + 0] = in[0];
        // An I8 texel has one byte, so index 0 is read for all three colours: 90 becomes 90, 90,
        // 90, 255.
        out[i * 4 + 1] = in[texelBytes == 3 ? 1 : 0];
        out[i * 4 + 2] = in[texelBytes == 3 ? 2 : 0];
        out[i * 4 + 3] = 255;
    }
    Adopt(out, texels * 4);
    SetFormat(kRGBA8888);
    m_mipCount = 0;
    m_converted = true;
    return true;
}

bool Image2D::GetMipLevel(std::uint32_t level, std::uint8_t*& data, std::uint64_t& size, std::uint32_t& width,
                          std::uint32_t& height, std::uint64_t& rowBytes) const
{
    return GetMipLevelOf(MipView(), level, data, size, width, height, rowBytes);
}

std::uint8_t* Image2D::GetMipData(std::uint32_t level) const
{
    return GetMipDataOf(MipView(), level);
}

// The view borrows m_data and is built anew for each lookup; a pointer obtained through it ends
// with the next FreeData, Allocate or Adopt.
MipPicture Image2D::MipView() const
{
    return {m_data,       m_dataSize,   m_width, m_height, m_mipCount, std::int32_t(m_format),
            BlockWidth(), BlockHeight()};
}

ImageCube::~ImageCube()
{
    FreeData();
}

// Nulling the pointers lets it run repeatedly, as when Load is followed by the destructor.
void ImageCube::FreeData()
{
    for (int f = 0; f < kFaces; ++f) {
        delete[] m_faceData[f];
        m_faceData[f] = nullptr;
        m_faceSize[f] = 0;
    }
}

bool ImageCube::Load(const char* name)
{
    FreeData();
    if (!name || !*name)
        return false;
    // The faces own their data until all six have passed, so an early return releases whatever was
    // loaded.
    Image2D faces[kFaces];
    for (int f = 0; f < kFaces; ++f) {
        char number[16];
        std::snprintf(number, sizeof(number), "_%0x.bmp", 0x8515 + f);
        m_faceNames[f] = std::string(name) + number;
        if (!faces[f].Load(m_faceNames[f].c_str())) {
            EngineLog("ERROR: file not found=%s", m_faceNames[f].c_str());
            return false;
        }
        if (f > 0 && (faces[f].m_format != faces[0].m_format || faces[f].m_width != faces[0].m_width ||
                      faces[f].m_height != faces[0].m_height)) {
            EngineLog("ERROR: faces of a cube map contain images of different size or format( %u vs. %u): %s",
                      unsigned(faces[f].m_format), unsigned(faces[0].m_format), m_faceNames[f].c_str());
            return false;
        }
    }
    SetFormat(std::int32_t(faces[0].m_format));
    m_width = faces[0].m_width;
    m_height = faces[0].m_height;
    m_mipCount = faces[0].m_mipCount;
    for (int f = 0; f < kFaces; ++f) {
        m_faceData[f] = faces[f].m_data;
        m_faceSize[f] = faces[f].m_dataSize;
        // Without this the local face would delete the array the cube has just taken.
        faces[f].m_data = nullptr;
        faces[f].m_dataSize = 0;
    }
    return true;
}

// Works in two passes: all faces are checked and decoded before the first one is replaced, so a
// failure leaves the cube as it was.
bool ImageCube::ConvertETC1ToRGB888()
{
    if (m_format != std::uint32_t(kETC1))
        return false;
    const std::uint64_t need = ETC1BlockBytes(m_width, m_height);
    for (int f = 0; f < kFaces; ++f)
        if (!m_faceData[f] || m_faceSize[f] < need)
            return false;
    const std::uint64_t size = std::uint64_t(m_width) * m_height * 3;
    // Starts as nulls so that the cleanup loop can delete entries not yet allocated.
    std::uint8_t* out[kFaces] = {};
    for (int f = 0; f < kFaces; ++f) {
        out[f] = NewBytes(size);
        if (!out[f]) {
            for (std::uint8_t* done : out)
                delete[] done;
            return false;
        }
        ETC1DecodeRGB888(m_width, m_height, m_faceData[f], out[f]);
    }
    for (int f = 0; f < kFaces; ++f) {
        delete[] m_faceData[f];
        m_faceData[f] = out[f];
        m_faceSize[f] = size;
    }
    SetFormat(kRGB888);
    m_mipCount = 0;
    return true;
}

} // namespace RHX
