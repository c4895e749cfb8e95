// The ray-tracing test in real-time mode ("itercount" -1, no pre-pass) on
// the assembled data folder: with one context, then with two, the test's
// score (frames per second of render time, per context) beside the
// wall-clock rate of the frames the run showed (counted from its dumps,
// over the run's wall-clock time). Goal with one context: the shown rate at
// least 90 % of the score, since a worker never waits for the frame loop.
// With two contexts a frame that comes back older than the current time is
// rendered again later and not shown, so the shown rate stays below the
// scores' sum; it is printed without a goal.
//
//   plugins_pathtracer_realtime_bench [--data DIR]
//
// The two-context run needs a configuration of two devices; on PoCL the
// program asks for two ("pthread pthread") unless POCL_DEVICES is set.

#include "bench_support.h"
#include "bench_test_run.h"

#include <ocl_pathtracer/raytrace_app.h>

#include <qcltest/tempdir.h>
#include <qcltest/device_configs.h>

#include <tfw/descriptor.h>
#include <tfw/result.h>

#include <zo/json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const double kGoal = 0.9;

// One real-time run on configIndex; false when it did not give OK results.
bool measure(const std::string& readPath, int configIndex, const char* label, bool withGoal)
{
    const qcltest::TempDir out("qx_pathtracer_bench");
    tfw::Descriptor descriptor = bench::headlessDescriptor(RaytraceRHX::kTestId, readPath);
    descriptor.env().setWritePath(out.path() + "/");
    descriptor.env().compute().setConfigIndex(configIndex);
    zo::JsonValue raw;
    raw["itercount"] = -1;
    raw["warmup"] = false;
    raw["dump"] = true;
    descriptor.setRawConfig(raw);

    RaytraceRHX test;
    test.setTestId(RaytraceRHX::kTestId);
    test.setConfig(descriptor.toJsonString());
    if (!test.init()) {
        std::printf("%s: set-up failed: %s\n", label, test.result().c_str());
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    test.run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    tfw::ResultGroup group;
    if (!group.fromJsonString(test.result()) || group.results().empty()) {
        std::printf("%s: no results: %s\n", label, test.result().c_str());
        return false;
    }
    double scoreSum = 0.0;
    for (const tfw::Result& result : group.results()) {
        if (result.status() != tfw::OK) {
            std::printf("%s did not run: %s\n", label, test.result().c_str());
            return false;
        }
        std::printf("%-14s device %d: score %8.3f frames/sec (render time)\n", label,
                    result.computeResult().deviceId(), result.score());
        scoreSum += result.score();
    }
    int shown = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out.path()))
        shown += entry.path().extension() == ".png";
    const double wallRate = shown / seconds;
    const double share = scoreSum > 0.0 ? wallRate / scoreSum : 0.0;
    std::printf("%-14s shown %d frames in %.1f s: %8.3f frames/sec wall clock, %.0f %% of the scores' %.3f",
                label, shown, seconds, wallRate, share * 100.0, scoreSum);
    if (withGoal)
        std::printf("   goal: at least %.0f %% -> %s", kGoal * 100.0, share >= kGoal ? "met" : "NOT met");
    std::printf("\n");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("POCL_DEVICES", "pthread pthread", 0);
    bench::ErrorLog log;
    const std::string readPath = bench::readPath(argc, argv);

    if (!measure(readPath, 0, "one context:", true))
        return 1;
    const int two = qcltest::twoDeviceConfig();
    if (two < 0) {
        std::printf("two contexts:  no configuration of two devices\n");
        return 0;
    }
    return measure(readPath, two, "two contexts:", false) ? 0 : 1;
}
