#pragma once
// Global and local work sizes of kernel launches: up to three sizes and the
// number of dimensions in use (0 is the null range, passed to OpenCL as no
// size at all).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {
namespace cl {

class WorkSize {
public:
    WorkSize();
    explicit WorkSize(size_t x);
    WorkSize(size_t x, size_t y);
    WorkSize(size_t x, size_t y, size_t z);
    WorkSize(uint32_t dimensions, size_t x, size_t y, size_t z);
    WorkSize(const WorkSize& other) = default;
    WorkSize& operator=(const WorkSize& other) = default;

    uint32_t dims() const { return dimensions; }
    size_t x() const { return sizes[0]; }
    size_t y() const { return sizes[1]; }
    size_t z() const { return sizes[2]; }
    size_t operator[](int index) const { return sizes[index]; }
    // The sizes as an array, null for the null range.
    const size_t* array() const { return dimensions == 0 ? nullptr : sizes; }

    // Product of the sizes in use (1 for the null range).
    size_t total() const;
    // True when every size in use is a multiple of other's size in that
    // dimension; a zero size of other makes it false.
    bool isMultipleOf(const WorkSize& other) const;
    // Lowers every size in use to other's size where other's is smaller.
    void clampTo(const WorkSize& other);
    // "{x}", "{x, y}" or "{x, y, z}"; the null range prints "{0}".
    std::string toString() const;

    // The null range, the default local size.
    static const WorkSize nullRange;

    size_t sizes[3];
    uint32_t dimensions;
};

// Component-wise; the result has the smaller of the two dimension counts.
// Division and remainder by a zero size give 0.
WorkSize operator/(const WorkSize& a, const WorkSize& b);
WorkSize operator%(const WorkSize& a, const WorkSize& b);
WorkSize operator+(const WorkSize& a, const WorkSize& b);
WorkSize operator-(const WorkSize& a, const WorkSize& b);

// One dimension holding the total.
WorkSize flatten(const WorkSize& w);
// Two dimensions: x = round(sqrt(total)), y = total / x ({0, 0} for a total of 0).
WorkSize squareSplit(const WorkSize& w);
// Two dimensions from the largest power of two c not above the total:
// x = c / e, y = e with e the largest power of two not above sqrt(c).
WorkSize powerOfTwoSplit(const WorkSize& w);
// The null range, then p, p/2, ... down to minSize, p being the largest
// power of two not above maxSize.
std::vector<WorkSize> localSizeCandidates(size_t maxSize, size_t minSize);
// a when a is 0 or a power of two, else the largest power of two below a.
size_t floorPowerOfTwo(size_t a);
// Number of blocks of b that cover a; 0 when a or b is 0.
size_t divideRoundUp(size_t a, size_t b);

} // namespace cl
} // namespace qx
