#pragma once
// The test pattern of the video maker. Each frame carries its number in its
// luma: the top band is cut into 12 cells, one bit each (most significant
// first, dark 48 = 0, bright 208 = 1), big enough to survive lossy coding.
// Below the band a gradient moves with the frame number, with a little
// fixed noise so that the coder has real work to do. Header-only: the maker
// writes the pattern and the tests read it back from decoded frames.

#include <cstdint>

namespace videomaker {

const int kPatternBits = 12;

inline int patternBandHeight(int height)
{
    const int band = height / 4;
    return band < 8 ? 8 : band;
}

// Fills the three planes of a picture of width x height; the chroma planes
// are chromaWidth x chromaHeight.
inline void drawPatternFrame(int frame, int width, int height, std::uint8_t* y, int yStride, int chromaWidth,
                             int chromaHeight, std::uint8_t* cb, std::uint8_t* cr, int chromaStride)
{
    const int band = patternBandHeight(height);
    const int cell = width / kPatternBits;
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            int value;
            if (row < band && cell > 0 && x < cell * kPatternBits) {
                const int bit = kPatternBits - 1 - x / cell;
                value = ((frame >> bit) & 1) ? 208 : 48;
            } else {
                std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^
                                  static_cast<std::uint32_t>(row) * 19349663u ^
                                  static_cast<std::uint32_t>(frame) * 83492791u;
                h ^= h >> 13;
                value = 16 + ((x + 3 * frame) * 2 + row) % 200 + static_cast<int>(h % 17);
            }
            y[row * yStride + x] = static_cast<std::uint8_t>(value);
        }
    }
    for (int row = 0; row < chromaHeight; ++row) {
        for (int x = 0; x < chromaWidth; ++x) {
            cb[row * chromaStride + x] =
                static_cast<std::uint8_t>(64 + (x * 128 / chromaWidth + frame) % 128);
            cr[row * chromaStride + x] =
                static_cast<std::uint8_t>(64 + (row * 128 / chromaHeight + 2 * frame) % 128);
        }
    }
}

// The frame number in a decoded luma plane of the pattern; -1 when the
// picture is too narrow to hold it.
inline int readPatternFrameNumber(const std::uint8_t* y, int stride, int width, int height)
{
    const int band = patternBandHeight(height);
    const int cell = width / kPatternBits;
    if (cell < 4 || band > height)
        return -1;
    int frame = 0;
    for (int bit = 0; bit < kPatternBits; ++bit) {
        long sum = 0;
        int count = 0;
        for (int row = 2; row < band - 2; ++row)
            for (int x = bit * cell + 2; x < (bit + 1) * cell - 2; ++x, ++count)
                sum += y[row * stride + x];
        frame = (frame << 1) | (count > 0 && sum / count >= 128 ? 1 : 0);
    }
    return frame;
}

} // namespace videomaker
