// The video-processing test's score on the shipped tile scene, three full
// runs in one process on the first OpenCL device (the scene's 100 frames of
// two passes each: three blurred, recoloured and mosaic video tiles, a
// masked fade of two pictures, placed by transforms, one along a spline).
// Goal: the runs agree, each score within 5 % of their median.
//
//   plugins_videofilter_bench [--data DIR]

#include "bench_support.h"
#include "bench_test_run.h"
#include <ocl_videofilter/videofilter_app.h>

#include <zo/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const double kGoal = 0.05;

} // namespace

int main(int argc, char** argv)
{
    bench::ErrorLog log;

    tfw::Descriptor descriptor = bench::headlessDescriptor(VideoProc::kTestId, bench::readPath(argc, argv));
    zo::JsonValue raw;
    raw["scene"] = "tile_512.scene";
    descriptor.setRawConfig(raw);

    const int runs = 3;
    std::vector<double> scores;
    for (int run = 0; run < runs; ++run) {
        VideoProc test;
        tfw::Result result;
        if (!bench::runTest(test, descriptor, result))
            return 1;
        if (run == 0)
            std::printf("device:              %s\n", result.computeResult().deviceName().c_str());
        std::printf("ocl_videofilter:     %10.3f frames/sec  (run %d: %d frames)\n", result.score(), run + 1,
                    result.computeResult().iterationCount());
        scores.push_back(result.score());
    }
    const double middle = bench::median(scores);
    double spread = 0.0;
    for (double score : scores)
        spread = std::max(spread, std::fabs(score - middle) / middle);
    std::printf("median:              %10.3f frames/sec\n", middle);
    std::printf("largest deviation:   %10.1f %%             goal: at most %.0f %% -> %s\n", spread * 100.0,
                kGoal * 100.0, spread <= kGoal ? "met" : "NOT met");
    return 0;
}
