/*
 * Turns video frames into RGBA device frames, builds their integral tables, runs a cascade over
 * scan windows on an OpenCL device, and groups and outlines the flagged windows in a host copy.
 * init comes first, since it creates the queue, kernels and tables the rest uses; setInput then
 * fixes the frame size and setScales lays windows over it. A new input drops the windows, so
 * setScales must follow it before a detection can scan again. tune times whole detections and
 * leaves the fastest variant and local size in the members that launchGlobalSize and runViolaJones
 * read.
 */
#include "face_detection_calculator.h"

#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/opendevice.h>
#include <qx/cl/program.h>
#include <qx/cancel.h>
#include <qx/cl/sourceloader.h>
#include <qx/files.h>
#include <qx/png.h>

#include <rhx/rhx_globals.h>
#include <rhx/rhx_theora.h>

#include <zo/format.h>
#include <zo/log.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

const char* const FaceDetection::kMediaFolder = "media/common/facedetect";

namespace {

const char* const kDecodeSource = "src_cl/common/image_filters/oggdecode.cl";
const char* const kViolaJonesSource = "src_cl/common/facedetect/violajones.cl";

// Compares against window - width rather than adding x and width, so huge values from a cascade
// file cannot overflow. In a window of 20, a width of 6 allows x from 0 to 14.
bool insideWindow(const HaarRect& r, std::int32_t window)
{
    return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x <= window - r.width &&
           r.y <= window - r.height;
}

// Why the cascade cannot drive the detector, or empty when it can.
std::string cascadeFault(HaarCascade& cascade)
{
    // Parsing comes first because the stage count, window size and nodes checked below are its
    // results.
    if (!cascade.parse())
        return "it does not parse as a cascade: " + cascade.error();
    if (cascade.stageCount() == 0)
        return "it has no stage";
    if (cascade.windowWidth() != FaceDetection::kWindowSize ||
        cascade.windowHeight() != FaceDetection::kWindowSize)
        return zo::format::str("its window is %s x %s, not 20 x 20", cascade.windowWidth(),
                               cascade.windowHeight());
    for (std::size_t i = 0; i < cascade.nodes().size(); ++i) {
        const HaarFeatureNode& node = cascade.nodes()[i];
        // Only the first rectCount rectangles of a node are in use, so only those are checked.
        for (std::int32_t r = 0; r < node.rectCount; ++r) {
            if (!insideWindow(node.rects[r], FaceDetection::kWindowSize))
                return zo::format::str("rectangle %s of node %s lies outside the window", r,
                                       std::uint64_t(i));
        }
    }
    return std::string();
}

std::string joinPath(const std::string& base, const std::string& name)
{
    if (!base.empty() && base.back() == '/')
        return base + name;
    return base + "/" + name;
}

} // namespace

FaceDetection::FaceDetection(const std::string& cascadeXml, bool imagePath, const std::string& cascadeName)
    : imagePath_(imagePath), localSize_(qx::cl::WorkSize::nullRange), cascade_(cascadeXml)
{
    // The check also parses cascade_, which init later needs to build the tables. A refusal throws
    // before any device object exists.
    const std::string fault = cascadeFault(cascade_);
    if (!fault.empty())
        throw std::runtime_error("Refused cascade " + cascadeName + ": " + fault);
    mediaFolder_ = joinPath(qx::Paths::instance()->readPath, kMediaFolder);
}

FaceDetection::~FaceDetection()
{
    // Windows and input go first because their release calls still reach into tables_ and
    // integral_. All of this happens while queue_, which integral_ holds as a plain pointer, is
    // alive.
    releaseWindows();
    releaseInput();
    integral_.reset();
    tables_.reset();
}

void FaceDetection::init(std::uint32_t contextIndex, const qx::cl::ContextList& contexts,
                         const std::string& readPath, const std::string& writePath, bool binary,
                         bool naiveOnly)
{
    naiveOnly_ = naiveOnly;
    qx::cl::OpenedDevice device = qx::cl::openDevice(contextIndex, contexts);
    context_ = device.context;
    queue_ = std::move(device.queue);
    cpuDevice_ = qx::cl::isCpuDevice(context_->devices.at(0));

    qx::cl::ProgramDefines defines;
    // One define serves all three programs, so decoding, integral tables and the cascade pass
    // agree on whether frame data is an image or a buffer.
    defines.define(imagePath_ ? "USEIMG" : "USEBUFF");
    auto load = [&](const std::vector<std::string>& files) {
        return qx::cl::loadProgramSources(context_, readPath, writePath, "", defines.prefix, binary, files,
                                          defines.header);
    };
    decodeProgram_ = load({kDecodeSource});
    integralProgram_ = load(IntegralImages::programSources());
    violaJonesProgram_ = load({kViolaJonesSource});

    decodeKernel_ = decodeProgram_->kernel("oggDecode");
    // The index is the variant number that tune relies on: 0 takes a free local size, 1 needs
    // groups of 32 and 2 groups of 64.
    violaJonesKernels_[0] = violaJonesProgram_->kernel("violaJones_NAIVE");
    violaJonesKernels_[1] = violaJonesProgram_->kernel("violaJones_LWS32");
    violaJonesKernels_[2] = violaJonesProgram_->kernel("violaJones_LWS64");
    violaJonesKernel_ = violaJonesKernels_[0];

    integral_.reset(new IntegralImages(context_, queue_.get(), *integralProgram_, imagePath_, cpuDevice_));
    tables_.reset(new CascadeTables(context_, cascade_));
}

void FaceDetection::releaseInput()
{
    hostFrame_.reset();
    // There is no integral object before init, and the destructor may run without one.
    if (integral_)
        integral_->release();
    video_.reset();
    for (std::unique_ptr<qx::cl::Buffer>& plane : planes_)
        plane.reset();
}

void FaceDetection::setInput(const std::string& videoName, const qx::PNG::Image& picture,
                             const std::string& pictureName)
{
    releaseInput();
    releaseWindows(); // windows and scaled nodes belong to the old frame size
    // The size stays 0 x 0 until the new video and picture have passed every check below, so a
    // refused input leaves no stale frame size.
    frameSize_ = FrameSize();
    try {
        const RHX::GlobalsScope folders(mediaFolder_); // the video is read whole as it opens
        video_ = RHX::OpenVideoWithin(videoName, kMaxVideoBytes);
    } catch (const std::exception& e) {
        throw std::runtime_error("Cannot open video " + videoName + ": " + e.what());
    }
    const std::int32_t width = video_->GetWidth();
    const std::int32_t height = video_->GetHeight();
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        throw std::runtime_error(
            zo::format::str("Video %s: a frame of %s x %s pixels is refused", videoName, width, height));

    // Decoding to time 0 brings up the first frame, whose strides are needed to size the plane
    // buffers.
    video_->DecodeUntil(0.0f, false);
    unsigned char* y = nullptr;
    unsigned char* cb = nullptr;
    unsigned char* cr = nullptr;
    int strides[3] = {0, 0, 0};
    int xHalved = 0, yHalved = 0;
    if (!video_->GetYUVPlanes(&y, &cb, &cr, &strides[0], &strides[1], &strides[2], &xHalved, &yHalved))
        throw std::runtime_error("Video " + videoName + " has no frame (or is not 4:2:0)");
    if (xHalved != 1 || yHalved != 1)
        throw std::runtime_error("Video " + videoName + " is not 4:2:0");
    if (strides[0] < width || strides[1] < width / 2 || strides[2] < width / 2)
        throw std::runtime_error("Video " + videoName + " has planes narrower than its frame");
    if (picture.format() != qx::PNG::Image::RGBA)
        throw std::runtime_error("Picture " + pictureName + " is not 8-bit RGBA");
    if (picture.width() != width || picture.height() != height)
        throw std::runtime_error(zo::format::str("Picture %s has %s x %s pixels, not the %s x %s of video %s",
                                                 pictureName, picture.width(), picture.height(), width,
                                                 height, videoName));
    const std::size_t frameBytes = std::size_t(width) * 4 * std::size_t(height);
    frameSize_.width = width;
    frameSize_.height = height;

    // Buffers hold whole strides, padding included, so a plane uploads in one write. A luma stride
    // of 1312 and a height of 720 take 944,640 bytes; chroma planes have half the rows.
    planes_[0].reset(new qx::cl::Buffer(context_, CL_MEM_READ_ONLY, std::size_t(strides[0]) * height));
    planes_[1].reset(new qx::cl::Buffer(context_, CL_MEM_READ_ONLY, std::size_t(strides[1]) * (height / 2)));
    planes_[2].reset(new qx::cl::Buffer(context_, CL_MEM_READ_ONLY, std::size_t(strides[2]) * (height / 2)));
    hostFrame_.reset(new std::uint8_t[frameBytes]);
    // The picture is the first frame content: it fills the host copy, which create then receives
    // for the device frame.
    std::memcpy(hostFrame_.get(), picture.pixels(), frameBytes);

    integral_->create(width, height, hostFrame_.get());
}

void FaceDetection::processFrame(float seconds)
{
    if (!video_)
        return;
    video_->DecodeUntil(seconds, false);
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int xHalved = 0, yHalved = 0;
    if (!video_->GetYUVPlanes(&planes[0], &planes[1], &planes[2], &strides[0], &strides[1], &strides[2],
                              &xHalved, &yHalved))
        return; // no frame to give: the device frame stays
    // All three sizes are checked before the first write, so a mismatch leaves the planes and the
    // device frame as they were instead of mixing two frames.
    for (int p = 0; p < 3; ++p) {
        // The plane buffers were sized from the first frame's strides.
        if (std::size_t(strides[p]) * (p == 0 ? frameSize_.height : frameSize_.height / 2) !=
            planes_[p]->size)
            return;
    }
    for (int p = 0; p < 3; ++p)
        QX_CL_CHECK(queue_->write(planes_[p].get(), planes[p]));

    qx::cl::KernelArgs args(decodeKernel_);
    args << integral_->storage(IntegralImages::kFrame) << planes_[0].get() << planes_[1].get()
         << planes_[2].get() << std::int32_t(strides[0]) << std::int32_t(strides[1])
         << std::int32_t(strides[2]) << std::int32_t(xHalved) << std::int32_t(yHalved);
    QX_CL_CHECK(args.error());
    // One work item per pixel, with the local size left to the OpenCL runtime. The in-order queue
    // runs this after the plane writes without events.
    QX_CL_CHECK(queue_->enqueueKernel(decodeKernel_, qx::cl::WorkSize(frameSize_.width, frameSize_.height),
                                      qx::cl::WorkSize::nullRange));
}

void FaceDetection::buildIntegralBuffer()
{
    integral_->buildBuffer();
}

void FaceDetection::buildIntegralImage()
{
    integral_->buildImage();
}

// Call after init, which sets cpuDevice_ from the real device. The integral object got its own
// value at construction and has to be told separately.
void FaceDetection::setTreatAsNonCpuDevice()
{
    cpuDevice_ = false;
    if (integral_)
        integral_->setTreatAsNonCpuDevice();
}

// ------------------------------------------------------------- scanning

void FaceDetection::releaseWindows()
{
    windows_.release();
    // Scaled nodes belong to the window sizes, so they go together with the windows.
    if (tables_)
        tables_->releaseScaledNodes();
}

std::int32_t FaceDetection::setScales(const std::vector<std::uint32_t>& sizes,
                                      const std::vector<std::uint32_t>& steps)
{
    // The layout is computed before the old windows are released, so the old set survives if the
    // layout throws.
    ScanWindowLayout layout = layoutScanWindows(frameSize_.width, frameSize_.height, sizes, steps);
    releaseWindows();
    // With no windows, the scaled nodes are not uploaded either; runViolaJones returns before it
    // would use them.
    const std::int32_t n = windows_.set(context_, std::move(layout));
    if (n > 0)
        tables_->uploadScaledNodes(sizes);
    return n;
}

qx::cl::WorkSize FaceDetection::launchGlobalSize(qx::cl::WorkSize* local) const
{
    const std::size_t n = std::size_t(windows_.count());
    // The selected group variants take precedence over localSize_, and give each window a whole
    // work group: 1500 windows launch 48,000 items in groups of 32.
    if (lws32Selected_) {
        *local = qx::cl::WorkSize(32);
        return qx::cl::WorkSize(32 * n);
    }
    if (lws64Selected_) {
        *local = qx::cl::WorkSize(64);
        return qx::cl::WorkSize(64 * n);
    }
    if (localSize_.dims() == 0) {
        *local = qx::cl::WorkSize::nullRange;
        // Without a local size the item count is rounded up to a multiple of 1024, so 1500 windows
        // launch 2048 items. The true window count reaches the kernel as an argument.
        return qx::cl::WorkSize(qx::cl::divideRoundUp(n, 1024) * 1024);
    }
    *local = localSize_;
    // The global size must be a multiple of the local size: 1500 windows at 64 make 24 groups, or
    // 1536 items.
    return qx::cl::WorkSize(qx::cl::divideRoundUp(n, localSize_.x()) * localSize_.x());
}

void FaceDetection::runViolaJones()
{
    if (windows_.count() == 0)
        return;
    const CascadeTables& t = *tables_;
    qx::cl::Kernel* kernel = violaJonesKernel_;
    qx::cl::KernelArgs args(kernel);
    // All three variants are given this same argument list, so their kernel signatures have to
    // change together with it.
    args << t.table(CascadeTables::kNodeParameters) << t.table(CascadeTables::kRect0Geometry)
         << t.table(CascadeTables::kRect0Weight) << t.table(CascadeTables::kRect1Geometry)
         << t.table(CascadeTables::kRect1Weight) << t.table(CascadeTables::kRect2Geometry)
         << t.table(CascadeTables::kRect2Weight) << windows_.hitFlagsBuffer() << windows_.wordsBuffer();
    args << integral_->storage(IntegralImages::kIntegral)
         << integral_->storage(IntegralImages::kSquaredIntegral) << cascade_.stageCount() << windows_.count()
         << frameSize_.width << t.table(CascadeTables::kStageNodeCounts)
         << t.table(CascadeTables::kStageFirstNodes) << t.table(CascadeTables::kStageThresholds)
         << t.scaledNodes() << t.sizeBlocks() << windows_.evaluationOrderBuffer();
    QX_CL_CHECK(args.error());
    qx::cl::WorkSize local;
    const qx::cl::WorkSize global = launchGlobalSize(&local);
    QX_CL_CHECK(queue_->enqueueKernel(kernel, global, local));
}

void FaceDetection::detect()
{
    if (imagePath_)
        buildIntegralImage();
    else
        buildIntegralBuffer();
    runViolaJones();
    // Waiting here makes the time measured around detect cover the device work, not just the
    // enqueueing.
    QX_CL_CHECK(queue_->finish());
}

std::int32_t FaceDetection::readResults()
{
    // Reading the frame again overwrites the outlines of the previous call. They are drawn in the
    // host copy only, so they never enter a later detection.
    if (imagePath_)
        QX_CL_CHECK(queue_->readImage(integral_->image(IntegralImages::kFrame), CL_TRUE, hostFrame_.get()));
    else
        QX_CL_CHECK(queue_->read(integral_->buffer(IntegralImages::kFrame), hostFrame_.get()));
    windows_.readHitFlags(queue_.get());
    return mergeHits();
}

std::int32_t FaceDetection::mergeHits()
{
    std::vector<Rect> hits;
    const std::vector<std::int32_t>& flags = windows_.hostHitFlags();
    // The test runs before the decrement, so the unsigned index is fine with an empty list; three
    // flags are visited as 2, 1, 0.
    for (std::size_t k = flags.size(); k-- > 0;) {
        if (flags[k] != 0) {
            const HaarRect& w = windows_.windows()[k];
            hits.push_back(Rect{w.x, w.y, w.width, w.height});
        }
    }
    // Counted before the hits are moved away. The result is flagged windows, not faces: five hits
    // merged into one face still return 5.
    const std::int32_t count = std::int32_t(hits.size());
    faces_ = groupFaceRects(std::move(hits));
    for (const Rect& r : faces_)
        drawRect(hostFrame_.get(), frameSize_, r);
    return count;
}

void FaceDetection::drawRect(std::uint8_t* frame, FrameSize size, const Rect& r)
{
    // The bottom and right edges lie one past the rectangle: clip to the frame.
    const auto setPixel = [&](int x, int y) {
        // A rectangle flush with the frame has its far edge outside: x 620 and width 20 put the
        // right edge at column 640, which a frame 640 wide drops.
        if (x < 0 || y < 0 || x >= size.width || y >= size.height)
            return;
        std::uint8_t* p = frame + (std::size_t(y) * std::size_t(size.width) + std::size_t(x)) * 4;
        p[0] = p[1] = p[2] = p[3] = 255;
    };
    for (int x = r.x; x < r.x + r.w; ++x) {
        setPixel(x, r.y);
        setPixel(x, r.y + r.h);
    }
    for (int y = r.y; y < r.y + r.h; ++y) {
        setPixel(r.x, y);
        setPixel(r.x + r.w, y);
    }
}

std::uint32_t FaceDetection::timeDetection()
{
    qx::Timer timer(*clock_);
    timer.reset();
    std::uint64_t runs = 0;
    std::int64_t elapsed = 0;
    do {
        // A cancelled test stops between two detections, within a trial or
        // between two local sizes.
        qx::throwIfCancelled();
        timer.start();
        detect();
        timer.stop();
        elapsed = timer.elapsedUs();
        ++runs;
    } while (elapsed < 100000);
    // The loop body runs at least once, so runs is never zero. At 30 ms a detection, four runs
    // reach 120,000 us and average 30,000.
    const std::uint32_t average = std::uint32_t(std::uint64_t(elapsed) / runs);
    zo::log::Logger::log(zo::log::kInfo,
                         zo::format::str("tune %s - %s", violaJonesKernel_->name,
                                         std::uint64_t(localSize_.dims() ? localSize_.x() : 0)));
    zo::log::Logger::log(zo::log::kInfo, zo::format::str("\t%s ms", float(average / 1000.0)));
    return average;
}

// Needs init, an input and scales first, since it times real detections of the current frame and
// windows.
std::uint32_t FaceDetection::tune()
{
    // The largest value marks a variant as not timed; the strict comparisons below then never
    // choose it.
    std::uint32_t best = 4294967295u;
    std::size_t bestIndex = 0;
    std::uint32_t time32 = 4294967295u;
    std::uint32_t time64 = 4294967295u;
    std::vector<qx::cl::WorkSize> trials = {qx::cl::WorkSize::nullRange};
    if (!cpuDevice_) {
        // Powers of two from 32 up to the kernel's limit, at most 256. A limit of 256 adds 32, 64,
        // 128 and 256 to the runtime's own choice.
        const std::size_t limit = std::min<std::size_t>(violaJonesKernels_[0]->maxWorkGroupSize, 256);
        for (std::size_t c = 5; (std::size_t(1) << c) <= limit; ++c)
            trials.push_back(qx::cl::WorkSize(std::size_t(1) << c));
    }
    // A choice left by an earlier tune would override the trial sizes in launchGlobalSize.
    lws32Selected_ = lws64Selected_ = false;
    violaJonesKernel_ = violaJonesKernels_[0];
    for (std::size_t t = 0; t < trials.size(); ++t) {
        localSize_ = trials[t];
        const std::uint32_t average = timeDetection();
        if (average < best) {
            best = average;
            bestIndex = t;
        }
    }
    if (!cpuDevice_ && !naiveOnly_) {
        const struct {
            int variant;
            std::size_t size;
            std::uint32_t* time;
        } groups[] = {{1, 32, &time32}, {2, 64, &time64}};
        for (const auto& g : groups) {
            // A group variant the device cannot launch at its fixed size is skipped and keeps its
            // untimed mark.
            if (violaJonesKernels_[g.variant]->maxWorkGroupSize < g.size)
                continue;
            (g.variant == 1 ? lws32Selected_ : lws64Selected_) = true;
            violaJonesKernel_ = violaJonesKernels_[g.variant];
            // The flag already fixes the launch size; this value is what the log line of the trial
            // shows.
            localSize_ = qx::cl::WorkSize(g.size);
            *g.time = timeDetection();
            lws32Selected_ = lws64Selected_ = false;
            violaJonesKernel_ = violaJonesKernels_[0];
        }
    }
    // With 5000 us for the best naive trial, 4200 for groups of 32 and 4600 for groups of 64, the
    // variant with 32 is kept.
    if (time32 < time64 && time32 < best) {
        lws32Selected_ = true;
        violaJonesKernel_ = violaJonesKernels_[1];
        localSize_ = qx::cl::WorkSize(32);
        best = time32;
    } else if (time64 < time32 && time64 < best) {
        lws64Selected_ = true;
        violaJonesKernel_ = violaJonesKernels_[2];
        localSize_ = qx::cl::WorkSize(64);
        best = time64;
    } else {
        violaJonesKernel_ = violaJonesKernels_[0];
        // The trials left localSize_ at the last size tried, so the winner's size has to be put
        // back.
        localSize_ = trials[bestIndex];
    }
    zo::log::Logger::log(zo::log::kInfo,
                         zo::format::str("best kernel %s - %s", violaJonesKernel_->name,
                                         std::uint64_t(localSize_.dims() ? localSize_.x() : 0)));
    return best;
}
