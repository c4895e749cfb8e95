/*
 * Drives a command queue on a real OpenCL context and checks the results through data read back
 * from the device, return codes and captured log lines. The fixture builds a context, a two-kernel
 * program and a 16-int buffer for its tests, but leaves the queue empty, so a test calls makeQueue
 * before it transfers or launches. Launches then write into the shared buffer, which is reset to
 * -1 where a test must tell written elements from untouched ones. The profiling tests follow a
 * launch from the queue's timeline into the lines that finish() logs. The tests outside the
 * fixture create their own contexts.
 */
#include <qcltest/qx_test_support.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/opendevice.h>
#include <qx/cl/program.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

using qx::cl::Buffer;
using qx::cl::CommandQueue;
using qx::cl::Program;
using qx::cl::WorkSize;

namespace {

// ids subtracts base from the global id to get the element, so base has to match the launch's
// global offset: offset 5 with base 5 fills from element 0. grid stores y * 100 + x in row-major
// order, which makes the two axes distinguishable in the result.
const char* const kKernels =
    "__kernel void ids(__global int* out, int base) { out[get_global_id(0) - base] = (int)get_global_id(0); "
    "}\n"
    "__kernel void grid(__global int* out) {\n"
    "  out[get_global_id(1) * get_global_size(0) + get_global_id(0)] = (int)(get_global_id(1) * 100 + "
    "get_global_id(0));\n"
    "}\n";

class CommandQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null context.
        context = fwtest::makeContext(1);
        ASSERT_TRUE(context);
        program.reset(new Program(context.get(), "", {kKernels}));
        out.reset(new Buffer(context.get(), CL_MEM_READ_WRITE, 16 * sizeof(int)));
    }

    // Separate from SetUp because the properties differ by test and are fixed when the queue is
    // created.
    void makeQueue(cl_command_queue_properties properties)
    {
        queue.reset(new CommandQueue(context.get(), context->devices[0], properties));
    }

    // Starts from -1 so that a failed read cannot pass for kernel output. The check is an EXPECT
    // because ASSERT macros cannot be used in a function that returns a value.
    std::vector<int> readOut()
    {
        std::vector<int> values(16, -1);
        EXPECT_EQ(queue->read(out.get(), values.data()), CL_SUCCESS);
        return values;
    }

    // Neither kernel writes a negative number, so an element still at -1 afterwards was not
    // reached by a launch. A failed ASSERT leaves only this helper; the calling test goes on.
    void clearOut()
    {
        std::vector<int> minusOne(16, -1);
        ASSERT_EQ(queue->write(out.get(), minusOne.data()), CL_SUCCESS);
    }

    // Binds ids(out, base).
    qx::cl::Kernel* ids(int32_t base)
    {
        // The arguments stay bound to the program's "ids" kernel, so a later launch can reuse
        // them. OpenCL takes their values when a launch is enqueued, so binding again does not
        // alter launches already queued.
        qx::cl::KernelArgs args(program->kernel("ids"));
        args << out.get() << base;
        EXPECT_EQ(args.error(), 0);
        return program->kernel("ids");
    }

    // Members are destroyed in reverse order of declaration: the queue goes first and the context,
    // from which the others were made, goes last. Keep that order when adding a member.
    std::unique_ptr<qx::cl::Context> context;
    std::unique_ptr<Program> program;
    std::unique_ptr<Buffer> out;
    std::unique_ptr<CommandQueue> queue;
};

// Parses a whole "label: digits" log line; "START: 120" with label "START" skips 7 characters and
// gives 120. The EXPECTs do not stop a malformed line: substr throws if it is too short, and
// stoull throws if no number follows.
uint64_t numberAfter(const std::string& line, const std::string& label)
{
    EXPECT_EQ(line.rfind(label + ": ", 0), 0u) << line;
    const std::string digits = line.substr(label.size() + 2);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << line;
    return std::stoull(digits);
}

} // namespace

TEST_F(CommandQueueTest, BufferTransfersAndCopies)
{
    makeQueue(0);
    std::vector<int> values(16);
    std::iota(values.begin(), values.end(), 0);
    ASSERT_EQ(queue->write(out.get(), values.data()), CL_SUCCESS);
    EXPECT_EQ(readOut(), values);

    Buffer copy(context.get(), CL_MEM_READ_WRITE, 16 * sizeof(int));
    ASSERT_EQ(queue->copyBuffer(out.get(), &copy), CL_SUCCESS);
    std::vector<int> copied(16, -1);
    ASSERT_EQ(queue->read(&copy, copied.data()), CL_SUCCESS);
    EXPECT_EQ(copied, values);

    // Four ints from offset 2 to offset 10.
    ASSERT_EQ(queue->copyBuffer(out.get(), &copy, 2 * sizeof(int), 10 * sizeof(int), 4 * sizeof(int)),
              CL_SUCCESS);
    // Elements 10 to 13 of the copy now hold source elements 2 to 5. Before the partial copy
    // element 10 held 10, so a copy that did nothing would show.
    int part[4] = {0, 0, 0, 0};
    ASSERT_EQ(queue->readBuffer(&copy, CL_TRUE, 10 * sizeof(int), sizeof(part), part), CL_SUCCESS);
    EXPECT_EQ(part[0], 2);
    EXPECT_EQ(part[3], 5);

    // The write does not block, so this variable has to stay alive until finish() returns. The
    // byte offset of one int selects element 1.
    const int seven = 7;
    ASSERT_EQ(queue->writeBuffer(out.get(), CL_FALSE, sizeof(int), sizeof(int), &seven), CL_SUCCESS);
    ASSERT_EQ(queue->finish(), CL_SUCCESS);
    EXPECT_EQ(readOut()[1], 7);

    // With no size given, the copy covers the 64-byte source, which does not fit 16 bytes; the
    // call is refused instead of being shortened.
    Buffer small(context.get(), CL_MEM_READ_WRITE, 4 * sizeof(int));
    EXPECT_EQ(queue->copyBuffer(out.get(), &small), CL_INVALID_VALUE);
}

TEST_F(CommandQueueTest, ImageTransfersAndCopies)
{
    makeQueue(0);
    // Four channels of one byte make 4 bytes a pixel, so 3 by 2 pixels take 24 bytes. Values start
    // at 1, which keeps them apart from the zeroed read-back buffer.
    const cl_image_format format = {CL_RGBA, CL_UNSIGNED_INT8};
    std::vector<unsigned char> pixels(4 * 3 * 2);
    std::iota(pixels.begin(), pixels.end(), 1);

    qx::cl::Image2D image(context.get(), CL_MEM_READ_WRITE, format, 3, 2);
    ASSERT_EQ(queue->writeImage(&image, pixels.data()), CL_SUCCESS);
    std::vector<unsigned char> back(pixels.size(), 0);
    ASSERT_EQ(queue->readImage(&image, back.data()), CL_SUCCESS);
    EXPECT_EQ(back, pixels);

    qx::cl::Image2D copy(context.get(), CL_MEM_READ_WRITE, format, 3, 2);
    ASSERT_EQ(queue->copyImage(&image, &copy), CL_SUCCESS);
    // The buffer already holds the expected pixels from the previous read, so it is cleared to
    // make the next comparison mean something.
    std::fill(back.begin(), back.end(), 0);
    ASSERT_EQ(queue->readImage(&copy, CL_TRUE, back.data()), CL_SUCCESS);
    EXPECT_EQ(back, pixels);

    // The region is the destination's size, larger than this source.
    qx::cl::Image2D larger(context.get(), CL_MEM_READ_WRITE, format, 4, 2);
    EXPECT_NE(queue->copyImage(&image, &larger), CL_SUCCESS);

    // Host rows with a pitch of 16 bytes (4 bytes of padding after 3 pixels).
    std::vector<unsigned char> pitched(16 * 2, 0xEE);
    // Row 1 moves from bytes 12..23 to 16..27. The padding keeps 0xEE, a value absent from the
    // pixels, so a transfer that ignored the pitch would be noticed.
    for (int row = 0; row < 2; ++row)
        std::copy(pixels.begin() + row * 12, pixels.begin() + row * 12 + 12, pitched.begin() + row * 16);
    qx::cl::Image2D withPitch(context.get(), CL_MEM_READ_WRITE, format, 3, 2, 16);
    ASSERT_EQ(queue->writeImage(&withPitch, CL_TRUE, pitched.data()), CL_SUCCESS);
    std::fill(back.begin(), back.end(), 0);
    // This read is expected to return packed rows without the padding: the destination has room
    // for 24 bytes only.
    ASSERT_EQ(queue->readImage(&withPitch, back.data()), CL_SUCCESS);
    EXPECT_EQ(back, pixels);

    // Eight pixels of 4 bytes, 32 bytes in all.
    std::vector<unsigned char> volume(4 * 2 * 2 * 2);
    std::iota(volume.begin(), volume.end(), 3);
    qx::cl::Image3D image3d(context.get(), CL_MEM_READ_WRITE, format, 2, 2, 2);
    ASSERT_EQ(queue->writeImage(&image3d, volume.data()), CL_SUCCESS);
    std::vector<unsigned char> volumeBack(volume.size(), 0);
    ASSERT_EQ(queue->readImage(&image3d, CL_TRUE, volumeBack.data()), CL_SUCCESS);
    EXPECT_EQ(volumeBack, volume);
}

TEST_F(CommandQueueTest, LaunchesWithOffsetsAndDimensions)
{
    makeQueue(0);
    clearOut();
    // Global ids 5..8 written to 0..3.
    ASSERT_EQ(queue->enqueueKernelOffset(ids(5), WorkSize(5), WorkSize(4), WorkSize()), CL_SUCCESS);
    std::vector<int> values = readOut();
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(values[3], 8);
    // Only four items ran, so the fifth element keeps the cleared value.
    EXPECT_EQ(values[4], -1);

    // An offset of 0 dimensions launches like enqueueKernel.
    clearOut();
    ASSERT_EQ(queue->enqueueKernelOffset(ids(0), WorkSize(), WorkSize(3), WorkSize(1)), CL_SUCCESS);
    values = readOut();
    EXPECT_EQ(values[2], 2);
    EXPECT_EQ(values[3], -1);

    clearOut();
    ASSERT_EQ(queue->enqueueKernel(ids(0), WorkSize(8), WorkSize(4)), CL_SUCCESS);
    // Launches with the arguments that ids(0) bound just above, this time without giving a local
    // size.
    ASSERT_EQ(queue->enqueueKernelGlobal(program->kernel("ids"), WorkSize(8)), CL_SUCCESS);
    EXPECT_EQ(readOut()[7], 7);

    qx::cl::KernelArgs args(program->kernel("grid"));
    args << out.get();
    ASSERT_EQ(args.error(), 0);
    ASSERT_EQ(queue->enqueueKernel(program->kernel("grid"), WorkSize(4, 4), WorkSize(2, 2)), CL_SUCCESS);
    values = readOut();
    // Element 14 belongs to x = 2, y = 3, hence 3 * 100 + 2; swapped axes would give 203.
    EXPECT_EQ(values[4 * 3 + 2], 302);

    // A global size of 0 dimensions reaches OpenCL as work_dim 0.
    EXPECT_EQ(queue->enqueueKernel(program->kernel("grid"), WorkSize(), WorkSize()),
              CL_INVALID_WORK_DIMENSION);
    EXPECT_EQ(queue->flush(), CL_SUCCESS);
}

TEST_F(CommandQueueTest, ProfilingTimelineIsLoggedByFinish)
{
    // Two switches are needed: the OpenCL property makes the device record timestamps, and the
    // queue's own flag makes launches join the timeline.
    makeQueue(CL_QUEUE_PROFILING_ENABLE);
    queue->profiling = true;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(queue->enqueueKernel(ids(0), WorkSize(16), WorkSize()), CL_SUCCESS);
    ASSERT_EQ(queue->timeline.size(), 3u);
    // A failed launch adds nothing.
    EXPECT_NE(queue->enqueueKernel(program->kernel("ids"), WorkSize(), WorkSize()), CL_SUCCESS);
    EXPECT_EQ(queue->timeline.size(), 3u);
    // Neither flush nor an event launch touches the timeline.
    EXPECT_EQ(queue->flush(), CL_SUCCESS);
    // The caller owns the event it gets back and has to release it.
    cl_event event = nullptr;
    ASSERT_EQ(queue->enqueueKernelEvent(ids(0), WorkSize(16), WorkSize(), &event), CL_SUCCESS);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(qx::cl::clWaitForEvents(1, &event), CL_SUCCESS);
    EXPECT_EQ(qx::cl::clReleaseEvent(event), CL_SUCCESS);
    EXPECT_EQ(queue->timeline.size(), 3u);
    EXPECT_EQ(queue->finishCount, 0);

    // Capture begins after the launches, so the exact line count below covers finish() alone: one
    // header, six lines for each of three launches and one total, 20 in all.
    zo::ScopedLogCapture capture;
    ASSERT_EQ(queue->finish(), CL_SUCCESS);
    const std::vector<std::string> lines = capture.sink().lines();
    ASSERT_EQ(lines.size(), 1u + 3u * 6u + 1u);
    EXPECT_EQ(lines[0], "clFinish: 0");
    uint64_t total = 0;
    for (size_t k = 0; k < 3; ++k) {
        const size_t at = 1 + 6 * k;
        EXPECT_EQ(lines[at], "name: ids");
        numberAfter(lines[at + 1], "QUEUED");
        numberAfter(lines[at + 2], "SUBMIT");
        const uint64_t start = numberAfter(lines[at + 3], "START");
        const uint64_t end = numberAfter(lines[at + 4], "END");
        EXPECT_LE(start, end);
        EXPECT_EQ(numberAfter(lines[at + 5], "CALCTIME"), end - start);
        total += end - start;
    }
    EXPECT_EQ(lines.back(), "clFinishTime: " + std::to_string(total));
    EXPECT_TRUE(queue->timeline.empty());
    // The header prints the count as it was before this finish: 0 here, then 1 for the next call.
    EXPECT_EQ(queue->finishCount, 1);

    // A second finish finds an empty timeline.
    capture.sink().clear();
    ASSERT_EQ(queue->finish(), CL_SUCCESS);
    EXPECT_EQ(capture.sink().lines(), (std::vector<std::string>{"clFinish: 1", "clFinishTime: 0"}));
    EXPECT_EQ(queue->finishCount, 2);
}

TEST_F(CommandQueueTest, FinishWithoutProfilingLogsNothingAndKeepsTheTimeline)
{
    makeQueue(CL_QUEUE_PROFILING_ENABLE);
    queue->profiling = true;
    ASSERT_EQ(queue->enqueueKernelGlobal(ids(0), WorkSize(16)), CL_SUCCESS);
    // The queue keeps its OpenCL profiling property; only the recording of launches stops, so the
    // second launch is not added to the one already held.
    queue->profiling = false;
    ASSERT_EQ(queue->enqueueKernelGlobal(ids(0), WorkSize(16)), CL_SUCCESS);

    zo::ScopedLogCapture capture;
    ASSERT_EQ(queue->finish(), CL_SUCCESS);
    EXPECT_TRUE(capture.sink().lines().empty());
    EXPECT_EQ(queue->timeline.size(), 1u);
    EXPECT_EQ(queue->finishCount, 0);

    queue->profiling = true;
    ASSERT_EQ(queue->finish(), CL_SUCCESS);
    // The entry held since the first launch is logged now, at index 1 because the "clFinish"
    // header comes before it.
    EXPECT_EQ(fwtest::lineIndex(capture.sink().lines(), "name: ids"), 1);
}

TEST_F(CommandQueueTest, DeletingWaitsForTheQueue)
{
    makeQueue(0);
    clearOut();
    // Target of a non-blocking read, so it has to outlive the queue.
    std::vector<int> values(16, 0);
    ASSERT_EQ(queue->enqueueKernelGlobal(ids(0), WorkSize(16)), CL_SUCCESS);
    ASSERT_EQ(queue->readBuffer(out.get(), CL_FALSE, 0, 16 * sizeof(int), values.data()), CL_SUCCESS);
    // Profiled launches still pending are released with the queue.
    queue->profiling = true;
    ASSERT_EQ(queue->enqueueKernelGlobal(ids(0), WorkSize(16)), CL_SUCCESS);
    // No finish() comes before this. The value checked next can be relied on only if deleting the
    // queue waits for the read queued above.
    queue.reset();
    EXPECT_EQ(values[15], 15);
}

TEST(CommandQueue, CreationFailureRaises)
{
    REQUIRE_CONTEXT(context, 1);
    try {
        CommandQueue queue(context.get(), nullptr, 0);
        FAIL() << "no error";
    } catch (const qx::cl::Exception& e) {
        EXPECT_STREQ(e.text, "CL_INVALID_DEVICE");
    }
}

// openDevice opens the context of an index inside the list with a queue on
// its first device; the index at the end of the list is refused with the
// text the test base reports.
TEST(OpenDevice, TakesAnIndexInsideTheListOnly)
{
    REQUIRE_CONTEXT(first, 1);
    REQUIRE_CONTEXT(second, 1);
    // The list holds plain pointers; first and second keep ownership and must outlive it.
    const qx::cl::ContextList contexts = {first.get(), second.get()};
    const qx::cl::OpenedDevice last = qx::cl::openDevice(1, contexts);
    EXPECT_EQ(last.context, second.get());
    ASSERT_TRUE(last.queue);
    EXPECT_NE(last.queue->queue, nullptr);
    // Covers the index just past the two entries and one beyond it. ADD_FAILURE does not return,
    // so a wrong result for 2 still lets 3 be tried.
    for (const std::uint32_t index : {2u, 3u}) {
        try {
            qx::cl::openDevice(index, contexts);
            ADD_FAILURE() << "index " << index << " opened a device";
        } catch (const qx::cl::Exception& e) {
            EXPECT_STREQ(e.text, "ERROR_NO_CONTEXT") << index;
        }
    }
}

// A local-memory argument is a byte size without a value; a profiling queue
// keeps each launch's work sizes and records whole-buffer copies as well.
TEST(CommandQueueProfiling, LocalMemoryLaunchesAndCopiesJoinTheTimeline)
{
    REQUIRE_CONTEXT(context, 1);
    // Each item reads a scratch slot filled by another item of its group, so the barrier must come
    // between the store and the load.
    Program program(context.get(), "",
                    {"__kernel void reverse(__global int* data, __local int* scratch) {\n"
                     "  const int i = get_local_id(0), n = get_local_size(0);\n"
                     "  scratch[i] = data[get_global_id(0)];\n"
                     "  barrier(CLK_LOCAL_MEM_FENCE);\n"
                     "  data[get_global_id(0)] = scratch[n - 1 - i];\n"
                     "}\n"});
    std::vector<int> values(16);
    std::iota(values.begin(), values.end(), 0);
    Buffer data(context.get(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, 16 * sizeof(int), values.data());
    Buffer copy(context.get(), CL_MEM_READ_WRITE, 16 * sizeof(int));
    CommandQueue queue(context.get(), context->devices[0], CL_QUEUE_PROFILING_ENABLE);
    queue.profiling = true;

    qx::cl::KernelArgs args(program.kernel("reverse"));
    // Scratch space for 8 ints matches the local size of 8 in the launch below; a larger group
    // would index past it.
    args << &data << qx::cl::LocalMemory{8 * sizeof(int)};
    ASSERT_EQ(args.error(), CL_SUCCESS);
    ASSERT_EQ(queue.enqueueKernel(args.kernel, WorkSize(16), WorkSize(8)), CL_SUCCESS);
    ASSERT_EQ(queue.copyBuffer(&data, &copy), CL_SUCCESS);
    ASSERT_EQ(queue.timeline.size(), 2u);
    EXPECT_EQ(queue.timeline[0].name, "reverse");
    EXPECT_EQ(queue.timeline[0].global.toString(), "{16}");
    EXPECT_EQ(queue.timeline[0].local.toString(), "{8}");
    EXPECT_EQ(queue.timeline[1].name, "copyBuffer");
    // A copy has no work sizes, so its entry carries zero dimensions.
    EXPECT_EQ(queue.timeline[1].global.dims(), 0u);

    zo::ScopedLogCapture capture;
    ASSERT_EQ(queue.finish(), CL_SUCCESS);
    EXPECT_TRUE(capture.sink().contains("name: copyBuffer"));
    std::vector<int> reversed(16, -1);
    ASSERT_EQ(queue.read(&copy, reversed.data()), CL_SUCCESS);
    // The reversal stays within each group of 8: the first group, 0..7, begins with 7 and the
    // second, 8..15, begins with 15. The copy sees this because the queue runs its commands in
    // order.
    EXPECT_EQ(reversed[0], 7);
    EXPECT_EQ(reversed[8], 15);

    // A local argument of no size is refused by OpenCL.
    EXPECT_NE(program.kernel("reverse")->setArg(1, qx::cl::LocalMemory{0}), CL_SUCCESS);
}
