#pragma once
// The shape shared by the ray-tracing compute modules (scans, radix sort,
// box reduction, hierarchy build). A module wraps one OpenCL program and its
// kernels, owns the device buffers of its intermediate levels, borrows the
// buffers it works on and enqueues its kernels on a queue that its owner
// lends it. It reads nothing back to the host and creates nothing in run.
//
// Life cycle: construct -> init (program and kernels) -> allocate (counts,
// owned level buffers) -> setBuffers (borrowed buffers) -> run any number of
// times -> releaseBuffers (initialised again; may be sized again) ->
// release. releaseBuffers on a module never sized only zeroes its counts;
// the destructor releases whatever is left. One thread uses a module at a
// time; all its commands go to the borrowed in-order queue.
//
// Errors: every failed OpenCL call raises qx::cl::Exception, logged with the
// module's source file and line. A kernel name that the program lacks makes
// init raise std::out_of_range naming the kernel and the file, after init
// has freed everything it built. allocate refuses a count below 1 (2 for the
// hierarchy build) and a work-group size below 2: the level rule would never
// reach a single work group.

#include <qx/cl/errors.h>
#include <qx/cl/program.h>
#include <qx/cl/worksize.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qx {

namespace cl {
class Buffer;
class CommandQueue;
class Context;
} // namespace cl

// a rounded up to a multiple of b: t - (t mod b) with t = a + b - 1, in
// signed 32-bit arithmetic.
int32_t rtmRoundUp(int32_t a, int32_t b);

// The number of levels of a by work groups of b: how many steps
// a = ceil(a / b) (single-precision float, truncated) it takes to reach 1;
// at least 1. a must be at least 1 and b at least 2.
int32_t rtmCountLevels(int32_t a, int32_t b);

// Raises qx::cl::Exception when a bound buffer is missing or holds fewer
// than bytes bytes: the kernels would read or write past it.
void rtmRequireBuffer(const cl::Buffer* buffer, size_t bytes);

// One launch step: checks the OR of the argument calls, enqueues on the
// three-dimensional sizes (x, 1, 1) (local 0: left to the runtime) and
// checks the enqueue, reporting file and line.
void rtmLaunch(cl::CommandQueue* queue, const cl::KernelArgs& args, size_t global, size_t local,
               const char* file, int line);

#define QX_RTM_LAUNCH(queue, args, global, local)                                                            \
    ::qx::rtmLaunch((queue), (args), (global), (local), QX_SOURCE_FILE, __LINE__)

// What every module has: the context it serves, its program and kernels.
class RTM_Module {
public:
    RTM_Module() = default;
    RTM_Module(const RTM_Module&) = delete;
    RTM_Module& operator=(const RTM_Module&) = delete;

    // Test seam: the module takes its single-work-item CPU branch (true) or
    // its multi-level branch (false) whatever its device is. Call after init;
    // the owning modules pass it on to their sub-modules.
    void useCpuPath(bool cpu) { isCpu = cpu; }

    int32_t contextIndex = -1;
    // The context's first device is a CPU device (set by init).
    bool isCpu = false;
    cl::Context* context = nullptr;       // borrowed
    cl::CommandQueue* queue = nullptr;    // borrowed
    std::unique_ptr<cl::Program> program; // owns the kernels

protected:
    ~RTM_Module();

    struct KernelSlot {
        const char* name;
        cl::Kernel** slot;
    };

    // Stores the context, queue and index, sets isCpu, builds kernelFolder +
    // "rt_types.cl" (the shared records) followed by kernelFolder +
    // programFile below readPath with options and looks the kernels up in
    // list order. On a failed lookup it deletes the program and rethrows.
    void buildProgram(int32_t contextIndex, cl::Context* context, cl::CommandQueue* queue,
                      const std::string& readPath, const std::string& writePath,
                      const std::string& kernelFolder, bool binary, const char* programFile,
                      const char* options, std::initializer_list<KernelSlot> kernels);
    // Deletes the program and forgets its kernels.
    void releaseProgram();
    // Raises qx::cl::Exception for a module that was not initialised.
    void requireProgram() const;

private:
    std::vector<cl::Kernel**> kernelSlots_;
};

// The level scheme of the scans and of the box reduction: level 0 holds
// count elements, every further level one value per work group of the level
// below, the last at most workGroupSize; level i is launched on
// roundUp(levelSizes[i], workGroupSize) work items.
class RTM_LevelModule : public RTM_Module {
public:
    int32_t count = 0;
    int32_t workGroupSize = 0;
    int32_t levelCount = 0;
    std::vector<int32_t> levelSizes;
    std::vector<int32_t> levelGlobalSizes;

protected:
    ~RTM_LevelModule() = default;

    // Checks the count (at least 1) and the work-group size (at least 2),
    // then fills the counts and both size lists.
    void planLevels(int32_t count, int32_t workGroupSize);
    void clearLevels();
};

// Creates a read-write device buffer without host memory.
cl::Buffer* rtmDeviceBuffer(cl::Context* context, size_t bytes);

// Deletes the buffer and nulls the pointer.
void rtmDelete(cl::Buffer*& buffer);

} // namespace qx
