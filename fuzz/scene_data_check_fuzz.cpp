// Fuzz target of the baked scene data's index check: whatever the bytes,
// the check answers without reading outside them, and when it accepts them
// the host's kd walk (with the masks) over the same arrays reads nothing
// outside them either, as the kernels would not.
//
// Input: the counts (static triangles, then all triangles, each a byte),
// then the checked files in the order of IndexedFiles, each as a 16-bit
// length and that many bytes (cut short where the input ends).

#include "fuzz_check.h"

#include <ocl_pathtracer/scenedata/kd_traversal.h>
#include <ocl_pathtracer/scenedata/scene_data_check.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template <typename T> std::vector<T> elements(const rtscene::ByteView& view)
{
    std::vector<T> values(view.size / sizeof(T));
    if (!values.empty())
        std::memcpy(values.data(), view.data, values.size() * sizeof(T));
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint32_t staticCount = data[0], triangleCount = data[1];
    size_t at = 2;
    rtscene::IndexedFiles files;
    rtscene::ByteView* views[] = {&files.kdAABB,
                                  &files.kdNodePool,
                                  &files.kdTriRegistry,
                                  &files.kdNodeTriId,
                                  &files.kdNodeAABBpp,
                                  &files.kdNodeRope,
                                  &files.uvs,
                                  &files.matIds,
                                  &files.materials,
                                  &files.textureDiffuseMap,
                                  &files.textureMaskMap,
                                  &files.textureNormalMap,
                                  &files.skybox[0],
                                  &files.skybox[1],
                                  &files.skybox[2],
                                  &files.skybox[3],
                                  &files.skybox[4],
                                  &files.skybox[5]};
    std::vector<std::vector<uint8_t>> copies;
    for (rtscene::ByteView* view : views) {
        size_t length = 0;
        if (at + 2 <= size) {
            length = size_t(data[at]) | size_t(data[at + 1]) << 8;
            at += 2;
        }
        length = std::min(length, size - at);
        // Each file in a buffer of its own, so that a read past it is seen.
        copies.emplace_back(data + at, data + at + length);
        at += length;
        *view = rtscene::ByteView{copies.back().empty() ? nullptr : copies.back().data(), length};
    }
    const std::string error = rtscene::checkSceneIndices(files, staticCount, triangleCount);
    qclfuzz::check(error != "" || files.kdAABB.size >= 32, "a short box accepted");
    if (!error.empty())
        return 0;

    rtscene::KdTree tree;
    std::memcpy(&tree.box, files.kdAABB.data, sizeof tree.box);
    tree.nodes = elements<qx::rt::KdNode>(files.kdNodePool);
    tree.registry = elements<uint32_t>(files.kdTriRegistry);
    tree.triIds = elements<uint32_t>(files.kdNodeTriId);
    tree.leafBounds = elements<float>(files.kdNodeAABBpp);
    tree.ropes = elements<int32_t>(files.kdNodeRope);
    const std::vector<qx::rt::TexCoord> uvs = elements<qx::rt::TexCoord>(files.uvs);
    const std::vector<uint32_t> matIds = elements<uint32_t>(files.matIds);
    const std::vector<qx::rt::Material> materials = elements<qx::rt::Material>(files.materials);
    const std::vector<uint32_t> maskMap = elements<uint32_t>(files.textureMaskMap);
    const rtscene::MaskData mask{uvs, matIds, materials, maskMap};
    // Large triangles through the box's middle, so that rays hit.
    std::vector<qx::rt::Triangle> triangles(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
        triangles[t] = qx::rt::Triangle{qx::math::Vector4(-100.0f, float(t) - 50.0f, -100.0f, 1.0f),
                                        qx::math::Vector4(200.0f, 0.0f, 0.0f, 0.0f),
                                        qx::math::Vector4(0.0f, 0.0f, 200.0f, 0.0f)};
    const qx::math::Vector4 origins[] = {
        qx::math::Vector4(0.25f, 60.0f, 0.5f, 1.0f),
        qx::math::Vector4(tree.box.lo[0], tree.box.lo[1], tree.box.lo[2], 1.0f)};
    const qx::math::Vector4 directions[] = {qx::math::Vector4(0.0f, -1.0f, 0.0f, 0.0f),
                                            qx::math::Vector4(0.577f, 0.577f, 0.577f, 0.0f)};
    for (const auto& origin : origins)
        for (const auto& direction : directions) {
            const qx::math::Ray ray(origin, direction);
            rtscene::kdNearestHit(ray, rtscene::noHit(), triangles, tree);
            rtscene::kdNearestHit(ray, rtscene::noHit(), triangles, tree, &mask);
        }
    return 0;
}
