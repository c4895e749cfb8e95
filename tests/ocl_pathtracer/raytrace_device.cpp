/*
 * Hands the path-tracing calculator its programs and its scene, and makes the scene gathering and
 * the calculator that belong together. Scenes arrive through the abstract interface, so setScene
 * must recover the concrete gathering before it can pass on the record and the skinning arrays.
 */
#include <ocl_pathtracer/raytrace_device.h>

#include <ocl_pathtracer/scene/raytrace_scene.h>

#include <stdexcept>

namespace qx {
namespace rt {

void PathTraceRenderCalculator::createPrograms(std::uint32_t index, const cl::ContextList& contexts,
                                               const std::string& readPath, const std::string& writePath,
                                               bool binary)
{
    device_.createPrograms(index, &contexts, readPath, writePath, binary);
}

void PathTraceRenderCalculator::setScene(const SceneGeometry& scene)
{
    // A pointer cast gives null for a foreign scene, so the throw comes before device_ is touched.
    const auto* gathered = dynamic_cast<const RaytraceSceneGeometry*>(&scene);
    if (!gathered)
        throw std::invalid_argument("The path-tracing calculator needs the engine's scene gathering");
    // The calculator only reads the scene record it borrows.
    device_.setSceneData(const_cast<RaytraceSceneData*>(&gathered->sceneData()));
    device_.setSkinningArrays(gathered->vertexWeights(), gathered->vertexJoints());
}

std::unique_ptr<SceneGeometry> DeviceRaytraceFactory::createScene()
{
    return std::make_unique<RaytraceSceneGeometry>();
}

std::unique_ptr<RenderCalculator> DeviceRaytraceFactory::createCalculator()
{
    return std::make_unique<PathTraceRenderCalculator>();
}

} // namespace rt
} // namespace qx
