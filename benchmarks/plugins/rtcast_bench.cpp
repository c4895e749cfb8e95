// One cast of the ray-tracing test's primary rays (the masked kd kernel,
// then the hierarchy kernel) at 1024 x 576 through the benchmark scene at
// 26000 ms on the first OpenCL device, beside the host reference walking
// the same rays in the same run on as many threads as the device has
// compute units, and on one thread; the device with its default shapes and
// with the shapes the tuning picks when the not-CPU seam is taken; and the
// embree library's rate on the same triangles and rays with as many
// threads (no mask test there). A device figure is the median wall time of
// the two kernels enqueued and finished over the runs. Goal: the device at
// least half the host reference's rays per second.
//
//   plugins_rtcast_bench [--data DIR] [--runs N]

#include "bench_support.h"
#include "rhx_bench_scene.h"

#include <embree3/rtcore.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using qx::cl::WorkSize;

const int32_t kWidth = 1024, kHeight = 576;
const uint32_t kTime = 26000;
const double kGoal = 0.5;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median seconds of one cast (masked kd, then hierarchy) with the
// given local shapes, fresh rays and cleared hits before each.
double deviceCast(RaytraceRHXCalculator& c, rtscene::PrimaryRays& f, const WorkSize& kdex,
                  const WorkSize& bvh, int runs)
{
    const WorkSize frame{size_t(kWidth), size_t(kHeight)};
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        f.generate(c);
        const auto start = std::chrono::steady_clock::now();
        c.setIntersectionArgs(c.intersectKDEX, &f.flags, &f.rays, &f.hits);
        c.queue->enqueueKernel(c.intersectKDEX, frame, kdex);
        c.setIntersectionArgs(c.intersectBVH, &f.flags, &f.rays, &f.hits);
        c.queue->enqueueKernel(c.intersectBVH, frame, bvh);
        c.finish();
        times.push_back(secondsSince(start));
    }
    return bench::median(times);
}

// Seconds for embree to trace every ray on threads threads, one ray per
// call, and the hits it finds.
double embreeCast(const std::vector<qx::rt::Triangle>& triangles, const std::vector<qx::math::Ray>& rays,
                  unsigned threads, size_t& hitCount)
{
    const std::string config = "threads=" + std::to_string(threads);
    RTCDevice device = rtcNewDevice(config.c_str());
    RTCScene scene = rtcNewScene(device);
    RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    float* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), triangles.size() * 3));
    unsigned* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles.size()));
    for (size_t t = 0; t < triangles.size(); ++t) {
        const qx::rt::Triangle& tri = triangles[t];
        const qx::math::Vector4 corners[3] = {tri.p0, tri.p0 + tri.e1, tri.p0 + tri.e2};
        for (int k = 0; k < 3; ++k) {
            vertices[9 * t + 3 * k] = corners[k].x;
            vertices[9 * t + 3 * k + 1] = corners[k].y;
            vertices[9 * t + 3 * k + 2] = corners[k].z;
            indices[3 * t + k] = unsigned(3 * t + k);
        }
    }
    rtcCommitGeometry(mesh);
    rtcAttachGeometry(scene, mesh);
    rtcReleaseGeometry(mesh);
    rtcCommitScene(scene);

    std::atomic<size_t> found{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            size_t mine = 0;
            for (size_t i = w; i < rays.size(); i += threads) {
                const qx::math::Ray& ray = rays[i];
                RTCRayHit rh;
                rh.ray.org_x = ray.origin.x;
                rh.ray.org_y = ray.origin.y;
                rh.ray.org_z = ray.origin.z;
                rh.ray.dir_x = ray.direction.x;
                rh.ray.dir_y = ray.direction.y;
                rh.ray.dir_z = ray.direction.z;
                rh.ray.tnear = 0.0f;
                rh.ray.tfar = std::numeric_limits<float>::max();
                rh.ray.time = 0.0f;
                rh.ray.mask = 0xffffffffu;
                rh.ray.id = 0;
                rh.ray.flags = 0;
                rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
                rtcIntersect1(scene, &context, &rh);
                mine += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
            }
            found += mine;
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    const double seconds = secondsSince(start);
    hitCount = found;
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    bench::ErrorLog errors;
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string readPath = bench::readPath(argc, argv);
    bench::FirstDevice device;
    if (!device.context())
        return 0;
    bench::KorradScene korrad(readPath);
    if (!korrad.loaded)
        return 1;
    qx::rt::RaytraceSceneGeometry& geometry = korrad.geometry;

    RaytraceRHXCalculator c;
    c.createPrograms(0, {device.context()}, readPath, readPath, false);
    bench::setScene(c, geometry, kWidth, kHeight);
    c.loadSceneData();
    c.createSceneBuffers();
    bench::pose(c, geometry, kTime, kWidth, kHeight);
    c.updateGeometry();
    c.finish();

    const cl_uint units = bench::computeUnits(device.context());
    rtscene::PrimaryRays frame(device.context(), kWidth, kHeight);
    const double defaultSeconds = deviceCast(c, frame, WorkSize(), WorkSize(), runs);
    const std::vector<qx::math::Ray> rays = rtscene::readElements<qx::math::Ray>(*c.queue, &frame.rays);
    const std::vector<qx::rt::Hit> deviceHits = rtscene::readElements<qx::rt::Hit>(*c.queue, &frame.hits);

    // The tuning as on a GPU: the seam taken, the shapes it picks.
    c.isCpu = false;
    c.tuneWorkGroupSizes();
    const double tunedSeconds = deviceCast(c, frame, c.wgsKDEX, c.wgsBVH, runs);

    const rtscene::HostScene host(c);
    std::vector<qx::rt::Hit> hostHits;
    const double hostSeconds = host.traceAll(rays, units, hostHits);
    const double oneSeconds = host.traceAll(rays, 1, hostHits);
    size_t agree = 0, hostHitCount = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        agree += hostHits[i].triangle == deviceHits[i].triangle;
        hostHitCount += hostHits[i].triangle >= 0;
    }
    size_t embreeHits = 0;
    const double embreeSeconds = embreeCast(host.triangles, rays, units, embreeHits);

    const double n = double(rays.size());
    std::printf(
        "device: %s, %u compute units; %zu triangles (%d static), %zu primary rays at %u ms, %d runs\n",
        device.name().c_str(), units, host.triangles.size(), host.firstDynamic, rays.size(), kTime, runs);
    std::printf("device cast, default shapes:          %8.3f Mrays/s (%.1f ms)\n", n / defaultSeconds / 1e6,
                defaultSeconds * 1e3);
    std::printf("device cast, tuned shapes %s / %s: %8.3f Mrays/s (%.1f ms)\n", c.wgsKDEX.toString().c_str(),
                c.wgsBVH.toString().c_str(), n / tunedSeconds / 1e6, tunedSeconds * 1e3);
    std::printf("host reference, %u threads:            %8.3f Mrays/s (%.1f ms)\n", units,
                n / hostSeconds / 1e6, hostSeconds * 1e3);
    std::printf("host reference, 1 thread:              %8.3f Mrays/s (%.1f ms)\n", n / oneSeconds / 1e6,
                oneSeconds * 1e3);
    std::printf("embree, %u threads (no masks):         %8.3f Mrays/s (%.1f ms)\n", units,
                n / embreeSeconds / 1e6, embreeSeconds * 1e3);
    std::printf("hits: device and host agree on %zu of %zu rays; host %zu hits, embree %zu\n", agree,
                rays.size(), hostHitCount, embreeHits);
    const double ratio = hostSeconds / defaultSeconds;
    std::printf("device / host reference: %.2f (goal at least %.2f): %s\n", ratio, kGoal,
                ratio >= kGoal ? "met" : "not met");
    c.releaseSceneBuffers();
    c.releaseSceneData();
    c.releasePrograms();
    return 0;
}
