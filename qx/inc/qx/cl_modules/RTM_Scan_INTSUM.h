#pragma once
// Inclusive prefix sums of 32-bit integers on the device, with the sum of
// all elements in a total buffer (program "rtm_scan_zeropadded_int.cl").
//
// Bound with an output buffer, run copies the input into the output first
// and scans there, leaving the input unchanged; without one it scans the
// input in place. The total goes into a borrowed buffer when one is bound,
// else into one the module owns. On a CPU device a run is one single-task
// launch; otherwise an up-sweep over the levels (each work group scans its
// part and writes its sum one level up) and a down-sweep that adds each
// work group's preceding sums back. Life cycle and errors: RTM_Module.h.

#include <qx/cl_modules/RTM_Module.h>

namespace qx {

class RTM_Scan_INTSUM : public RTM_LevelModule {
public:
    RTM_Scan_INTSUM() = default;
    ~RTM_Scan_INTSUM();

    void init(int32_t contextIndex, cl::Context* context, cl::CommandQueue* queue,
              const std::string& readPath, const std::string& writePath, const std::string& kernelFolder,
              bool binary);
    // Sizes the levels and creates the owned level buffers (slots 1 to
    // levelCount - 1); sizing again first releases the previous sizing.
    void allocate(int32_t count, int32_t workGroupSize);
    // input: count integers; output (may be null: in place): at least the
    // input's size; total (may be null: owned) 4 bytes. Nothing happens for
    // a module sized for 0 elements.
    void setBuffers(cl::Buffer* input, cl::Buffer* output, cl::Buffer* total);
    void run();
    void releaseBuffers();
    void release();

    bool inPlace = false;
    bool externalTotal = false;
    // Slot 0: the data being scanned; 1 to levelCount - 1: owned levels;
    // levelCount: the total.
    std::vector<cl::Buffer*> levelBuffers;
    cl::Kernel* scanTraverse = nullptr;
    cl::Kernel* scanBlockAdd = nullptr;
    cl::Kernel* scanTraverseTask = nullptr;
    cl::Buffer* input = nullptr;
    cl::Buffer* output = nullptr;

private:
    void releaseOwnedTotal();
};

} // namespace qx
