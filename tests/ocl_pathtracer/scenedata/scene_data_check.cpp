/*
 * Follows the indices in the raw bytes of the baked scene files and reports the first one that
 * leads outside its array. checkSceneIndices compares the two triangle counts, then runs checkTree
 * and, only when that finds nothing, checkSurfaces. Elements does not check its index, so both
 * compare the counts with the array sizes before any loop reads by them, and that order must stay.
 * A fault travels up as a text that starts with the file's name; an empty text means no fault.
 */
#include <ocl_pathtracer/scenedata/scene_data_check.h>

#include <ocl_pathtracer/scenedata/scene_file_table.h>

#include <qx/cl_modules/rt_types.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace rtscene {

namespace {

// The whole elements of a file's bytes, read without alignment.
template <typename T> class Elements {
public:
    // A null view counts as zero elements whatever its size says. The division drops a partial
    // last element: 10 bytes of uint32_t count as 2.
    explicit Elements(const ByteView& view)
        : bytes(static_cast<const unsigned char*>(view.data)), count(view.data ? view.size / sizeof(T) : 0)
    {
    }

    size_t size() const { return count; }

    // i must be below size(); nothing here tests it.
    T operator[](size_t i) const
    {
        // The bytes may start at an address not aligned for T, so the value is copied out rather
        // than read through a cast pointer. This needs a trivially copyable T.
        T value;
        std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));
        return value;
    }

private:
    // Borrowed from the view: the file's bytes must outlive this object.
    const unsigned char* bytes;
    size_t count;
};

// file indexes kSceneFiles, so it must be a SceneFile value below kSceneFileCount.
std::string fault(int file, const std::string& what)
{
    return std::string(kSceneFiles[file].name) + ": " + what;
}

std::string str(uint64_t value)
{
    return std::to_string(value);
}

// Empty when the texture with its header at position lies inside the map.
std::string textureFault(const Elements<uint32_t>& map, uint32_t position)
{
    // Comes before the header is read. It also catches an empty map, where even position 0 is past
    // the end.
    if (position >= map.size())
        return "its header texel " + str(position) + " lies past the " + str(map.size()) + " texels";
    const uint32_t header = map[position];
    // The header holds the width in its low and the height in its high 16 bits. Header 0x00020003
    // at position 5 is 3 x 2 texels, so end is 5 + 1 + 6 = 12 and the map needs 12 texels. The sum
    // is 64 bits wide because a large texture plus its position could wrap in 32.
    const uint64_t end = uint64_t(position) + 1 + uint64_t(header & 0xffffu) * (header >> 16);
    if (end > map.size())
        return "its " + str(header & 0xffffu) + " x " + str(header >> 16) + " texels from " +
               str(position + 1) + " run past the " + str(map.size()) + " texels";
    return std::string();
}

// Counts first, then nodes, ropes and triangle ids; each step relies on the sizes that the earlier
// ones have confirmed.
std::string checkTree(const IndexedFiles& files, uint32_t staticTriangleCount)
{
    if (files.kdAABB.size < sizeof(qx::rt::KdBox) || !files.kdAABB.data)
        return fault(kKdAABBFile, "holds " + str(files.kdAABB.size) + " bytes, not the tree's 32-byte box");
    const qx::rt::KdBox box = Elements<qx::rt::KdBox>(files.kdAABB)[0];
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(box.lo[axis]) || !std::isfinite(box.hi[axis]))
            return fault(kKdAABBFile, "the tree's box is not a finite box");
    const Elements<qx::rt::KdNode> nodes(files.kdNodePool);
    const Elements<uint32_t> registry(files.kdTriRegistry), triIds(files.kdNodeTriId);
    const Elements<float> cells(files.kdNodeAABBpp);
    const Elements<int32_t> ropes(files.kdNodeRope);
    // Widened to 64 bits so that the products with the strides below cannot wrap.
    const uint64_t nodeCount = box.nodeCount, leafCount = box.leafCount;
    if (nodeCount == 0 || leafCount == 0)
        return fault(kKdAABBFile,
                     "the tree's box counts " + str(nodeCount) + " nodes and " + str(leafCount) + " leaves");
    // Only too few elements are a fault here and below. Nodes past the box's count are not looked
    // at.
    if (nodeCount > nodes.size())
        return fault(kKdNodePoolFile,
                     "holds " + str(nodes.size()) + " nodes, the tree's box counts " + str(nodeCount));
    if (leafCount > registry.size())
        return fault(kKdTriRegistryFile,
                     "holds " + str(registry.size()) + " entries for the " + str(leafCount) + " leaves");
    if (leafCount * qx::rt::kKdLeafBoundsStride > cells.size())
        return fault(kKdNodeAABBppFile,
                     "holds " + str(cells.size()) + " floats for the " + str(leafCount) + " leaves");
    if (leafCount * qx::rt::kKdLeafRopeStride > ropes.size())
        return fault(kKdNodeRopeFile,
                     "holds " + str(ropes.size()) + " ropes for the " + str(leafCount) + " leaves");

    // Every node of the pool, since ropes may lead anywhere in it; depths
    // from the root, children always following their parent.
    std::vector<int32_t> depth(size_t(nodeCount), -1);
    // -1 marks a node not reached from the root by child links. The pool has at least one node by
    // now, so the root's entry exists.
    depth[0] = 0;
    for (uint32_t n = 0; n < nodeCount; ++n) {
        const std::string node = "node " + str(n);
        const qx::rt::KdNode record = nodes[n];
        // The low two bits are the split axis or the leaf mark, the rest an index: link 21 gives
        // axis 1 and index 5. The index names a leaf in a leaf and the first of two children in an
        // inner node.
        const uint32_t axis = record.link & 3u, index = record.link >> 2;
        if (axis == qx::rt::kKdLeaf) {
            if (index >= leafCount)
                return fault(kKdNodePoolFile,
                             node + " names leaf " + str(index) + " past the " + str(leafCount) + " leaves");
            // A leaf's data word is its triangle count, and its run starts at its registry entry.
            // With first 10 and 4 triangles, 14 ids are enough and 13 are not.
            const uint64_t first = registry[index];
            if (first + record.data > triIds.size())
                return fault(kKdTriRegistryFile, "leaf " + str(index) + "'s " + str(record.data) +
                                                     " triangle ids from " + str(first) + " run past the " +
                                                     str(triIds.size()) + " ids");
            continue;
        }
        // In an inner node the same 32-bit word holds a float, so its bits are copied, not
        // converted.
        float split;
        std::memcpy(&split, &record.data, sizeof split);
        if (!std::isfinite(split))
            return fault(kKdNodePoolFile, node + " splits at a position that is not a number");
        // The children are the neighbours index and index + 1, and both must exist: in a pool of 5
        // nodes, 3 is the last index that passes.
        if (uint64_t(index) + 1 >= nodeCount)
            return fault(kKdNodePoolFile, node + " links to node " + str(index) + " past the " +
                                              str(nodeCount) + " nodes of the pool");
        // Children after their parent rule out cycles, so a descent ends. They also make one
        // forward pass enough: when node n is visited, every parent of n has already set its
        // depth.
        if (index <= n)
            return fault(kKdNodePoolFile, node + " links back to node " + str(index));
        // Its record has been checked, but without a depth it has none to hand to its children.
        if (depth[n] < 0)
            continue;
        if (depth[n] + 1 > qx::rt::kKdMaxDepth)
            return fault(kKdNodePoolFile,
                         node + " has children deeper than " + str(qx::rt::kKdMaxDepth) + " levels");
        // Two parents may link to the same child; the deeper path counts.
        for (uint32_t child : {index, index + 1})
            depth[child] = std::max(depth[child], depth[n] + 1);
    }
    for (uint64_t i = 0; i < leafCount * qx::rt::kKdLeafRopeStride; ++i) {
        const int32_t rope = ropes[size_t(i)];
        // A negative rope other than kKdNoNode is refused before the cast, which would turn it
        // into a huge unsigned number.
        if (rope != qx::rt::kKdNoNode && (rope < 0 || uint64_t(rope) >= nodeCount))
            return fault(kKdNodeRopeFile, "leaf " + str(i / qx::rt::kKdLeafRopeStride) +
                                              " has a rope to node " + std::to_string(rope) + " past the " +
                                              str(nodeCount) + " nodes of the pool");
    }
    // Goes over all ids in the file, also those in no leaf's run.
    for (size_t i = 0; i < triIds.size(); ++i)
        if (triIds[i] >= staticTriangleCount)
            return fault(kKdNodeTriIdFile, "id " + str(i) + " names triangle " + str(triIds[i]) +
                                               " past the " + str(staticTriangleCount) + " static triangles");
    return std::string();
}

std::string checkSurfaces(const IndexedFiles& files, uint32_t triangleCount)
{
    const Elements<uint32_t> matIds(files.matIds);
    const Elements<qx::rt::Material> materials(files.materials);
    const Elements<qx::rt::TexCoord> uvs(files.uvs);
    // Three corners per triangle, multiplied in 64 bits so that a large count cannot wrap.
    if (uvs.size() < uint64_t(triangleCount) * 3)
        return fault(kUvsFile, "holds " + str(uvs.size()) + " texture coordinates for the " +
                                   str(triangleCount) + " triangles' corners");
    if (matIds.size() < triangleCount)
        return fault(kMatIdsFile, "holds " + str(matIds.size()) + " material ids for the " +
                                      str(triangleCount) + " triangles");
    // Covers every id in the file, also those past triangleCount. Without materials any id is a
    // fault.
    for (size_t t = 0; t < matIds.size(); ++t)
        if (matIds[t] >= materials.size())
            return fault(kMatIdsFile, "triangle " + str(t) + " names material " + str(matIds[t]) +
                                          " past the " + str(materials.size()) + " materials");
    const Elements<uint32_t> diffuse(files.textureDiffuseMap), mask(files.textureMaskMap),
        normal(files.textureNormalMap);
    for (size_t m = 0; m < materials.size(); ++m) {
        const qx::rt::Material material = materials[m];
        // Ties each texture position to the map it indexes and to that map's file. The fault names
        // the materials file, which holds the position, and the map's name goes into the text.
        const struct {
            uint32_t position;
            const Elements<uint32_t>& map;
            int file;
        } textures[] = {{material.diffuseMap, diffuse, kTextureDiffuseMapFile},
                        {material.maskMap, mask, kTextureMaskMapFile},
                        {material.normalMap, normal, kTextureNormalMapFile}};
        for (const auto& texture : textures) {
            // Stands for no texture and is not a position, so it must skip the range test.
            if (texture.position == qx::rt::kNoTexture)
                continue;
            const std::string what = textureFault(texture.map, texture.position);
            if (!what.empty())
                return fault(kMaterialsFile, "material " + str(m) + "'s texture in " +
                                                 kSceneFiles[texture.file].name + ": " + what);
        }
    }
    // A sky face is one texture with its header at texel 0, so an empty face file is a fault.
    for (int face = 0; face < 6; ++face) {
        const std::string what = textureFault(Elements<uint32_t>(files.skybox[face]), 0);
        if (!what.empty())
            return fault(kSkyboxFirstFile + face, what);
    }
    return std::string();
}

} // namespace

std::string checkSceneIndices(const IndexedFiles& files, uint32_t staticTriangleCount, uint32_t triangleCount)
{
    // Static triangles are part of the total. With this kept, a tree id below the static count is
    // also below triangleCount.
    if (staticTriangleCount > triangleCount)
        return fault(kTrisFile, "holds " + str(triangleCount) + " triangles, fewer than the " +
                                    str(staticTriangleCount) + " static ones");
    const std::string tree = checkTree(files, staticTriangleCount);
    return tree.empty() ? checkSurfaces(files, triangleCount) : tree;
}

} // namespace rtscene
