#pragma once
// A command queue on one device of a Context: transfers between host memory
// and buffers or images, kernel launches over work sizes, and a timeline of
// profiled launches. Transfers and launches return the OpenCL status for the
// caller to check; only construction checks its own call.
//
// A test's cancel ends the queue's waits for the first launch of a kernel at
// new work sizes, which may be compiled first (qx/cl/device_wait.h): in
// finish and wait, and in the wait that a transfer of host memory makes
// after such a launch. Such a wait throws qx::Cancelled; the queue's device
// work then runs on, and the queue is released without waiting for it.

#include <qx/cl/device_wait.h>
#include <qx/cl/opencl.h>
#include <qx/cl/worksize.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qx {
namespace cl {

class Context;
class Buffer;
class Image2D;
class Image3D;
class Kernel;

// One profiled command: its event and, after finish, its device time stamps
// in nanoseconds. A launch is named after its kernel and keeps its work
// sizes; a whole-buffer copy is named "copyBuffer" with null work sizes.
struct TimeLineData {
    cl_event event = nullptr;
    cl_ulong queued = 0;
    cl_ulong submit = 0;
    cl_ulong start = 0;
    cl_ulong end = 0;
    bool profiled = true;
    std::string name;
    WorkSize global;
    WorkSize local;
};

class CommandQueue {
public:
    // clCreateCommandQueue on the context; throws Exception when refused.
    // Set profiling (with CL_QUEUE_PROFILING_ENABLE in properties) to record
    // the timeline of launches that finish logs.
    CommandQueue(Context* context, cl_device_id device, cl_command_queue_properties properties);
    // Waits for the queue, unless a cancel ended a wait, and releases it;
    // failures are logged. Events still in the timeline are released too.
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    cl_int writeBuffer(Buffer* buffer, cl_bool blocking, size_t offset, size_t size, const void* data);
    // Blocking write of the whole buffer.
    cl_int write(Buffer* buffer, const void* data);
    cl_int readBuffer(Buffer* buffer, cl_bool blocking, size_t offset, size_t size, void* data);
    // Blocking read of the whole buffer.
    cl_int read(Buffer* buffer, void* data);
    // Non-blocking copy of the whole source to the start of destination;
    // profiled like a launch.
    cl_int copyBuffer(Buffer* source, Buffer* destination);
    cl_int copyBuffer(Buffer* source, Buffer* destination, size_t sourceOffset, size_t destinationOffset,
                      size_t size);

    // Whole images; host data tightly packed for reads, laid out with the
    // image's pitches for writes.
    cl_int readImage(Image2D* image, cl_bool blocking, void* data);
    cl_int readImage(Image2D* image, void* data);
    cl_int readImage(Image3D* image, cl_bool blocking, void* data);
    cl_int readImage(Image3D* image, void* data);
    cl_int writeImage(Image2D* image, cl_bool blocking, const void* data);
    cl_int writeImage(Image2D* image, const void* data);
    cl_int writeImage(Image3D* image, cl_bool blocking, const void* data);
    cl_int writeImage(Image3D* image, const void* data);
    // Non-blocking copy of a region of the destination's size.
    cl_int copyImage(Image2D* source, Image2D* destination);

    // Launches; a work size of 0 dimensions is passed as no size at all.
    cl_int enqueueKernel(Kernel* kernel, const WorkSize& global, const WorkSize& local);
    cl_int enqueueKernelGlobal(Kernel* kernel, const WorkSize& global);
    cl_int enqueueKernelOffset(Kernel* kernel, const WorkSize& offset, const WorkSize& global,
                               const WorkSize& local);
    // The launch's event goes to the caller, who releases it; never profiled.
    cl_int enqueueKernelEvent(Kernel* kernel, const WorkSize& global, const WorkSize& local, cl_event* event);

    // Waits for every command; with profiling on, logs the timeline and
    // empties it.
    cl_int finish();
    // Waits for every command and leaves the timeline to finish.
    cl_int wait();
    cl_int flush();

    cl_command_queue queue;
    Context* context;
    bool profiling;
    int32_t finishCount;
    std::vector<TimeLineData> timeline;

private:
    // Notes a launch that was enqueued.
    cl_int noteLaunch(cl_int status, Kernel* kernel, const size_t* offset, const WorkSize& global,
                      const WorkSize& local);
    cl_int launchProfiled(Kernel* kernel, const size_t* offset, const WorkSize& global,
                          const WorkSize& local);

    LaunchLog launches_;
};

} // namespace cl
} // namespace qx
