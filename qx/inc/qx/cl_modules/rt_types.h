#pragma once
// The host's mirror of the records that the ray-tracing kernels share
// (data/src_cl/desktop/rt_rhx/rt_types.cl holds the kernels' side and the
// conventions: inclusive sums, head segment flags, the key in a pair's first
// word, key bit 0 first, the node record's words). Sizes and field offsets
// are pinned here; the kernels' sizes are checked by a test on the device.

#include <qx/math/geometry.h>
#include <qx/math/vector4.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qx {
namespace rt {

// lo = minimum corner, hi = maximum corner (w 0).
using AABB = math::AABB;

// Corner 0 and the edges to corners 1 and 2 in xyz; the w words belong to
// the scene data.
struct Triangle {
    math::Vector4 p0;
    math::Vector4 e1;
    math::Vector4 e2;
};

// (key, value): the Morton code and the triangle's index counted from the
// first dynamic triangle.
struct MortonPair {
    uint32_t key;
    uint32_t value;
};

// w = kNodeLeaf: a leaf, x = its first position among the sorted pairs,
// y = its triangle count. Otherwise an inner node: x, y = its children's
// node indices (kNoNode: none), w = depth + 1 (kNodeDepthUnknown until the
// depth is known). z = the parent node, kNoNode for the root.
struct NodeRecord {
    int32_t x;
    int32_t y;
    int32_t z;
    int32_t w;
};

const int32_t kNodeLeaf = 0;
const int32_t kNodeDepthUnknown = -1;
const int32_t kNoNode = -1;

// Origin (w 1) and unit direction (w 0).
using Ray = math::Ray;

// The nearest hit: distance along the direction, the triangle's index in
// the whole list (kNoTriangle: none, t = FLT_MAX) and the barycentric
// coordinates of corners 1 and 2.
struct Hit {
    float t;
    int32_t triangle;
    float u;
    float v;
};

const int32_t kNoTriangle = -1;

// The camera's position, then the corner-ray directions through (-1, +1),
// (+1, +1), (-1, -1), (+1, -1).
struct CameraRecord {
    math::Vector4 eye;
    math::Vector4 corners[4];
};

// A pixel's path: colour weight, gathered colour, (x, y, bounce, 0).
struct PathState {
    math::Vector4 throughput;
    math::Vector4 radiance;
    int32_t pixel[4];
    math::Vector4 reserved;
};

// Ray flags per pixel.
const int32_t kRayNone = 0;
const int32_t kRayActive = 1;

static_assert(sizeof(math::Vector4) == 16, "four floats");
static_assert(sizeof(AABB) == 32 && offsetof(AABB, maximum) == 16, "AABB: lo, hi");
static_assert(sizeof(Triangle) == 48 && offsetof(Triangle, e1) == 16 && offsetof(Triangle, e2) == 32,
              "Triangle: p0, e1, e2");
static_assert(sizeof(MortonPair) == 8 && offsetof(MortonPair, value) == 4, "MortonPair: key, value");
static_assert(sizeof(NodeRecord) == 16 && offsetof(NodeRecord, w) == 12, "NodeRecord: x, y, z, w");
static_assert(sizeof(Ray) == 32 && offsetof(Ray, direction) == 16, "Ray: origin, direction");
static_assert(sizeof(Hit) == 16 && offsetof(Hit, triangle) == 4 && offsetof(Hit, v) == 12,
              "Hit: t, triangle, u, v");
static_assert(sizeof(CameraRecord) == 80 && offsetof(CameraRecord, corners) == 16,
              "CameraRecord: eye, corners");
static_assert(sizeof(PathState) == 64 && offsetof(PathState, pixel) == 32, "PathState");
static_assert(std::is_trivially_copyable<AABB>::value && std::is_trivially_copyable<Triangle>::value,
              "copied byte for byte to and from the device");

// ---- scene data records: begin ----
// The baked scene data files' records (rt_types.cl states their rules).

// "kdaabb.dat": the kd-tree's box with the node pool's and the leaves' counts.
struct KdBox {
    float lo[3];
    uint32_t nodeCount;
    float hi[3];
    uint32_t leafCount;
};

// link bits 0-1: split axis or kKdLeaf; inner: data = split position (float
// bits), link >> 2 = lower child (the upper one follows); leaf: data =
// triangle count, link >> 2 = leaf index.
struct KdNode {
    uint32_t data;
    uint32_t link;
};

const uint32_t kKdLeaf = 3;
const int32_t kKdNoNode = -1;
const int32_t kKdMaxDepth = 64;
// Floats of "kdnodeAABBpp.dat" and node indices of "kdnoderope.dat" per leaf.
const int32_t kKdLeafBoundsStride = 6;
const int32_t kKdLeafRopeStride = 6;

struct TexCoord {
    float u;
    float v;
};

// Reflectances, emission and the positions of the textures' header texels
// (kNoTexture: none).
struct Material {
    math::Vector4 diffuse;
    math::Vector4 specular;
    math::Vector4 emission;
    uint32_t diffuseMap;
    uint32_t maskMap;
    uint32_t normalMap;
    uint32_t flags;
};

const uint32_t kNoTexture = 0xffffffffu;
const uint32_t kMaskAlphaOpaque = 128;

// Texel r, g, b, a (r in the lowest byte); a header texel holds width and
// height.
inline uint32_t packTexel(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}
inline uint32_t textureHeader(uint32_t width, uint32_t height)
{
    return (width & 0xffffu) | (height & 0xffffu) << 16;
}

static_assert(sizeof(KdBox) == 32 && offsetof(KdBox, nodeCount) == 12 && offsetof(KdBox, hi) == 16 &&
                  offsetof(KdBox, leafCount) == 28,
              "KdBox: lo, nodeCount, hi, leafCount");
static_assert(sizeof(KdNode) == 8 && offsetof(KdNode, link) == 4, "KdNode: data, link");
static_assert(sizeof(TexCoord) == 8, "TexCoord: u, v");
static_assert(sizeof(Material) == 64 && offsetof(Material, specular) == 16 &&
                  offsetof(Material, emission) == 32 && offsetof(Material, diffuseMap) == 48 &&
                  offsetof(Material, maskMap) == 52 && offsetof(Material, normalMap) == 56 &&
                  offsetof(Material, flags) == 60,
              "Material: diffuse, specular, emission, diffuseMap, maskMap, normalMap, flags");
static_assert(std::is_trivially_copyable<KdNode>::value && std::is_trivially_copyable<Material>::value,
              "copied byte for byte into the files");
// ---- scene data records: end ----

} // namespace rt
} // namespace qx
