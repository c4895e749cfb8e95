#pragma once
// The per-frame bounding-volume hierarchy over the dynamic triangles, built
// entirely on the device (program "rtm_bvhbuild.cl" and four sub-modules):
// Morton codes of the triangles' centres inside the scene box (10 bits per
// axis), the (code, triangle) pairs radix-sorted, every triangle's box and
// record rewritten from its corners in sorted order, one leaf per run of
// equal codes (its size and box from segmented scans), the inner nodes over
// the leaves' codes (Karras 2012), and the node boxes filled in depth by
// depth from 32 down to 0. A run always issues the same 40 launches of the
// module's own kernels plus those of its sub-modules, whatever the data;
// nothing is read back, the number of leaves stays on the device.
//
// Layouts (rt_types.h): node 0 is the root; the inner nodes come first and
// leaf k is node innerNodeCount + k; a leaf names its run among the sorted
// pairs. The first node record is zero (an empty leaf) from setBuffers on,
// until the first run. The build has no CPU branch of its own; its
// sub-modules have theirs. Life cycle and errors: RTM_Module.h.

#include <qx/cl_modules/RTM_Module.h>
#include <qx/cl_modules/RTM_Radix_INT.h>
#include <qx/cl_modules/RTM_Scan_INTSUM.h>
#include <qx/cl_modules/RTM_SegScan.h>

#include <memory>

namespace qx {

class RTM_BVHBuild : public RTM_Module {
public:
    RTM_BVHBuild() = default;
    ~RTM_BVHBuild();

    // Builds the program, looks up its eight kernels ("buildBVHAABBsKarras"
    // is never launched), then creates and initialises the radix sort, the
    // scan and both segmented scans with the same arguments.
    void init(int32_t contextIndex, cl::Context* context, cl::CommandQueue* queue,
              const std::string& readPath, const std::string& writePath, const std::string& kernelFolder,
              bool binary);
    // count triangles (at least 2: there is one inner node at least); sizes
    // the sub-modules. Sizing again first releases the previous sizing.
    void allocate(int32_t count, int32_t workGroupSize);
    // sceneAABB: one box (the reduction's output); triangleOffset: the first
    // dynamic triangle in triangles (48 bytes each) and in points (three
    // 16-byte corners per triangle); triangleAABBs: count boxes;
    // triangleCentroids: count points. Creates the owned buffers and zeroes
    // the first node record (blocking write). Nothing happens for a module
    // sized for 0 triangles.
    void setBuffers(cl::Buffer* sceneAABB, int32_t triangleOffset, cl::Buffer* triangles, cl::Buffer* points,
                    cl::Buffer* triangleAABBs, cl::Buffer* triangleCentroids);
    void run();
    void releaseBuffers();
    void release();

    // Passes the seam on to the sub-modules.
    void useCpuPath(bool cpu);

    cl::Buffer* getMortonPairs() const { return mortonPairs; }
    int32_t getInnerNodeCount() const { return innerNodeCount; }
    cl::Buffer* getNodeAABBs() const { return nodeAABBs; }
    cl::Buffer* getNodeRecords() const { return nodeRecords; }

    int32_t count = 0;
    int32_t workGroupSize = 0;
    int32_t triangleOffset = 0;
    const int32_t mortonBits = 10;
    int32_t nodeCount = 0;
    int32_t innerNodeCount = 0;
    int32_t leafCount = 0;

    cl::Kernel* clearToOnes = nullptr;
    cl::Kernel* calculateMortonPairs = nullptr;
    cl::Kernel* sortTrianglesWithMorton = nullptr;
    cl::Kernel* writeMortonBorders = nullptr;
    cl::Kernel* writeLeafNodes = nullptr;
    cl::Kernel* buildBVHNodesKarras = nullptr;
    cl::Kernel* buildBVHAABBsKarras = nullptr;
    cl::Kernel* buildBVHAABBsCollapse = nullptr;

    // Borrowed.
    cl::Buffer* sceneAABB = nullptr;
    cl::Buffer* triangles = nullptr;
    cl::Buffer* points = nullptr;
    cl::Buffer* triangleAABBs = nullptr;
    cl::Buffer* triangleCentroids = nullptr;

    // Owned, read-write, in creation order.
    cl::Buffer* mortonPairs = nullptr; // count pairs, sorted in place
    cl::Buffer* segmentFlags = nullptr;
    cl::Buffer* leafMarks = nullptr;
    cl::Buffer* leafCodes = nullptr;
    cl::Buffer* leafIndices = nullptr;
    cl::Buffer* leafSizes = nullptr;
    cl::Buffer* leafTotal = nullptr;
    cl::Buffer* nodeFlags = nullptr;
    cl::Buffer* nodeAABBs = nullptr;
    cl::Buffer* nodeRecords = nullptr;

    std::unique_ptr<RTM_Radix_INT> radixSort;
    std::unique_ptr<RTM_Scan_INTSUM> scan;
    std::unique_ptr<RTM_SegScan_INTSUM> segScanInt;
    std::unique_ptr<RTM_SegScan_AABB> segScanAABB;

private:
    void deleteOwnedBuffers();
};

} // namespace qx
