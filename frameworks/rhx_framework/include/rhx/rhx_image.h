#pragma once
// Engine images: one block of pixel data with its format, size, layer count
// and mip levels, read from the engine data folder.
//
// A picture is named with any extension; the extension only marks where the
// base name ends (from its last "."; a name without "." gets the extension
// appended). Load tries ".pvr", ".astc", ".png" and ".raw" in this order and
// reads the first that exists. Series name_0001, name_0002, ... form 2D
// arrays and 3D images; name_8515 .. name_851a (+X, -X, +Y, -Y, +Z, -Z) form
// cube maps.
//
// Every decoder is pure (bytes in, image or error text out): the file
// readers load a file whole and hand its bytes over. Header sizes are checked
// against the bytes before anything is allocated and computed in 64 bits; a
// failed allocation, a short PVR or ASTC level and any libpng error are
// failures. A short ".raw" picture is zero-filled. Every failure of Load
// logs one line naming the file and leaves the image without data.
//
// Data layout: within one layer, level 0 followed by the further mip levels
// as the file stored them; layers follow each other m_sliceSize apart.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RHX {

enum ImageKind : std::int32_t {
    kImageNone = 0,
    kImage1D = 1,
    kImage2D = 2,
    kImage2DArray = 3,
    kImageCube = 4,
    kImage3D = 5,
};

struct PixelFormatRow {
    std::int32_t format;
    std::uint32_t blockWidth;
    std::uint32_t blockHeight;
    const char* name;
};

// Rows for codes 5-10 and 14-32, ended by the row with code 0.
extern const PixelFormatRow PixelFormatInfo[];

// Bits per pixel of a format code; 0 for codes without a size.
unsigned GetBitsPerPixel(std::int32_t format);

// A picture's data and the fields its mip levels follow from.
struct MipPicture {
    std::uint8_t* data;
    std::uint64_t size;
    std::uint32_t width, height, mipCount;
    std::int32_t format;
    std::uint32_t blockWidth, blockHeight;
};
class Image {
public:
    Image() = default;
    // A 2D picture of one layer, a 2D array, and a free layout. The first
    // two compute the row pitch from the format (DXT1 width x 2, DXT5
    // width x 4, else bits per pixel x width / 8 rounded up) and the slice
    // as height x row pitch. Each allocates slice x layers zeroed bytes (no
    // data when that fails), mip count 0, and takes the format's block size.
    Image(std::uint32_t width, std::uint32_t height, std::int32_t format);
    Image(std::uint32_t width, std::uint32_t height, std::uint32_t layers, std::int32_t format);
    Image(std::uint32_t width, std::uint32_t height, std::uint32_t layers, std::uint64_t rowPitch,
          std::uint64_t sliceSize, std::int32_t kind, std::int32_t format);
    // Every field but the data (sRGB false); the data too with copyData.
    Image(const Image& source, bool copyData);
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // One picture (kind 2D, depth 1). False, without data, when the name is
    // empty, no variant exists or the file cannot be decoded.
    bool Load(const char* name);
    // Series; true when at least one layer (the cube: exactly six) was read.
    bool LoadArray(const char* name);
    bool Load3D(const char* name);
    bool LoadCube(const char* name);
    // Reads count files named pattern(name, first + i) (a printf format with
    // one %s and one integer conversion); count 0x7FFFFFFF counts the files
    // that exist. Returns the number of layers read. An empty name changes
    // nothing.
    std::int32_t LoadSequence(const char* name, const char* pattern, std::uint32_t first, std::int32_t count);

    void FreeData();
    void UpdateBlockSize();

    std::uint8_t* GetData() const { return m_ptrUint8; }
    std::uint64_t GetSize() const { return m_size; }
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    std::uint32_t GetDepth() const { return m_depth; }
    std::int32_t GetKind() const { return m_kind; }
    std::int32_t GetFormat() const { return m_format; }

    // Texel operations on level 0 of every layer, for the uncompressed
    // formats with a texel size (5, 7-10, 30-32). False, changing nothing,
    // for another kind or format, for a picture without texels, or when the
    // layers do not lie inside the data. MirrorX: kinds 1, 2, 3, 5; FlipY: 2, 3, 5; FlipZ (layer order,
    // any format): 3, 5.
    bool MirrorX();
    bool FlipY();
    bool FlipZ();
    // Kinds 2, 4, 5: every 2 x 2 square becomes one texel, channel by
    // channel through combine (default: the sum / 4); odd sides drop their
    // last row or column; sides below 2 are refused.
    using Combine = std::uint8_t (*)(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t);
    bool HalveSize(Combine combine = nullptr);
    // Every texel unpacked and packed in target; false (image unchanged)
    // when target cannot be packed.
    bool ConvertFormat(std::int32_t target);

    // Level 0 .. m_mipCount of layer 0: its bytes, size, sides (at least 1)
    // and row bytes (size / max(height, block height)). Level sizes are
    // max(w, block width) x max(h, block height) x bits per pixel / 8 with w
    // and h halved from level to level. False, with null data and zero
    // sizes, for a level beyond the mip count or one that does not lie
    // inside the data.
    bool GetMipLevel(std::uint32_t level, std::uint8_t*& data, std::uint64_t& size, std::uint32_t& width,
                     std::uint32_t& height, std::uint64_t& rowBytes) const;
    // The start of a level of a square picture (levels without block
    // rounding); the data start for a picture that is not square; null
    // without data or mip levels, or for a level beyond the mip count or the
    // data.
    std::uint8_t* GetMipData(std::uint32_t level) const;

    // Replaces the data with a new zeroed block of size bytes; false (no
    // data) when it cannot be allocated.
    bool Allocate(std::uint64_t size);
    // Takes over data allocated with new[].
    void Adopt(std::uint8_t* data, std::uint64_t size);

    std::string m_name;
    std::uint64_t m_size = 0;
    std::uint64_t m_rowPitch = 0;
    std::uint64_t m_sliceSize = 0;
    std::int32_t m_kind = kImageNone;
    std::int32_t m_format = 0;
    bool m_srgb = false;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_depth = 0;
    std::uint32_t m_mipCount = 0;
    std::uint32_t m_blockWidth = 1;
    std::uint32_t m_blockHeight = 1;
    std::uint8_t* m_ptrUint8 = nullptr;

private:
    MipPicture MipView() const;
};

// Whether a ".pvr", ".astc" or ".png" variant of the name exists.
bool ImageFileExists(const std::string& name);
// name with everything from its last "." replaced by extension.
std::string ImageCandidate(const std::string& name, const char* extension);

// Pure decoders: fill the image from the bytes of one file, or return false
// with a reason in error (the image then holds no data).
bool ParsePVR(const std::uint8_t* data, std::size_t size, Image& image, std::string& error);
bool ParsePVR3(const std::uint8_t* data, std::size_t size, Image& image, std::string& error);
bool DecodePNG(const std::uint8_t* data, std::size_t size, Image& image, std::string& error);
void ParseRAW(const std::uint8_t* data, std::size_t size, Image& image, std::string& error);

// One ASTC file: its header and where its level's bytes lie in it.
struct AstcLevel {
    std::uint32_t blockWidth = 0, blockHeight = 0, blockDepth = 0;
    std::uint32_t width = 0, height = 0, depth = 0;
    std::uint64_t size = 0;
    const std::uint8_t* bytes = nullptr;
};
bool ParseASTC(const std::uint8_t* data, std::size_t size, AstcLevel& level, std::string& error);

// The bytes of a data file (empty for an empty file); the file layer's
// exceptions pass through.
std::vector<std::uint8_t> ImageFileBytes(const std::string& name);

// File readers: open the exact name in the data folder and decode it.
bool ReadPVR(Image& image, const std::string& name);
bool ReadPVR3(Image& image, const std::string& name);
bool ReadASTC(Image& image, const std::string& name);
bool ReadPNG(Image& image, const std::string& name);
bool ReadRAW(Image& image, const std::string& name);

// Level 0 from name and levels 1-9 from <name before its first ".">_mip_<i>
// .astc, all in one new[] array; null on any failure.
std::uint8_t* LoadASTCChain(const std::string& name, std::uint64_t& size, std::int32_t& width,
                            std::int32_t& height, std::int32_t& mipFiles);

// Image::GetMipLevel and Image::GetMipData for any picture.
bool GetMipLevelOf(const MipPicture& picture, std::uint32_t level, std::uint8_t*& data, std::uint64_t& size,
                   std::uint32_t& width, std::uint32_t& height, std::uint64_t& rowBytes);
std::uint8_t* GetMipDataOf(const MipPicture& picture, std::uint32_t level);

// Replaces everything after the first "." of name with extension (given
// without its dot); a name without "." gets "." and the extension.
void ReplaceExtension(std::string& name, const char* extension);

// Fills the square of side size (a power of two) at (x, y) of a row-major
// destination of stride values per row from consecutive source values,
// quadrant by quadrant: (x, y), (x, y + size / 2), (x + size / 2, y),
// (x + size / 2, y + size / 2). source advances by size x size values. The
// caller provides a destination that holds the square and that many source
// values.
void UntwiddleSquare(std::uint32_t x, std::uint32_t y, std::uint32_t size, std::uint32_t stride,
                     std::uint16_t* destination, const std::uint16_t*& source);

// Block of a compressed format: ASTC 4x4, 5x5, 8x8, ETC, DXT1 and DXT5 4x4
// (depth 1); 1x1x1 for any other format.
void GetBlockSize(std::int32_t format, std::uint32_t& width, std::uint32_t& height, std::uint32_t& depth);
// 128 for ASTC, ETC2 RGBA and DXT5, 64 for ETC1, ETC2 RGB and DXT1; 0 else.
unsigned GetBitsPerBlock(std::int32_t format);

// One texel as R << 24 | G << 16 | B << 8 | A. Layouts: 5 R, G, B; 6 B, G,
// R; 7 R, G, B, A; 8 RGB565 and 9 RGBA5551 as little-endian 16-bit values
// (unpack only, channels widened by repeating their top bits); 10 R, G
// nibbles then B, A nibbles; 30 luminance; 31 alpha; 32 luminance, alpha.
// Channels a format lacks unpack as 0 (alpha 255). Unknown formats give 0.
std::uint32_t UnpackTexel(const std::uint8_t* texel, std::int32_t format);
// Bytes written, or -1 for a format that cannot be packed. Luminance is
// (30 R + 59 G + 11 B) / 100.
int PackTexel(std::uint32_t rgba, std::uint8_t* texel, std::int32_t format);

// Writers of width x height texels of format 5 (RGB), 6 (BGR) or 7 (RGBA),
// rows of width x bytes per texel one after the other. PNG: with flip the
// last row is written first. TGA (uncompressed, 24 bits, no footer): the
// first row becomes the last of the file unless topDownRows. The path is
// taken as given and written through the engine file access (File::
// WritePath: into its memory folder while one is set). Every error, a full
// disk or a failed close included, gives false and logs the path.
bool WritePNG(const char* path, std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
              std::int32_t format, bool flip);
bool WriteTGA(const char* path, std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
              std::int32_t format, bool topDownRows);

// BMP of 8 (read as I8, palette ignored), 24 (RGB888) or 32 (RGBA8888) bits,
// uncompressed; rows as stored (bottom-up) unless flip reverses them. The
// parser is pure; ReadBMP reads the path as it is given, outside the data
// folder, through the engine file access (File::ReadPath).
bool ParseBMP(const std::uint8_t* data, std::size_t size, Image& image, bool flip, std::string& error);
bool ReadBMP(Image& image, const char* path, bool flip);

} // namespace RHX
