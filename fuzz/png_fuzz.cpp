// Fuzz target of the PNG reader (qx::PNG::decode, which qx::PNG::load uses
// on a file's bytes). Any input either decodes into a picture whose pixel
// bytes match its size and layout or is refused with std::runtime_error.
// Odd-sized inputs are decoded as they are; even-sized ones with every
// chunk's checksum recomputed first, so that mutations reach past the
// library's checksum test.

#include "fuzz_check.h"

#include <qx/png.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <zlib.h>

using qclfuzz::check;

namespace {

uint32_t bigEndian(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The bytes with each complete chunk's CRC recomputed.
std::vector<uint8_t> withChunkChecksums(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    size_t at = 8;
    while (at + 12 <= size) {
        const size_t length = bigEndian(&bytes[at]);
        if (length > size - at - 12)
            break;
        const uLong crc = crc32(0, &bytes[at + 4], uInt(length + 4));
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
        at += length + 12;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool fixChecksums = (size & 1) == 0;
    const std::vector<uint8_t> bytes = fixChecksums ? withChunkChecksums(data, size) : std::vector<uint8_t>();
    try {
        const qx::PNG::Image image = fixChecksums ? qx::PNG::decode(bytes.data(), size, "fuzz.png", true)
                                                  : qx::PNG::decode(data, size, "fuzz.png", false);
        const size_t expected = size_t(image.width()) * size_t(image.height()) *
                                size_t(qx::PNG::Image::bytesPerPixel(image.format()));
        check(image.byteCount() == expected, "pixel bytes do not match the picture's size");
        uint32_t sum = 0;
        for (size_t i = 0; i < image.byteCount(); ++i)
            sum += image.data()[i];
        (void)sum;
    } catch (const std::runtime_error&) {
    }
    return 0;
}
