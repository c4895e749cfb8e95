/*
 * Measures how fast a BitcoinCalculator gets through its kernel launches while a still picture is
 * redrawn after each one. Initialization builds the calculator and the picture's presenter, the
 * run optionally tunes the launch size and then loops over timed frames, and termination frees
 * both objects. Two timers split the loop: the total one decides when to stop, the compute one
 * feeds the score.
 */
#include "bitcoin_app.h"

#include <qx/png.h>
#include <qx/screenrenderer.h>

#include <zo/log.h>

#include <GL/gl.h>

#include <stdexcept>

const char* const BitcoinApp::kTestId = "ocl_hashminer";
const char* const BitcoinApp::kPicture = "media/desktop/bitcoin/bitcoin_frame.png";
const char* const BitcoinApp::kUnit = "mhash/sec";

BitcoinApp::BitcoinApp() = default;

BitcoinApp::~BitcoinApp() = default;

// Has to come before appInitialize, which hands clock_ to the calculator. The timers are replaced,
// so any time they had gathered is lost.
void BitcoinApp::useClock(const qx::Clock& clock)
{
    clock_ = &clock;
    totalTimer_ = qx::Timer(clock);
    computeTimer_ = qx::Timer(clock);
}

bool BitcoinApp::appInitialize()
{
#ifdef QCL_DEBUG_CONFIGURATION
    zo::log::Logger::log(zo::log::kDetail, "appInitialize");
#endif
    const tfw::Environment& env = descriptor_.env();
    windowWidth_ = env.width();
    windowHeight_ = env.height();

    calculator_.reset(new BitcoinCalculator);
    calculator_->setClock(*clock_);
    calculator_->init(0, *contexts_, env.readPath(), env.writePath(), binary_);

    qx::PNG::Image picture = qx::PNG::load(kPicture, false);
    if (picture.format() != qx::PNG::Image::RGBA)
        throw std::runtime_error(std::string("Unsupported png image format: ") + kPicture);

    // The hashing test never saves its frames.
    presenter_ = createPresenter(false);
    qx::gl::showPicture(*presenter_, picture);
    return true;
}

void BitcoinApp::appRun()
{
#ifdef QCL_DEBUG_CONFIGURATION
    zo::log::Logger::log(zo::log::kDetail, "appRun");
#endif
    // Leaves the calculator at the size where the search stopped. Without warm-up it stays at
    // index 0, which is 0x8000 or 32768 work items.
    if (warmup_)
        calculator_->autotune();
    // -1 means no frame limit: the largest int32 leaves the time limit to end the loop. A given
    // count works together with that limit, whichever is reached first.
    if (iterCount_ == -1)
        iterCount_ = 2147483647;

    totalTimer_.reset();
    computeTimer_.reset();
    std::int32_t frames = 0;
    // Copied here because the calculator is gone after appTerminate.
    lastGlobalSize_ = calculator_->selectedSize();
    do {
        totalTimer_.start();
        computeTimer_.start();
        // run ends with a finish, so the compute timer covers completed launches and read-backs
        // but no drawing.
        calculator_->run();
        computeTimer_.stop();
        presenter_->render(windowWidth_, windowHeight_);
        if (graphicsContext_)
            graphicsContext_->swapBuffers();
        totalTimer_.stop();
        progress_.store(float(totalTimer_.elapsedMs()) / float(kTimeLimitMs), std::memory_order_relaxed);
        // A cancelled run leaves before the result is filled in, so it sets no score.
        if (isCancelled())
            return;
        ++frames;
    } while (totalTimer_.elapsedMs() < kTimeLimitMs && frames < iterCount_);

    tfw::Result& result = resultGroup_.results().at(0);
    result.setScore(score(frames, calculator_->iterations(), calculator_->selectedSize(),
                          std::uint32_t(computeTimer_.elapsedUs())));
    result.setUnit(kUnit);
    result.computeResult().setIterationCount(frames);

    logRunTimes(frames, computeTimer_.elapsedMs(), totalTimer_.elapsedMs());
}

void BitcoinApp::appTerminate()
{
    calculator_.reset();
    presenter_.reset();
}

double BitcoinApp::score(std::int32_t frames, std::uint32_t iterations, std::uint32_t globalSize,
                         std::uint32_t computeUs)
{
    if (computeUs == 0)
        return 0.0;
    // Multiplied in 64 bits and then in double, as the total soon passes 32 bits. 100 frames of 1
    // iteration at 1048576 items in 2000000 us give 104.8576 million / 2 s = 52.4288.
    const double work = double(std::int64_t(frames) * std::int64_t(iterations)) * double(globalSize);
    return (work / 1000000.0) / (double(computeUs) / 1000000.0);
}
