/*
 * Represents OpenCL work sizes of up to three axes, with arithmetic per axis and helpers that
 * split a total or propose local sizes. Member functions visit only the axes in use, at most three
 * even if a larger dimension count was given. The binary operators compute all three axes and give
 * the result the smaller dimension count.
 */
#include <qx/cl/worksize.h>

#include <algorithm>
#include <cmath>

namespace qx {
namespace cl {

const WorkSize WorkSize::nullRange;

// Unused axes hold 0, not 1, so a product over all three would be 0; total() has to stop at the
// dimension count.
WorkSize::WorkSize() : sizes{0, 0, 0}, dimensions(0) {}
WorkSize::WorkSize(size_t x) : sizes{x, 0, 0}, dimensions(1) {}
WorkSize::WorkSize(size_t x, size_t y) : sizes{x, y, 0}, dimensions(2) {}
WorkSize::WorkSize(size_t x, size_t y, size_t z) : sizes{x, y, z}, dimensions(3) {}
WorkSize::WorkSize(uint32_t dims, size_t x, size_t y, size_t z) : sizes{x, y, z}, dimensions(dims) {}

namespace {

uint32_t usedDims(const WorkSize& w)
{
    return std::min<uint32_t>(w.dimensions, 3);
}

} // namespace

size_t WorkSize::total() const
{
    // With no dimensions the result stays 1, the empty product.
    size_t t = 1;
    for (uint32_t i = 0; i < usedDims(*this); ++i)
        t *= sizes[i];
    return t;
}

// Tests the axes of this size only. {256, 64} is a multiple of {64, 64} but not of {64}, whose
// second axis is 0; a zero divisor answers false instead of dividing.
bool WorkSize::isMultipleOf(const WorkSize& other) const
{
    for (uint32_t i = 0; i < usedDims(*this); ++i) {
        if (other.sizes[i] == 0 || sizes[i] % other.sizes[i] != 0)
            return false;
    }
    return true;
}

void WorkSize::clampTo(const WorkSize& other)
{
    for (uint32_t i = 0; i < usedDims(*this); ++i)
        sizes[i] = std::min(sizes[i], other.sizes[i]);
}

std::string WorkSize::toString() const
{
    std::string s = "{" + std::to_string(sizes[0]);
    for (uint32_t i = 1; i < usedDims(*this); ++i)
        s += ", " + std::to_string(sizes[i]);
    return s + "}";
}

WorkSize operator/(const WorkSize& a, const WorkSize& b)
{
    WorkSize r(std::min(a.dimensions, b.dimensions), 0, 0, 0);
    // An axis with a zero divisor yields 0, which also covers the unused axes.
    for (int i = 0; i < 3; ++i)
        r.sizes[i] = b.sizes[i] == 0 ? 0 : a.sizes[i] / b.sizes[i];
    return r;
}

WorkSize operator%(const WorkSize& a, const WorkSize& b)
{
    WorkSize r(std::min(a.dimensions, b.dimensions), 0, 0, 0);
    for (int i = 0; i < 3; ++i)
        r.sizes[i] = b.sizes[i] == 0 ? 0 : a.sizes[i] % b.sizes[i];
    return r;
}

WorkSize operator+(const WorkSize& a, const WorkSize& b)
{
    WorkSize r(std::min(a.dimensions, b.dimensions), 0, 0, 0);
    for (int i = 0; i < 3; ++i)
        r.sizes[i] = a.sizes[i] + b.sizes[i];
    return r;
}

WorkSize operator-(const WorkSize& a, const WorkSize& b)
{
    WorkSize r(std::min(a.dimensions, b.dimensions), 0, 0, 0);
    // The values are unsigned, so an axis where b is larger wraps to a huge size; callers must
    // keep a at least as large as b.
    for (int i = 0; i < 3; ++i)
        r.sizes[i] = a.sizes[i] - b.sizes[i];
    return r;
}

WorkSize flatten(const WorkSize& w)
{
    return WorkSize(w.total());
}

// Rounds the root to the nearest integer, and the product may fall short of the total: 10 gives
// {3, 3}, 12 gives {3, 4}. A zero total returns early, before the division by x.
WorkSize squareSplit(const WorkSize& w)
{
    const size_t t = w.total();
    const size_t x = static_cast<size_t>(std::sqrt(static_cast<double>(t)) + 0.5);
    if (x == 0)
        return WorkSize(0, 0);
    return WorkSize(x, t / x);
}

// A total of 40 gives c = 32, k = 5 and e = 4, so the split is {8, 4}; the first axis equals the
// second or is twice as large.
WorkSize powerOfTwoSplit(const WorkSize& w)
{
    // The largest power of two not above the total, c = 2^k, and e = 2^(k/2),
    // the largest power of two not above sqrt(c); exact in integers.
    const size_t c = floorPowerOfTwo(w.total());
    if (c == 0)
        return WorkSize(0, 0);
    int k = 0;
    while ((size_t(1) << k) < c)
        ++k;
    const size_t e = size_t(1) << (k / 2);
    return WorkSize(c / e, e);
}

std::vector<WorkSize> localSizeCandidates(size_t maxSize, size_t minSize)
{
    std::vector<WorkSize> result;
    result.push_back(WorkSize::nullRange);
    // For a maximum of 100 and a minimum of 16 this adds 64, 32 and 16. The test for zero ends the
    // loop when minSize is 0, since every unsigned p would pass the other test.
    for (size_t p = floorPowerOfTwo(maxSize); p != 0 && p >= minSize; p /= 2)
        result.push_back(WorkSize(p));
    return result;
}

size_t floorPowerOfTwo(size_t a)
{
    // True for powers of two and for 0, which is returned unchanged.
    if ((a & (a - 1)) == 0)
        return a;
    size_t p = 1;
    // Comparing with a / 2 instead of doubling p first avoids overflow for the largest values.
    while (p <= a / 2)
        p *= 2;
    return p;
}

size_t divideRoundUp(size_t a, size_t b)
{
    if (a == 0 || b == 0)
        return 0;
    // Avoids the overflow that a + b - 1 could have: 130 over 128 gives 129 / 128 + 1 = 2.
    return (a - 1) / b + 1;
}

} // namespace cl
} // namespace qx
