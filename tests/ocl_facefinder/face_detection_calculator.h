#pragma once
// The face detector on one OpenCL context with one in-order queue: it owns
// the queue, the three programs and the input video, decodes the video frame
// by frame into an 8-bit RGBA device frame, and drives its parts through a
// detection: the integral images of the frame (integral_images.h), the
// cascade tables (cascade_tables.h), the scan windows (scan_windows.h), the
// Viola-Jones pass with its tuned kernel variant and local size, and the
// grouping of hits into outlined face rectangles (rect_grouping.h).
//
// Frame and integral data live in 2D images (programs built with USEIMG) or
// in buffers (USEBUFF), fixed at construction.
//
// The cascade and the video are untrusted: the construction refuses a
// cascade that does not parse, has no stage, a window other than
// kWindowSize x kWindowSize or a rectangle outside the window; setInput
// refuses a missing video, one larger than kMaxVideoBytes (before it is
// read), one that is not 4:2:0, one without a frame, a frame of more than
// kMaxFrameSide pixels in either direction, and an initial
// picture that is not 8-bit RGBA of the video's frame size. All of these
// throw std::runtime_error naming the file. OpenCL failures throw
// qx::cl::Exception.
//
// Calling order: construct, init, setInput (repeatable; it releases what it
// created before), then any number of processFrame and integral builds.

#include "cascade_tables.h"
#include "haar_cascade.h"
#include "integral_images.h"
#include "rect_grouping.h"
#include "scan_windows.h"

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
    // The largest frame side: window words hold 12-bit frame coordinates,
    // and a window starts at least one pixel inside the frame's far edge.
    static constexpr std::int32_t kMaxFrameSide = 4096;
    // Bytes a video file may hold, checked on its size before it is read
    // whole (the data folder's video: 575,725 bytes).
    static constexpr std::uint64_t kMaxVideoBytes = std::uint64_t(64) << 20;
    // The folder below the read path that the videos open in.
    static const char* const kMediaFolder;

    using Storage = IntegralImages::Storage;
    using CascadeTable = CascadeTables::Table;
    using Rect = FaceRect;

    struct FrameSize {
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    // Reads the cascade (cascadeName only names it in errors); videos open
    // below <read path>/kMediaFolder.
    FaceDetection(const std::string& cascadeXml, bool imagePath, const std::string& cascadeName);
    ~FaceDetection();
    FaceDetection(const FaceDetection&) = delete;
    FaceDetection& operator=(const FaceDetection&) = delete;

    // Queue, the three programs, their twelve kernels and the cascade tables.
    void init(std::uint32_t contextIndex, const qx::cl::ContextList& contexts, const std::string& readPath,
              const std::string& writePath, bool binary, bool naiveOnly);
    // Opens the video (a name below the media folder, the engine's folders
    // pointed there while it opens) and creates plane, frame and integral
    // storage; the picture (8-bit RGBA of the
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

    // Replaces the scan windows (layoutScanWindows over the frame) and the
    // scaled cascade nodes of their sizes. Returns the window count.
    std::int32_t setScales(const std::vector<std::uint32_t>& sizes, const std::vector<std::uint32_t>& steps);
    // The integral tables of the device frame, the Viola-Jones pass over the
    // windows, then a finish.
    void detect();
    // Reads the frame and the hit flags back, groups the hits and outlines
    // the face rectangles in the host frame; returns the number of hits.
    std::int32_t readResults();
    // Times the complete detection for every candidate kernel variant and
    // local size (at least 100 ms each) and keeps the fastest; returns its
    // average microseconds. Logs each trial and the choice. A cancelled test
    // stops it before its next detection (qx::throwIfCancelled).
    std::uint32_t tune();
    std::int32_t windowCount() const { return windows_.count(); }
    const std::vector<std::uint32_t>& windowWords() const { return windows_.words(); }
    const std::vector<HaarRect>& scanWindows() const { return windows_.windows(); }
    const std::vector<std::int32_t>& hostHitFlags() const { return windows_.hostHitFlags(); }
    // The rectangles of the last readResults, as drawn.
    const std::vector<Rect>& faces() const { return faces_; }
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
    qx::cl::CommandQueue* queue() const { return queue_.get(); }
    qx::cl::Context* context() const { return context_; }
    // The frame storage object (a Buffer or an Image2D by the path).
    qx::cl::MemObject* storage(Storage which) const
    {
        return integral_ ? integral_->storage(which) : nullptr;
    }
    qx::cl::Buffer* cascadeTable(CascadeTable which) const
    {
        return tables_ ? tables_->table(which) : nullptr;
    }
    qx::cl::Program* integralProgram() const { return integralProgram_.get(); }
    qx::cl::Program* violaJonesProgram() const { return violaJonesProgram_.get(); }
    // The transpose kernel of the buffer path and its local size (see
    // IntegralImages::transposeKernel).
    qx::cl::Kernel* transposeKernel(qx::cl::WorkSize* local) const
    {
        return integral_->transposeKernel(local);
    }

    // Test seam: treat the device as not a CPU (the local-memory transposes
    // and the tuning candidates), which the CPU devices of this machine
    // never are.
    void setTreatAsNonCpuDevice();

private:
    void releaseInput();
    void releaseWindows();
    void runViolaJones();
    // Groups the flagged windows into faces_, outlines them in the host
    // frame and returns the number of flagged windows.
    std::int32_t mergeHits();
    std::uint32_t timeDetection();

    bool imagePath_;
    bool naiveOnly_ = false;
    bool lws32Selected_ = false;
    bool lws64Selected_ = false;
    qx::cl::WorkSize localSize_;
    bool cpuDevice_ = true;
    qx::cl::Context* context_ = nullptr;
    std::unique_ptr<qx::cl::CommandQueue> queue_;
    std::string mediaFolder_;
    std::unique_ptr<RHX::TheoraVideo> video_;
    std::unique_ptr<qx::cl::Program> decodeProgram_;
    std::unique_ptr<qx::cl::Program> integralProgram_;
    std::unique_ptr<qx::cl::Program> violaJonesProgram_;
    qx::cl::Kernel* decodeKernel_ = nullptr;
    qx::cl::Kernel* violaJonesKernel_ = nullptr;
    qx::cl::Kernel* violaJonesKernels_[3] = {};
    std::unique_ptr<qx::cl::Buffer> planes_[3];
    std::unique_ptr<CascadeTables> tables_;
    std::unique_ptr<IntegralImages> integral_;
    ScanWindows windows_;
    std::unique_ptr<std::uint8_t[]> hostFrame_;
    FrameSize frameSize_;
    std::vector<Rect> faces_;
    const qx::Clock* clock_ = &qx::monotonicClock();
    HaarCascade cascade_;
};
