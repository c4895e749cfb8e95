#pragma once
// Checked 64-bit size arithmetic for the engine's readers. Sides, counts and
// pitches come from file headers, so a size computed from them either comes
// out exact or the computation reports that it overflowed, and the reader
// refuses the file instead of allocating or indexing with a wrapped value.

#include <cstdint>

namespace RHX {

// a * b into out; false, with out unchanged, when it does not fit 64 bits.
inline bool MulSize(std::uint64_t a, std::uint64_t b, std::uint64_t& out)
{
    std::uint64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        return false;
    out = r;
    return true;
}

// a * b * c into out, as MulSize.
inline bool MulSize(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t& out)
{
    std::uint64_t ab = 0;
    return MulSize(a, b, ab) && MulSize(ab, c, out);
}

// a + b into out, as MulSize.
inline bool AddSize(std::uint64_t a, std::uint64_t b, std::uint64_t& out)
{
    std::uint64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return false;
    out = r;
    return true;
}

} // namespace RHX
