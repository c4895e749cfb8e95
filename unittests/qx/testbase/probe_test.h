/*
 * Lets a test decide how each step of an OpenCL test ends and then see how the base class reacts.
 * The test sets the probe's public switches, passes text from descriptorJson() to setConfig(), and
 * calls init() and run(). The base calls back into the overridden steps, which count themselves
 * and then end through finish(), by returning or by throwing. parseResults() turns the JSON answer
 * back into objects for checking. Switches must be set before the step they steer.
 */
#pragma once
// A scriptable test class on the OpenCL test base, and the helpers that the
// test base's tests share: descriptors, the device configurations of the
// machine (PoCL with two identical devices) and a recording graphics context.

#include <qx/cl/configs.h>
#include <qx/cl/errors.h>
#include <qx/png.h>
#include <qx/testbasecl.h>
#include <testfw/graphicscontext.h>
#include <tfw/descriptor.h>
#include <tfw/result.h>

#include <gtest/gtest.h>
#include <qcltest/device_configs.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace probe {

// How a step of the probe ends.
enum class Outcome { Normal, ClError, StdError, PngStructError, OtherError, ReturnFalse };

class ProbeTest : public qx::TestBaseCL {
public:
    Outcome initOutcome = Outcome::Normal;
    Outcome runOutcome = Outcome::Normal;
    Outcome terminateOutcome = Outcome::Normal;
    bool markOwnFailure = false; // appRun marks its result FAILED itself
    bool cancelInRun = false;    // the host cancels while appRun works
    // The counters rise on entry, before a step can throw, so zero proves that the base never
    // called the step.
    int initCalls = 0;
    int runCalls = 0;
    int terminateCalls = 0;
    // Stays false until appInitialize() runs, so true also shows that the step was reached.
    bool contextsCreatedAtInit = false;

    using qx::TestBaseCL::binary_;
    using qx::TestBaseCL::contextCount_;
    using qx::TestBaseCL::contexts_;
    using qx::TestBaseCL::dump_;
    using qx::TestBaseCL::epsilon_;
    using qx::TestBaseCL::fastMath_;
    using qx::TestBaseCL::halfMath_;
    using qx::TestBaseCL::interop_;
    using qx::TestBaseCL::iterCount_;
    using qx::TestBaseCL::multiContext_;
    using qx::TestBaseCL::nativeMath_;
    using qx::TestBaseCL::noGraphics_;
    using qx::TestBaseCL::progress_;
    using qx::TestBaseCL::sleepTime_;
    using qx::TestBaseCL::verify_;
    using qx::TestBaseCL::warmup_;

    bool appInitialize() override
    {
        ++initCalls;
        // Starts true and is ANDed over the contexts, so a single null handle among several makes
        // it false for good.
        contextsCreatedAtInit = true;
        for (qx::cl::Context* context : *contexts_)
            contextsCreatedAtInit = contextsCreatedAtInit && context->handle != nullptr;
        return finish(initOutcome, "CL_OUT_OF_RESOURCES");
    }
    void appRun() override
    {
        ++runCalls;
        // Scores are written before the run can fail or be cancelled, so the tests can check that
        // the base discards 12.5 when the run did not complete.
        for (tfw::Result& result : resultGroup_.results()) {
            result.setScore(12.5);
            result.setUnit("probes/sec");
            result.computeResult().setIterationCount(3);
        }
        // Marks only the first result and then lets the step return normally, so nothing but the
        // status tells the base of the failure.
        if (markOwnFailure) {
            resultGroup_.results().at(0).setStatus(tfw::FAILED);
            resultGroup_.results().at(0).setErrorString("worker failed");
        }
        // Cancelling comes before finish(), so one run can be both cancelled and failed, and a
        // test can check which of the two wins.
        if (cancelInRun)
            cancel();
        // The answer is dropped because this step returns nothing; ReturnFalse therefore acts like
        // Normal here and in appTerminate().
        finish(runOutcome, "CL_INVALID_KERNEL_ARGS");
    }
    void appTerminate() override
    {
        ++terminateCalls;
        finish(terminateOutcome, "CL_INVALID_MEM_OBJECT");
    }

private:
    bool finish(Outcome outcome, const char* clError)
    {
        switch (outcome) {
        case Outcome::ClError:
            // The text differs for each calling step, so the error in the result tells which step
            // threw.
            throw qx::cl::Exception(clError, QX_SOURCE_FILE, __LINE__);
        case Outcome::StdError:
            throw std::runtime_error("File not found: media/missing.png");
        case Outcome::PngStructError:
            throw qx::PNG::PNGStructException();
        case Outcome::OtherError:
            // An int is no std::exception, so a handler for that type does not catch it.
            throw 42;
        case Outcome::ReturnFalse:
            return false;
        case Outcome::Normal:
            break;
        }
        return true;
    }
};

// The graphics context that the application lends (its OpenGL widget does
// not exist here); it records the calls a test makes.
class RecordingContext : public GraphicsContext {
public:
    // The answer is fixed for the object's lifetime; availableCalls counts how often the base asks
    // for it.
    explicit RecordingContext(bool available) : available_(available) {}
    bool makeCurrent() override
    {
        ++makeCurrentCalls;
        return true;
    }
    bool doneCurrent() override { return true; }
    bool swapBuffers() override
    {
        ++swapCalls;
        return true;
    }
    bool isAvailable() override
    {
        ++availableCalls;
        return available_;
    }
    int majorVersion() override { return 2; }
    int minorVersion() override { return 0; }
    bool hasProfile(int) override { return false; }

    int makeCurrentCalls = 0;
    int swapCalls = 0;
    int availableCalls = 0;

private:
    bool available_;
};

inline std::string descriptorJson(int configIndex, const std::string& rawConfig = "{}",
                                  const std::string& testId = "probe")
{
    tfw::Descriptor descriptor;
    descriptor.setTestId(testId);
    // The test id doubles as the factory method, so a caller with its own id changes both.
    descriptor.setFactoryMethod(testId);
    descriptor.setDataPrefix("qx");
    // Tests compare these paths as text, and the probe opens no files, so the directories need not
    // exist.
    descriptor.env().setReadPath("/nonexistent/read/");
    descriptor.env().setWritePath("/nonexistent/write/");
    descriptor.env().setWidth(64);
    descriptor.env().setHeight(32);
    descriptor.env().compute().setType(tfw::Compute::CL);
    descriptor.env().compute().setConfigIndex(configIndex);
    zo::JsonValue raw;
    // An ASSERT macro needs a function that returns void, so bad raw text is recorded as a failure
    // and the descriptor is still built.
    EXPECT_TRUE(raw.fromString(rawConfig)) << rawConfig;
    descriptor.setRawConfig(raw);
    return descriptor.toJsonString();
}

// Positions in the configuration list: a single device, and the group of
// the two identical devices.
inline int singleDeviceConfig()
{
    return 0;
}
using qcltest::twoDeviceConfig;
// Must stay beyond the end of the machine's configuration list, or the tests for an unknown
// configuration would find one.
const int kNoSuchConfig = 99;

inline tfw::ResultGroup parseResults(const std::string& json)
{
    tfw::ResultGroup group;
    std::string error;
    // Unparsable text fails the test but still returns a group, so callers check its size or read
    // it with at().
    EXPECT_TRUE(group.fromJsonString(json, &error)) << error << "\n" << json;
    return group;
}

} // namespace probe
