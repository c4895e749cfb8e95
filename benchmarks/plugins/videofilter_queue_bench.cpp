// The cost of the video-processing test's deferred queue on the first OpenCL
// device: one pass is 20 small launches of the mix kernel (16 x 16, three
// images and a factor) recorded on an OClQueue and flushed, against the same
// 20 launches made with raw OpenCL calls (the arguments bound, then
// clEnqueueNDRangeKernel, then clFlush) on the same command queue; for the
// record also raw launches whose arguments were bound once. Each round times
// the enqueueing of a batch of passes while the queue is held behind a user
// event, so that the device threads do not compete with the enqueueing
// thread; the queue is released and drained afterwards, untimed. The kinds
// alternate; the median and fastest rounds are reported. Goal: the queue
// under 5 % more per launch than the raw calls.
//
//   plugins_videofilter_queue_bench [--data DIR] [--no-tools] [passes [rounds]]
// (no outside tool takes part: --no-tools changes nothing)

#include "bench_support.h"
#include <ocl_videofilter/image_nodes.h>
#include <ocl_videofilter/oclQueue.h>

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
#include <string>
#include <vector>

namespace {

const int kLaunchesPerPass = 20;
const double kGoalPercent = 5.0;

using Clock = std::chrono::steady_clock;

// Nanoseconds per launch of a batch of passes enqueued behind a user event.
double timeBatch(int passes, const std::function<void()>& pass, OClQueue& queue)
{
    cl_int status = CL_SUCCESS;
    cl_event gate = qx::cl::clCreateUserEvent(poolContext()->handle, &status);
    QX_CL_CHECK(status);
    QX_CL_CHECK(qx::cl::clEnqueueBarrierWithWaitList(queue.handle, 1, &gate, nullptr));

    const Clock::time_point start = Clock::now();
    for (int i = 0; i < passes; ++i)
        pass();
    const Clock::time_point end = Clock::now();

    QX_CL_CHECK(qx::cl::clSetUserEventStatus(gate, CL_COMPLETE));
    queue.finish();
    QX_CL_CHECK(qx::cl::clReleaseEvent(gate));
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) /
           (double(passes) * kLaunchesPerPass);
}

// Positional numbers after the options.
std::vector<int> numbers(int argc, char** argv)
{
    std::vector<int> out;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data")
            ++i;
        else if (arg.rfind("--", 0) != 0)
            out.push_back(std::max(1, std::atoi(argv[i])));
    }
    return out;
}

int run(const std::string& readPath, qx::cl::Context* context, int passes, int rounds)
{
    initQueuePool({context});
    OClQueue& queue = *createQueue(false);
    buildMixProgram(readPath, false);
    qx::cl::Kernel* mix = VideoKernels::mix;
    ImageAttribute a(16, 16), b(16, 16), out(16, 16);
    const float factor = 0.25f;
    const qx::cl::WorkSize global(16, 16);

    for (int i = 0; i < kLaunchesPerPass; ++i)
        queue.addKernel(mix, false, global)
            .addArg(a.image.get())
            .addArg(b.image.get())
            .addArg(out.image.get())
            .addArg(factor);
    const std::function<void()> deferred = [&] {
        if (!queue.flush())
            throw qx::cl::Exception("the deferred launches failed", __FILE__, __LINE__);
    };

    const cl_mem images[3] = {a.image->mem, b.image->mem, out.image->mem};
    const auto bind = [&] {
        for (cl_uint i = 0; i < 3; ++i)
            QX_CL_CHECK(qx::cl::clSetKernelArg(mix->handle, i, sizeof(cl_mem), &images[i]));
        QX_CL_CHECK(qx::cl::clSetKernelArg(mix->handle, 3, sizeof(float), &factor));
    };
    const auto launch = [&] {
        QX_CL_CHECK(qx::cl::clEnqueueNDRangeKernel(queue.handle, mix->handle, 2, nullptr, global.array(),
                                                   nullptr, 0, nullptr, nullptr));
    };
    const std::function<void()> raw = [&] {
        for (int i = 0; i < kLaunchesPerPass; ++i) {
            bind();
            launch();
        }
        QX_CL_CHECK(qx::cl::clFlush(queue.handle));
    };
    const std::function<void()> rawBoundOnce = [&] {
        for (int i = 0; i < kLaunchesPerPass; ++i)
            launch();
        QX_CL_CHECK(qx::cl::clFlush(queue.handle));
    };

    // Warm-up: the first launches compile the kernel for the work size.
    for (const auto* kind : {&raw, &deferred}) {
        timeBatch(passes / 10 + 1, *kind, queue);
    }
    bind();
    timeBatch(passes / 10 + 1, rawBoundOnce, queue);

    std::vector<double> rawRounds, deferredRounds, onceRounds;
    // Alternate which kind goes first, so that neither profits from the
    // other's state.
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            rawRounds.push_back(timeBatch(passes, raw, queue));
            deferredRounds.push_back(timeBatch(passes, deferred, queue));
        } else {
            deferredRounds.push_back(timeBatch(passes, deferred, queue));
            rawRounds.push_back(timeBatch(passes, raw, queue));
        }
        bind();
        onceRounds.push_back(timeBatch(passes, rawBoundOnce, queue));
    }
    queue.clear();
    releaseQueuePool();

    const double rawMedian = bench::median(rawRounds), deferredMedian = bench::median(deferredRounds);
    const double rawMin = *std::min_element(rawRounds.begin(), rawRounds.end());
    const double deferredMin = *std::min_element(deferredRounds.begin(), deferredRounds.end());
    const double overhead = (deferredMedian - rawMedian) / rawMedian * 100.0;
    std::printf("on %s: %d launches a pass, %d passes a round, %d rounds a kind\n",
                qx::cl::getDeviceInfoString(context->devices[0], CL_DEVICE_NAME).c_str(), kLaunchesPerPass,
                passes, rounds);
    std::printf("                                        median ns   fastest ns  (per launch)\n");
    std::printf("raw: bind, enqueue; clFlush a pass:  %12.1f %12.1f\n", rawMedian, rawMin);
    std::printf("OClQueue::flush:                     %12.1f %12.1f\n", deferredMedian, deferredMin);
    std::printf("raw, arguments bound once:           %12.1f %12.1f  (for the record)\n",
                bench::median(onceRounds), *std::min_element(onceRounds.begin(), onceRounds.end()));
    std::printf("overhead:                            %+11.2f%% %+11.2f%%  goal: under %.0f%% -> %s\n",
                overhead, (deferredMin - rawMin) / rawMin * 100.0, kGoalPercent,
                overhead < kGoalPercent ? "met" : "NOT met");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bench::ErrorLog log;
    const std::string readPath = bench::readPath(argc, argv);
    const std::vector<int> counts = numbers(argc, argv);
    const int passes = counts.size() > 0 ? counts[0] : 100;
    const int rounds = counts.size() > 1 ? counts[1] : 51;
    bench::FirstDevice device;
    if (!device.context())
        return 1;
    try {
        return run(readPath, device.context(), passes, rounds);
    } catch (const qx::cl::Exception& e) {
        std::printf("the queue benchmark did not run: %s\n", e.text);
    } catch (const std::exception& e) {
        std::printf("the queue benchmark did not run: %s\n", e.what());
    }
    return 1;
}
