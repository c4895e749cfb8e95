// Waits that a test's cancel ends, on PoCL, over builds and launches that
// end when the case lets them (a held clBuildProgram, a queue held behind a
// user event), however fast the machine: the wait ends while the work still
// runs, the work is noted as given up until it ends and what the wait held
// for it goes then, a host transfer is never queued behind a launch that may
// be compiling and a cancelled wait still waits for the transfers queued
// before it, the queue is released without waiting for its device work,
// and a build past the cap on given-up work waits first.

#include <qcltest/held_work.h>
#include <qcltest/qx_test_support.h>

#include <qx/cancel.h>
#include <qx/cl/commandqueue.h>
#include <qx/cl/device_wait.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>

#include <zo/unfinished.h>

#include <gtest/gtest.h>
#include <qcltest/wait.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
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
const char* const kFill =
    "__kernel void fill(__global uint* out) { out[get_global_id(0)] = get_global_id(0); }";

cl_build_status buildStatus(cl_program program, cl_device_id device)
{
    cl_build_status status = CL_BUILD_NONE;
    EXPECT_EQ(qx::cl::clGetProgramBuildInfo(program, device, CL_PROGRAM_BUILD_STATUS, sizeof(status), &status,
                                            nullptr),
              CL_SUCCESS);
    return status;
}

cl_uint contextReferences(cl_context context)
{
    cl_uint count = 0;
    EXPECT_EQ(qx::cl::clGetContextInfo(context, CL_CONTEXT_REFERENCE_COUNT, sizeof(count), &count, nullptr),
              CL_SUCCESS);
    return count;
}

std::size_t givenUp()
{
    return zo::UnfinishedWork::instance().count();
}

// The kernel "fill" writing each item's index into a buffer of kItems words.
struct Fill {
    explicit Fill(qx::cl::Context* context)
        : program(context, "", {kFill}),
          out(std::make_unique<Buffer>(context, CL_MEM_READ_WRITE, kItems * sizeof(std::uint32_t)))
    {
        qx::cl::KernelArgs args(kernel());
        args << out.get();
        ready = args.error() == 0;
    }
    qx::cl::Kernel* kernel() const { return program.kernel("fill"); }

    Program program;
    std::unique_ptr<Buffer> out;
    bool ready = false;
};

class DeviceWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = fwtest::makeContext(1);
        ASSERT_TRUE(context);
        device = context->devices[0];
        ASSERT_EQ(givenUp(), 0u) << "an earlier case left work running";
    }
    void TearDown() override { qx::cl::waitForGivenUpWork(); }

    cl_program sourceProgram()
    {
        const char* text = kFill;
        const size_t length = std::strlen(text);
        cl_int error = CL_SUCCESS;
        cl_program program = qx::cl::clCreateProgramWithSource(context->handle, 1, &text, &length, &error);
        EXPECT_EQ(error, CL_SUCCESS);
        return program;
    }

    std::unique_ptr<qx::cl::Context> context;
    cl_device_id device = nullptr;
};

TEST_F(DeviceWait, ACancelEndsTheWaitForABuildUnderWayWhichReleasesTheProgramAtItsEnd)
{
    qcltest::HeldBuilds held;
    cl_program program = sourceProgram();
    cl_program watched = program;
    ASSERT_EQ(qx::cl::clRetainProgram(watched), CL_SUCCESS);

    // The cancel comes once the build is under way.
    std::atomic<bool> cancelled{false};
    qcltest::BoundedThread canceller([&] {
        qcltest::waitFor([&] { return held.reached() == 1; });
        cancelled = true;
    });
    {
        const qx::CancelScope scope(cancelled);
        EXPECT_THROW(qx::cl::buildProgram(program, 1, &device, "", "the build of held.cl"), qx::Cancelled);
    }
    canceller.join();
    // The wait did not wait for the build, which now holds the reference
    // (a release would wait while the build locks the program) and lets it
    // go at its end; the build is given-up work until then.
    EXPECT_EQ(program, nullptr);
    EXPECT_EQ(qx::cl::buildsUnderWay(), 1);
    EXPECT_EQ(zo::UnfinishedWork::instance().underWay(), std::vector<std::string>{"the build of held.cl"});
    held.open();
    qx::cl::waitForGivenUpWork();
    EXPECT_EQ(qx::cl::buildsUnderWay(), 0);
    EXPECT_EQ(givenUp(), 0u);
    cl_uint references = 0;
    EXPECT_EQ(qx::cl::clGetProgramInfo(watched, CL_PROGRAM_REFERENCE_COUNT, sizeof(references), &references,
                                       nullptr),
              CL_SUCCESS);
    EXPECT_EQ(references, 1u) << "the build let the handed-over reference go";
    EXPECT_EQ(buildStatus(watched, device), CL_BUILD_SUCCESS);
    EXPECT_EQ(qx::cl::clReleaseProgram(watched), CL_SUCCESS);

    // Without a cancel the same call builds.
    std::atomic<bool> never{false};
    program = sourceProgram();
    {
        const qx::CancelScope scope(never);
        EXPECT_EQ(qx::cl::buildProgram(program, 1, &device, ""), CL_SUCCESS);
    }
    EXPECT_EQ(buildStatus(program, device), CL_BUILD_SUCCESS);
    EXPECT_EQ(qx::cl::clReleaseProgram(program), CL_SUCCESS);
}

// A first launch, then a host transfer or a finish, in a cancelled test, and
// once in one that is not; the launch waits until the case opens its gate.
TEST_F(DeviceWait, AFirstLaunchIsWaitedForUntilTheCancelAndNoHostTransferQueuesBehindIt)
{
    const Fill fill(context.get());
    ASSERT_TRUE(fill.ready);
    Buffer& out = *fill.out;

    enum Step { kBlockingRead, kQueuedRead, kFinish };
    const std::pair<Step, bool> cases[] = {
        {kBlockingRead, true}, {kQueuedRead, true}, {kFinish, true}, {kQueuedRead, false}};
    {
        // The implementation keeps what a kernel's first launch makes.
        CommandQueue warm(context.get(), device, 0);
        ASSERT_EQ(warm.enqueueKernel(fill.kernel(), WorkSize(kItems), WorkSize()), CL_SUCCESS);
        ASSERT_EQ(warm.finish(), CL_SUCCESS);
    }
    const cl_uint referencesBefore = contextReferences(context->handle);
    for (const auto& [step, cancel] : cases) {
        SCOPED_TRACE(testing::Message() << "step " << step << (cancel ? ", cancelled" : ", not cancelled"));
        auto queue = std::make_unique<CommandQueue>(context.get(), device, 0);
        qcltest::Gate gate(context->handle);
        ASSERT_EQ(gate.hold(queue->queue), CL_SUCCESS);
        std::vector<std::uint32_t> host(kItems, kUntouched);
        cl_event launch = nullptr;
        ASSERT_EQ(queue->enqueueKernelEvent(fill.kernel(), WorkSize(kItems), WorkSize(), &launch),
                  CL_SUCCESS);
        if (!cancel)
            gate.open();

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
            // The launch still waits, and releasing the queue does not wait
            // for it; it is given-up work until it ends.
            EXPECT_NE(qcltest::eventStatus(launch), CL_COMPLETE);
            queue.reset();
            EXPECT_NE(qcltest::eventStatus(launch), CL_COMPLETE);
            EXPECT_EQ(zo::UnfinishedWork::instance().underWay(),
                      std::vector<std::string>{"the first launches of fill on a queue"});
            gate.open();
            EXPECT_EQ(qx::cl::clWaitForEvents(1, &launch), CL_SUCCESS);
            qx::cl::waitForGivenUpWork();
            EXPECT_EQ(givenUp(), 0u);
            // No read was queued behind it.
            for (std::uint32_t word : host)
                ASSERT_EQ(word, kUntouched);
        } else {
            EXPECT_EQ(transfer(), CL_SUCCESS);
            EXPECT_EQ(qcltest::eventStatus(launch), CL_COMPLETE);
            for (std::size_t i = 0; i < kItems; ++i)
                ASSERT_EQ(host[i], i);
            queue.reset();
        }
        qx::cl::clReleaseEvent(launch);
    }
    // The markers of the given-up waits went with their work: nothing keeps
    // a queue, and with it the context (the implementation lets its own
    // references go soon after the work).
    EXPECT_TRUE(qcltest::waitFor([&] { return contextReferences(context->handle) == referencesBefore; }))
        << contextReferences(context->handle) << " references, " << referencesBefore << " before";
}

TEST_F(DeviceWait, ACancelledWaitEndsOnlyAfterTheHostTransfersQueuedBeforeTheNewLaunch)
{
    const Fill fill(context.get());
    ASSERT_TRUE(fill.ready);
    Buffer& out = *fill.out;
    CommandQueue queue(context.get(), device, 0);
    std::vector<std::uint32_t> written(kItems);
    for (std::size_t i = 0; i < kItems; ++i)
        written[i] = std::uint32_t(7 * i + 3);
    ASSERT_EQ(queue.write(&out, written.data()), CL_SUCCESS);

    // The read waits behind the gate, the new launch behind the read.
    qcltest::Gate gate(context->handle);
    ASSERT_EQ(gate.hold(queue.queue), CL_SUCCESS);
    std::vector<std::uint32_t> host(kItems, kUntouched);
    ASSERT_EQ(queue.readBuffer(&out, CL_FALSE, 0, out.size, host.data()), CL_SUCCESS);
    ASSERT_EQ(queue.enqueueKernel(fill.kernel(), WorkSize(kItems), WorkSize()), CL_SUCCESS);

    // The gate opens once the cancel has given the queue's work up.
    qcltest::BoundedThread opener([&] {
        qcltest::waitFor([] { return givenUp() == 1; });
        gate.open();
    });
    std::atomic<bool> cancelled{true};
    {
        const qx::CancelScope scope(cancelled);
        EXPECT_THROW(queue.finish(), qx::Cancelled);
    }
    // The read had ended when the wait gave up: the host memory may go.
    EXPECT_EQ(host, written);
    opener.join();
}

TEST_F(DeviceWait, ABuildPastTheCapOnGivenUpWorkWaitsForItAndACancelEndsThatWait)
{
    zo::UnfinishedWork& work = zo::UnfinishedWork::instance();
    std::vector<zo::UnfinishedWork::Ticket> standIns;
    for (std::size_t i = 0; i < qx::cl::kMaxGivenUpWork; ++i)
        standIns.push_back(work.begin("stand-in " + std::to_string(i)));
    qcltest::HeldBuilds held;
    held.open();

    // At the cap a cancelled test starts no build and gives nothing up.
    cl_program program = sourceProgram();
    std::atomic<bool> cancelled{true};
    {
        const qx::CancelScope scope(cancelled);
        EXPECT_THROW(qx::cl::buildProgram(program, 1, &device, ""), qx::Cancelled);
    }
    EXPECT_NE(program, nullptr);
    EXPECT_EQ(qx::cl::buildsUnderWay(), 0);
    EXPECT_EQ(held.reached(), 0);
    EXPECT_EQ(work.count(), qx::cl::kMaxGivenUpWork);

    // Below the cap it builds.
    work.end(standIns.front());
    std::atomic<bool> never{false};
    {
        const qx::CancelScope scope(never);
        EXPECT_EQ(qx::cl::buildProgram(program, 1, &device, ""), CL_SUCCESS);
    }
    EXPECT_EQ(held.reached(), 1);
    EXPECT_EQ(work.count(), qx::cl::kMaxGivenUpWork - 1);
    for (zo::UnfinishedWork::Ticket ticket : standIns)
        work.end(ticket);
    EXPECT_EQ(qx::cl::clReleaseProgram(program), CL_SUCCESS);
}

} // namespace
