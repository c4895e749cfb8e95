#pragma once
// The Gaussian blur node of the video-processing graph and its programs.
//
// Radius r (0 to 54) blurs with n = 2r + 1 taps as two launches of one 1-D
// kernel that filters and transposes, through a temporary image of the
// input's transposed shape (re-created only when the input size changes).
// Each radius has its own program with its weight table generated into the
// source text (written locale-independently). Slots: 0 input image, 1 output
// image, 2 radius (others queue nothing), 3 queue index.
//
// Tuning times every candidate local size per kernel on the profiling queue
// (queue 1) and keeps the fastest; a CPU keeps the runtime's choice. A tuned
// size is used only where it divides the global size, else the runtime
// chooses. Spans compare in 64 bits; a span of 2147483647 ns or more never
// wins.

#include "image_nodes.h"

#include <qx/cl/worksize.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx {
namespace cl {
class Kernel;
}
} // namespace qx

struct GaussTables {
    static const int kRadiusCount = 55;
    // "gauss1DImage" of each radius's program, null before the build.
    static qx::cl::Kernel* kernels[kRadiusCount];
    // The tuned local sizes; empty (runtime's choice) until tuned.
    static qx::cl::WorkSize localSizes[kRadiusCount];
};

// The n normalised weights of radius r.
void gaussWeights(float* out, int r, int n);
// "-D FILTER_RAD=<r> -D FILTER_SIZE=<n>".
std::string gaussDefines(int r, int n);
// The weight table as OpenCL C source.
std::string gaussWeightsSource(int r, int n);

// The utility program and the 55 filter programs, handed to the pool.
void buildGaussPrograms(const std::string& readPath, bool binary);
// Tunes the 55 kernels on queue 1 over two 512 x 512 images.
void tuneGaussKernels();
// The fastest local size of kernel over a global size of width x height.
qx::cl::WorkSize tuneKernel(qx::cl::Kernel* kernel, int width, int height, ImageAttribute& a,
                            ImageAttribute& b);

// The empty size, then (GPU and others only) the 2-D powers of two (x, y) with
// 32 <= x * y <= c = min(256, maxWorkGroupSize), x ascending, then y.
void localSizeCandidates(bool isCpu, std::size_t maxWorkGroupSize, std::vector<qx::cl::WorkSize>& out);
void localSizeCandidates(bool isCpu, qx::cl::Kernel* kernel, std::vector<qx::cl::WorkSize>& out);
// The candidate of the shortest span (the earlier on ties); spans of
// 2147483647 ns or more, and negative ones, never win; no winner gives the
// empty size.
qx::cl::WorkSize selectLocalSize(const std::vector<qx::cl::WorkSize>& candidates,
                                 const std::vector<std::int64_t>& spansNs);

class GaussFilterNode : public Node {
public:
    // The temporary image is counted in budget before it is created (see
    // image_nodes.h).
    explicit GaussFilterNode(std::shared_ptr<PixelBudget> budget = std::make_shared<PixelBudget>())
        : Node("gaussFilter"), budget_(std::move(budget))
    {
    }
    ~GaussFilterNode() override;
    void process() override;

    qx::cl::Image2D* temporary() const { return temporary_.get(); }

private:
    std::shared_ptr<PixelBudget> budget_;
    std::unique_ptr<qx::cl::Image2D> temporary_;
    int width_ = 0;
    int height_ = 0;
};
