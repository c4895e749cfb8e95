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
        m_device.setSkyMapSize(width, height);
    }
    void setRenderParams(const RenderParams& params) override { m_device.setRenderParams(params); }
    void setRenderSwitches(const RenderSwitches& switches) override { m_device.setRenderSwitches(switches); }
    void setLight(const LightParams& light) override { m_device.setLight(light); }
    void loadScene() override { m_device.loadScene(); }
    void setWidth(std::int32_t width) override { m_device.setWidth(width); }
    void setHeight(std::int32_t height) override { m_device.setHeight(height); }
    void createFrameBuffers() override { m_device.createFrameBuffers(); }
    void setDynamicGeometry(bool dynamic) override { m_device.setDynamicGeometry(dynamic); }
    void releaseSceneData() override { m_device.releaseSceneData(); }
    void releaseFrameBuffers() override { m_device.releaseFrameBuffers(); }
    void releasePrograms() override { m_device.releasePrograms(); }

    void setCamera(const math::RaytraceCamera& camera) override { m_device.setCamera(camera); }
    void uploadMatrices(const math::Matrix4* jointMatrices, const math::Matrix4* rigidMatrices) override
    {
        m_device.uploadMatrices(jointMatrices, rigidMatrices);
    }
    void setAccumulationIndex(std::int32_t index) override { m_device.setAccumulationIndex(index); }
    void tuneWorkGroupSizes() override { m_device.tuneWorkGroupSizes(); }
    void countFrame() override { m_device.countFrame(); }
    void renderFrame() override { m_device.renderFrame(); }
    void finish() override { m_device.finish(); }
    void readOutput() override { m_device.readOutput(); }
    std::uint32_t frameCount() const override { return std::uint32_t(m_device.frameCount()); }
    const std::uint8_t* output() const override { return m_device.output(); }

    RaytraceRHXCalculatorPathTrace& device() { return m_device; }

private:
    RaytraceRHXCalculatorPathTrace m_device;
};

class DeviceRaytraceFactory : public RaytraceFactory {
public:
    std::unique_ptr<SceneGeometry> createScene() override;
    std::unique_ptr<RenderCalculator> createCalculator() override;
};

} // namespace rt
} // namespace qx
