#pragma once
// The diagnostic workload: a round of seven copy-kernel runs over a buffer of
// 16777216 floats, one per global size, each uploading the input, copying it
// on the device and reading the output back. Owns every OpenCL object of the
// test.

#include <qx/cl/configs.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qx {
namespace cl {
class Buffer;
class CommandQueue;
class Context;
class Kernel;
class Program;
} // namespace cl
} // namespace qx

class DiagQueries {
public:
    static const std::int32_t kSizeCount = 7;
    static const std::uint32_t kGlobalSizes[kSizeCount];
    static const std::uint32_t kElementCount = 0x1000000;
    static const char* const kSourceFile;
    static const char* const kKernelName;

    // Fills the host array with i mod 1024; no OpenCL call.
    DiagQueries();
    // Releases the program (with its kernels), the output and the input
    // buffer, the queue, then frees the host array (the members' order).
    ~DiagQueries();
    DiagQueries(const DiagQueries&) = delete;
    DiagQueries& operator=(const DiagQueries&) = delete;

    void init(std::uint32_t deviceIndex, const qx::cl::ContextList& contexts, const std::string& readPath,
              const std::string& writePath, bool binary);
    void setArgs();
    // One round: for each global size a blocking upload of the host array,
    // the copy, and a blocking read-back into the same array; then a finish.
    // Throws qx::cl::Exception on any OpenCL error; a cancelled test stops
    // it before its next upload (qx::throwIfCancelled).
    void run();

    // The values that a correct round leaves in the host array.
    static float expectedValue(std::uint32_t index) { return float(index & 0x3ff); }
    std::uint32_t iterations() const { return iterations_; }
    std::uint32_t elementCount() const { return elementCount_; }
    const float* hostData() const { return hostData_.get(); }
    // Number of kernel launches so far.
    std::uint32_t launchCount() const { return launchCount_; }

private:
    std::uint32_t iterations_ = kSizeCount;
    std::unique_ptr<float[]> hostData_;
    std::uint32_t elementCount_ = kElementCount;
    std::uint32_t globalSizes_[kSizeCount];
    qx::cl::Context* context_ = nullptr;
    std::unique_ptr<qx::cl::CommandQueue> queue_;
    std::unique_ptr<qx::cl::Buffer> input_;
    std::unique_ptr<qx::cl::Buffer> output_;
    std::unique_ptr<qx::cl::Program> program_;
    qx::cl::Kernel* kernel_ = nullptr;
    std::uint32_t launchCount_ = 0;
};
