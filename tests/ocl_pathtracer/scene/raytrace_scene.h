#pragma once
// The ray-tracing test's scene gathering over the engine's loaded scene, as
// the test class and the scene-data baker share it.
//
// collectSceneObjects counts the static triangles (kStaticSceneryTriangles
// of precomputed scenery, then every room mesh whose geometry name holds
// none of "vollight2Shape", "vollight1" and "decal", case-sensitively, then
// the sky meshes from index 1) and describes every actor whose name does not
// hold "decal" as ranges of the triangle list: the actor's skinned meshes
// (geometries with joint indices) first, then its rigid meshes, each in the
// actor's mesh order. A triangle count is the number of full-detail indices
// divided by 3.
//
// RaytraceSceneGeometry adds the skinning inputs (four weights and four
// global joint indices per skinned triangle corner; skinned mesh k's joint
// indices are offset by 32k) and the per-frame animation: the camera from
// the engine's camera matrix (eye = row 3, up = row 1, looking along the
// negated row 2) and the actors posed at the scene time (milliseconds times
// the scene's animation multiplier, truncated), from which it gathers 32
// joint matrices per skinned mesh and one world matrix per rigid mesh.
// Not thread-safe: one caller at a time.

#include <ocl_pathtracer/raytrace_parts.h>
#include <ocl_pathtracer/scene/raytrace_scene_data.h>

#include <qx/math/vector4.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace RHX {
class Mesh;
class SceneHandler;
} // namespace RHX

namespace qx {
namespace rt {

const std::uint32_t kStaticSceneryTriangles = 409087;
const std::uint32_t kJointsPerSkinnedMesh = 32;

// The static meshes whose triangles follow the scenery, in triangle order:
// the counted room meshes of every room, then the sky meshes from index 1.
std::vector<const RHX::Mesh*> staticMeshes(const RHX::SceneHandler& handler);

// Fills the counts and the actor descriptors of scene from the loaded scene.
void collectSceneObjects(const RHX::SceneHandler& handler, RaytraceSceneData& scene);

// The scene time of ms under the scene's animation multiplier.
std::uint32_t sceneTime(const RHX::SceneHandler& handler, std::uint32_t ms);

class RaytraceSceneGeometry : public SceneGeometry {
public:
    void prepare(CLRHXSceneHandler& handler) override;
    std::uint32_t skinnedTriangleCount() const override { return m_sceneData.skinnedTriangleCount; }
    std::uint32_t rigidMeshCount() const override { return m_sceneData.rigidMeshCount; }
    std::uint32_t dynamicTriangleCount() const override { return m_sceneData.dynamicTriangleCount; }
    void animateCamera(std::uint32_t ms, float aspect, math::RaytraceCamera& camera) override;
    void animateScene(std::uint32_t ms) override;
    const math::Matrix4* jointMatrices() const override { return m_jointMatrices.data(); }
    const math::Matrix4* rigidMatrices() const override { return m_rigidMatrices.data(); }

    // The three preparation steps that prepare runs in order.
    void collectSceneObjects();
    void buildDynamicGeometry();
    void allocateMatrixArrays();

    // What the calculators borrow.
    RaytraceSceneData& sceneData() { return m_sceneData; }
    const RaytraceSceneData& sceneData() const { return m_sceneData; }
    const std::vector<float>& skinWeights() const { return m_skinWeights; }
    const std::vector<std::uint32_t>& skinJoints() const { return m_skinJoints; }
    const math::Vector4* vertexWeights() const { return m_vertexWeights.data(); }
    const UInt4* vertexJoints() const { return m_vertexJoints.data(); }
    std::uint32_t skinnedCornerCount() const { return std::uint32_t(m_vertexWeights.size()); }
    std::uint32_t jointMatrixCount() const { return std::uint32_t(m_jointMatrices.size()); }

private:
    CLRHXSceneHandler* m_handler = nullptr;
    RaytraceSceneData m_sceneData;
    std::vector<float> m_skinWeights;
    std::vector<std::uint32_t> m_skinJoints;
    std::vector<math::Vector4> m_vertexWeights;
    std::vector<UInt4> m_vertexJoints;
    std::vector<math::Matrix4> m_jointMatrices;
    std::vector<math::Matrix4> m_rigidMatrices;
};

} // namespace rt
} // namespace qx
