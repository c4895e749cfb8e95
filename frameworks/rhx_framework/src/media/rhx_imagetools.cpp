// Image constructors, texel operations, writers and the BMP reader.

#include <rhx/rhx_image.h>

#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>
#include "base/rhx_sizes.h"

#include <png_decoder/png_decoder.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace RHX {

namespace {

// Bytes in one row, rounded up to whole bytes. For 17, 18 and 22 it is a row of 4 x 4 blocks: 64
// texels make 16 blocks, so 128 bytes for 17 and 256 for 22.
std::uint64_t RowPitchOf(std::int32_t format, std::uint64_t width)
{
    if (format == 17 || format == 18)
        return width * 2;
    if (format == 22)
        return width * 4;
    return (GetBitsPerPixel(format) * width + 7) / 8;
}

// The formats whose texels the texel operations can move.
std::uint32_t TexelBytes(std::int32_t format)
{
    switch (format) {
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 30:
    case 31:
    case 32:
        return GetBitsPerPixel(format) / 8;
    default:
        // Zero makes the texel operations refuse the format. Format 6 ends here too; ConvertFormat
        // supplies its 3 bytes itself.
        return 0;
    }
}

// Whether depth layers of height rows of width texels of texel bytes lie
// inside the data. A picture without texels has nothing to move: its loops
// over rows and layers would only spin.
bool LayersFit(const Image& image, std::uint64_t texel)
{
    // The zero tests also keep height - 1 and depth - 1 below from wrapping.
    if (!image.GetData() || image.m_depth == 0 || image.m_height == 0 || image.m_width == 0)
        return false;
    const std::uint64_t row = std::uint64_t(image.m_width) * texel;
    if (image.m_rowPitch < row)
        return false;
    std::uint64_t rows = 0, layer = 0, before = 0, end = 0;
    // The last row counts only its texels, not its padding, and the last layer likewise. With 10
    // texels of 3 bytes, pitch 32 and 4 rows, a layer needs 3 * 32 + 30 = 126 bytes; two layers
    // with slice size 128 need 254. A single layer's slice size is not looked at.
    return MulSize(image.m_height - 1, image.m_rowPitch, rows) && AddSize(rows, row, layer) &&
           (image.m_depth == 1 || image.m_sliceSize >= layer) &&
           MulSize(image.m_depth - 1, image.m_sliceSize, before) && AddSize(before, layer, end) &&
           end <= image.GetSize();
}

// Fills the low bits with the value's own top bits, so that full scale stays full scale: five bits
// 31 give 248 | 7 = 255, and 16 gives 128 | 4 = 132. It needs 4 to 8 bits, or a shift count would
// be negative.
std::uint32_t Expand(std::uint32_t value, int bits)
{
    return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

// Red sits in the top byte and alpha in the lowest, the layout PackTexel takes apart. Channels
// must not exceed 255, or they would spill into their neighbour.
std::uint32_t Rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return r << 24 | g << 16 | b << 8 | a;
}

// Adds as unsigned so the sum cannot wrap at 255, and rounds down: 255, 255, 255 and 254 give 254.
std::uint8_t Average(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return std::uint8_t((unsigned(a) + b + c + d) / 4);
}

} // namespace

Image::Image(std::uint32_t width, std::uint32_t height, std::int32_t format)
    : Image(width, height, 1, RowPitchOf(format, width), RowPitchOf(format, width) * height, kImage2D, format)
{
}

Image::Image(std::uint32_t width, std::uint32_t height, std::uint32_t layers, std::int32_t format)
    : Image(width, height, layers, RowPitchOf(format, width), RowPitchOf(format, width) * height,
            kImage2DArray, format)
{
}

Image::Image(std::uint32_t width, std::uint32_t height, std::uint32_t layers, std::uint64_t rowPitch,
             std::uint64_t sliceSize, std::int32_t kind, std::int32_t format)
    : m_rowPitch(rowPitch), m_sliceSize(sliceSize), m_kind(kind), m_format(format), m_width(width),
      m_height(height), m_depth(layers)
{
    // Dividing first finds a product beyond 64 bits, in which case nothing is allocated. Zero
    // layers are tested before it to avoid dividing by zero.
    if (layers == 0 || sliceSize <= UINT64_MAX / layers)
        Allocate(sliceSize * layers);
    UpdateBlockSize();
}

Image::Image(const Image& source, bool copyData)
    : m_name(source.m_name), m_rowPitch(source.m_rowPitch), m_sliceSize(source.m_sliceSize),
      m_kind(source.m_kind), m_format(source.m_format), m_width(source.m_width), m_height(source.m_height),
      m_depth(source.m_depth), m_mipCount(source.m_mipCount), m_blockWidth(source.m_blockWidth),
      m_blockHeight(source.m_blockHeight)
{
    // When copying is not asked for, or the source has no data, or the allocation fails, m_size
    // still takes the source's byte count. A nonzero m_size therefore does not prove that there
    // are pixels.
    if (copyData && source.GetData() && Allocate(source.GetSize()))
        std::memcpy(m_ptrUint8, source.GetData(), std::size_t(source.GetSize()));
    else
        m_size = source.GetSize();
}

// Swaps whole texels from both ends towards the middle, so the channel order inside a texel stays.
// With width 5, columns 0 and 4 and columns 1 and 3 change places and column 2 stays.
bool Image::MirrorX()
{
    const std::uint32_t texel = TexelBytes(m_format);
    if ((m_kind != kImage1D && m_kind != kImage2D && m_kind != kImage2DArray && m_kind != kImage3D) ||
        !texel || !LayersFit(*this, texel))
        return false;
    for (std::uint32_t k = 0; k < m_depth; ++k)
        for (std::uint32_t y = 0; y < m_height; ++y) {
            std::uint8_t* row = m_ptrUint8 + k * m_sliceSize + y * m_rowPitch;
            for (std::uint32_t x = 0; x < m_width / 2; ++x)
                std::swap_ranges(row + x * texel, row + (x + 1) * texel, row + (m_width - 1 - x) * texel);
        }
    return true;
}

bool Image::FlipY()
{
    const std::uint32_t texel = TexelBytes(m_format);
    if ((m_kind != kImage2D && m_kind != kImage2DArray && m_kind != kImage3D) || !texel ||
        !LayersFit(*this, texel))
        return false;
    // Only the texels of a row are swapped; padding up to m_rowPitch stays where it is.
    const std::size_t row = std::size_t(m_width) * texel;
    for (std::uint32_t k = 0; k < m_depth; ++k) {
        std::uint8_t* layer = m_ptrUint8 + k * m_sliceSize;
        for (std::uint32_t y = 0; y < m_height / 2; ++y)
            std::swap_ranges(layer + y * m_rowPitch, layer + y * m_rowPitch + row,
                             layer + (m_height - 1 - y) * m_rowPitch);
    }
    return true;
}

// Moves whole slices without looking at texels, so unlike the other two mirrorings it accepts any
// format. With depth 4, layers 0 and 3 and layers 1 and 2 change places.
bool Image::FlipZ()
{
    std::uint64_t layers = 0;
    if ((m_kind != kImage2DArray && m_kind != kImage3D) || !m_ptrUint8 ||
        !MulSize(m_depth, m_sliceSize, layers) || layers > m_size)
        return false;
    for (std::uint32_t k = 0; k < m_depth / 2; ++k)
        std::swap_ranges(m_ptrUint8 + k * m_sliceSize, m_ptrUint8 + (k + 1) * m_sliceSize,
                         m_ptrUint8 + (m_depth - 1 - k) * m_sliceSize);
    return true;
}

// Each 2 x 2 group of texels becomes one, channel by channel. An odd last column or row is
// dropped, so 5 x 3 becomes 2 x 1. Depth is unchanged, also for a 3D image: layers are not
// combined with each other.
bool Image::HalveSize(Combine combine)
{
    const std::uint32_t texel = TexelBytes(m_format);
    if ((m_kind != kImage2D && m_kind != kImageCube && m_kind != kImage3D) || !texel || m_width < 2 ||
        m_height < 2 || !LayersFit(*this, texel))
        return false;
    if (!combine)
        combine = Average;
    const std::uint32_t width = m_width / 2, height = m_height / 2;
    const std::uint64_t rowPitch = std::uint64_t(width) * texel, slice = rowPitch * height;
    auto* out = new (std::nothrow) std::uint8_t[std::size_t(slice * m_depth)];
    if (!out)
        return false;
    for (std::uint32_t k = 0; k < m_depth; ++k)
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint8_t* at = m_ptrUint8 + k * m_sliceSize + 2 * y * m_rowPitch + 2 * x * texel;
                // The order handed to combine is upper left, upper right, lower left, lower right,
                // with upper meaning the earlier row in memory.
                const std::uint32_t t[4] = {UnpackTexel(at, m_format), UnpackTexel(at + texel, m_format),
                                            UnpackTexel(at + m_rowPitch, m_format),
                                            UnpackTexel(at + m_rowPitch + texel, m_format)};
                std::uint32_t rgba = 0;
                // Goes from red at shift 24 down to alpha at shift 0, one combine call for each
                // channel.
                for (int shift = 24; shift >= 0; shift -= 8)
                    rgba |= std::uint32_t(combine(std::uint8_t(t[0] >> shift), std::uint8_t(t[1] >> shift),
                                                  std::uint8_t(t[2] >> shift), std::uint8_t(t[3] >> shift)))
                            << shift;
                PackTexel(rgba, out + k * slice + y * rowPitch + x * texel, m_format);
            }
    // Adopt comes after the loops because they read the old array, and the sides and pitches
    // follow it because the loops address that array with the old values.
    Adopt(out, slice * m_depth);
    m_width = width;
    m_height = height;
    m_rowPitch = rowPitch;
    m_sliceSize = slice;
    return true;
}

// Goes through the common RGBA value of UnpackTexel and PackTexel. The new rows are packed without
// padding, whatever the source pitch was. Asking for the present format succeeds at once, even
// without data.
bool Image::ConvertFormat(std::int32_t target)
{
    if (target == m_format)
        return true;
    const std::uint32_t from = m_format == 6 ? 3 : TexelBytes(m_format), to = GetBitsPerPixel(target) / 8;
    std::uint8_t probe[4];
    // A trial write into the scratch bytes shows whether PackTexel can produce the target: it
    // returns -1 for formats it can only read, such as 8 and 9. Four bytes are enough for its
    // longest texel.
    if (!from || !to || PackTexel(0, probe, target) != int(to) || !LayersFit(*this, from))
        return false;
    const std::uint64_t rowPitch = std::uint64_t(m_width) * to, slice = rowPitch * m_height;
    auto* out = new (std::nothrow) std::uint8_t[std::size_t(slice * m_depth)];
    if (!out)
        return false;
    for (std::uint32_t k = 0; k < m_depth; ++k)
        for (std::uint32_t y = 0; y < m_height; ++y)
            for (std::uint32_t x = 0; x < m_width; ++x)
                PackTexel(UnpackTexel(m_ptrUint8 + k * m_sliceSize + y * m_rowPitch + x * from, m_format),
                          out + k * slice + y * rowPitch + x * to, target);
    Adopt(out, slice * m_depth);
    m_rowPitch = rowPitch;
    m_sliceSize = slice;
    // Set only now, because the loop above unpacks with the old m_format.
    m_format = target;
    UpdateBlockSize();
    return true;
}

// Formats not listed count as 1 x 1, so a width and height come back for any number. Depth is 1
// throughout.
void GetBlockSize(std::int32_t format, std::uint32_t& width, std::uint32_t& height, std::uint32_t& depth)
{
    depth = 1;
    switch (format) {
    case 12:
        width = height = 5;
        break;
    case 13:
        width = height = 8;
        break;
    case 11:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 22:
        width = height = 4;
        break;
    default:
        width = height = 1;
        break;
    }
}

// Goes with GetBlockSize: 64 bits over 4 x 4 texels is 4 bits per texel, while 128 bits over the 5
// x 5 of format 12 is 5.12, which no whole number of bits per texel can express. Zero means the
// format is not listed as block coded.
unsigned GetBitsPerBlock(std::int32_t format)
{
    switch (format) {
    case 11:
    case 12:
    case 13:
    case 16:
    case 22:
        return 128;
    case 14:
    case 15:
    case 17:
    case 18:
        return 64;
    default:
        return 0;
    }
}

// Reads one texel as red, green, blue, alpha from the top byte down. Formats without alpha get
// 255, and an unknown format gives 0. The caller guarantees the texel's bytes.
std::uint32_t UnpackTexel(const std::uint8_t* p, std::int32_t format)
{
    switch (format) {
    case 5:
        return Rgba(p[0], p[1], p[2], 255);
    case 6:
        return Rgba(p[2], p[1], p[0], 255);
    case 7:
        return Rgba(p[0], p[1], p[2], p[3]);
    case 8: {
        // Little-endian 16 bits with red on top, 5-6-5: 0xF800 gives 0xFF0000FF.
        const std::uint32_t v = p[0] | std::uint32_t(p[1]) << 8;
        return Rgba(Expand(v >> 11, 5), Expand((v >> 5) & 63, 6), Expand(v & 31, 5), 255);
    }
    case 9: {
        const std::uint32_t v = p[0] | std::uint32_t(p[1]) << 8;
        // 5-5-5-1: the lowest bit alone is alpha, so it becomes 0 or 255.
        return Rgba(Expand(v >> 11, 5), Expand((v >> 6) & 31, 5), Expand((v >> 1) & 31, 5),
                    (v & 1) ? 255 : 0);
    }
    case 10:
        // Multiplying by 17 repeats the four bits in both halves of the byte: 10 becomes 0xAA and
        // 15 becomes 255.
        return Rgba((p[0] >> 4) * 17u, (p[0] & 15) * 17u, (p[1] >> 4) * 17u, (p[1] & 15) * 17u);
    case 30:
        return Rgba(p[0], p[0], p[0], 255);
    case 31:
        // Alpha only: the colours are 0, so a conversion from 31 to 30 gives black.
        return p[0];
    case 32:
        return Rgba(p[0], p[0], p[0], p[1]);
    default:
        return 0;
    }
}

// Returns the number of bytes written, or -1 with p untouched for a format it cannot write.
// ConvertFormat relies on both.
int PackTexel(std::uint32_t rgba, std::uint8_t* p, std::int32_t format)
{
    const std::uint32_t r = rgba >> 24, g = (rgba >> 16) & 255, b = (rgba >> 8) & 255, a = rgba & 255;
    // The weights add up to 100, so a grey value comes back exactly and the result never passes
    // 255; pure red gives 7650 / 100 = 76.
    const auto luminance = [&] { return std::uint8_t((30 * r + 59 * g + 11 * b) / 100); };
    switch (format) {
    case 5:
        p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b);
        return 3;
    case 6:
        p[0] = std::uint8_t(b), p[1] = std::uint8_t(g), p[2] = std::uint8_t(r);
        return 3;
    case 7:
        p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b), p[3] = std::uint8_t(a);
        return 4;
    case 10:
        // Keeps the upper four bits of each channel and drops the rest, so 0xAB packed and
        // unpacked again reads 0xAA.
        p[0] = std::uint8_t((r & 0xF0) | g >> 4), p[1] = std::uint8_t((b & 0xF0) | a >> 4);
        return 2;
    case 30:
        p[0] = luminance();
        return 1;
    case 31:
        p[0] = std::uint8_t(a);
        return 1;
    case 32:
        p[0] = luminance(), p[1] = std::uint8_t(a);
        return 2;
    default:
        return -1;
    }
}

namespace {

// The encoded bytes go to a string, written through the file layer at the
// end.
void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    // Appending can throw, and a C++ exception must not travel through the C library's frames; it
    // is turned into a libpng error instead.
    try {
        static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

// A real function is passed because libpng replaces a null one with its stdio default, which would
// take the string for a FILE.
void NoFlush(png_structp) {}

// Between this recovery point and the library's calls there is plain data
// only, so the error handler's jump skips no destructor.
bool WritePngRows(png_structp png, png_infop info, std::string* out, std::uint32_t width,
                  std::uint32_t height, std::int32_t format, png_bytepp rows)
{
    // The first pass returns zero and goes on; an error in a later library call lands here again
    // with a nonzero value. The caller still owns png and info and destroys them.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, width, height, 8, format == 7 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Format 6 has blue first. libpng swaps the channels while writing, so the caller's data is
    // not changed.
    if (format == 6)
        png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool WritePNG(const char* path, std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
              std::int32_t format, bool flip)
{
    if (!path || !*path || (format != 5 && format != 6 && format != 7) || !data || !width || !height)
        return false;
    // libpng keeps the address of this text for its error handler, so it must live as long as png
    // does.
    png_decoder::ErrorText error{};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_decoder::onError, png_decoder::onWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::string encoded;
    bool ok = png && info;
    if (ok) {
        const std::size_t row = std::size_t(width) * (format == 7 ? 4 : 3);
        // The row table lives here and not in WritePngRows, where the error jump would skip its
        // destructor.
        std::vector<png_bytep> rows(height);
        // Flipping only reverses the order of the row pointers: with height 3 they point at rows
        // 2, 1, 0. Source rows are expected without padding.
        for (std::uint32_t r = 0; r < height; ++r)
            rows[r] = const_cast<png_bytep>(data) + std::size_t(flip ? height - 1 - r : r) * row;
        ok = WritePngRows(png, info, &encoded, width, height, format, rows.data());
    }
    // Reached on success and failure alike; libpng accepts null structures here.
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        EngineLog("couldn't write a %s: %s", path, error.text[0] ? error.text : "encoding error");
        return false;
    }
    // The file is touched only after the whole picture has been encoded, so an encoding error
    // leaves no partial file.
    if (!File::WritePath(path, encoded)) {
        EngineLog("couldn't write a %s", path);
        return false;
    }
    return true;
}

bool WriteTGA(const char* path, std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
              std::int32_t format, bool topDownRows)
{
    // The header has 16 bits for each side, hence the limit of 0xFFFF.
    if (!path || !data || width > 0xFFFF || height > 0xFFFF || (format != 5 && format != 6 && format != 7))
        return false;
    const std::size_t in = format == 7 ? 4 : 3;
    std::string bytes(18, '\0');
    // Type 2 is uncompressed true colour. Header bytes not set below stay zero.
    bytes[2] = 2;
    // Low byte first: 640 is 0x0280 and is stored as 0x80, 0x02.
    bytes[12] = char(width), bytes[13] = char(width >> 8);
    bytes[14] = char(height), bytes[15] = char(height >> 8);
    // The file has 24 bits per texel for each accepted format, so the alpha of format 7 is
    // dropped.
    bytes[16] = 24;
    bytes.reserve(18 + std::size_t(width) * height * 3);
    // TGA stores blue first; format 6 is already in that order.
    const int first = format == 6 ? 0 : 2;
    for (std::uint32_t r = 0; r < height; ++r) {
        // With topDownRows the rows go out in data order, otherwise last row first. The descriptor
        // in byte 17 is zero, which in TGA makes the first stored row the bottom one.
        const std::uint8_t* row = data + std::size_t(topDownRows ? r : height - 1 - r) * width * in;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* t = row + x * in;
            // first and 2 - first mirror each other: 2, 1, 0 swaps red and blue, and 0, 1, 2
            // copies the texel as it is.
            bytes.push_back(char(t[first]));
            bytes.push_back(char(t[1]));
            bytes.push_back(char(t[2 - first]));
        }
    }
    if (!File::WritePath(path, bytes)) {
        EngineLog("Failed to write file: %s", path);
        return false;
    }
    return true;
}

bool ParseBMP(const std::uint8_t* data, std::size_t size, Image& image, bool flip, std::string& error)
{
    // Emptied before any check, so a refused file leaves no earlier picture behind.
    image.FreeData();
    image.m_size = 0;
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
               std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24;
    };
    // The size test must come first: le32 checks no bounds, and the header fields read below all
    // lie within these 54 bytes.
    if (size < 54 || data[0] != 'B' || data[1] != 'M') {
        error = "not a BMP file";
        return false;
    }
    const std::int32_t width = std::int32_t(le32(18)), height = std::int32_t(le32(22));
    const unsigned bits = data[28] | unsigned(data[29]) << 8;
    if ((bits != 8 && bits != 24 && bits != 32) || le32(30) != 0) {
        error = "unsupported BMP layout";
        return false;
    }
    // A negative height, which BMP uses for rows stored top first, is refused here as well.
    if (width <= 0 || height <= 0) {
        error = "unsupported BMP size";
        return false;
    }
    // BMP pads each row to a multiple of 4 bytes: 5 texels of 3 bytes are 15, stored as 16. The
    // image itself is kept without that padding.
    const std::uint64_t texel = bits / 8, stored = (std::uint64_t(width) * texel + 3) / 4 * 4;
    // Pixels are read from right behind the 54 header bytes, for 8 bits after 1024 more bytes of
    // palette. The palette is not applied; the index itself becomes the I8 value.
    const std::uint64_t start = 54 + (bits == 8 ? 1024 : 0);
    // Testing start first keeps size - start from wrapping. The product fits 64 bits, as stored is
    // below 2^33 and height below 2^31.
    if (start > size || stored * std::uint64_t(height) > size - start) {
        error = "pixel data exceeds the file";
        return false;
    }
    const std::uint64_t pitch = std::uint64_t(width) * texel;
    if (!image.Allocate(pitch * std::uint64_t(height))) {
        error = "out of memory";
        return false;
    }
    for (std::int32_t n = 0; n < height; ++n) {
        const std::uint8_t* in = data + start + std::uint64_t(n) * stored;
        // With positive height the file holds the bottom row first. flip puts that row last, so
        // the image starts with the top row; without it the file order is kept.
        std::uint8_t* out = image.GetData() + std::uint64_t(flip ? height - 1 - n : n) * pitch;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* t = in + x * texel;
            std::uint8_t* o = out + x * texel;
            if (texel == 1) {
                o[0] = t[0];
            } else {
                // BMP stores blue, green, red; the swap gives the red-first order of formats 5 and
                // 7.
                o[0] = t[2], o[1] = t[1], o[2] = t[0];
                if (texel == 4)
                    o[3] = t[3];
            }
        }
    }
    image.m_format = bits == 8 ? 30 : bits == 24 ? 5 : 7;
    image.m_kind = kImage2D;
    image.m_width = std::uint32_t(width);
    image.m_height = std::uint32_t(height);
    image.m_depth = 1;
    image.m_mipCount = 0;
    image.m_rowPitch = pitch;
    image.m_sliceSize = image.m_size;
    image.UpdateBlockSize();
    return true;
}

// An unreadable path gives false without a log line from here; a file that was read but refused is
// logged with the reason.
bool ReadBMP(Image& image, const char* path, bool flip)
{
    std::string bytes;
    if (!path || !File::ReadPath(path, bytes))
        return false;
    std::string error;
    if (ParseBMP(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), image, flip, error))
        return true;
    EngineLog("ERROR: cannot read image=%s: %s", path, error.c_str());
    return false;
}

bool GetMipLevelOf(const MipPicture& picture, std::uint32_t level, std::uint8_t*& data, std::uint64_t& size,
                   std::uint32_t& width, std::uint32_t& height, std::uint64_t& rowBytes)
{
    // Cleared before any test, so a false result leaves null and zeros in the outputs.
    data = nullptr;
    size = rowBytes = 0;
    width = height = 0;
    // level may equal mipCount, because level 0 is not counted in it.
    if (!picture.data || level > picture.mipCount)
        return false;
    const unsigned bits = GetBitsPerPixel(picture.format);
    // Sides below their block are rounded up to it; 32 halvings leave 1. A
    // size beyond 64 bits lies beyond the data.
    const auto levelSize = [&](std::uint32_t k, std::uint64_t& w, std::uint64_t& h, std::uint64_t& bytes) {
        // Shifting a 32-bit value by 32 or more is undefined, hence the test on k.
        w = std::max<std::uint64_t>(k < 32 ? picture.width >> k : 0, 1);
        h = std::max<std::uint64_t>(k < 32 ? picture.height >> k : 0, 1);
        std::uint64_t bitCount = 0;
        if (!MulSize(std::max<std::uint64_t>(w, picture.blockWidth),
                     std::max<std::uint64_t>(h, picture.blockHeight), bits, bitCount))
            return false;
        bytes = bitCount / 8;
        return true;
    };
    std::uint64_t offset = 0, w = 0, h = 0, levelBytes = 0;
    // Adds up the sizes of the levels before the wanted one. For 8 x 8 texels at 4 bits in 4 x 4
    // blocks, level 2 starts at 32 + 8 = 40 and takes 8 bytes, though its sides are reported as 2
    // x 2.
    for (std::uint32_t k = 0; k < level; ++k) {
        // Stopping once offset passes the end keeps picture.size - offset below from wrapping.
        if (!levelSize(k, w, h, levelBytes) || !AddSize(offset, levelBytes, offset) || offset > picture.size)
            return false;
    }
    if (!levelSize(level, w, h, levelBytes) || levelBytes > picture.size - offset)
        return false;
    data = picture.data + offset;
    size = levelBytes;
    width = std::uint32_t(w);
    height = std::uint32_t(h);
    // Bytes for one row of texels, not one row of blocks: 8 bytes over a block height of 4 give 2.
    rowBytes = levelBytes / std::max<std::uint64_t>(h, picture.blockHeight);
    return true;
}

// Not interchangeable with GetMipLevelOf: a mip count of 0 gives null even for level 0, and a
// picture that is not square gives its start for any level. For a square one the earlier levels
// are summed, so at 4 x 4 texels of 24 bits level 2 starts at 48 + 12 = 60.
std::uint8_t* GetMipDataOf(const MipPicture& picture, std::uint32_t level)
{
    if (!picture.data || picture.size == 0 || picture.mipCount == 0)
        return nullptr;
    if (picture.width != picture.height)
        return picture.data;
    if (level > picture.mipCount)
        return nullptr;
    const unsigned bits = GetBitsPerPixel(picture.format);
    std::uint64_t offset = 0;
    for (std::uint32_t k = 0; k < level; ++k) {
        const std::uint64_t side = std::max<std::uint64_t>(k < 32 ? picture.width >> k : 0, 1);
        std::uint64_t bitCount = 0;
        if (!MulSize(side, side, bits, bitCount) || !AddSize(offset, bitCount / 8, offset) ||
            offset >= picture.size)
            return nullptr;
    }
    return offset < picture.size ? picture.data + offset : nullptr;
}

bool Image::GetMipLevel(std::uint32_t level, std::uint8_t*& data, std::uint64_t& size, std::uint32_t& width,
                        std::uint32_t& height, std::uint64_t& rowBytes) const
{
    return GetMipLevelOf(MipView(), level, data, size, width, height, rowBytes);
}

std::uint8_t* Image::GetMipData(std::uint32_t level) const
{
    return GetMipDataOf(MipView(), level);
}

MipPicture Image::MipView() const
{
    // The values must keep the field order of MipPicture. The data pointer is borrowed and becomes
    // stale once the image replaces or frees its data.
    return {m_ptrUint8, m_size, m_width, m_height, m_mipCount, m_format, m_blockWidth, m_blockHeight};
}

// Replaces everything from the first dot on, so "a.b.png" with "pvr" becomes "a.pvr". The
// extension is given without its dot; null leaves the name ending in a dot.
void ReplaceExtension(std::string& name, const char* extension)
{
    const std::size_t dot = name.find('.');
    name = (dot == std::string::npos ? name : name.substr(0, dot)) + "." + (extension ? extension : "");
}

// Puts texels stored in twiddled order back into rows by splitting the square into quarters.
// source is a reference that moves on with each texel, so the four calls must keep their order:
// size 2 fills (0,0), (0,1), (1,0), (1,1) as x, y. size must be a power of two, since halving an
// odd side would miss texels; size * size values are consumed. stride counts texels, not bytes.
void UntwiddleSquare(std::uint32_t x, std::uint32_t y, std::uint32_t size, std::uint32_t stride,
                     std::uint16_t* destination, const std::uint16_t*& source)
{
    if (size == 0)
        return;
    if (size == 1) {
        destination[std::size_t(y) * stride + x] = *source++;
        return;
    }
    const std::uint32_t half = size / 2;
    UntwiddleSquare(x, y, half, stride, destination, source);
    UntwiddleSquare(x, y + half, half, stride, destination, source);
    UntwiddleSquare(x + half, y, half, stride, destination, source);
    UntwiddleSquare(x + half, y + half, half, stride, destination, source);
}

} // namespace RHX
