// The diagnostic copy kernel's bandwidth on the first OpenCL device, beside
// clpeak's global memory bandwidth (float4) on the same device, both on the
// cores and thread count of --cores and --threads (default: the process's
// cores, one thread each). Bandwidth is counted as clpeak counts it: the
// bytes read (64 MiB per launch) per second of kernel time, from the launch
// events' profiling times. Each of the test's seven global sizes is launched
// seven times (median and spread printed); the copy's figure is the median
// over the large sizes (a million work items and more, each copying at most
// sixteen floats), where the size no longer limits the copy. clpeak runs
// three times; its median counts. Goal: at least 70 % of clpeak.
//
//   plugins_selfcheck_bench [--data DIR] [--no-tools] [--cores LIST] [--threads N]

#include "bench_support.h"
#include "diag_calculator.h"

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
// The smallest of the large global sizes.
const std::uint32_t kLargeSize = 0x100000;

// clpeak's float4 global memory bandwidth in GB/s, once per run.
bool clpeakBandwidth(std::vector<double>& gbps, std::string& note)
{
    if (!bench::toolInstalled("clpeak")) {
        note = "clpeak is not installed (Debian package clpeak)";
        return false;
    }
    for (int run = 0; run < kToolRuns; ++run) {
        std::string output;
        bench::runTool("clpeak -p 0 -d 0 --global-bandwidth", output);
        const size_t section = output.find("Global memory bandwidth");
        std::string unit;
        double value = 0.0;
        if (section == std::string::npos ||
            !bench::figureAfter(output.substr(section), "float4", ":", value, unit)) {
            note = "no float4 bandwidth in clpeak's output:\n" + output;
            return false;
        }
        gbps.push_back(value);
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
            std::unique_ptr<qx::cl::Program> program(qx::cl::loadProgramSources(
                context, readPath, "/tmp/", "", "", false, {DiagQueries::kSourceFile}, ""));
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
                    rates.push_back(double(bytes) / kernelSeconds(event) * 1e-9);
                }
                const bench::Spread rate = bench::spreadOf(rates);
                if (size >= kLargeSize)
                    large.push_back(rate.median);
                std::printf("copy %8u items: %s GB/s read\n", size, bench::describe(rate).c_str());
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
    std::printf("copy kernel:       %8.2f GB/s read  (median of the %zu sizes from %u items)\n", copy,
                large.size(), kLargeSize);

    std::vector<double> gbps;
    std::string note;
    if (bench::hasArgument(argc, argv, "--no-tools")) {
        note = "comparison skipped (--no-tools)";
    } else if (clpeakBandwidth(gbps, note)) {
        const bench::Spread clpeak = bench::spreadOf(gbps);
        std::printf("clpeak float4:     %s GB/s read  (global memory bandwidth, same PoCL device, cores "
                    "and threads)\n",
                    bench::describe(clpeak).c_str());
        const double ratio = copy / clpeak.median;
        std::printf("ratio:             %8.1f %%  (bytes read per second, as clpeak counts)  goal: at least "
                    "%.0f %% -> %s\n",
                    ratio * 100.0, kGoal * 100.0, ratio >= kGoal ? "met" : "NOT met");
        std::printf("at the end:        %s\n", bench::conditionsLine(pinning).c_str());
        return 0;
    }
    std::printf("clpeak:            no figure: %s\n", note.c_str());
    return 0;
}
