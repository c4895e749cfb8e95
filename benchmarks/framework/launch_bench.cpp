// Per-launch cost of CommandQueue kernel launches against raw
// clEnqueueNDRangeKernel calls of the same empty kernel, in the same run, on
// the first OpenCL device. Each round times the enqueueing of one batch of
// launches while the queue is held behind a user event, so that the device
// threads do not compete with the enqueueing thread; the queue is released
// and drained afterwards, untimed. The kinds alternate and the median and
// fastest rounds of each kind are reported.
//
// Then the cost of a launch and a wait for it: clFinish against
// CommandQueue::finish inside a test's cancel scope, whose wait a cancel
// ends, each round one batch of launch-and-wait pairs.
//
//   framework_launch_bench [--launches N] [--rounds R] [--cores LIST] [--threads N]

#include "bench_conditions.h"

#include <qx/cancel.h>
#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds per call of one batch of calls; the program ends when a call
// fails.
double timeCalls(int calls, const std::function<cl_int()>& call)
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < calls; ++i) {
        if (call() != CL_SUCCESS) {
            std::fprintf(stderr, "an OpenCL call failed\n");
            std::exit(1);
        }
    }
    const Clock::time_point end = Clock::now();
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / calls;
}

// Nanoseconds per launch of one batch, enqueued behind a gate.
double timeBatch(int launches, const std::function<cl_int()>& launch, qx::cl::CommandQueue& queue)
{
    cl_int status = CL_SUCCESS;
    cl_event gate = qx::cl::clCreateUserEvent(queue.context->handle, &status);
    qx::cl::checkError(status, __FILE__, __LINE__);
    qx::cl::checkError(qx::cl::clEnqueueBarrierWithWaitList(queue.queue, 1, &gate, nullptr), __FILE__,
                       __LINE__);
    const double perLaunch = timeCalls(launches, launch);
    qx::cl::clSetUserEventStatus(gate, CL_COMPLETE);
    qx::cl::clFinish(queue.queue);
    qx::cl::clReleaseEvent(gate);
    return perLaunch;
}

// Alternates two kinds of rounds; the median and fastest of each kind.
struct Figures {
    double median[2];
    double fastest[2];
};

Figures alternate(int rounds, const std::function<double()>& first, const std::function<double()>& second)
{
    std::vector<double> times[2];
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            times[0].push_back(first());
            times[1].push_back(second());
        } else {
            times[1].push_back(second());
            times[0].push_back(first());
        }
    }
    Figures figures{};
    for (int k = 0; k < 2; ++k) {
        figures.median[k] = bench::median(times[k]);
        figures.fastest[k] = *std::min_element(times[k].begin(), times[k].end());
    }
    return figures;
}

void printFigures(const char* rawName, const char* wrappedName, const Figures& f, const char* unit)
{
    std::printf("                                 median ns   fastest ns  (%s)\n", unit);
    std::printf("%-30s%12.1f %12.1f\n", rawName, f.median[0], f.fastest[0]);
    std::printf("%-30s%12.1f %12.1f\n", wrappedName, f.median[1], f.fastest[1]);
    std::printf("overhead:                     %+11.2f%% %+11.2f%%  (goal: under 5%%)\n",
                (f.median[1] - f.median[0]) / f.median[0] * 100.0,
                (f.fastest[1] - f.fastest[0]) / f.fastest[0] * 100.0);
}

int run(int launches, int rounds)
{
    if (qx::cl::loadLibrary(nullptr, nullptr) != 0) {
        std::fprintf(stderr, "no OpenCL library\n");
        return 1;
    }
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    if (qx::cl::clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
        qx::cl::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, nullptr) != CL_SUCCESS) {
        std::fprintf(stderr, "no OpenCL device\n");
        return 1;
    }

    qx::cl::Context context(platform, {device});
    context.create();
    qx::cl::Program program(&context, "", {"__kernel void empty(__global int* a) {}\n"});
    qx::cl::Kernel* kernel = program.kernel("empty");
    qx::cl::Buffer buffer(&context, CL_MEM_READ_WRITE, 64 * sizeof(int));
    qx::cl::KernelArgs args(kernel);
    args << &buffer;
    qx::cl::checkError(args.error(), __FILE__, __LINE__);
    qx::cl::CommandQueue queue(&context, device, 0);

    const qx::cl::WorkSize global(64);
    const qx::cl::WorkSize local(16);
    const size_t globalSize = 64;
    const size_t localSize = 16;

    const std::function<cl_int()> raw = [&] {
        return qx::cl::clEnqueueNDRangeKernel(queue.queue, kernel->handle, 1, nullptr, &globalSize,
                                              &localSize, 0, nullptr, nullptr);
    };
    const std::function<cl_int()> wrapped = [&] { return queue.enqueueKernel(kernel, global, local); };

    // Warm-up: the first launches compile the kernel for the work size.
    timeBatch(launches / 10 + 1, raw, queue);
    timeBatch(launches / 10 + 1, wrapped, queue);

    const Figures launch = alternate(
        rounds, [&] { return timeBatch(launches, raw, queue); },
        [&] { return timeBatch(launches, wrapped, queue); });
    std::printf("launches per round: %d, rounds per kind: %d\n", launches, rounds);
    printFigures("raw clEnqueueNDRangeKernel:", "CommandQueue::enqueueKernel:", launch, "per launch");

    const std::function<cl_int()> rawWait = [&] { return raw() | qx::cl::clFinish(queue.queue); };
    std::atomic<bool> cancelled{false};
    const std::function<cl_int()> wrappedWait = [&] {
        const qx::CancelScope scope(cancelled);
        return wrapped() | queue.finish();
    };
    const int pairs = launches / 10 + 1;
    timeCalls(pairs, rawWait);
    timeCalls(pairs, wrappedWait);
    const Figures wait = alternate(
        rounds, [&] { return timeCalls(pairs, rawWait); }, [&] { return timeCalls(pairs, wrappedWait); });
    std::printf("\nlaunch-and-wait pairs per round: %d, rounds per kind: %d\n", pairs, rounds);
    printFigures("launch + clFinish:", "launch + finish (cancel scope):", wait, "per pair");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bench::Pinning pinning = bench::pinProcess(argc, argv);
    int launches = 2000;
    int rounds = 101;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--launches") && hasValue)
            launches = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rounds") && hasValue)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (bench::pinningOption(argv[i]) && hasValue)
            ++i; // read by bench::pinProcess
        else {
            std::fprintf(stderr, "usage: %s [--launches N] [--rounds R] [--cores LIST] [--threads N]\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf("%s\n", bench::conditionsLine(pinning).c_str());
    try {
        const int status = run(launches, rounds);
        std::printf("at the end: %s\n", bench::conditionsLine(pinning).c_str());
        return status;
    } catch (const qx::cl::Exception& e) {
        std::fprintf(stderr, "OpenCL error: %s\n", e.text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
    return 1;
}
