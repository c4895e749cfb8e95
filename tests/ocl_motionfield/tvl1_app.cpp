/*
 * Runs an optical-flow calculator over a looping video and scores its compute time. Initialization
 * reads the options and builds either one calculator from them or, with warm-up, a buffer and an
 * image candidate. The run probes the candidates, settles on one calculator and one code path, and
 * then repeats upload, compute, read-back and drawing, each step relying on the one before.
 * Results reach the screen through the calculator's host arrays, which the presenter takes as two
 * tiles.
 */
#include "tvl1_app.h"

#include <qx/screenrenderer.h>

#include <tfw/readers.h>

#include <zo/log.h>
#include <zo/require.h>

#include <GL/gl.h>

#include <limits>

const char* const TVL1App::kTestId = "ocl_motionfield";
const char* const TVL1App::kVideo = "pinwheels_1fps.ogg";
const char* const TVL1App::kUnit = "mpixel/sec";

TVL1App::TVL1App() = default;

TVL1App::~TVL1App() = default;

// Also changes the clock that the warm-up probes are given, so probes and loop timers share one
// time source.
void TVL1App::useClock(const qx::Clock& clock)
{
    clock_ = &clock;
    totalTimer_ = qx::Timer(clock);
    computeTimer_ = qx::Timer(clock);
    readTimer_ = qx::Timer(clock);
    renderTimer_ = qx::Timer(clock);
}

std::unique_ptr<TVL1Calculator> TVL1App::makeCalculator(std::uint32_t path, bool withLds, bool withEarlyExit,
                                                        bool withUnorm)
{
    const tfw::Environment& env = descriptor_.env();
    // median_ is taken from the member, not from a parameter, so appInitialize must read that
    // option before calling this; the other switches differ between the candidates.
    std::unique_ptr<TVL1Calculator> c(new TVL1Calculator(0, *contexts_, kVideo, kFrameCount, 1.0f, median_,
                                                         withLds, withEarlyExit, path, withUnorm,
                                                         env.readPath(), env.writePath(), binary_));
    if (notCpu_)
        c->cpuDevice = false;
    return c;
}

bool TVL1App::appInitialize()
{
#ifdef QCL_DEBUG_CONFIGURATION
    zo::log::Logger::log(zo::log::kDetail, "appInitialize");
#endif
    const tfw::Environment& env = descriptor_.env();
    screenWidth_ = env.width();
    screenHeight_ = env.height();
    // Each member is passed as the fallback for its own option, so the initial values in the class
    // are the defaults.
    median_ = descriptor_.rawConfigBool("median", median_);
    lds_ = descriptor_.rawConfigBool("lds", lds_);
    earlyExit_ = descriptor_.rawConfigBool("earlyExit", earlyExit_);
    // The cast to unsigned lets the single upper check below catch negative values too: -1 becomes
    // 4294967295, which is above 2.
    codePath_ =
        std::uint32_t(tfw::detail::toInt32(descriptor_.rawConfigNumber("codePath", double(codePath_))));
    // Checked in every build: a bad option is a FAILED result, not a stop.
    if (codePath_ > 2)
        zo::require_exception_core("0 <= codePath && codePath <= 2", __FILE__, __LINE__,
                                   "TVL1App::appInitialize");
    unorm_ = descriptor_.rawConfigBool("unorm", unorm_);

    // Only supplies the frame size. Either candidate would do, as both open the same video.
    TVL1Calculator* reference = nullptr;
    if (warmup_) {
        bufferCalculator_ = makeCalculator(1, false, false, false);
        imageCalculator_ = makeCalculator(2, false, false, true);
        reference = bufferCalculator_.get();
    } else {
        calculator_ = makeCalculator(codePath_, lds_, earlyExit_, unorm_);
        reference = calculator_.get();
    }
    // A grid of two tiles side by side: tile 0 takes the input frame, tile 1 the coloured flow.
    presenter_ = createPresenter(reference->width, reference->height, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, dump_);
    // Counts one tile only, the flow field: 640 x 480 would give 0.3072.
    megapixelsPerFrame_ = double(reference->width * reference->height) / 1e6;
    return true;
}

void TVL1App::appRun()
{
#ifdef QCL_DEBUG_CONFIGURATION
    zo::log::Logger::log(zo::log::kDetail, "appRun");
#endif
    std::uint32_t limit = kTimeLimitMs;
    const float rejected = std::numeric_limits<float>::max();
    float bufferTime = rejected, imageTime = rejected, fusedTime = rejected;
    if (warmup_) {
        bufferTime = bufferCalculator_->probeFrameTime(*clock_);
        // One image calculator serves both probes; lds is switched between them to time the
        // separate and then the fused kernels. The selection below sets it again.
        imageCalculator_->lds = false;
        imageTime = imageCalculator_->probeFrameTime(*clock_);
        imageCalculator_->lds = true;
        fusedTime = imageCalculator_->probeFrameTime(*clock_);
    }
    // Without a frame count only the time limit matters. With one, the limit is raised to the
    // largest uint32, so the count ends the loop instead.
    if (iterCount_ == -1)
        iterCount_ = 2147483647;
    else
        limit = 4294967295u;
    totalTimer_.reset();
    computeTimer_.reset();
    readTimer_.reset();
    renderTimer_.reset();
    frameIndices_.clear();

    bool bytesTile = false;
    if (!warmup_) {
        zo::log::Logger::log(zo::log::kInfo, "TVL1 - no warmup, command line arguments used");
        selected_ = calculator_.get();
        selectedCodePath_ = codePath_;
        // Only the image path fills the 8-bit copy of the frame.
        bytesTile = unorm_ && codePath_ == 2;
    } else if (imageTime > bufferTime && fusedTime > bufferTime) {
        // Buffers must be strictly faster than both image variants. Probe times of 8 for buffers
        // against 9 and 10 select them; 8 against 8 and 10 selects images.
        zo::log::Logger::log(zo::log::kInfo, "TVL1 - buffer codepath selected");
        selected_ = bufferCalculator_.get();
        selectedCodePath_ = 1;
    } else {
        imageCalculator_->unorm = true;
        // A tie goes to the fused kernels, since only a strictly slower fused probe turns lds off.
        if (fusedTime > imageTime) {
            imageCalculator_->lds = false;
            zo::log::Logger::log(zo::log::kInfo, "TVL1 - unorm image codepath selected");
        } else {
            imageCalculator_->lds = true;
            zo::log::Logger::log(zo::log::kInfo, "TVL1 - unorm image codepath with local iter selected");
        }
        selected_ = imageCalculator_.get();
        selectedCodePath_ = 2;
        bytesTile = true;
    }

    TVL1Calculator& c = *selected_;
    std::uint32_t counter = kFirstFrame;
    std::int32_t frames = 0;
    do {
        totalTimer_.start();
        // The counter keeps growing and the remainder does the wrapping: with 250 frames, counter
        // 249 gives index 249 and counter 250 gives index 0.
        const std::int32_t index = std::int32_t(counter % c.frameCount);
        ++counter;
        frameIndices_.push_back(index);
        // The upload runs before the compute timer starts, so it counts towards the loop time but
        // not the score.
        if (selectedCodePath_ == 0)
            c.uploadFrameCpu(index);
        else if (selectedCodePath_ == 1)
            c.uploadFrameBuffer(index);
        else
            c.uploadFrameImage(index);
        computeTimer_.start();
        if (selectedCodePath_ == 0)
            c.frameCpu(index);
        else if (selectedCodePath_ == 1)
            c.frameBuffer(index);
        else
            c.frameImage(index);
        computeTimer_.stop();
        readTimer_.start();
        // Host path 0 has no read-back branch: the tiles below are drawn directly from the
        // calculator's host arrays.
        if (selectedCodePath_ == 1)
            c.readOutputBuffer();
        else if (selectedCodePath_ == 2)
            c.readOutputImage();
        readTimer_.stop();
        renderTimer_.start();
        // The tile has to come from the array the chosen path fills: bytes for the 8-bit image
        // path, floats in the other cases.
        if (bytesTile)
            presenter_->updateTile(0, 0, c.previousFrameBytes.data());
        else
            presenter_->updateTileRGB(0, 0, c.previousFrameFloats.data(), 1.0f);
        presenter_->updateTileRGB(1, 0, c.colorFloats.data(), 1.0f);
        presenter_->render(screenWidth_, screenHeight_);
        if (graphicsContext_)
            graphicsContext_->swapBuffers();
        renderTimer_.stop();
        totalTimer_.stop();
        progress_.store(float(totalTimer_.elapsedMs()) / float(limit), std::memory_order_relaxed);
        // Returning here skips the result, so a cancelled run reports no score, and the frame just
        // drawn is not counted.
        if (isCancelled())
            return;
        ++frames;
    } while (std::uint32_t(totalTimer_.elapsedMs()) < limit && iterCount_ > frames);

    tfw::Result& result = resultGroup_.results().at(0);
    // Uses compute time alone; read-back and drawing are only logged.
    result.setScore(score(frames, megapixelsPerFrame_, computeTimer_.elapsedMs()));
    result.setUnit(kUnit);
    result.computeResult().setIterationCount(frames);
    logRunTimes(frames, computeTimer_.elapsedMs(), readTimer_.elapsedMs(), renderTimer_.elapsedMs(),
                totalTimer_.elapsedMs());
}

void TVL1App::appTerminate()
{
    // The calculators are left alone, so the pointer from selected() stays valid after
    // termination.
    presenter_.reset();
}

double TVL1App::score(std::int32_t frames, double megapixels, std::int64_t computeMs)
{
    if (computeMs <= 0)
        return 0.0;
    // Milliseconds become seconds first: 100 frames of 0.25 megapixels in 2000 ms give 25 / 2 =
    // 12.5.
    return double(frames) * megapixels / (double(computeMs) / 1000.0);
}
