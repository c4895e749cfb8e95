// The diagnostic copy kernel's bandwidth on the first OpenCL device, beside
// clpeak's global memory bandwidth (float4) on the same device. Bandwidth is
// the bytes read plus written (2 x 64 MiB per launch) per second of kernel
// time, from the launch events' profiling times; each of the test's seven
// global sizes is measured, the best counts. Goal: at least 70 % of clpeak.
//
//   plugins_selfcheck_bench [--data DIR] [--no-tools]

#include "bench_support.h"
#include "diag_queries.h"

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

bool clpeakBandwidth(double& gbps, std::string& note)
{
    if (!bench::toolInstalled("clpeak")) {
        note = "clpeak is not installed (Debian package clpeak)";
        return false;
    }
    std::string output;
    bench::runTool("clpeak -p 0 -d 0 --global-bandwidth", output);
    const size_t section = output.find("Global memory bandwidth");
    std::string unit;
    if (section == std::string::npos ||
        !bench::figureAfter(output.substr(section), "float4", ":", gbps, unit)) {
        note = "no float4 bandwidth in clpeak's output:\n" + output;
        return false;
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
    bench::ErrorLog log;
    const std::string readPath = bench::readPath(argc, argv);
    qx::Paths::instance()->readPath = readPath;

    double best = 0.0;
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
                std::vector<double> times;
                for (int i = 0; i < kLaunches; ++i) {
                    cl_event event = nullptr;
                    QX_CL_CHECK(
                        queue.enqueueKernelEvent(kernel, global, qx::cl::WorkSize::nullRange, &event));
                    QX_CL_CHECK(queue.finish());
                    times.push_back(kernelSeconds(event));
                }
                std::sort(times.begin(), times.end());
                const double median = times[times.size() / 2];
                const double gbps = 2.0 * double(bytes) / median * 1e-9;
                best = std::max(best, gbps);
                std::printf("copy %8u items: %8.2f GB/s  (%.3f ms a launch, median of %d)\n", size, gbps,
                            median * 1e3, kLaunches);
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
    std::printf("copy kernel best:  %8.2f GB/s\n", best);

    double gbps = 0.0;
    std::string note;
    if (bench::hasArgument(argc, argv, "--no-tools")) {
        note = "comparison skipped (--no-tools)";
    } else if (clpeakBandwidth(gbps, note)) {
        std::printf("clpeak float4:     %8.2f GB/s  (global memory bandwidth, same PoCL device)\n", gbps);
        const double ratio = best / gbps;
        std::printf("ratio:             %8.1f %%     goal: at least %.0f %% -> %s\n", ratio * 100.0,
                    kGoal * 100.0, ratio >= kGoal ? "met" : "NOT met");
        return 0;
    }
    std::printf("clpeak:            no figure: %s\n", note.c_str());
    return 0;
}
