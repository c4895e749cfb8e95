/*
 * Finds faces in video frames with a Haar cascade run by OpenCL kernels, on buffers or on images
 * as chosen at construction. The calls build on each other: init makes the queue, kernels and
 * cascade tables, setInput the frame storage, and setScales the list of windows to scan. For each
 * frame, processFrame decodes into device memory, detect builds the integral images and scans the
 * windows, and readResults fetches the hit flags, merges the hits and draws them. tune is optional
 * and picks the kernel variant and work-group size that detect then uses.
 */
#include "face_detection.h"

#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>
#include <qx/files.h>
#include <qx/png.h>

#include <rhx_io.h>
#include <rhx_theora.h>

#include <zo/format.h>
#include <zo/log.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

const char* const kDecodeSource = "src_cl/common/image_filters/oggdecode.cl";
const char* const kSatSource = "src_cl/common/facedetect/sat.cl";
const char* const kIntensitySource = "src_cl/common/facedetect/createintensity.cl";
const char* const kViolaJonesSource = "src_cl/common/facedetect/violajones.cl";

// These texts are looked up in the context's imageFormats2D, so they must match its spelling
// exactly.
const char* const kSingleFloat = "CL_R + CL_FLOAT";
const char* const kFourFloats = "CL_RGBA + CL_FLOAT";

// A rectangle may touch the far edge: in a window of 20, x = 15 with width 5 passes and x = 16
// does not. Comparing with window - width avoids adding two numbers from the file, which could
// overflow.
bool insideWindow(const HaarRect& r, std::int32_t window)
{
    return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x <= window - r.width &&
           r.y <= window - r.height;
}

// Why the cascade cannot drive the detector, or empty when it can.
std::string cascadeFault(HaarCascade& cascade)
{
    if (!cascade.parse())
        return "it does not parse as a cascade: " + cascade.error();
    if (cascade.stageCount() == 0)
        return "it has no stage";
    // The scaling code divides by a fixed 20, so another window size would give wrong rectangles.
    if (cascade.windowWidth() != FaceDetection::kWindowSize ||
        cascade.windowHeight() != FaceDetection::kWindowSize)
        return zo::format::str("its window is %s x %s, not 20 x 20", cascade.windowWidth(),
                               cascade.windowHeight());
    // Only the slots within rectCount are checked. Their values then lie between 0 and 20, so
    // narrowing them to a byte in uploadCascade loses nothing.
    for (std::size_t i = 0; i < cascade.nodes().size(); ++i) {
        const HaarFeatureNode& node = cascade.nodes()[i];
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
    : imagePath_(imagePath), localSize_(qx::cl::WorkSize::nullRange), cascadeName_(cascadeName),
      cascade_(cascadeXml)
{
    // The cascade is checked before any OpenCL object exists, so a refusal here has nothing to
    // release.
    const std::string fault = cascadeFault(cascade_);
    if (!fault.empty())
        throw std::runtime_error("Refused cascade " + cascadeName_ + ": " + fault);
    const std::string media = joinPath(qx::Paths::instance()->readPath, "media/common/facedetect");
    // These are static settings of RHX::File, not of this object, so they affect other users of
    // that class too.
    RHX::File::SetDataPath(media);
    RHX::File::SetRWDataPath(media);
}

// The context came from the caller's list and is not deleted.
FaceDetection::~FaceDetection()
{
    delete queue_;
    delete decodeProgram_;
    delete integralProgram_;
    delete violaJonesProgram_;
    for (qx::cl::Buffer*& table : cascadeTables_) {
        delete table;
        table = nullptr;
    }
    releaseWindows();
    releaseInput();
}

// Must run before setInput, which creates its storage on context_. Call it once per object: the
// raw pointers it sets are overwritten without a delete.
void FaceDetection::init(std::uint32_t contextIndex, const qx::cl::ContextList& contexts,
                         const std::string& readPath, const std::string& writePath, bool binary,
                         bool naiveOnly)
{
    naiveOnly_ = naiveOnly;
    if (contextIndex >= contexts.size())
        throw qx::cl::Exception("ERROR_NO_CONTEXT", QX_SOURCE_FILE, __LINE__);
    context_ = contexts[contextIndex];
    queue_ = new qx::cl::CommandQueue(context_, context_->devices.at(0), 0);
    // Steers two later choices: transposeKernel keeps to the global kernel on a CPU, and tune
    // tries no explicit group sizes there.
    cpuDevice_ = qx::cl::isCpuDevice(context_->devices.at(0));

    qx::cl::ProgramDefines defines;
    // The kernels are compiled for one kind of storage, so this define has to agree with the
    // imagePath_ tests that choose the kernel arguments later.
    defines.define(imagePath_ ? "USEIMG" : "USEBUFF");
    auto load = [&](const std::vector<std::string>& files) {
        return qx::cl::loadProgramSources(context_, readPath, writePath, "", defines.prefix, binary, files,
                                          defines.header);
    };
    decodeProgram_ = load({kDecodeSource});
    integralProgram_ = load({kSatSource, kIntensitySource});
    violaJonesProgram_ = load({kViolaJonesSource});

    decodeKernel_ = decodeProgram_->kernel("oggDecode");
    createIntensity_ = integralProgram_->kernel("createIntensity");
    integralStep1_ = integralProgram_->kernel("integralStep1");
    integralStep2_ = integralProgram_->kernel("integralStep2");
    transposeGlobal_ = integralProgram_->kernel("transposeGlobal");
    transposeLocal16_ = integralProgram_->kernel("transposeLocal16x16");
    transposeLocal8_ = integralProgram_->kernel("transposeLocal8x8");
    satVertical_ = integralProgram_->kernel("satVertical_image");
    satHorizontal_ = integralProgram_->kernel("satHorizontal_image");
    // The order matters: tune addresses the variants as 0 for naive, 1 for groups of 32 and 2 for
    // groups of 64.
    violaJonesKernels_[0] = violaJonesProgram_->kernel("violaJones_NAIVE");
    violaJonesKernels_[1] = violaJonesProgram_->kernel("violaJones_LWS32");
    violaJonesKernels_[2] = violaJonesProgram_->kernel("violaJones_LWS64");
    // Without a call to tune, detection runs the naive kernel.
    violaJonesKernel_ = violaJonesKernels_[0];

    uploadCascade();
}

// Splits the nodes into parallel arrays, one per property, and uploads them. The n * 16 and n * 4
// byte counts below rest on four floats, four bytes or one float per node, so a change of layout
// has to change both the array and its size.
void FaceDetection::uploadCascade()
{
    const std::vector<HaarFeatureNode>& nodes = cascade_.nodes();
    const std::size_t n = nodes.size();
    std::vector<float> parameters(n * 4);
    std::vector<std::uint8_t> geometry[3];
    std::vector<float> weights[3];
    for (int r = 0; r < 3; ++r) {
        geometry[r].resize(n * 4);
        weights[r].resize(n);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const HaarFeatureNode& node = nodes[i];
        parameters[4 * i] = node.threshold;
        parameters[4 * i + 1] = node.leftValue;
        parameters[4 * i + 2] = node.rightValue;
        // The count is stored as a float so that it fits in the same four-float entry as the
        // threshold and the two values.
        parameters[4 * i + 3] = float(node.rectCount);
        for (int r = 0; r < 3; ++r) {
            const HaarRect& rect = node.rects[r];
            geometry[r][4 * i] = std::uint8_t(rect.x & 0xff);
            geometry[r][4 * i + 1] = std::uint8_t(rect.y & 0xff);
            geometry[r][4 * i + 2] = std::uint8_t(rect.width & 0xff);
            geometry[r][4 * i + 3] = std::uint8_t(rect.height & 0xff);
            weights[r][i] = rect.weight;
        }
    }
    std::vector<std::int32_t> counts = cascade_.stageNodeCounts();
    std::vector<std::int32_t> firstNodes(counts.size());
    // Sums the counts of the stages before: with 9 and 16 nodes in the first two stages, the third
    // starts at node 25.
    std::int32_t first = 0;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        firstNodes[s] = first;
        first += counts[s];
    }
    std::vector<float> thresholds = cascade_.stageThresholds();

    // The data is copied while the buffer is created, so the local vectors need not outlive this
    // method.
    auto table = [&](std::size_t bytes, void* data) {
        return new qx::cl::Buffer(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, bytes, data);
    };
    cascadeTables_[kNodeParameters] = table(n * 16, parameters.data());
    cascadeTables_[kRect0Geometry] = table(n * 4, geometry[0].data());
    cascadeTables_[kRect1Geometry] = table(n * 4, geometry[1].data());
    cascadeTables_[kRect2Geometry] = table(n * 4, geometry[2].data());
    cascadeTables_[kRect0Weight] = table(n * 4, weights[0].data());
    cascadeTables_[kRect1Weight] = table(n * 4, weights[1].data());
    cascadeTables_[kRect2Weight] = table(n * 4, weights[2].data());
    cascadeTables_[kStageNodeCounts] = table(counts.size() * 4, counts.data());
    cascadeTables_[kStageFirstNodes] = table(firstNodes.size() * 4, firstNodes.data());
    cascadeTables_[kStageThresholds] = table(thresholds.size() * 4, thresholds.data());
}

void FaceDetection::releaseStorage()
{
    hostFrame_.reset();
    // Only one of the two arrays is in use, depending on imagePath_; deleting the null pointers of
    // the other does nothing. Setting the pointers to null lets this run again, from setInput and
    // later from the destructor.
    for (int i = 0; i < kStorageCount; ++i) {
        delete frameBuffers_[i];
        frameBuffers_[i] = nullptr;
        delete frameImages_[i];
        frameImages_[i] = nullptr;
    }
}

void FaceDetection::releaseInput()
{
    releaseStorage();
    delete video_;
    video_ = nullptr;
    for (qx::cl::Buffer*& plane : planes_) {
        delete plane;
        plane = nullptr;
    }
}

// Replaces the video and all storage that depends on the frame size. The old input is released
// first, so a refusal leaves no earlier input to fall back on. The windows go too, which means
// setScales has to be called again afterwards.
void FaceDetection::setInput(const std::string& videoName, const qx::PNG::Image& picture,
                             const std::string& pictureName)
{
    releaseInput();
    releaseWindows(); // windows and scaled nodes belong to the old frame size
    frameSize_ = FrameSize();
    videoName_ = videoName;
    try {
        video_ = new RHX::TheoraVideo(videoName.c_str());
    } catch (const std::exception& e) {
        throw std::runtime_error("Cannot open video " + videoName + ": " + e.what());
    }
    const std::int32_t width = video_->GetWidth();
    const std::int32_t height = video_->GetHeight();
    // Besides empty frames this refuses large ones: setScales packs window positions into 12 bits
    // per coordinate.
    if (width <= 0 || height <= 0 || width >= kMaxFrameSide || height >= kMaxFrameSide)
        throw std::runtime_error(
            zo::format::str("Video %s: a frame of %s x %s pixels is refused", videoName, width, height));

    // Decodes the first frame now, because the plane strides needed for the buffer sizes are known
    // only once there is a frame.
    video_->DecodeUntil(0.0f, false);
    unsigned char* y = nullptr;
    unsigned char* cb = nullptr;
    unsigned char* cr = nullptr;
    int strides[3] = {0, 0, 0};
    int xHalved = 0, yHalved = 0;
    if (!video_->GetYUVPlanes(&y, &cb, &cr, &strides[0], &strides[1], &strides[2], &xHalved, &yHalved))
        throw std::runtime_error("Video " + videoName + " has no frame (or is not 4:2:0)");
    // The buffers below give the chroma planes half the frame's height, which holds only when both
    // directions are halved.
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
    // The cast comes first so that the whole product is computed in size_t. Each pixel takes four
    // bytes.
    const std::size_t frameBytes = std::size_t(width) * 4 * std::size_t(height);
    frameSize_.width = width;
    frameSize_.height = height;

    // Sized by stride rather than width, so that a plane can be written in one piece with its row
    // padding.
    planes_[0] = new qx::cl::Buffer(context_, CL_MEM_READ_ONLY, std::size_t(strides[0]) * height);
    planes_[1] = new qx::cl::Buffer(context_, CL_MEM_READ_ONLY, std::size_t(strides[1]) * (height / 2));
    planes_[2] = new qx::cl::Buffer(context_, CL_MEM_READ_ONLY, std::size_t(strides[2]) * (height / 2));
    hostFrame_.reset(new std::uint8_t[frameBytes]);
    // Copies the pixels as one block, so the picture's rows must follow each other without
    // padding.
    std::memcpy(hostFrame_.get(), picture.pixels(), frameBytes);

    const cl_mem_flags readWrite = CL_MEM_READ_WRITE;
    if (imagePath_) {
        // Falls back to four-channel floats where the context does not list single-channel float
        // images.
        const bool single = context_->imageFormats2D.count(kSingleFloat) != 0;
        imageFormatName_ = single ? kSingleFloat : kFourFloats;
        zo::log::Logger::log(zo::log::kInfo, zo::format::str("image format: %s", imageFormatName_));
        const cl_image_format rgba8 = {CL_RGBA, CL_UNSIGNED_INT8};
        const cl_image_format floats = {cl_channel_order(single ? CL_R : CL_RGBA), CL_FLOAT};
        frameImages_[kFrame] = new qx::cl::Image2D(context_, readWrite | CL_MEM_COPY_HOST_PTR, rgba8, width,
                                                   height, 0, hostFrame_.get());
        for (int s : {kIntensity, kColumnSums, kIntegral, kColumnSquaredSums, kSquaredIntegral})
            frameImages_[s] = new qx::cl::Image2D(context_, readWrite, floats, width, height);
    } else {
        frameBuffers_[kFrame] =
            new qx::cl::Buffer(context_, readWrite | CL_MEM_COPY_HOST_PTR, frameBytes, hostFrame_.get());
        // Four bytes per pixel, the size of the RGBA frame, also hold one float per pixel.
        for (int s : {kIntensity, kColumnSums, kIntegral, kColumnSquaredSums, kSquaredIntegral})
            frameBuffers_[s] = new qx::cl::Buffer(context_, readWrite, frameBytes);
    }
}

qx::cl::MemObject* FaceDetection::storage(Storage which) const
{
    if (imagePath_)
        return frameImages_[which];
    return frameBuffers_[which];
}

// Uploads the frame for the given time and lets the decode kernel write it to kFrame. When there
// is no video, no decoded frame or a changed plane size, it returns without an error, and a
// following detect works on the frame already on the device.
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
    // All planes are compared before the first write, so a mismatch cannot leave a mix of old and
    // new planes.
    for (int p = 0; p < 3; ++p) {
        // The plane buffers were sized from the first frame's strides.
        if (std::size_t(strides[p]) * (p == 0 ? frameSize_.height : frameSize_.height / 2) !=
            planes_[p]->size)
            return;
    }
    for (int p = 0; p < 3; ++p)
        QX_CL_CHECK(queue_->write(planes_[p], planes[p]));

    qx::cl::KernelArgs args(decodeKernel_);
    if (imagePath_)
        args << frameImages_[kFrame];
    else
        args << frameBuffers_[kFrame];
    // Kernel arguments are set by position, so this order has to follow the parameter list of
    // oggDecode.
    args << planes_[0] << planes_[1] << planes_[2] << std::int32_t(strides[0]) << std::int32_t(strides[1])
         << std::int32_t(strides[2]) << std::int32_t(xHalved) << std::int32_t(yHalved);
    QX_CL_CHECK(args.error());
    // One work item per pixel, with the group size left to the OpenCL implementation.
    QX_CL_CHECK(queue_->enqueueKernel(decodeKernel_, qx::cl::WorkSize(frameSize_.width, frameSize_.height),
                                      qx::cl::WorkSize::nullRange));
}

// Returns the transpose kernel for the device and sets the local size it needs; the two belong
// together and must be passed to the same launch.
qx::cl::Kernel* FaceDetection::transposeKernel(qx::cl::WorkSize* local) const
{
    *local = qx::cl::WorkSize::nullRange;
    if (cpuDevice_)
        return transposeGlobal_;
    // A group of 16 x 16 has 256 work items and one of 8 x 8 has 64, hence the two limits. The
    // larger is preferred, and the global kernel remains when neither fits.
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

// cols and rows describe the input; the output has them swapped, so transposing back takes them in
// the other order.
void FaceDetection::transpose(std::int32_t cols, std::int32_t rows, qx::cl::Buffer* in, qx::cl::Buffer* out)
{
    qx::cl::WorkSize local;
    qx::cl::Kernel* kernel = transposeKernel(&local);
    qx::cl::KernelArgs args(kernel);
    args << cols << rows << in << out;
    QX_CL_CHECK(args.error());
    QX_CL_CHECK(queue_->enqueueKernel(kernel, qx::cl::WorkSize(cols, rows), local));
}

// Builds the integral image and its squared counterpart in two one-dimensional passes with a
// transpose after each. For a 640 x 480 frame, step 1 runs 640 work items, the transpose makes the
// data 480 wide, step 2 runs 480 items, and the last transpose restores the layout.
void FaceDetection::buildIntegralBuffer()
{
    const std::int32_t width = frameSize_.width;
    const std::int32_t height = frameSize_.height;
    qx::cl::Buffer** b = frameBuffers_;
    {
        qx::cl::KernelArgs args(createIntensity_);
        args << b[kFrame] << b[kIntensity];
        QX_CL_CHECK(args.error());
        QX_CL_CHECK(queue_->enqueueKernel(createIntensity_, qx::cl::WorkSize(width, height),
                                          qx::cl::WorkSize::nullRange));
    }
    {
        qx::cl::KernelArgs args(integralStep1_);
        args << b[kIntensity] << b[kColumnSums] << b[kColumnSquaredSums] << height;
        QX_CL_CHECK(args.error());
        QX_CL_CHECK(
            queue_->enqueueKernel(integralStep1_, qx::cl::WorkSize(width), qx::cl::WorkSize::nullRange));
    }
    transpose(width, height, b[kColumnSums], b[kIntegral]);
    transpose(width, height, b[kColumnSquaredSums], b[kSquaredIntegral]);
    {
        // The column-sum buffers have been consumed by the transposes, so they serve again as
        // output here. After this method they hold transposed results, not column sums.
        qx::cl::KernelArgs args(integralStep2_);
        args << b[kIntegral] << b[kColumnSums] << b[kSquaredIntegral] << b[kColumnSquaredSums] << width;
        QX_CL_CHECK(args.error());
        QX_CL_CHECK(
            queue_->enqueueKernel(integralStep2_, qx::cl::WorkSize(height), qx::cl::WorkSize::nullRange));
    }
    // Width and height are swapped because the input is still in transposed layout.
    transpose(height, width, b[kColumnSums], b[kIntegral]);
    transpose(height, width, b[kColumnSquaredSums], b[kSquaredIntegral]);
}

// The image counterpart of buildIntegralBuffer needs no transposes: one kernel runs an item per
// column and the next an item per row, reading the first one's output. Both paths leave their
// results in kIntegral and kSquaredIntegral, where runViolaJones picks them up.
void FaceDetection::buildIntegralImage()
{
    const std::int32_t width = frameSize_.width;
    const std::int32_t height = frameSize_.height;
    qx::cl::Image2D** i = frameImages_;
    {
        qx::cl::KernelArgs args(createIntensity_);
        args << i[kFrame] << i[kIntensity];
        QX_CL_CHECK(args.error());
        QX_CL_CHECK(queue_->enqueueKernel(createIntensity_, qx::cl::WorkSize(width, height),
                                          qx::cl::WorkSize::nullRange));
    }
    {
        qx::cl::KernelArgs args(satVertical_);
        args << i[kIntensity] << i[kColumnSums] << i[kColumnSquaredSums];
        QX_CL_CHECK(args.error());
        QX_CL_CHECK(
            queue_->enqueueKernel(satVertical_, qx::cl::WorkSize(width), qx::cl::WorkSize::nullRange));
    }
    {
        qx::cl::KernelArgs args(satHorizontal_);
        args << i[kColumnSums] << i[kIntegral] << i[kColumnSquaredSums] << i[kSquaredIntegral];
        QX_CL_CHECK(args.error());
        QX_CL_CHECK(
            queue_->enqueueKernel(satHorizontal_, qx::cl::WorkSize(height), qx::cl::WorkSize::nullRange));
    }
}

// ------------------------------------------------------------- scanning

namespace {

// The point as a vector (x, y, 0, 0).
struct PointVector {
    float v[4];
};

PointVector makePointVector(int x, int y)
{
    return PointVector{{float(x), float(y), 0.0f, 0.0f}};
}

float distance(const PointVector& a, const PointVector& b)
{
    const float dx = a.v[0] - b.v[0];
    const float dy = a.v[1] - b.v[1];
    return std::sqrt(dx * dx + dy * dy);
}

// The halves are integer divisions: x = 10 with width 25 gives 22, not 22.5.
PointVector centre(const FaceDetection::Rect& r)
{
    return makePointVector(r.x + r.w / 2, r.y + r.h / 2);
}

} // namespace

// Drops the device buffers together with the host lists that describe the same windows. Clearing
// them together matters, because runViolaJones decides from windowWords_ whether the buffers
// exist.
void FaceDetection::releaseWindows()
{
    delete windowWordsBuffer_;
    windowWordsBuffer_ = nullptr;
    delete hitFlagsBuffer_;
    hitFlagsBuffer_ = nullptr;
    delete scaledNodesBuffer_;
    scaledNodesBuffer_ = nullptr;
    delete evaluationOrderBuffer_;
    evaluationOrderBuffer_ = nullptr;
    evaluationOrder_.clear();
    delete sizeBlocksBuffer_;
    sizeBlocksBuffer_ = nullptr;
    hostHitFlags_.clear();
    scanWindows_.clear();
    windowWords_.clear();
}

// Lists the windows to scan for each size at its step and returns how many there are. Both lists
// are checked in full before anything is released, so a rejected call keeps the former windows.
// Needs setInput first, since the frame size bounds the positions.
std::int32_t FaceDetection::setScales(const std::vector<std::uint32_t>& sizes,
                                      const std::vector<std::uint32_t>& steps)
{
    if (sizes.size() != steps.size())
        throw std::invalid_argument("setScales: one step per size");
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        if (steps[k] == 0)
            throw std::invalid_argument("setScales: a step of 0");
        if (sizes[k] == 0 || sizes[k] >= 256)
            throw std::invalid_argument(
                zo::format::str("setScales: window size %s is not 1 to 255", sizes[k]));
    }
    releaseWindows();
    const std::uint32_t width = std::uint32_t(frameSize_.width);
    const std::uint32_t height = std::uint32_t(frameSize_.height);
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        const std::uint32_t s = sizes[k];
        const std::uint32_t t = steps[k];
        if (s > width || s > height)
            continue; // the unsigned margins would wrap
        // The last position lies at least one step short of the far edge: width 640, size 20 and
        // step 2 give 310 columns, the last at x = 618. If the margin is smaller than the step,
        // the size gets no windows.
        const std::uint32_t nx = (width - s) / t;
        const std::uint32_t ny = (height - s) / t;
        for (std::uint32_t i = 0; i < nx; ++i) {
            for (std::uint32_t j = 0; j < ny; ++j) {
                // Packs x into the top 12 bits, y into the next 12 and the size into the low 8.
                // For example x = 5, y = 3 and size 20 give 5243668.
                const std::uint32_t word = ((((i * t) << 12) + j * t) << 8) + s;
                windowWords_.push_back(word);
                // The host copy is unpacked from the same word the device gets, so a hit flag's
                // index means the same window on both sides. The weight field carries the scale
                // here.
                scanWindows_.push_back(HaarRect{std::int32_t(word >> 20), std::int32_t((word >> 8) & 0xfff),
                                                std::int32_t(word & 0xff), std::int32_t(word & 0xff),
                                                float(word & 0xff) / 20.0f});
            }
        }
        // The windows above are stored column by column, while this order visits them row by row.
        // With 2 columns and 3 rows the order is 0, 3, 1, 4, 2, 5, counted from the first window
        // of this size.
        const std::uint32_t start = std::uint32_t(windowWords_.size()) - nx * ny;
        for (std::uint32_t j = 0; j < ny; ++j) {
            for (std::uint32_t i = 0; i < nx; ++i)
                evaluationOrder_.push_back(start + i * ny + j);
        }
    }
    const std::size_t n = windowWords_.size();
    // OpenCL refuses buffers of size zero, so without windows the pointers stay null;
    // runViolaJones and readResults test for that.
    if (n > 0) {
        windowWordsBuffer_ =
            new qx::cl::Buffer(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, n * 4, windowWords_.data());
        hitFlagsBuffer_ = new qx::cl::Buffer(context_, CL_MEM_WRITE_ONLY, n * 4);
        uploadScaledNodes(sizes);
        evaluationOrderBuffer_ = new qx::cl::Buffer(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, n * 4,
                                                    evaluationOrder_.data());
    }
    // Cleared flags mean that merging before a detection finds no hits.
    hostHitFlags_.assign(n, 0);
    return std::int32_t(n);
}

// Computes the cascade's rectangles once per window size on the host, so that the kernel can look
// them up. Each block has one header and one record per node: with 2000 nodes the second distinct
// size starts at record 2001. Call it only after releaseWindows, as it overwrites both buffer
// pointers, and with sizes below 256, which index the block table.
void FaceDetection::uploadScaledNodes(const std::vector<std::uint32_t>& sizes)
{
    const std::vector<HaarFeatureNode>& nodes = cascade_.nodes();
    std::vector<ScaledNode> records;
    std::vector<std::int32_t> blocks(256, -1);
    for (const std::uint32_t s : sizes) {
        if (blocks[s] >= 0)
            continue; // a size listed twice shares its block
        blocks[s] = std::int32_t(records.size());
        const float scale = float(s) / 20.0f;
        // Position and extent are rounded separately, and the returned area uses the rounded
        // extent. At scale 2.5 a rectangle at (1, 2) of 6 x 3 becomes (3, 5) of 15 x 8, with
        // corners 2, 4, 17, 12 and area 120.
        auto corners = [&](const HaarRect& r, std::int32_t c[4]) {
            const int x = int(std::round(float(r.x & 0xff) * scale));
            const int y = int(std::round(float(r.y & 0xff) * scale));
            const int w = int(std::round(float(r.width & 0xff) * scale));
            const int h = int(std::round(float(r.height & 0xff) * scale));
            c[0] = x - 1;
            c[1] = y - 1;
            c[2] = x + w - 1;
            c[3] = y + h - 1;
            return w * h;
        };
        // The header covers the inner 18 x 18 pixels of the 20-pixel window, scaled. Size 50 gives
        // inset 3 and side 45, so corners 2 and 47 and weight 1/2025.
        ScaledNode header = {};
        const int inset = int(std::round(scale));
        const int side = int(std::round(18.0f * scale));
        header.rects[0][0] = header.rects[0][1] = inset - 1;
        header.rects[0][2] = header.rects[0][3] = inset + side - 1;
        header.weights[0] = 1.0f / float(side * side);
        records.push_back(header);
        for (const HaarFeatureNode& node : nodes) {
            ScaledNode n = {};
            float weighted = node.rects[1].weight * float(corners(node.rects[1], n.rects[1]));
            if (node.rectCount > 2)
                weighted += node.rects[2].weight * float(corners(node.rects[2], n.rects[2]));
            // Balances the rounded areas so that an evenly lit patch sums to 0 at this size.
            // Weights taken from the cascade would leave a remainder wherever rounding changed the
            // ratio of the areas.
            n.weights[0] = -weighted / float(corners(node.rects[0], n.rects[0]));
            n.weights[1] = node.rects[1].weight;
            // With two rectangles the third slot keeps zero corners and a zero weight, so it adds
            // nothing to the sum.
            n.weights[2] = node.rectCount > 2 ? node.rects[2].weight : 0.0f;
            records.push_back(n);
        }
    }
    // This must wait until the loop is done, because the loop takes values of 0 and above as
    // blocks already packed.
    std::replace(blocks.begin(), blocks.end(), -1, 0); // sizes without windows
    scaledNodesBuffer_ = new qx::cl::Buffer(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                            records.size() * sizeof(ScaledNode), records.data());
    sizeBlocksBuffer_ = new qx::cl::Buffer(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                           blocks.size() * sizeof(std::int32_t), blocks.data());
}

// Gives the global size that matches the selected kernel and sets the local size to go with it.
// The two special variants get a whole group per window; the naive kernel gets one work item per
// window, rounded up.
qx::cl::WorkSize FaceDetection::launchGlobalSize(qx::cl::WorkSize* local) const
{
    const std::size_t n = windowWords_.size();
    if (lws32Selected_) {
        *local = qx::cl::WorkSize(32);
        return qx::cl::WorkSize(32 * n);
    }
    if (lws64Selected_) {
        *local = qx::cl::WorkSize(64);
        return qx::cl::WorkSize(64 * n);
    }
    // 1500 windows become 2048 work items here, or 1536 with a local size of 64. The surplus items
    // have no window, which is why runViolaJones also passes the true count.
    if (localSize_.dims() == 0) {
        *local = qx::cl::WorkSize::nullRange;
        return qx::cl::WorkSize(qx::cl::divideRoundUp(n, 1024) * 1024);
    }
    *local = localSize_;
    return qx::cl::WorkSize(qx::cl::divideRoundUp(n, localSize_.x()) * localSize_.x());
}

void FaceDetection::runViolaJones()
{
    // Without windows the buffers below were not created.
    if (windowWords_.empty())
        return;
    qx::cl::Kernel* kernel = violaJonesKernel_;
    qx::cl::KernelArgs args(kernel);
    // The three kernel variants receive the same arguments in the same order, so a new argument
    // has to be added to each of them.
    args << cascadeTables_[kNodeParameters] << cascadeTables_[kRect0Geometry] << cascadeTables_[kRect0Weight]
         << cascadeTables_[kRect1Geometry] << cascadeTables_[kRect1Weight] << cascadeTables_[kRect2Geometry]
         << cascadeTables_[kRect2Weight] << hitFlagsBuffer_ << windowWordsBuffer_;
    if (imagePath_)
        args << frameImages_[kIntegral] << frameImages_[kSquaredIntegral];
    else
        args << frameBuffers_[kIntegral] << frameBuffers_[kSquaredIntegral];
    args << cascade_.stageCount() << std::int32_t(windowWords_.size()) << frameSize_.width
         << cascadeTables_[kStageNodeCounts] << cascadeTables_[kStageFirstNodes]
         << cascadeTables_[kStageThresholds] << scaledNodesBuffer_ << sizeBlocksBuffer_
         << evaluationOrderBuffer_;
    QX_CL_CHECK(args.error());
    qx::cl::WorkSize local;
    const qx::cl::WorkSize global = launchGlobalSize(&local);
    QX_CL_CHECK(queue_->enqueueKernel(kernel, global, local));
}

// Enqueues the integral images before the scan that reads them. Waiting for the queue at the end
// lets readResults fetch finished data and makes timeDetection measure the work itself, not just
// the enqueuing.
void FaceDetection::detect()
{
    if (imagePath_)
        buildIntegralImage();
    else
        buildIntegralBuffer();
    runViolaJones();
    QX_CL_CHECK(queue_->finish());
}

// Returns the number of raw hits; the merged faces are kept in faces_. The frame is read before
// merging because mergeHits draws into the host copy, which a later read would overwrite.
std::int32_t FaceDetection::readResults()
{
    if (imagePath_)
        QX_CL_CHECK(queue_->readImage(frameImages_[kFrame], CL_TRUE, hostFrame_.get()));
    else
        QX_CL_CHECK(queue_->read(frameBuffers_[kFrame], hostFrame_.get()));
    if (hitFlagsBuffer_)
        QX_CL_CHECK(queue_->read(hitFlagsBuffer_, hostHitFlags_.data()));
    std::vector<Rect> rects;
    return mergeHits(rects);
}

std::int32_t FaceDetection::mergeHits(std::vector<Rect>& list)
{
    list.clear();
    // Walks from the last window to the first; testing before the decrement lets the unsigned
    // index reach 0 and stop. The direction affects the result, since mergeRects depends on the
    // order of its input.
    for (std::size_t k = hostHitFlags_.size(); k-- > 0;) {
        if (hostHitFlags_[k] != 0) {
            const HaarRect& w = scanWindows_[k];
            list.push_back(Rect{w.x, w.y, w.width, w.height});
        }
    }
    // Counted before merging, so the return value can exceed the number of rectangles in list.
    const std::int32_t hits = std::int32_t(list.size());
    list = mergeRects(list);
    faces_ = list;
    for (const Rect& r : list)
        drawRect(hostFrame_.get(), frameSize_, r);
    return hits;
}

// Joins neighbouring rectangles greedily in one pass: each one absorbs the later ones whose
// centres are near, and is dropped if it absorbed none. The outcome depends on the list order.
std::vector<FaceDetection::Rect> FaceDetection::mergeRects(std::vector<Rect> list)
{
    std::ptrdiff_t n = std::ptrdiff_t(list.size());
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        Rect a = list[std::size_t(i)];
        PointVector ca = centre(a);
        int merged = 0;
        for (std::ptrdiff_t j = i + 1; j < n; ++j) {
            const Rect b = list[std::size_t(j)];
            const float d = distance(ca, centre(b));
            // The limit is a sixth of the larger width: for widths 24 and 30 the centres must be
            // less than 5 pixels apart.
            if (float(std::max(a.w, b.w)) / 6.0f > d) {
                ++merged;
                const int x0 = std::min(a.x, b.x);
                const int y0 = std::min(a.y, b.y);
                // The result is the bounding box of both: (10, 10, 20, 20) and (12, 11, 20, 20)
                // give (10, 10, 22, 21).
                a = Rect{x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
                // The centre moves with the growing box, so later candidates are compared with the
                // merged rectangle. Ones already passed over are not tried against it again.
                ca = centre(a);
                list[std::size_t(i)] = a;
                list.erase(list.begin() + j);
                --n;
                // Erasing moves the next rectangle into place j, so the index steps back to avoid
                // skipping it.
                --j;
            }
        }
        // A hit without a neighbour is dropped, so a face needs at least two hits close together.
        if (merged < 1) {
            list.erase(list.begin() + i);
            // The index becomes -1 when the first entry goes, which is why it is signed.
            --i;
            --n;
        }
    }
    return list;
}

void FaceDetection::drawRect(std::uint8_t* frame, FrameSize size, const Rect& r)
{
    // The bottom and right edges lie one past the rectangle: clip to the frame.
    const auto setPixel = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= size.width || y >= size.height)
            return;
        // Rows are stored without padding, four bytes per pixel, as setInput allocated them.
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

// Returns the mean time of one detection in microseconds for the current kernel and local size.
// The loop body runs at least once, so the division is defined, and it repeats until 0.1 s have
// been measured: runs of 30 ms stop after four, giving 120000 / 4 = 30000.
std::uint32_t FaceDetection::timeDetection()
{
    qx::Timer timer(*clock_);
    timer.reset();
    std::uint64_t runs = 0;
    std::int64_t elapsed = 0;
    do {
        timer.start();
        detect();
        timer.stop();
        elapsed = timer.elapsedUs();
        ++runs;
    } while (elapsed < 100000);
    const std::uint32_t average = std::uint32_t(std::uint64_t(elapsed) / runs);
    zo::log::Logger::log(zo::log::kInfo,
                         zo::format::str("tune %s - %s", violaJonesKernel_->name,
                                         std::uint64_t(localSize_.dims() ? localSize_.x() : 0)));
    zo::log::Logger::log(zo::log::kInfo, zo::format::str("\t%s ms", float(average / 1000.0)));
    return average;
}

// Times the naive kernel with several local sizes, then the two grouped variants, and leaves the
// fastest selected for detect. It runs real detections, so input and windows should be set first.
// Returns the best mean time in microseconds.
std::uint32_t FaceDetection::tune()
{
    std::uint32_t best = 4294967295u;
    std::size_t bestIndex = 0;
    // The largest 32-bit value stands for "not timed", so a skipped variant cannot win the
    // comparisons below.
    std::uint32_t time32 = 4294967295u;
    std::uint32_t time64 = 4294967295u;
    std::vector<qx::cl::WorkSize> trials = {qx::cl::WorkSize::nullRange};
    if (!cpuDevice_) {
        // Tries 32, 64, 128 and 256, as far as the kernel's own group limit allows.
        const std::size_t limit = std::min<std::size_t>(violaJonesKernels_[0]->maxWorkGroupSize, 256);
        for (std::size_t c = 5; (std::size_t(1) << c) <= limit; ++c)
            trials.push_back(qx::cl::WorkSize(std::size_t(1) << c));
    }
    // Must be cleared before the naive trials, because launchGlobalSize looks at these flags
    // before localSize_.
    lws32Selected_ = lws64Selected_ = false;
    violaJonesKernel_ = violaJonesKernels_[0];
    for (std::size_t t = 0; t < trials.size(); ++t) {
        localSize_ = trials[t];
        const std::uint32_t average = timeDetection();
        // On a tie the earlier trial stays, so the implementation's own choice of group size is
        // preferred.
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
            // A variant whose group size exceeds the kernel's limit on this device is left out.
            if (violaJonesKernels_[g.variant]->maxWorkGroupSize < g.size)
                continue;
            (g.variant == 1 ? lws32Selected_ : lws64Selected_) = true;
            violaJonesKernel_ = violaJonesKernels_[g.variant];
            localSize_ = qx::cl::WorkSize(g.size);
            *g.time = timeDetection();
            // Only one flag may be set at a time: with both set, launchGlobalSize would use groups
            // of 32 for the 64 variant.
            lws32Selected_ = lws64Selected_ = false;
            violaJonesKernel_ = violaJonesKernels_[0];
        }
    }
    // Flag, kernel and local size have to change together, since launchGlobalSize reads the flag
    // and runViolaJones the kernel.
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
        // The variant trials changed localSize_, so the best naive size has to be put back.
        localSize_ = trials[bestIndex];
    }
    zo::log::Logger::log(zo::log::kInfo,
                         zo::format::str("best kernel %s - %s", violaJonesKernel_->name,
                                         std::uint64_t(localSize_.dims() ? localSize_.x() : 0)));
    return best;
}
