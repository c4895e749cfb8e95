#pragma once
// The face detector's device side on one OpenCL context with one in-order
// queue: the Haar cascade packed into flat per-node tables, the input video
// decoded frame by frame into an 8-bit RGBA device frame, and the integral
// image and squared integral image of the frame's intensity.
//
// Frame and integral data live in 2D images (programs built with USEIMG) or
// in buffers (USEBUFF), fixed at construction. The integral tables follow
// one summed-area convention that every kernel reading them shares: element
// (x, y) holds the sum over the columns 0..x and rows 0..y of the frame,
// both ends included, as a 32-bit float (rows of width elements on the
// buffer path, the red channel of the float images on the image path).
//
// The cascade and the video are untrusted: the construction refuses a
// cascade that does not parse, has no stage, a window other than
// kWindowSize x kWindowSize or a rectangle outside the window; setInput
// refuses a missing video, one that is not 4:2:0, one without a frame, a
// frame of kMaxFrameSide pixels or more in either direction, and an initial
// picture that is not 8-bit RGBA of the video's frame size. All of these
// throw std::runtime_error naming the file. OpenCL failures throw
// qx::cl::Exception.
//
// Calling order: construct, init, setInput (repeatable; it releases what it
// created before), then any number of processFrame and integral builds.

#include "haar_cascade.h"

#include <qx/cl/configs.h>
#include <qx/cl/worksize.h>
#include <qx/timer.h>

#include <cstddef>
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

namespace qx {
namespace PNG {
class Image;
}
} // namespace qx

namespace RHX {
class TheoraVideo;
}

class FaceDetection {
public:
    static const std::int32_t kWindowSize = 20;
    // Window words hold 12-bit frame coordinates.
    static const std::int32_t kMaxFrameSide = 4096;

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
    // Cascade tables, in creation order.
    enum CascadeTable {
        kNodeParameters,
        kRect0Geometry,
        kRect1Geometry,
        kRect2Geometry,
        kRect0Weight,
        kRect1Weight,
        kRect2Weight,
        kStageNodeCounts,
        kStageFirstNodes,
        kStageThresholds,
        kCascadeTableCount
    };

    // A cascade node at one window size, as the Viola-Jones kernels read
    // it: per rectangle the corners (x - 1, y - 1, x + w - 1, y + h - 1) of
    // the scaled, rounded rectangle relative to the window, and the weights
    // (the first one set so that the weighted areas add up to 0). A size's
    // block opens with a header: the normalisation window's corners and
    // 1 / its area.
    struct ScaledNode {
        std::int32_t rects[3][4];
        float weights[4];
    };

    struct FrameSize {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };
    // A face rectangle.
    struct Rect {
        int x;
        int y;
        int w;
        int h;
    };

    // Reads the cascade (cascadeName only names it in errors) and points the
    // engine's data folders at <read path>/media/common/facedetect.
    FaceDetection(const std::string& cascadeXml, bool imagePath, const std::string& cascadeName);
    ~FaceDetection();
    FaceDetection(const FaceDetection&) = delete;
    FaceDetection& operator=(const FaceDetection&) = delete;

    // Queue, the three programs, their twelve kernels and the cascade tables.
    void init(std::uint32_t contextIndex, const qx::cl::ContextList& contexts, const std::string& readPath,
              const std::string& writePath, bool binary, bool naiveOnly);
    // Opens the video (a name below the engine's data folder) and creates
    // plane, frame and integral storage; the picture (8-bit RGBA of the
    // video's frame size, rows top-down; pictureName names it in errors)
    // becomes the device frame. Drops the windows of the previous input.
    void setInput(const std::string& videoName, const qx::PNG::Image& picture,
                  const std::string& pictureName);
    // Decodes the video up to seconds and converts that frame into the
    // device frame; without a frame from the video the device frame stays.
    void processFrame(float seconds);
    // Enqueue the integral tables of the current device frame (buffer and
    // image path respectively); the caller finishes the queue.
    void buildIntegralBuffer();
    void buildIntegralImage();

    // Replaces the scan windows: for every size s and its step t, the
    // windows at x = i t, y = j t for i < (width - s) / t, j < (height - s) / t,
    // ordered by size, x, y, each packed as x << 20 | y << 8 | s. A step of 0
    // or a size of 0 or 256 and more throws std::invalid_argument; a size
    // beyond the frame's width or height adds no window. Returns the count.
    std::int32_t setScales(const std::vector<std::uint32_t>& sizes, const std::vector<std::uint32_t>& steps);
    // The integral tables of the device frame, the Viola-Jones pass over the
    // windows, then a finish.
    void detect();
    // Reads the frame and the hit flags back, merges the hits and outlines
    // the merged rectangles in the host frame; returns the number of hits.
    std::int32_t readResults();
    // Times the complete detection for every candidate kernel variant and
    // local size (at least 100 ms each) and keeps the fastest; returns its
    // average microseconds. Logs each trial and the choice.
    std::uint32_t tune();
    std::int32_t windowCount() const { return std::int32_t(windowWords_.size()); }
    const std::vector<std::uint32_t>& windowWords() const { return windowWords_; }
    const std::vector<HaarRect>& scanWindows() const { return scanWindows_; }
    const std::vector<std::int32_t>& hostHitFlags() const { return hostHitFlags_; }
    // The rectangles of the last readResults, as drawn.
    const std::vector<Rect>& faces() const { return faces_; }
    // Merges hit rectangles (in descending window order): a rectangle absorbs
    // every later one whose centre lies closer than max(w) / 6 to its own,
    // growing to their bounding box; one that absorbed none is dropped.
    static std::vector<Rect> mergeRects(std::vector<Rect> list);
    // Outlines r in opaque white in an RGBA frame of size (rows top-down):
    // its top and left edges, and its bottom and right edges one past it
    // (rows r.y and r.y + r.h from r.x to r.x + r.w - 1, columns r.x and
    // r.x + r.w from r.y to r.y + r.h - 1), clipped to the frame.
    static void drawRect(std::uint8_t* frame, FrameSize size, const Rect& r);
    // The Viola-Jones launch of the current variant: global size, and the
    // local size through `local`.
    qx::cl::WorkSize launchGlobalSize(qx::cl::WorkSize* local) const;
    qx::cl::Kernel* violaJonesKernel() const { return violaJonesKernel_; }
    const qx::cl::WorkSize& localSize() const { return localSize_; }
    bool lws32Selected() const { return lws32Selected_; }
    bool lws64Selected() const { return lws64Selected_; }
    // The clock of tune's timer; it must outlive the detector.
    void setClock(const qx::Clock& clock) { clock_ = &clock; }
    // Test seam: the local size of violaJones_NAIVE.
    void setLocalSize(const qx::cl::WorkSize& local) { localSize_ = local; }

    FrameSize frameSize() const { return frameSize_; }
    std::uint8_t* hostFrame() { return hostFrame_.get(); }
    bool imagePath() const { return imagePath_; }
    bool naiveOnly() const { return naiveOnly_; }
    const HaarCascade& cascade() const { return cascade_; }
    qx::cl::CommandQueue* queue() const { return queue_; }
    qx::cl::Context* context() const { return context_; }
    // The frame storage object (a Buffer or an Image2D by the path).
    qx::cl::MemObject* storage(Storage which) const;
    qx::cl::Buffer* cascadeTable(CascadeTable which) const { return cascadeTables_[which]; }
    qx::cl::Program* integralProgram() const { return integralProgram_; }
    qx::cl::Program* violaJonesProgram() const { return violaJonesProgram_; }
    // The transpose kernel of the buffer path and its local size: on a CPU
    // device transposeGlobal; otherwise the 16 x 16 tile kernel where it
    // allows work-groups of 256, the 8 x 8 one where it allows 64, else
    // transposeGlobal.
    qx::cl::Kernel* transposeKernel(qx::cl::WorkSize* local) const;
    // The float image format chosen at the last setInput on the image path.
    const std::string& imageFormatName() const { return imageFormatName_; }

    // Test seam: treat the device as not a CPU (the local-memory transposes),
    // which the CPU devices of this machine never are.
    void setTreatAsNonCpuDevice() { cpuDevice_ = false; }

private:
    void releaseInput();
    void releaseStorage();
    void uploadCascade();
    void releaseWindows();
    // The cascade scaled to every window size: the block table and the
    // records of the Viola-Jones kernels.
    void uploadScaledNodes(const std::vector<std::uint32_t>& sizes);
    void runViolaJones();
    std::int32_t mergeHits(std::vector<Rect>& list);
    std::uint32_t timeDetection();
    void transpose(std::int32_t cols, std::int32_t rows, qx::cl::Buffer* in, qx::cl::Buffer* out);

    bool imagePath_;
    bool naiveOnly_ = false;
    bool lws32Selected_ = false;
    bool lws64Selected_ = false;
    qx::cl::WorkSize localSize_;
    bool cpuDevice_ = true;
    qx::cl::Context* context_ = nullptr;
    qx::cl::CommandQueue* queue_ = nullptr;
    RHX::TheoraVideo* video_ = nullptr;
    std::string videoName_;
    qx::cl::Program* decodeProgram_ = nullptr;
    qx::cl::Program* integralProgram_ = nullptr;
    qx::cl::Program* violaJonesProgram_ = nullptr;
    qx::cl::Kernel* decodeKernel_ = nullptr;
    qx::cl::Kernel* violaJonesKernel_ = nullptr;
    qx::cl::Kernel* violaJonesKernels_[3] = {};
    qx::cl::Kernel* createIntensity_ = nullptr;
    qx::cl::Kernel* integralStep1_ = nullptr;
    qx::cl::Kernel* integralStep2_ = nullptr;
    qx::cl::Kernel* transposeGlobal_ = nullptr;
    qx::cl::Kernel* transposeLocal16_ = nullptr;
    qx::cl::Kernel* transposeLocal8_ = nullptr;
    qx::cl::Kernel* satVertical_ = nullptr;
    qx::cl::Kernel* satHorizontal_ = nullptr;
    qx::cl::Buffer* planes_[3] = {};
    qx::cl::Buffer* cascadeTables_[kCascadeTableCount] = {};
    std::unique_ptr<std::uint8_t[]> hostFrame_;
    qx::cl::Buffer* frameBuffers_[kStorageCount] = {};
    qx::cl::Image2D* frameImages_[kStorageCount] = {};
    FrameSize frameSize_;
    std::string imageFormatName_;
    qx::cl::Buffer* windowWordsBuffer_ = nullptr;
    qx::cl::Buffer* hitFlagsBuffer_ = nullptr;
    qx::cl::Buffer* scaledNodesBuffer_ = nullptr;
    qx::cl::Buffer* sizeBlocksBuffer_ = nullptr;
    qx::cl::Buffer* evaluationOrderBuffer_ = nullptr;
    std::vector<std::uint32_t> evaluationOrder_;
    std::vector<std::int32_t> hostHitFlags_;
    std::vector<HaarRect> scanWindows_;
    std::vector<std::uint32_t> windowWords_;
    std::vector<Rect> faces_;
    const qx::Clock* clock_ = &qx::monotonicClock();
    std::string cascadeName_;
    HaarCascade cascade_;
};
