/*
 * Runs face detection on a video as a timed benchmark and scores its throughput. Initialization
 * builds two detectors from the same cascade, video and picture, one keeping its data in OpenCL
 * buffers and one in images, and a presenter sized to their frame. The run optionally tunes both
 * and keeps the faster, then loops over decode, detect, read back and draw, with separate timers
 * for the stages. The detectors own the frames; the selected one is only pointed to, so both must
 * stay alive while it is in use.
 */
#include "face_detection_app.h"

#include <qx/files.h>
#include <qx/screenrenderer.h>

#include <zo/format.h>
#include <zo/log.h>

#include <GL/gl.h>

#include <memory>
#include <stdexcept>

const char* const FaceDetectionApp::kTestId = "ocl_facefinder";
const char* const FaceDetectionApp::kPicture = "media/common/facedetect/stuttgart_facedetect1fps_720.png";
const char* const FaceDetectionApp::kCascade = "media/common/facedetect/haarcascade_frontalface_alt.xml";
// Has no folder, unlike the two paths above, because the detector opens the video below the
// engine's data folder, which its constructor sets.
const char* const FaceDetectionApp::kVideo = "stuttgart_facedetect1fps_720.ogg";
const char* const FaceDetectionApp::kUnit = "mpixel/sec";

FaceDetectionApp::FaceDetectionApp() = default;

FaceDetectionApp::~FaceDetectionApp()
{
    selected_ = nullptr;
}

void FaceDetectionApp::useClock(const qx::Clock& clock)
{
    // Only the address is kept, so the clock must outlive this object. Detectors receive it when
    // they are made, so a later call changes the timers here but not existing detectors.
    clock_ = &clock;
    totalTimer_ = qx::Timer(clock);
    computeTimer_ = qx::Timer(clock);
    readTimer_ = qx::Timer(clock);
    renderTimer_ = qx::Timer(clock);
}

std::unique_ptr<FaceDetection> FaceDetectionApp::makeDetector(const std::string& cascadeText, bool imagePath)
{
    const tfw::Environment& env = descriptor_.env();
    std::unique_ptr<FaceDetection> detector(new FaceDetection(cascadeText, imagePath, kCascade));
    detector->setClock(*clock_);
    // init creates the queue and programs that setInput relies on, so the order is fixed. If
    // either throws, the unique_ptr frees the half-built detector.
    detector->init(0, *contexts_, env.readPath(), env.writePath(), binary_, naiveOnly_);
    detector->setInput(kVideo, staticFrame_, kPicture);
    return detector;
}

bool FaceDetectionApp::appInitialize()
{
    zo::log::Logger::log(zo::log::kInfo, "FaceDetectionApp::appInitialize");
    const tfw::Environment& env = descriptor_.env();
    viewportWidth_ = env.width();
    viewportHeight_ = env.height();
    naiveOnly_ = descriptor_.rawConfigBool("naiveOnly", naiveOnly_);
    staticInput_ = descriptor_.rawConfigBool("staticInput", staticInput_);

    staticFrame_ = qx::PNG::load(kPicture, false);

    std::uint64_t size = 0;
    const std::string cascadePath = env.readPath() + kCascade;
    std::unique_ptr<std::ifstream> stream(qx::openResourceWithSize(cascadePath, size, true));
    if (!stream)
        throw std::runtime_error("File not found: " + cascadePath);
    // Checked before the text is read, so an oversized file is never loaded into memory.
    if (size > HaarCascade::kMaxTextBytes)
        throw std::runtime_error(zo::format::str("Refused cascade %s: it has %s bytes, more than %s",
                                                 kCascade, size, std::uint64_t(HaarCascade::kMaxTextBytes)));
    const std::string cascadeText = qx::readAll(*stream);
    stream.reset();

    // setInput checks the picture against the video's frame format and size.
    bufferDetector_ = makeDetector(cascadeText, false);
    imageDetector_ = makeDetector(cascadeText, true);
    selected_ = bufferDetector_.get();

    // Both detectors opened the same video, so this size still fits if the run later selects the
    // other one.
    presenter_ = createPresenter(selected_->frameSize().width, selected_->frameSize().height, 1, 1, GL_RGBA,
                                 GL_UNSIGNED_BYTE, dump_);
    return true;
}

void FaceDetectionApp::loopScales(std::vector<std::uint32_t>* sizes, std::vector<std::uint32_t>* steps)
{
    sizes->clear();
    steps->clear();
    // Gives 24 sizes, 40 to 109. Steps grow with size and truncate: 40 gives 3, 46 gives 4 (4.8),
    // 109 gives 23 (23.7). No step is 0, which setScales would reject.
    for (std::uint32_t s = 40; s < 110; s += 3) {
        sizes->push_back(s);
        steps->push_back(std::uint32_t(float(s - 40) * 0.3f + 3.0f));
    }
}

double FaceDetectionApp::score(std::int64_t frames, std::int32_t width, std::int32_t height,
                               std::int64_t computeMs)
{
    if (computeMs <= 0)
        return 0.0;
    // Kilopixels per millisecond equal megapixels per second: 10 frames of 1280 x 720 are 9216
    // kilopixels, which in 100 ms score 92.16.
    const std::int64_t pixels = frames * std::int64_t(width) * std::int64_t(height);
    return double(float(pixels / 1000) / float(computeMs));
}

void FaceDetectionApp::appRun()
{
    zo::log::Logger::log(zo::log::kInfo, "FaceDetectionApp::appRun");
    std::vector<std::uint32_t> sizes;
    std::vector<std::uint32_t> steps;
    if (warmup_) {
        sizes = {40};
        steps = {3};
        bufferDetector_->setScales(sizes, steps);
        imageDetector_->setScales(sizes, steps);
        bufferDetector_->processFrame(0.0f);
        imageDetector_->processFrame(0.0f);
        zo::log::Logger::log(zo::log::kInfo, "buffer warmup");
        const std::uint32_t bufferTime = bufferDetector_->tune();
        zo::log::Logger::log(zo::log::kInfo, "image warmup");
        const std::uint32_t imageTime = imageDetector_->tune();
        // Compares the average microseconds of each detector's best variant; a tie goes to the
        // image path.
        if (bufferTime < imageTime) {
            zo::log::Logger::log(zo::log::kInfo, "buffer selected");
            selected_ = bufferDetector_.get();
        } else {
            zo::log::Logger::log(zo::log::kInfo, "image selected");
            selected_ = imageDetector_.get();
        }
    }
    loopScales(&sizes, &steps);
    selected_->setScales(sizes, steps);

    std::int64_t timeLimitMs = kTimeLimitMs;
    // -1 means run until the time limit; any other count disables the limit. The body runs at
    // least once either way.
    if (iterCount_ == -1)
        iterCount_ = 2147483647;
    else
        timeLimitMs = INT64_MAX;

    totalTimer_.reset();
    computeTimer_.reset();
    readTimer_.reset();
    renderTimer_.reset();
    frameTimes_.clear();
    std::int32_t frames = 0;
    do {
        totalTimer_.start();
        if (!staticInput_) {
            // Each pass moves one second ahead in the video, however long detection took.
            const float seconds = float(frames + kFirstVideoSecond) * 1.0f;
            frameTimes_.push_back(seconds);
            selected_->processFrame(seconds);
        }
        computeTimer_.start();
        // detect finishes the queue before returning, so this timer, the only one behind the
        // score, includes the device's work.
        selected_->detect();
        computeTimer_.stop();
        readTimer_.start();
        selected_->readResults();
        readTimer_.stop();
        renderTimer_.start();
        presenter_->updateTile(0, 0, selected_->hostFrame());
        presenter_->render(viewportWidth_, viewportHeight_);
        if (graphicsContext_)
            graphicsContext_->swapBuffers();
        renderTimer_.stop();
        totalTimer_.stop();
        progress_.store(float(totalTimer_.elapsedMs()) / float(kTimeLimitMs), std::memory_order_relaxed);
        // A cancelled run leaves here without setting a score or iteration count.
        if (isCancelled())
            return;
        ++frames;
    } while (totalTimer_.elapsedMs() < timeLimitMs && frames < iterCount_);

    tfw::Result& result = resultGroup_.results().at(0);
    result.setScore(score(frames, selected_->frameSize().width, selected_->frameSize().height,
                          computeTimer_.elapsedMs()));
    result.setUnit(kUnit);
    result.computeResult().setIterationCount(frames);

    logRunTimes(frames, computeTimer_.elapsedMs(), readTimer_.elapsedMs(), renderTimer_.elapsedMs(),
                totalTimer_.elapsedMs());
}

void FaceDetectionApp::appTerminate()
{
    // The presenter's GL objects go while the test's context is current; the
    // detectors stay until the test is deleted.
    presenter_.reset();
}
