// The diagnostic copy kernel's bandwidth on the first OpenCL device, beside
// clpeak's global memory bandwidth on the same device, both on the cores and
// thread count of --cores and --threads (default: the process's cores, one
// thread each). Both sides are counted alike:
// - the same bytes: every byte read and every byte written. The copy reads
//   and writes its whole buffer per launch; clpeak's kernel reads sixteen
//   vectors per work item and writes one float, and prints the bytes read,
//   so its writes (1 / (16 x width) of them) are added to its figure;
// - the same memory: the copy's buffers (512 MiB each way) are at least as
//   large as the largest one clpeak creates (512 MiB with PoCL 3.1; the
//   size, from PoCL's memory log, is printed beside the copy's), so neither
//   side runs from the caches;
// - the same timing: device time from profiling events, clpeak in its event
//   timer mode (--use-event-timer), which reads higher than its host clock;
// - the same statistic: clpeak divides its bytes by the mean time of its
//   timed launches, so the copy's figure at a size is its bytes over the
//   mean of its launches' times (the median launch would drop the slow
//   tail that clpeak's figure keeps);
// - clpeak at its best: the vector width (float to float16) with the highest
//   median counts.
// The machine's memory bandwidth drifts by far more than the two sides
// differ, so they alternate in rounds (copy, clpeak, copy, clpeak, ...) and
// each round's ratio pairs the two sides run back to back; the ratio
// printed is the median of the rounds' ratios, with their spread. In a
// round the copy launches seven times at each of the test's global sizes
// from 4 Mi work items on (where the size no longer limits the copy); its
// figure is the median over those sizes of each size's mean launch. The
// ratio at the copy's median launches follows the counted one, for the
// record. The smaller sizes are timed once after the rounds. Goal: at least
// 70 % of clpeak.
//
//   plugins_selfcheck_bench [--data DIR] [--no-tools] [--cores LIST] [--threads N]

#include "bench_support.h"
#include <ocl_selfcheck/diag_calculator.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>
#include <qx/cl/worksize.h>
#include <qx/files.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const double kGoal = 0.70;
const int kRounds = 5;
const int kLaunches = 7;
// Floats in each of the copy's two buffers: 512 MiB.
const std::uint32_t kCopyFloats = 0x8000000;
// The smallest global size that no longer limits the copy: from it on each
// work item copies at most eight vectors of four floats. Smaller sizes, whose
// work items loop longer, copy several times slower.
const std::uint32_t kLargeSize = 0x400000;
// Vectors that clpeak's bandwidth kernel reads per work item; it writes one
// float for them.
const int kClpeakReadsPerWrite = 16;

struct Width {
    const char* name;
    int floats;
};
const Width kWidths[] = {{"float", 1}, {"float2", 2}, {"float4", 4}, {"float8", 8}, {"float16", 16}};
const int kWidthCount = int(sizeof(kWidths) / sizeof(kWidths[0]));

// Device time of one profiled launch in seconds.
double kernelSeconds(cl_event event)
{
    cl_ulong start = 0, end = 0;
    QX_CL_CHECK(
        qx::cl::clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_START, sizeof(start), &start, nullptr));
    QX_CL_CHECK(qx::cl::clGetEventProfilingInfo(event, CL_PROFILING_COMMAND_END, sizeof(end), &end, nullptr));
    qx::cl::clReleaseEvent(event);
    return double(end - start) * 1e-9;
}

// The test's copy kernel over two buffers of kCopyFloats floats, the input
// holding the values a correct copy leaves in the output. OpenCL failures
// throw qx::cl::Exception.
class CopyKernel {
public:
    static constexpr std::size_t kBytes = std::size_t(kCopyFloats) * 4;

    CopyKernel(qx::cl::Context* context, const std::string& readPath)
        : queue_(context, context->devices[0], CL_QUEUE_PROFILING_ENABLE),
          program_(qx::cl::loadProgramSources(context, readPath, "/tmp/", "", "", false,
                                              {DiagQueries::kSourceFile}, "")),
          kernel_(program_->kernel(DiagQueries::kKernelName)), input_(context, CL_MEM_READ_ONLY, kBytes),
          output_(context, CL_MEM_WRITE_ONLY, kBytes)
    {
        std::vector<float> host(kCopyFloats);
        for (std::uint32_t i = 0; i < kCopyFloats; ++i)
            host[i] = DiagQueries::expectedValue(i);
        QX_CL_CHECK(queue_.write(&input_, host.data()));
        qx::cl::KernelArgs args(kernel_);
        args << &input_ << &output_ << std::int32_t(kCopyFloats);
        QX_CL_CHECK(args.error());
    }

    // GB read and written by one launch: every float is read once and
    // written once.
    static constexpr double kGigabytes = 2.0 * double(kBytes) * 1e-9;

    // Device seconds of each of kLaunches profiled launches at one global
    // size, after one untimed launch.
    std::vector<double> launchSeconds(std::uint32_t size)
    {
        const qx::cl::WorkSize global(size);
        QX_CL_CHECK(queue_.enqueueKernelGlobal(kernel_, global));
        QX_CL_CHECK(queue_.finish());
        std::vector<double> seconds;
        for (int i = 0; i < kLaunches; ++i) {
            cl_event event = nullptr;
            QX_CL_CHECK(queue_.enqueueKernelEvent(kernel_, global, qx::cl::WorkSize::nullRange, &event));
            QX_CL_CHECK(queue_.finish());
            seconds.push_back(kernelSeconds(event));
        }
        return seconds;
    }

    // The index of the first float the copy got wrong; -1 when none.
    std::int64_t firstWrongElement()
    {
        std::vector<float> host(kCopyFloats, -1.0f);
        QX_CL_CHECK(queue_.read(&output_, host.data()));
        for (std::uint32_t i = 0; i < kCopyFloats; ++i) {
            if (host[i] != DiagQueries::expectedValue(i))
                return i;
        }
        return -1;
    }

private:
    qx::cl::CommandQueue queue_;
    std::unique_ptr<qx::cl::Program> program_;
    qx::cl::Kernel* kernel_;
    qx::cl::Buffer input_;
    qx::cl::Buffer output_;
};

// The largest buffer in PoCL's memory log (POCL_DEBUG=memory): its lines
// "Created Buffer <n> (...), ..., SIZE <bytes>, FLAGS <f>"; 0 when none.
double largestBufferMiB(const std::string& log)
{
    std::istringstream lines(log);
    double largest = 0.0;
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" SIZE ");
        if (line.find("Created Buffer") == std::string::npos || at == std::string::npos)
            continue;
        std::istringstream in(line.substr(at + 6));
        in.imbue(std::locale::classic());
        double bytes = 0.0;
        if (in >> bytes)
            largest = std::max(largest, bytes / (1024.0 * 1024.0));
    }
    return largest;
}

// One run of clpeak's global memory bandwidth: GB/s of bytes read and
// written at every width of kWidths, timed with profiling events, and the
// largest buffer it creates, which the OpenCL runtime logs.
struct ClpeakRun {
    std::vector<double> gbps;
    double bufferMiB = 0.0;
};

bool runClpeak(ClpeakRun& run, std::string& note)
{
    const std::string logFile = "/tmp/plugins_selfcheck_bench_clpeak_" + std::to_string(getpid()) + ".log";
    std::string output;
    bench::runTool("{ POCL_DEBUG=memory clpeak -p 0 -d 0 --global-bandwidth --use-event-timer 2>" + logFile +
                       "; }",
                   output);
    std::ifstream logStream(logFile);
    std::stringstream log;
    log << logStream.rdbuf();
    std::remove(logFile.c_str());
    run.bufferMiB = largestBufferMiB(log.str());
    const size_t section = output.find("Global memory bandwidth");
    const std::string bandwidths = section == std::string::npos ? std::string() : output.substr(section);
    for (const Width& width : kWidths) {
        std::string unit;
        double read = 0.0;
        // A line is the width's name, blanks up to the names' width, ':' and the figure.
        if (!bench::figureAfter(bandwidths, width.name + std::string(" "), ":", read, unit)) {
            note = std::string("no ") + width.name + " bandwidth in clpeak's output:\n" + output + log.str();
            return false;
        }
        run.gbps.push_back(read * (1.0 + 1.0 / double(kClpeakReadsPerWrite * width.floats)));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    bench::ErrorLog log;
    const std::string readPath = bench::readPath(argc, argv);
    qx::Paths::instance()->readPath = readPath;
    std::printf("%s\n", bench::conditionsLine(pinning).c_str());

    std::string note;
    bool peer = false;
    // GB/s of launches: at their mean time, as clpeak counts, and at their
    // median time.
    const auto atMean = [](const std::vector<double>& seconds) {
        double sum = 0.0;
        for (const double s : seconds)
            sum += s;
        return CopyKernel::kGigabytes / (sum / double(seconds.size()));
    };
    const auto atMedian = [](const std::vector<double>& seconds) {
        return CopyKernel::kGigabytes / bench::median(seconds);
    };
    if (bench::hasArgument(argc, argv, "--no-tools"))
        note = "comparison skipped (--no-tools)";
    else if (!bench::toolInstalled("clpeak"))
        note = "clpeak is not installed (Debian package clpeak, see scripts/install-deps.sh)";
    else
        peer = true;

    // Per round: the copy's figure (and the one of its median launches),
    // each counted size's mean launch, clpeak's run. The smaller sizes are
    // timed once, after the rounds.
    std::vector<double> copyRounds;
    std::vector<double> copyMedianRounds;
    std::vector<std::vector<double>> sizeRates(DiagQueries::kSizeCount);
    std::vector<ClpeakRun> peerRounds;
    try {
        bench::FirstDevice device;
        qx::cl::Context* context = device.context();
        if (!context)
            return 1;
        std::printf("device:            %s\n", device.name().c_str());
        CopyKernel copy(context, readPath);
        for (int round = 1; round <= kRounds; ++round) {
            std::vector<double> large;
            std::vector<double> largeMedians;
            for (int s = 0; s < DiagQueries::kSizeCount; ++s) {
                if (DiagQueries::kGlobalSizes[s] >= kLargeSize) {
                    const std::vector<double> seconds = copy.launchSeconds(DiagQueries::kGlobalSizes[s]);
                    large.push_back(atMean(seconds));
                    largeMedians.push_back(atMedian(seconds));
                    sizeRates[s].push_back(large.back());
                }
            }
            copyRounds.push_back(bench::median(large));
            copyMedianRounds.push_back(bench::median(largeMedians));
            std::printf("round %d/%d: copy %.2f GB/s", round, kRounds, copyRounds.back());
            if (peer) {
                ClpeakRun run;
                peer = runClpeak(run, note);
                if (peer) {
                    std::printf("; clpeak");
                    for (int w = 0; w < kWidthCount; ++w)
                        std::printf(" %s %.2f", kWidths[w].name, run.gbps[w]);
                    std::printf(" GB/s");
                    peerRounds.push_back(run);
                }
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        for (int s = 0; s < DiagQueries::kSizeCount; ++s) {
            if (DiagQueries::kGlobalSizes[s] < kLargeSize)
                sizeRates[s] = bench::perSecond(CopyKernel::kGigabytes,
                                                copy.launchSeconds(DiagQueries::kGlobalSizes[s]));
        }
        const std::int64_t wrong = copy.firstWrongElement();
        if (wrong >= 0) {
            std::printf("the copy is wrong at element %lld\n", static_cast<long long>(wrong));
            return 1;
        }
    } catch (const qx::cl::Exception& e) {
        std::printf("OpenCL error: %s\n", e.text);
        return 1;
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }

    for (int s = 0; s < DiagQueries::kSizeCount; ++s) {
        const std::uint32_t size = DiagQueries::kGlobalSizes[s];
        std::printf("copy %8u items: %s GB/s read + written%s\n", size,
                    bench::describe(bench::spreadOf(sizeRates[s])).c_str(),
                    size >= kLargeSize ? ", each round's mean launch  (counted)"
                                       : ", launches after the rounds");
    }
    std::printf("copy kernel:       %s GB/s read + written  (2 x %zu MiB per launch over its mean profiled "
                "device time; per round the median of the sizes from %u items)\n",
                bench::describe(bench::spreadOf(copyRounds)).c_str(), CopyKernel::kBytes >> 20, kLargeSize);
    std::printf("copy, median:      %s GB/s read + written  (the same rounds at each size's median launch; "
                "not counted)\n",
                bench::describe(bench::spreadOf(copyMedianRounds)).c_str());
    if (!peer) {
        std::printf("clpeak:            no figure: %s\n", note.c_str());
        return 0;
    }

    int best = 0;
    std::vector<std::vector<double>> widthRounds(kWidthCount);
    for (int w = 0; w < kWidthCount; ++w) {
        for (const ClpeakRun& run : peerRounds)
            widthRounds[w].push_back(run.gbps[w]);
        std::printf("clpeak %-8s    %s GB/s read + written\n", (std::string(kWidths[w].name) + ":").c_str(),
                    bench::describe(bench::spreadOf(widthRounds[w])).c_str());
        if (bench::median(widthRounds[w]) > bench::median(widthRounds[best]))
            best = w;
    }
    std::printf("clpeak best:       %s GB/s read + written  (%s; global memory bandwidth, event timer, its "
                "reads plus one float written per %d vectors; same PoCL device, cores and threads)\n",
                bench::describe(bench::spreadOf(widthRounds[best])).c_str(), kWidths[best].name,
                kClpeakReadsPerWrite);
    double peerBufferMiB = 0.0;
    for (const ClpeakRun& run : peerRounds)
        peerBufferMiB = std::max(peerBufferMiB, run.bufferMiB);
    const double copyBufferMiB = double(CopyKernel::kBytes >> 20);
    if (peerBufferMiB > 0.0)
        std::printf(
            "buffers:           copy %.0f MiB each way, clpeak's largest %.0f MiB (PoCL's memory log)%s\n",
            copyBufferMiB, peerBufferMiB,
            peerBufferMiB > copyBufferMiB ? "  the copy's are SMALLER: not the same memory" : "");
    else
        std::printf("buffers:           copy %.0f MiB each way, clpeak's not logged (not a PoCL device?)\n",
                    copyBufferMiB);
    std::vector<double> ratios;
    std::vector<double> medianRatios;
    for (int r = 0; r < kRounds; ++r) {
        ratios.push_back(copyRounds[r] / widthRounds[best][r] * 100.0);
        medianRatios.push_back(copyMedianRounds[r] / widthRounds[best][r] * 100.0);
    }
    const bench::Spread ratio = bench::spreadOf(ratios);
    std::printf("ratio:             %s %%  (each round's copy over its clpeak %s, both at their mean launch; "
                "bytes read and written per second of device time)  goal: at least %.0f %% -> %s\n",
                bench::describe(ratio, "%.1f").c_str(), kWidths[best].name, kGoal * 100.0,
                ratio.median >= kGoal * 100.0 ? "met" : "NOT met");
    std::printf("ratio, median:     %s %%  (the copy at its median launch over the same clpeak figures; not "
                "like for like, not counted)\n",
                bench::describe(bench::spreadOf(medianRatios), "%.1f").c_str());
    std::printf("at the end:        %s\n", bench::conditionsLine(pinning).c_str());
    return 0;
}
