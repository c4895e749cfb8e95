#pragma once
// The base class of every OpenCL test. It implements the test interface for
// OpenCL work: it reads the descriptor and the run options, obtains the
// contexts of the chosen device configuration, prepares one result per
// context and decides every result's status after the run. A test class
// writes only three steps: appInitialize, appRun and appTerminate.
//
// No error raised by a test's steps leaves init or run: an OpenCL error, a
// missing data file, a bad picture, a shader or OpenGL failure all end as
// FAILED results carrying the error text, and a failed init always leaves a
// result group as JSON. A result that ends FAILED or CANCELLED carries score
// -1 (no score, as a new result), whatever its test measured before it
// stopped; an INCOMPATIBLE one score 0.

#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <testfw/testbase.h>
#include <tfw/descriptor.h>
#include <tfw/result.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace qx {

namespace gl {
class ScreenRenderer;
}

class TestBaseCL : public tfw::TestBase {
public:
    TestBaseCL();
    // Deletes every context (releasing its OpenCL objects), then the list.
    ~TestBaseCL() override;

    bool init() override;
    void run() override;
    // A copy of the result group's JSON; empty after a successful init until
    // run has written it.
    std::string result() override;
    float progress() override;

    // The test's steps, after the test interface's operations in the
    // virtual table. appInitialize runs once the contexts exist and the
    // graphics context is current; appRun is the measured work, which polls
    // isCancelled, writes progress_ and fills score, unit and iteration count
    // of its results; appTerminate releases what appInitialize made and must
    // cope with a set-up that stopped half way. appInitialize and appRun run
    // inside a qx::CancelScope over the cancelled flag: a cancel stops them at
    // the next qx::throwIfCancelled (every program build is one), and the
    // results end CANCELLED; a test cancelled before its run starts does not
    // enter appRun. After a successful appInitialize, init waits until the
    // work that earlier tests' cancels gave up has ended
    // (qx::cl::awaitGivenUpWork, bounded; a cancel ends it too), so that
    // appRun never shares the device with it.
    virtual bool appInitialize() = 0;
    virtual void appRun() = 0;
    virtual void appTerminate() = 0;

    // The "itercount" option, -1 when the descriptor gives none.
    std::int32_t iterationCount() const { return iterCount_; }
    // Every result becomes FAILED with text and score -1; the result JSON is
    // written again.
    void failAll(const std::string& text);
    // For a test that could not start at all (before init made its results):
    // when there is no result yet, one is added carrying the test id; then
    // failAll(text).
    void failUnstarted(const std::string& text);
    // The text of the exception being handled (an OpenCL error's name, a
    // standard exception's what(), "Unknown error" for anything else). Only
    // inside a catch block.
    static std::string currentErrorText();
    // Local date and time as YYYY-MM-DD-hh-mm-ss.
    static std::string timestamp();
    // The descriptor's test id; before init, the one of the configuration text.
    std::string descriptorTestId() const;
    // Compare a[i] and b[i] for i = start, start + step, ... below end.
    // Return true when the data do not match (and log and report why).
    bool verifyFloats(const float* a, const float* b, std::int32_t end, std::int32_t start = 0,
                      std::int32_t step = 1);
    bool verifyBytes(const std::uint8_t* a, const std::uint8_t* b, std::int32_t end, std::int32_t start = 0,
                     std::int32_t step = 1);

    const std::string& errorText() const { return errorText_; }
    const tfw::Descriptor& descriptor() const { return descriptor_; }
    const tfw::ResultGroup& resultGroup() const { return resultGroup_; }
    std::string report() const { return report_.str(); }

protected:
    // The context's tag: vendor names found in the platform vendor text,
    // "_", then the device type letters of the context's first device
    // (NVIDIA_GPU, AMD_GPU, INTEL_CPU, ...).
    std::string vendorTag(std::uint32_t contextIndex, const std::string& platformVendor) const;
    // Logs the end of a timed run: "iterCount: <frames>", then the compute
    // time and the total time in seconds.
    static void logRunTimes(std::int32_t frames, std::int64_t computeMs, std::int64_t totalMs);
    // The same for a run that also reads its frames back and draws them: the
    // compute, read-back, drawing and total times, in that order.
    static void logRunTimes(std::int32_t frames, std::int64_t computeMs, std::int64_t readMs,
                            std::int64_t renderMs, std::int64_t totalMs);
    // The presenter of this test's frames: dump files named after the test
    // id in the environment's write path, written when dump is set and there
    // are no graphics (the no-graphics option). Only set up: the caller
    // inits it (or shows a picture with gl::showPicture).
    std::unique_ptr<gl::ScreenRenderer> createPresenter(bool dump) const;
    // As above, then init with the frame's tile size, tile grid, pixel
    // format and pixel type.
    std::unique_ptr<gl::ScreenRenderer> createPresenter(std::int32_t tileWidth, std::int32_t tileHeight,
                                                        std::int32_t tilesAcross, std::int32_t tilesDown,
                                                        std::uint32_t pixelFormat, std::uint32_t pixelType,
                                                        bool dump) const;

    tfw::Descriptor descriptor_;
    cl::OwnedContextList contexts_;
    std::uint32_t contextCount_ = 0;
    bool multiContext_ = false;
    tfw::ResultGroup resultGroup_;
    std::atomic<float> progress_{0.0f};
    std::int32_t iterCount_ = -1;
    bool fastMath_ = true;
    bool halfMath_ = false;
    bool nativeMath_ = false;
    bool interop_ = false;
    bool binary_ = false;
    bool dump_ = false;
    bool warmup_ = true;
    bool noGraphics_ = false;
    bool verify_ = false;
    float epsilon_ = 0.0f;
    std::uint32_t sleepTime_ = 0;
    std::string errorText_;
    std::string resultJson_;
    std::stringstream report_;

private:
    void readOptionsBeforeGraphics();
    void readOptionsAfterGraphics();
    void describeContext(std::uint32_t index);
    // Ends a failed init: appTerminate when the test's set-up ran, every
    // result given status (FAILED unless said) with text (one result added
    // when there is none), the result JSON written; false.
    bool failInit(const std::string& text, bool terminate, tfw::ResultStatus status = tfw::FAILED);
    // Ends an init that a cancel stopped at a step: failInit with CANCELLED
    // and the cancel's text.
    bool cancelInit(bool terminate);
    void terminateQuietly();
    void writeResultJson();

    bool ready_ = false;
};

} // namespace qx
