/*
 * Reduces the list in place, working on the by-value copy: for each rectangle kept so far, an
 * inner pass folds later ones into it and erases them, so survivors keep their relative order.
 */
#include "rect_grouping.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// The point as a vector (x, y, 0, 0).
struct PointVector {
    float v[4];
};

PointVector makePointVector(int x, int y)
{
    return PointVector{{float(x), float(y), 0.0f, 0.0f}};
}

float distance(const PointVector& a, const PointVector& b)
{
    const float dx = a.v[0] - b.v[0];
    const float dy = a.v[1] - b.v[1];
    return std::sqrt(dx * dx + dy * dy);
}

PointVector centre(const FaceRect& r)
{
    return makePointVector(r.x + r.w / 2, r.y + r.h / 2);
}

} // namespace

std::vector<FaceRect> groupFaceRects(std::vector<FaceRect> list)
{
    // Signed, because erasing element 0 takes i to -1 before the loop's ++i brings it back to 0.
    std::ptrdiff_t n = std::ptrdiff_t(list.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        FaceRect a = list[std::size_t(i)];
        PointVector ca = centre(a);
        int merged = 0;
        for (std::ptrdiff_t j = i + 1; j < n; ++j) {
            const FaceRect b = list[std::size_t(j)];
            const float d = distance(ca, centre(b));
            // Strict comparison: widths 60 and 48 give a limit of 10, so centres 9 apart merge and
            // centres 10 apart do not.
            if (float(std::max(a.w, b.w)) / 6.0f > d) {
                ++merged;
                const int x0 = std::min(a.x, b.x);
                const int y0 = std::min(a.y, b.y);
                a = FaceRect{x0, y0, std::max(a.x + a.w, b.x + b.w) - x0,
                             std::max(a.y + a.h, b.y + b.h) - y0};
                // Later candidates are measured against the grown box; ones already passed over
                // are not tested again.
                ca = centre(a);
                list[std::size_t(i)] = a;
                list.erase(list.begin() + j);
                --n;
                // The erase moved the next candidate into slot j, so j steps back to visit it.
                --j;
            }
        }
        if (merged < 1) {
            list.erase(list.begin() + i);
            --i;
            --n;
        }
    }
    return list;
}
