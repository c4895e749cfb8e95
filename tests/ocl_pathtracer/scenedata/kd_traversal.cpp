/*
 * Finds the nearest triangle hit of a ray by walking a kd-tree from leaf to leaf. The ray is
 * clipped to the scene box, descends to the leaf at its entry point, tests that leaf's triangles
 * and follows the rope across the face it leaves by. The hit passed in limits the search and is
 * replaced when a nearer one is found. With mask data, a hit on a see-through texel is discarded
 * and the ray goes on.
 */
#include <ocl_pathtracer/scenedata/kd_traversal.h>

#include <qx/cl_modules/RTM_HostReference.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace rtscene {

using qx::rt::Hit;
using qx::rt::KdNode;

Hit noHit()
{
    return Hit{FLT_MAX, qx::rt::kNoTriangle, 0.0f, 0.0f};
}

namespace {

// Keeps the fractional part, so -0.25 on 8 texels gives 0.75 and texel 6. A NaN coordinate becomes
// texel 0. For a tiny negative c the fraction can round up to 1, which is why the result is held
// to size - 1.
int wrapTexel(float c, uint32_t size)
{
    float f = c - std::floor(c);
    if (!(f >= 0.0f))
        f = 0.0f;
    const float scaled = f * float(size);
    return std::min(int(size) - 1, std::max(0, scaled < float(size) ? int(scaled) : int(size) - 1));
}

} // namespace

uint32_t textureTexel(const std::vector<uint32_t>& map, uint32_t texture, qx::rt::TexCoord uv)
{
    // The header packs the width in the low 16 bits and the height in the high 16: 0x00400080 is
    // 128 wide and 64 high. The texels follow it row by row.
    const uint32_t header = map[texture], width = header & 0xffffu, height = header >> 16;
    if (width == 0 || height == 0)
        return 0xffffffffu;
    const int x = wrapTexel(uv.u, width), y = wrapTexel(uv.v, height);
    return map[size_t(texture) + 1 + size_t(y) * width + size_t(x)];
}

bool maskLetsThrough(const MaskData& mask, int32_t triangle, float u, float v)
{
    const uint32_t texture = mask.materials[mask.matIds[size_t(triangle)]].maskMap;
    if (texture == qx::rt::kNoTexture)
        return false;
    const qx::rt::TexCoord* c = &mask.uvs[3 * size_t(triangle)];
    // u weighs corner 1 and v corner 2, leaving the rest for corner 0.
    const float w = 1.0f - u - v;
    const qx::rt::TexCoord uv{c[0].u * w + c[1].u * u + c[2].u * v, c[0].v * w + c[1].v * u + c[2].v * v};
    // The top byte of the texel is its alpha.
    return (textureTexel(mask.maskMap, texture, uv) >> 24) < qx::rt::kMaskAlphaOpaque;
}

Hit kdNearestHit(const qx::math::Ray& ray, Hit best, const std::vector<qx::rt::Triangle>& triangles,
                 const KdTree& tree, const MaskData* mask)
{
    const qx::rt::KdBox& box = tree.box;
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    if (box.nodeCount == 0 || box.leafCount == 0)
        return best;
    // Starting at 0 ignores everything behind the origin, and ending at best.t ignores everything
    // past the known hit.
    float entry = 0.0f, leave = best.t;
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to the slab would divide by zero, so it is either outside and misses or
        // puts no limit on the interval.
        if (d[axis] == 0.0f) {
            if (o[axis] < box.lo[axis] || o[axis] > box.hi[axis])
                return best;
            continue;
        }
        float t0 = (box.lo[axis] - o[axis]) / d[axis];
        float t1 = (box.hi[axis] - o[axis]) / d[axis];
        if (t0 > t1)
            std::swap(t0, t1);
        entry = std::max(entry, t0);
        leave = std::min(leave, t1);
    }
    if (!(entry <= leave))
        return best;

    uint32_t node = 0;
    // The number of leaves caps the walk, so it ends even if rounding sends the ray back and forth
    // between neighbours.
    for (uint32_t visit = 0; visit < box.leafCount; ++visit) {
        const float p[3] = {o[0] + d[0] * entry, o[1] + d[1] * entry, o[2] + d[2] * entry};
        KdNode record = tree.nodes[node];
        int depth = 0;
        while ((record.link & 3u) != qx::rt::kKdLeaf) {
            const uint32_t axis = record.link & 3u;
            const float split = kdSplit(record);
            // On the split plane itself the position cannot decide, so the direction does: a
            // rising ray takes the upper child, any other the lower.
            const bool upper = p[axis] > split || (p[axis] == split && d[axis] > 0.0f);
            node = (record.link >> 2) + (upper ? 1u : 0u);
            if (++depth > qx::rt::kKdMaxDepth || node >= box.nodeCount)
                return best;
            record = tree.nodes[node];
        }
        const uint32_t leaf = record.link >> 2;
        if (leaf >= box.leafCount)
            return best;
        const uint32_t first = tree.registry[leaf];
        for (uint32_t k = first; k < first + record.data; ++k) {
            const int32_t triangle = int32_t(tree.triIds[k]);
            float t, u, v;
            if (qx::rtref::intersect(ray, triangles[size_t(triangle)], best.t, t, u, v) &&
                !(mask && maskLetsThrough(*mask, triangle, u, v)))
                best = Hit{t, triangle, u, v};
        }
        float exit = FLT_MAX;
        int face = -1;
        for (int axis = 0; axis < 3; ++axis) {
            if (d[axis] == 0.0f)
                continue;
            // Bounds store three minima and then three maxima, while faces alternate by axis. A
            // ray rising in y reads bound 4 and leaves by face 3.
            const int side = d[axis] > 0.0f ? 1 : 0;
            const float t =
                (tree.leafBounds[size_t(qx::rt::kKdLeafBoundsStride) * leaf + size_t(3 * side + axis)] -
                 o[axis]) /
                d[axis];
            if (t < exit) {
                exit = t;
                face = 2 * axis + side;
            }
        }
        // A triangle can reach beyond this leaf, so a hit past the exit is not final: a nearer one
        // may lie in the next cell. The walk ends once the hit is within this cell or the ray's
        // interval is used up.
        if (face < 0 || best.t <= exit || exit >= leave)
            return best;
        const int32_t next = tree.ropes[size_t(qx::rt::kKdLeafRopeStride) * leaf + size_t(face)];
        if (next < 0 || uint32_t(next) >= box.nodeCount)
            return best;
        // A rope may lead to an inner node; the next round descends from there instead of from the
        // root.
        node = uint32_t(next);
        // Rounding must not move the entry point backwards along the ray.
        entry = std::max(entry, exit);
    }
    return best;
}

} // namespace rtscene
