/*
 * Sorts 8-byte elements on the device in 32 passes, one mask bit per pass from the lowest up. In
 * each pass radixKeyWrite fills flags, the nested scan sums them into offsets and total,
 * radixOffsetCalc works on those three, and radixScatter moves the elements into the other buffer,
 * after which the two buffers change roles. The calls go init, allocate, setBuffers, run, and each
 * step passes its part on to the scan.
 */
#include <qx/cl_modules/RTM_Radix_INT.h>

#include <qx/cl/commandqueue.h>
#include <qx/cl/memory.h>

#include <utility>

namespace qx {

RTM_Radix_INT::~RTM_Radix_INT()
{
    releaseBuffers();
}

void RTM_Radix_INT::init(int32_t contextIndex_, cl::Context* context_, cl::CommandQueue* queue_,
                         const std::string& readPath, const std::string& writePath,
                         const std::string& kernelFolder, bool binary)
{
    release();
    buildProgram(contextIndex_, context_, queue_, readPath, writePath, kernelFolder, binary,
                 "rtm_radix_int2_s1.cl", "-D RADIXATOMICSEQWG=64 ",
                 {{"radixKeyWrite", &radixKeyWrite},
                  {"radixOffsetCalc", &radixOffsetCalc},
                  {"radixScatter", &radixScatter},
                  {"radixBinning16", &radixBinning16},
                  {"radixScatter16", &radixScatter16},
                  {"radixCount16", &radixCount16},
                  {"radixSplit16", &radixSplit16},
                  {"atomicTest", &atomicTest},
                  {"scanBlock_INT", &scanBlock},
                  {"scanBlockAdd_INT", &scanBlockAdd}});
    // A scan that fails to build takes the radix program down with it, so requireProgram in
    // allocate also vouches for the scan pointer.
    try {
        scan.reset(new RTM_Scan_INTSUM);
        scan->init(contextIndex_, context_, queue_, readPath, writePath, kernelFolder, binary);
    } catch (...) {
        release();
        throw;
    }
}

void RTM_Radix_INT::allocate(int32_t count_, int32_t workGroupSize_)
{
    releaseBuffers();
    requireProgram();
    // The scan checks both numbers before anything is created.
    scan->allocate(count_, workGroupSize_);
    // Set only after the scan has accepted the numbers; a rejected size leaves count at 0 and run
    // throws.
    count = count_;
    workGroupSize = workGroupSize_;
    flags = rtmDeviceBuffer(context, size_t(count) * 4);
    offsets = rtmDeviceBuffer(context, size_t(count) * 4);
}

// With second null the module creates and owns the spare buffer; otherwise both buffers stay the
// caller's. The address of the caller's variable is kept and written at the end of run, so that
// variable has to outlive the sort.
void RTM_Radix_INT::setBuffers(cl::Buffer** elements, cl::Buffer** second)
{
    if (count == 0)
        return;
    rtmRequireBuffer(elements ? *elements : nullptr, size_t(count) * 8);
    if (second)
        rtmRequireBuffer(*second, (*elements)->size);
    if (ownsOther)
        rtmDelete(other);
    rtmDelete(total);
    current = *elements;
    resultSlot = elements;
    ownsOther = second == nullptr;
    other = second ? *second : rtmDeviceBuffer(context, current->size);
    total = rtmDeviceBuffer(context, 4);
    // The scan holds the bare pointer to total, so it has to be bound again after total was
    // recreated.
    scan->setBuffers(flags, offsets, total);
}

void RTM_Radix_INT::run()
{
    if (count == 0 || !current)
        throw cl::Exception("A compute module was run before its buffers were bound", QX_SOURCE_FILE,
                            __LINE__);
    const size_t global = size_t(rtmRoundUp(count, workGroupSize));
    const size_t local = size_t(workGroupSize);
    // The members change only after a complete sort, so that a failed
    // launch leaves the owned buffer where releaseBuffers finds it.
    cl::Buffer* from = current;
    cl::Buffer* to = other;
    for (int32_t pass = 0; pass < 32; ++pass) {
        // Shifted as unsigned because pass 31 reaches the sign bit; pass 5 gives 32.
        const int32_t mask = int32_t(uint32_t(1) << pass);
        {
            cl::KernelArgs args(radixKeyWrite);
            args << from << flags << mask << count;
            QX_RTM_LAUNCH(queue, args, global, local);
        }
        scan->run();
        {
            cl::KernelArgs args(radixOffsetCalc);
            args << offsets << flags << total << count;
            QX_RTM_LAUNCH(queue, args, global, local);
        }
        {
            cl::KernelArgs args(radixScatter);
            args << from << to << offsets << count;
            QX_RTM_LAUNCH(queue, args, global, local);
        }
        std::swap(from, to);
    }
    // 32 swaps are an even number, so the sorted elements end in the buffer that was current at
    // the start, and the spare is the spare again.
    current = from;
    other = to;
    *resultSlot = current;
}

void RTM_Radix_INT::releaseBuffers()
{
    count = 0;
    workGroupSize = 0;
    current = nullptr;
    resultSlot = nullptr;
    // A spare passed in by the caller is just forgotten. The same holds for current, which is not
    // the module's to delete.
    if (ownsOther)
        rtmDelete(other);
    other = nullptr;
    ownsOther = false;
    rtmDelete(flags);
    rtmDelete(offsets);
    rtmDelete(total);
    if (scan)
        scan->releaseBuffers();
}

void RTM_Radix_INT::release()
{
    if (scan)
        scan->release();
    scan.reset();
    releaseProgram();
}

// The nested scan is a module of its own, so the choice has to be handed on; run in this class has
// no CPU branch.
void RTM_Radix_INT::useCpuPath(bool cpu)
{
    RTM_Module::useCpuPath(cpu);
    if (scan)
        scan->useCpuPath(cpu);
}

} // namespace qx
