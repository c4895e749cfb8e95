// One cast of the ray-tracing test's primary rays (the masked kd kernel,
// then the hierarchy kernel) at 1024 x 576 through the benchmark scene at
// 26000 ms on the first OpenCL device, beside the host reference walking
// the same rays in the same run, and the embree library on the same
// triangles and rays at its best: each build quality, and each thread
// taking 16 x 16 pixel tiles in turn, traced as single rays, 4 x 2 or 4 x 4
// packets or 256-ray streams, with denormals flushed to zero; the fastest
// median counts. Every side runs on the cores and thread count of --cores
// and --threads (default: the process's cores, one thread each); the
// device with its default shapes and with the shapes the tuning picks when
// the not-CPU seam is taken; the host reference also on one thread. Every
// figure is the median (with its spread) of at least three casts timed by
// the wall clock (the device's: the two kernels enqueued and finished),
// except the host reference's on one thread: one cast, the slowest by far.
// The library tests no masks, so its hits are checked against the host
// reference with every triangle opaque. Printed: the device's ratio to the
// library at its best; goal: the device at least half the host reference's
// rays per second.
//
//   plugins_rtcast_bench [--data DIR] [--runs N] [--cores LIST] [--threads N]

#include "bench_support.h"
#include "rhx_bench_scene.h"

#include <embree3/rtcore.h>

#include <pmmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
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

// The seconds of each of runs casts (masked kd, then hierarchy) with the
// given local shapes, fresh rays and cleared hits before each.
std::vector<double> deviceCast(RaytraceRHXCalculator& c, rtscene::PrimaryRays& f, const WorkSize& kdex,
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
    return times;
}

// The ray tracing library on the same triangles, built at one quality.
class EmbreeScene {
public:
    EmbreeScene(const std::vector<qx::rt::Triangle>& triangles, int threads, RTCBuildQuality quality)
    {
        const std::string config = "threads=" + std::to_string(threads);
        device_ = rtcNewDevice(config.c_str());
        scene_ = rtcNewScene(device_);
        rtcSetSceneBuildQuality(scene_, quality);
        RTCGeometry mesh = rtcNewGeometry(device_, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetGeometryBuildQuality(mesh, quality);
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
        const auto start = std::chrono::steady_clock::now();
        rtcCommitGeometry(mesh);
        rtcAttachGeometry(scene_, mesh);
        rtcReleaseGeometry(mesh);
        rtcCommitScene(scene_);
        buildSeconds = secondsSince(start);
    }
    ~EmbreeScene()
    {
        rtcReleaseScene(scene_);
        rtcReleaseDevice(device_);
    }
    EmbreeScene(const EmbreeScene&) = delete;
    EmbreeScene& operator=(const EmbreeScene&) = delete;

    RTCScene scene() const { return scene_; }
    double buildSeconds = 0.0;

private:
    RTCDevice device_ = nullptr;
    RTCScene scene_ = nullptr;
};

// How the library is handed the rays: each thread takes 16 x 16 pixel
// tiles in turn and traces a tile as single rays, as 4 x 2 or 4 x 4
// packets, or as one stream of 256 rays.
enum class EmbreeMode { Single, Packet8, Packet16, Stream };

const char* modeName(EmbreeMode mode)
{
    switch (mode) {
    case EmbreeMode::Single:
        return "1 ray a call";
    case EmbreeMode::Packet8:
        return "4x2 packets";
    case EmbreeMode::Packet16:
        return "4x4 packets";
    case EmbreeMode::Stream:
        return "256-ray streams";
    }
    return "";
}

const int kTile = 16;

// Denormals flushed to zero on the calling thread, as the library asks.
void flushDenormals()
{
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
}

void setRay(RTCRay& r, const qx::math::Ray& ray)
{
    r.org_x = ray.origin.x;
    r.org_y = ray.origin.y;
    r.org_z = ray.origin.z;
    r.dir_x = ray.direction.x;
    r.dir_y = ray.direction.y;
    r.dir_z = ray.direction.z;
    r.tnear = 0.0f;
    r.tfar = std::numeric_limits<float>::max();
    r.time = 0.0f;
    r.mask = 0xffffffffu;
    r.id = 0;
    r.flags = 0;
}

// One tile as packets of W x H lanes (W * H is 8 or 16).
template <int W, int H, class Packet>
void traceTilePackets(RTCScene scene, RTCIntersectContext& context, const std::vector<qx::math::Ray>& rays,
                      int x0, int y0, std::vector<int32_t>& triangles,
                      void (*intersect)(const int*, RTCScene, RTCIntersectContext*, Packet*))
{
    const int lanes = W * H;
    int valid[W * H];
    std::fill(valid, valid + lanes, -1);
    for (int by = 0; by < kTile; by += H) {
        for (int bx = 0; bx < kTile; bx += W) {
            alignas(64) Packet packet;
            for (int l = 0; l < lanes; ++l) {
                const qx::math::Ray& ray = rays[size_t(y0 + by + l / W) * kWidth + size_t(x0 + bx + l % W)];
                packet.ray.org_x[l] = ray.origin.x;
                packet.ray.org_y[l] = ray.origin.y;
                packet.ray.org_z[l] = ray.origin.z;
                packet.ray.dir_x[l] = ray.direction.x;
                packet.ray.dir_y[l] = ray.direction.y;
                packet.ray.dir_z[l] = ray.direction.z;
                packet.ray.tnear[l] = 0.0f;
                packet.ray.tfar[l] = std::numeric_limits<float>::max();
                packet.ray.time[l] = 0.0f;
                packet.ray.mask[l] = 0xffffffffu;
                packet.ray.id[l] = unsigned(l);
                packet.ray.flags[l] = 0;
                packet.hit.geomID[l] = RTC_INVALID_GEOMETRY_ID;
                packet.hit.instID[0][l] = RTC_INVALID_GEOMETRY_ID;
            }
            intersect(valid, scene, &context, &packet);
            for (int l = 0; l < lanes; ++l) {
                triangles[size_t(y0 + by + l / W) * kWidth + size_t(x0 + bx + l % W)] =
                    packet.hit.geomID[l] != RTC_INVALID_GEOMETRY_ID ? int32_t(packet.hit.primID[l]) : -1;
            }
        }
    }
}

void traceTile(EmbreeMode mode, RTCScene scene, const std::vector<qx::math::Ray>& rays, int x0, int y0,
               std::vector<int32_t>& triangles)
{
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    if (mode != EmbreeMode::Single)
        context.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    switch (mode) {
    case EmbreeMode::Single:
        for (int y = y0; y < y0 + kTile; ++y) {
            for (int x = x0; x < x0 + kTile; ++x) {
                const size_t i = size_t(y) * kWidth + size_t(x);
                RTCRayHit rh;
                setRay(rh.ray, rays[i]);
                rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
                rtcIntersect1(scene, &context, &rh);
                triangles[i] = rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? int32_t(rh.hit.primID) : -1;
            }
        }
        break;
    case EmbreeMode::Packet8:
        traceTilePackets<4, 2, RTCRayHit8>(scene, context, rays, x0, y0, triangles, rtcIntersect8);
        break;
    case EmbreeMode::Packet16:
        traceTilePackets<4, 4, RTCRayHit16>(scene, context, rays, x0, y0, triangles, rtcIntersect16);
        break;
    case EmbreeMode::Stream: {
        alignas(64) RTCRayHit stream[kTile * kTile];
        for (int k = 0; k < kTile * kTile; ++k) {
            setRay(stream[k].ray, rays[size_t(y0 + k / kTile) * kWidth + size_t(x0 + k % kTile)]);
            stream[k].hit.geomID = RTC_INVALID_GEOMETRY_ID;
            stream[k].hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
        }
        rtcIntersect1M(scene, &context, stream, kTile * kTile, sizeof(RTCRayHit));
        for (int k = 0; k < kTile * kTile; ++k) {
            triangles[size_t(y0 + k / kTile) * kWidth + size_t(x0 + k % kTile)] =
                stream[k].hit.geomID != RTC_INVALID_GEOMETRY_ID ? int32_t(stream[k].hit.primID) : -1;
        }
        break;
    }
    }
}

// Seconds for the library to trace every ray on threads threads that take
// tiles in turn; each ray's triangle (or -1) into triangles.
double embreeCast(const EmbreeScene& embree, EmbreeMode mode, const std::vector<qx::math::Ray>& rays,
                  int threads, std::vector<int32_t>& triangles)
{
    static_assert(kWidth % kTile == 0 && kHeight % kTile == 0, "the frame is whole tiles");
    const int tilesX = kWidth / kTile, tiles = tilesX * (kHeight / kTile);
    triangles.assign(rays.size(), -1);
    std::atomic<int> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&] {
            flushDenormals();
            for (int t = next++; t < tiles; t = next++)
                traceTile(mode, embree.scene(), rays, (t % tilesX) * kTile, (t / tilesX) * kTile, triangles);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    return secondsSince(start);
}

// The host reference's hits with every triangle opaque, on threads threads:
// what the library, which tests no masks, should find.
std::vector<int32_t> unmaskedHostHits(const rtscene::HostScene& host, const std::vector<qx::math::Ray>& rays,
                                      int threads)
{
    std::vector<int32_t> triangles(rays.size(), -1);
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) {
        workers.emplace_back([&, w] {
            for (size_t i = size_t(w); i < rays.size(); i += size_t(threads)) {
                const qx::rt::Hit kd =
                    rtscene::kdNearestHit(rays[i], rtscene::noHit(), host.triangles, host.tree);
                const qx::rt::Hit dynamic = host.hierarchyHit(rays[i]);
                triangles[i] = dynamic.triangle >= 0 && dynamic.t < kd.t ? dynamic.triangle : kd.triangle;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    return triangles;
}

size_t sameTriangles(const std::vector<int32_t>& a, const std::vector<int32_t>& b)
{
    size_t same = 0;
    for (size_t i = 0; i < a.size(); ++i)
        same += a[i] == b[i];
    return same;
}

size_t hitCount(const std::vector<int32_t>& triangles)
{
    return size_t(std::count_if(triangles.begin(), triangles.end(), [](int32_t t) { return t >= 0; }));
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    bench::ErrorLog errors;
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs")
            runs = std::max(3, std::atoi(argv[i + 1]));
    }
    const int threads = pinning.threads();
    std::printf("%s\n", bench::conditionsLine(pinning).c_str());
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
    const std::vector<double> defaultSeconds = deviceCast(c, frame, WorkSize(), WorkSize(), runs);
    const std::vector<qx::math::Ray> rays = rtscene::readElements<qx::math::Ray>(*c.queue, &frame.rays);
    const std::vector<qx::rt::Hit> deviceHits = rtscene::readElements<qx::rt::Hit>(*c.queue, &frame.hits);

    // The tuning as on a GPU: the seam taken, the shapes it picks.
    c.isCpu = false;
    c.tuneWorkGroupSizes();
    const std::vector<double> tunedSeconds = deviceCast(c, frame, c.wgsKDEX, c.wgsBVH, runs);

    const rtscene::HostScene host(c);
    std::vector<qx::rt::Hit> hostHits;
    std::vector<double> hostSeconds, oneSeconds;
    for (int r = 0; r < 3; ++r)
        hostSeconds.push_back(host.traceAll(rays, unsigned(threads), hostHits));
    oneSeconds.push_back(host.traceAll(rays, 1, hostHits));
    size_t agree = 0, hostHitCount = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        agree += hostHits[i].triangle == deviceHits[i].triangle;
        hostHitCount += hostHits[i].triangle >= 0;
    }
    const std::vector<int32_t> unmasked = unmaskedHostHits(host, rays, threads);
    const double n = double(rays.size());

    std::printf(
        "device: %s, %u compute units; %zu triangles (%d static), %zu primary rays at %u ms, %d runs\n",
        device.name().c_str(), units, host.triangles.size(), host.firstDynamic, rays.size(), kTime, runs);
    std::printf("Mrays/s, median (lowest-highest, spread, runs):\n");
    const bench::Spread deviceRate = bench::spreadOf(bench::perSecond(n / 1e6, defaultSeconds));
    std::printf("  device cast, default shapes:            %s\n",
                bench::describe(deviceRate, "%.3f").c_str());
    std::printf("  device cast, tuned shapes %s / %s: %s\n", c.wgsKDEX.toString().c_str(),
                c.wgsBVH.toString().c_str(),
                bench::describe(bench::spreadOf(bench::perSecond(n / 1e6, tunedSeconds)), "%.3f").c_str());
    const bench::Spread hostRate = bench::spreadOf(bench::perSecond(n / 1e6, hostSeconds));
    std::printf("  host reference, %d threads:              %s\n", threads,
                bench::describe(hostRate, "%.3f").c_str());
    std::printf("  host reference, 1 thread:                %s\n",
                bench::describe(bench::spreadOf(bench::perSecond(n / 1e6, oneSeconds)), "%.3f").c_str());

    // The library at its best: every build quality and way of handing it the
    // rays, denormals flushed to zero on every tracing thread; the fastest
    // median counts.
    flushDenormals();
    const struct {
        RTCBuildQuality quality;
        const char* name;
    } qualities[] = {{RTC_BUILD_QUALITY_LOW, "low"},
                     {RTC_BUILD_QUALITY_MEDIUM, "medium"},
                     {RTC_BUILD_QUALITY_HIGH, "high"}};
    const EmbreeMode modes[] = {EmbreeMode::Single, EmbreeMode::Packet8, EmbreeMode::Packet16,
                                EmbreeMode::Stream};
    bench::Spread best;
    std::string bestName;
    std::vector<int32_t> embreeTriangles, bestTriangles;
    for (const auto& q : qualities) {
        const EmbreeScene embree(host.triangles, threads, q.quality);
        std::printf("  embree, %s build quality (%.1f ms build):\n", q.name, embree.buildSeconds * 1e3);
        for (EmbreeMode mode : modes) {
            std::vector<double> seconds;
            for (int r = 0; r < runs; ++r)
                seconds.push_back(embreeCast(embree, mode, rays, threads, embreeTriangles));
            const bench::Spread rate = bench::spreadOf(bench::perSecond(n / 1e6, seconds));
            std::printf("    %-16s %d threads:            %s\n", modeName(mode), threads,
                        bench::describe(rate, "%.3f").c_str());
            if (rate.median > best.median) {
                best = rate;
                bestName = std::string(modeName(mode)) + ", " + q.name + " build quality";
                bestTriangles = embreeTriangles;
            }
        }
    }

    std::printf("hits: device and host reference agree on %zu of %zu rays (host %zu hits, masks applied);\n"
                "      embree (%s) and the unmasked host reference agree on %zu of %zu rays "
                "(embree %zu hits, host %zu)\n",
                agree, rays.size(), hostHitCount, bestName.c_str(), sameTriangles(bestTriangles, unmasked),
                rays.size(), hitCount(bestTriangles), hitCount(unmasked));
    std::printf("both sides cast the same %zu rays on %d threads; embree's fastest: %s\n", rays.size(),
                threads, bestName.c_str());
    std::printf("device / embree at its best: %.3f (medians %.3f / %.3f Mrays/s)\n",
                deviceRate.median / best.median, deviceRate.median, best.median);
    const double ratio = deviceRate.median / hostRate.median;
    std::printf("device / host reference: %.2f (goal at least %.2f): %s\n", ratio, kGoal,
                ratio >= kGoal ? "met" : "not met");
    std::printf("at the end: %s\n", bench::conditionsLine(pinning).c_str());
    c.releaseSceneBuffers();
    c.releaseSceneData();
    c.releasePrograms();
    return 0;
}
