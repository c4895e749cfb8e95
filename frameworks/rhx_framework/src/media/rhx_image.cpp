/*
 * Loads picture files into an Image, which owns one heap buffer and describes it with format,
 * sides, pitch and mip count. Load picks a reader by the first extension that exists; the reader
 * fetches the whole file, hands it to a parser that checks header sizes against the bytes present,
 * and logs any failure. LoadSequence runs Load once per layer and joins matching layers into one
 * buffer, and the array, 3D and cube loaders are built on it. Buffers come from new[] and are
 * released with delete[], also when one is handed over through Adopt.
 */
#include <rhx/rhx_image.h>

#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>
#include "base/rhx_sizes.h"

#include <png_decoder/png_decoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace RHX {

// The row with format 0 ends the table: UpdateBlockSize stops there, so it must stay last and no
// real format may use 0.
const PixelFormatRow PixelFormatInfo[] = {
    {5, 1, 1, "RGB888"},
    {6, 1, 1, "BGR888"},
    {7, 1, 1, "RGBA8888"},
    {8, 1, 1, "RGB565"},
    {9, 1, 1, "RGBA5551"},
    {10, 1, 1, "RGBA4444"},
    {14, 4, 4, "ETC1"},
    {15, 4, 4, "ETC2 RGB"},
    {16, 4, 4, "ETC2 RGBA"},
    {17, 4, 4, "DXT1"},
    {18, 4, 4, "DXT1"},
    {19, 0, 0, "NOT SUPPORTED"},
    {20, 4, 4, "DXT3"},
    {21, 0, 0, "NOT SUPPORTED"},
    {22, 4, 4, "DXT5"},
    {23, 16, 8, "PVRTC2"},
    {24, 8, 8, "PVRTC4"},
    {25, 0, 0, "NOT SUPPORTED"},
    {26, 0, 0, "NOT SUPPORTED"},
    {27, 0, 0, "NOT SUPPORTED"},
    {28, 0, 0, "NOT SUPPORTED"},
    {29, 0, 0, "NOT SUPPORTED"},
    {30, 1, 1, "I8"},
    {31, 1, 1, "A8"},
    {32, 1, 1, "IA88"},
    {0, 0, 0, "NOT SUPPORTED"},
};

// Block formats give an average: an ETC1 block of 8 bytes covers 16 texels, hence 4 bits. A format
// without a case gives 0, so check before dividing by the result.
unsigned GetBitsPerPixel(std::int32_t format)
{
    switch (format) {
    case 5:
    case 6:
        return 24;
    case 7:
        return 32;
    case 8:
    case 9:
    case 10:
    case 32:
        return 16;
    case 14:
    case 15:
    case 17:
    case 18:
    case 24:
        return 4;
    case 16:
    case 20:
    case 22:
    case 30:
    case 31:
        return 8;
    case 23:
        return 2;
    default:
        return 0;
    }
}

namespace {

// Assembling from bytes works at any alignment and on any host byte order. The casts come before
// the shifts because a promoted int would overflow when the top byte is 128 or more.
std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint32_t Le24(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

constexpr std::uint32_t kPvr2Magic = 0x21525650;
constexpr std::uint32_t kPvr3Version = 0x03525650;
constexpr std::uint32_t kAstcMagic = 0x5CA1AB13;
constexpr std::size_t kPvrHeader = 52;
constexpr std::size_t kAstcHeader = 16;
// LoadASTCChain compares the error text with this constant to choose its log message, so ParseASTC
// must report the block error with exactly this string.
constexpr const char* kAstcBlockError = "block size out of range";
constexpr std::uint32_t kRawWidth = 1024, kRawHeight = 512, kRawPixel = 12;

// Hands ok back so that a reader can log and return in one expression.
bool Report(bool ok, const std::string& name, const std::string& error)
{
    if (!ok)
        EngineLog("ERROR: cannot read image=%s: %s", name.c_str(), error.c_str());
    return ok;
}

} // namespace

// The copy outlives the AssetFile, which goes away on return. An unreadable file and an empty one
// both give an empty vector.
std::vector<std::uint8_t> ImageFileBytes(const std::string& name)
{
    AssetFile file(name);
    const std::int32_t length = file.Length();
    const char* buffer = file.GetBuffer();
    std::vector<std::uint8_t> bytes;
    if (buffer && length > 0)
        bytes.assign(buffer, buffer + length);
    return bytes;
}

Image::~Image()
{
    delete[] m_ptrUint8;
}

// Clearing the pointer keeps the destructor or a second call from deleting the buffer twice.
// m_size is left alone, so callers that end up without a buffer reset it themselves.
void Image::FreeData()
{
    delete[] m_ptrUint8;
    m_ptrUint8 = nullptr;
}

// The old buffer goes first, so a failure leaves the image empty with size 0. A size of 0 succeeds
// with a non-null pointer, which lets callers tell an empty picture from a failed allocation.
bool Image::Allocate(std::uint64_t size)
{
    FreeData();
    m_size = 0;
    // Matters where size_t is 32 bits: the cast below would otherwise cut the size and allocate
    // too little.
    if (size > std::uint64_t(SIZE_MAX))
        return false;
    // The trailing () zeroes the buffer, which ParseRAW needs for short files.
    m_ptrUint8 = new (std::nothrow) std::uint8_t[std::size_t(size)]();
    if (!m_ptrUint8)
        return false;
    m_size = size;
    return true;
}

// Takes ownership without copying. The data must come from new[] and must not be the image's
// current buffer, since that is freed first.
void Image::Adopt(std::uint8_t* data, std::uint64_t size)
{
    FreeData();
    m_ptrUint8 = data;
    m_size = size;
}

// A format without a row, such as the 13 that ReadASTC sets, leaves the block size as it was.
void Image::UpdateBlockSize()
{
    for (const PixelFormatRow* row = PixelFormatInfo; row->format != 0; ++row) {
        if (row->format == m_format) {
            m_blockWidth = row->blockWidth;
            m_blockHeight = row->blockHeight;
            return;
        }
    }
}

// Replaces what follows the last dot, or appends when there is none: "sky.bmp" and "sky" both give
// "sky.pvr".
std::string ImageCandidate(const std::string& name, const char* extension)
{
    const std::size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + extension;
}

bool ImageFileExists(const std::string& name)
{
    for (const char* extension : {".pvr", ".astc", ".png"})
        if (File::Exists(ImageCandidate(name, extension)))
            return true;
    return false;
}

// The extension in name is only a placeholder, since each candidate replaces it. The order of
// kReaders is the priority, and the first file that exists decides: if it cannot be read the load
// fails, without trying the next extension.
bool Image::Load(const char* name)
{
    FreeData();
    if (!name || !*name)
        return false;
    m_name = name;
    using Reader = bool (*)(Image&, const std::string&);
    static const struct {
        const char* extension;
        Reader read;
    } kReaders[] = {{".pvr", ReadPVR}, {".astc", ReadASTC}, {".png", ReadPNG}, {".raw", ReadRAW}};
    for (const auto& reader : kReaders) {
        const std::string candidate = ImageCandidate(m_name, reader.extension);
        if (!File::Exists(candidate))
            continue;
        if (!reader.read(*this, candidate)) {
            FreeData();
            m_size = 0;
            return false;
        }
        // The readers fill in format and sides; kind, depth and block size are set here, the last
        // one after the read because it depends on m_format.
        m_kind = kImage2D;
        m_depth = 1;
        UpdateBlockSize();
        return true;
    }
    return false;
}

// Returns how many layers were joined, 0 on failure. A missing or mismatched layer ends the series
// but keeps those before it, so a caller that needs an exact count must compare the result. m_kind
// is left to the callers.
std::int32_t Image::LoadSequence(const char* name, const char* pattern, std::uint32_t first,
                                 std::int32_t count)
{
    if (!name || !*name)
        return 0;
    FreeData();
    m_size = 0;
    m_name = name;
    // The pattern must take the name as a string and then the number. The first snprintf only
    // measures, the second writes, with one extra byte for the terminator. "%s_%04d.png" with
    // "sky" and 1 gives "sky_0001.png", whose extension Load then replaces.
    const auto fileName = [&](std::uint32_t number) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int length = std::snprintf(nullptr, 0, pattern, name, number);
        std::string formed(length > 0 ? std::size_t(length) : 0, '\0');
        if (length > 0)
            std::snprintf(&formed[0], formed.size() + 1, pattern, name, number);
#pragma GCC diagnostic pop
        return formed;
    };
    // This count means "as many as exist": numbers are probed upwards until one has no file or
    // PollEvents returns non-zero.
    if (count == 0x7FFFFFFF) {
        std::int32_t existing = 0;
        while (existing < count && g_pOS->PollEvents(0.0f) == 0 &&
               ImageFileExists(fileName(first + std::uint32_t(existing))))
            ++existing;
        count = existing;
    }
    std::vector<Image*> layers;
    for (std::int32_t i = 0; i < count; ++i) {
        if (g_pOS->PollEvents(0.0f) != 0)
            break;
        const std::string file = fileName(first + std::uint32_t(i));
        auto* layer = new Image;
        if (!layer->Load(file.c_str())) {
            EngineLog("ERROR: file not found=%s", file.c_str());
            delete layer;
            break;
        }
        // The first layer sets the format, sides, pitch and slice size that the later ones must
        // match.
        if (i == 0) {
            m_format = layer->m_format;
            m_width = layer->m_width;
            m_height = layer->m_height;
            m_rowPitch = layer->m_rowPitch;
            m_sliceSize = layer->m_size;
        } else if (layer->m_format != m_format || layer->m_width != m_width || layer->m_height != m_height ||
                   layer->m_rowPitch != m_rowPitch || layer->m_size != m_sliceSize) {
            // A larger layer would not fit its slice and a shorter one would
            // make the series allocate more than its files hold (a large
            // first file and many short ones): either ends the series like a
            // layer of another size.
            EngineLog("ERROR: faces of a cube map contain images of different size or format( %u vs. %u): %s",
                      unsigned(layer->m_format), unsigned(m_format), file.c_str());
            delete layer;
            break;
        }
        m_mipCount = layer->m_mipCount;
        layers.push_back(layer);
    }
    std::int32_t kept = std::int32_t(layers.size());
    // Guards the product passed to Allocate; the test for 0 avoids a division by zero.
    if (kept > 0 && m_sliceSize != 0 && layers.size() > std::uint64_t(SIZE_MAX) / m_sliceSize)
        kept = 0;
    if (kept > 0 && Allocate(m_sliceSize * layers.size())) {
        // Each layer has exactly m_sliceSize bytes, as checked above, so the copies tile the
        // buffer: with 64-byte slices, layer 2 starts at byte 128.
        for (std::size_t k = 0; k < layers.size(); ++k)
            if (layers[k]->m_size)
                std::memcpy(m_ptrUint8 + k * m_sliceSize, layers[k]->m_ptrUint8,
                            std::size_t(layers[k]->m_size));
        m_depth = std::uint32_t(kept);
    } else {
        kept = 0;
    }
    // The layers were only staging copies and are deleted on success and failure alike.
    for (Image* layer : layers)
        delete layer;
    return kept;
}

// Numbering starts at 1 and one layer is enough for success.
bool Image::LoadArray(const char* name)
{
    m_kind = kImage2DArray;
    return LoadSequence(name, "%s_%04d.png", 1, 0x7FFFFFFF) > 0;
}

bool Image::Load3D(const char* name)
{
    m_kind = kImage3D;
    return LoadSequence(name, "%s_%04d.png", 1, 0x7FFFFFFF) > 0;
}

// Asks for six faces named by hexadecimal numbers, "sky_8515" to "sky_851a". Fewer than six is a
// failure, so a partial result is dropped and m_kind changes only on success.
bool Image::LoadCube(const char* name)
{
    if (LoadSequence(name, "%s_%0x.bmp", 0x8515, 6) == 6) {
        m_kind = kImageCube;
        return true;
    }
    FreeData();
    m_size = 0;
    return false;
}

// Reads the older header layout, and passes data without its magic at byte 44 on to ParsePVR3. An
// unmapped pixel type is no error: it loads with format 0.
bool ParsePVR(const std::uint8_t* data, std::size_t size, Image& image, std::string& error)
{
    image.FreeData();
    if (size < kPvrHeader) {
        error = "file shorter than its header";
        return false;
    }
    if (Le32(data + 44) != kPvr2Magic)
        return ParsePVR3(data, size, image, error);
    image.m_height = Le32(data + 4);
    image.m_width = Le32(data + 8);
    const std::uint32_t flags = Le32(data + 16);
    // The low byte of the flags is the pixel type, and several types share one format. The higher
    // bits are separate switches, tested below.
    switch (flags & 0xFF) {
    case 0x02:
    case 0x13:
        image.m_format = 8;
        break;
    case 0x04:
    case 0x15:
        image.m_format = 5;
        break;
    case 0x05:
    case 0x12:
        image.m_format = 7;
        break;
    case 0x08:
    case 0x17:
        image.m_format = 32;
        break;
    case 0x0D:
    case 0x19:
        image.m_format = 24;
        break;
    case 0x10:
        image.m_format = 10;
        break;
    case 0x11:
        image.m_format = 9;
        break;
    case 0x16:
        image.m_format = 30;
        break;
    case 0x18:
        image.m_format = 23;
        break;
    case 0x20:
        image.m_format = (flags & 0x8000) ? 18 : 17;
        break;
    case 0x21:
        image.m_format = 19;
        break;
    case 0x22:
        image.m_format = 20;
        break;
    case 0x23:
        image.m_format = 21;
        break;
    case 0x24:
        image.m_format = 22;
        break;
    case 0x36:
        image.m_format = 14;
        break;
    default:
        image.m_format = 0;
        break;
    }
    const std::uint64_t dataSize = Le32(data + 20);
    if (flags & 0x100)
        image.m_mipCount = Le32(data + 12);
    const std::uint64_t width = image.m_width;
    // For formats 17, 18 and 22 this is the pitch of a row of 4x4 blocks: 256 texels are 64
    // blocks, so 512 bytes at 8 per block and 1024 at 16. Other formats round the header's bit
    // count up to whole bytes: 5 texels of 24 bits take 15.
    if (image.m_format == 17 || image.m_format == 18)
        image.m_rowPitch = width * 2;
    else if (image.m_format == 22)
        image.m_rowPitch = width * 4;
    else
        image.m_rowPitch = (std::uint64_t(Le32(data + 24)) * width + 7) / 8;
    if (!MulSize(image.m_height, image.m_rowPitch, image.m_sliceSize)) {
        error = "picture size overflows 64 bits";
        return false;
    }
    // The subtraction cannot wrap because size was checked against the header above. The buffer is
    // sized from this checked value, not from m_sliceSize.
    if (dataSize > size - kPvrHeader) {
        error = "data size " + std::to_string(dataSize) + " exceeds the file";
        return false;
    }
    if (!image.Allocate(dataSize)) {
        error = "out of memory";
        return false;
    }
    if (dataSize)
        std::memcpy(image.m_ptrUint8, data + kPvrHeader, std::size_t(dataSize));
    return true;
}

// Reads the newer header, in which metadata of variable length sits between the header and the
// pixels. Everything after the metadata is kept as one block.
bool ParsePVR3(const std::uint8_t* data, std::size_t size, Image& image, std::string& error)
{
    image.FreeData();
    if (size < kPvrHeader) {
        error = "file shorter than its header";
        return false;
    }
    if (Le32(data) != kPvr3Version) {
        error = "not a PVR file";
        return false;
    }
    const std::uint32_t formatLow = Le32(data + 8), formatHigh = Le32(data + 12);
    image.m_srgb = Le32(data + 16) != 0;
    image.m_height = Le32(data + 24);
    image.m_width = Le32(data + 28);
    // Cases that set no pitch keep this 0, which makes m_sliceSize 0 as well; the buffer does not
    // depend on either.
    image.m_rowPitch = 0;
    const std::uint64_t width = image.m_width;
    if (formatHigh == 0) {
        switch (formatLow) {
        case 6:
            image.m_format = 14;
            image.m_rowPitch = width * 2;
            break;
        case 22:
            image.m_format = 15;
            image.m_rowPitch = width * 2;
            break;
        case 23:
            image.m_format = 16;
            image.m_rowPitch = width * 4;
            break;
        case 7:
            image.m_format = 17;
            image.m_rowPitch = width * 2;
            break;
        case 11:
            image.m_format = 22;
            break;
        case 0xFF0000:
            image.m_format = 11;
            break;
        case 0xFF0002:
            image.m_format = 12;
            break;
        case 0xFF0009:
            image.m_format = 13;
            break;
        default:
            image.m_format = 0;
            break;
        }
    }
    if (!MulSize(image.m_height, image.m_rowPitch, image.m_sliceSize)) {
        error = "picture size overflows 64 bits";
        return false;
    }
    // A count of 0 means level 0 alone, like a count of 1.
    const std::uint32_t mips = Le32(data + 44);
    // m_mipCount leaves out level 0, so a header count of 10 is stored as 9.
    image.m_mipCount = mips ? mips - 1 : 0;
    const std::uint64_t metadata = Le32(data + 48);
    // Must come before the subtraction below, which would wrap. A 1000-byte file with 100 bytes of
    // metadata has 848 bytes of pixels, starting at byte 152.
    if (metadata > size - kPvrHeader) {
        error = "metadata size " + std::to_string(metadata) + " exceeds the file";
        return false;
    }
    const std::uint64_t dataSize = size - kPvrHeader - metadata;
    if (!image.Allocate(dataSize)) {
        error = "out of memory";
        return false;
    }
    if (dataSize)
        std::memcpy(image.m_ptrUint8, data + kPvrHeader + metadata, std::size_t(dataSize));
    return true;
}

// The format has no header, so the layout is fixed: 1024 x 512 x 12 = 6291456 bytes, with anything
// beyond that ignored. Success shows only in a non-null m_ptrUint8, which ReadRAW tests.
void ParseRAW(const std::uint8_t* data, std::size_t size, Image& image, std::string& error)
{
    image.m_width = kRawWidth;
    image.m_height = kRawHeight;
    image.m_rowPitch = std::uint64_t(kRawWidth) * kRawPixel;
    image.m_sliceSize = image.m_height * image.m_rowPitch;
    image.m_mipCount = 0;
    image.m_format = 3;
    if (!image.Allocate(image.m_sliceSize)) {
        error = "out of memory";
        return;
    }
    // A short file leaves the rest zero.
    if (size)
        std::memcpy(image.m_ptrUint8, data, std::min<std::size_t>(size, std::size_t(image.m_size)));
}

// Fills level with a view into data, not a copy: level.bytes is valid only while the caller keeps
// data alive and unmoved.
bool ParseASTC(const std::uint8_t* data, std::size_t size, AstcLevel& level, std::string& error)
{
    if (size < kAstcHeader || Le32(data) != kAstcMagic) {
        error = "not an ASTC file";
        return false;
    }
    level.blockWidth = data[4];
    level.blockHeight = data[5];
    level.blockDepth = data[6];
    level.width = Le24(data + 7);
    level.height = Le24(data + 10);
    level.depth = Le24(data + 13);
    const auto inRange = [](std::uint32_t v) { return v >= 3 && v <= 12; };
    // Besides rejecting bad headers, this keeps the divisor below from being 0. A block depth of 1
    // is the flat, two-dimensional case.
    if (!inRange(level.blockWidth) || !inRange(level.blockHeight) ||
        !(level.blockDepth == 1 || inRange(level.blockDepth))) {
        error = kAstcBlockError;
        return false;
    }
    // Rounds up, since a partly covered block is stored whole. 100 x 100 texels in 6 x 6 blocks
    // need 17 x 17 = 289 blocks of 16 bytes, 4624 in all.
    const auto blocks = [](std::uint64_t extent, std::uint64_t block) {
        return (extent + block - 1) / block;
    };
    std::uint64_t count = 0;
    if (!MulSize(blocks(level.width, level.blockWidth), blocks(level.height, level.blockHeight),
                 blocks(level.depth, level.blockDepth), count) ||
        !MulSize(count, 16, level.size)) {
        error = "level size overflows 64 bits";
        return false;
    }
    if (level.size > size - kAstcHeader) {
        error = "level of " + std::to_string(level.size) + " bytes exceeds the file";
        return false;
    }
    level.bytes = data + kAstcHeader;
    return true;
}

// Joins a base file and nine mip files, largest level first, into one new[] buffer that the caller
// owns. All ten must be present and valid; otherwise it returns null with size 0, though width,
// height and mipFiles may already be set.
std::uint8_t* LoadASTCChain(const std::string& name, std::uint64_t& size, std::int32_t& width,
                            std::int32_t& height, std::int32_t& mipFiles)
{
    mipFiles = 0;
    size = 0;
    // The levels point into these byte vectors. When the outer vector grows it moves the inner
    // ones, which keeps their heap buffers in place, so the pointers stay valid until the copy at
    // the end.
    std::vector<std::vector<std::uint8_t>> files;
    std::vector<AstcLevel> levels;
    const auto readLevel = [&](const std::string& file) {
        files.push_back(ImageFileBytes(file));
        AstcLevel level;
        std::string error;
        if (!ParseASTC(files.back().data(), files.back().size(), level, error)) {
            if (error == kAstcBlockError)
                EngineLog("File %s not recognized %d %d %d\n", name.c_str(), int(level.blockWidth),
                          int(level.blockHeight), int(level.blockDepth));
            else
                EngineLog("Failed to read file %s\n", file.c_str());
            return false;
        }
        levels.push_back(level);
        return true;
    };
    if (!readLevel(name))
        return nullptr;
    width = std::int32_t(levels[0].width);
    height = std::int32_t(levels[0].height);
    const std::string base = name.substr(0, name.find('.'));
    // "tex.astc" needs "tex_mip_1.astc" to "tex_mip_9.astc".
    for (int i = 1; i <= 9; ++i) {
        const std::string mip = base + "_mip_" + std::to_string(i) + ".astc";
        if (!File::Exists(mip)) {
            EngineLog("Missing ASTC mipmaps!!!");
            return nullptr;
        }
        ++mipFiles;
        if (!readLevel(mip))
            return nullptr;
    }
    std::uint64_t total = 0;
    for (const AstcLevel& level : levels)
        total += level.size;
    auto* out = new (std::nothrow) std::uint8_t[std::size_t(total)];
    if (!out)
        return nullptr;
    std::uint64_t offset = 0;
    for (const AstcLevel& level : levels) {
        std::memcpy(out + offset, level.bytes, std::size_t(level.size));
        offset += level.size;
    }
    size = total;
    return out;
}

bool ReadPVR(Image& image, const std::string& name)
{
    const std::vector<std::uint8_t> bytes = ImageFileBytes(name);
    std::string error;
    // Report takes error by reference and reads it only in its body, after the parse has filled
    // it, whatever order the arguments are evaluated in.
    return Report(ParsePVR(bytes.data(), bytes.size(), image, error), name, error);
}

bool ReadPVR3(Image& image, const std::string& name)
{
    const std::vector<std::uint8_t> bytes = ImageFileBytes(name);
    std::string error;
    return Report(ParsePVR3(bytes.data(), bytes.size(), image, error), name, error);
}

bool ReadRAW(Image& image, const std::string& name)
{
    const std::vector<std::uint8_t> bytes = ImageFileBytes(name);
    std::string error;
    ParseRAW(bytes.data(), bytes.size(), image, error);
    return Report(image.m_ptrUint8 != nullptr, name, error);
}

bool ReadASTC(Image& image, const std::string& name)
{
    std::uint64_t size = 0;
    std::int32_t width = 0, height = 0, mips = 0;
    std::uint8_t* data = LoadASTCChain(name, size, width, height, mips);
    if (!data)
        return Report(false, name, "ASTC chain incomplete");
    // Adopt hands the joined buffer over as it is, sparing a second copy of all ten levels.
    image.Adopt(data, size);
    image.m_mipCount = std::uint32_t(mips);
    image.m_format = 13;
    image.m_width = std::uint32_t(width);
    image.m_height = std::uint32_t(height);
    return true;
}

bool ReadPNG(Image& image, const std::string& name)
{
    const std::vector<std::uint8_t> bytes = ImageFileBytes(name);
    std::string error;
    return Report(DecodePNG(bytes.data(), bytes.size(), image, error), name, error);
}

// Follows the decoder's order: header, layout, rows, end. The image's format, sides and pitches
// are written only after the last step succeeds.
bool DecodePNG(const std::uint8_t* data, std::size_t size, Image& image, std::string& error)
{
    image.FreeData();
    image.m_size = 0;
    png_decoder::Decoder decoder(data, size);
    switch (decoder.readHeader(true)) {
    case png_decoder::Decoder::Status::ok:
        break;
    case png_decoder::Decoder::Status::notPng:
        error = "not a PNG file";
        return false;
    case png_decoder::Decoder::Status::noReader:
    case png_decoder::Decoder::Status::noInfo:
        error = "cannot create the PNG reader";
        return false;
    case png_decoder::Decoder::Status::failed:
        error = decoder.error();
        return false;
    }
    const png_decoder::Layout& layout = decoder.layout();
    // Checked before allocating, so a header that claims a huge picture does not get memory for
    // it.
    if (!decoder.sizeFitsData()) {
        error = "picture size does not fit its data";
        return false;
    }
    if (layout.channels != 3 && layout.channels != 4) {
        error = std::to_string(layout.channels) + " channels after conversion";
        return false;
    }
    // Demands one byte per channel and no padding, which the 24-bit and 32-bit formats set below
    // rely on.
    if (layout.rowBytes != std::size_t(layout.width) * std::size_t(layout.channels)) {
        error = "unexpected row size";
        return false;
    }
    if (!image.Allocate(std::uint64_t(layout.rowBytes) * layout.height)) {
        error = "out of memory";
        return false;
    }
    // The decoder writes straight into the image through these pointers: with 400-byte rows, row 2
    // starts at byte 800.
    std::vector<png_bytep> rows(layout.height);
    for (png_uint_32 r = 0; r < layout.height; ++r)
        rows[r] = image.m_ptrUint8 + std::size_t(r) * layout.rowBytes;
    // A failure midway drops the rows already decoded, so no partial picture is left behind.
    if (!decoder.readRows(rows.data()) || !decoder.readEnd()) {
        image.FreeData();
        image.m_size = 0;
        error = decoder.error();
        return false;
    }
    image.m_format = layout.channels == 3 ? 5 : 7;
    image.m_width = layout.width;
    image.m_height = layout.height;
    image.m_rowPitch = layout.rowBytes;
    image.m_sliceSize = image.m_size;
    return true;
}

} // namespace RHX
