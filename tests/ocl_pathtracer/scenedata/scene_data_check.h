#pragma once
// The check of the indices that the ray-tracing kernels follow in the baked
// scene data files, over the files' bytes (elements as the file table sizes
// them; a trailing incomplete element is not counted). Pure: bytes and
// counts in, an error text out.
//
// Checked: the kd box is finite (an empty box, lo above hi, has no hits)
// and its counts fit the node pool, the
// registry, the leaf cells and the ropes; for every node of the pool (ropes
// may lead to any), an inner node's split is a number and its children lie
// inside the pool after it, a leaf's index is below the leaf count and its
// run of triangle ids lies inside "kdnodetriid.dat"; no node is deeper than
// kKdMaxDepth below the root; every rope is a node of the pool or none;
// every triangle id is a static triangle; "uvs.dat" holds three and
// "matIds.dat" one element per triangle and every material id names a
// material; every material's texture and every sky face lies with all its
// texels inside its map.

#include <cstddef>
#include <cstdint>
#include <string>

namespace rtscene {

struct ByteView {
    const void* data = nullptr;
    size_t size = 0;
};

struct IndexedFiles {
    ByteView kdAABB;        // "kdaabb.dat"
    ByteView kdNodePool;    // "kdnodepool.dat"
    ByteView kdTriRegistry; // "kdtriregistry.dat"
    ByteView kdNodeTriId;   // "kdnodetriid.dat"
    ByteView kdNodeAABBpp;  // "kdnodeAABBpp.dat"
    ByteView kdNodeRope;    // "kdnoderope.dat"
    ByteView uvs;           // "uvs.dat"
    ByteView matIds;        // "matIds.dat"
    ByteView materials;     // "materials.dat"
    ByteView textureDiffuseMap, textureMaskMap, textureNormalMap;
    ByteView skybox[6]; // faces +x, -x, +y, -y, +z, -z
};

// Empty when every index lies inside its array; otherwise the first fault
// found, as the file's name, ": " and what is wrong. staticTriangleCount
// bounds the kd-tree's triangle ids, triangleCount (static and dynamic)
// sizes the per-triangle surface data.
std::string checkSceneIndices(const IndexedFiles& files, uint32_t staticTriangleCount,
                              uint32_t triangleCount);

} // namespace rtscene
