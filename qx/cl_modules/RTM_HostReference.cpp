/*
 * Computes on the host, in serial code, scans, a radix sort, a triangle hierarchy and nearest ray
 * hits. buildHierarchy() sorts triangles by Morton code, makes one leaf per distinct code, links
 * inner nodes by common code prefixes and fits boxes from the deepest level up. nearestHit() walks
 * such a hierarchy from node 0, while nearestHitBruteForce() tests each triangle in the range;
 * both use the same triangle test, so their distances can be compared. Inner nodes come first in
 * the node array and leaves start at innerNodeCount. Triangles are not moved: leaves refer to them
 * through the sorted pairs.
 */
#include <qx/cl_modules/RTM_HostReference.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace qx {
namespace rtref {

using math::Vector4;

// Inclusive running sum in place, returning the total: {1, 0, 1, 1} becomes {1, 1, 2, 3} and
// returns 3. An empty vector returns 0.
int32_t scan(std::vector<int32_t>& values)
{
    int32_t sum = 0;
    for (int32_t& value : values) {
        sum += value;
        value = sum;
    }
    return sum;
}

// A non-zero flag starts a new segment at its own element: ones with the flags {1, 0, 1, 0} become
// {1, 2, 1, 2}. There must be at least as many flags as values.
void segScan(std::vector<int32_t>& values, const std::vector<int32_t>& flags)
{
    int32_t sum = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        sum = flags[i] ? values[i] : sum + values[i];
        values[i] = sum;
    }
}

void segScan(std::vector<rt::AABB>& boxes, const std::vector<int32_t>& flags)
{
    // Starting from the empty box makes a first element without a flag behave as if it had one.
    // Afterwards the last element of each segment holds the box of the whole segment.
    rt::AABB running = emptyBox();
    for (size_t i = 0; i < boxes.size(); ++i) {
        running = flags[i] ? boxes[i] : unite(running, boxes[i]);
        boxes[i] = running;
    }
}

void sortPairs(std::vector<rt::MortonPair>& pairs)
{
    // Least significant byte first; each pass is a stable counting sort.
    std::vector<rt::MortonPair> other(pairs.size());
    for (int shift = 0; shift < 32; shift += 8) {
        // Counts go one slot above their digit, so the running sum leaves in starts[d] the number
        // of smaller digits, which is the first output place for d. The digits 2, 0, 2 give
        // starts[0] = 0, starts[1] = 1 and starts[2] = 1.
        size_t starts[257] = {};
        for (const rt::MortonPair& pair : pairs)
            ++starts[((pair.key >> shift) & 0xffu) + 1];
        for (int digit = 0; digit < 256; ++digit)
            starts[digit + 1] += starts[digit];
        // Walking the input in order keeps pairs with equal digits in their earlier order. Without
        // that, each pass would destroy the order made by the passes on lower bytes.
        for (const rt::MortonPair& pair : pairs)
            other[starts[(pair.key >> shift) & 0xffu]++] = pair;
        pairs.swap(other);
    }
}

// Inverted limits make this the neutral start for unite() on x, y and z: the first finite box
// replaces them entirely. The w components are 0.
rt::AABB emptyBox()
{
    return rt::AABB(Vector4(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f), Vector4(-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f));
}

rt::AABB unite(const rt::AABB& a, const rt::AABB& b)
{
    return rt::AABB(Vector4(std::min(a.minimum.x, b.minimum.x), std::min(a.minimum.y, b.minimum.y),
                            std::min(a.minimum.z, b.minimum.z), std::min(a.minimum.w, b.minimum.w)),
                    Vector4(std::max(a.maximum.x, b.maximum.x), std::max(a.maximum.y, b.maximum.y),
                            std::max(a.maximum.z, b.maximum.z), std::max(a.maximum.w, b.maximum.w)));
}

rt::AABB unite(const std::vector<rt::AABB>& boxes)
{
    rt::AABB result = emptyBox();
    for (const rt::AABB& box : boxes)
        result = unite(result, box);
    return result;
}

rt::AABB triangleBox(const Vector4& a, const Vector4& b, const Vector4& c)
{
    return rt::AABB(
        Vector4(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}), 0.0f),
        Vector4(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z}), 0.0f));
}

// Bounds are inclusive, so a box contains itself; w is ignored.
bool contains(const rt::AABB& outer, const rt::AABB& inner)
{
    return outer.minimum.x <= inner.minimum.x && outer.minimum.y <= inner.minimum.y &&
           outer.minimum.z <= inner.minimum.z && outer.maximum.x >= inner.maximum.x &&
           outer.maximum.y >= inner.maximum.y && outer.maximum.z >= inner.maximum.z;
}

namespace {

// Moves the low 10 bits apart so that two zero bits follow between neighbours, leaving room for
// the other two axes: 5 (binary 101) becomes 65 (binary 1000001). Higher bits are cut off first,
// so the result fits in 28 bits.
uint32_t spreadBits(uint32_t v)
{
    v &= 0x3ffu;
    v = (v | (v << 16)) & 0x030000ffu;
    v = (v | (v << 8)) & 0x0300f00fu;
    v = (v | (v << 4)) & 0x030c30c3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

uint32_t cell(float value, float lo, float hi, int32_t steps)
{
    const float extent = hi - lo;
    // A scene that is flat along this axis has no extent; everything then falls into cell 0
    // instead of dividing by zero.
    const float relative = extent > 0.0f ? (value - lo) / extent : 0.0f;
    // With 1024 steps, 2.5 in the range 0 to 10 gives cell 256. A value at the upper bound would
    // give 1024 and is clamped to 1023.
    return uint32_t(std::clamp(int32_t(relative * float(steps)), 0, steps - 1));
}

// Common prefix length of the codes of leaves i and j (indices break
// ties), -1 outside the leaves.
int32_t commonPrefix(const std::vector<uint32_t>& codes, int32_t i, int32_t j)
{
    // This is below any real prefix length, so the searches in buildHierarchy() stop at both ends
    // of the leaves without bounds checks of their own.
    if (j < 0 || j >= int32_t(codes.size()))
        return -1;
    // Codes 8 and 11 differ by the XOR 3, which has 30 leading zeros, so their prefix is 30. Equal
    // codes count 32 plus the prefix of the indices, which keeps every pair distinguishable.
    const uint32_t a = codes[size_t(i)];
    const uint32_t b = codes[size_t(j)];
    // i != j whenever the codes are compared.
    return a == b ? 32 + __builtin_clz(uint32_t(i ^ j)) : __builtin_clz(a ^ b);
}

} // namespace

uint32_t mortonCode(const Vector4& centre, const rt::AABB& scene, int32_t steps)
{
    const uint32_t x = cell(centre.x, scene.minimum.x, scene.maximum.x, steps);
    const uint32_t y = cell(centre.y, scene.minimum.y, scene.maximum.y, steps);
    const uint32_t z = cell(centre.z, scene.minimum.z, scene.maximum.z, steps);
    // The x bit is the highest of each triple: cells x = 1, y = 0, z = 1 give 5. Steps must not
    // exceed 1024, because spreadBits() keeps only 10 bits per axis.
    return (spreadBits(x) << 2) | (spreadBits(y) << 1) | spreadBits(z);
}

// Stores one corner and the two edges leaving it, the form that intersect() reads. The w
// components are carried over from keep, so data held there survives new corners.
rt::Triangle makeTriangle(const Vector4& a, const Vector4& b, const Vector4& c, const rt::Triangle& keep)
{
    rt::Triangle result;
    result.p0 = Vector4(a.x, a.y, a.z, keep.p0.w);
    result.e1 = Vector4(b.x - a.x, b.y - a.y, b.z - a.z, keep.e1.w);
    result.e2 = Vector4(c.x - a.x, c.y - a.y, c.z - a.z, keep.e2.w);
    return result;
}

// Three consecutive corners form a triangle; a remainder of one or two corners is ignored by the
// division.
std::vector<Vector4> triangleCentres(const std::vector<Vector4>& corners)
{
    std::vector<Vector4> centres(corners.size() / 3);
    for (size_t t = 0; t < centres.size(); ++t) {
        const Vector4* c = &corners[3 * t];
        centres[t] = Vector4((c[0].x + c[1].x + c[2].x) / 3.0f, (c[0].y + c[1].y + c[2].y) / 3.0f,
                             (c[0].z + c[1].z + c[2].z) / 3.0f, 1.0f);
    }
    return centres;
}

// Expects at least two triangles, so that node 0 and the first leaf are different nodes, and one
// centre for each triangle.
Hierarchy buildHierarchy(const std::vector<Vector4>& corners, const std::vector<Vector4>& centres)
{
    const int32_t count = int32_t(corners.size() / 3);
    Hierarchy h;
    h.innerNodeCount = count - 1;
    // Sized for the case that all codes differ: 4 triangles give inner nodes 0 to 2 and leaves 3
    // to 6. When triangles share codes, the unused places keep their zeros.
    const size_t nodes = size_t(2 * count - 1);
    h.nodeAABBs.assign(nodes, rt::AABB(Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0)));
    h.nodeRecords.assign(nodes, rt::NodeRecord{0, 0, 0, 0});

    // Boxes and the scene box.
    std::vector<rt::AABB> boxes(size_t(count), emptyBox());
    rt::AABB scene = emptyBox();
    for (size_t t = 0; t < size_t(count); ++t) {
        boxes[t] = triangleBox(corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]);
        scene = unite(scene, boxes[t]);
    }

    // Sorted codes, one leaf per run.
    h.pairs.resize(size_t(count));
    // Needs the finished scene box, since the grid cells are fractions of its extent; hence a loop
    // of its own.
    for (size_t t = 0; t < size_t(count); ++t)
        h.pairs[t] = rt::MortonPair{mortonCode(centres[t], scene, 1024), uint32_t(t)};
    sortPairs(h.pairs);
    std::vector<uint32_t> codes;
    // Each pass takes one run of equal codes. Sorted codes 5, 5, 9 give two leaves whose records
    // start with (0, 2) and (2, 1): first position in pairs and number of triangles.
    for (int32_t i = 0; i < count;) {
        int32_t end = i + 1;
        rt::AABB box = boxes[h.pairs[size_t(i)].value];
        while (end < count && h.pairs[size_t(end)].key == h.pairs[size_t(i)].key)
            box = unite(box, boxes[h.pairs[size_t(end++)].value]);
        // Leaves start at innerNodeCount even when there are fewer of them than triangles, so a
        // leaf's place does not depend on the final leaf total.
        const size_t node = size_t(h.innerNodeCount) + codes.size();
        h.nodeAABBs[node] = box;
        h.nodeRecords[node] = rt::NodeRecord{i, end - i, rt::kNoNode, rt::kNodeLeaf};
        codes.push_back(h.pairs[size_t(i)].key);
        i = end;
    }
    const int32_t n = int32_t(codes.size());
    h.leafTotal = n;

    // Inner nodes (Karras 2012).
    auto leafNode = [&](int32_t k) { return h.innerNodeCount + k; };
    // With a single leaf the loop below does nothing, so node 0 is given that leaf as its only
    // child. A walk can then still start at node 0.
    if (n == 1) {
        h.nodeRecords[0] = rt::NodeRecord{leafNode(0), rt::kNoNode, rt::kNoNode, rt::kNodeDepthUnknown};
        h.nodeRecords[size_t(leafNode(0))].z = 0;
    }
    // Inner node i covers a range of leaves with i at one end. For the codes 0, 1, 4, 5, node 0
    // grows to length 3, leaf 3; the range shares 29 bits, the split falls after leaf 1, and the
    // children are inner nodes 1 and 2.
    for (int32_t i = 0; i + 1 < n; ++i) {
        // The range extends towards the neighbour sharing the longer prefix. For i = 0 the other
        // side returns -1, so d is 1 and node 0 covers all leaves.
        const int32_t d = commonPrefix(codes, i, i + 1) - commonPrefix(codes, i, i - 1) >= 0 ? 1 : -1;
        // The prefix shared with the neighbour outside the range; every leaf inside must share
        // more than this with leaf i.
        const int32_t minPrefix = commonPrefix(codes, i, i - d);
        // Doubles until a leaf no longer belongs, which gives an upper bound for the binary search
        // of the exact length below.
        int32_t maxLength = 2;
        while (commonPrefix(codes, i, i + maxLength * d) > minPrefix)
            maxLength <<= 1;
        int32_t length = 0;
        for (int32_t t = maxLength >> 1; t >= 1; t >>= 1) {
            if (commonPrefix(codes, i, i + (length + t) * d) > minPrefix)
                length += t;
        }
        const int32_t j = i + length * d;
        const int32_t nodePrefix = commonPrefix(codes, i, j);
        int32_t split = 0;
        int32_t step = length;
        do {
            // Halves rounding up, so a length of 5 is searched with steps 3, 2 and 1. The search
            // finds the farthest leaf sharing more bits with leaf i than the whole range does.
            step = (step + 1) >> 1;
            if (commonPrefix(codes, i, i + (split + step) * d) > nodePrefix)
                split += step;
        } while (step > 1);
        // The last leaf of the left child. When the range runs downwards the split is counted back
        // from i, and the added -1 moves from the right side to the left: node 1 of the codes 0,
        // 1, 4, 5 has i = 1, split = 0 and gamma = 0.
        const int32_t gamma = i + split * d + std::min(d, 0);
        // A side holding just one leaf links to that leaf; a longer side links to the inner node
        // with the same index, whose range ends there.
        const int32_t left = std::min(i, j) == gamma ? leafNode(gamma) : gamma;
        const int32_t right = std::max(i, j) == gamma + 1 ? leafNode(gamma + 1) : gamma + 1;
        rt::NodeRecord& record = h.nodeRecords[size_t(i)];
        // The fields are set one by one, because a parent handled earlier may already have stored
        // its index in z; assigning a whole record would erase it. Only the root sets its own z,
        // as no parent does.
        record.x = left;
        record.y = right;
        record.w = rt::kNodeDepthUnknown;
        if (i == 0)
            record.z = rt::kNoNode;
        h.nodeRecords[size_t(left)].z = i;
        h.nodeRecords[size_t(right)].z = i;
    }

    // Depths from the root down, then boxes from the deepest level up.
    std::vector<std::vector<int32_t>> byDepth;
    std::vector<std::pair<int32_t, int32_t>> stack{{0, 0}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        rt::NodeRecord& record = h.nodeRecords[size_t(node)];
        // Leaves keep their mark and already have their boxes, so neither the depths nor the box
        // pass below needs them.
        if (record.w == rt::kNodeLeaf)
            continue;
        // Stored depths start at 1 for the root, while byDepth starts at 0.
        record.w = depth + 1;
        if (byDepth.size() <= size_t(depth))
            byDepth.resize(size_t(depth) + 1);
        byDepth[size_t(depth)].push_back(node);
        for (int32_t child : {record.x, record.y}) {
            if (child != rt::kNoNode)
                stack.push_back({child, depth + 1});
        }
    }
    // The decrement sits in the test, so the unsigned counter runs from size - 1 to 0 without
    // wrapping. An inner child lies one level deeper than its parent, so its box is ready when the
    // parent unites it.
    for (size_t depth = byDepth.size(); depth-- > 0;) {
        for (int32_t node : byDepth[depth]) {
            const rt::NodeRecord& record = h.nodeRecords[size_t(node)];
            rt::AABB box = emptyBox();
            for (int32_t child : {record.x, record.y}) {
                if (child != rt::kNoNode)
                    box = unite(box, h.nodeAABBs[size_t(child)]);
            }
            h.nodeAABBs[size_t(node)] = box;
        }
    }
    return h;
}

bool intersect(const math::Ray& ray, const rt::Triangle& triangle, float tMax, float& t)
{
    float u, v;
    return intersect(ray, triangle, tMax, t, u, v);
}

// Moeller-Trumbore test in which t, u and v are written only on a hit. The point hit is p0 + u *
// e1 + v * e2, and t is measured in lengths of the ray direction.
bool intersect(const math::Ray& ray, const rt::Triangle& triangle, float tMax, float& t, float& u, float& v)
{
    const Vector4& d = ray.direction;
    const Vector4& e1 = triangle.e1;
    const Vector4& e2 = triangle.e2;
    const float px = d.y * e2.z - d.z * e2.y;
    const float py = d.z * e2.x - d.x * e2.z;
    const float pz = d.x * e2.y - d.y * e2.x;
    const float det = e1.x * px + e1.y * py + e1.z * pz;
    // A determinant near zero means a ray almost parallel to the triangle, or a degenerate
    // triangle. Taking the absolute value lets both faces be hit.
    if (std::fabs(det) < 1e-12f)
        return false;
    const float inverse = 1.0f / det;
    const float sx = ray.origin.x - triangle.p0.x;
    const float sy = ray.origin.y - triangle.p0.y;
    const float sz = ray.origin.z - triangle.p0.z;
    const float hu = (sx * px + sy * py + sz * pz) * inverse;
    if (hu < 0.0f || hu > 1.0f)
        return false;
    const float qx = sy * e1.z - sz * e1.y;
    const float qy = sz * e1.x - sx * e1.z;
    const float qz = sx * e1.y - sy * e1.x;
    const float hv = (d.x * qx + d.y * qy + d.z * qz) * inverse;
    if (hv < 0.0f || hu + hv > 1.0f)
        return false;
    const float hit = (e2.x * qx + e2.y * qy + e2.z * qz) * inverse;
    // Both ends are exclusive: a hit at the origin does not count, nor does one at exactly tMax,
    // so at equal distance the triangle found first stays.
    if (hit <= 0.0f || hit >= tMax)
        return false;
    t = hit;
    u = hu;
    v = hv;
    return true;
}

Hit nearestHitBruteForce(const math::Ray& ray, const std::vector<rt::Triangle>& triangles,
                         int32_t firstTriangle, int32_t count)
{
    Hit best;
    float tMax = FLT_MAX;
    for (int32_t i = 0; i < count; ++i) {
        float t;
        if (intersect(ray, triangles[size_t(firstTriangle + i)], tMax, t)) {
            // Shrinking the limit makes every later hit strictly nearer, so the last one accepted
            // is the nearest. Without any hit the default Hit is returned.
            tMax = t;
            best.t = t;
            best.triangle = firstTriangle + i;
        }
    }
    return best;
}

namespace {

// Slab test of the ray against the box within (0, tMax).
bool hitsBox(const math::Ray& ray, const rt::AABB& box, float tMax)
{
    // Starting at 0 accepts a box around the origin and rejects one behind it, whose exit distance
    // is negative.
    float near = 0.0f;
    float far = tMax;
    const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float lo[3] = {box.minimum.x, box.minimum.y, box.minimum.z};
    const float hi[3] = {box.maximum.x, box.maximum.y, box.maximum.z};
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to this pair of planes never crosses them, so only its origin decides.
        // This also avoids 0 / 0 when the origin lies on a plane.
        if (direction[axis] == 0.0f) {
            if (origin[axis] < lo[axis] || origin[axis] > hi[axis])
                return false;
            continue;
        }
        float t0 = (lo[axis] - origin[axis]) / direction[axis];
        float t1 = (hi[axis] - origin[axis]) / direction[axis];
        // A negative direction meets the upper plane first; swapping restores entry before exit.
        if (t0 > t1)
            std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
        if (near > far)
            return false;
    }
    return true;
}

} // namespace

// Depth-first walk with its own stack. The pairs must be the ones the records were built with, and
// their values count from firstTriangle, whereas the index returned counts from the start of
// triangles. Where two triangles are hit at the same distance, the visiting order can select
// another one than nearestHitBruteForce() does.
Hit nearestHit(const math::Ray& ray, const std::vector<rt::Triangle>& triangles, int32_t firstTriangle,
               const std::vector<rt::MortonPair>& pairs, const std::vector<rt::AABB>& nodeAABBs,
               const std::vector<rt::NodeRecord>& nodeRecords)
{
    Hit best;
    float tMax = FLT_MAX;
    std::vector<int32_t> stack{0};
    while (!stack.empty()) {
        const int32_t node = stack.back();
        stack.pop_back();
        const rt::NodeRecord& record = nodeRecords[size_t(node)];
        if (record.w == rt::kNodeLeaf) {
            for (int32_t k = record.x; k < record.x + record.y; ++k) {
                const int32_t triangle = firstTriangle + int32_t(pairs[size_t(k)].value);
                float t;
                if (intersect(ray, triangles[size_t(triangle)], tMax, t)) {
                    tMax = t;
                    best.t = t;
                    best.triangle = triangle;
                }
            }
            continue;
        }
        // The box is tested when the node is popped, not when pushed, so a hit found in the
        // meantime can already rule out the whole subtree.
        if (!hitsBox(ray, nodeAABBs[size_t(node)], tMax))
            continue;
        for (int32_t child : {record.x, record.y}) {
            if (child != rt::kNoNode)
                stack.push_back(child);
        }
    }
    return best;
}

} // namespace rtref
} // namespace qx
