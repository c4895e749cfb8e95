// One path-traced 1024 x 576 frame of the benchmark scene at 26000 ms on the
// first OpenCL device with the test's settings: its wall time and the share
// of each phase (geometry update, sky, bounces, filter, output) in the
// profiled launch times; the frame's casts (every intersection launch) in
// rays per second over their profiled time, beside the host reference
// walking the frame's primary rays in the same run on as many threads as
// the device has compute units, and on one thread. Goal: the casts at
// least half the host reference's rays per second.
//
//   plugins_pathtrace_bench [--data DIR] [--cores LIST] [--threads N]

#include "bench_support.h"
#include "rhx_bench_scene.h"

#include <ocl_pathtracer/raytrace_calculator_pathtrace.h>
#include <ocl_pathtracer/raytrace_app.h>

#include <qx/cl/loader.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const int32_t kWidth = RaytraceRHX::kFrameWidth, kHeight = RaytraceRHX::kFrameHeight;
const uint32_t kTime = 26000;
const double kGoal = 0.5;

// The phase of a frame's launch: the geometry update runs before the sky
// map; the filter and output kernels close the frame; the rest is the
// bounce loop with its clears and accumulation.
std::string phaseOf(const std::string& kernel, bool skyStarted)
{
    static const std::set<std::string> sky = {"generateSkyMap", "conditionalDensity", "marginalDensity"};
    static const std::set<std::string> output = {"composite", "toneMapping", "convertToUChar"};
    if (!skyStarted)
        return "geometry update";
    if (sky.count(kernel))
        return "sky";
    if (output.count(kernel))
        return "output";
    if (kernel.compare(0, 6, "guided") == 0 || kernel.compare(0, 9, "transpose") == 0)
        return "filter";
    return "bounces";
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    bench::ErrorLog errors;
    std::printf("%s\n", bench::conditionsLine(pinning).c_str());
    const std::string readPath = bench::readPath(argc, argv);
    bench::FirstDevice device;
    if (!device.context())
        return 0;
    bench::KorradScene korrad(readPath);
    if (!korrad.loaded)
        return 1;
    qx::rt::RaytraceSceneGeometry& geometry = korrad.geometry;

    RaytraceRHXCalculatorPathTrace c;
    c.queueProperties = CL_QUEUE_PROFILING_ENABLE;
    const std::vector<qx::cl::Context*> contexts = {device.context()};
    c.createPrograms(0, &contexts, readPath, readPath, false);
    bench::setScene(c, geometry, kWidth, kHeight);
    c.setRenderParams(RaytraceRHX::testRenderParams());
    c.setRenderSwitches(RaytraceRHX::testRenderSwitches());
    c.setLight(RaytraceRHX::testLight());
    c.setSkyMapSize(RaytraceRHX::kSkyMapWidth, RaytraceRHX::kSkyMapHeight);
    c.loadScene();
    c.createFrameBuffers();
    c.setDynamicGeometry(true);

    // A first frame builds what the device builds lazily; the second is
    // measured. The launch times are read before finish empties the
    // timeline.
    for (int frame = 0; frame < 2; ++frame) {
        bench::pose(c, geometry, kTime, kWidth, kHeight);
        c.setAccumulationIndex(0);
        if (frame == 1)
            break;
        c.renderFrame();
        c.finish();
    }
    const auto start = std::chrono::steady_clock::now();
    c.renderFrame();
    qx::cl::clFinish(c.queue->queue);
    const double frameSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::map<std::string, double> phases;
    double launchSeconds = 0.0, castSeconds = 0.0, castRays = 0.0;
    bool skyStarted = false;
    for (const qx::cl::TimeLineData& entry : c.queue->timeline) {
        if (!entry.event)
            continue;
        cl_ulong begin = 0, end = 0;
        qx::cl::clGetEventProfilingInfo(entry.event, CL_PROFILING_COMMAND_START, sizeof(begin), &begin,
                                        nullptr);
        qx::cl::clGetEventProfilingInfo(entry.event, CL_PROFILING_COMMAND_END, sizeof(end), &end, nullptr);
        const double seconds = double(end - begin) * 1e-9;
        skyStarted = skyStarted || entry.name == "generateSkyMap";
        phases[phaseOf(entry.name, skyStarted)] += seconds;
        launchSeconds += seconds;
        if (entry.name.compare(0, 15, "intersectScene_") == 0) {
            castSeconds += seconds;
            castRays += double(entry.global.x()) * double(entry.global.dims() > 1 ? entry.global.y() : 1);
        }
    }
    c.finish();

    // The frame's primary rays through the base's debug kernels.
    rtscene::PrimaryRays frame(device.context(), kWidth, kHeight);
    frame.generate(c);
    const std::vector<qx::math::Ray> primary = rtscene::readElements<qx::math::Ray>(*c.queue, &frame.rays);
    const cl_uint units = bench::computeUnits(device.context());
    const rtscene::HostScene host(c);
    std::vector<qx::rt::Hit> hits;
    const double hostSeconds = host.traceAll(primary, units, hits);
    const double oneSeconds = host.traceAll(primary, 1, hits);

    std::printf("device: %s, %u compute units; %d x %d frame at %u ms\n", device.name().c_str(), units,
                kWidth, kHeight, kTime);
    std::printf("frame: %.1f ms wall, %.1f ms in launches\n", frameSeconds * 1e3, launchSeconds * 1e3);
    for (const char* phase : {"geometry update", "sky", "bounces", "filter", "output"})
        std::printf("  %-16s %8.1f ms  %5.1f %%\n", phase, phases[phase] * 1e3,
                    launchSeconds > 0 ? 100.0 * phases[phase] / launchSeconds : 0.0);
    const double castRate = castSeconds > 0 ? castRays / castSeconds : 0.0;
    const double hostRate = double(primary.size()) / hostSeconds;
    std::printf("casts: %.0f rays in %.1f ms: %8.3f Mrays/s\n", castRays, castSeconds * 1e3, castRate / 1e6);
    std::printf("host reference (primary rays), %u threads: %8.3f Mrays/s\n", units, hostRate / 1e6);
    std::printf("host reference (primary rays), 1 thread:   %8.3f Mrays/s\n",
                double(primary.size()) / oneSeconds / 1e6);
    std::printf("casts / host reference: %.2f (goal at least %.2f): %s\n", castRate / hostRate, kGoal,
                castRate / hostRate >= kGoal ? "met" : "not met");
    std::printf("at the end: %s\n", bench::conditionsLine(pinning).c_str());
    c.releaseFrameBuffers();
    c.releaseSceneData();
    c.releasePrograms();
    return 0;
}
