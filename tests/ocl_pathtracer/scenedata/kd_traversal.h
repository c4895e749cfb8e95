#pragma once
// The host's nearest-hit walk through a baked kd-tree: the same rope walk,
// bounds and mask test as the kernels "intersectScene_KDTree" and
// "intersectScene_KDTreeEX", on one thread. Tests and benchmarks take it as
// their reference. It reads checked data (see scene_data_check.h) and, like
// the kernels, keeps the hit it is given unless it finds a nearer one.

#include <ocl_pathtracer/scenedata/kd_tree.h>

#include <qx/cl_modules/rt_types.h>
#include <qx/math/geometry.h>

#include <cstdint>
#include <vector>

namespace rtscene {

// What the masked walk reads: texture coordinates (three per triangle),
// material ids (one per triangle), the materials and the mask texels.
struct MaskData {
    const std::vector<qx::rt::TexCoord>& uvs;
    const std::vector<uint32_t>& matIds;
    const std::vector<qx::rt::Material>& materials;
    const std::vector<uint32_t>& maskMap;
};

// The hit kept with no hit found: t = FLT_MAX, no triangle.
qx::rt::Hit noHit();

// mask null: every triangle is opaque.
qx::rt::Hit kdNearestHit(const qx::math::Ray& ray, qx::rt::Hit best,
                         const std::vector<qx::rt::Triangle>& triangles, const KdTree& tree,
                         const MaskData* mask = nullptr);

// The texel at uv of the texture whose header texel is at texture (wrapped,
// nearest; an empty texture reads as white), and whether the material of
// triangle lets a ray through at its barycentric (u, v).
uint32_t textureTexel(const std::vector<uint32_t>& map, uint32_t texture, qx::rt::TexCoord uv);
bool maskLetsThrough(const MaskData& mask, int32_t triangle, float u, float v);

} // namespace rtscene
