#pragma once
// Shared by the ray-tracing benchmarks: the data build's korrad scene loaded
// by the engine from a temporary copy and gathered as the test gathers it;
// a calculator's baked set read back into the host walks' arrays; and the
// calculator's settings and pose for a frame of the scene; the primary rays
// of a frame through the base calculator's debug kernels; the
// host reference (masked kd walk, then the hierarchy over the dynamic
// triangles, the nearer hit kept) over a ray list on a number of threads.

#include "korrad_load.h"

#include <RaytraceRHXCalculator.h>
#include <kd_traversal.h>
#include <raytrace_scene.h>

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
        load_.reset(new korradtest::Load(folder_.string()));
        loaded = load_->Run() == 0;
        if (loaded)
            geometry.prepare(*load_->handler);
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
    std::unique_ptr<korradtest::Load> load_;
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

template <typename T> std::vector<T> readElements(qx::cl::CommandQueue& queue, qx::cl::Buffer* buffer)
{
    std::vector<T> values(buffer->size / sizeof(T));
    queue.readBuffer(buffer, CL_TRUE, 0, values.size() * sizeof(T), values.data());
    return values;
}

// A frame's ray buffers: the primary rays made by the base calculator's
// debug kernels (cleared hits, one ray per pixel from the camera record).
struct PrimaryRays {
    PrimaryRays(qx::cl::Context* context, int32_t width_, int32_t height_)
        : width(width_), height(height_), pixels(size_t(width_) * size_t(height_)),
          flags(context, CL_MEM_READ_WRITE, pixels * 4), rays(context, CL_MEM_READ_WRITE, pixels * 32),
          states(context, CL_MEM_READ_WRITE, pixels * 64), hits(context, CL_MEM_READ_WRITE, pixels * 16)
    {
    }

    // Enqueues the clear and the rays, and finishes.
    void generate(RaytraceRHXCalculator& c)
    {
        const qx::cl::WorkSize frame{size_t(width), size_t(height)};
        qx::cl::KernelArgs clear(c.clearBuffersDebug);
        clear << &hits << c.frameColorBuffer;
        qx::cl::KernelArgs primary(c.generatePrimaryRaysDebug);
        primary << c.cameraBuffer << &flags << &rays << &states;
        c.queue->enqueueKernel(c.clearBuffersDebug, frame, qx::cl::WorkSize());
        c.queue->enqueueKernel(c.generatePrimaryRaysDebug, frame, qx::cl::WorkSize());
        c.finish();
    }

    int32_t width, height;
    size_t pixels;
    qx::cl::Buffer flags, rays, states, hits;
};

// What the host reference walks, read back from a calculator after its
// geometry update.
struct HostScene {
    HostScene(RaytraceRHXCalculator& c)
        : uvs(readElements<qx::rt::TexCoord>(*c.queue, c.uvs)),
          matIds(readElements<uint32_t>(*c.queue, c.matIds)),
          materials(readElements<qx::rt::Material>(*c.queue, c.materials)),
          maskMap(readElements<uint32_t>(*c.queue, c.textureMaskMap)), mask{uvs, matIds, materials, maskMap}
    {
        tree.box = readElements<qx::rt::KdBox>(*c.queue, c.kdAABB).at(0);
        tree.nodes = readElements<qx::rt::KdNode>(*c.queue, c.kdNodePool);
        tree.registry = readElements<uint32_t>(*c.queue, c.kdTriRegistry);
        tree.triIds = readElements<uint32_t>(*c.queue, c.kdNodeTriId);
        tree.leafBounds = readElements<float>(*c.queue, c.kdNodeAABBpp);
        tree.ropes = readElements<int32_t>(*c.queue, c.kdNodeRope);
        triangles = readElements<qx::rt::Triangle>(*c.queue, c.triangles);
        pairs = readElements<qx::rt::MortonPair>(*c.queue, c.bvhBuild->getMortonPairs());
        nodeBoxes = readElements<qx::rt::AABB>(*c.queue, c.bvhBuild->getNodeAABBs());
        nodeRecords = readElements<qx::rt::NodeRecord>(*c.queue, c.bvhBuild->getNodeRecords());
        firstDynamic = int32_t(c.sceneData->firstDynamicTriangle);
    }

    // The nearer of the masked kd hit and the hierarchy's hit.
    qx::rt::Hit trace(const qx::math::Ray& ray) const
    {
        qx::rt::Hit best = rtscene::kdNearestHit(ray, rtscene::noHit(), triangles, tree, &mask);
        const qx::rtref::Hit dynamic =
            qx::rtref::nearestHit(ray, triangles, firstDynamic, pairs, nodeBoxes, nodeRecords);
        if (dynamic.triangle >= 0 && dynamic.t < best.t) {
            best.t = dynamic.t;
            best.triangle = dynamic.triangle;
        }
        return best;
    }

    // Seconds to trace every ray on threads threads; the hits into hits.
    double traceAll(const std::vector<qx::math::Ray>& rays, unsigned threads,
                    std::vector<qx::rt::Hit>& hits) const
    {
        hits.assign(rays.size(), rtscene::noHit());
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < threads; ++w) {
            workers.emplace_back([&, w] {
                for (size_t i = w; i < rays.size(); i += threads)
                    hits[i] = trace(rays[i]);
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::vector<qx::rt::TexCoord> uvs;
    std::vector<uint32_t> matIds;
    std::vector<qx::rt::Material> materials;
    std::vector<uint32_t> maskMap;
    rtscene::MaskData mask;
    rtscene::KdTree tree;
    std::vector<qx::rt::Triangle> triangles;
    std::vector<qx::rt::MortonPair> pairs;
    std::vector<qx::rt::AABB> nodeBoxes;
    std::vector<qx::rt::NodeRecord> nodeRecords;
    int32_t firstDynamic = 0;
};

} // namespace bench
