/*
 * Reads PNG files into tightly packed 8-bit images and writes such images back through libpng.
 * load fetches a bounded file and hands its bytes to decode, which checks the header and the size
 * before it allocates the image and lets the decoder fill it. save opens the output, builds the
 * libpng structures and leaves the library calls to writeAll. Both directions flip a picture by
 * the order of the row pointers, without moving pixels. libpng reports write errors by a jump,
 * which writeAll turns into a return value and save into an exception.
 */
#include <qx/png.h>

#include <qx/files.h>
#include <png_decoder/png_decoder.h>

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>

namespace qx {
namespace PNG {

Image::Image() : format_(NONE), width_(0), height_(0) {}

Image::Image(int32_t width, int32_t height, int32_t format) : format_(format), width_(width), height_(height)
{
    // The limit is the signed 32-bit maximum: 20000 x 20000 RGBA takes 1600000000 bytes and
    // passes, 30000 x 30000 takes 3600000000 and throws. Format NONE or an unknown code counts 0
    // bytes per pixel, so the image keeps its width and height but holds no pixel bytes.
    const int64_t bytes = int64_t(width) * int64_t(height) * bytesPerPixel(format);
    if (width < 0 || height < 0 || bytes > std::numeric_limits<int32_t>::max())
        throw std::runtime_error("Invalid png image size");
    pixels_.assign(static_cast<size_t>(bytes), 0);
}

int Image::bytesPerPixel(int32_t format)
{
    switch (format) {
    case RGBA:
        return 4;
    case RGB:
        return 3;
    case GRAY:
        return 1;
    default:
        return 0;
    }
}

namespace {

// libpng calls this from C code, which a C++ exception must not cross, so a throwing stream is
// turned into a flag. png_error does not return; it is called after the handler has ended, so that
// its jump does not leave a catch block.
void writeToStream(png_structp png, png_bytep data, png_size_t length)
{
    auto* stream = static_cast<std::ostream*>(png_get_io_ptr(png));
    bool ok = false;
    try {
        stream->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
        ok = !stream->fail();
    } catch (...) {
        ok = false;
    }
    if (!ok)
        png_error(png, "write error");
}

void flushStream(png_structp png)
{
    auto* stream = static_cast<std::ostream*>(png_get_io_ptr(png));
    try {
        // A failed flush is not reported from here, but the stream keeps its error state, and save
        // looks at it after closing the file.
        stream->flush();
    } catch (...) {
    }
}

struct WriteJob {
    png_uint_32 width;
    png_uint_32 height;
    int colorType;
    png_bytepp rows;
};

// Keeps every libpng call that can jump in one function whose locals need no destructor, because a
// jump past such objects is undefined in C++. The row vector, the stream and the structures belong
// to save, which is still active when setjmp returns a second time with the error.
bool writeAll(png_structp png, png_infop info, std::ostream* stream, const WriteJob* job)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, stream, writeToStream, flushStream);
    png_set_IHDR(png, info, job->width, job->height, 8, job->colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    static char titleKey[] = "Title";
    static char titleText[] = "Output Image";
    static char softwareKey[] = "Software";
    static char softwareText[] = "Ferrowin";
    png_text text[2];
    // Clears the fields that are not set below, so that libpng does not read indeterminate values.
    std::memset(text, 0, sizeof(text));
    text[0].compression = PNG_TEXT_COMPRESSION_NONE;
    text[0].key = titleKey;
    text[0].text = titleText;
    text[1].compression = PNG_TEXT_COMPRESSION_NONE;
    text[1].key = softwareKey;
    text[1].text = softwareText;
    // The text is set before png_write_info so that its chunks go out ahead of the picture data.
    png_set_text(png, info, text, 2);
    png_write_info(png, info);
    png_write_image(png, job->rows);
    png_write_end(png, nullptr);
    return true;
}

// Row pointers into pixels; with flip the first pointer is the last row.
std::vector<png_bytep> rowPointers(uint8_t* pixels, int32_t height, size_t rowBytes, bool flip)
{
    // The pointers borrow the pixel buffer and are valid only while it lives and keeps its size.
    // For height 3 with flip they name rows 2, 1, 0; for height 0 the list is empty.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int32_t i = 0; i < height; ++i) {
        const size_t row = flip ? static_cast<size_t>(height - 1 - i) : static_cast<size_t>(i);
        rows[static_cast<size_t>(i)] = pixels + row * rowBytes;
    }
    return rows;
}

// Owns both libpng structures once they exist, so that each exception thrown later in save still
// frees them.
class WriteStructs {
public:
    WriteStructs(png_structp png, png_infop info) : png_(png), info_(info) {}
    ~WriteStructs() { png_destroy_write_struct(&png_, info_ ? &info_ : nullptr); }

private:
    png_structp png_;
    png_infop info_;
};

} // namespace

Image load(const std::string& name, bool flip)
{
    uint64_t size = 0;
    std::unique_ptr<std::istream> stream = openInputFileWithSize(Paths::instance()->readPath, name, size);
    // The size is known from opening the file, so an oversized one is refused before readAll takes
    // memory for it.
    if (size > kMaxFileBytes)
        throw std::runtime_error("Png file too large: " + name + " holds " + std::to_string(size) +
                                 " bytes, above the bound of " + std::to_string(kMaxFileBytes) + " bytes");
    const std::string bytes = readAll(*stream);
    return decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name, flip);
}

Image decode(const uint8_t* data, size_t size, const std::string& name, bool flip)
{
    png_decoder::Decoder decoder(data, size);
    switch (decoder.readHeader(false)) {
    case png_decoder::Decoder::Status::ok:
        break;
    case png_decoder::Decoder::Status::notPng:
        throw std::runtime_error("Invalid png file");
    case png_decoder::Decoder::Status::noReader:
        throw PNGStructException();
    case png_decoder::Decoder::Status::noInfo:
        throw std::runtime_error("Invalid png struct");
    case png_decoder::Decoder::Status::failed:
        throw std::runtime_error("Invalid png data in " + name + ": " + decoder.error());
    }

    const png_decoder::Layout& header = decoder.layout();
    int32_t format = Image::NONE;
    // Palette, grey with alpha and any bit depth other than 8 end in the exception, since no Image
    // format can hold them unconverted.
    if (header.bitDepth == 8 && header.colorType == PNG_COLOR_TYPE_GRAY)
        format = Image::GRAY;
    else if (header.bitDepth == 8 && header.colorType == PNG_COLOR_TYPE_RGB)
        format = Image::RGB;
    else if (header.bitDepth == 8 && header.colorType == PNG_COLOR_TYPE_RGB_ALPHA)
        format = Image::RGBA;
    else
        throw std::runtime_error("Unsupported png image format");

    const int64_t rowBytes = int64_t(header.width) * Image::bytesPerPixel(format);
    if (header.width > uint32_t(std::numeric_limits<int32_t>::max()) ||
        header.height > uint32_t(std::numeric_limits<int32_t>::max()) ||
        rowBytes * int64_t(header.height) > std::numeric_limits<int32_t>::max())
        throw std::runtime_error("Png image too large: " + name);
    // This has to stay ahead of the Image below: a small file can declare a huge picture, and the
    // allocation follows the declared size.
    if (!decoder.sizeFitsData())
        throw std::runtime_error("Png image size does not fit its data: " + name);

    Image image(int32_t(header.width), int32_t(header.height), format);
    // The decoder writes through these pointers straight into the image, so a flipped picture
    // needs no second pass. If reading stops half way, the partly filled image is dropped with the
    // exception.
    std::vector<png_bytep> rows = rowPointers(image.data(), image.height(), size_t(rowBytes), flip);
    if (!decoder.readRows(rows.data()))
        throw std::runtime_error("Invalid png data in " + name + ": " + decoder.error());
    return image;
}

void save(Image image, const std::string& path, bool flip)
{
    // Opening truncates an existing file at once, so a failure further down leaves an empty or
    // partial file at path.
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        throw std::runtime_error("Can not save " + path);

    // libpng keeps the address of error for its callbacks, so error is declared before structs and
    // outlives the structures that refer to it. Its text is what the exception after writeAll
    // reports.
    png_decoder::ErrorText error{};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, png_decoder::onError, png_decoder::onWarning);
    if (!png)
        throw std::runtime_error("Invalid png struct");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        // structs does not exist yet at this point, so the write structure is freed by hand.
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("Invalid png info struct");
    }
    WriteStructs structs(png, info);

    WriteJob job{};
    switch (image.format()) {
    case Image::GRAY:
        job.colorType = PNG_COLOR_TYPE_GRAY;
        break;
    case Image::RGB:
        job.colorType = PNG_COLOR_TYPE_RGB;
        break;
    case Image::RGBA:
        job.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    default:
        throw std::runtime_error("Improper image object");
    }
    job.width = png_uint_32(image.width());
    job.height = png_uint_32(image.height());
    // Rows carry no padding: an RGB image 5 pixels wide has 15 bytes per row.
    const size_t rowBytes = size_t(image.width()) * size_t(Image::bytesPerPixel(image.format()));
    std::vector<png_bytep> rows = rowPointers(image.data(), image.height(), rowBytes, flip);
    job.rows = rows.data();
    if (!writeAll(png, info, &out, &job))
        throw std::runtime_error("Can not save " + path + ": " + error.text);
    // Closing writes out what is still buffered, so an error such as a full disk may show only
    // now; the stream's destructor would not report it.
    out.close();
    if (out.fail())
        throw std::runtime_error("Can not save " + path);
}

} // namespace PNG
} // namespace qx
