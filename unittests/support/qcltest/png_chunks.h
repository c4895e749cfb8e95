#pragma once
// PNG files put together chunk by chunk, for headers that claim what no
// decoder should make room for: a picture is judged by its header before it
// is decoded. The caller links zlib (for the chunks' CRC).

#include <zlib.h>

#include <cstdint>
#include <string>

namespace qcltest {

// Appends a chunk: its length, type, data and the CRC of type and data.
inline void appendPngChunk(std::string& file, const char* type, const std::string& data)
{
    auto be32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(char((v >> shift) & 0xFF));
    };
    be32(std::uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    file += body;
    be32(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// The signature and an RGBA header (8 bits a channel) of the given size.
inline std::string pngSignatureAndHeader(std::uint32_t width, std::uint32_t height)
{
    std::string file("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.push_back(char((v >> shift) & 0xFF));
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    appendPngChunk(file, "IHDR", ihdr);
    return file;
}

// A valid header of the given size, an empty image data chunk and the end.
inline std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    std::string file = pngSignatureAndHeader(width, height);
    appendPngChunk(file, "IDAT", "");
    appendPngChunk(file, "IEND", "");
    return file;
}

} // namespace qcltest
