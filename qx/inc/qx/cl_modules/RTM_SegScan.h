#pragma once
// Segmented inclusive scans on the device, in place: RTM_SegScan_INTSUM sums
// 32-bit integers (program "rtm_segscan_naive_int.cl"), RTM_SegScan_AABB
// forms running unions of 32-byte boxes ("rtm_segscan_naive_aabb.cl"). A
// segment flag of 1 starts a segment; the flags are only read.
//
// On a CPU device a run is one single-task launch; otherwise an up-sweep
// over the levels (each work group scans its part and writes its running
// value and whether a segment starts in it one level up) and a down-sweep
// that carries each work group's preceding value into the elements before
// its first segment flag. Life cycle and errors: RTM_Module.h.

#include <qx/cl_modules/RTM_Module.h>

namespace qx {

// The part both segmented scans share; the element type is a parameter.
class RTM_SegScan : public RTM_LevelModule {
public:
    // What tells the two scans apart.
    struct Kind {
        const char* programFile;
        const char* traverseName;
        const char* blockAddName;
        const char* taskName;
        size_t elementBytes;
        // Bytes per work item of the traverse kernel's local arrays (0: no
        // such argument) and of the block-add kernel's one.
        size_t traverseLocal[3];
        size_t blockAddLocal;
    };

    void init(int32_t contextIndex, cl::Context* context, cl::CommandQueue* queue,
              const std::string& readPath, const std::string& writePath, const std::string& kernelFolder,
              bool binary);
    // Sizes the levels and creates the owned level buffers of data and flags
    // (slots 1 to levelCount - 1); sizing again first releases the previous
    // sizing.
    void allocate(int32_t count, int32_t workGroupSize);
    // data: count elements, scanned in place; flags: count segment flags.
    // Creates the owned top slots. Nothing happens for a module sized for 0.
    void setBuffers(cl::Buffer* data, cl::Buffer* flags);
    void run();
    void releaseBuffers();
    void release();

    // Slot 0 borrowed, slots 1 to levelCount owned.
    std::vector<cl::Buffer*> dataLevels;
    std::vector<cl::Buffer*> flagLevels;
    cl::Kernel* segscanTraverse = nullptr;
    cl::Kernel* segscanBlockAdd = nullptr;
    cl::Kernel* segscanTraverseTask = nullptr;
    cl::Buffer* data = nullptr;
    cl::Buffer* flags = nullptr;

protected:
    explicit RTM_SegScan(const Kind& kind) : kind_(kind) {}
    ~RTM_SegScan();

private:
    const Kind& kind_;
};

class RTM_SegScan_INTSUM : public RTM_SegScan {
public:
    RTM_SegScan_INTSUM();
};

class RTM_SegScan_AABB : public RTM_SegScan {
public:
    RTM_SegScan_AABB();
};

} // namespace qx
