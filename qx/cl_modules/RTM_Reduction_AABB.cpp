/*
 * Reduces an array of 32-byte elements to a single one on the device. levelBuffers is the chain
 * the data moves through: the caller's input at index 0, intermediate buffers from allocate in
 * between, and the caller's output at index levelCount. setBuffers can exchange both ends without
 * a new allocate.
 */
#include <qx/cl_modules/RTM_Reduction_AABB.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/memory.h>

namespace qx {

RTM_Reduction_AABB::~RTM_Reduction_AABB()
{
    releaseBuffers();
}

void RTM_Reduction_AABB::init(int32_t contextIndex_, cl::Context* context_, cl::CommandQueue* queue_,
                              const std::string& readPath, const std::string& writePath,
                              const std::string& kernelFolder, bool binary)
{
    buildProgram(contextIndex_, context_, queue_, readPath, writePath, kernelFolder, binary,
                 "rtm_reduction_aabb.cl", "",
                 {{"reduction_AABB", &reduction}, {"reductionTask_AABB", &reductionTask}});
}

void RTM_Reduction_AABB::allocate(int32_t count_, int32_t workGroupSize_)
{
    releaseBuffers();
    planLevels(count_, workGroupSize_);
    levelBuffers.assign(size_t(levelCount) + 1, nullptr);
    // 300 elements in groups of 128 make 2 levels, so one intermediate buffer of 3 * 32 = 96 bytes
    // is created; a single level needs none.
    for (size_t i = 1; i < size_t(levelCount); ++i)
        levelBuffers[i] = rtmDeviceBuffer(context, size_t(levelSizes[i]) * 32);
}

void RTM_Reduction_AABB::setBuffers(cl::Buffer* input, cl::Buffer* output)
{
    if (count == 0)
        return;
    rtmRequireBuffer(input, size_t(count) * 32);
    rtmRequireBuffer(output, 32);
    levelBuffers[0] = input;
    levelBuffers[size_t(levelCount)] = output;
}

void RTM_Reduction_AABB::run()
{
    const size_t top = size_t(levelCount);
    // count is tested first because levelBuffers is empty until allocate has run.
    if (count == 0 || !levelBuffers[0])
        throw cl::Exception("A compute module was run before its buffers were bound", QX_SOURCE_FILE,
                            __LINE__);
    if (isCpu) {
        cl::KernelArgs args(reductionTask);
        args << levelBuffers[0] << levelBuffers[top] << count;
        QX_RTM_LAUNCH(queue, args, 1, 0);
        return;
    }
    const size_t local = size_t(workGroupSize);
    for (size_t i = 0; i < top; ++i) {
        cl::KernelArgs args(reduction);
        // Level i + 1 is the input of the next launch, so the launches have to take effect in this
        // order. Each local block is 2048 bytes for groups of 128.
        args << levelBuffers[i] << levelBuffers[i + 1] << levelSizes[i] << cl::LocalMemory{local * 16}
             << cl::LocalMemory{local * 16};
        QX_RTM_LAUNCH(queue, args, size_t(levelGlobalSizes[i]), local);
    }
}

void RTM_Reduction_AABB::releaseBuffers()
{
    // Just the middle entries are owned here; both ends belong to the caller. The loop needs
    // levelCount, so clearLevels comes last.
    for (int32_t i = 1; i < levelCount; ++i)
        rtmDelete(levelBuffers[size_t(i)]);
    levelBuffers.clear();
    clearLevels();
}

void RTM_Reduction_AABB::release()
{
    releaseProgram();
}

} // namespace qx
