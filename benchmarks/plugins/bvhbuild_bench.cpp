// The per-frame hierarchy rebuild (box reduction, then the build with its
// radix sort and scans) on the first OpenCL device, beside the host
// reference build of the same triangles on one thread, in one run, at
// 20,000 and 200,000 triangles. A device figure is the median wall time of
// one rebuild enqueued and finished; the build's launches are fixed (32
// one-bit sort passes, 33 box passes) whatever the data. The device's
// kernel times of one rebuild are listed by kernel. Goal at 200,000: the
// device at least half as fast as the host reference.
//
//   plugins_bvhbuild_bench [--data DIR] [--frames N] [--cores LIST] [--threads N]

#include "bench_support.h"

#include <qx/cl/commandqueue.h>
#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl_modules/RTM_BVHBuild.h>
#include <qx/cl_modules/RTM_HostReference.h>
#include <qx/cl_modules/RTM_Reduction_AABB.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using qx::math::Vector4;

const double kGoal = 0.5;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Small triangles scattered through a box, three corners each.
std::vector<Vector4> makeCorners(int32_t count)
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> place(-50.0f, 50.0f);
    std::uniform_real_distribution<float> spread(-0.5f, 0.5f);
    std::vector<Vector4> corners;
    for (int32_t t = 0; t < count; ++t) {
        const Vector4 centre(place(random), place(random), place(random), 1.0f);
        for (int k = 0; k < 3; ++k)
            corners.push_back(Vector4(centre.x + spread(random), centre.y + spread(random),
                                      centre.z + spread(random), 1.0f));
    }
    return corners;
}

struct DeviceFigures {
    double seconds = 0.0;
    std::map<std::string, std::pair<int, double>> kernels; // launches and device seconds of one rebuild
};

DeviceFigures deviceRebuild(qx::cl::Context* context, const std::string& readPath,
                            const std::vector<Vector4>& corners, bool cpuPath, int frames)
{
    const int32_t count = int32_t(corners.size() / 3);
    std::vector<qx::rt::AABB> boxes(static_cast<size_t>(count));
    for (size_t t = 0; t < boxes.size(); ++t)
        boxes[t] = qx::rtref::triangleBox(corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]);
    std::vector<Vector4> centres = qx::rtref::triangleCentres(corners);
    std::vector<qx::rt::Triangle> triangles(static_cast<size_t>(count));

    qx::cl::CommandQueue queue(context, context->devices[0], CL_QUEUE_PROFILING_ENABLE);
    const cl_mem_flags copy = CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR;
    qx::cl::Buffer triangleBuffer(context, copy, triangles.size() * sizeof(qx::rt::Triangle),
                                  triangles.data());
    std::vector<Vector4> points = corners;
    qx::cl::Buffer pointBuffer(context, copy, points.size() * sizeof(Vector4), points.data());
    qx::cl::Buffer boxBuffer(context, copy, boxes.size() * sizeof(qx::rt::AABB), boxes.data());
    qx::cl::Buffer centreBuffer(context, copy, centres.size() * sizeof(Vector4), centres.data());
    qx::cl::Buffer sceneBox(context, CL_MEM_READ_WRITE, sizeof(qx::rt::AABB));

    qx::RTM_Reduction_AABB reduction;
    qx::RTM_BVHBuild bvh;
    reduction.init(0, context, &queue, readPath, "/tmp/", "src_cl/desktop/rt_rhx/", false);
    bvh.init(0, context, &queue, readPath, "/tmp/", "src_cl/desktop/rt_rhx/", false);
    reduction.useCpuPath(cpuPath);
    bvh.useCpuPath(cpuPath);
    reduction.allocate(count, 128);
    reduction.setBuffers(&boxBuffer, &sceneBox);
    bvh.allocate(count, 128);
    bvh.setBuffers(&sceneBox, 0, &triangleBuffer, &pointBuffer, &boxBuffer, &centreBuffer);

    DeviceFigures figures;
    // A warm-up rebuild (the device compiles its kernels on first use),
    // then one profiled rebuild, listed by kernel.
    reduction.run();
    bvh.run();
    QX_CL_CHECK(queue.finish());
    queue.profiling = true;
    reduction.run();
    bvh.run();
    QX_CL_CHECK(qx::cl::clFinish(queue.queue));
    for (const qx::cl::TimeLineData& entry : queue.timeline) {
        cl_ulong start = 0, end = 0;
        qx::cl::clGetEventProfilingInfo(entry.event, CL_PROFILING_COMMAND_START, sizeof(start), &start,
                                        nullptr);
        qx::cl::clGetEventProfilingInfo(entry.event, CL_PROFILING_COMMAND_END, sizeof(end), &end, nullptr);
        auto& kernel = figures.kernels[entry.name];
        kernel.first += 1;
        kernel.second += double(end - start) * 1e-9;
    }
    QX_CL_CHECK(queue.finish());
    queue.profiling = false;

    std::vector<double> times;
    for (int frame = 0; frame < frames; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        reduction.run();
        bvh.run();
        QX_CL_CHECK(queue.finish());
        times.push_back(secondsSince(start));
    }
    figures.seconds = bench::median(times);
    bvh.releaseBuffers();
    reduction.releaseBuffers();
    bvh.release();
    reduction.release();
    return figures;
}

double hostRebuild(const std::vector<Vector4>& corners, int frames)
{
    std::vector<double> times;
    size_t leaves = 0;
    for (int frame = 0; frame < frames; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        // The centres are part of a frame's work, as the device's triangle
        // kernel computes them before the build.
        const qx::rtref::Hierarchy h =
            qx::rtref::buildHierarchy(corners, qx::rtref::triangleCentres(corners));
        times.push_back(secondsSince(start));
        leaves += size_t(h.leafTotal);
    }
    if (leaves == 0)
        std::printf("no leaves\n");
    return bench::median(times);
}

int frameCount(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--frames")
            return std::max(1, std::atoi(argv[i + 1]));
    }
    return 9;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    bench::ErrorLog log;
    std::printf("%s\n", bench::conditionsLine(pinning).c_str());
    const std::string readPath = bench::readPath(argc, argv);
    const int frames = frameCount(argc, argv);
    try {
        bench::FirstDevice device;
        qx::cl::Context* context = device.context();
        if (!context)
            return 1;
        const bool cpu = qx::cl::isCpuDevice(context->devices[0]);
        std::printf("device: %s (%s branch of the scans)\n", device.name().c_str(),
                    cpu ? "single-task CPU" : "multi-level");
        std::printf("median of %d rebuilds each\n\n", frames);
        double ratioAtLargest = 0.0;
        for (int32_t count : {20000, 200000}) {
            const std::vector<Vector4> corners = makeCorners(count);
            const double host = hostRebuild(corners, frames);
            const DeviceFigures device = deviceRebuild(context, readPath, corners, cpu, frames);
            const DeviceFigures levels = deviceRebuild(context, readPath, corners, false, frames);
            const double ratio = host / device.seconds;
            std::printf("%7d triangles: device %8.2f ms  host reference %8.2f ms  device/host speed %5.2f"
                        "  (multi-level branch %8.2f ms)\n",
                        count, device.seconds * 1e3, host * 1e3, ratio, levels.seconds * 1e3);
            for (const auto& kernel : device.kernels)
                std::printf("    %-26s %4d x  %8.3f ms device time\n", kernel.first.c_str(),
                            kernel.second.first, kernel.second.second * 1e3);
            ratioAtLargest = ratio;
        }
        std::printf("\ngoal at 200,000: device at least %.0f %% of the host reference's speed -> %s\n",
                    kGoal * 100.0, ratioAtLargest >= kGoal ? "met" : "NOT met");
    } catch (const qx::cl::Exception& e) {
        std::printf("OpenCL error: %s\n", e.text);
        return 1;
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    std::printf("at the end: %s\n", bench::conditionsLine(pinning).c_str());
    return 0;
}
