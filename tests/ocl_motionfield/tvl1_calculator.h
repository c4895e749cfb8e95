#pragma once
// Dense optical flow between consecutive frames of a looping Theora video,
// with a coarse-to-fine TV-L1 solver: a grey pyramid of 5 levels per frame,
// 5 warps per level, 20 primal-dual iterations per warp, an optional 3x3
// median of the flow after each warp, and a colour coding of the final flow.
//
// Three code paths share one data model:
//   0  on the host, single-threaded, in 32-bit floats: the reference whose
//      mathematics the device paths reproduce; it prints its progress
//      ("<k> warpings", "<n> iter") to standard output;
//   1  on OpenCL buffers (tvl1_bfr.cl);
//   2  on OpenCL images (tvl1_img.cl), RGBA float or, with `unorm`, RGBA
//      8-bit normalised (the programs built with USE_UNORM).
// Every path decodes its frames on the device (oggDecode.cl).
//
// A frame pair: an upload decodes frame `index` (video time index /
// timeScale seconds) into the current frame objects; the frame operation
// builds the current pyramid, solves between the previous pyramid (I0) and
// the current one (I1), colour-codes the flow and then exchanges previous
// and current (pointer swaps). Construction uploads frame 1 and builds its
// pyramid as the previous one.
//
// The video is untrusted: construction refuses, with std::runtime_error
// naming the file, a video that cannot be opened, one larger than
// kMaxVideoBytes (before it is read), one the video reader
// refuses (saying why), one without a frame, one whose chroma planes are not
// halved in both directions (4:2:0: the upload sends half the rows), a
// frame of more than kMaxFrameSide pixels in either direction, and one whose
// coarsest level would be narrower or lower than kMinLevelSide pixels (the
// mirrored borders of the filters read two pixels beyond the edge). An
// upload that gets no frame from the video keeps the previous frame. OpenCL
// failures throw qx::cl::Exception.
//
// Every path takes each level's own size, whether or not it is exactly half
// the finer one; Theora frames are multiples of 16, so the five levels of a
// video do halve exactly, but the coarsest may be odd.
//
// Every member is public: the test class reads the sizes and the host
// copies of the frame and of the colour-coded flow, and switches `lds` and
// `unorm`; tests may clear `cpuDevice` to treat the device as a GPU.

#include <qx/cl/configs.h>
#include <qx/timer.h>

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

namespace RHX {
class TheoraVideo;
}

// Mirrored index of s for an array of length n: -1 reads 0, -2 reads 1,
// n reads n - 1, n + 1 reads n - 2 (valid for s in [-n, 2n - 1]).
std::int32_t mirrorIndex(std::int32_t s, std::int32_t n);
// Central differences with the border pixel repeated.
void centredGradient(const float* f, float* gx, float* gy, std::int32_t w, std::int32_t h);
// Forward differences, 0 in the last column and row.
void forwardGradient(const float* u, float* ux, float* uy, std::int32_t w, std::int32_t h);
// Backward divergence, the first column and row taking the value alone.
void divergence(const float* px, const float* py, float* div, std::int32_t w, std::int32_t h);
// In place: the 5x5 Gaussian (weights / 571) with mirrored borders.
void gaussian5x5(float* data, std::int32_t w, std::int32_t h);
// In place: the k x k median, window samples outside the array reflected
// through the centre pixel.
void medianFilter(float* data, std::int32_t w, std::int32_t h, std::int32_t k);
// Bilinear sample at (x, y); 0 outside [0, w - 1] x [0, h - 1].
float bilinearSample(const float* values, float x, float y, std::int32_t w, std::int32_t h);
std::int32_t sign(float x);
// value rounded up to a multiple of multiple.
std::int32_t roundUp(std::int32_t value, std::int32_t multiple);

class TVL1Calculator {
public:
    static constexpr std::int32_t kLevels = 5;
    static constexpr std::int32_t kMinLevelSide = 3;
    static constexpr std::int32_t kMaxFrameSide = 4096;
    // Bytes a video file may hold, checked on its size before it is read
    // whole (the data folder's video: 389,525 bytes).
    static constexpr std::uint64_t kMaxVideoBytes = std::uint64_t(64) << 20;
    static constexpr std::int32_t kInnerIterationsPerFusedLaunch = 4;

    // Level i is level i - 1 halved by integer division; level 0 the frame.
    static void levelSizes(std::int32_t width, std::int32_t height, std::int32_t levels,
                           std::vector<std::int32_t>* widths, std::vector<std::int32_t>* heights);
    // The (R, G, B, A) colour on a 0 to 255 scale of the flow (u1, u2).
    static void colorCode(float u1, float u2, float colorScale, float rgba[4]);

    TVL1Calculator(std::uint32_t deviceIndex, const qx::cl::ContextList& contexts, const char* videoName,
                   std::int32_t frameCount, float timeScale, bool median, bool lds, bool earlyExit,
                   std::uint32_t codePath, bool unorm, const std::string& readPath,
                   const std::string& writePath, bool binary);
    ~TVL1Calculator();
    TVL1Calculator(const TVL1Calculator&) = delete;
    TVL1Calculator& operator=(const TVL1Calculator&) = delete;

    // Uploads: decode frame index into the current frame objects.
    void uploadFrameCpu(std::int32_t index);
    void uploadFrameBuffer(std::int32_t index);
    void uploadFrameImage(std::int32_t index);

    // Milliseconds of one frame of this calculator's code path (after an
    // untimed upload of frame 1 and an untimed frame), or the largest float
    // for a set-up the test does not choose: code path 0; on a CPU device
    // anything but code path 1, on any other device anything but code path
    // 2; the fused kernel where its work-group limit is below 256. A
    // cancelled test stops it at its start and after every warp of its
    // frames, each of which waits for the device (qx::throwIfCancelled).
    float probeFrameTime(const qx::Clock& clock = qx::monotonicClock());

    // Buffer path.
    void buildPyramidBuffer(qx::cl::Buffer* frame, std::vector<std::unique_ptr<qx::cl::Buffer>>& pyramid);
    void solveLevelBuffer(std::int32_t level);
    void solveBuffer();
    void frameBuffer(std::int32_t index);
    void readOutputBuffer();

    // Image path.
    void buildPyramidImage(qx::cl::Image2D* frame, std::vector<std::unique_ptr<qx::cl::Image2D>>& pyramid);
    void solveLevelImage(std::int32_t level);
    void solveImage();
    void frameImage(std::int32_t index);
    void readOutputImage();

    // Host path.
    void buildPyramidCpu(const float* frame, std::vector<std::vector<float>>& pyramid);
    // Level (w x h) from the finer level (sw x sh), as the device's
    // downsampling kernel: pixel (x, y) filters around (2x, 2y).
    static void downsampleCpu(const float* src, float* dst, std::int32_t sw, std::int32_t sh, std::int32_t w,
                              std::int32_t h);
    // The finer level (dw x dh) from level (w x h): zero insertion and the
    // binomial filter with gain 4, not yet doubled.
    static void upsampleCpu(const float* src, float* dst, std::int32_t w, std::int32_t h, std::int32_t dw,
                            std::int32_t dh);
    void solveLevelCpu(std::uint32_t level);
    void solveCpu();
    void colorCodeCpu();
    void frameCpu(std::int32_t index);

    // The kernels of one code path, in launch-table order.
    struct KernelSet {
        qx::cl::Kernel* decode = nullptr;
        qx::cl::Kernel* gauss5x5 = nullptr;
        qx::cl::Kernel* initU = nullptr;
        qx::cl::Kernel* gradInitP = nullptr;
        qx::cl::Kernel* warping = nullptr;
        qx::cl::Kernel* gradRhoC = nullptr;
        qx::cl::Kernel* updateU = nullptr;
        qx::cl::Kernel* updateP = nullptr;
        qx::cl::Kernel* updateUP = nullptr;
        qx::cl::Kernel* median3x3 = nullptr;
        qx::cl::Kernel* colorCode = nullptr;
        qx::cl::Kernel* downSample = nullptr;
        qx::cl::Kernel* upSample = nullptr;
    };

    std::unique_ptr<RHX::TheoraVideo> video;
    std::string videoName;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::int32_t> levelWidths;
    std::vector<std::int32_t> levelHeights;
    std::int32_t previousFrameIndex = 1;
    std::int32_t currentFrameIndex = 1;
    float timeScale;
    std::uint32_t frameCount;
    float tau = 0.25f;
    float lambda = 0.15f;
    float theta = 0.3f;
    std::int32_t levels = kLevels;
    std::int32_t warps = 5;
    std::int32_t iterations = 20;
    float colorScale = 30.0f;
    float lambdaTheta;
    float tauOverTheta;

    std::unique_ptr<qx::cl::Buffer> yPlane;
    std::unique_ptr<qx::cl::Buffer> cbPlane;
    std::unique_ptr<qx::cl::Buffer> crPlane;
    std::unique_ptr<qx::cl::Buffer> previousFrameBuffer;
    std::unique_ptr<qx::cl::Buffer> currentFrameBuffer;
    std::vector<std::uint8_t> previousFrameBytes;
    std::vector<std::uint8_t> currentFrameBytes;
    std::vector<float> previousFrameFloats;
    std::vector<float> currentFrameFloats;
    std::unique_ptr<qx::cl::Image2D> previousFrameImage;
    std::unique_ptr<qx::cl::Image2D> currentFrameImage;
    std::vector<float> colorFloats;
    std::unique_ptr<qx::cl::Buffer> colorBuffer;
    std::unique_ptr<qx::cl::Image2D> colorImage;
    std::vector<std::unique_ptr<qx::cl::Buffer>> previousPyramid;
    std::vector<std::unique_ptr<qx::cl::Buffer>> currentPyramid;
    std::vector<std::unique_ptr<qx::cl::Buffer>> flow;
    std::vector<std::unique_ptr<qx::cl::Buffer>> flowScratch;
    std::unique_ptr<qx::cl::Buffer> gradientBuffer;
    std::unique_ptr<qx::cl::Buffer> warpedBuffer;
    std::unique_ptr<qx::cl::Buffer> rhoBuffer;
    std::unique_ptr<qx::cl::Buffer> dualBuffer;
    std::unique_ptr<qx::cl::Buffer> dualScratchBuffer;
    std::vector<std::unique_ptr<qx::cl::Image2D>> previousPyramidImages;
    std::vector<std::unique_ptr<qx::cl::Image2D>> currentPyramidImages;
    std::vector<std::unique_ptr<qx::cl::Image2D>> gradientImages;
    std::unique_ptr<qx::cl::Image2D> warpedImage;
    std::unique_ptr<qx::cl::Image2D> dualImage;
    std::unique_ptr<qx::cl::Image2D> dualScratchImage;
    std::vector<std::vector<float>> previousLevels;
    std::vector<std::vector<float>> currentLevels;
    std::vector<std::vector<float>> u1Levels;
    std::vector<std::vector<float>> u2Levels;
    std::vector<float> I1x, I1y, I1w, I1wx, I1wy, grad, rhoC, aux1, aux2, p11, p12, p21, p22, divP1, divP2,
        u1x, u1y, u2x, u2y;
    bool cpuDevice = false;
    bool median;
    bool lds;
    bool earlyExit;
    std::uint32_t codePath;
    bool unorm;
    qx::cl::Context* context = nullptr;
    std::unique_ptr<qx::cl::CommandQueue> queue;
    std::unique_ptr<qx::cl::Program> decodeProgram;
    std::unique_ptr<qx::cl::Program> bufferProgram;
    std::unique_ptr<qx::cl::Program> imageProgram;
    KernelSet bufferKernels;
    KernelSet imageKernels;

private:
    void build(const std::string& readPath, const std::string& writePath, bool binary);
    // Decodes the video at frame index into the planes; false when the video
    // gives no frame (the planes keep the previous one).
    bool decodePlanes(std::int32_t index, std::int32_t planeStrides[3], std::int32_t halving[2]);
    // The upload of code paths 0 and 1; false when the video gave no frame.
    bool uploadFrame(std::int32_t index);
    void launch(qx::cl::Kernel* kernel, std::int32_t globalX, std::int32_t globalY);
    // The launch sequences of both device paths (image false: buffers, true:
    // images); the public ...Buffer and ...Image operations call them.
    void buildPyramidDevice(const KernelSet& k, qx::cl::MemObject* frame,
                            const std::vector<qx::cl::MemObject*>& pyramid);
    void solveLevelDevice(bool image, std::int32_t level);
    void coarseToFine(bool image);
    void solveDevice(bool image);
    void frameDevice(bool image);
    void upsampleLevelCpu(std::int32_t level);
    // In a probe: waits for the device and stops a cancelled test.
    void stopPoint();

    bool probing_ = false;
};
