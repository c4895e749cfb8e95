/*
 * Gives each scene data file a number, a name and an element size. The SceneFile values are the
 * indices into kSceneFiles, so the enum and the table must list the files in the same order and
 * change together. Code that goes over all files counts from 0 to kSceneFileCount.
 */
#pragma once
// The baked scene data files: their folder below the read path, and their
// names and element sizes in load order. Every file is a plain array of
// elements with no header; "kdaabb.dat" holds one 32-byte record.

#include <cstdint>

namespace rtscene {

// Ends in a slash, so a file name can be put directly behind it.
const char* const kSceneDataFolder = "media/desktop/rhx_benchmarkdata/";

struct SceneFileEntry {
    const char* name;
    // In bytes: a points.dat of 4800 bytes holds 300 corners, which is 100 triangles.
    uint32_t elementSize;
};

enum SceneFile {
    kDynamicVertsFile,
    kDynamicNormsFile,
    kDynamicTangsFile,
    kTrisFile,
    kPointsFile,
    kNormalsFile,
    kTangentsFile,
    kUvsFile,
    kMatIdsFile,
    kMaterialsFile,
    kTextureDiffuseMapFile,
    kTextureMaskMapFile,
    kTextureNormalMapFile,
    kSkyboxFirstFile, // six faces: +x, -x, +y, -y, +z, -z
    // Leaves room for the five faces that have no enumerator: the first face is 13, so this is 19.
    // Without the + 6 the tree's files would take the names of sky faces.
    kKdAABBFile = kSkyboxFirstFile + 6,
    kKdNodePoolFile,
    kKdTriRegistryFile,
    kKdNodeTriIdFile,
    kKdNodeAABBppFile,
    kKdNodeRopeFile,
    kSceneFileCount
};

// Row i describes the file with number i. A row too many does not compile, but a missing one does
// and leaves the last entry with a null name and size 0.
constexpr SceneFileEntry kSceneFiles[kSceneFileCount] = {{"dynamicVerts.dat", 16},
                                                         {"dynamicNorms.dat", 16},
                                                         {"dynamicTangs.dat", 16},
                                                         {"tris.dat", 48},
                                                         {"points.dat", 16},
                                                         {"normals.dat", 16},
                                                         {"tangents.dat", 16},
                                                         {"uvs.dat", 8},
                                                         {"matIds.dat", 4},
                                                         {"materials.dat", 64},
                                                         {"textureDiffuseMap.dat", 4},
                                                         {"textureMaskMap.dat", 4},
                                                         {"textureNormalMap.dat", 4},
                                                         {"skybox_x_pos.dat", 4},
                                                         {"skybox_x_neg.dat", 4},
                                                         {"skybox_y_pos.dat", 4},
                                                         {"skybox_y_neg.dat", 4},
                                                         {"skybox_z_pos.dat", 4},
                                                         {"skybox_z_neg.dat", 4},
                                                         {"kdaabb.dat", 32},
                                                         {"kdnodepool.dat", 8},
                                                         {"kdtriregistry.dat", 4},
                                                         {"kdnodetriid.dat", 4},
                                                         {"kdnodeAABBpp.dat", 4},
                                                         {"kdnoderope.dat", 4}};

// Stops the build when the enum grows or shrinks, a reminder to bring the table's rows along. It
// counts enumerators, not rows.
static_assert(kSceneFileCount == 25, "25 files");

} // namespace rtscene
