/*
 * Runs coarse-to-fine TV-L1 optical flow as a chain of OpenCL kernel launches, on buffers or on
 * images. Construction validates the video, opens the device, builds the programs, allocates the
 * storage and seeds the previous frame with its pyramid. After that an upload must fill the
 * current frame before the frame operation builds its pyramid, solves from the coarsest level to
 * the finest, colour-codes the result and exchanges previous and current. The steps share the
 * per-level flow buffers and one dual field. Kernels that cannot update in place write to a
 * scratch object, which is then swapped in by pointer.
 */
#include "tvl1_calculator.h"

#include <qx/cancel.h>
#include <qx/cl/commandqueue.h>
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/memory.h>
#include <qx/cl/opendevice.h>
#include <qx/cl/program.h>
#include <qx/cl/sourceloader.h>
#include <qx/files.h>
#include <qx/timer.h>

#include <rhx/rhx_globals.h>
#include <rhx/rhx_theora.h>

#include <zo/format.h>

#include <limits>
#include <stdexcept>
#include <utility>

namespace {

const char* const kDecodeSource = "src_cl/desktop/opticalflow_tvl1/oggDecode.cl";
const char* const kCommonSource = "src_cl/desktop/opticalflow_tvl1/tvl1_common.cl";
const char* const kBufferSource = "src_cl/desktop/opticalflow_tvl1/tvl1_bfr.cl";
const char* const kImageSource = "src_cl/desktop/opticalflow_tvl1/tvl1_img.cl";
const char* const kMediaFolder = "/media/desktop/tvl1";

// Looks up the twelve kernels that the buffer and image programs both define under the same names,
// so a renamed kernel must change in both sources. The decode entry is left alone because it comes
// from a separate program. The set holds plain pointers and frees nothing.
void takeKernels(const qx::cl::Program& program, TVL1Calculator::KernelSet* set)
{
    set->gauss5x5 = program.kernel("gauss5x5");
    set->initU = program.kernel("init_u");
    set->gradInitP = program.kernel("grad_init_p");
    set->warping = program.kernel("warping");
    set->gradRhoC = program.kernel("grad_rho_c");
    set->updateU = program.kernel("update_u");
    set->updateP = program.kernel("update_p");
    set->updateUP = program.kernel("update_u_p");
    set->median3x3 = program.kernel("median3x3");
    set->colorCode = program.kernel("color_code");
    set->downSample = program.kernel("binom5x5DownSample");
    set->upSample = program.kernel("binom5x5UpSample");
}

} // namespace

// Needs at least one level, because entry 0 is written unconditionally. With 720 x 480 and 5
// levels the widths are 720, 360, 180, 90, 45 and the heights 480, 240, 120, 60, 30.
void TVL1Calculator::levelSizes(std::int32_t width, std::int32_t height, std::int32_t levels,
                                std::vector<std::int32_t>* widths, std::vector<std::int32_t>* heights)
{
    widths->assign(std::size_t(levels), 0);
    heights->assign(std::size_t(levels), 0);
    (*widths)[0] = width;
    (*heights)[0] = height;
    // Integer division drops the remainder, so an odd side of 45 would be followed by 22. Code
    // that moves between levels therefore has to pass real sizes instead of doubling or halving.
    for (std::size_t i = 1; i < std::size_t(levels); ++i) {
        (*widths)[i] = (*widths)[i - 1] / 2;
        (*heights)[i] = (*heights)[i - 1] / 2;
    }
}

TVL1Calculator::TVL1Calculator(std::uint32_t deviceIndex, const qx::cl::ContextList& contexts,
                               const char* videoName_, std::int32_t frameCount_, float timeScale_,
                               bool median_, bool lds_, bool earlyExit_, std::uint32_t codePath_, bool unorm_,
                               const std::string& readPath, const std::string& writePath, bool binary)
    : videoName(videoName_), timeScale(timeScale_), frameCount(std::uint32_t(frameCount_)), median(median_),
      lds(lds_), earlyExit(earlyExit_), codePath(codePath_), unorm(unorm_)
{
    const std::string media = qx::Paths::instance()->readPath + kMediaFolder;
    try {
        // The scope object lives until the end of the try block, so the open has to finish inside
        // it.
        const RHX::GlobalsScope folders(media); // the video is read whole as it opens
        video = RHX::OpenVideoWithin(videoName, kMaxVideoBytes);
    } catch (const std::exception& e) {
        // Whatever standard exception the open raises leaves as a runtime_error that names the
        // video; the original type is not kept.
        throw std::runtime_error("Cannot open video " + videoName + ": " + e.what());
    }
    if (!video->Refusal().empty())
        throw std::runtime_error("Video " + videoName + " is refused: " + video->Refusal());
    width = video->GetWidth();
    height = video->GetHeight();
    // Checked before any size is multiplied. At the limit a frame has 4096 x 4096 = 16,777,216
    // pixels, and one RGBA float copy of it takes 256 MiB.
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        throw std::runtime_error(
            zo::format::str("Video %s: a frame of %s x %s pixels is refused", videoName, width, height));
    levelSizes(width, height, levels, &levelWidths, &levelHeights);
    // Testing the last level is enough, since sides do not grow from one level to the next. With 5
    // levels a side of 48 ends at 3 and passes, while 47 goes 23, 11, 5, 2 and is refused.
    if (levelWidths.back() < kMinLevelSide || levelHeights.back() < kMinLevelSide)
        throw std::runtime_error(zo::format::str(
            "Video %s: a frame of %s x %s pixels is too small for %s levels (the coarsest needs %s x %s)",
            videoName, width, height, levels, kMinLevelSide, kMinLevelSide));

    // The device is opened after the video has passed its checks, so a refused video costs no
    // device set-up.
    qx::cl::OpenedDevice device = qx::cl::openDevice(deviceIndex, contexts);
    context = device.context;
    queue = std::move(device.queue);
    // Both products are computed once, here, and handed to the update kernels: 0.15 * 0.3 = 0.045
    // and 0.25 / 0.3, about 0.833. Changing lambda, theta or tau later does not update them.
    lambdaTheta = lambda * theta;
    tauOverTheta = tau / theta;
    build(readPath, writePath, binary);
}

// Defined here, where the included headers complete the types that the header merely
// forward-declares; the unique_ptr members need complete types to be destroyed.
TVL1Calculator::~TVL1Calculator() = default;

// Order matters: the kernels and storage must exist before the first upload at the end, which
// decodes on the device and fills the current frame objects.
void TVL1Calculator::build(const std::string& readPath, const std::string& writePath, bool binary)
{
    qx::cl::ProgramDefines defines;
    // The define has to be set before the first load, because the lambda below reads it for every
    // program. The same flag picks the image format further down and the read-back type in
    // uploadFrame, so the three must agree.
    if (unorm)
        defines.define("USE_UNORM");
    auto load = [&](std::vector<std::string> sources) {
        return qx::cl::loadProgramSources(context, readPath, writePath, "", defines.prefix, binary, sources,
                                          defines.header);
    };
    decodeProgram = load({kDecodeSource});
    // The host path decodes through the buffer kernel too, because it works on the floats that the
    // upload reads back from that buffer.
    if (codePath == 0 || codePath == 1)
        bufferKernels.decode = decodeProgram->kernel("oggDecodeBfr");
    // Just the program of the chosen code path is built; the other path's kernel pointers stay
    // null, so its operations cannot be launched on this object.
    if (codePath == 1) {
        bufferProgram = load({kCommonSource, kBufferSource});
        takeKernels(*bufferProgram, &bufferKernels);
    }
    if (codePath == 2) {
        imageProgram = load({kCommonSource, kImageSource});
        imageKernels.decode = decodeProgram->kernel("oggDecodeImg");
        takeKernels(*imageProgram, &imageKernels);
    }

    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    // Host copies hold four channels per pixel, as bytes for the normalised image format and as
    // floats otherwise.
    previousFrameBytes.assign(pixels * 4, 0);
    currentFrameBytes.assign(pixels * 4, 0);
    previousFrameFloats.assign(pixels * 4, 0.0f);
    currentFrameFloats.assign(pixels * 4, 0.0f);
    colorFloats.assign(pixels * 4, 0.0f);
    auto buffer = [&](std::size_t bytes) {
        return std::unique_ptr<qx::cl::Buffer>(new qx::cl::Buffer(context, CL_MEM_READ_WRITE, bytes));
    };
    // An 8-bit normalised pixel takes 4 bytes instead of 16. The colour image keeps the float
    // format in both cases, because its read-back goes into a float array.
    const cl_image_format frameFormat = {CL_RGBA, cl_channel_type(unorm ? CL_UNORM_INT8 : CL_FLOAT)};
    const cl_image_format floatFormat = {CL_RGBA, CL_FLOAT};
    auto image = [&](const cl_image_format& format, std::int32_t w, std::int32_t h) {
        return std::unique_ptr<qx::cl::Image2D>(
            new qx::cl::Image2D(context, CL_MEM_READ_WRITE, format, std::size_t(w), std::size_t(h)));
    };
    // Sixteen bytes per pixel is one RGBA float value. The storage of both device paths is
    // allocated whichever path is chosen.
    previousFrameBuffer = buffer(pixels * 16);
    currentFrameBuffer = buffer(pixels * 16);
    colorBuffer = buffer(pixels * 16);
    previousFrameImage = image(frameFormat, width, height);
    currentFrameImage = image(frameFormat, width, height);
    colorImage = image(floatFormat, width, height);
    // A pyramid buffer holds one float per pixel and a flow buffer two, u1 and u2. The flow stays
    // in buffers on the image path as well, so there is no image counterpart for it.
    for (std::int32_t i = 0; i < levels; ++i) {
        const std::size_t levelPixels = std::size_t(levelWidths[i]) * std::size_t(levelHeights[i]);
        previousPyramid.push_back(buffer(levelPixels * 4));
        currentPyramid.push_back(buffer(levelPixels * 4));
        flow.push_back(buffer(levelPixels * 8));
        flowScratch.push_back(buffer(levelPixels * 8));
        previousPyramidImages.push_back(image(frameFormat, levelWidths[i], levelHeights[i]));
        currentPyramidImages.push_back(image(frameFormat, levelWidths[i], levelHeights[i]));
        gradientImages.push_back(image(frameFormat, levelWidths[i], levelHeights[i]));
    }
    // These work objects are sized for level 0 and reused by the coarser levels, which fit in
    // their first part; the kernels therefore receive the level's own width and height.
    gradientBuffer = buffer(pixels * 16);
    warpedBuffer = buffer(pixels * 16);
    rhoBuffer = buffer(pixels * 8);
    dualBuffer = buffer(pixels * 16);
    dualScratchBuffer = buffer(pixels * 16);
    warpedImage = image(frameFormat, width, height);
    dualImage = image(frameFormat, width, height);
    dualScratchImage = image(frameFormat, width, height);
    // The host path keeps the two flow components in separate arrays, unlike the device buffers,
    // which hold both per pixel.
    for (auto* pyramid : {&previousLevels, &currentLevels, &u1Levels, &u2Levels}) {
        pyramid->resize(std::size_t(levels));
        for (std::int32_t i = 0; i < levels; ++i)
            (*pyramid)[i].assign(std::size_t(levelWidths[i]) * std::size_t(levelHeights[i]), 0.0f);
    }
    for (auto* work : {&I1x, &I1y, &I1w, &I1wx, &I1wy, &grad, &rhoC, &aux1, &aux2, &p11, &p12, &p21, &p22,
                       &divP1, &divP2, &u1x, &u1y, &u2x, &u2y})
        work->assign(pixels, 0.0f);

    // Here a missing frame is fatal, because there is nothing to match the next frame against. The
    // index is passed by value, so the update of previousFrameIndex inside the call does not
    // disturb it.
    if (!uploadFrame(previousFrameIndex))
        throw std::runtime_error("Video " + videoName + " has no frame");
    // The upload wrote to the current objects; swapping turns that frame into the previous one and
    // frees the current slots for the next upload without copying pixels.
    previousFrameBytes.swap(currentFrameBytes);
    previousFrameFloats.swap(currentFrameFloats);
    previousFrameBuffer.swap(currentFrameBuffer);
    previousFrameImage.swap(currentFrameImage);
    // The frame operation builds just the current pyramid and takes the previous one from the swap
    // of the frame before, so the first previous pyramid has to be built here.
    if (codePath == 0)
        buildPyramidCpu(previousFrameFloats.data(), previousLevels);
    else if (codePath == 1)
        buildPyramidBuffer(previousFrameBuffer.get(), previousPyramid);
    else
        buildPyramidImage(previousFrameImage.get(), previousPyramidImages);
    cpuDevice = qx::cl::isCpuDevice(context->devices[0]);
}

bool TVL1Calculator::decodePlanes(std::int32_t index, std::int32_t planeStrides[3], std::int32_t halving[2])
{
    // The index is turned into seconds: index 12 at a timeScale of 24 asks for the frame at 0.5 s.
    video->DecodeUntil(float(index) / timeScale, false);
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    int halvedX = 0, halvedY = 0;
    if (!video->GetYUVPlanes(&planes[0], &planes[1], &planes[2], &strides[0], &strides[1], &strides[2],
                             &halvedX, &halvedY))
        return false;
    // The chroma planes are uploaded and decoded as half the rows and
    // columns of the frame.
    if (halvedX != 1 || halvedY != 1)
        throw std::runtime_error("Video " + videoName + " is not 4:2:0");
    // The decode kernel reads width / 2 bytes of each chroma row.
    const std::int32_t chromaWidth = width / 2;
    // A stride shorter than the row would make the kernel read into the next row. The test also
    // turns away negative strides before the casts to size_t below.
    if (strides[0] < width || strides[1] < chromaWidth || strides[2] < chromaWidth)
        return false;
    // Created on the first decode, when the strides become known. The chroma buffers get full
    // height although half is filled: stride 368 and height 480 reserve 176,640 bytes, of which
    // 88,320 are written.
    if (!yPlane) {
        yPlane.reset(new qx::cl::Buffer(context, CL_MEM_READ_ONLY, std::size_t(strides[0]) * height));
        cbPlane.reset(new qx::cl::Buffer(context, CL_MEM_READ_ONLY, std::size_t(strides[1]) * height));
        crPlane.reset(new qx::cl::Buffer(context, CL_MEM_READ_ONLY, std::size_t(strides[2]) * height));
    } else if (yPlane->size != std::size_t(strides[0]) * height ||
               cbPlane->size != std::size_t(strides[1]) * height ||
               crPlane->size != std::size_t(strides[2]) * height) {
        return false; // the plane buffers were sized from the first frame's strides
    }
    // The write blocks because the plane memory belongs to the video reader; once the call
    // returns, the next decode may reuse that memory.
    QX_CL_CHECK(queue->writeBuffer(yPlane.get(), CL_TRUE, 0, std::size_t(strides[0]) * height, planes[0]));
    QX_CL_CHECK(
        queue->writeBuffer(cbPlane.get(), CL_TRUE, 0, std::size_t(strides[1]) * height / 2, planes[1]));
    QX_CL_CHECK(
        queue->writeBuffer(crPlane.get(), CL_TRUE, 0, std::size_t(strides[2]) * height / 2, planes[2]));
    // The output arrays are filled after the uploads succeed, so a caller must not read them when
    // the result is false.
    for (int p = 0; p < 3; ++p)
        planeStrides[p] = strides[p];
    halving[0] = halvedX;
    halving[1] = halvedY;
    return true;
}

// Leaves the work-group size to the OpenCL runtime. No events are passed, so the launch sequences
// rely on the queue running them in the order they were enqueued.
void TVL1Calculator::launch(qx::cl::Kernel* kernel, std::int32_t globalX, std::int32_t globalY)
{
    QX_CL_CHECK(queue->enqueueKernel(kernel, qx::cl::WorkSize(std::size_t(globalX), std::size_t(globalY)),
                                     qx::cl::WorkSize::nullRange));
}

// The storage is picked by codePath inside uploadFrame, not by which wrapper is called. The result
// is dropped, so a caller is not told when the video gave no frame.
void TVL1Calculator::uploadFrameBuffer(std::int32_t index)
{
    uploadFrame(index);
}

void TVL1Calculator::uploadFrameImage(std::int32_t index)
{
    uploadFrame(index);
}

bool TVL1Calculator::uploadFrame(std::int32_t index)
{
    // The indices move on before the decode, so they advance even when no frame arrives and the
    // frame objects keep their content.
    previousFrameIndex = currentFrameIndex;
    currentFrameIndex = index;
    std::int32_t strides[3];
    std::int32_t halving[2];
    if (!decodePlanes(index, strides, halving))
        return false; // no frame from the video: the current frame stays
    const bool image = codePath == 2;
    qx::cl::Kernel* decode = image ? imageKernels.decode : bufferKernels.decode;
    qx::cl::KernelArgs args(decode);
    if (image)
        args << currentFrameImage.get();
    else
        args << currentFrameBuffer.get();
    // The argument order is fixed by the decode kernel: destination, three planes, three strides,
    // then the two halving flags.
    args << yPlane.get() << cbPlane.get() << crPlane.get() << strides[0] << strides[1] << strides[2]
         << halving[0] << halving[1];
    QX_CL_CHECK(args.error());
    launch(decode, width, height);
    // The frame is copied back for the host path and for readers of the host arrays. With unorm
    // just the byte array is refreshed, and the float array keeps its old values.
    if (!image)
        QX_CL_CHECK(queue->read(currentFrameBuffer.get(), currentFrameFloats.data()));
    else if (unorm)
        QX_CL_CHECK(queue->readImage(currentFrameImage.get(), currentFrameBytes.data()));
    else
        QX_CL_CHECK(queue->readImage(currentFrameImage.get(), currentFrameFloats.data()));
    return true;
}

namespace {

// A memory object of either device path, as a kernel argument: a buffer on
// the buffer path, an image on the image path.
qx::cl::MemObject* object(qx::cl::MemObject* o)
{
    // The implicit conversion to the base pointer lets a conditional expression choose between a
    // Buffer and an Image2D, whose pointer types have no common type of their own.
    return o;
}

// The result borrows the pointers, so it must be used before the owning list is changed or
// swapped.
template <class T> std::vector<qx::cl::MemObject*> objects(const std::vector<std::unique_ptr<T>>& list)
{
    std::vector<qx::cl::MemObject*> result;
    for (const std::unique_ptr<T>& o : list)
        result.push_back(o.get());
    return result;
}

} // namespace

void TVL1Calculator::buildPyramidBuffer(qx::cl::Buffer* frame,
                                        std::vector<std::unique_ptr<qx::cl::Buffer>>& pyramid)
{
    buildPyramidDevice(bufferKernels, object(frame), objects(pyramid));
}

void TVL1Calculator::buildPyramidImage(qx::cl::Image2D* frame,
                                       std::vector<std::unique_ptr<qx::cl::Image2D>>& pyramid)
{
    buildPyramidDevice(imageKernels, object(frame), objects(pyramid));
}

void TVL1Calculator::buildPyramidDevice(const KernelSet& k, qx::cl::MemObject* frame,
                                        const std::vector<qx::cl::MemObject*>& pyramid)
{
    {
        // Level 0 is the frame after the Gaussian at full size; the coarser levels derive from it,
        // so this launch has to come first.
        qx::cl::KernelArgs args(k.gauss5x5);
        args << frame << pyramid[0] << levelWidths[0] << levelHeights[0];
        QX_CL_CHECK(args.error());
        launch(k.gauss5x5, levelWidths[0], levelHeights[0]);
    }
    // Each launch reads the level written by the one before. The arguments carry the source size
    // while the launch range is the destination size: from 90 x 60 the kernel runs over 45 x 30
    // work items.
    for (std::int32_t i = 1; i < levels; ++i) {
        qx::cl::KernelArgs args(k.downSample);
        args << pyramid[i - 1] << pyramid[i] << levelWidths[i - 1] << levelHeights[i - 1];
        QX_CL_CHECK(args.error());
        launch(k.downSample, levelWidths[i], levelHeights[i]);
    }
}

void TVL1Calculator::solveLevelBuffer(std::int32_t level)
{
    solveLevelDevice(false, level);
}

void TVL1Calculator::solveLevelImage(std::int32_t level)
{
    solveLevelDevice(true, level);
}

// The two device paths differ only in their storage: the image path keeps a
// gradient image per level, and its update_p writes the dual field into the
// scratch image (an image is not read and written by one kernel), which the
// buffer path updates in place.
void TVL1Calculator::solveLevelDevice(bool image, std::int32_t level)
{
    const KernelSet& k = image ? imageKernels : bufferKernels;
    const std::int32_t w = levelWidths[level];
    const std::int32_t h = levelHeights[level];
    qx::cl::MemObject* const current =
        image ? object(currentPyramidImages[level].get()) : object(currentPyramid[level].get());
    qx::cl::MemObject* const previous =
        image ? object(previousPyramidImages[level].get()) : object(previousPyramid[level].get());
    qx::cl::MemObject* const gradient =
        image ? object(gradientImages[level].get()) : object(gradientBuffer.get());
    qx::cl::MemObject* const warped = image ? object(warpedImage.get()) : object(warpedBuffer.get());
    // Looked up on each use through lambdas, because the swaps below change which object is the
    // dual field; a pointer taken once would go stale. The objects fetched above are not swapped
    // while a level is solved.
    const auto dual = [&] { return image ? object(dualImage.get()) : object(dualBuffer.get()); };
    const auto dualScratch = [&] {
        return image ? object(dualScratchImage.get()) : object(dualScratchBuffer.get());
    };
    const auto swapDual = [&] {
        if (image)
            dualImage.swap(dualScratchImage);
        else
            dualBuffer.swap(dualScratchBuffer);
    };
    {
        // Runs once per level, ahead of the warps, so a later warp goes on from the dual field
        // that the previous warp left.
        qx::cl::KernelArgs args(k.gradInitP);
        args << current << gradient << dual() << w << h;
        QX_CL_CHECK(args.error());
        launch(k.gradInitP, w, h);
    }
    // Each warp samples the gradient image or buffer with the flow refined so far, and the rho
    // launch then needs that fresh warped result together with the previous frame, so these two
    // launches cannot change places.
    for (std::int32_t warp = 0; warp < warps; ++warp) {
        {
            qx::cl::KernelArgs args(k.warping);
            args << gradient << flow[level].get() << warped << w << h;
            QX_CL_CHECK(args.error());
            launch(k.warping, w, h);
        }
        {
            qx::cl::KernelArgs args(k.gradRhoC);
            args << previous << warped << flow[level].get() << rhoBuffer.get() << w << h;
            QX_CL_CHECK(args.error());
            launch(k.gradRhoC, w, h);
        }
        if (lds) {
            // 20 iterations make 20 / 4 = 5 launches. The iteration count should be a multiple of
            // 4, because the division drops a remainder: 22 would also give 5 launches.
            for (std::int32_t i = 0; i < iterations / kInnerIterationsPerFusedLaunch; ++i) {
                qx::cl::KernelArgs args(k.updateUP);
                args << warped << rhoBuffer.get() << dual() << flow[level].get() << dualScratch()
                     << flowScratch[level].get() << theta << lambdaTheta << tauOverTheta << w << h;
                QX_CL_CHECK(args.error());
                // The range is twice the level in both directions, rounded up to whole 16 x 16
                // groups. A 45 x 30 level gives 90 x 60, rounded to 96 x 64, which is 6 x 4 groups
                // of 256 work items.
                QX_CL_CHECK(queue->enqueueKernel(
                    k.updateUP,
                    qx::cl::WorkSize(std::size_t(roundUp(2 * w, 16)), std::size_t(roundUp(2 * h, 16))),
                    qx::cl::WorkSize(16, 16)));
                // The launch wrote its results to the scratch objects, so both pairs are
                // exchanged; the next launch then reads the new values, and after the last one the
                // result sits in the regular members whether the count was odd or even.
                swapDual();
                flow[level].swap(flowScratch[level]);
            }
        } else {
            for (std::int32_t i = 0; i < iterations; ++i) {
                {
                    // The flow is updated before the dual field, whose launch takes the new flow
                    // as input. Rounding 45 up to 48 makes the range pass the level's edge, so the
                    // kernels are given the true w and h.
                    qx::cl::KernelArgs args(k.updateU);
                    args << warped << rhoBuffer.get() << dual() << flow[level].get() << theta << lambdaTheta
                         << tauOverTheta << w << h;
                    QX_CL_CHECK(args.error());
                    launch(k.updateU, roundUp(w, 16), roundUp(h, 16));
                }
                qx::cl::KernelArgs args(k.updateP);
                args << flow[level].get() << dual();
                // The scratch image goes directly after the dual field, so the image kernel has
                // one argument more than the buffer kernel and the constants shift by one place.
                if (image)
                    args << dualScratch();
                args << theta << lambdaTheta << tauOverTheta << w << h;
                QX_CL_CHECK(args.error());
                launch(k.updateP, roundUp(w, 16), roundUp(h, 16));
                if (image)
                    swapDual();
            }
        }
        // The filter writes to the scratch buffer and the swap makes that the flow. Being inside
        // the warp loop, it also shapes the starting point of the next warp.
        if (median) {
            qx::cl::KernelArgs args(k.median3x3);
            args << flow[level].get() << flowScratch[level].get() << w << h;
            QX_CL_CHECK(args.error());
            launch(k.median3x3, roundUp(w, 16), roundUp(h, 16));
            flow[level].swap(flowScratch[level]);
        }
        stopPoint();
    }
}

void TVL1Calculator::stopPoint()
{
    if (!probing_)
        return;
    // Waiting first means that a cancellation leaves with no launches still pending on the queue,
    // and that it is noticed after one warp rather than after a whole queued frame. Outside a
    // probe the method returns above, so ordinary frames do not pay for this wait.
    QX_CL_CHECK(queue->finish());
    qx::throwIfCancelled();
}

// Solves every level from the coarsest down, handing each solved flow field
// up-sampled to the next finer level; early exit stops after level 1.
void TVL1Calculator::coarseToFine(bool image)
{
    const KernelSet& k = image ? imageKernels : bufferKernels;
    for (std::int32_t level = levels - 1; level >= 0; --level) {
        solveLevelDevice(image, level);
        if (level == 0)
            return;
        qx::cl::KernelArgs args(k.upSample);
        // The arguments describe the coarse source, while the launch covers the finer destination.
        // It overwrites the finer flow, which is how levels below the top get their starting
        // values.
        args << flow[level].get() << flow[level - 1].get() << levelWidths[level] << levelHeights[level];
        QX_CL_CHECK(args.error());
        launch(k.upSample, levelWidths[level - 1], levelHeights[level - 1]);
        // Tested after the up-sampling, so flow[0] is filled for the colour coding even though
        // level 0 itself is not solved.
        if (earlyExit && level == 1)
            return;
    }
}

void TVL1Calculator::solveBuffer()
{
    solveDevice(false);
}

void TVL1Calculator::solveImage()
{
    solveDevice(true);
}

// The image path's init_u also takes the level's size.
void TVL1Calculator::solveDevice(bool image)
{
    const KernelSet& k = image ? imageKernels : bufferKernels;
    const std::int32_t top = levels - 1;
    {
        // The coarsest flow is initialised for every frame, so a result does not depend on the
        // flow of the frame before.
        qx::cl::KernelArgs args(k.initU);
        args << flow[top].get();
        if (image)
            args << levelWidths[top] << levelHeights[top];
        QX_CL_CHECK(args.error());
        launch(k.initU, levelWidths[top], levelHeights[top]);
    }
    coarseToFine(image);
}

// The index is ignored: the work is done on whatever the last upload left in the current frame
// objects.
void TVL1Calculator::frameBuffer(std::int32_t)
{
    frameDevice(false);
}

void TVL1Calculator::frameImage(std::int32_t)
{
    frameDevice(true);
}

// The pyramid must be complete before the solve, and the exchange must come last, since the solve
// reads previous and current under their present roles.
void TVL1Calculator::frameDevice(bool image)
{
    if (image)
        buildPyramidImage(currentFrameImage.get(), currentPyramidImages);
    else
        buildPyramidBuffer(currentFrameBuffer.get(), currentPyramid);
    solveDevice(image);
    const KernelSet& k = image ? imageKernels : bufferKernels;
    {
        qx::cl::KernelArgs args(k.colorCode);
        args << flow[0].get() << (image ? object(colorImage.get()) : object(colorBuffer.get())) << colorScale
             << width << height;
        QX_CL_CHECK(args.error());
        launch(k.colorCode, width, height);
    }
    // The frame is finished on the device when the method returns; probeFrameTime depends on this,
    // as its timer would otherwise measure little more than the enqueueing.
    QX_CL_CHECK(queue->finish());
    // The host copies are exchanged along with the device objects so that both describe the same
    // frame. Handing over the pyramid means the next frame builds one pyramid instead of two.
    previousFrameBytes.swap(currentFrameBytes);
    previousFrameFloats.swap(currentFrameFloats);
    if (image) {
        previousFrameImage.swap(currentFrameImage);
        previousPyramidImages.swap(currentPyramidImages);
    } else {
        previousFrameBuffer.swap(currentFrameBuffer);
        previousPyramid.swap(currentPyramid);
    }
}

void TVL1Calculator::readOutputBuffer()
{
    // Gives the colours of the last completed frame operation; before the first one the buffer has
    // not been written.
    QX_CL_CHECK(queue->read(colorBuffer.get(), colorFloats.data()));
}

void TVL1Calculator::readOutputImage()
{
    QX_CL_CHECK(queue->readImage(colorImage.get(), colorFloats.data()));
}

float TVL1Calculator::probeFrameTime(const qx::Clock& clock)
{
    const float rejected = std::numeric_limits<float>::max();
    // Together the two tests leave one path per device kind: path 1 on a CPU, path 2 elsewhere.
    // Path 0 fails the first test on a CPU and the second on other devices.
    if (codePath != 1 && cpuDevice)
        return rejected;
    if (codePath != 2 && !cpuDevice)
        return rejected;
    // 256 is the 16 x 16 work group that solveLevelDevice requests for the fused kernel; a smaller
    // limit would make that launch fail.
    if (lds && codePath == 1 && bufferKernels.updateUP->maxWorkGroupSize < 256)
        return rejected;
    if (lds && codePath == 2 && imageKernels.updateUP->maxWorkGroupSize < 256)
        return rejected;
    const bool image = codePath == 2;
    // The probe's frames stop at every warp once the test is cancelled; the
    // flag goes down however the probe ends.
    struct Probing {
        // Holds a reference to the member, so the destructor clears probing_ on a normal return
        // and also when a cancellation or an OpenCL error unwinds the probe.
        bool& flag;
        ~Probing() { flag = false; }
    } probing{probing_};
    probing_ = true;
    qx::throwIfCancelled();
    if (image) {
        uploadFrameImage(1);
        frameImage(1);
    } else {
        uploadFrameBuffer(1);
        frameBuffer(1);
    }
    // The timed frame needs no upload of its own: on a fresh calculator the swap has brought back
    // frame 1 from construction as the current frame. The measured time includes the waits that
    // stopPoint makes after every warp.
    qx::Timer timer(clock);
    timer.reset();
    timer.start();
    if (image)
        frameImage(1);
    else
        frameBuffer(1);
    timer.stop();
    // Microseconds become milliseconds, so 12,500 gives 12.5.
    return float(timer.elapsedUs()) / 1000.0f;
}
