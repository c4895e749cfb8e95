#pragma once
// The hashing-throughput test: for five seconds it launches the hashing
// kernel at the global size picked by a short size search while the screen
// shows a static picture, and scores the work items processed per second of
// compute time, in millions ("mhash/sec").

#include "bitcoin_calculator.h"

#include <qx/testbasecl.h>
#include <qx/timer.h>

#include <cstdint>
#include <memory>

namespace qx {
namespace gl {
class ScreenRenderer;
}
} // namespace qx

class BitcoinApp : public qx::TestBaseCL {
public:
    static const char* const kTestId;
    static const char* const kPicture;
    static const char* const kUnit;
    // Length of the timed run.
    static const std::int64_t kTimeLimitMs = 5000;

    BitcoinApp();
    ~BitcoinApp() override;

    bool appInitialize() override;
    void appRun() override;
    void appTerminate() override;

    // Million work items per second of compute time; 0 when no time was
    // measured.
    static double score(std::int32_t frames, std::uint32_t iterations, std::uint32_t globalSize,
                        std::uint32_t computeUs);

    // The clock of the frame timers and the size search; it must outlive the
    // test. Set before init.
    void useClock(const qx::Clock& clock);
    // Null outside appInitialize .. appTerminate.
    BitcoinCalculator* calculator() const { return calculator_.get(); }
    // The global size of the last timed run.
    std::uint32_t lastGlobalSize() const { return lastGlobalSize_; }

private:
    std::int32_t windowWidth_ = 0;
    std::int32_t windowHeight_ = 0;
    qx::Timer totalTimer_;
    qx::Timer computeTimer_;
    std::unique_ptr<BitcoinCalculator> calculator_;
    std::unique_ptr<qx::gl::ScreenRenderer> presenter_;
    const qx::Clock* clock_ = &qx::monotonicClock();
    std::uint32_t lastGlobalSize_ = 0;
};
