#pragma once
// The face-detection test: two detectors over the same cascade and video,
// one on device buffers and one on device images. With warm-up both are
// tuned on the first video frame and the faster one is kept. The timed loop
// (15 s, or "itercount" frames) decodes the next video frame on the device
// (unless "staticInput"), detects faces over 24 window sizes, reads the
// frame and the hits back, outlines the merged faces and shows the frame.
// The score is megapixels of frames per second of detection time
// ("mpixel/sec").
//
// A missing cascade, picture or video, a refused cascade or video, and a
// picture that is not 8-bit RGBA of the video's size fail appInitialize
// with an error naming the file. A cascade file larger than the cascade
// reader's text limit is refused on its size, before it is read.

#include "face_detection_calculator.h"

#include <qx/png.h>
#include <qx/testbasecl.h>
#include <qx/timer.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qx {
namespace gl {
class ScreenRenderer;
}
} // namespace qx

class FaceDetectionApp : public qx::TestBaseCL {
public:
    static const char* const kTestId;
    static const char* const kPicture;
    static const char* const kCascade;
    static const char* const kVideo;
    static const char* const kUnit;
    static const std::int64_t kTimeLimitMs = 15000;
    // Video time of the loop's first frame, in seconds.
    static const std::int32_t kFirstVideoSecond = 8;

    FaceDetectionApp();
    ~FaceDetectionApp() override;

    bool appInitialize() override;
    void appRun() override;
    void appTerminate() override;

    // The timed loop's window sizes (40 to 109 in steps of 3) and their steps.
    static void loopScales(std::vector<std::uint32_t>* sizes, std::vector<std::uint32_t>* steps);
    // Megapixels per second of compute time; 0 when no time was measured.
    static double score(std::int64_t frames, std::int32_t width, std::int32_t height, std::int64_t computeMs);

    // The clock of the timers and of the detectors' tuning; it must outlive
    // the test. Set before init.
    void useClock(const qx::Clock& clock);
    FaceDetection* selectedDetector() const { return selected_; }
    FaceDetection* bufferDetector() const { return bufferDetector_.get(); }
    FaceDetection* imageDetector() const { return imageDetector_.get(); }
    // Video seconds asked for by the loop's frames, in order.
    const std::vector<float>& frameTimes() const { return frameTimes_; }

private:
    std::unique_ptr<FaceDetection> makeDetector(const std::string& cascadeText, bool imagePath);

    qx::Timer totalTimer_;
    qx::Timer computeTimer_;
    qx::Timer readTimer_;
    qx::Timer renderTimer_;
    std::int32_t viewportWidth_ = 0;
    std::int32_t viewportHeight_ = 0;
    qx::PNG::Image staticFrame_;
    bool naiveOnly_ = false;
    bool staticInput_ = false;
    FaceDetection* selected_ = nullptr;
    std::unique_ptr<FaceDetection> bufferDetector_;
    std::unique_ptr<FaceDetection> imageDetector_;
    std::unique_ptr<qx::gl::ScreenRenderer> presenter_;
    const qx::Clock* clock_ = &qx::monotonicClock();
    std::vector<float> frameTimes_;
};
