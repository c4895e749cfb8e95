/*
 * Decodes ETC1 blocks into RGB888, RGBA8888 or RGB565 pictures. The three public decoders share
 * one block walk, which expands each block into a 16-texel RGBA scratch buffer and passes the
 * texels inside the picture to a lambda that stores them in the target layout. Nothing here checks
 * buffer lengths, so the caller sizes the source with ETC1BlockBytes and the destination for width
 * x height texels.
 */
#include "media/rhx_etc1.h"

namespace RHX {

namespace {

// Rows are picked by a half-block's 3-bit table number, columns by a texel's 2-bit index: the
// index's high bit selects the negative pair, its low bit the larger step.
const int kModifiers[8][4] = {{2, 8, -2, -8},       {5, 17, -5, -17},    {9, 29, -9, -29},
                              {13, 42, -13, -42},   {18, 60, -18, -60},  {24, 80, -24, -80},
                              {33, 106, -33, -106}, {47, 183, -47, -183}};

int Expand4(int c)
{
    // Repeating the nibble spans the full byte range: 0xF gives 255, 0xA gives 170.
    return (c << 4) | c;
}

int Expand5(int c)
{
    // The mask wraps a base plus delta outside 0 to 31 back into 5 bits, so the result stays a
    // byte. 16 gives 128 | 4 = 132.
    c &= 0x1F;
    return (c << 3) | (c >> 2);
}

std::uint8_t Clamp(int v)
{
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A signed 3-bit value.
int Delta(int bits)
{
    return (bits & 4) ? (bits & 7) - 8 : (bits & 7);
}

template <typename Write>
void DecodeBlocks(unsigned width, unsigned height, const std::uint8_t* blocks, Write write)
{
    // A picture without texels has nothing to decode, however many rows or
    // columns of blocks its other side would give.
    if (width == 0 || height == 0)
        return;
    const std::uint64_t columns = (std::uint64_t(width) + 3) / 4;
    const std::uint64_t rows = (std::uint64_t(height) + 3) / 4;
    std::uint8_t texels[64];
    for (std::uint64_t by = 0; by < rows; ++by) {
        for (std::uint64_t bx = 0; bx < columns; ++bx) {
            ETC1DecodeBlock(blocks + (by * columns + bx) * 8, texels);
            // Clips partial blocks: at width 5 there are two columns, and the second writes only
            // its x = 0.
            for (std::uint64_t y = 0; y < 4 && 4 * by + y < height; ++y)
                for (std::uint64_t x = 0; x < 4 && 4 * bx + x < width; ++x)
                    write(std::size_t((4 * by + y) * width + 4 * bx + x), texels + 4 * (4 * y + x));
        }
    }
}

} // namespace

std::uint64_t ETC1BlockBytes(unsigned width, unsigned height)
{
    return (std::uint64_t(width) + 3) / 4 * ((std::uint64_t(height) + 3) / 4) * 8;
}

void ETC1DecodeBlock(const std::uint8_t* b, std::uint8_t* texels)
{
    int base[2][3];
    // This bit selects differential mode: a 5-bit base and a signed 3-bit delta for the second
    // half, instead of two separate 4-bit bases.
    if (b[3] & 2) {
        for (int c = 0; c < 3; ++c) {
            const int first = b[c] >> 3;
            base[0][c] = Expand5(first);
            base[1][c] = Expand5(first + Delta(b[c]));
        }
    } else {
        for (int c = 0; c < 3; ++c) {
            base[0][c] = Expand4(b[c] >> 4);
            base[1][c] = Expand4(b[c] & 0xF);
        }
    }
    const int table[2] = {(b[3] >> 5) & 7, (b[3] >> 2) & 7};
    const bool flip = (b[3] & 1) != 0;
    const unsigned msb = (static_cast<unsigned>(b[4]) << 8) | b[5];
    const unsigned lsb = (static_cast<unsigned>(b[6]) << 8) | b[7];
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Index bits run down the columns while texels are stored by rows: x = 1, y = 2 reads
            // bit 6 but writes texel 9.
            const int bit = x * 4 + y;
            const int index = static_cast<int>((((msb >> bit) & 1) << 1) | ((lsb >> bit) & 1));
            // With flip set the halves are top and bottom, otherwise left and right.
            const int sub = flip ? (y >= 2) : (x >= 2);
            const int modifier = kModifiers[table[sub]][index];
            std::uint8_t* t = texels + 4 * (4 * y + x);
            for (int c = 0; c < 3; ++c)
                t[c] = Clamp(base[sub][c] + modifier);
            t[3] = 255;
        }
    }
}

void ETC1DecodeRGB888(unsigned width, unsigned height, const std::uint8_t* blocks, std::uint8_t* destination)
{
    DecodeBlocks(width, height, blocks, [destination](std::size_t texel, const std::uint8_t* rgba) {
        for (int c = 0; c < 3; ++c)
            destination[3 * texel + c] = rgba[c];
    });
}

void ETC1DecodeRGBA8888(unsigned width, unsigned height, const std::uint8_t* blocks,
                        std::uint8_t* destination)
{
    DecodeBlocks(width, height, blocks, [destination](std::size_t texel, const std::uint8_t* rgba) {
        for (int c = 0; c < 4; ++c)
            destination[4 * texel + c] = rgba[c];
    });
}

void ETC1DecodeRGB565(unsigned width, unsigned height, const std::uint8_t* blocks, std::uint16_t* destination)
{
    DecodeBlocks(width, height, blocks, [destination](std::size_t texel, const std::uint8_t* rgba) {
        destination[texel] = PackRGB565(rgba[0], rgba[1], rgba[2]);
    });
}

std::uint16_t PackRGB565(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // 255, 128, 8 packs to 31, 32, 1, which is 0xFC01.
    return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

} // namespace RHX
