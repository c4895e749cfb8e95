/*
 * Shares the groundwork of the compute modules: building a program with its kernels, planning the
 * levels of a hierarchical pass, and launching kernels with their errors checked. A module calls
 * buildProgram first; planLevels throws without a program and turns an element count into the
 * per-level sizes that the run loops launch with. Program and plan are dropped separately, by
 * releaseProgram and clearLevels.
 */
#include <qx/cl_modules/RTM_Module.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/memory.h>
#include <qx/cl/sourceloader.h>

#include <cmath>

namespace qx {

// Makes a global size divisible by the work-group size, as OpenCL 1.x demands. For 300 and 128, t
// is 427 with remainder 43, so the result is 384; 256 stays 256.
int32_t rtmRoundUp(int32_t a, int32_t b)
{
    const int32_t t = a + b - 1;
    return t - t % b;
}

// b must be 2 or more, or a count above 1 never shrinks and the loop does not end. 300 with 128
// goes to 3 and then to 1, so 2 levels; a count of 1 still gets one level because the test comes
// last.
int32_t rtmCountLevels(int32_t a, int32_t b)
{
    int32_t levels = 0;
    do {
        a = int32_t(std::ceil(float(a) / float(b)));
        ++levels;
    } while (a > 1);
    return levels;
}

void rtmRequireBuffer(const cl::Buffer* buffer, size_t bytes)
{
    if (!buffer || buffer->size < bytes)
        throw cl::Exception("A buffer bound to a compute module is missing or smaller than its elements",
                            QX_SOURCE_FILE, __LINE__);
}

// Argument errors are checked before anything is enqueued, and both checks report the position the
// caller passes in. A local size of 0 means the launch names no work-group size.
void rtmLaunch(cl::CommandQueue* queue, const cl::KernelArgs& args, size_t global, size_t local,
               const char* file, int line)
{
    cl::checkError(args.error(), file, line);
    const cl::WorkSize globalSize(global, 1, 1);
    const cl_int status = local ? queue->enqueueKernel(args.kernel, globalSize, cl::WorkSize(local, 1, 1))
                                : queue->enqueueKernelGlobal(args.kernel, globalSize);
    cl::checkError(status, file, line);
}

RTM_Module::~RTM_Module()
{
    releaseProgram();
}

void RTM_Module::buildProgram(int32_t contextIndex_, cl::Context* context_, cl::CommandQueue* queue_,
                              const std::string& readPath, const std::string& writePath,
                              const std::string& kernelFolder, bool binary, const char* programFile,
                              const char* options, std::initializer_list<KernelSlot> kernels)
{
    releaseProgram();
    contextIndex = contextIndex_;
    context = context_;
    queue = queue_;
    isCpu = cl::isCpuDevice(context->devices[0]);
    program = cl::loadProgramSources(context, readPath, writePath, options, "", binary,
                                     {kernelFolder + "rt_types.cl", kernelFolder + programFile}, "");
    try {
        for (const KernelSlot& kernel : kernels) {
            // The slot is recorded before its kernel is fetched, so after a failure midway
            // releaseProgram can null the slots already filled.
            kernelSlots_.push_back(kernel.slot);
            *kernel.slot = program->kernel(kernel.name);
        }
    } catch (...) {
        releaseProgram();
        throw;
    }
}

void RTM_Module::requireProgram() const
{
    if (!program)
        throw cl::Exception("A compute module was sized before init", QX_SOURCE_FILE, __LINE__);
}

void RTM_Module::releaseProgram()
{
    // The pointers came from the program, so they are nulled before it goes.
    for (cl::Kernel** slot : kernelSlots_)
        *slot = nullptr;
    kernelSlots_.clear();
    program.reset();
}

void RTM_LevelModule::planLevels(int32_t count_, int32_t workGroupSize_)
{
    requireProgram();
    if (count_ < 1)
        throw cl::Exception("The element count of a compute module must be 1 or more", QX_SOURCE_FILE,
                            __LINE__);
    if (workGroupSize_ < 2)
        throw cl::Exception("The work-group size of a compute module must be 2 or more", QX_SOURCE_FILE,
                            __LINE__);
    count = count_;
    workGroupSize = workGroupSize_;
    levelCount = rtmCountLevels(count, workGroupSize);
    levelSizes.assign(size_t(levelCount), 0);
    levelGlobalSizes.assign(size_t(levelCount), 0);
    // 300 elements in groups of 128 give level sizes 300 and 3, with global sizes 384 and 128. The
    // division below has to match the one in rtmCountLevels, or the sizes would not fit
    // levelCount.
    levelSizes[0] = count;
    levelGlobalSizes[0] = rtmRoundUp(count, workGroupSize);
    for (int32_t i = 1; i < levelCount; ++i) {
        levelSizes[i] = int32_t(std::ceil(float(levelSizes[i - 1]) / float(workGroupSize)));
        levelGlobalSizes[i] = rtmRoundUp(levelSizes[i], workGroupSize);
    }
}

void RTM_LevelModule::clearLevels()
{
    // A count of 0 is what setBuffers and run of the modules take as not sized.
    count = 0;
    workGroupSize = 0;
    levelCount = 0;
    levelSizes.clear();
    levelGlobalSizes.clear();
}

cl::Buffer* rtmDeviceBuffer(cl::Context* context, size_t bytes)
{
    return new cl::Buffer(context, CL_MEM_READ_WRITE, bytes, nullptr);
}

void rtmDelete(cl::Buffer*& buffer)
{
    delete buffer;
    buffer = nullptr;
}

} // namespace qx
