// Per-launch cost of CommandQueue kernel launches against raw
// clEnqueueNDRangeKernel calls of the same empty kernel, in the same run, on
// the first OpenCL device. Each round times the enqueueing of one batch of
// launches while the queue is held behind a user event, so that the device
// threads do not compete with the enqueueing thread; the queue is released
// and drained afterwards, untimed. The kinds alternate and the median and
// fastest rounds of each kind are reported.

#include "bench_conditions.h"

#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds per launch of one batch.
double timeBatch(int launches, const std::function<cl_int()>& launch, qx::cl::CommandQueue& queue)
{
    cl_int status = CL_SUCCESS;
    cl_event gate = qx::cl::clCreateUserEvent(queue.context->handle, &status);
    qx::cl::checkError(status, __FILE__, __LINE__);
    qx::cl::checkError(qx::cl::clEnqueueBarrierWithWaitList(queue.queue, 1, &gate, nullptr), __FILE__,
                       __LINE__);

    const Clock::time_point start = Clock::now();
    for (int i = 0; i < launches; ++i) {
        if (launch() != CL_SUCCESS) {
            std::fprintf(stderr, "launch failed\n");
            std::exit(1);
        }
    }
    const Clock::time_point end = Clock::now();

    qx::cl::clSetUserEventStatus(gate, CL_COMPLETE);
    qx::cl::clFinish(queue.queue);
    qx::cl::clReleaseEvent(gate);
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / launches;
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

    std::vector<double> rawRounds, wrappedRounds;
    // Alternate which kind goes first, so that neither profits from the
    // other's state.
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            rawRounds.push_back(timeBatch(launches, raw, queue));
            wrappedRounds.push_back(timeBatch(launches, wrapped, queue));
        } else {
            wrappedRounds.push_back(timeBatch(launches, wrapped, queue));
            rawRounds.push_back(timeBatch(launches, raw, queue));
        }
    }
    const double rawMedian = bench::median(rawRounds);
    const double wrappedMedian = bench::median(wrappedRounds);
    const double rawMin = *std::min_element(rawRounds.begin(), rawRounds.end());
    const double wrappedMin = *std::min_element(wrappedRounds.begin(), wrappedRounds.end());
    std::printf("launches per round: %d, rounds per kind: %d\n", launches, rounds);
    std::printf("                                 median ns   fastest ns  (per launch)\n");
    std::printf("raw clEnqueueNDRangeKernel:   %12.1f %12.1f\n", rawMedian, rawMin);
    std::printf("CommandQueue::enqueueKernel:  %12.1f %12.1f\n", wrappedMedian, wrappedMin);
    std::printf("overhead:                     %+11.2f%% %+11.2f%%  (goal: under 5%%)\n",
                (wrappedMedian - rawMedian) / rawMedian * 100.0, (wrappedMin - rawMin) / rawMin * 100.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 101;
    try {
        return run(launches, rounds);
    } catch (const qx::cl::Exception& e) {
        std::fprintf(stderr, "OpenCL error: %s\n", e.text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
    return 1;
}
