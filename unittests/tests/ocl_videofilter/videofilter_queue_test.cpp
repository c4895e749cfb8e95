// The video-processing test's deferred OpenCL queues on PoCL: recording,
// flushing (also twice and after a failing enqueue), argument binding, image
// and buffer transfers, profiled spans, the process-wide pool and a cancel
// during a kernel's compile. The kernels come from the assembled data folder.

#include "videofilter_cl_support.h"

#include <qcltest/slow_kernel.h>

#include <qx/cancel.h>
#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vftest;
using VideofilterQueue = PoolFixture;

// Exercises two queues of one pool, plain_ and profiled_, by recording items, flushing them and
// checking what reaches host memory, stdout and the pool's counters. Add calls only record;
// flush() hands the items to OpenCL in the order they were recorded, so the tests call finish()
// before they look at results. Items survive a flush and go with clear() or with the release of
// the pool. The first error and the count of recorded pixels are also visible through the pool, so
// work on one queue can show up in checks made on the other.
TEST_F(VideofilterQueue, PoolIndicesAndASecondInitKeepTheFirstContext)
{
    EXPECT_EQ(queueCount(), 2);
    EXPECT_EQ(queueAt(0), plain_);
    EXPECT_EQ(queueAt(1), profiled_);
    EXPECT_EQ(queueAt(-1), nullptr);
    EXPECT_EQ(queueAt(queueCount()), nullptr);

    qx::cl::Context* first = poolContext();
    // The second init takes nothing over from this list: the pool keeps its first context, so
    // these stay with the test, which deletes them below.
    std::vector<qx::cl::Context*> other = singleDeviceContexts();
    ASSERT_FALSE(other.empty());
    initQueuePool(other);
    EXPECT_EQ(poolContext(), first);
    EXPECT_EQ(queueCount(), 2);
    for (qx::cl::Context* context : other)
        delete context;
}

TEST_F(VideofilterQueue, CopiedWriteSurvivesTheCallerAndStringArgumentsAreSkipped)
{
    const std::size_t w = 37, h = 23;
    qx::cl::Image2D *a = image(w, h), *b = image(w, h), *out = image(w, h);
    std::vector<std::uint8_t> pixelsA = pattern(w, h, 1);
    // Kept because pixelsA is wiped before the flush; the expected values need the pixels as they
    // were when recorded.
    const std::vector<std::uint8_t> originalA = pixelsA;
    std::vector<std::uint8_t> pixelsB = pattern(w, h, 2);
    std::vector<std::uint8_t> result(w * h * 4, 0);

    plain_->addWriteImage(a, pixelsA.data(), true, false);
    // The write was recorded with the copy flag set, so wiping the source before the flush must
    // not matter. The write of b below has the flag off, so pixelsB has to stay alive and
    // unchanged until finish().
    std::fill(pixelsA.begin(), pixelsA.end(), 0);
    plain_->addWriteImage(b, pixelsB.data(), false, false);
    // The string takes no argument index, so a, b, out and 0.25f bind to 0, 1, 2 and 3. If it were
    // counted, b would land on index 2 and the launch would fail.
    plain_->addKernel(mix_, false, qx::cl::WorkSize(w, h))
        .addArg(a)
        .addArg(std::string("not an argument"))
        .addArg(b)
        .addArg(out)
        .addArg(0.25f);
    plain_->addReadImage(out, result.data(), false);
    EXPECT_TRUE(plain_->flush());
    plain_->finish();
    plain_->clear();

    for (std::size_t i = 0; i < result.size(); ++i) {
        // A linear mix of the two inputs: bytes 100 and 200 at 0.25 give 100 + 100 * 0.25 = 125.
        // The tolerance of one step allows for rounding to 8 bits.
        const float expected = originalA[i] + (pixelsB[i] - float(originalA[i])) * 0.25f;
        ASSERT_LE(std::fabs(result[i] - expected), 1.0f) << "byte " << i;
    }
    EXPECT_TRUE(plain_->firstError().empty());
}

TEST_F(VideofilterQueue, FailingEnqueuePrintsStopsAndKeepsTheFirstError)
{
    const std::size_t w = 8, h = 4;
    qx::cl::Image2D *a = image(w, h), *out = image(w, h);
    std::vector<std::uint8_t> pixels = pattern(w, h, 3);
    // The 7s are a marker: a has been written with other pixels by the time the read would run, so
    // a read that still ran would overwrite them.
    std::vector<std::uint8_t> result(w * h * 4, 7);

    plain_->addWriteImage(a, pixels.data(), true, false);
    // Index 0 of this kernel takes an image, so the size of a float does not match the handle
    // expected there. The write recorded before it is still valid; the failure comes from the
    // launch.
    plain_->addKernel(mix_, false, qx::cl::WorkSize(w, h)).addArg(1.0f).addArg(a).addArg(out).addArg(0.5f);
    plain_->addReadImage(a, result.data(), false);

    testing::internal::CaptureStdout();
    // A failing enqueue is reported in three ways: flush() returns false, the error's name goes to
    // stdout on a line of its own, and the queue and the pool both remember it.
    EXPECT_FALSE(plain_->flush());
    const std::string printed = testing::internal::GetCapturedStdout();
    plain_->finish();
    EXPECT_EQ(printed, "CL_INVALID_ARG_SIZE\n");
    EXPECT_EQ(plain_->firstError(), "CL_INVALID_ARG_SIZE");
    EXPECT_EQ(poolFirstError(), "CL_INVALID_ARG_SIZE");
    EXPECT_EQ(result, std::vector<std::uint8_t>(w * h * 4, 7)) << "the read after the failure ran";

    // The first error stays when a later flush fails otherwise.
    plain_->clear();
    // An empty work size makes the launch fail for another reason than the argument size. Only the
    // CL_INVALID_ prefix is checked, together with the text being different from the first, so the
    // test does not depend on the exact code.
    plain_->addKernel(mix_, false, qx::cl::WorkSize()).addArg(a).addArg(a).addArg(out).addArg(0.5f);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(plain_->flush());
    const std::string second = testing::internal::GetCapturedStdout();
    EXPECT_NE(second, printed);
    EXPECT_EQ(second.rfind("CL_INVALID_", 0), 0u) << second;
    EXPECT_EQ(plain_->firstError(), "CL_INVALID_ARG_SIZE");
}

TEST_F(VideofilterQueue, SecondFlushRunsTheItemsAgain)
{
    const std::size_t w = 4, h = 2;
    qx::cl::Image2D* a = image(w, h);
    std::vector<std::uint8_t> pixels = pattern(w, h, 4);
    std::vector<std::uint8_t> result(w * h * 4, 0);
    qx::cl::Buffer buffer(poolContext(), CL_MEM_READ_WRITE, 16, nullptr);
    std::vector<std::uint8_t> bytes(16, 1);

    plain_->addWriteImage(a, pixels.data(), false, false);
    plain_->addReadImage(a, result.data(), false);
    plain_->addWriteBuffer(&buffer, bytes.data(), false);
    ASSERT_TRUE(plain_->flush());
    plain_->finish();
    EXPECT_EQ(result, pixels);

    const std::vector<std::uint8_t> next = pattern(w, h, 5);
    // Overwriting in place keeps the address the items recorded, so the second flush picks up the
    // new bytes without anything being recorded again.
    std::copy(next.begin(), next.end(), pixels.begin()); // the items keep the pointers
    std::fill(bytes.begin(), bytes.end(), 9);
    ASSERT_TRUE(plain_->flush());
    plain_->finish();
    EXPECT_EQ(result, pixels);
    std::vector<std::uint8_t> back(16, 0);
    // The buffer has no recorded read, so it is fetched directly; CL_TRUE blocks until back is
    // filled.
    ASSERT_EQ(qx::cl::clEnqueueReadBuffer(plain_->handle, buffer.mem, CL_TRUE, 0, 16, back.data(), 0, nullptr,
                                          nullptr),
              CL_SUCCESS);
    EXPECT_EQ(back, bytes);
    plain_->clear();
    EXPECT_TRUE(plain_->items.empty());
}

TEST_F(VideofilterQueue, EventSpanOfProfiledItems)
{
    const std::size_t w = 64, h = 64;
    qx::cl::Image2D *a = image(w, h), *out = image(w, h);
    // The second parameter asks for an event on the launch. The reference stays usable while more
    // items are added, because the queue holds each item through a pointer, but it must not be
    // used after clear().
    OClKernel& first =
        profiled_->addKernel(mix_, true, qx::cl::WorkSize(w, h)).addArg(a).addArg(a).addArg(out).addArg(0.5f);
    profiled_->addKernel(mix_, false, qx::cl::WorkSize(w, h)).addArg(out).addArg(a).addArg(out).addArg(0.5f);
    OClKernel& last =
        profiled_->addKernel(mix_, true, qx::cl::WorkSize(w, h)).addArg(out).addArg(a).addArg(a).addArg(0.5f);
    ASSERT_TRUE(profiled_->flush());
    profiled_->finish();
    EXPECT_GT(EventSpan(&first, &last).elapsed(), 0);
    // A span from an item to itself covers just that launch and may round down to zero, hence GE
    // here and GT above.
    EXPECT_GE(EventSpan(&first, &first).elapsed(), 0);

    // Item 1 is the launch recorded with false, so it has no event to take times from and
    // elapsed() must throw instead of returning a number.
    auto* withoutEvent = static_cast<OClQueueItem*>(profiled_->items[1].get());
    EXPECT_THROW(EventSpan(&first, withoutEvent).elapsed(), qx::cl::Exception);
}

// What the pool's queues record between clears covers at most
// kMaxRecordedPixels together: a launch its work items, a transfer its bytes
// in pixels of 4 (rounded up). With the other queue holding the rest, an
// item that fits exactly is recorded; one pixel less room refuses it,
// naming it, and records nothing. A clear gives its queue's count back.
TEST_F(VideofilterQueue, TheQueuesRecordAtMostTheirBoundOfPixelsBetweenClears)
{
    qx::cl::Image2D* picture = image(9, 7);
    // 250 bytes make 62.5 pixels, which rounds up to 63, the same count as the 9 x 7 picture. This
    // lets all the cases share one expected size and tests the rounding as well.
    qx::cl::Buffer buffer(poolContext(), CL_MEM_READ_WRITE, 250, nullptr);
    std::vector<std::uint8_t> host(9 * 7 * 4);
    const struct {
        const char* item;
        std::uint64_t pixels;
        std::function<void()> add;
    } cases[] = {
        {"the launch of mixKernel", 63, [&] { plain_->addKernel(mix_, false, qx::cl::WorkSize(9, 7)); }},
        {"a buffer write", 63, [&] { plain_->addWriteBuffer(&buffer, host.data(), false); }},
        {"an image write", 63, [&] { plain_->addWriteImage(picture, host.data(), true, false); }},
        {"an image read", 63, [&] { plain_->addReadImage(picture, host.data(), false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // With 63 pixels of room the item just fits; with 62 it would end one pixel past the
        // bound.
        for (const std::uint64_t room : {c.pixels, c.pixels - 1}) {
            // This launch is only recorded and never flushed, so it needs no arguments and its
            // huge work size costs nothing.
            profiled_->addKernel(mix_, false, qx::cl::WorkSize(kMaxRecordedPixels - room));
            try {
                c.add();
                // Reached only when the item was accepted, so it fails if the smaller room let the
                // item in. The check at the start of the handler does the same for a refusal that
                // came too early.
                EXPECT_EQ(c.pixels, room);
                EXPECT_EQ(kMaxRecordedPixels, poolRecordedPixels());
            } catch (const SceneRefusal& e) {
                EXPECT_EQ(c.pixels - 1, room);
                EXPECT_EQ(std::string(c.item) + " (" + std::to_string(c.pixels) +
                              " pixels) takes the queues' work of one update past " +
                              std::to_string(kMaxRecordedPixels) + " pixels (" +
                              std::to_string(kMaxRecordedPixels - room) + " recorded before it)",
                          e.what());
                EXPECT_TRUE(plain_->items.empty());
                EXPECT_EQ(kMaxRecordedPixels - room, poolRecordedPixels());
            }
            plain_->clear();
            // Clearing plain_ returns only its own share; what profiled_ recorded stays counted
            // until that queue is cleared too.
            EXPECT_EQ(kMaxRecordedPixels - room, poolRecordedPixels());
            profiled_->clear();
            EXPECT_EQ(0u, poolRecordedPixels());
        }
    }
}

TEST_F(VideofilterQueue, ReleaseWithRecordedItemsAndWithoutAPool)
{
    qx::cl::Image2D* a = image(4, 4);
    std::vector<std::uint8_t> pixels = pattern(4, 4, 6);
    plain_->addWriteImage(a, pixels.data(), true, false);
    // No finish() follows, so the write may still be under way when the pool is released.
    ASSERT_TRUE(plain_->flush());
    // Queues are finished before they are released; items go with them.
    releaseQueuePool();
    EXPECT_FALSE(hasQueuePool());
    EXPECT_THROW(queueCount(), qx::cl::Exception);
    EXPECT_THROW(createQueue(false), qx::cl::Exception);
    releaseQueuePool(); // nothing left to release

    // The same contexts can serve a second pool, which starts without queues: those of the first
    // pool do not come back.
    initQueuePool(contexts_);
    EXPECT_EQ(queueCount(), 0);
    EXPECT_EQ(queueAt(0), nullptr);
}

// A cancelled test's flush stops before an image read queued behind a
// kernel's first launch, which still compiles; the queue is released
// without waiting for it, and the host memory is never written.
TEST_F(VideofilterQueue, ACancelStopsTheFlushBeforeAReadBehindAFirstLaunch)
{
    qx::cl::Program* slow = addPoolProgram(std::make_unique<qx::cl::Program>(
        poolContext(), "", std::vector<std::string>{qcltest::slowKernelSource()}));
    qx::cl::Buffer words(poolContext(), CL_MEM_READ_WRITE, 1024 * sizeof(std::uint32_t));
    qx::cl::Image2D* picture = image(16, 16);
    // 0xab marks untouched memory, so a read that ran late would show in the count at the end.
    std::vector<std::uint8_t> host(16 * 16 * 4, 0xab);
    OClKernel& launch =
        plain_->addKernel(slow->kernel("churn"), true, qx::cl::WorkSize(1024), qx::cl::WorkSize(64))
            .addArg(&words);
    plain_->addReadImage(picture, host.data(), false);

    // The flag is set before the flush begins, so the flush meets the cancel while working through
    // its items and not at some random moment.
    std::atomic<bool> cancelled{true};
    {
        const qx::CancelScope scope(cancelled);
        EXPECT_THROW(plain_->flush(), qx::Cancelled);
    }
    cl_event event = launch.event;
    ASSERT_NE(event, nullptr);
    // Releasing the pool drops the items together with their event. The extra reference keeps the
    // handle valid for the status checks afterwards and is given back below.
    ASSERT_EQ(qx::cl::clRetainEvent(event), CL_SUCCESS);
    const auto status = [&] {
        cl_int value = CL_QUEUED;
        qx::cl::clGetEventInfo(event, CL_EVENT_COMMAND_EXECUTION_STATUS, sizeof(value), &value, nullptr);
        return value;
    };
    EXPECT_NE(status(), CL_COMPLETE);
    releaseQueuePool();
    // Still not complete right after the release, which shows that the release did not wait for
    // the launch.
    EXPECT_NE(status(), CL_COMPLETE);
    // Waiting here lets the launch end before the local buffer words goes out of scope and before
    // the host bytes are counted.
    EXPECT_EQ(qx::cl::clWaitForEvents(1, &event), CL_SUCCESS);
    qx::cl::clReleaseEvent(event);
    EXPECT_EQ(std::count(host.begin(), host.end(), 0xab), std::ptrdiff_t(host.size()));
}
