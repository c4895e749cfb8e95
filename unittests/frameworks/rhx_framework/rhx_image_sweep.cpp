// Feeds every truncation and 1,000 seeded byte corruptions of small valid
// PVR 2, PVR 3, ASTC, PNG, BMP and level-of-detail cache files to their
// decoders. Run under valgrind memcheck, any invalid access or leak fails
// it; the decoders' own answers are only counted.

#include <rhx/rhx_image.h>
#include <rhx/rhx_lod.h>

#include <qcltest/raw_png.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the lowest byte first, so 0x112 becomes 12 01 00 00. The vector must already reach at +
// 3, as nothing is appended.
void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

Bytes Pvr2()
{
    // A 52-byte header, cleared below, then 64 bytes of data: 4 x 4 pixels of 32 bits.
    Bytes b(52 + 64, 7);
    std::fill(b.begin(), b.begin() + 52, 0);
    Put32(b, 4, 4);
    Put32(b, 8, 4);
    Put32(b, 12, 1);
    Put32(b, 16, 0x112);
    Put32(b, 20, 64);
    Put32(b, 24, 32);
    Put32(b, 44, 0x21525650);
    return b;
}

Bytes Pvr3()
{
    // Header, 4 bytes of metadata and one 8-byte block, which covers the whole 4 x 4 picture.
    Bytes b(52 + 4 + 8, 3);
    std::fill(b.begin(), b.begin() + 52, 0);
    Put32(b, 0, 0x03525650);
    Put32(b, 8, 6);
    Put32(b, 24, 4);
    Put32(b, 28, 4);
    Put32(b, 44, 1);
    Put32(b, 48, 4);
    return b;
}

Bytes Astc()
{
    // After the block size come three 24-bit sizes, 8 x 8 x 1. With 4 x 4 blocks that makes 2 x 2
    // blocks of 16 bytes, the 64 added below.
    Bytes b = {0x13, 0xAB, 0xA1, 0x5C, 4, 4, 1, 8, 0, 0, 8, 0, 0, 1, 0, 0};
    b.resize(16 + 64, 9);
    return b;
}

Bytes Png()
{
    const std::string png = qcltest::rawPng(4, 4, 8, PNG_COLOR_TYPE_RGB_ALPHA);
    return Bytes(png.begin(), png.end());
}

Bytes Bmp()
{
    // A row of 3 pixels takes 9 bytes and is padded to 12; there are two rows.
    Bytes b(54 + 2 * 12, 5);
    std::fill(b.begin(), b.begin() + 54, 0);
    b[0] = 'B', b[1] = 'M';
    Put32(b, 14, 40);
    Put32(b, 18, 3);
    Put32(b, 22, 2);
    b[28] = 24;
    return b;
}

Bytes Lod()
{
    return {6, 0, 0, 0, 0, 0, 1, 0, 2, 0, 2, 0, 1, 0, 3, 0};
}

// The numbers follow the order of files in main. A decoder's true or false comes back as 1 or 0,
// so main can add it up, and the output objects die with each call.
int Decode(int kind, const Bytes& bytes)
{
    RHX::Image image;
    std::string error;
    switch (kind) {
    case 0:
        return RHX::ParsePVR(bytes.data(), bytes.size(), image, error);
    case 1:
        return RHX::ParsePVR3(bytes.data(), bytes.size(), image, error);
    case 2: {
        RHX::AstcLevel level;
        return RHX::ParseASTC(bytes.data(), bytes.size(), level, error);
    }
    case 3:
        return RHX::DecodePNG(bytes.data(), bytes.size(), image, error);
    case 4:
        return RHX::ParseBMP(bytes.data(), bytes.size(), image, true, error);
    default: {
        std::vector<std::uint16_t> indices;
        return RHX::ParseLodCache(bytes.data(), bytes.size(), 4, indices, error);
    }
    }
}

} // namespace

int main()
{
    const Bytes files[] = {Pvr2(), Pvr3(), Astc(), Png(), Bmp(), Lod()};
    // The seed is fixed, so the generator yields the same numbers on each run.
    std::mt19937 random(29);
    long accepted = 0, runs = 0;
    for (int kind = 0; kind < 6; ++kind) {
        const Bytes& valid = files[kind];
        // A refused valid file would mean that the sweep reaches little beyond the decoder's first
        // checks, so it stops here.
        if (!Decode(kind, valid)) {
            std::fprintf(stderr, "valid file %d refused\n", kind);
            return 2;
        }
        // Runs from the empty file to one byte short of the whole. Each cut is a vector of its
        // own, so a read past the cut leaves the vector's bytes instead of finding the rest of the
        // file.
        for (std::size_t cut = 0; cut < valid.size(); ++cut, ++runs)
            accepted += Decode(kind, Bytes(valid.begin(), valid.begin() + long(cut)));
        for (int i = 0; i < 1000; ++i, ++runs) {
            Bytes damaged = valid;
            // One to four bytes are written; a position may be drawn twice or receive the value it
            // already had.
            const int changes = 1 + int(random() % 4);
            for (int c = 0; c < changes; ++c)
                damaged[random() % damaged.size()] = std::uint8_t(random());
            accepted += Decode(kind, damaged);
        }
    }
    std::printf("%ld damaged inputs, %ld accepted\n", runs, accepted);
    return 0;
}
