#pragma once
// The detector's frame storage and the integral images built from it, on one
// context and one in-order queue.
//
// Storage lives in 2D images (image path) or in buffers (buffer path), fixed
// at construction. The integral tables follow one summed-area convention
// that every kernel reading them shares: element (x, y) holds the sum over
// the columns 0..x and rows 0..y of the frame's intensity (or squared
// intensity), both ends included, as a 32-bit float (rows of width elements
// on the buffer path, the red channel of the float images on the image
// path). The image path uses single-channel float images where the context
// supports them, else four-channel ones.
//
// Calling order: construct, create (repeatable; it releases what it created
// before), then any number of builds; the caller finishes the queue. OpenCL
// failures throw qx::cl::Exception.

#include <qx/cl/worksize.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx {
namespace cl {
class Buffer;
class CommandQueue;
class Context;
class Image2D;
class Kernel;
class MemObject;
class Program;
} // namespace cl
} // namespace qx

class IntegralImages {
public:
    // Frame storage, in creation order.
    enum Storage {
        kFrame,
        kIntensity,
        kColumnSums,
        kIntegral,
        kColumnSquaredSums,
        kSquaredIntegral,
        kStorageCount
    };

    // The sources of the integral program, in build order.
    static const std::vector<std::string>& programSources();

    // Takes the kernels of program (built from the integral sources with
    // USEIMG or USEBUFF to match imagePath); the program, context and queue
    // must outlive this object.
    IntegralImages(qx::cl::Context* context, qx::cl::CommandQueue* queue, const qx::cl::Program& program,
                   bool imagePath, bool cpuDevice);
    ~IntegralImages();
    IntegralImages(const IntegralImages&) = delete;
    IntegralImages& operator=(const IntegralImages&) = delete;

    // Creates the storage of a width x height frame, the frame holding the
    // 8-bit RGBA pixels of initialFrame (rows top-down).
    void create(std::int32_t width, std::int32_t height, const std::uint8_t* initialFrame);
    void release();
    // Enqueue the integral tables of the current frame (buffer and image
    // path respectively).
    void buildBuffer();
    void buildImage();

    // A Buffer or an Image2D by the path; null before create.
    qx::cl::MemObject* storage(Storage which) const;
    // The storage of the buffer path and of the image path (null on the
    // other path).
    qx::cl::Buffer* buffer(Storage which) const { return buffers_[which].get(); }
    qx::cl::Image2D* image(Storage which) const { return images_[which].get(); }
    // The transpose kernel of the buffer path and its local size: on a CPU
    // device transposeGlobal; otherwise the 16 x 16 tile kernel where it
    // allows work-groups of 256, the 8 x 8 one where it allows 64, else
    // transposeGlobal.
    qx::cl::Kernel* transposeKernel(qx::cl::WorkSize* local) const;
    void setTreatAsNonCpuDevice() { cpuDevice_ = false; }

private:
    void transpose(std::int32_t cols, std::int32_t rows, qx::cl::Buffer* in, qx::cl::Buffer* out);
    void launch(qx::cl::Kernel* kernel, const qx::cl::WorkSize& global);

    qx::cl::Context* context_;
    qx::cl::CommandQueue* queue_;
    bool imagePath_;
    bool cpuDevice_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::unique_ptr<qx::cl::Buffer> buffers_[kStorageCount];
    std::unique_ptr<qx::cl::Image2D> images_[kStorageCount];
    qx::cl::Kernel* createIntensity_;
    qx::cl::Kernel* integralStep1_;
    qx::cl::Kernel* integralStep2_;
    qx::cl::Kernel* transposeGlobal_;
    qx::cl::Kernel* transposeLocal16_;
    qx::cl::Kernel* transposeLocal8_;
    qx::cl::Kernel* satVertical_;
    qx::cl::Kernel* satHorizontal_;
};
