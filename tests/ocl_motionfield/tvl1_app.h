#pragma once
// The TV-L1 optical-flow test: a TVL1Calculator computes the flow between
// each new frame of the looping pinwheel video and the one before it; the
// screen shows the newer input frame beside the colour-coded flow. The score
// is megapixels of flow per second of compute time ("mpixel/sec").
//
// Options of the descriptor's raw_config: "median" (true), "lds" (false),
// "earlyExit" (false), "codePath" (0 host, 1 buffers, 2 images; anything
// else fails the requirement "0 <= codePath && codePath <= 2"), "unorm"
// (false). With the framework's warm-up on (its default) the test ignores
// all but "median": it probes a buffer calculator and an image calculator
// (separate and fused update kernels) and runs the fastest; with warm-up off
// it runs one calculator as the options say.
//
// The loop starts at frame index 2 and wraps after index 249; it runs for
// 15 s of loop time, or "itercount" frames without a time limit.

#include "tvl1_calculator.h"

#include <qx/testbasecl.h>
#include <qx/timer.h>

#include <cstdint>
#include <memory>

namespace qx {
namespace gl {
class ScreenRenderer;
}
} // namespace qx

class TVL1App : public qx::TestBaseCL {
public:
    static const char* const kTestId;
    static const char* const kVideo;
    static const char* const kUnit;
    static constexpr std::int32_t kFrameCount = 250;
    static constexpr std::int32_t kFirstFrame = 2;
    static constexpr std::uint32_t kTimeLimitMs = 15000;

    TVL1App();
    ~TVL1App() override;

    bool appInitialize() override;
    void appRun() override;
    // Deletes the presenter while the test's context is current; the
    // calculators stay until the test is deleted.
    void appTerminate() override;

    // frames x megapixels per frame / compute seconds; 0 without compute time.
    static double score(std::int32_t frames, double megapixelsPerFrame, std::int64_t computeMs);

    // The clock of the timers and the probes; it must outlive the test. Set
    // before init.
    void useClock(const qx::Clock& clock);

    // The calculator the loop ran on (null before appRun), and the frame
    // indices it uploaded, in order.
    TVL1Calculator* selected() const { return selected_; }
    std::uint32_t selectedCodePath() const { return selectedCodePath_; }
    const std::vector<std::int32_t>& frameIndices() const { return frameIndices_; }
    TVL1Calculator* bufferCandidate() const { return bufferCalculator_.get(); }
    TVL1Calculator* imageCandidate() const { return imageCalculator_.get(); }
    // Makes the warm-up candidates treat their device as not a CPU (set
    // before init), so that the image probes run on PoCL.
    void treatDeviceAsNotCpu() { notCpu_ = true; }

private:
    std::unique_ptr<TVL1Calculator> makeCalculator(std::uint32_t path, bool withLds, bool withEarlyExit,
                                                   bool withUnorm);

    const qx::Clock* clock_ = &qx::monotonicClock();
    qx::Timer totalTimer_;
    qx::Timer computeTimer_;
    qx::Timer readTimer_;
    qx::Timer renderTimer_;
    std::int32_t screenWidth_ = 0;
    std::int32_t screenHeight_ = 0;
    bool median_ = true;
    bool lds_ = false;
    bool earlyExit_ = false;
    std::uint32_t codePath_ = 0;
    bool unorm_ = false;
    double megapixelsPerFrame_ = 0.0;
    std::unique_ptr<TVL1Calculator> calculator_;
    std::unique_ptr<TVL1Calculator> bufferCalculator_;
    std::unique_ptr<TVL1Calculator> imageCalculator_;
    std::unique_ptr<qx::gl::ScreenRenderer> presenter_;

    bool notCpu_ = false;
    TVL1Calculator* selected_ = nullptr;
    std::uint32_t selectedCodePath_ = 0;
    std::vector<std::int32_t> frameIndices_;
};
