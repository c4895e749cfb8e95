#pragma once
// The baked scene data in memory, one array per file of scene_file_table.h
// in the rt_types.cl layouts, and its writer. bakeSceneArrays makes the
// arrays from static and dynamic geometry and the surfaces: the triangle
// records, the corner arrays (static triangles first), the dynamic source
// corners and the kd-tree over the static triangles. The same inputs give
// the same bytes on every run.

#include <ocl_pathtracer/scenedata/kd_tree.h>
#include <ocl_pathtracer/scenedata/scene_data_check.h>
#include <ocl_pathtracer/scenedata/scene_file_table.h>

#include <qx/cl_modules/rt_types.h>
#include <qx/math/vector4.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rtscene {

// A run of triangles: three corners each (positions w 1, normals w 0,
// tangents w the bitangent's sign), three texture coordinates each and one
// material id each.
struct Geometry {
    std::vector<qx::math::Vector4> points, normals, tangents;
    std::vector<qx::rt::TexCoord> uvs;
    std::vector<uint32_t> matIds;

    size_t triangleCount() const { return matIds.size(); }
};

// Materials and the texel maps that they and the sky read.
struct Surfaces {
    std::vector<qx::rt::Material> materials;
    std::vector<uint32_t> diffuseMap, maskMap, normalMap;
    std::vector<uint32_t> skybox[6]; // +x, -x, +y, -y, +z, -z; each one texture
};

// Appends a header texel and width x height texels (row by row) to map;
// returns the header's position, which materials name. Throws
// std::invalid_argument for a size above 65535 or texels of another count.
uint32_t appendTexture(std::vector<uint32_t>& map, uint32_t width, uint32_t height,
                       const std::vector<uint32_t>& texels);

struct SceneArrays {
    uint32_t staticTriangleCount = 0;
    std::vector<qx::math::Vector4> dynamicVerts, dynamicNorms, dynamicTangs;
    std::vector<qx::rt::Triangle> triangles;
    std::vector<qx::math::Vector4> points, normals, tangents;
    std::vector<qx::rt::TexCoord> uvs;
    std::vector<uint32_t> matIds;
    Surfaces surfaces;
    KdTree kd;
};

// statics become triangles 0 .. s - 1, dynamics (their source corners, in
// their mesh order) follow; the dynamic triangles' world corners start as
// their source corners.
SceneArrays bakeSceneArrays(const Geometry& statics, const Geometry& dynamics, Surfaces surfaces);

// The bytes of one file, pointing into arrays.
ByteView fileBytes(const SceneArrays& arrays, SceneFile file);

// The files that checkSceneIndices reads, pointing into arrays.
IndexedFiles indexedFiles(const SceneArrays& arrays);

// Writes the 25 files into folder (created when missing), each written
// aside and then renamed. Throws std::runtime_error naming the file that
// cannot be written.
void writeSceneFiles(const std::string& folder, const SceneArrays& arrays);

} // namespace rtscene
