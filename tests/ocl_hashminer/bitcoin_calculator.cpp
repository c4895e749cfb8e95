#include "bitcoin_calculator.h"

#include <qx/cancel.h>
#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/opendevice.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>
#include <qx/cl/worksize.h>

#include <zo/format.h>
#include <zo/log.h>

const std::uint32_t BitcoinCalculator::kGlobalSizes[BitcoinCalculator::kSizeCount] = {
    0x8000, 0x20000, 0x100000, 0x200000, 0x400000, 0x800000, 0x1000000};
const char* const BitcoinCalculator::kSourceFile = "src_cl/desktop/bitcoin/bitcoin.cl";
const char* const BitcoinCalculator::kKernelName = "opencl_process";

namespace {

// The twelve header words handed to the kernel.
const std::int32_t kInputWords[12] = {2384, 24210, 523, 235, 34562, 89678, 1242, 6345, 1234, 3245, 6, 2345};
// The kernel's nonce stride and the digest word that it writes.
const std::int32_t kNonceStride = 1;
const std::int32_t kOutputWord = 6;

} // namespace

BitcoinCalculator::BitcoinCalculator() : hostBuffer_(new std::uint8_t[kHostBufferSize])
{
    for (std::int32_t i = 0; i < kSizeCount; ++i)
        globalSizes_[i] = kGlobalSizes[i];
}

BitcoinCalculator::~BitcoinCalculator() = default;

void BitcoinCalculator::init(std::uint32_t deviceIndex, const qx::cl::ContextList& contexts,
                             const std::string& readPath, const std::string& writePath, bool binary)
{
    qx::cl::OpenedDevice device = qx::cl::openDevice(deviceIndex, contexts);
    context_ = device.context;
    queue_ = std::move(device.queue);
    program_ = qx::cl::loadProgramSources(context_, readPath, writePath, "", "", binary, {kSourceFile}, "");
    kernel_ = program_->kernel(kKernelName);
    for (std::int32_t i = 0; i < sizeCount_; ++i)
        outputs_[i].reset(new qx::cl::Buffer(context_, CL_MEM_WRITE_ONLY, std::size_t(globalSizes_[i]) * 4));
}

void BitcoinCalculator::setSelectedSizeIndex(std::uint32_t index)
{
    if (index < std::uint32_t(sizeCount_))
        selectedSizeIndex_ = index;
}

void BitcoinCalculator::setArgs()
{
    qx::cl::KernelArgs args(kernel_);
    for (std::int32_t word : kInputWords)
        args << word;
    args << outputs_[selectedSizeIndex_].get() << kNonceStride << kOutputWord;
}

void BitcoinCalculator::run()
{
    ++runCount_;
    const std::uint32_t size = selectedSize();
    cl_int error = CL_SUCCESS;
    for (std::uint32_t i = 0; i < iterations_; ++i) {
        setArgs();
        error |= queue_->enqueueKernelGlobal(kernel_, qx::cl::WorkSize(size));
        QX_CL_CHECK(error);
        // Only the first size bytes come back: the read-back is part of the
        // measured work, not a check of the output.
        error |= queue_->readBuffer(outputs_[selectedSizeIndex_].get(), CL_TRUE, 0, size, hostBuffer_.get());
        QX_CL_CHECK(error);
    }
    error |= queue_->finish();
    QX_CL_CHECK(error);
}

void BitcoinCalculator::autotune()
{
    for (std::int32_t i = 0; i < sizeCount_; ++i) {
        // A cancelled test stops before each run: with a cold kernel cache
        // the first run of every size waits for its kernel's compilation.
        qx::throwIfCancelled();
        selectedSizeIndex_ = std::uint32_t(i);
        run();
        qx::throwIfCancelled();
        qx::Timer timer(*clock_);
        timer.reset();
        timer.start();
        run();
        timer.stop();
        const std::uint32_t us = std::uint32_t(timer.elapsedUs());
        zo::log::Logger::log(zo::log::kInfo, zo::format::str("\t%s ms", float(double(us) / 1000.0)));
        if (us >= kAutotuneThresholdUs)
            break;
    }
}
