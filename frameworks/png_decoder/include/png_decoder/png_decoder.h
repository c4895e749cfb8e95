#pragma once
// The one PNG decoder, under the compute-test framework's PNG images and the
// engine's picture reader, and the libpng error handling that both use for
// reading and writing. It depends on libpng alone.
//
// libpng reports an error through onError, which keeps the message in the
// ErrorText given as the error pointer and jumps (png_longjmp) back to the
// recovery point (setjmp) of the running phase: no error ends the process
// and no C++ exception passes through libpng. Every phase below has its own
// recovery point and holds plain data only between it and the library's
// calls, so a jump skips no destructor.
//
// Pictures come from outside: a side above 32768, an ancillary chunk above
// 8 MB (inflated), more than 128 cached ancillary chunks and damage libpng
// would only warn about all end the read as errors. Text chunks (tEXt, zTXt,
// iTXt) are skipped unread: none is inflated or kept. The caller decides
// what to allocate from the layout, after asking sizeFitsData.
//
// Order: readHeader, then readRows, then (optionally) readEnd; a phase that
// failed ends the decoding.

#include <png.h>

#include <cstddef>
#include <cstdint>

namespace png_decoder {

struct ErrorText {
    char text[256];
};

// Handlers for png_create_read_struct and png_create_write_struct, with an
// ErrorText (or null) as the error pointer.
void onError(png_structp png, png_const_charp message);
void onWarning(png_structp png, png_const_charp message);

// The width and height that the header claims, read from the bytes alone
// (the signature, then the header chunk, which PNG puts first): nothing is
// decoded. False when the data does not start so.
bool claimedSize(const std::uint8_t* data, std::size_t size, png_uint_32& width, png_uint_32& height);

struct Layout {
    // As stored in the file.
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    // Every row as stored, with its filter byte.
    std::uint64_t storedBytes = 0;
    // As decoded, after the conversions and with the interlace passes
    // combined.
    int channels = 0;
    std::size_t rowBytes = 0;
};

class Decoder {
public:
    enum class Status { ok, notPng, noReader, noInfo, failed };

    // data must outlive the decoder.
    Decoder(const std::uint8_t* data, std::size_t size);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The signature, the header and the chunks before the image data. With
    // toRgb8 every layout decodes as 8-bit RGB or RGBA: palettes, grey below
    // 8 bits and tRNS expand, 16 bits strip to 8, grey becomes RGB. Without
    // it the rows decode as stored.
    Status readHeader(bool toRgb8);
    const Layout& layout() const { return layout_; }
    // Whether the stored rows can inflate out of the bytes after the header
    // (deflate makes at most 1032 bytes out of one).
    bool sizeFitsData() const;
    // All rows: rows[r] receives layout().rowBytes bytes of row r.
    bool readRows(png_bytepp rows);
    // The chunks after the image data.
    bool readEnd();
    // The message of the last libpng error.
    const char* error() const { return error_.text; }

private:
    struct Source {
        const std::uint8_t* data;
        std::size_t size;
        std::size_t position;
    };
    static void readBytes(png_structp png, png_bytep data, png_size_t length);
    bool readInfo(bool toRgb8);

    Source source_;
    ErrorText error_{};
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    Layout layout_;
    // The next phase may run: the last one succeeded.
    bool ready_ = false;
};

} // namespace png_decoder
