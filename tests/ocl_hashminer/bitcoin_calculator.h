#pragma once
// The hashing workload: one kernel, "opencl_process", launched over twelve
// fixed input words with a one-dimensional global size from a table of seven
// sizes. Owns every OpenCL object of the test.

#include <qx/cl/configs.h>
#include <qx/timer.h>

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

class BitcoinCalculator {
public:
    static const std::int32_t kSizeCount = 7;
    static const std::uint32_t kGlobalSizes[kSizeCount];
    // Bytes of the host buffer that receives the read-backs (64 MiB).
    static const std::size_t kHostBufferSize = 67108864;
    // A timed run of at least this many microseconds ends the size search.
    static const std::uint32_t kAutotuneThresholdUs = 15000;
    static const char* const kSourceFile;
    static const char* const kKernelName;

    // Allocates the host buffer; no OpenCL call.
    BitcoinCalculator();
    // Releases the program (with its kernels), the output buffers, the queue,
    // then frees the host buffer (the members' order).
    ~BitcoinCalculator();
    BitcoinCalculator(const BitcoinCalculator&) = delete;
    BitcoinCalculator& operator=(const BitcoinCalculator&) = delete;

    // Takes the context at deviceIndex, makes its queue, builds the program
    // and creates one write-only output buffer per table size.
    void init(std::uint32_t deviceIndex, const qx::cl::ContextList& contexts, const std::string& readPath,
              const std::string& writePath, bool binary);
    // Binds the fifteen kernel arguments for the selected size.
    void setArgs();
    // `iterations` launches of the selected size, each followed by a blocking
    // read-back of the first size bytes; then a finish. Throws
    // qx::cl::Exception on any OpenCL error.
    void run();
    // Picks the smallest table size whose timed run takes at least
    // kAutotuneThresholdUs, else the largest.
    // A cancelled test stops it before its next run (qx::throwIfCancelled).
    void autotune();

    std::uint32_t iterations() const { return iterations_; }
    std::uint32_t selectedSizeIndex() const { return selectedSizeIndex_; }
    std::uint32_t selectedSize() const { return globalSizes_[selectedSizeIndex_]; }
    void setSelectedSizeIndex(std::uint32_t index);
    // The words read back by the last run (work item i's word at index i).
    const std::uint32_t* hostWords() const
    {
        return reinterpret_cast<const std::uint32_t*>(hostBuffer_.get());
    }
    // Number of run calls so far.
    std::uint32_t runCount() const { return runCount_; }
    // The clock of the size search's timer; it must outlive the calculator.
    void setClock(const qx::Clock& clock) { clock_ = &clock; }

private:
    std::uint32_t iterations_ = 1;
    std::uint32_t selectedSizeIndex_ = 0;
    std::unique_ptr<std::uint8_t[]> hostBuffer_;
    std::int32_t sizeCount_ = kSizeCount;
    std::uint32_t globalSizes_[kSizeCount];
    qx::cl::Context* context_ = nullptr;
    std::unique_ptr<qx::cl::CommandQueue> queue_;
    std::unique_ptr<qx::cl::Buffer> outputs_[kSizeCount];
    std::unique_ptr<qx::cl::Program> program_;
    qx::cl::Kernel* kernel_ = nullptr;
    const qx::Clock* clock_ = &qx::monotonicClock();
    std::uint32_t runCount_ = 0;
};
