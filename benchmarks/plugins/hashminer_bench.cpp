// The hashing test's score on the first OpenCL device (a full default run:
// size search, then five seconds; the best of three runs), beside hashcat's SHA2-256 benchmark on
// the same device type. One block header costs two SHA-256 compressions
// here (its first 64 bytes are precomputed); hashcat's hash is one. Goal: our
// "mhash/sec" at least 25 % of hashcat's MH/s.
//
//   plugins_hashminer_bench [--data DIR] [--no-tools]

#include "bench_support.h"
#include "bench_test_run.h"
#include "bitcoin_app.h"

#include <zo/log.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

const double kGoal = 0.25;

// hashcat's speed in MH/s from its benchmark output.
bool hashcatSpeed(double& mhs, std::string& note)
{
    if (!bench::toolInstalled("hashcat")) {
        note = "hashcat is not installed (Debian package hashcat)";
        return false;
    }
    std::string output;
    const bool ok = bench::runTool("hashcat -b -m 1400 -D 1 --force", output);
    double value = 0.0;
    std::string unit;
    if (!bench::figureAfter(output, "Speed.#", ":", value, unit)) {
        note = ok ? "no speed line in hashcat's output" : "hashcat failed:\n" + output;
        return false;
    }
    const double scale = unit == "H/s"    ? 1e-6
                         : unit == "kH/s" ? 1e-3
                         : unit == "MH/s" ? 1.0
                         : unit == "GH/s" ? 1e3
                                          : 0.0;
    if (scale == 0.0) {
        note = "unknown hashcat unit " + unit;
        return false;
    }
    mhs = value * scale;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bench::ErrorLog log;

    const tfw::Descriptor descriptor =
        bench::headlessDescriptor(BitcoinApp::kTestId, bench::readPath(argc, argv));

    // The machine may be busy with other work: the best of a few full runs
    // counts.
    const int runs = 3;
    double score = 0.0;
    for (int run = 0; run < runs; ++run) {
        BitcoinApp test;
        tfw::Result result;
        if (!bench::runTest(test, descriptor, result))
            return 1;
        if (run == 0)
            std::printf("device:            %s\n", result.computeResult().deviceName().c_str());
        std::printf("ocl_hashminer:     %10.2f mhash/sec  (run %d: %d frames at %u work items)\n",
                    result.score(), run + 1, result.computeResult().iterationCount(), test.lastGlobalSize());
        score = std::max(score, result.score());
    }
    std::printf("ocl_hashminer best:%10.2f mhash/sec\n", score);

    double mhs = 0.0;
    std::string note;
    if (bench::hasArgument(argc, argv, "--no-tools")) {
        note = "comparison skipped (--no-tools)";
    } else if (hashcatSpeed(mhs, note)) {
        std::printf("hashcat -m 1400:   %10.2f MH/s       (SHA2-256, -D 1, same PoCL device)\n", mhs);
        const double ratio = score / mhs;
        std::printf("ratio:             %10.1f %%         goal: at least %.0f %% -> %s\n", ratio * 100.0,
                    kGoal * 100.0, ratio >= kGoal ? "met" : "NOT met");
        return 0;
    }
    std::printf("hashcat:           no figure: %s\n", note.c_str());
    return 0;
}
