#pragma once
// What the ray-tracing test drives, as interfaces of its own:
//
// - FrameCalculator: one context's calculator as a render worker uses it for
//   a frame (camera and matrices in, one path-traced frame, the picture out);
// - RenderCalculator: the same calculator as the test sets it up and
//   releases it;
// - SceneGeometry: the loaded scene's animated part, gathered once after the
//   engine loaded the scene and posed for every frame;
// - RaytraceFactory: makes the scene geometry and one calculator per
//   context.
//
// The device calculator and the scene gathering implement them with thin
// adapters; the frame loop and the test's set-up depend on nothing else.

#include <ocl_pathtracer/raytrace_settings.h>

#include <qx/cl/configs.h>
#include <qx/math/matrix4.h>
#include <qx/math/raytracecamera.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qx {
class CLRHXSceneHandler;
}

namespace qx {
namespace rt {

class FrameCalculator {
public:
    virtual ~FrameCalculator() = default;

    // Copies the camera into the calculator's camera record on the device.
    virtual void setCamera(const math::RaytraceCamera& camera) = 0;
    // Blocking uploads of the joint matrices (32 per skinned mesh) and the
    // rigid meshes' world matrices; the arrays are not read afterwards.
    virtual void uploadMatrices(const math::Matrix4* jointMatrices, const math::Matrix4* rigidMatrices) = 0;
    virtual void setAccumulationIndex(std::int32_t index) = 0;
    // Picks the work-group sizes on the scene as it stands.
    virtual void tuneWorkGroupSizes() = 0;
    virtual void countFrame() = 0;
    // Enqueues one path-traced frame; finish waits until the device is done.
    // A frame may wait for the device between its stages and stop there
    // with qx::Cancelled once the test is cancelled.
    virtual void renderFrame() = 0;
    virtual void finish() = 0;
    // Reads the frame into output(): width x 4 x height bytes, RGBA.
    virtual void readOutput() = 0;
    virtual std::uint32_t frameCount() const = 0;
    virtual const std::uint8_t* output() const = 0;
};

class SceneGeometry;

class RenderCalculator : public FrameCalculator {
public:
    // Builds the programs for context index of contexts.
    virtual void createPrograms(std::uint32_t index, const cl::ContextList& contexts,
                                const std::string& readPath, const std::string& writePath, bool binary) = 0;
    // The scene record and the per-corner skinning arrays of scene; the
    // calculator keeps pointers, scene outlives it.
    virtual void setScene(const SceneGeometry& scene) = 0;
    virtual void setSkyMapSize(std::int32_t width, std::int32_t height) = 0;
    // Each record is copied whole.
    virtual void setRenderParams(const RenderParams& params) = 0;
    virtual void setRenderSwitches(const RenderSwitches& switches) = 0;
    virtual void setLight(const LightParams& light) = 0;
    // Uploads the precomputed scene arrays into device buffers.
    virtual void loadScene() = 0;
    virtual void setWidth(std::int32_t width) = 0;
    virtual void setHeight(std::int32_t height) = 0;
    virtual void createFrameBuffers() = 0;
    virtual void setDynamicGeometry(bool dynamic) = 0;
    // Each skips what was never created, so a partly set-up calculator
    // releases cleanly.
    virtual void releaseSceneData() = 0;
    virtual void releaseFrameBuffers() = 0;
    virtual void releasePrograms() = 0;
};

// The animated part of the scene. Not thread-safe: one caller at a time.
class SceneGeometry {
public:
    virtual ~SceneGeometry() = default;

    // Counts the static triangles, describes the animated actors' meshes and
    // builds the skinning inputs and the matrix arrays from the loaded scene.
    virtual void prepare(CLRHXSceneHandler& handler) = 0;
    virtual std::uint32_t skinnedTriangleCount() const = 0;
    virtual std::uint32_t rigidMeshCount() const = 0;
    virtual std::uint32_t dynamicTriangleCount() const = 0;

    // Sets camera to the scene camera at ms, with the given aspect ratio.
    virtual void animateCamera(std::uint32_t ms, float aspect, math::RaytraceCamera& camera) = 0;
    // Animates every actor to ms and refreshes both matrix arrays.
    virtual void animateScene(std::uint32_t ms) = 0;
    virtual const math::Matrix4* jointMatrices() const = 0;
    virtual const math::Matrix4* rigidMatrices() const = 0;
};

class RaytraceFactory {
public:
    virtual ~RaytraceFactory() = default;
    virtual std::unique_ptr<SceneGeometry> createScene() = 0;
    virtual std::unique_ptr<RenderCalculator> createCalculator() = 0;
};

} // namespace rt
} // namespace qx
