// The diagnostic copy kernel's bandwidth on the first OpenCL device, beside
// clpeak's global memory bandwidth on the same device, both on the cores and
// thread count of --cores and --threads (default: the process's cores, one
// thread each). Both sides are counted alike:
// - the same bytes: every byte read and every byte written. The copy reads
//   and writes 64 MiB per launch; clpeak's kernel reads sixteen vectors per
//   work item and writes one float, and prints the bytes read, so its writes
//   (1 / (16 x width) of them) are added to its figure;
// - the same timing: device time from profiling events, clpeak in its event
//   timer mode (--use-event-timer), which reads higher than its host clock;
// - clpeak at its best: the vector width (float to float16) with the highest
//   median counts.
// Each of the test's seven global sizes is launched seven times (median and
// spread printed); the copy's figure is the median over the sizes where every
// work item copies (a million work items up to one per four floats), where
// the size no longer limits the copy. clpeak runs three times; its medians
// count. Goal: at least 70 % of clpeak.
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
#include <memory>
#include <string>
#include <vector>

namespace {

const double kGoal = 0.70;
const int kLaunches = 7;
const int kToolRuns = 3;
// The smallest global size that no longer limits the copy.
const std::uint32_t kLargeSize = 0x100000;
// Above this global size some work items copy nothing: the copy moves four
// floats per work item and step.
const std::uint32_t kEveryItemCopies = DiagQueries::kElementCount / 4;
// Vectors that clpeak's bandwidth kernel reads per work item; it writes one
// float for them.
const int kClpeakReadsPerWrite = 16;

// One vector width of clpeak's global memory bandwidth.
struct Width {
    const char* name;
    int floats;
    std::vector<double> gbps; // bytes read and written, once per run
};

// clpeak's global memory bandwidth at every vector width in GB/s of bytes
// read and written, once per run, timed with profiling events.
bool clpeakBandwidth(std::vector<Width>& widths, std::string& note)
{
    if (!bench::toolInstalled("clpeak")) {
        note = "clpeak is not installed (Debian package clpeak, see scripts/install-deps.sh)";
        return false;
    }
    widths = {{"float", 1, {}}, {"float2", 2, {}}, {"float4", 4, {}}, {"float8", 8, {}}, {"float16", 16, {}}};
    for (int run = 0; run < kToolRuns; ++run) {
        std::string output;
        bench::runTool("clpeak -p 0 -d 0 --global-bandwidth --use-event-timer", output);
        const size_t section = output.find("Global memory bandwidth");
        const std::string bandwidths = section == std::string::npos ? std::string() : output.substr(section);
        for (Width& width : widths) {
            std::string unit;
            double read = 0.0;
            // A line is the width's name, blanks up to the names' width, ':' and the figure.
            if (!bench::figureAfter(bandwidths, width.name + std::string(" "), ":", read, unit)) {
                note = std::string("no ") + width.name + " bandwidth in clpeak's output:\n" + output;
                return false;
            }
            width.gbps.push_back(read * (1.0 + 1.0 / double(kClpeakReadsPerWrite * width.floats)));
        }
    }
    return true;
}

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

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    bench::ErrorLog log;
    const std::string readPath = bench::readPath(argc, argv);
    qx::Paths::instance()->readPath = readPath;
    std::printf("%s\n", bench::conditionsLine(pinning).c_str());

    std::vector<double> large;
    try {
        bench::FirstDevice device;
        qx::cl::Context* context = device.context();
        if (!context)
            return 1;
        std::printf("device:            %s\n", device.name().c_str());
        {
            qx::cl::CommandQueue queue(context, context->devices[0], CL_QUEUE_PROFILING_ENABLE);
            const std::unique_ptr<qx::cl::Program> program = qx::cl::loadProgramSources(
                context, readPath, "/tmp/", "", "", false, {DiagQueries::kSourceFile}, "");
            qx::cl::Kernel* kernel = program->kernel(DiagQueries::kKernelName);
            const std::uint32_t count = DiagQueries::kElementCount;
            const size_t bytes = size_t(count) * 4;
            qx::cl::Buffer input(context, CL_MEM_READ_ONLY, bytes);
            qx::cl::Buffer output(context, CL_MEM_WRITE_ONLY, bytes);
            std::vector<float> host(count);
            for (std::uint32_t i = 0; i < count; ++i)
                host[i] = DiagQueries::expectedValue(i);
            QX_CL_CHECK(queue.write(&input, host.data()));
            qx::cl::KernelArgs args(kernel);
            args << &input << &output << std::int32_t(count);
            QX_CL_CHECK(args.error());

            for (std::uint32_t size : DiagQueries::kGlobalSizes) {
                const qx::cl::WorkSize global(size);
                QX_CL_CHECK(queue.enqueueKernelGlobal(kernel, global));
                QX_CL_CHECK(queue.finish());
                std::vector<double> rates;
                for (int i = 0; i < kLaunches; ++i) {
                    cl_event event = nullptr;
                    QX_CL_CHECK(
                        queue.enqueueKernelEvent(kernel, global, qx::cl::WorkSize::nullRange, &event));
                    QX_CL_CHECK(queue.finish());
                    // Every float is read once and written once.
                    rates.push_back(2.0 * double(bytes) / kernelSeconds(event) * 1e-9);
                }
                const bench::Spread rate = bench::spreadOf(rates);
                const bool counted = size >= kLargeSize && size <= kEveryItemCopies;
                if (counted)
                    large.push_back(rate.median);
                std::printf("copy %8u items: %s GB/s read + written%s\n", size, bench::describe(rate).c_str(),
                            counted                   ? "  (counted)"
                            : size > kEveryItemCopies ? "  (some items idle)"
                                                      : "");
            }
            std::fill(host.begin(), host.end(), -1.0f);
            QX_CL_CHECK(queue.read(&output, host.data()));
            for (std::uint32_t i = 0; i < count; ++i) {
                if (host[i] != DiagQueries::expectedValue(i)) {
                    std::printf("the copy is wrong at element %u\n", i);
                    return 1;
                }
            }
        }
    } catch (const qx::cl::Exception& e) {
        std::printf("OpenCL error: %s\n", e.text);
        return 1;
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    const double copy = bench::median(large);
    std::printf("copy kernel:       %8.2f GB/s read + written  (2 x 64 MiB per launch over its profiled "
                "device time; median of the %zu sizes from %u to %u items, where every item copies)\n",
                copy, large.size(), kLargeSize, kEveryItemCopies);

    std::vector<Width> widths;
    std::string note;
    if (bench::hasArgument(argc, argv, "--no-tools")) {
        note = "comparison skipped (--no-tools)";
    } else if (clpeakBandwidth(widths, note)) {
        const Width* best = nullptr;
        for (const Width& width : widths) {
            std::printf("clpeak %-8s    %s GB/s read + written\n", (std::string(width.name) + ":").c_str(),
                        bench::describe(bench::spreadOf(width.gbps)).c_str());
            if (!best || bench::median(width.gbps) > bench::median(best->gbps))
                best = &width;
        }
        const double peer = bench::median(best->gbps);
        std::printf(
            "clpeak best:       %8.2f GB/s read + written  (%s; global memory bandwidth, event timer, "
            "its reads plus one float written per %d vectors; same PoCL device, cores and threads)\n",
            peer, best->name, kClpeakReadsPerWrite);
        const double ratio = copy / peer;
        std::printf(
            "ratio:             %8.1f %%  (bytes read and written per second of device time)  goal: at "
            "least %.0f %% -> %s\n",
            ratio * 100.0, kGoal * 100.0, ratio >= kGoal ? "met" : "NOT met");
        std::printf("at the end:        %s\n", bench::conditionsLine(pinning).c_str());
        return 0;
    }
    std::printf("clpeak:            no figure: %s\n", note.c_str());
    return 0;
}
