// The hashing test's score on the first OpenCL device (a full default run:
// size search, then five seconds; three runs, their median and spread),
// beside hashcat's benchmark of a double SHA-256 (-m 21400,
// sha256(sha256_bin($pass)); three runs) on the same device type, both on
// the cores and thread count of --cores and --threads (default: the
// process's cores, one thread each). Our kernel hashes a block header
// twice with SHA-256 (its first 64 bytes precomputed), as hashcat's mode
// hashes each candidate twice. Goal: our "mhash/sec" at least 25 % of
// hashcat's MH/s (medians).
//
//   plugins_hashminer_bench [--data DIR] [--no-tools] [--cores LIST] [--threads N]

#include "bench_support.h"
#include "bench_test_run.h"
#include <ocl_hashminer/bitcoin_app.h>

#include <zo/log.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const double kGoal = 0.25;
const int kRuns = 3;

// hashcat's speed in MH/s from one run of its benchmark.
bool hashcatSpeed(double& mhs, std::string& note)
{
    std::string output;
    const bool ok = bench::runTool("hashcat -b -m 21400 -D 1 --force", output);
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
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    bench::ErrorLog log;
    std::printf("%s\n", bench::conditionsLine(pinning).c_str());

    const tfw::Descriptor descriptor =
        bench::headlessDescriptor(BitcoinApp::kTestId, bench::readPath(argc, argv));

    std::vector<double> scores;
    for (int run = 0; run < kRuns; ++run) {
        BitcoinApp test;
        tfw::Result result;
        if (!bench::runTest(test, descriptor, result))
            return 1;
        if (run == 0)
            std::printf("device:            %s\n", result.computeResult().deviceName().c_str());
        std::printf("ocl_hashminer:     %10.2f mhash/sec  (run %d: %d frames at %u work items)\n",
                    result.score(), run + 1, result.computeResult().iterationCount(), test.lastGlobalSize());
        scores.push_back(result.score());
    }
    const bench::Spread score = bench::spreadOf(scores);
    std::printf("ocl_hashminer:     %s mhash/sec\n", bench::describe(score).c_str());

    std::vector<double> speeds;
    std::string note;
    if (bench::hasArgument(argc, argv, "--no-tools")) {
        note = "comparison skipped (--no-tools)";
    } else if (!bench::toolInstalled("hashcat")) {
        note = "hashcat is not installed (Debian package hashcat)";
    } else {
        for (int run = 0; run < kRuns; ++run) {
            double mhs = 0.0;
            if (!hashcatSpeed(mhs, note))
                break;
            speeds.push_back(mhs);
        }
    }
    if (int(speeds.size()) == kRuns) {
        const bench::Spread hashcat = bench::spreadOf(speeds);
        std::printf("hashcat -m 21400:  %s MH/s  (double SHA-256, -D 1, same PoCL device, cores and "
                    "threads)\n",
                    bench::describe(hashcat).c_str());
        const double ratio = score.median / hashcat.median;
        std::printf("ratio:             %10.1f %%  (medians)  goal: at least %.0f %% -> %s\n", ratio * 100.0,
                    kGoal * 100.0, ratio >= kGoal ? "met" : "NOT met");
        std::printf("at the end:        %s\n", bench::conditionsLine(pinning).c_str());
        return 0;
    }
    std::printf("hashcat:           no figure: %s\n", note.c_str());
    return 0;
}
