/*
 * Records kernel launches and buffer or image transfers as items and replays them in recorded
 * order on an OpenCL command queue. The add methods first count an item's pixels through `record`,
 * then store it. `flush` executes the items and keeps them, so it can be repeated; `clear` drops
 * them and resets the count. One file-local pool owns the queues and programs: `initQueuePool` has
 * to run before queues are created or looked up, and `releaseQueuePool` ends their life.
 */
#include "oclQueue.h"

#include "node.h"
#include "pixel_budget.h"

#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>

#include <cstdio>
#include <cstring>
#include <memory>

OClQueueItem::~OClQueueItem()
{
    if (event)
        qx::cl::clReleaseEvent(event);
}

// A null slot tells OpenCL to create no event. An item that is executed again gives back its old
// event first, since the new handle overwrites it and the old one would leak.
cl_event* OClQueueItem::eventSlot()
{
    if (!wantsEvent)
        return nullptr;
    if (event) {
        qx::cl::clReleaseEvent(event);
        event = nullptr;
    }
    return &event;
}

OClKernel::OClKernel(OClQueue* queue, qx::cl::Kernel* kernel, bool wantsEvent, const qx::cl::WorkSize& global,
                     const qx::cl::WorkSize& local)
    : OClQueueItem(wantsEvent), queue(queue), kernel(kernel), global(global), local(local)
{
}

void OClKernel::execute()
{
    qx::cl::KernelArgs binder(kernel);
    // Arguments are bound at each execution, not when the item is added, so a changed value takes
    // effect at the next flush.
    for (const Variant& arg : args) {
        if (const int* i = arg.get<int>())
            binder << static_cast<int32_t>(*i);
        else if (const float* f = arg.get<float>())
            binder << *f;
        else if (qx::cl::Buffer* const* b = arg.get<qx::cl::Buffer*>())
            binder << *b;
        else if (qx::cl::Image2D* const* image = arg.get<qx::cl::Image2D*>())
            binder << *image;
    }
    QX_CL_CHECK(binder.error());
    QX_CL_CHECK(qx::cl::clEnqueueNDRangeKernel(queue->handle, kernel->handle, global.dims(), nullptr,
                                               global.array(), local.array(), 0, nullptr, eventSlot()));
    queue->launches.launched(kernel->handle, global.dims(), nullptr, global.array(), local.array());
}

OClBuffer::OClBuffer(OClQueue* queue, qx::cl::Buffer* buffer, void* host, bool wantsEvent)
    : OClQueueItem(wantsEvent), queue(queue), buffer(buffer), bytes(buffer->size), host(host)
{
}

// The write does not block: the host memory must stay valid and unchanged until the command has
// completed.
void OClWriteBuffer::execute()
{
    QX_CL_CHECK(queue->launches.transfer(queue->handle, CL_FALSE, eventSlot(), [&](cl_event* event) {
        return qx::cl::clEnqueueWriteBuffer(queue->handle, buffer->mem, CL_FALSE, offset, bytes, host, 0,
                                            nullptr, event);
    }));
}

OClImage2D::OClImage2D(OClQueue* queue, qx::cl::Image2D* image, void* host, bool copy, bool wantsEvent)
    : OClQueueItem(wantsEvent), ownsCopy(copy), queue(queue), image(image), host(host)
{
    // With a private copy the caller may reuse its pixels at once. The copy takes 4 bytes a pixel,
    // so a 512 x 512 image needs 1048576 bytes. Without it, the item borrows the caller's pointer.
    if (copy) {
        const std::size_t bytes = image->width * image->height * 4;
        auto* own = new unsigned char[bytes];
        std::memcpy(own, host, bytes);
        this->host = own;
    }
}

OClImage2D::~OClImage2D()
{
    // The copy lives as long as the item, so the item must outlast the non-blocking write that
    // reads from it.
    if (ownsCopy)
        delete[] static_cast<unsigned char*>(host);
}

void OClWriteImage2D::execute()
{
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {image->width, image->height, 1};
    QX_CL_CHECK(queue->launches.transfer(queue->handle, CL_FALSE, eventSlot(), [&](cl_event* event) {
        return qx::cl::clEnqueueWriteImage(queue->handle, image->mem, CL_FALSE, origin, region,
                                           image->rowPitch, 0, host, 0, nullptr, event);
    }));
}

// A row pitch of 0 means tightly packed rows in host memory. The read does not block, so the
// pixels may be used only after the queue has been waited for.
void OClReadImage2D::execute()
{
    const std::size_t origin[3] = {0, 0, 0};
    const std::size_t region[3] = {image->width, image->height, 1};
    QX_CL_CHECK(queue->launches.transfer(queue->handle, CL_FALSE, eventSlot(), [&](cl_event* event) {
        return qx::cl::clEnqueueReadImage(queue->handle, image->mem, CL_FALSE, origin, region, 0, 0, host, 0,
                                          nullptr, event);
    }));
}

Queue::~Queue()
{
    clear();
}

void Queue::execute()
{
    // An item that throws ends the loop, and the items after it are not queued.
    for (const std::unique_ptr<QueueItem>& item : items)
        item->execute();
}

void Queue::clear()
{
    items.clear();
}

OClQueue::~OClQueue()
{
    // This body runs before the base destructor drops the items, so pending writes finish while
    // their pixel copies still exist. Errors go to `reportError` because an exception leaving a
    // destructor would end the program.
    if (!launches.abandoned())
        qx::cl::reportError(qx::cl::clFinish(handle), QX_SOURCE_FILE, __LINE__);
    qx::cl::reportError(qx::cl::clReleaseCommandQueue(handle), QX_SOURCE_FILE, __LINE__);
}

namespace {

// The budget pixels of a transfer of an RGBA image: one a pixel.
std::uint64_t imagePixels(const qx::cl::Image2D* image)
{
    return std::uint64_t(image->width) * image->height;
}

} // namespace

template <typename Describe> void OClQueue::record(std::uint64_t pixels, Describe what)
{
    // With a pool, the limit covers the sum over its queues, not this queue alone.
    const std::uint64_t recorded = hasQueuePool() ? poolRecordedPixels() : recorded_;
    // Subtracting avoids a sum that could wrap for a huge count. With a limit of 100 and 90
    // recorded, 10 more pass and 11 are refused. The refusal comes before the count changes or an
    // item is stored.
    if (pixels > kMaxRecordedPixels - recorded)
        throw SceneRefusal(what() + " (" + std::to_string(pixels) +
                           " pixels) takes the queues' work of one update past " +
                           std::to_string(kMaxRecordedPixels) + " pixels (" + std::to_string(recorded) +
                           " recorded before it)");
    recorded_ += pixels;
}

OClKernel& OClQueue::addKernel(qx::cl::Kernel* kernel, bool wantsEvent, const qx::cl::WorkSize& global,
                               const qx::cl::WorkSize& local)
{
    record(global.total(),
           [kernel] { return "the launch of " + (kernel ? kernel->name : std::string("no kernel")); });
    return add(std::make_unique<OClKernel>(this, kernel, wantsEvent, global, local));
}

OClWriteBuffer& OClQueue::addWriteBuffer(qx::cl::Buffer* buffer, void* host, bool wantsEvent)
{
    record(budgetPixelsOf(buffer->size), [] { return std::string("a buffer write"); });
    return add(std::make_unique<OClWriteBuffer>(this, buffer, host, wantsEvent));
}

OClWriteImage2D& OClQueue::addWriteImage(qx::cl::Image2D* image, void* host, bool copy, bool wantsEvent)
{
    // Counted before the item is made, so a refused picture is never copied.
    record(imagePixels(image), [] { return std::string("an image write"); });
    return add(std::make_unique<OClWriteImage2D>(this, image, host, copy, wantsEvent));
}

OClReadImage2D& OClQueue::addReadImage(qx::cl::Image2D* image, void* host, bool wantsEvent)
{
    record(imagePixels(image), [] { return std::string("an image read"); });
    return add(std::make_unique<OClReadImage2D>(this, image, host, wantsEvent));
}

void OClQueue::clear()
{
    Queue::clear();
    recorded_ = 0;
}

// `clFlush` submits the commands without waiting for them; `finish` does the waiting. On an OpenCL
// error, items queued before the failing one stay queued, and only the first error text is kept
// for `poolFirstError`.
bool OClQueue::flush()
{
    try {
        execute();
        QX_CL_CHECK(qx::cl::clFlush(handle));
        return true;
    } catch (const qx::cl::Exception& e) {
        std::fputs(e.text, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        if (firstError_.empty())
            firstError_ = e.text;
        return false;
    }
}

void OClQueue::finish()
{
    QX_CL_CHECK(launches.wait(handle));
}

// Nanoseconds from the start of the first item to the end of the last, gaps included: 1000 to 4500
// gives 3500. OpenCL has these times only for completed commands on a queue created with
// profiling.
std::int64_t EventSpan::elapsed() const
{
    if (!first->event || !last->event)
        throw qx::cl::Exception("an item of the span ran without an event", QX_SOURCE_FILE, __LINE__);
    cl_ulong start = 0, end = 0;
    QX_CL_CHECK(qx::cl::clGetEventProfilingInfo(first->event, CL_PROFILING_COMMAND_START, sizeof(start),
                                                &start, nullptr));
    QX_CL_CHECK(
        qx::cl::clGetEventProfilingInfo(last->event, CL_PROFILING_COMMAND_END, sizeof(end), &end, nullptr));
    return static_cast<std::int64_t>(end - start);
}

namespace {

struct QueuePool {
    qx::cl::Context* context = nullptr;
    std::vector<std::unique_ptr<OClQueue>> queues;
    std::vector<std::unique_ptr<qx::cl::Program>> programs;
};

std::unique_ptr<QueuePool>& thePool()
{
    static std::unique_ptr<QueuePool> pool;
    return pool;
}

QueuePool& pool()
{
    if (!thePool())
        throw qx::cl::Exception("no queue pool", QX_SOURCE_FILE, __LINE__);
    return *thePool();
}

} // namespace

void initQueuePool(const std::vector<qx::cl::Context*>& contexts)
{
    // A second call keeps the existing pool and ignores its contexts. The pool uses just the first
    // context and does not own it, so the context must outlive the pool.
    if (thePool())
        return;
    if (contexts.empty())
        throw qx::cl::Exception("a queue pool needs a context", QX_SOURCE_FILE, __LINE__);
    thePool().reset(new QueuePool);
    thePool()->context = contexts.front();
}

OClQueue* createQueue(bool profiling)
{
    QueuePool& p = pool();
    cl_int status = CL_SUCCESS;
    cl_command_queue handle = qx::cl::clCreateCommandQueue(
        p.context->handle, p.context->devices.at(0), profiling ? CL_QUEUE_PROFILING_ENABLE : 0, &status);
    // Checked before the handle is wrapped, so a failed creation never reaches the destructor that
    // finishes and releases it.
    QX_CL_CHECK(status);
    p.queues.push_back(std::make_unique<OClQueue>(handle));
    return p.queues.back().get();
}

OClQueue* queueAt(int index)
{
    QueuePool& p = pool();
    // Indices follow creation order. A bad index gives null, while a missing pool throws in
    // `pool()`.
    if (index < 0 || static_cast<std::size_t>(index) >= p.queues.size())
        return nullptr;
    return p.queues[static_cast<std::size_t>(index)].get();
}

int queueCount()
{
    return static_cast<int>(pool().queues.size());
}

qx::cl::Program* addPoolProgram(std::unique_ptr<qx::cl::Program> program)
{
    pool().programs.push_back(std::move(program));
    return pool().programs.back().get();
}

qx::cl::Context* poolContext()
{
    return pool().context;
}

bool hasQueuePool()
{
    return thePool() != nullptr;
}

std::string poolFirstError()
{
    // Searches in queue order, not in time: an error on queue 0 hides an earlier one on queue 1.
    for (const std::unique_ptr<OClQueue>& queue : pool().queues)
        if (!queue->firstError().empty())
            return queue->firstError();
    return std::string();
}

std::uint64_t poolRecordedPixels()
{
    std::uint64_t recorded = 0;
    for (const std::unique_ptr<OClQueue>& queue : pool().queues)
        recorded += queue->recordedPixels();
    return recorded;
}

void releaseQueuePool()
{
    // The pool is detached first, so `hasQueuePool` is already false during the teardown and a
    // second call returns at once. Programs and then queues go, newest first; pointers handed out
    // earlier by `addPoolProgram`, `createQueue` or `queueAt` are invalid afterwards.
    std::unique_ptr<QueuePool> released(thePool().release());
    if (!released)
        return;
    while (!released->programs.empty())
        released->programs.pop_back();
    while (!released->queues.empty())
        released->queues.pop_back();
}
