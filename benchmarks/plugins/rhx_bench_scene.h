#pragma once
// Shared by the ray-tracing benchmarks: the data build's korrad scene loaded
// by the engine from a temporary copy and gathered as the test gathers it;
// a calculator's baked set read back into the host walks' arrays; and the
// calculator's settings and pose for a frame of the scene. The primary rays
// and the host reference are in calculator_host_walk.h.

#include <ocl_pathtracer/scene/scene_load.h>

#include <ocl_pathtracer/raytrace_calculator.h>
#include <ocl_pathtracer/calculator_host_walk.h>
#include <ocl_pathtracer/scene/raytrace_scene.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_HostReference.h>
#include <qx/files.h>
#include <qx/math/raytracecamera.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A copy of the korrad scene in a temporary folder, loaded and gathered
// (says so on standard output when it does not load); the copy goes with
// the object. The calculators read the baked set below readPath.
class KorradScene {
public:
    explicit KorradScene(const std::string& readPath)
        : folder_(std::filesystem::temp_directory_path() /
                  ("qcl_rhx_bench_" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
    {
        std::filesystem::copy(KORRAD_SCENE_DIR, folder_, std::filesystem::copy_options::recursive);
        load_.reset(new qx::rt::SceneLoad(folder_.string()));
        loaded = load_->run() == 0;
        if (loaded)
            geometry.prepare(load_->handler());
        else
            std::printf("the korrad scene does not load\n");
        qx::Paths::instance()->readPath = readPath;
    }
    ~KorradScene()
    {
        load_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    KorradScene(const KorradScene&) = delete;
    KorradScene& operator=(const KorradScene&) = delete;

    bool loaded = false;
    qx::rt::RaytraceSceneGeometry geometry;

private:
    std::filesystem::path folder_;
    std::unique_ptr<qx::rt::SceneLoad> load_;
};

// The calculator's scene and a width x height frame.
inline void setScene(RaytraceRHXCalculator& c, qx::rt::RaytraceSceneGeometry& geometry, int32_t width,
                     int32_t height)
{
    c.setSceneData(&geometry.sceneData());
    c.setSkinningArrays(geometry.vertexWeights(), geometry.vertexJoints());
    c.setWidth(width);
    c.setHeight(height);
}

// The scene, its camera for a width x height frame and the matrices at ms.
inline void pose(RaytraceRHXCalculator& c, qx::rt::RaytraceSceneGeometry& geometry, uint32_t ms,
                 int32_t width, int32_t height)
{
    geometry.animateScene(ms);
    qx::math::RaytraceCamera camera;
    geometry.animateCamera(ms, float(width) / float(height), camera);
    c.setCamera(camera);
    c.uploadMatrices(geometry.jointMatrices(), geometry.rigidMatrices());
}

inline cl_uint computeUnits(qx::cl::Context* context)
{
    cl_uint units = 1;
    qx::cl::clGetDeviceInfo(context->devices[0], CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(units), &units, nullptr);
    return units;
}

} // namespace bench
