#pragma once
// Host references of the ray-tracing compute modules, on one thread, with
// the kernels' conventions (rt_types.h): inclusive scans, segmented scans
// with head flags, a stable sort of pairs by unsigned key, box unions, and
// the same hierarchy as the device build (10-bit-per-axis Morton codes in
// the scene box, one leaf per run of equal codes, Karras 2012 inner nodes,
// boxes filled by depth) in the same node layout, with a nearest-hit
// traversal that reads either build. They are the tests' oracles and the
// benchmarks' peers; they check nothing and raise nothing.

#include <qx/cl_modules/rt_types.h>
#include <qx/math/geometry.h>

#include <cstdint>
#include <vector>

namespace qx {
namespace rtref {

// In place; returns the sum of all values.
int32_t scan(std::vector<int32_t>& values);
// In place; a flag other than 0 starts a segment.
void segScan(std::vector<int32_t>& values, const std::vector<int32_t>& flags);
void segScan(std::vector<rt::AABB>& boxes, const std::vector<int32_t>& flags);

// Stable by key, keys as unsigned numbers.
void sortPairs(std::vector<rt::MortonPair>& pairs);

rt::AABB emptyBox();
rt::AABB unite(const rt::AABB& a, const rt::AABB& b);
rt::AABB unite(const std::vector<rt::AABB>& boxes);
rt::AABB triangleBox(const math::Vector4& a, const math::Vector4& b, const math::Vector4& c);
bool contains(const rt::AABB& outer, const rt::AABB& inner);

// The centre's cell in the box, steps per axis, interleaved x, y, z from
// the highest bit down (bits 29, 28, 27 for the top bits of x, y, z).
uint32_t mortonCode(const math::Vector4& centre, const rt::AABB& scene, int32_t steps);

// A triangle record from its corners; the w words are taken from keep.
rt::Triangle makeTriangle(const math::Vector4& a, const math::Vector4& b, const math::Vector4& c,
                          const rt::Triangle& keep);

// The device build's results for count triangles: the pairs sorted by code,
// the node boxes and records (innerNodeCount = count - 1; leaf k is node
// innerNodeCount + k; nodes past the built tree are zero).
struct Hierarchy {
    std::vector<rt::MortonPair> pairs;
    std::vector<rt::AABB> nodeAABBs;
    std::vector<rt::NodeRecord> nodeRecords;
    int32_t innerNodeCount = 0;
    int32_t leafTotal = 0;
};

// corners: three per triangle, count = corners.size() / 3 triangles (at
// least 2); centres: one point per triangle (on the device another kernel
// computes them from the corners).
Hierarchy buildHierarchy(const std::vector<math::Vector4>& corners,
                         const std::vector<math::Vector4>& centres);

// The corners' means, three corners per triangle.
std::vector<math::Vector4> triangleCentres(const std::vector<math::Vector4>& corners);

struct Hit {
    float t = 0.0f;
    int32_t triangle = -1; // index into the triangle list, -1: no hit
};

// Möller-Trumbore; true with t for a hit at 0 < t < tMax (and the
// barycentric coordinates u, v of corners 1 and 2).
bool intersect(const math::Ray& ray, const rt::Triangle& triangle, float tMax, float& t);
bool intersect(const math::Ray& ray, const rt::Triangle& triangle, float tMax, float& t, float& u, float& v);

// The nearest hit among count triangles from firstTriangle.
Hit nearestHitBruteForce(const math::Ray& ray, const std::vector<rt::Triangle>& triangles,
                         int32_t firstTriangle, int32_t count);

// The nearest hit through a hierarchy over the triangles from firstTriangle,
// starting at node 0; a leaf's triangles are firstTriangle + the values of
// its pairs.
Hit nearestHit(const math::Ray& ray, const std::vector<rt::Triangle>& triangles, int32_t firstTriangle,
               const std::vector<rt::MortonPair>& pairs, const std::vector<rt::AABB>& nodeAABBs,
               const std::vector<rt::NodeRecord>& nodeRecords);

} // namespace rtref
} // namespace qx
