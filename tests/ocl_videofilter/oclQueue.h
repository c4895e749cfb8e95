#pragma once
// Deferred OpenCL queues of the video-processing test.
//
// Nodes record work (kernel launches, buffer and image writes, image reads)
// as items of an `OClQueue`; `flush` later turns every recorded item into an
// OpenCL command in insertion order and flushes the command queue. Items stay
// recorded until `clear`, so a second flush runs them again. An item belongs
// to its queue from its creation.
//
// A flush that meets a failing enqueue prints the OpenCL error name on
// standard output, enqueues nothing after it, skips clFlush and keeps the
// first error (`firstError`), so that the test can report the dropped work
// as a failure. Every other checked call raises qx::cl::Exception.
// Destructors log failures and never throw.
//
// A test's cancel ends the queue's waits for a kernel's first launch at new
// work sizes, which may be compiled first (qx/cl/device_wait.h): in finish,
// and in the wait that a transfer of host memory makes after such a launch.
// Such a wait throws qx::Cancelled; the queue's device work then runs on,
// and the queue is released without waiting for it.
//
// The process-wide pool holds the test's command queues (index = creation
// order) and its built programs; it belongs to one test at a time. All
// OpenCL calls go through the loader's table.
//
// What the pool's queues hold recorded together, from their last clear
// (the test clears them after every update), is bounded: a launch counts
// its work items, a transfer its bytes as budget pixels of 4 bytes
// (kBytesPerBudgetPixel), and an item that would take the count past
// kMaxRecordedPixels raises SceneRefusal (node.h) naming it, recorded not.

#include "variant.h"

#include <qx/cl/device_wait.h>
#include <qx/cl/opencl.h>
#include <qx/cl/worksize.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx {
namespace cl {
class Context;
class Kernel;
class Program;
} // namespace cl
} // namespace qx

class OClQueue;

// The pixels one update may cover on all queues together. The data folder's
// scene records at most 5,263,360 (its pass of five transforms of 1024 x
// 1024).
const std::uint64_t kMaxRecordedPixels = std::uint64_t(1) << 25;

class QueueItem {
public:
    virtual ~QueueItem() = default;
    virtual void execute() = 0;
};

class OClQueueItem : public QueueItem {
public:
    explicit OClQueueItem(bool wantsEvent) : wantsEvent(wantsEvent) {}
    // Releases the event, unchecked.
    ~OClQueueItem() override;
    OClQueueItem(const OClQueueItem&) = delete;
    OClQueueItem& operator=(const OClQueueItem&) = delete;

    bool wantsEvent;
    cl_event event = nullptr;

protected:
    // The event slot to pass to an enqueue: null without the flag; a previous
    // run's event is released first.
    cl_event* eventSlot();
};

class OClKernel : public OClQueueItem {
public:
    OClKernel(OClQueue* queue, qx::cl::Kernel* kernel, bool wantsEvent, const qx::cl::WorkSize& global,
              const qx::cl::WorkSize& local);

    // Appends one argument. Only int, float, buffer and image values take an
    // argument number when bound; others are skipped.
    template <typename T> OClKernel& addArg(T value)
    {
        args.push_back(makeVariant<T>(value));
        return *this;
    }
    void execute() override;

    OClQueue* queue;
    qx::cl::Kernel* kernel;
    qx::cl::WorkSize global;
    qx::cl::WorkSize local;
    std::vector<Variant> args;
};

class OClBuffer : public OClQueueItem {
public:
    OClBuffer(OClQueue* queue, qx::cl::Buffer* buffer, void* host, bool wantsEvent);

    OClQueue* queue;
    qx::cl::Buffer* buffer;
    std::size_t bytes;
    std::size_t offset = 0;
    void* host;
};

class OClWriteBuffer : public OClBuffer {
public:
    using OClBuffer::OClBuffer;
    void execute() override;
};

class OClImage2D : public OClQueueItem {
public:
    // With copy the item keeps its own copy of width x height x 4 bytes.
    OClImage2D(OClQueue* queue, qx::cl::Image2D* image, void* host, bool copy, bool wantsEvent);
    ~OClImage2D() override;

    bool ownsCopy;
    OClQueue* queue;
    qx::cl::Image2D* image;
    void* host;
};

class OClWriteImage2D : public OClImage2D {
public:
    using OClImage2D::OClImage2D;
    void execute() override;
};

class OClReadImage2D : public OClImage2D {
public:
    OClReadImage2D(OClQueue* queue, qx::cl::Image2D* image, void* host, bool wantsEvent)
        : OClImage2D(queue, image, host, false, wantsEvent)
    {
    }
    void execute() override;
};

class Queue {
public:
    Queue() = default;
    virtual ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Runs every item in insertion order.
    virtual void execute();
    virtual void clear();
    // Appends the item and returns it.
    template <typename T> T& add(std::unique_ptr<T> item)
    {
        T& added = *item;
        items.push_back(std::move(item));
        return added;
    }

    std::vector<std::unique_ptr<QueueItem>> items;
};

class OClQueue : public Queue {
public:
    // Takes the command queue handle.
    explicit OClQueue(cl_command_queue handle) : handle(handle) {}
    // Finishes (unless a cancel ended a wait) and releases the command queue
    // (failures logged), then deletes the items.
    ~OClQueue() override;

    OClKernel& addKernel(qx::cl::Kernel* kernel, bool wantsEvent, const qx::cl::WorkSize& global,
                         const qx::cl::WorkSize& local = qx::cl::WorkSize::nullRange);
    OClWriteBuffer& addWriteBuffer(qx::cl::Buffer* buffer, void* host, bool wantsEvent);
    OClWriteImage2D& addWriteImage(qx::cl::Image2D* image, void* host, bool copy, bool wantsEvent);
    OClReadImage2D& addReadImage(qx::cl::Image2D* image, void* host, bool wantsEvent);

    // Returns whether every item was enqueued (see the header's contract).
    bool flush();
    void finish();
    // Deletes the items and their count of recorded pixels.
    void clear() override;
    // The pixels of the items recorded since the last clear.
    std::uint64_t recordedPixels() const { return recorded_; }

    // The error name of this queue's first failed flush, empty when none.
    const std::string& firstError() const { return firstError_; }

    cl_command_queue handle;
    // The launches and host transfers since the last complete wait.
    qx::cl::LaunchLog launches;

private:
    // Counts pixels within kMaxRecordedPixels of the pool's queues together;
    // what() describes the item, and is called only for the refusal.
    template <typename Describe> void record(std::uint64_t pixels, Describe what);

    std::string firstError_;
    std::uint64_t recorded_ = 0;
};

// The span between two items that ran with events on a profiling queue.
class EventSpan {
public:
    EventSpan(OClQueueItem* first, OClQueueItem* last) : first(first), last(last) {}
    // Nanoseconds from the first item's start to the last item's end
    // (negative when the end precedes the start); checked.
    std::int64_t elapsed() const;

    OClQueueItem* first;
    OClQueueItem* last;
};

// The pool. All but initQueuePool and releaseQueuePool need a pool; without
// one they raise qx::cl::Exception.
void initQueuePool(const std::vector<qx::cl::Context*>& contexts);
OClQueue* createQueue(bool profiling);
OClQueue* queueAt(int index);
int queueCount();
// Hands the program to the pool and returns it.
qx::cl::Program* addPoolProgram(std::unique_ptr<qx::cl::Program> program);
qx::cl::Context* poolContext();
// Deletes the programs, then the queues, newest first, then the pool.
void releaseQueuePool();
bool hasQueuePool();
// The first flush error of the pool's queues in index order, empty when none.
std::string poolFirstError();
// The pixels the pool's queues hold recorded together.
std::uint64_t poolRecordedPixels();
