#pragma once
// The union of count 32-byte boxes into one box on the device (program
// "rtm_reduction_aabb.cl"). On a CPU device a run is one single-task launch;
// otherwise one launch per level, each uniting every work group's boxes into
// one box of the next level, the last level's single work group writing the
// output. There is no down-sweep. Life cycle and errors: RTM_Module.h.

#include <qx/cl_modules/RTM_Module.h>

namespace qx {

class RTM_Reduction_AABB : public RTM_LevelModule {
public:
    RTM_Reduction_AABB() = default;
    ~RTM_Reduction_AABB();

    void init(int32_t contextIndex, cl::Context* context, cl::CommandQueue* queue,
              const std::string& readPath, const std::string& writePath, const std::string& kernelFolder,
              bool binary);
    // Sizes the levels and creates the owned level buffers (slots 1 to
    // levelCount - 1); sizing again first releases the previous sizing.
    void allocate(int32_t count, int32_t workGroupSize);
    // input: count boxes; output: one box. Both borrowed. Nothing happens
    // for a module sized for 0 elements.
    void setBuffers(cl::Buffer* input, cl::Buffer* output);
    void run();
    void releaseBuffers();
    void release();

    // Slot 0: the input; 1 to levelCount - 1: owned; levelCount: the output.
    std::vector<cl::Buffer*> levelBuffers;
    cl::Kernel* reduction = nullptr;
    cl::Kernel* reductionTask = nullptr;
};

} // namespace qx
