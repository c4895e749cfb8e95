#pragma once
// The baked scene data of a loaded engine scene, gathered in the order of
// the scene collection (raytrace_scene.h), so that the files and the test's
// ranges agree:
//
// - static triangles: sceneryCount triangles of generated scenery around
//   the rooms, then every counted room mesh and the sky meshes from index 1,
//   in world space (corners through the mesh nodes' world matrices as they
//   stand after loading);
// - dynamic triangles in RHXMeshDesc::firstTriangle order, their corners as
//   the geometries hold them: bind pose for skinned meshes, the mesh's own
//   space for rigid ones (the device poses both every frame);
// - the scenery's materials, then one per engine material (in the scene's
//   material order) and a last one for meshes without a material; sky faces
//   of kSkyFaceSize texels square.
//
// Missing normals become the triangle's face normal, missing tangents a unit
// vector across it, missing texture coordinates (0, 0). The same scene gives
// the same bytes on every run.

#include <ocl_pathtracer/scene/raytrace_scene_data.h>
#include <ocl_pathtracer/scenedata/scene_data_files.h>

#include <cstdint>

namespace RHX {
class SceneHandler;
}

namespace rtscene {

const uint32_t kSkyFaceSize = 128;

// scene must be collected from handler; its static count is replaced by the
// triangles actually baked (sceneryCount in place of the full scenery).
SceneArrays bakeEngineScene(const RHX::SceneHandler& handler, RaytraceSceneData& scene,
                            uint32_t sceneryCount);

} // namespace rtscene
