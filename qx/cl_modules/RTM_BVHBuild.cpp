/*
 * Drives the build of a triangle hierarchy on an OpenCL device as a fixed chain of kernel
 * launches, with a radix sort, a scan and two segmented scans as submodules. The calls go init(),
 * allocate(), setBuffers(), run(); allocate() drops earlier buffers, so setBuffers() must follow
 * it again. Scene buffers are borrowed from the caller and must stay alive through run(), while
 * the working buffers and the resulting nodes are created and deleted here. The steps in run()
 * communicate only through these buffers, so their order matters.
 */
#include <qx/cl_modules/RTM_BVHBuild.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/memory.h>

namespace qx {

namespace {

// The module's own launches use work groups of 128 whatever workGroupSize is.
const int32_t kGroup = 128;

// The result is a global size in work items, not a number of groups: 130 gives 256, two groups of
// 128. A launch can therefore cover more items than n.
size_t groups(int32_t n)
{
    return size_t(rtmRoundUp(n, kGroup));
}

} // namespace

RTM_BVHBuild::~RTM_BVHBuild()
{
    releaseBuffers();
}

void RTM_BVHBuild::init(int32_t contextIndex_, cl::Context* context_, cl::CommandQueue* queue_,
                        const std::string& readPath, const std::string& writePath,
                        const std::string& kernelFolder, bool binary)
{
    // Drops the program and submodules of an earlier init(), so the call can be repeated.
    release();
    buildProgram(contextIndex_, context_, queue_, readPath, writePath, kernelFolder, binary,
                 "rtm_bvhbuild.cl", "",
                 {{"clearToOnes", &clearToOnes},
                  {"calculateMortonPairs", &calculateMortonPairs},
                  {"sortTrianglesWithMorton", &sortTrianglesWithMorton},
                  {"writeMortonBorders", &writeMortonBorders},
                  {"writeLeafNodes", &writeLeafNodes},
                  {"buildBVHNodesKarras", &buildBVHNodesKarras},
                  {"buildBVHAABBsKarras", &buildBVHAABBsKarras},
                  {"buildBVHAABBsCollapse", &buildBVHAABBsCollapse}});
    // If one submodule fails, everything is released, so that the program and all four submodules
    // exist together or not at all. useCpuPath() relies on this when it tests only the program.
    try {
        radixSort.reset(new RTM_Radix_INT);
        scan.reset(new RTM_Scan_INTSUM);
        segScanInt.reset(new RTM_SegScan_INTSUM);
        segScanAABB.reset(new RTM_SegScan_AABB);
        radixSort->init(contextIndex_, context_, queue_, readPath, writePath, kernelFolder, binary);
        scan->init(contextIndex_, context_, queue_, readPath, writePath, kernelFolder, binary);
        segScanInt->init(contextIndex_, context_, queue_, readPath, writePath, kernelFolder, binary);
        segScanAABB->init(contextIndex_, context_, queue_, readPath, writePath, kernelFolder, binary);
    } catch (...) {
        release();
        throw;
    }
}

void RTM_BVHBuild::allocate(int32_t count_, int32_t workGroupSize_)
{
    // Done before the checks: if one of them throws, count is already 0, which makes setBuffers()
    // return at once and run() refuse.
    releaseBuffers();
    requireProgram();
    if (count_ < 2)
        throw cl::Exception("The triangle count of the hierarchy build must be 2 or more", QX_SOURCE_FILE,
                            __LINE__);
    radixSort->allocate(count_, workGroupSize_);
    scan->allocate(count_, workGroupSize_);
    segScanInt->allocate(count_, workGroupSize_);
    segScanAABB->allocate(count_, workGroupSize_);
    // Set only after all four submodules have accepted the size, so a failure among them leaves
    // count at 0.
    count = count_;
    workGroupSize = workGroupSize_;
    // Upper bounds, reached when no leaf holds more than one triangle. A binary tree with n leaves
    // has n - 1 inner nodes, so 1000 triangles give 999 inner nodes and 1999 nodes in all.
    leafCount = count;
    innerNodeCount = count - 1;
    nodeCount = leafCount + innerNodeCount;
}

void RTM_BVHBuild::setBuffers(cl::Buffer* sceneAABB_, int32_t triangleOffset_, cl::Buffer* triangles_,
                              cl::Buffer* points_, cl::Buffer* triangleAABBs_, cl::Buffer* triangleCentroids_)
{
    if (count == 0)
        return;
    if (triangleOffset_ < 0)
        throw cl::Exception("The first dynamic triangle of the hierarchy build must not be negative",
                            QX_SOURCE_FILE, __LINE__);
    // Triangles and points are indexed from the start of the scene, so their buffers must reach
    // past the offset; boxes and centroids cover only this range. With offset 100 and count 50,
    // triangles need 150 * 48 = 7200 bytes, boxes 50 * 32 = 1600. Widening before the addition
    // avoids a 32-bit overflow.
    const size_t end = size_t(triangleOffset_) + size_t(count);
    rtmRequireBuffer(sceneAABB_, 32);
    rtmRequireBuffer(triangles_, end * 48);
    rtmRequireBuffer(points_, end * 3 * 16);
    rtmRequireBuffer(triangleAABBs_, size_t(count) * 32);
    rtmRequireBuffer(triangleCentroids_, size_t(count) * 16);
    // The checks stand before this, so that a refused argument leaves the earlier binding in
    // place.
    deleteOwnedBuffers();

    sceneAABB = sceneAABB_;
    triangleOffset = triangleOffset_;
    triangles = triangles_;
    points = points_;
    triangleAABBs = triangleAABBs_;
    triangleCentroids = triangleCentroids_;

    const size_t leaves = size_t(leafCount);
    const size_t nodes = size_t(nodeCount);
    mortonPairs = rtmDeviceBuffer(context, size_t(count) * 8);
    segmentFlags = rtmDeviceBuffer(context, size_t(count) * 4);
    leafMarks = rtmDeviceBuffer(context, size_t(count) * 4);
    leafCodes = rtmDeviceBuffer(context, leaves * 4);
    leafIndices = rtmDeviceBuffer(context, leaves * 4);
    leafSizes = rtmDeviceBuffer(context, leaves * 4);
    leafTotal = rtmDeviceBuffer(context, 4);
    nodeFlags = rtmDeviceBuffer(context, leaves * 4);
    nodeAABBs = rtmDeviceBuffer(context, nodes * 32);
    nodeRecords = rtmDeviceBuffer(context, nodes * 16);

    // The first node record starts out as zeros. The write blocks, because zeros is a local array
    // and must not be read after this function returns.
    const int32_t zeros[4] = {0, 0, 0, 0};
    QX_CL_CHECK(queue->writeBuffer(nodeRecords, CL_TRUE, 0, sizeof(zeros), zeros));

    // The sort receives the address of the member, not the buffer itself, so mortonPairs could
    // name another buffer after a sort; later steps must read the member again and not keep a
    // copy. The scans are tied to the buffers just created, so they have to be bound again
    // whenever these are replaced.
    radixSort->setBuffers(&mortonPairs, nullptr);
    scan->setBuffers(leafMarks, leafIndices, leafTotal);
    segScanInt->setBuffers(leafSizes, segmentFlags);
    segScanAABB->setBuffers(triangleAABBs, segmentFlags);
}

void RTM_BVHBuild::run()
{
    // A count of 0 means allocate() has not succeeded, a null mortonPairs that setBuffers() has
    // not.
    if (count == 0 || !mortonPairs)
        throw cl::Exception("A compute module was run before its buffers were bound", QX_SOURCE_FILE,
                            __LINE__);
    // Grid cells per axis; 10 bits would give 1024.
    const int32_t steps = int32_t(1) << mortonBits;
    {
        cl::KernelArgs args(calculateMortonPairs);
        args << leafCount << steps << sceneAABB << triangleCentroids << mortonPairs;
        QX_RTM_LAUNCH(queue, args, groups(leafCount), kGroup);
    }
    // Every later step that takes the pairs expects them in sorted order.
    radixSort->run();
    {
        cl::KernelArgs args(sortTrianglesWithMorton);
        args << leafCount << triangleOffset << mortonPairs << points << triangles << triangleAABBs;
        QX_RTM_LAUNCH(queue, args, groups(leafCount), kGroup);
    }
    {
        // Fills the segment flags and leaf marks that the three scans below consume.
        cl::KernelArgs args(writeMortonBorders);
        args << leafCount << mortonPairs << segmentFlags << leafMarks;
        QX_RTM_LAUNCH(queue, args, groups(leafCount), kGroup);
    }
    {
        // The segmented scan below is bound to leafSizes, so the buffer must be filled afresh on
        // each run.
        cl::KernelArgs args(clearToOnes);
        args << leafSizes;
        QX_RTM_LAUNCH(queue, args, size_t(leafCount), 0);
    }
    // The scans turn the marks into leaf indices and a leaf total, and accumulate sizes and boxes
    // per segment. They need the flags from above, and writeLeafNodes reads their results.
    scan->run();
    segScanInt->run();
    segScanAABB->run();
    {
        cl::KernelArgs args(writeLeafNodes);
        args << innerNodeCount << mortonPairs << leafMarks << leafIndices << leafSizes << triangleAABBs
             << nodeAABBs << nodeRecords << leafCodes;
        QX_RTM_LAUNCH(queue, args, size_t(leafCount), 0);
    }
    {
        // Uses the leaf codes of the previous launch and the leaf total of the scan. That total
        // exists only on the device, so the launch covers the upper bound of inner nodes.
        cl::KernelArgs args(buildBVHNodesKarras);
        args << leafCodes << leafTotal << nodeRecords << innerNodeCount;
        QX_RTM_LAUNCH(queue, args, groups(innerNodeCount), kGroup);
    }
    {
        cl::KernelArgs args(clearToOnes);
        args << nodeFlags;
        QX_RTM_LAUNCH(queue, args, size_t(leafCount), 0);
    }
    // One launch for each depth from 32 down to 0, deepest first, because a parent's box needs the
    // finished boxes of its children. The fixed count avoids reading the tree's real depth back to
    // the host.
    for (int32_t depth = 32; depth >= 0; --depth) {
        cl::KernelArgs args(buildBVHAABBsCollapse);
        args << depth << leafTotal << nodeAABBs << nodeRecords;
        QX_RTM_LAUNCH(queue, args, groups(innerNodeCount), kGroup);
    }
}

void RTM_BVHBuild::deleteOwnedBuffers()
{
    rtmDelete(mortonPairs);
    rtmDelete(segmentFlags);
    rtmDelete(leafMarks);
    rtmDelete(leafCodes);
    rtmDelete(leafIndices);
    rtmDelete(leafSizes);
    rtmDelete(leafTotal);
    rtmDelete(nodeFlags);
    rtmDelete(nodeAABBs);
    rtmDelete(nodeRecords);
}

// The scene buffers are only forgotten, since the caller owns them; the working buffers are
// deleted. The submodules are tested because this also runs before init() and after release().
void RTM_BVHBuild::releaseBuffers()
{
    count = 0;
    workGroupSize = 0;
    sceneAABB = nullptr;
    triangles = nullptr;
    points = nullptr;
    triangleAABBs = nullptr;
    triangleCentroids = nullptr;
    deleteOwnedBuffers();
    if (radixSort)
        radixSort->releaseBuffers();
    if (scan)
        scan->releaseBuffers();
    if (segScanInt)
        segScanInt->releaseBuffers();
    if (segScanAABB)
        segScanAABB->releaseBuffers();
}

// Works on a partly initialised object, since init() calls it both before the submodules exist and
// after a failure between them.
void RTM_BVHBuild::release()
{
    if (radixSort)
        radixSort->release();
    radixSort.reset();
    if (scan)
        scan->release();
    scan.reset();
    if (segScanInt)
        segScanInt->release();
    segScanInt.reset();
    if (segScanAABB)
        segScanAABB->release();
    segScanAABB.reset();
    releaseProgram();
}

void RTM_BVHBuild::useCpuPath(bool cpu)
{
    RTM_Module::useCpuPath(cpu);
    // Without a program there are no submodules yet, so only the base class takes the setting.
    if (!program)
        return;
    radixSort->useCpuPath(cpu);
    scan->useCpuPath(cpu);
    segScanInt->useCpuPath(cpu);
    segScanAABB->useCpuPath(cpu);
}

} // namespace qx
