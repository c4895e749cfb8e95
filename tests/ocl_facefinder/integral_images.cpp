/*
 * Allocates a frame and its working tables on an OpenCL context, then queues the kernels that turn
 * the frame into summed-area tables of its intensity and squared intensity. The path chosen at
 * construction decides whether the buffer or the image array is filled, and the matching build
 * must follow create. Both builds start with an intensity pass; the image path then sums columns
 * and rows directly, while the buffer path transposes between its two summing passes. The passes
 * pass no events to each other, so they rely on the in-order queue.
 */
#include "integral_images.h"

#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>

#include <zo/format.h>
#include <zo/log.h>

#include <cstddef>

namespace {

// Looked up as a key in the context's set of 2D formats, so the spelling must match the entries
// there exactly; the four-channel string below is only logged.
const char* const kSingleFloat = "CL_R + CL_FLOAT";
const char* const kFourFloats = "CL_RGBA + CL_FLOAT";

} // namespace

const std::vector<std::string>& IntegralImages::programSources()
{
    static const std::vector<std::string> sources = {"src_cl/common/facedetect/sat.cl",
                                                     "src_cl/common/facedetect/createintensity.cl"};
    return sources;
}

// All eight kernels are fetched by name whichever path is chosen, but each build runs only those
// of its own path.
IntegralImages::IntegralImages(qx::cl::Context* context, qx::cl::CommandQueue* queue,
                               const qx::cl::Program& program, bool imagePath, bool cpuDevice)
    : context_(context), queue_(queue), imagePath_(imagePath), cpuDevice_(cpuDevice),
      createIntensity_(program.kernel("createIntensity")), integralStep1_(program.kernel("integralStep1")),
      integralStep2_(program.kernel("integralStep2")), transposeGlobal_(program.kernel("transposeGlobal")),
      transposeLocal16_(program.kernel("transposeLocal16x16")),
      transposeLocal8_(program.kernel("transposeLocal8x8")),
      satVertical_(program.kernel("satVertical_image")), satHorizontal_(program.kernel("satHorizontal_image"))
{
}

// Defined here because the header only forward-declares the buffer and image types, and unique_ptr
// needs them complete to delete them.
IntegralImages::~IntegralImages()
{
    release();
}

void IntegralImages::release()
{
    for (int i = 0; i < kStorageCount; ++i) {
        buffers_[i].reset();
        images_[i].reset();
    }
    width_ = height_ = 0;
}

void IntegralImages::create(std::int32_t width, std::int32_t height, const std::uint8_t* initialFrame)
{
    release();
    width_ = width;
    height_ = height;
    // One size fits every buffer, since an RGBA pixel and a float both take 4 bytes: 640 x 480
    // gives 1,228,800. Widening before the multiplication keeps the product out of 32-bit
    // arithmetic.
    const std::size_t frameBytes = std::size_t(width) * 4 * std::size_t(height);
    // The cast only satisfies a non-const host pointer parameter. CL_MEM_COPY_HOST_PTR copies the
    // pixels during creation, so they must be non-null and cover the whole frame, but need not
    // outlive the call.
    void* initial = const_cast<std::uint8_t*>(initialFrame);
    const cl_mem_flags readWrite = CL_MEM_READ_WRITE;
    if (imagePath_) {
        const bool single = context_->imageFormats2D.count(kSingleFloat) != 0;
        zo::log::Logger::log(zo::log::kInfo,
                             zo::format::str("image format: %s", single ? kSingleFloat : kFourFloats));
        const cl_image_format rgba8 = {CL_RGBA, CL_UNSIGNED_INT8};
        const cl_image_format floats = {cl_channel_order(single ? CL_R : CL_RGBA), CL_FLOAT};
        images_[kFrame].reset(new qx::cl::Image2D(context_, readWrite | CL_MEM_COPY_HOST_PTR, rgba8, width,
                                                  height, 0, initial));
        for (int s : {kIntensity, kColumnSums, kIntegral, kColumnSquaredSums, kSquaredIntegral})
            images_[s].reset(new qx::cl::Image2D(context_, readWrite, floats, width, height));
    } else {
        buffers_[kFrame].reset(
            new qx::cl::Buffer(context_, readWrite | CL_MEM_COPY_HOST_PTR, frameBytes, initial));
        for (int s : {kIntensity, kColumnSums, kIntegral, kColumnSquaredSums, kSquaredIntegral})
            buffers_[s].reset(new qx::cl::Buffer(context_, readWrite, frameBytes));
    }
}

qx::cl::MemObject* IntegralImages::storage(Storage which) const
{
    if (imagePath_)
        return images_[which].get();
    return buffers_[which].get();
}

qx::cl::Kernel* IntegralImages::transposeKernel(qx::cl::WorkSize* local) const
{
    *local = qx::cl::WorkSize::nullRange;
    if (cpuDevice_)
        return transposeGlobal_;
    // A 16 x 16 group has 256 work-items and an 8 x 8 group 64, so a kernel limit of 128 skips the
    // first and takes the second.
    if (transposeLocal16_->maxWorkGroupSize >= 256) {
        *local = qx::cl::WorkSize(16, 16);
        return transposeLocal16_;
    }
    if (transposeLocal8_->maxWorkGroupSize >= 64) {
        *local = qx::cl::WorkSize(8, 8);
        return transposeLocal8_;
    }
    return transposeGlobal_;
}

void IntegralImages::launch(qx::cl::Kernel* kernel, const qx::cl::WorkSize& global)
{
    QX_CL_CHECK(queue_->enqueueKernel(kernel, global, qx::cl::WorkSize::nullRange));
}

// cols and rows describe the input, so the output has rows of length rows. With a tile kernel,
// OpenCL 1.x needs both to be multiples of the tile side: 640 x 480 makes 40 x 30 groups of 16 x
// 16.
void IntegralImages::transpose(std::int32_t cols, std::int32_t rows, qx::cl::Buffer* in, qx::cl::Buffer* out)
{
    qx::cl::WorkSize local;
    qx::cl::Kernel* kernel = transposeKernel(&local);
    qx::cl::KernelArgs args(kernel);
    args << cols << rows << in << out;
    QX_CL_CHECK(args.error());
    QX_CL_CHECK(queue_->enqueueKernel(kernel, qx::cl::WorkSize(cols, rows), local));
}

void IntegralImages::buildBuffer()
{
    const std::int32_t width = width_;
    const std::int32_t height = height_;
    qx::cl::Buffer* b[kStorageCount];
    for (int s = 0; s < kStorageCount; ++s)
        b[s] = buffers_[s].get();
    {
        qx::cl::KernelArgs args(createIntensity_);
        args << b[kFrame] << b[kIntensity];
        QX_CL_CHECK(args.error());
        launch(createIntensity_, qx::cl::WorkSize(width, height));
    }
    {
        qx::cl::KernelArgs args(integralStep1_);
        args << b[kIntensity] << b[kColumnSums] << b[kColumnSquaredSums] << height;
        QX_CL_CHECK(args.error());
        launch(integralStep1_, qx::cl::WorkSize(width));
    }
    // Turns columns into rows for the second summing pass; the integral tables serve as scratch
    // here.
    transpose(width, height, b[kColumnSums], b[kIntegral]);
    transpose(width, height, b[kColumnSquaredSums], b[kSquaredIntegral]);
    {
        // Writes back into the column-sum buffers, which hold transposed integrals from here on.
        // For a 3 x 2 frame of ones, the column sums 1 1 1 / 2 2 2 arrive as 1 2 / 1 2 / 1 2 and
        // leave as 1 2 / 2 4 / 3 6.
        qx::cl::KernelArgs args(integralStep2_);
        args << b[kIntegral] << b[kColumnSums] << b[kSquaredIntegral] << b[kColumnSquaredSums] << width;
        QX_CL_CHECK(args.error());
        launch(integralStep2_, qx::cl::WorkSize(height));
    }
    // Width and height swap places because the input is now transposed; the example ends as 1 2 3
    // / 2 4 6.
    transpose(height, width, b[kColumnSums], b[kIntegral]);
    transpose(height, width, b[kColumnSquaredSums], b[kSquaredIntegral]);
}

void IntegralImages::buildImage()
{
    const std::int32_t width = width_;
    const std::int32_t height = height_;
    qx::cl::Image2D* i[kStorageCount];
    for (int s = 0; s < kStorageCount; ++s)
        i[s] = images_[s].get();
    {
        qx::cl::KernelArgs args(createIntensity_);
        args << i[kFrame] << i[kIntensity];
        QX_CL_CHECK(args.error());
        launch(createIntensity_, qx::cl::WorkSize(width, height));
    }
    {
        qx::cl::KernelArgs args(satVertical_);
        args << i[kIntensity] << i[kColumnSums] << i[kColumnSquaredSums];
        QX_CL_CHECK(args.error());
        launch(satVertical_, qx::cl::WorkSize(width));
    }
    {
        // Reads the column sums and writes separate images, as an OpenCL 1.x kernel cannot read
        // and write the same image.
        qx::cl::KernelArgs args(satHorizontal_);
        args << i[kColumnSums] << i[kIntegral] << i[kColumnSquaredSums] << i[kSquaredIntegral];
        QX_CL_CHECK(args.error());
        launch(satHorizontal_, qx::cl::WorkSize(height));
    }
}
