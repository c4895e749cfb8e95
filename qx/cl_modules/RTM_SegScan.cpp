/*
 * Runs a segmented scan over data and a parallel array of int flags, for two element kinds that
 * differ just in their Kind table. Data and flags each have a chain of levels: run walks up with
 * segscanTraverse, filling the next smaller level of both chains, then down with segscanBlockAdd
 * to bring the results back to level 0. Level 0 is the caller's own buffer, so the scan is done in
 * place. init, allocate and setBuffers come before run.
 */
#include <qx/cl_modules/RTM_SegScan.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/memory.h>

namespace qx {

namespace {

// The sizes after the names are the bytes of one element, the local bytes per work item of each
// segscanTraverse block, and those of the segscanBlockAdd block. A 0 means the kernel has no such
// argument, so this kind passes two traverse blocks.
const RTM_SegScan::Kind kIntSum = {"rtm_segscan_naive_int.cl",
                                   "segscanTraverse_INT",
                                   "segscanBlockAdd_INT",
                                   "segscanTraverseTask_INT",
                                   4,
                                   {2 * 4, 2 * 4, 0},
                                   2 * 4};

// Three traverse blocks here: 2048, 2048 and 512 bytes for groups of 128.
const RTM_SegScan::Kind kAabb = {"rtm_segscan_naive_aabb.cl",
                                 "segscanTraverse_AABB",
                                 "segscanBlockAdd_AABB",
                                 "segscanTraverseTask_AABB",
                                 32,
                                 {16, 16, 4},
                                 4};

} // namespace

RTM_SegScan_INTSUM::RTM_SegScan_INTSUM() : RTM_SegScan(kIntSum) {}

RTM_SegScan_AABB::RTM_SegScan_AABB() : RTM_SegScan(kAabb) {}

RTM_SegScan::~RTM_SegScan()
{
    releaseBuffers();
}

void RTM_SegScan::init(int32_t contextIndex_, cl::Context* context_, cl::CommandQueue* queue_,
                       const std::string& readPath, const std::string& writePath,
                       const std::string& kernelFolder, bool binary)
{
    buildProgram(contextIndex_, context_, queue_, readPath, writePath, kernelFolder, binary,
                 kind_.programFile, "-D WGSIZE=128 ",
                 {{kind_.traverseName, &segscanTraverse},
                  {kind_.blockAddName, &segscanBlockAdd},
                  {kind_.taskName, &segscanTraverseTask}});
}

void RTM_SegScan::allocate(int32_t count_, int32_t workGroupSize_)
{
    releaseBuffers();
    planLevels(count_, workGroupSize_);
    dataLevels.assign(size_t(levelCount) + 1, nullptr);
    flagLevels.assign(size_t(levelCount) + 1, nullptr);
    // Index 0 is left for the caller's buffers and the top index for setBuffers. 300 elements in
    // groups of 128 fill index 1 alone, with 3 elements.
    for (size_t i = 1; i < size_t(levelCount); ++i) {
        dataLevels[i] = rtmDeviceBuffer(context, size_t(levelSizes[i]) * kind_.elementBytes);
        flagLevels[i] = rtmDeviceBuffer(context, size_t(levelSizes[i]) * 4);
    }
}

void RTM_SegScan::setBuffers(cl::Buffer* data_, cl::Buffer* flags_)
{
    if (count == 0)
        return;
    rtmRequireBuffer(data_, size_t(count) * kind_.elementBytes);
    rtmRequireBuffer(flags_, size_t(count) * 4);
    data = data_;
    flags = flags_;
    const size_t top = size_t(levelCount);
    // The last traverse writes to index levelCount, so a one-element pair must exist there. It is
    // owned and does not depend on the bound buffers, so later calls reuse it.
    if (!dataLevels[top])
        dataLevels[top] = rtmDeviceBuffer(context, kind_.elementBytes);
    if (!flagLevels[top])
        flagLevels[top] = rtmDeviceBuffer(context, 4);
}

void RTM_SegScan::run()
{
    if (count == 0 || !data)
        throw cl::Exception("A compute module was run before its buffers were bound", QX_SOURCE_FILE,
                            __LINE__);
    if (isCpu) {
        // The task takes just the caller's buffers, so the level chains are not touched on this
        // path.
        cl::KernelArgs args(segscanTraverseTask);
        args << data << flags << count;
        QX_RTM_LAUNCH(queue, args, 1, 0);
        return;
    }
    dataLevels[0] = data;
    flagLevels[0] = flags;
    const size_t local = size_t(workGroupSize);
    const size_t top = size_t(levelCount);
    for (size_t i = 0; i < top; ++i) {
        cl::KernelArgs args(segscanTraverse);
        args << dataLevels[i] << flagLevels[i] << dataLevels[i + 1] << flagLevels[i + 1] << levelSizes[i];
        // The local blocks follow the buffers and the size in the argument list. A zero entry must
        // be skipped, since passing it would give the kernel one argument too many.
        for (size_t bytes : kind_.traverseLocal) {
            if (bytes)
                args << cl::LocalMemory{local * bytes};
        }
        QX_RTM_LAUNCH(queue, args, size_t(levelGlobalSizes[i]), local);
    }
    for (size_t i = top - 1; i >= 1; --i) {
        cl::KernelArgs args(segscanBlockAdd);
        // The flags come from level i - 1, the level whose data is updated, and not from the
        // smaller level that supplies the sums.
        args << dataLevels[i] << flagLevels[i - 1] << dataLevels[i - 1] << levelSizes[i - 1]
             << cl::LocalMemory{local * kind_.blockAddLocal};
        QX_RTM_LAUNCH(queue, args, size_t(levelGlobalSizes[i - 1]), local);
    }
}

void RTM_SegScan::releaseBuffers()
{
    // Starts at 1 because index 0 is borrowed, and runs through the top entry because that one is
    // owned. Entries not created yet are null, which delete ignores, so this also cleans up after
    // an allocate that failed midway.
    for (size_t i = 1; i < dataLevels.size(); ++i) {
        rtmDelete(dataLevels[i]);
        rtmDelete(flagLevels[i]);
    }
    dataLevels.clear();
    flagLevels.clear();
    clearLevels();
    data = nullptr;
    flags = nullptr;
}

void RTM_SegScan::release()
{
    releaseProgram();
}

} // namespace qx
