/*
 * Decodes a PNG held in memory with libpng's row-reading calls. readHeader creates the libpng
 * structures and has readInfo set the limits, read up to the image data and fix the output layout;
 * readRows and readEnd continue on the same structures. source_ carries the read position between
 * phases, ready_ lets a phase run only after the one before it succeeded, and error_ receives the
 * failure text. claimedSize stands apart and needs no decoder.
 */
#include <png_decoder/png_decoder.h>

#include <csetjmp>
#include <cstring>

namespace png_decoder {

void onError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
    if (error) {
        // strncpy adds no terminator when the message fills the space, so the last byte is set by
        // hand. Longer messages are cut to 255 characters.
        std::strncpy(error->text, message ? message : "unknown error", sizeof(error->text) - 1);
        error->text[sizeof(error->text) - 1] = '\0';
    }
    // libpng requires that an error handler doesn't return.
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

namespace {

constexpr png_uint_32 kMaxSide = 32768;
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
constexpr png_uint_32 kMaxCachedChunks = 128;
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::size_t kSignatureBytes = 8;
// The text chunks, skipped unread (their CRC checked, nothing inflated or
// kept): no reader here shows a picture's text.
constexpr png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
// Must match kTextChunks, where each name takes five bytes: four letters and a zero, the last zero
// coming from the literal itself.
constexpr int kTextChunkCount = 3;

} // namespace

bool claimedSize(const std::uint8_t* data, std::size_t size, png_uint_32& width, png_uint_32& height)
{
    // Signature, chunk length, chunk type, then width and height.
    constexpr std::size_t kWidthAt = kSignatureBytes + 8;
    // The width sits at byte 16 (8 signature, 4 length, 4 type) and the height at 20, so 24 bytes
    // must be present. On false the outputs are untouched.
    if (!data || size < kWidthAt + 8 || png_sig_cmp(data, 0, kSignatureBytes) ||
        std::memcmp(data + kSignatureBytes + 4, "IHDR", 4) != 0)
        return false;
    width = png_get_uint_32(data + kWidthAt);
    height = png_get_uint_32(data + kWidthAt + 4);
    return true;
}

// Reading starts after the signature, which readHeader checks itself and reports to libpng through
// png_set_sig_bytes.
Decoder::Decoder(const std::uint8_t* data, std::size_t size) : source_{data, size, kSignatureBytes} {}

Decoder::~Decoder()
{
    if (png_)
        png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
}

void Decoder::readBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // position never passes size, so the subtraction can't wrap, whereas position + length could.
    if (length > source->size - source->position)
        png_error(png, "unexpected end of file");
    std::memcpy(data, source->data + source->position, length);
    source->position += length;
}

Decoder::Status Decoder::readHeader(bool toRgb8)
{
    if (png_ || !source_.data || source_.size < kSignatureBytes ||
        png_sig_cmp(source_.data, 0, kSignatureBytes))
        return Status::notPng;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error_, onError, onWarning);
    if (!png_)
        return Status::noReader;
    info_ = png_create_info_struct(png_);
    if (!info_)
        return Status::noInfo;
    ready_ = readInfo(toRgb8);
    return ready_ ? Status::ok : Status::failed;
}

bool Decoder::readInfo(bool toRgb8)
{
    // Each phase sets its own point, because jumping into a function that has already returned is
    // undefined.
    if (setjmp(png_jmpbuf(png_)))
        return false;
    png_set_benign_errors(png_, 0);
    png_set_user_limits(png_, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(png_, kMaxChunkBytes);
    png_set_chunk_cache_max(png_, kMaxCachedChunks);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kTextChunks, kTextChunkCount);
    png_set_read_fn(png_, &source_, readBytes);
    png_set_sig_bytes(png_, int(kSignatureBytes));
    png_read_info(png_, info_);
    png_get_IHDR(png_, info_, &layout_.width, &layout_.height, &layout_.bitDepth, &layout_.colorType,
                 &layout_.interlace, nullptr, nullptr);
    // Taken before the conversions change the channel count. Ten 1-bit grey pixels need (10 + 7) /
    // 8 = 2 bytes, 3 with the filter byte. At the largest side with 16-bit RGBA the total passes
    // 32 bits, hence the 64-bit arithmetic.
    const std::uint64_t storedRow =
        (std::uint64_t(layout_.width) * png_get_channels(png_, info_) * std::uint64_t(layout_.bitDepth) + 7) /
        8;
    layout_.storedBytes = (storedRow + 1) * layout_.height;
    if (toRgb8) {
        if (layout_.colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_expand(png_);
        if (layout_.colorType == PNG_COLOR_TYPE_GRAY && layout_.bitDepth < 8)
            png_set_expand(png_);
        if (png_get_valid(png_, info_, PNG_INFO_tRNS))
            png_set_expand(png_);
        if (layout_.bitDepth == 16)
            png_set_strip_16(png_);
        if (layout_.colorType == PNG_COLOR_TYPE_GRAY || layout_.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png_);
    }
    png_set_interlace_handling(png_);
    // Must follow all the conversion settings: only then do rowBytes and channels describe the
    // decoded rows.
    png_read_update_info(png_, info_);
    layout_.rowBytes = png_get_rowbytes(png_, info_);
    layout_.channels = png_get_channels(png_, info_);
    return true;
}

bool Decoder::sizeFitsData() const
{
    // With 1000 bytes left, at most 1,032,000 stored bytes are accepted.
    return layout_.storedBytes <= std::uint64_t(source_.size - source_.position) * kMaxInflateRatio;
}

bool Decoder::readRows(png_bytepp rows)
{
    if (!ready_)
        return false;
    // Cleared first, so a jump out of libpng leaves it false and blocks readEnd.
    ready_ = false;
    if (setjmp(png_jmpbuf(png_)))
        return false;
    png_read_image(png_, rows);
    ready_ = true;
    return true;
}

bool Decoder::readEnd()
{
    if (!ready_)
        return false;
    // Not set again on success, since no phase follows.
    ready_ = false;
    if (setjmp(png_jmpbuf(png_)))
        return false;
    png_read_end(png_, nullptr);
    return true;
}

} // namespace png_decoder
