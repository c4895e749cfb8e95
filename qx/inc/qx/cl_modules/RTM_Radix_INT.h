#pragma once
// A stable sort of 8-byte (key, value) pairs by their 32-bit unsigned key on
// the device (program "rtm_radix_int2_s1.cl"): 32 one-bit passes, bit 0
// first, whatever the keys, each a stable split around an integer prefix sum
// (RTM_Scan_INTSUM). A pass scatters from the current buffer into the other
// one and swaps them; after the 32 passes the sorted pairs are back in the
// caller's buffer, whose pointer run stores through the bound slot. The
// radix kernels always use multi-work-group launches; on a CPU device the
// inner scan takes its single-task branch. Life cycle and errors:
// RTM_Module.h.

#include <qx/cl_modules/RTM_Module.h>
#include <qx/cl_modules/RTM_Scan_INTSUM.h>

#include <memory>

namespace qx {

class RTM_Radix_INT : public RTM_Module {
public:
    RTM_Radix_INT() = default;
    ~RTM_Radix_INT();

    // Builds the program, looks up all ten kernels (seven are never
    // launched) and initialises the inner scan with the same arguments.
    void init(int32_t contextIndex, cl::Context* context, cl::CommandQueue* queue,
              const std::string& readPath, const std::string& writePath, const std::string& kernelFolder,
              bool binary);
    // count pairs, sorted by work groups of workGroupSize; creates flags and
    // offsets and sizes the scan. Sizing again first releases the previous
    // sizing.
    void allocate(int32_t count, int32_t workGroupSize);
    // elements: the caller's pointer to a buffer of at least count pairs,
    // which also receives the sorted buffer after run. second: the address
    // of a borrowed buffer of the same size, or null (the module creates and
    // owns one). Nothing happens for a module sized for 0 elements.
    void setBuffers(cl::Buffer** elements, cl::Buffer** second);
    void run();
    void releaseBuffers();
    void release();

    // Passes the seam on to the inner scan.
    void useCpuPath(bool cpu);

    bool ownsOther = false;
    int32_t count = 0;
    int32_t workGroupSize = 0;
    cl::Kernel* radixKeyWrite = nullptr;
    cl::Kernel* radixOffsetCalc = nullptr;
    cl::Kernel* radixScatter = nullptr;
    cl::Kernel* radixBinning16 = nullptr;
    cl::Kernel* radixScatter16 = nullptr;
    cl::Kernel* radixCount16 = nullptr;
    cl::Kernel* radixSplit16 = nullptr;
    cl::Kernel* atomicTest = nullptr;
    cl::Kernel* scanBlock = nullptr;
    cl::Kernel* scanBlockAdd = nullptr;
    cl::Buffer* flags = nullptr;   // owned: count integers
    cl::Buffer* offsets = nullptr; // owned: count integers
    cl::Buffer* total = nullptr;   // owned: 4 bytes
    cl::Buffer* current = nullptr;
    cl::Buffer* other = nullptr;
    cl::Buffer** resultSlot = nullptr;
    std::unique_ptr<RTM_Scan_INTSUM> scan;
};

} // namespace qx
