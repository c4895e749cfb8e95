#pragma once
// The diagnostic test: a smoke test of the chosen OpenCL device. For five
// seconds it repeats rounds of seven copy-kernel runs while the screen shows
// a static logo. Every round's copy is checked against the input; a run that
// ends without an error and with every copy intact scores 1 "status".

#include "diag_calculator.h"

#include <qx/testbasecl.h>
#include <qx/timer.h>

#include <cstdint>
#include <memory>

namespace qx {
namespace gl {
class ScreenRenderer;
}
} // namespace qx

class DiagApp : public qx::TestBaseCL {
public:
    static const char* const kTestId;
    static const char* const kPicture;
    static const char* const kUnit;
    static const std::int64_t kTimeLimitMs = 5000;

    DiagApp();
    ~DiagApp() override;

    bool appInitialize() override;
    void appRun() override;
    void appTerminate() override;

    // The clock of the frame timers; it must outlive the test. Set before run.
    void useClock(const qx::Clock& clock);
    // Null outside appInitialize .. appTerminate.
    DiagQueries* queries() const { return queries_.get(); }
    // Launches of the last run (kept after appTerminate).
    std::uint32_t lastLaunchCount() const { return lastLaunchCount_; }

private:
    // True when the host array holds what the copy should have produced.
    bool copyIntact();

    std::int32_t windowWidth_ = 0;
    std::int32_t windowHeight_ = 0;
    qx::Timer totalTimer_;
    qx::Timer computeTimer_;
    std::unique_ptr<DiagQueries> queries_;
    std::unique_ptr<qx::gl::ScreenRenderer> presenter_;
    std::unique_ptr<float[]> expected_;
    std::uint32_t lastLaunchCount_ = 0;
};
