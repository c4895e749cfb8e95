/*
 * Wraps an OpenCL command queue for buffer and image transfers, copies and kernel launches. Reads
 * and writes are handed to launches_.transfer as callables that take the event pointer, while
 * copies go straight to OpenCL. Kernel launches pass through noteLaunch, which logs successful
 * ones in launches_. With profiling on, launches other than enqueueKernelEvent also put an event
 * into timeline, and finish turns the timed entries into log lines after waiting.
 */
#include <qx/cl/commandqueue.h>

#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>

#include <zo/format.h>
#include <zo/log.h>

namespace qx {
namespace cl {

namespace {

void logInfo(const std::string& text)
{
    zo::log::Logger::log(zo::log::kInfo, text);
}

} // namespace

// profiling starts false and is not derived from properties. Timing needs a queue created with
// CL_QUEUE_PROFILING_ENABLE, so the flag and the property have to be set together.
CommandQueue::CommandQueue(Context* context_, cl_device_id device, cl_command_queue_properties properties)
    : queue(nullptr), context(context_), profiling(false), finishCount(0)
{
    cl_int error = CL_SUCCESS;
    cl_command_queue created = clCreateCommandQueue(context->handle, device, properties, &error);
    QX_CL_CHECK(error);
    queue = created;
}

CommandQueue::~CommandQueue()
{
    if (!queue)
        return;
    // Waits for outstanding work unless the launch log is marked abandoned; the remaining events
    // and the queue are released in both cases.
    if (!launches_.abandoned())
        reportError(clFinish(queue), QX_SOURCE_FILE, __LINE__);
    // Launches not yet collected by finish still own their events.
    for (TimeLineData& entry : timeline) {
        if (entry.event)
            clReleaseEvent(entry.event);
    }
    timeline.clear();
    reportError(clReleaseCommandQueue(queue), QX_SOURCE_FILE, __LINE__);
}

// With blocking false, OpenCL may read data after this returns, so the memory must stay valid and
// unchanged until the command has completed. offset and size are in bytes.
cl_int CommandQueue::writeBuffer(Buffer* buffer, cl_bool blocking, size_t offset, size_t size,
                                 const void* data)
{
    return launches_.transfer(queue, blocking, nullptr, [&](cl_event* event) {
        return clEnqueueWriteBuffer(queue, buffer->mem, blocking, offset, size, data, 0, nullptr, event);
    });
}

cl_int CommandQueue::write(Buffer* buffer, const void* data)
{
    return writeBuffer(buffer, CL_TRUE, 0, buffer->size, data);
}

// After a non-blocking read, data has no dependable contents before the command completes, and it
// must not be freed until then.
cl_int CommandQueue::readBuffer(Buffer* buffer, cl_bool blocking, size_t offset, size_t size, void* data)
{
    return launches_.transfer(queue, blocking, nullptr, [&](cl_event* event) {
        return clEnqueueReadBuffer(queue, buffer->mem, blocking, offset, size, data, 0, nullptr, event);
    });
}

cl_int CommandQueue::read(Buffer* buffer, void* data)
{
    return readBuffer(buffer, CL_TRUE, 0, buffer->size, data);
}

// The source size decides the length, so the destination must hold at least source->size bytes.
// The call just enqueues; its return does not mean that the copy is done.
cl_int CommandQueue::copyBuffer(Buffer* source, Buffer* destination)
{
    if (!profiling)
        return clEnqueueCopyBuffer(queue, source->mem, destination->mem, 0, 0, source->size, 0, nullptr,
                                   nullptr);
    TimeLineData entry;
    entry.name = "copyBuffer";
    const cl_int status = clEnqueueCopyBuffer(queue, source->mem, destination->mem, 0, 0, source->size, 0,
                                              nullptr, &entry.event);
    if (status == CL_SUCCESS)
        timeline.push_back(entry);
    return status;
}

// This overload does not enter the timeline, even with profiling on.
cl_int CommandQueue::copyBuffer(Buffer* source, Buffer* destination, size_t sourceOffset,
                                size_t destinationOffset, size_t size)
{
    return clEnqueueCopyBuffer(queue, source->mem, destination->mem, sourceOffset, destinationOffset, size, 0,
                               nullptr, nullptr);
}

cl_int CommandQueue::readImage(Image2D* image, cl_bool blocking, void* data)
{
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {image->width, image->height, 1};
    return launches_.transfer(queue, blocking, nullptr, [&](cl_event* event) {
        // Zero pitches mean tightly packed rows: a 100 by 50 image of 4-byte pixels fills 20000
        // bytes of data.
        return clEnqueueReadImage(queue, image->mem, blocking, origin, region, 0, 0, data, 0, nullptr, event);
    });
}

cl_int CommandQueue::readImage(Image2D* image, void* data)
{
    return readImage(image, CL_TRUE, data);
}

cl_int CommandQueue::readImage(Image3D* image, cl_bool blocking, void* data)
{
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {image->width, image->height, image->depth};
    return launches_.transfer(queue, blocking, nullptr, [&](cl_event* event) {
        return clEnqueueReadImage(queue, image->mem, blocking, origin, region, 0, 0, data, 0, nullptr, event);
    });
}

cl_int CommandQueue::readImage(Image3D* image, void* data)
{
    return readImage(image, CL_TRUE, data);
}

cl_int CommandQueue::writeImage(Image2D* image, cl_bool blocking, const void* data)
{
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {image->width, image->height, 1};
    return launches_.transfer(queue, blocking, nullptr, [&](cl_event* event) {
        // Unlike the read, this takes the row spacing of data from the image, so padded source
        // rows are possible.
        return clEnqueueWriteImage(queue, image->mem, blocking, origin, region, image->rowPitch, 0, data, 0,
                                   nullptr, event);
    });
}

cl_int CommandQueue::writeImage(Image2D* image, const void* data)
{
    return writeImage(image, CL_TRUE, data);
}

cl_int CommandQueue::writeImage(Image3D* image, cl_bool blocking, const void* data)
{
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {image->width, image->height, image->depth};
    return launches_.transfer(queue, blocking, nullptr, [&](cl_event* event) {
        return clEnqueueWriteImage(queue, image->mem, blocking, origin, region, image->rowPitch,
                                   image->slicePitch, data, 0, nullptr, event);
    });
}

cl_int CommandQueue::writeImage(Image3D* image, const void* data)
{
    return writeImage(image, CL_TRUE, data);
}

// The destination sets the region, so the source must be at least as large in both directions.
cl_int CommandQueue::copyImage(Image2D* source, Image2D* destination)
{
    const size_t origin[3] = {0, 0, 0};
    const size_t region[3] = {destination->width, destination->height, 1};
    return clEnqueueCopyImage(queue, source->mem, destination->mem, origin, origin, region, 0, nullptr,
                              nullptr);
}

// Passes status through unchanged, so an enqueue call can be wrapped in it. Rejected launches are
// not logged; offset may be null, meaning a start at zero.
cl_int CommandQueue::noteLaunch(cl_int status, Kernel* kernel, const size_t* offset, const WorkSize& global,
                                const WorkSize& local)
{
    if (status == CL_SUCCESS)
        launches_.launched(kernel->handle, global.dimensions, offset, global.array(), local.array());
    return status;
}

// The event handle is copied into timeline, which then owns its one reference until finish or the
// destructor releases it. profiled marks the entry as one whose times finish has to fetch.
cl_int CommandQueue::launchProfiled(Kernel* kernel, const size_t* offset, const WorkSize& global,
                                    const WorkSize& local)
{
    TimeLineData entry;
    entry.profiled = true;
    entry.name = kernel->name;
    entry.global = global;
    entry.local = local;
    const cl_int status = clEnqueueNDRangeKernel(queue, kernel->handle, global.dimensions, offset,
                                                 global.array(), local.array(), 0, nullptr, &entry.event);
    if (status == CL_SUCCESS)
        timeline.push_back(entry);
    return noteLaunch(status, kernel, offset, global, local);
}

// Without profiling a launch is one OpenCL call and a note in the launch log.
cl_int CommandQueue::enqueueKernel(Kernel* kernel, const WorkSize& global, const WorkSize& local)
{
    if (!profiling)
        return noteLaunch(clEnqueueNDRangeKernel(queue, kernel->handle, global.dimensions, nullptr,
                                                 global.array(), local.array(), 0, nullptr, nullptr),
                          kernel, nullptr, global, local);
    return launchProfiled(kernel, nullptr, global, local);
}

// A null local size lets OpenCL choose the work-group size; the log receives nullRange for it.
cl_int CommandQueue::enqueueKernelGlobal(Kernel* kernel, const WorkSize& global)
{
    if (!profiling)
        return noteLaunch(clEnqueueNDRangeKernel(queue, kernel->handle, global.dimensions, nullptr,
                                                 global.array(), nullptr, 0, nullptr, nullptr),
                          kernel, nullptr, global, WorkSize::nullRange);
    return launchProfiled(kernel, nullptr, global, WorkSize::nullRange);
}

// OpenCL takes the dimension count from global for all three sizes, so offset and local need as
// many dimensions.
cl_int CommandQueue::enqueueKernelOffset(Kernel* kernel, const WorkSize& offset, const WorkSize& global,
                                         const WorkSize& local)
{
    if (!profiling)
        return noteLaunch(clEnqueueNDRangeKernel(queue, kernel->handle, global.dimensions, offset.array(),
                                                 global.array(), local.array(), 0, nullptr, nullptr),
                          kernel, offset.array(), global, local);
    return launchProfiled(kernel, offset.array(), global, local);
}

// Bypasses the timeline even with profiling on. The event belongs to the caller, who has to
// release it.
cl_int CommandQueue::enqueueKernelEvent(Kernel* kernel, const WorkSize& global, const WorkSize& local,
                                        cl_event* event)
{
    return noteLaunch(clEnqueueNDRangeKernel(queue, kernel->handle, global.dimensions, nullptr,
                                             global.array(), local.array(), 0, nullptr, event),
                      kernel, nullptr, global, local);
}

cl_int CommandQueue::wait()
{
    return launches_.wait(queue);
}

cl_int CommandQueue::finish()
{
    // The wait comes first because OpenCL gives profiling times for completed commands.
    const cl_int status = wait();
    // Entries gathered before profiling was switched off stay in timeline for a later profiled
    // finish or the destructor.
    if (!profiling)
        return status;

    // finishCount is logged before it is raised, so the first profiled finish shows 0.
    logInfo(zo::format::str("clFinish: %s", finishCount));
    cl_ulong total = 0;
    for (TimeLineData& entry : timeline) {
        logInfo(zo::format::str("name: %s", entry.name));
        if (!entry.profiled)
            continue;
        clGetEventProfilingInfo(entry.event, CL_PROFILING_COMMAND_QUEUED, sizeof(cl_ulong), &entry.queued,
                                nullptr);
        clGetEventProfilingInfo(entry.event, CL_PROFILING_COMMAND_SUBMIT, sizeof(cl_ulong), &entry.submit,
                                nullptr);
        clGetEventProfilingInfo(entry.event, CL_PROFILING_COMMAND_START, sizeof(cl_ulong), &entry.start,
                                nullptr);
        clGetEventProfilingInfo(entry.event, CL_PROFILING_COMMAND_END, sizeof(cl_ulong), &entry.end, nullptr);
        clReleaseEvent(entry.event);
        entry.event = nullptr;
        logInfo(zo::format::str("QUEUED: %s", entry.queued));
        logInfo(zo::format::str("SUBMIT: %s", entry.submit));
        logInfo(zo::format::str("START: %s", entry.start));
        logInfo(zo::format::str("END: %s", entry.end));
        // Times are in nanoseconds. Start to end excludes queueing: runs from 1000 to 4000 and
        // 5000 to 7000 log 3000 and 2000, total 5000.
        logInfo(zo::format::str("CALCTIME: %s", entry.end - entry.start));
        total += entry.end - entry.start;
    }
    logInfo(zo::format::str("clFinishTime: %s", total));
    timeline.clear();
    ++finishCount;
    return status;
}

// Submits the queued commands to the device without waiting for them to complete.
cl_int CommandQueue::flush()
{
    return clFlush(queue);
}

} // namespace cl
} // namespace qx
