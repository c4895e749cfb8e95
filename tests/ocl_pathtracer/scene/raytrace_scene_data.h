#pragma once
// The ray-tracing test's scene record and its animated-mesh descriptors.
//
// The test renders from one triangle list: the static triangles first
// (staticTriangleCount of them, precomputed in the scene data files), then
// the dynamic ones of the animated actors from firstDynamicTriangle on,
// rebuilt on the device every frame. Each animated actor taken gets one
// RHXActorDesc whose meshes are ranges of that list: within an actor all
// skinned meshes come before all rigid meshes, and the ranges of all actors
// tile [firstDynamicTriangle, firstDynamicTriangle + dynamicTriangleCount)
// without gaps, in actor order. A mesh's offset inside the dynamic part is
// firstTriangle - staticTriangleCount.
//
// Skinned meshes are numbered k = 0, 1, ... and rigid meshes r = 0, 1, ...
// over all descriptors in order and within a descriptor in vector order:
// skinned mesh k owns joint matrices 32k to 32k + 31, rigid mesh r owns
// rigid matrix r. The test owns the record; each calculator borrows it.

#include <cstdint>
#include <string>
#include <vector>

namespace RHX {
class Mesh;
} // namespace RHX

// One animated mesh: its scene node (not owned) and its range of the
// triangle list.
struct RHXMeshDesc {
    RHX::Mesh* mesh = nullptr;
    uint32_t firstTriangle = 0;
    uint32_t triangleCount = 0;
};

// One animated actor's meshes, each vector in the actor's own mesh order.
struct RHXActorDesc {
    std::vector<RHXMeshDesc> skinnedMeshes;
    std::vector<RHXMeshDesc> rigidMeshes;
};

struct RaytraceSceneData {
    // Media folder of the scene relative to the test's read path.
    std::string mediaPath;
    // Scene file name handed to the engine's loader.
    std::string sceneFile;
    uint32_t staticTriangleCount = 0;
    std::vector<RHXActorDesc> actorDescs;
    // Equals staticTriangleCount once the scene is collected.
    uint32_t firstDynamicTriangle = 0;
    // skinnedTriangleCount + rigidTriangleCount.
    uint32_t dynamicTriangleCount = 0;
    uint32_t skinnedMeshCount = 0;
    uint32_t rigidMeshCount = 0;
    uint32_t skinnedTriangleCount = 0;
    uint32_t rigidTriangleCount = 0;
};

// The four global joint indices of one skinned triangle corner (the
// per-corner weights are four floats, a qx::math::Vector4).
struct UInt4 {
    uint32_t x;
    uint32_t y;
    uint32_t z;
    uint32_t w;
};

static_assert(sizeof(UInt4) == 16, "uint4 of the skinning kernel");
