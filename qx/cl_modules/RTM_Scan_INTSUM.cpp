/*
 * Computes an integer prefix sum on the device in levels. run walks up first, each scanTraverse
 * launch reading one level and filling the next smaller one until a single int, the total, is
 * left; it then walks down, scanBlockAdd carrying each level into the larger one before it. Unless
 * inPlace is set, the input is copied to the output first and the work is done there. On the CPU
 * path one task replaces both walks.
 */
#include <qx/cl_modules/RTM_Scan_INTSUM.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/memory.h>

namespace qx {

RTM_Scan_INTSUM::~RTM_Scan_INTSUM()
{
    releaseBuffers();
}

void RTM_Scan_INTSUM::init(int32_t contextIndex_, cl::Context* context_, cl::CommandQueue* queue_,
                           const std::string& readPath, const std::string& writePath,
                           const std::string& kernelFolder, bool binary)
{
    buildProgram(contextIndex_, context_, queue_, readPath, writePath, kernelFolder, binary,
                 "rtm_scan_zeropadded_int.cl", "-D WGSIZE=128 ",
                 {{"scanTraverse_INT", &scanTraverse},
                  {"scanBlockAdd_INT", &scanBlockAdd},
                  {"scanTraverseTask_INT", &scanTraverseTask}});
}

void RTM_Scan_INTSUM::allocate(int32_t count_, int32_t workGroupSize_)
{
    releaseBuffers();
    planLevels(count_, workGroupSize_);
    levelBuffers.assign(size_t(levelCount) + 1, nullptr);
    for (int32_t i = 1; i < levelCount; ++i)
        levelBuffers[size_t(i)] = rtmDeviceBuffer(context, size_t(levelSizes[size_t(i)]) * 4);
}

void RTM_Scan_INTSUM::setBuffers(cl::Buffer* input_, cl::Buffer* output_, cl::Buffer* total)
{
    if (count == 0)
        return;
    rtmRequireBuffer(input_, size_t(count) * 4);
    // run copies input to output without giving a byte count, so the output has to hold the whole
    // input buffer, not just count elements.
    if (output_)
        rtmRequireBuffer(output_, input_->size);
    if (total)
        rtmRequireBuffer(total, 4);
    // Decides by the old externalTotal, so it must come before that flag is overwritten; otherwise
    // an owned total could leak or a caller's total be deleted.
    releaseOwnedTotal();
    input = input_;
    output = output_;
    if (!output)
        inPlace = true;
    externalTotal = total != nullptr;
    levelBuffers[size_t(levelCount)] = externalTotal ? total : rtmDeviceBuffer(context, 4);
}

void RTM_Scan_INTSUM::run()
{
    if (count == 0 || !input)
        throw cl::Exception("A compute module was run before its buffers were bound", QX_SOURCE_FILE,
                            __LINE__);
    if (inPlace) {
        levelBuffers[0] = input;
    } else {
        QX_CL_CHECK(queue->copyBuffer(input, output));
        levelBuffers[0] = output;
    }
    const size_t top = size_t(levelCount);
    if (isCpu) {
        cl::KernelArgs args(scanTraverseTask);
        args << levelBuffers[0] << levelBuffers[top] << count;
        QX_RTM_LAUNCH(queue, args, 1, 0);
        return;
    }
    const size_t local = size_t(workGroupSize);
    for (size_t i = 0; i < top; ++i) {
        cl::KernelArgs args(scanTraverse);
        // The local block has two ints per work item, 1024 bytes for groups of 128.
        args << levelBuffers[i] << levelBuffers[i + 1] << levelSizes[i] << cl::LocalMemory{2 * local * 4};
        QX_RTM_LAUNCH(queue, args, size_t(levelGlobalSizes[i]), local);
    }
    // 20000 elements in groups of 128 give levels of 20000, 157 and 2: level 2 goes into level 1,
    // then level 1 into level 0. With a single level top - 1 is 0 and the loop is skipped.
    for (size_t i = top - 1; i >= 1; --i) {
        cl::KernelArgs args(scanBlockAdd);
        args << levelBuffers[i] << levelBuffers[i - 1] << levelSizes[i - 1];
        QX_RTM_LAUNCH(queue, args, size_t(levelGlobalSizes[i - 1]), local);
    }
}

void RTM_Scan_INTSUM::releaseOwnedTotal()
{
    if (!externalTotal && !levelBuffers.empty())
        rtmDelete(levelBuffers.back());
}

void RTM_Scan_INTSUM::releaseBuffers()
{
    // Reads externalTotal and the last entry of levelBuffers, so it runs before either is reset.
    releaseOwnedTotal();
    for (int32_t i = 1; i < levelCount; ++i)
        rtmDelete(levelBuffers[size_t(i)]);
    levelBuffers.clear();
    clearLevels();
    inPlace = false;
    externalTotal = false;
    input = nullptr;
    output = nullptr;
}

void RTM_Scan_INTSUM::release()
{
    releaseProgram();
}

} // namespace qx
