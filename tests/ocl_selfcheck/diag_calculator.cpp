/*
 * Uploads an array, copies it on the device and reads it back, once for each global size. The
 * constructor fills the array without touching OpenCL; init must then open the device and create
 * the kernel and buffers before run is called.
 */
#include "diag_calculator.h"

#include <qx/cancel.h>
#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/opendevice.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>
#include <qx/cl/worksize.h>

const std::uint32_t DiagQueries::kGlobalSizes[DiagQueries::kSizeCount] = {
    0x8000, 0x20000, 0x100000, 0x200000, 0x400000, 0x800000, 0x1000000};
const char* const DiagQueries::kSourceFile = "src_cl/desktop/diag/copy.cl";
const char* const DiagQueries::kKernelName = "copy";

DiagQueries::DiagQueries() : hostData_(new float[kElementCount])
{
    for (std::uint32_t i = 0; i < kElementCount; ++i)
        hostData_[i] = expectedValue(i);
    for (std::int32_t i = 0; i < kSizeCount; ++i)
        globalSizes_[i] = kGlobalSizes[i];
}

DiagQueries::~DiagQueries() = default;

void DiagQueries::init(std::uint32_t deviceIndex, const qx::cl::ContextList& contexts,
                       const std::string& readPath, const std::string& writePath, bool binary)
{
    qx::cl::OpenedDevice device = qx::cl::openDevice(deviceIndex, contexts);
    context_ = device.context;
    queue_ = std::move(device.queue);
    program_ = qx::cl::loadProgramSources(context_, readPath, writePath, "", "", binary, {kSourceFile}, "");
    kernel_ = program_->kernel(kKernelName);
    // Four bytes a float: 16777216 elements make 64 MiB in each buffer.
    input_.reset(new qx::cl::Buffer(context_, CL_MEM_READ_ONLY, std::size_t(elementCount_) * 4));
    output_.reset(new qx::cl::Buffer(context_, CL_MEM_WRITE_ONLY, std::size_t(elementCount_) * 4));
}

void DiagQueries::setArgs()
{
    qx::cl::KernelArgs args(kernel_);
    args << input_.get() << output_.get() << std::int32_t(elementCount_);
}

void DiagQueries::run()
{
    cl_int error = CL_SUCCESS;
    for (std::uint32_t k = 0; k < iterations_; ++k) {
        // A cancelled test stops between two copies: with a cold kernel cache
        // the first copy of every size waits for its kernel's compilation.
        qx::throwIfCancelled();
        setArgs();
        error |= queue_->write(input_.get(), hostData_.get());
        QX_CL_CHECK(error);
        error |= queue_->enqueueKernelGlobal(kernel_, qx::cl::WorkSize(globalSizes_[k % kSizeCount]));
        QX_CL_CHECK(error);
        // Counted after the check, so a launch that the queue refused is not included.
        ++launchCount_;
        // Reads into the array that the next copy uploads, so a wrong value is carried on to the
        // end of the round, where one comparison finds it. The array is not refilled between
        // rounds either.
        error |= queue_->read(output_.get(), hostData_.get());
        QX_CL_CHECK(error);
    }
    error |= queue_->finish();
    QX_CL_CHECK(error);
}
