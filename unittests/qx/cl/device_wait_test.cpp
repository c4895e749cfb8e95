// Waits that a test's cancel ends, on PoCL, over a kernel whose build and
// first launch take seconds: the wait ends while the work still runs, a
// host transfer is never queued behind a launch that may be compiling, and
// the queue is released without waiting for its device work.

#include <qcltest/qx_test_support.h>
#include <qcltest/slow_kernel.h>

#include <qx/cancel.h>
#include <qx/cl/commandqueue.h>
#include <qx/cl/device_wait.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using qx::cl::Buffer;
using qx::cl::CommandQueue;
using qx::cl::Program;
using qx::cl::WorkSize;

namespace {

constexpr std::size_t kItems = 1024;
constexpr std::uint32_t kUntouched = 0xffffffffu;

cl_int eventStatus(cl_event event)
{
    cl_int status = CL_QUEUED;
    EXPECT_EQ(
        qx::cl::clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(status), &status, nullptr),
        CL_SUCCESS);
    return status;
}

cl_build_status buildStatus(cl_program program, cl_device_id device)
{
    cl_build_status status = CL_BUILD_NONE;
    EXPECT_EQ(qx::cl::clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATUS, sizeof(status), &status,
                                            nullptr),
              CL_SUCCESS);
    return status;
}

class DeviceWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = fwtest::makeContext(1);
        ASSERT_TRUE(context);
        device = context->devices[0];
    }

    std::unique_ptr<qx::cl::Context> context;
    cl_device_id device = nullptr;
};

TEST_F(DeviceWait, ACancelEndsTheWaitForABuildUnderWay)
{
    const std::string source = qcltest::slowKernelSource();
    const char* text = source.c_str();
    const size_t length = source.size();
    cl_int error = CL_SUCCESS;
    cl_program program = qx::cl::clCreateProgramWithSource(context->handle, 1, &text, &length, &error);
    ASSERT_EQ(error, CL_SUCCESS);

    // The cancel comes once the build, which takes seconds, is under way.
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancelled = true;
    });
    {
        const qx::CancelScope scope(cancelled);
        EXPECT_THROW(qx::cl::buildProgram(program, 1, &device, ""), qx::Cancelled);
    }
    canceller.join();
    // The wait did not wait for the build, which now holds the reference
    // (a release would wait while the build locks the program) and lets it
    // go at its end.
    EXPECT_EQ(program, nullptr);
    EXPECT_EQ(qx::cl::buildsUnderWay(), 1);
    for (int i = 0; i < 600 && qx::cl::buildsUnderWay() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(qx::cl::buildsUnderWay(), 0);

    // Without a cancel the same call builds.
    std::atomic<bool> never{false};
    program = qx::cl::clCreateProgramWithSource(context->handle, 1, &text, &length, &error);
    ASSERT_EQ(error, CL_SUCCESS);
    {
        const qx::CancelScope scope(never);
        EXPECT_EQ(qx::cl::buildProgram(program, 1, &device, ""), CL_SUCCESS);
    }
    EXPECT_EQ(buildStatus(program, device), CL_BUILD_SUCCESS);
    EXPECT_EQ(qx::cl::clReleaseProgram(program), CL_SUCCESS);
}

// A first launch, then a host transfer or a finish, in a cancelled test, and
// once in one that is not.
TEST_F(DeviceWait, AFirstLaunchIsWaitedForUntilTheCancelAndNoHostTransferQueuesBehindIt)
{
    Program program(context.get(), "", {qcltest::slowKernelSource()});
    Buffer out(context.get(), CL_MEM_READ_WRITE, kItems * sizeof(std::uint32_t));
    qx::cl::KernelArgs args(program.kernel("churn"));
    args << &out;
    ASSERT_EQ(args.error(), 0);

    enum Step { kBlockingRead, kQueuedRead, kFinish };
    const std::pair<Step, bool> cases[] = {
        {kBlockingRead, true}, {kQueuedRead, true}, {kFinish, true}, {kQueuedRead, false}};
    // Each case launches at a local size of its own, compiled anew.
    size_t local = 1;
    for (const auto& [step, cancel] : cases) {
        {
            SCOPED_TRACE(testing::Message()
                         << "step " << step << (cancel ? ", cancelled" : ", not cancelled"));
            auto queue = std::make_unique<CommandQueue>(context.get(), device, 0);
            std::vector<std::uint32_t> host(kItems, kUntouched);
            local *= 2;
            cl_event launch = nullptr;
            ASSERT_EQ(queue->enqueueKernelEvent(program.kernel("churn"), WorkSize(kItems), WorkSize(local),
                                                &launch),
                      CL_SUCCESS);

            std::atomic<bool> flag{cancel};
            const auto transfer = [&] {
                const qx::CancelScope scope(flag);
                switch (step) {
                case kBlockingRead:
                    return queue->read(&out, host.data());
                case kQueuedRead:
                    return queue->readBuffer(&out, CL_FALSE, 0, out.size, host.data()) | queue->finish();
                case kFinish:
                    return queue->finish() | queue->read(&out, host.data());
                }
                return CL_INVALID_VALUE;
            };
            if (cancel) {
                EXPECT_THROW(transfer(), qx::Cancelled);
                // The launch still compiles, and releasing the queue does
                // not wait for it.
                EXPECT_NE(eventStatus(launch), CL_COMPLETE);
                queue.reset();
                EXPECT_NE(eventStatus(launch), CL_COMPLETE);
                EXPECT_EQ(qx::cl::clWaitForEvents(1, &launch), CL_SUCCESS);
                // No read was queued behind it.
                for (std::uint32_t word : host)
                    ASSERT_EQ(word, kUntouched);
            } else {
                EXPECT_EQ(transfer(), CL_SUCCESS);
                EXPECT_EQ(eventStatus(launch), CL_COMPLETE);
                for (std::uint32_t word : host)
                    ASSERT_LT(word, 0x80000000u);
            }
            qx::cl::clReleaseEvent(launch);
        }
    }
}

} // namespace
