#pragma once
// PNG files of any layout written straight through libpng, for the layouts
// that the code under test never writes itself: every colour type, bit
// depths 1 to 16, Adam7 interlacing and a tRNS chunk.
//
// Content: palette pictures use a two-entry palette (10, 20, 30) and
// (200, 210, 220) with row bytes 0, 1, 0, 1, ... (with tRNS the entries'
// alphas are 0 and 128); every other layout holds the bytes i x 13 + 5, and
// its tRNS marks the value 5 (grey, kept to its low bits below 8 bits) or
// (5, 5, 5) (RGB) as transparent. The caller links libpng.

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace qcltest {

// The file's bytes; empty when libpng refuses the layout.
inline std::string rawPng(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
                          int interlace = PNG_INTERLACE_NONE, bool trns = false)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return {};
    }
    const int channels = colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : colorType == PNG_COLOR_TYPE_RGB      ? 3
                         : colorType == PNG_COLOR_TYPE_RGBA     ? 4
                                                                : 1;
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(channels) * std::size_t(bitDepth) + 7) / 8;
    std::vector<png_byte> data(std::size_t(height) * rowBytes);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = colorType == PNG_COLOR_TYPE_PALETTE ? png_byte(i % 2) : png_byte(i * 13 + 5);
    std::vector<png_bytep> rows(height);
    for (std::uint32_t r = 0; r < height; ++r)
        rows[r] = data.data() + std::size_t(r) * rowBytes;
    png_color palette[2] = {{10, 20, 30}, {200, 210, 220}};
    png_byte alpha[2] = {0, 128};
    png_color_16 transparent{};
    const png_uint_16 marked = png_uint_16(bitDepth < 8 ? 5 & ((1 << bitDepth) - 1) : 5);
    transparent.gray = transparent.red = transparent.green = transparent.blue = marked;

    std::string out;
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep d, png_size_t n) {
                static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(d), n);
            },
            nullptr);
        png_set_IHDR(png, info, width, height, bitDepth, colorType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_set_PLTE(png, info, palette, 2);
            if (trns)
                png_set_tRNS(png, info, alpha, 2, nullptr);
        } else if (trns) {
            png_set_tRNS(png, info, nullptr, 0, &transparent);
        }
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return ok ? out : std::string();
}

// Writes rawPng's bytes to path; false when they or the file cannot be made.
inline bool writeRawPng(const std::string& path, std::uint32_t width, std::uint32_t height, int bitDepth,
                        int colorType, int interlace = PNG_INTERLACE_NONE, bool trns = false)
{
    const std::string bytes = rawPng(width, height, bitDepth, colorType, interlace, trns);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    file.close();
    return !bytes.empty() && !file.fail();
}

} // namespace qcltest
