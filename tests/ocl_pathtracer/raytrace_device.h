#pragma once
// The device side of the ray-tracing test behind its interfaces: the
// path-tracing calculator as a RenderCalculator, and the factory that pairs
// it with the engine-scene gathering (RaytraceSceneGeometry).
//
// The adapter forwards every call unchanged. setScene accepts only the
// gathering this factory makes (std::invalid_argument otherwise): the
// calculator borrows its scene record and skinning arrays, which the scene
// object keeps for as long as it lives.

#include <ocl_pathtracer/raytrace_calculator_pathtrace.h>
#include <ocl_pathtracer/raytrace_parts.h>

#include <memory>

namespace qx {
namespace rt {

class PathTraceRenderCalculator : public RenderCalculator {
public:
    void createPrograms(std::uint32_t index, const cl::ContextList& contexts, const std::string& readPath,
                        const std::string& writePath, bool binary) override;
    void setScene(const SceneGeometry& scene) override;
    void setSkyMapSize(std::int32_t width, std::int32_t height) override
    {
        device_.setSkyMapSize(width, height);
    }
    void setRenderParams(const RenderParams& params) override { device_.setRenderParams(params); }
    void setRenderSwitches(const RenderSwitches& switches) override { device_.setRenderSwitches(switches); }
    void setLight(const LightParams& light) override { device_.setLight(light); }
    void loadScene() override { device_.loadScene(); }
    void setWidth(std::int32_t width) override { device_.setWidth(width); }
    void setHeight(std::int32_t height) override { device_.setHeight(height); }
    void createFrameBuffers() override { device_.createFrameBuffers(); }
    void setDynamicGeometry(bool dynamic) override { device_.setDynamicGeometry(dynamic); }
    void releaseSceneData() override { device_.releaseSceneData(); }
    void releaseFrameBuffers() override { device_.releaseFrameBuffers(); }
    void releasePrograms() override { device_.releasePrograms(); }

    void setCamera(const math::RaytraceCamera& camera) override { device_.setCamera(camera); }
    void uploadMatrices(const math::Matrix4* jointMatrices, const math::Matrix4* rigidMatrices) override
    {
        device_.uploadMatrices(jointMatrices, rigidMatrices);
    }
    void setAccumulationIndex(std::int32_t index) override { device_.setAccumulationIndex(index); }
    void tuneWorkGroupSizes() override { device_.tuneWorkGroupSizes(); }
    void countFrame() override { device_.countFrame(); }
    void renderFrame() override { device_.renderFrame(); }
    void finish() override { device_.finish(); }
    void readOutput() override { device_.readOutput(); }
    std::uint32_t frameCount() const override { return std::uint32_t(device_.frameCount()); }
    const std::uint8_t* output() const override { return device_.output(); }

    RaytraceRHXCalculatorPathTrace& device() { return device_; }

private:
    RaytraceRHXCalculatorPathTrace device_;
};

class DeviceRaytraceFactory : public RaytraceFactory {
public:
    std::unique_ptr<SceneGeometry> createScene() override;
    std::unique_ptr<RenderCalculator> createCalculator() override;
};

} // namespace rt
} // namespace qx
