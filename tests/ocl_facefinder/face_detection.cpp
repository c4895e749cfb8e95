#include "face_detection.h"

#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>
#include <qx/files.h>

#include <rhx_io.h>
#include <rhx_theora.h>

#include <zo/format.h>
#include <zo/log.h>

#include <cstring>
#include <stdexcept>

namespace {

const char* const kDecodeSource = "src_cl/common/image_filters/oggdecode.cl";
const char* const kSatSource = "src_cl/common/facedetect/sat.cl";
const char* const kIntensitySource = "src_cl/common/facedetect/createintensity.cl";
const char* const kViolaJonesSource = "src_cl/common/facedetect/violajones.cl";

const char* const kSingleFloat = "CL_R + CL_FLOAT";
const char* const kFourFloats = "CL_RGBA + CL_FLOAT";

bool insideWindow(const HaarRect& r, std::int32_t window)
{
    return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x <= window - r.width &&
           r.y <= window - r.height;
}

// Why the cascade cannot drive the detector, or empty when it can.
std::string cascadeFault(HaarCascade& cascade)
{
    if (!cascade.parse())
        return "it does not parse as a cascade";
    if (cascade.stageCount() == 0)
        return "it has no stage";
    if (cascade.windowWidth() != FaceDetection::kWindowSize ||
        cascade.windowHeight() != FaceDetection::kWindowSize)
        return zo::format::str("its window is %s x %s, not 20 x 20", cascade.windowWidth(),
                               cascade.windowHeight());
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
    const std::string fault = cascadeFault(cascade_);
    if (!fault.empty())
        throw std::runtime_error("Refused cascade " + cascadeName_ + ": " + fault);
    const std::string media = joinPath(qx::Paths::instance()->readPath, "media/common/facedetect");
    RHX::File::SetDataPath(media);
    RHX::File::SetRWDataPath(media);
}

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
    releaseInput();
}

void FaceDetection::init(std::uint32_t contextIndex, const qx::cl::ContextList& contexts,
                         const std::string& readPath, const std::string& writePath, bool binary,
                         bool naiveOnly)
{
    naiveOnly_ = naiveOnly;
    if (contextIndex >= contexts.size())
        throw qx::cl::Exception("ERROR_NO_CONTEXT", QX_SOURCE_FILE, __LINE__);
    context_ = contexts[contextIndex];
    queue_ = new qx::cl::CommandQueue(context_, context_->devices.at(0), 0);
    cpuDevice_ = qx::cl::isCpuDevice(context_->devices.at(0));

    qx::cl::ProgramDefines defines;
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
    violaJonesKernels_[0] = violaJonesProgram_->kernel("violaJones_NAIVE");
    violaJonesKernels_[1] = violaJonesProgram_->kernel("violaJones_LWS32");
    violaJonesKernels_[2] = violaJonesProgram_->kernel("violaJones_LWS64");
    violaJonesKernel_ = violaJonesKernels_[0];

    uploadCascade();
}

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
    std::int32_t first = 0;
    for (std::size_t s = 0; s < counts.size(); ++s) {
        firstNodes[s] = first;
        first += counts[s];
    }
    std::vector<float> thresholds = cascade_.stageThresholds();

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

void FaceDetection::setInput(const std::string& videoName, const std::uint8_t* pixels, std::size_t pixelBytes)
{
    releaseInput();
    frameSize_ = FrameSize();
    videoName_ = videoName;
    try {
        video_ = new RHX::TheoraVideo(videoName.c_str());
    } catch (const std::exception& e) {
        throw std::runtime_error("Cannot open video " + videoName + ": " + e.what());
    }
    const std::int32_t width = video_->GetWidth();
    const std::int32_t height = video_->GetHeight();
    if (width <= 0 || height <= 0 || width >= kMaxFrameSide || height >= kMaxFrameSide)
        throw std::runtime_error(
            zo::format::str("Video %s: a frame of %s x %s pixels is refused", videoName, width, height));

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
    const std::size_t frameBytes = std::size_t(width) * 4 * std::size_t(height);
    if (!pixels || pixelBytes != frameBytes)
        throw std::runtime_error(zo::format::str("Video %s: the initial picture has %s bytes, not %s",
                                                 videoName, std::uint64_t(pixelBytes),
                                                 std::uint64_t(frameBytes)));
    frameSize_.width = width;
    frameSize_.height = height;

    planes_[0] = new qx::cl::Buffer(context_, CL_MEM_READ_ONLY, std::size_t(strides[0]) * height);
    planes_[1] = new qx::cl::Buffer(context_, CL_MEM_READ_ONLY, std::size_t(strides[1]) * (height / 2));
    planes_[2] = new qx::cl::Buffer(context_, CL_MEM_READ_ONLY, std::size_t(strides[2]) * (height / 2));
    hostFrame_.reset(new std::uint8_t[frameBytes]);
    std::memcpy(hostFrame_.get(), pixels, frameBytes);

    const cl_mem_flags readWrite = CL_MEM_READ_WRITE;
    if (imagePath_) {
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
    args << planes_[0] << planes_[1] << planes_[2] << std::int32_t(strides[0]) << std::int32_t(strides[1])
         << std::int32_t(strides[2]) << std::int32_t(xHalved) << std::int32_t(yHalved);
    QX_CL_CHECK(args.error());
    QX_CL_CHECK(queue_->enqueueKernel(decodeKernel_, qx::cl::WorkSize(frameSize_.width, frameSize_.height),
                                      qx::cl::WorkSize::nullRange));
}

qx::cl::Kernel* FaceDetection::transposeKernel(qx::cl::WorkSize* local) const
{
    *local = qx::cl::WorkSize::nullRange;
    if (cpuDevice_)
        return transposeGlobal_;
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

void FaceDetection::transpose(std::int32_t cols, std::int32_t rows, qx::cl::Buffer* in, qx::cl::Buffer* out)
{
    qx::cl::WorkSize local;
    qx::cl::Kernel* kernel = transposeKernel(&local);
    qx::cl::KernelArgs args(kernel);
    args << cols << rows << in << out;
    QX_CL_CHECK(args.error());
    QX_CL_CHECK(queue_->enqueueKernel(kernel, qx::cl::WorkSize(cols, rows), local));
}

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
        qx::cl::KernelArgs args(integralStep2_);
        args << b[kIntegral] << b[kColumnSums] << b[kSquaredIntegral] << b[kColumnSquaredSums] << width;
        QX_CL_CHECK(args.error());
        QX_CL_CHECK(
            queue_->enqueueKernel(integralStep2_, qx::cl::WorkSize(height), qx::cl::WorkSize::nullRange));
    }
    transpose(height, width, b[kColumnSums], b[kIntegral]);
    transpose(height, width, b[kColumnSquaredSums], b[kSquaredIntegral]);
}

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
