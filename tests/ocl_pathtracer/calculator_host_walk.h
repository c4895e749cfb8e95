#pragma once
// A calculator's primary rays and its host reference, for tests and
// benchmarks: PrimaryRays makes one ray per pixel with the base calculator's
// debug kernels (hits cleared); HostScene reads a calculator's scene back
// after its geometry update and walks rays as the kernels do (the kd-tree,
// with or without masks, and the hierarchy over the dynamic triangles), on
// any number of threads.

#include <ocl_pathtracer/raytrace_calculator.h>
#include <ocl_pathtracer/scenedata/kd_traversal.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/memory.h>
#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_HostReference.h>

#include <chrono>
#include <thread>
#include <vector>

namespace rtscene {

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

    // Enqueues the clear and the rays, and finishes; the first failed
    // argument binding or launch.
    cl_int generate(RaytraceRHXCalculator& c)
    {
        const qx::cl::WorkSize frame{size_t(width), size_t(height)};
        qx::cl::KernelArgs clear(c.clearBuffersDebug);
        clear << &hits << c.frameColorBuffer;
        qx::cl::KernelArgs primary(c.generatePrimaryRaysDebug);
        primary << c.cameraBuffer << &flags << &rays << &states;
        cl_int error = clear.error() | primary.error();
        if (error == CL_SUCCESS)
            error = c.queue->enqueueKernel(c.clearBuffersDebug, frame, qx::cl::WorkSize());
        if (error == CL_SUCCESS)
            error = c.queue->enqueueKernel(c.generatePrimaryRaysDebug, frame, qx::cl::WorkSize());
        c.finish();
        return error;
    }

    int32_t width, height;
    size_t pixels;
    qx::cl::Buffer flags, rays, states, hits;
};

// What the host reference walks, read back from a calculator after its
// geometry update.
struct HostScene {
    explicit HostScene(RaytraceRHXCalculator& c)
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

    // The hierarchy's hit (t and triangle), or no hit.
    qx::rt::Hit hierarchyHit(const qx::math::Ray& ray) const
    {
        qx::rt::Hit hit = noHit();
        const qx::rtref::Hit dynamic =
            qx::rtref::nearestHit(ray, triangles, firstDynamic, pairs, nodeBoxes, nodeRecords);
        if (dynamic.triangle >= 0) {
            hit.t = dynamic.t;
            hit.triangle = dynamic.triangle;
        }
        return hit;
    }

    // The nearer of the masked kd hit and the hierarchy's hit.
    qx::rt::Hit trace(const qx::math::Ray& ray) const
    {
        const qx::rt::Hit best = kdNearestHit(ray, noHit(), triangles, tree, &mask);
        const qx::rt::Hit dynamic = hierarchyHit(ray);
        return dynamic.triangle >= 0 && dynamic.t < best.t ? dynamic : best;
    }

    // Seconds to trace every ray on threads threads; the hits into hits.
    double traceAll(const std::vector<qx::math::Ray>& rays, unsigned threads,
                    std::vector<qx::rt::Hit>& hits) const
    {
        hits.assign(rays.size(), noHit());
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

} // namespace rtscene
