#pragma once
// ETC1 decoding. A picture is stored as 4x4-texel blocks of 8 bytes, block
// row by block row, left to right. Sizes that are not multiples of 4 use
// partial blocks at the right and bottom: the blocks cover ceil(width / 4)
// x ceil(height / 4) and only texels inside the picture are written, so the
// destination holds exactly width x height texels and the source
// ETC1BlockBytes(width, height) bytes, computed in 64 bits (sides from a
// file header may be near 2^32; the largest size is 2^63).

#include <cstddef>
#include <cstdint>

namespace RHX {

std::uint64_t ETC1BlockBytes(unsigned width, unsigned height);

// 16 texels of R, G, B, A (255), row-major, from 8 block bytes.
void ETC1DecodeBlock(const std::uint8_t* block, std::uint8_t* texels);
// R, G, B per texel; rows of width * 3 bytes.
void ETC1DecodeRGB888(unsigned width, unsigned height, const std::uint8_t* blocks, std::uint8_t* destination);
// R, G, B, 255 per texel.
void ETC1DecodeRGBA8888(unsigned width, unsigned height, const std::uint8_t* blocks,
                        std::uint8_t* destination);
// PackRGB565 of every texel.
void ETC1DecodeRGB565(unsigned width, unsigned height, const std::uint8_t* blocks,
                      std::uint16_t* destination);
// Top 5 bits of red in bits 15-11, top 6 of green in 10-5, top 5 of blue.
std::uint16_t PackRGB565(std::uint8_t r, std::uint8_t g, std::uint8_t b);

} // namespace RHX
