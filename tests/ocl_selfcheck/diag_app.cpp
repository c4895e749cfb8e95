/*
 * Repeats verified copy rounds on the device while redrawing a static picture. appInitialize
 * prepares the queries, the expected values and the presenter, which appRun needs; appRun then
 * loops over a round, its comparison and a redraw until the time limit, the iteration count, a
 * wrong copy or a cancel ends it. The result is written only after the loop ends normally.
 */
#include "diag_app.h"

#include <qx/png.h>
#include <qx/screenrenderer.h>

#include <zo/format.h>
#include <zo/log.h>

#include <GL/gl.h>

#include <stdexcept>

const char* const DiagApp::kTestId = "ocl_selfcheck";
const char* const DiagApp::kPicture = "media/desktop/diag/logo_frame.png";
const char* const DiagApp::kUnit = "status";

DiagApp::DiagApp() = default;

DiagApp::~DiagApp() = default;

// Replaces both timers, so time they had gathered is lost.
void DiagApp::useClock(const qx::Clock& clock)
{
    totalTimer_ = qx::Timer(clock);
    computeTimer_ = qx::Timer(clock);
}

bool DiagApp::appInitialize()
{
#ifdef QCL_DEBUG_CONFIGURATION
    zo::log::Logger::log(zo::log::kDetail, "appInitialize");
#endif
    const tfw::Environment& env = descriptor_.env();
    windowWidth_ = env.width();
    windowHeight_ = env.height();

    queries_.reset(new DiagQueries);
    queries_->init(0, *contexts_, env.readPath(), env.writePath(), binary_);

    const std::uint32_t count = queries_->elementCount();
    expected_.reset(new float[count]);
    for (std::uint32_t i = 0; i < count; ++i)
        expected_[i] = DiagQueries::expectedValue(i);

    qx::PNG::Image picture = qx::PNG::load(kPicture, false);
    if (picture.format() != qx::PNG::Image::RGB)
        throw std::runtime_error(std::string("Unsupported png image format: ") + kPicture);

    presenter_ = createPresenter(dump_);
    qx::gl::showPicture(*presenter_, picture);
    return true;
}

bool DiagApp::copyIntact()
{
    const std::uint32_t count = queries_->elementCount();
    // A false result from verifyFloats means the arrays match; the second pass below runs only on
    // failure, to count the differences for the message.
    if (!verifyFloats(queries_->hostData(), expected_.get(), std::int32_t(count), 0, 1))
        return true;
    std::uint32_t wrong = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (queries_->hostData()[i] != expected_[i])
            ++wrong;
    }
    errorText_ = zo::format::str("Copy verification failed: %s of %s floats differ", wrong, count);
    zo::log::Logger::log(zo::log::kError, errorText_);
    return false;
}

void DiagApp::appRun()
{
#ifdef QCL_DEBUG_CONFIGURATION
    zo::log::Logger::log(zo::log::kDetail, "appRun");
#endif
    // -1 means no frame limit: with the largest 32-bit count, the time limit ends the loop.
    if (iterCount_ == -1)
        iterCount_ = 2147483647;

    totalTimer_.reset();
    computeTimer_.reset();
    std::int32_t frames = 0;
    do {
        totalTimer_.start();
        computeTimer_.start();
        queries_->run();
        computeTimer_.stop();
        // Stored before the check, so a run that ends on a wrong copy still reports its launches.
        lastLaunchCount_ = queries_->launchCount();
        // A wrong copy ends the run: the device is not fit for the other tests.
        if (!copyIntact())
            return;
        presenter_->render(windowWidth_, windowHeight_);
        if (graphicsContext_)
            graphicsContext_->swapBuffers();
        totalTimer_.stop();
        progress_.store(float(totalTimer_.elapsedMs()) / float(kTimeLimitMs), std::memory_order_relaxed);
        // Leaves before the frame is counted and the result filled in, so a cancelled run sets no
        // score.
        if (isCancelled())
            return;
        ++frames;
    } while (totalTimer_.elapsedMs() < kTimeLimitMs && frames < iterCount_);

    tfw::Result& result = resultGroup_.results().at(0);
    result.setScore(1.0);
    result.setUnit(kUnit);
    result.computeResult().setIterationCount(frames);

    logRunTimes(frames, computeTimer_.elapsedMs(), totalTimer_.elapsedMs());
}

void DiagApp::appTerminate()
{
    queries_.reset();
    presenter_.reset();
    expected_.reset();
}
