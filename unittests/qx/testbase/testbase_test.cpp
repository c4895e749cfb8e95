// The OpenCL test base on PoCL: options, contexts, per-context descriptions,
// results and statuses, and every way a test's steps can fail.

#include "probe_test.h"

#include <qx/cl/errors.h>
#include <qx/files.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <regex>
#include <ostream>
#include <string>

using probe::Outcome;
using probe::ProbeTest;
using probe::RecordingContext;

namespace {

// Runs init on a probe with the given descriptor text.
bool initProbe(ProbeTest& test, const std::string& config, GraphicsContext* context = nullptr)
{
    // All three are set before init(), which reads them. The id given here is the one that results
    // carry when the descriptor text cannot be parsed.
    test.setTestId("probe");
    test.setGraphicsContext(context);
    test.setConfig(config);
    return test.init();
}

// ---------------------------------------------------------------- options

struct OptionCase {
    const char* name;
    // The only input of the row; all fields after it are the values expected in the probe once
    // init() has read this text.
    const char* rawConfig;
    // The option arrives as a JSON number and has to fit this type, hence the rows with fractions
    // and with numbers out of range.
    std::int32_t iterCount;
    bool warmup, dump, verify;
    float epsilon;
    bool fastMath, halfMath, nativeMath, interop, binary;
    std::uint32_t sleepTime;
};

// Test names in CTest show the case name.
void PrintTo(const OptionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds nothing to the base fixture; the type only ties the test body to its table.
class TestBaseOptionsTest : public ::testing::TestWithParam<OptionCase> {};

// Checks the fields straight after init(), without a run, so a change made by the probe's steps
// cannot hide a wrong option.
TEST_P(TestBaseOptionsTest, ReadsRawConfigWithTheFieldsAsDefaults)
{
    const OptionCase& c = GetParam();
    ProbeTest test;
    ASSERT_TRUE(initProbe(test, probe::descriptorJson(probe::singleDeviceConfig(), c.rawConfig)));
    EXPECT_EQ(c.iterCount, test.iterCount_);
    // The public accessor must agree with the field it reports.
    EXPECT_EQ(c.iterCount, test.iterationCount());
    EXPECT_EQ(c.warmup, test.warmup_);
    EXPECT_EQ(c.dump, test.dump_);
    EXPECT_EQ(c.verify, test.verify_);
    // An exact comparison: 1e-3 from the text must narrow to the same float as the literal 0.001f.
    EXPECT_EQ(c.epsilon, test.epsilon_);
    EXPECT_EQ(c.fastMath, test.fastMath_);
    EXPECT_EQ(c.halfMath, test.halfMath_);
    EXPECT_EQ(c.nativeMath, test.nativeMath_);
    EXPECT_EQ(c.interop, test.interop_);
    EXPECT_EQ(c.binary, test.binary_);
    EXPECT_EQ(c.sleepTime, test.sleepTime_);
}

// The value to which an iteration count of 1e12 must clamp.
const std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// Numbers lose their fraction: 10.7 gives 10, -3.9 gives -3 and not -4, and 7.9 gives 7. Out of
// range they stop at the limit: 1e12 gives 2147483647, and a sleep time of -5 gives 0 instead of
// wrapping round to a huge unsigned number.
INSTANTIATE_TEST_SUITE_P(
    TestBase, TestBaseOptionsTest,
    ::testing::Values(
        OptionCase{"Defaults", "{}", -1, true, false, false, 0.0f, true, false, false, false, false, 0},
        // A string is not a boolean; numbers are truncated toward zero.
        OptionCase{"WrongTypesKeepDefaults", R"({"itercount": 10.7, "warmup": "no", "epsilon": 1e-3})", 10,
                   true, false, false, 0.001f, true, false, false, false, false, 0},
        // Interop asked for on a CPU device is switched off once its
        // extensions were read.
        OptionCase{"EverySwitch",
                   R"({"itercount": -3.9, "warmup": false, "dump": true, "verify": true, "epsilon": 0.25,
                       "fastmath": false, "halfmath": true, "nativemath": true, "interop": true,
                       "binary": true, "sleeptime": 7.9})",
                   -3, false, true, true, 0.25f, false, true, true, false, true, 7},
        OptionCase{"OutOfRangeNumbersClamp", R"({"itercount": 1e12, "sleeptime": -5})", kIntMax, true, false,
                   false, 0.0f, true, false, false, false, false, 0}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.name; });

// Fast math is not named in the descriptor, yet its line is expected because the option is on by
// default. The interop line records the request, even though interop is later switched off on a
// CPU device.
TEST(TestBaseCLTest, LogsTheMathSwitchesThatAreOn)
{
    zo::ScopedLogCapture capture;
    ProbeTest test;
    ASSERT_TRUE(initProbe(test, probe::descriptorJson(0, R"({"interop": true, "halfmath": true})")));
    const std::vector<std::string> lines = capture.sink().lines();
    // Gives the index of the first line equal to the text, or the number of lines when there is
    // none.
    const auto at = [&](const char* text) {
        return std::find(lines.begin(), lines.end(), text) - lines.begin();
    };
    EXPECT_LT(at("TestBaseCL::init"), at("OpenGL interop requested"));
    EXPECT_LT(at("OpenGL interop requested"), at("fast relaxed math enabled"));
    EXPECT_LT(at("fast relaxed math enabled"), at("half math functions enabled"));
    // Closes the chain: the last index is below the line count and each earlier one is smaller
    // still, so all four lines were found. The cast keeps the comparison signed on both sides.
    EXPECT_LT(at("half math functions enabled"), long(lines.size()));
    EXPECT_FALSE(capture.sink().contains("native math functions enabled"));
}

// ---------------------------------------------------------------- graphics

TEST(TestBaseCLTest, GraphicsContextDecidesWhetherTheTestDraws)
{
    {
        // No graphics context at all counts as no graphics.
        ProbeTest test;
        // The null pointer goes through init() and run(), and the run must still end OK, so
        // neither step may depend on a graphics context being there.
        ASSERT_TRUE(initProbe(test, probe::descriptorJson(0), nullptr));
        EXPECT_TRUE(test.noGraphics_);
        test.run();
        EXPECT_EQ(tfw::OK, probe::parseResults(test.result()).results().at(0).status());
    }
    {
        // Declared before the probe so that it outlives it; the probe is handed only a pointer.
        RecordingContext context(false);
        ProbeTest test;
        ASSERT_TRUE(initProbe(test, probe::descriptorJson(0), &context));
        EXPECT_TRUE(test.noGraphics_);
        EXPECT_EQ(1, context.availableCalls);
        // A lent context is made current even when it reports itself unavailable: once in init()
        // and, as the later check shows, once more in run().
        EXPECT_EQ(1, context.makeCurrentCalls);
        test.run();
        EXPECT_EQ(2, context.makeCurrentCalls);
    }
    {
        RecordingContext context(true);
        ProbeTest test;
        ASSERT_TRUE(initProbe(test, probe::descriptorJson(0), &context));
        // Only a context that is present and available lets the test draw.
        EXPECT_FALSE(test.noGraphics_);
    }
}

// ------------------------------------------------------------ the contexts

TEST(TestBaseCLTest, DescribesEachContextAndPreparesItsResult)
{
    // The capture must exist before init(), which writes the description lines.
    zo::ScopedLogCapture capture;
    ProbeTest test;
    ASSERT_TRUE(initProbe(test, probe::descriptorJson(0)));
    ASSERT_EQ(1u, test.contextCount_);
    EXPECT_TRUE(test.contextsCreatedAtInit);
    // The results already exist at this point and are checked further down through resultGroup();
    // only the JSON text is held back until there is an outcome.
    EXPECT_TRUE(test.result().empty()) << "nothing to read between init and run";

    const qx::cl::Context& context = *(*test.contexts_)[0];
    const cl_device_id device = context.devices[0];
    // Expected values are asked of the device itself, so the test holds for any CPU and driver
    // version.
    const std::string name = qx::cl::getDeviceInfoString(device, CL_DEVICE_NAME);
    const std::string version = qx::cl::getDeviceInfoString(device, CL_DEVICE_VERSION);
    const std::string driver = qx::cl::getDeviceInfoString(device, CL_DRIVER_VERSION);
    const std::string vendor = qx::cl::getPlatformInfoString(context.platform, CL_PLATFORM_VENDOR);

    const std::vector<std::string> lines = capture.sink().lines();
    // This order is part of what is tested. The local memory size is reported in bytes and logged
    // in whole kilobytes, so 524288 would read as 512 kbyte.
    const std::vector<std::string> expected = {
        "[ctx0] CL_PLATFORM_VENDOR: " + vendor,
        "[ctx0] CL_PLATFORM_NAME: " + qx::cl::getPlatformInfoString(context.platform, CL_PLATFORM_NAME),
        "[ctx0] CL_PLATFORM_VERSION: " + qx::cl::getPlatformInfoString(context.platform, CL_PLATFORM_VERSION),
        "[ctx0] CL_PLATFORM_PROFILE: FULL_PROFILE",
        "[ctx0] CL_DEVICE_NAME: " + name,
        "[ctx0] CL_DEVICE_VERSION: " + version,
        "[ctx0] CL_DRIVER_VERSION: " + driver,
        "[ctx0] CL_DEVICE_MAX_COMPUTE_UNITS: " +
            std::to_string(qx::cl::getDeviceInfoUInt(device, CL_DEVICE_MAX_COMPUTE_UNITS)),
        "[ctx0] CL_DEVICE_MAX_CLOCK_FREQUENCY: " +
            std::to_string(qx::cl::getDeviceInfoUInt(device, CL_DEVICE_MAX_CLOCK_FREQUENCY)),
        "[ctx0] CL_DEVICE_LOCAL_MEM_SIZE: " +
            std::to_string(qx::cl::getDeviceInfoULong(device, CL_DEVICE_LOCAL_MEM_SIZE) / 1024) + " kbyte"};
    // Finds the expected lines only as one unbroken run, so a foreign line between two of them
    // fails the test as surely as a wrong order.
    auto it = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
    EXPECT_NE(lines.end(), it) << "the description lines in order";

    // Extensions one a line, in ascending byte order, after the description.
    std::vector<std::string> extensionLines;
    for (const std::string& line : lines) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        if (line.rfind("[ctx0] CL_DEVICE_EXTENSIONS: ", 0) == 0)
            extensionLines.push_back(line);
    }
    // An empty list counts as sorted, so the next check would mean nothing without this one.
    ASSERT_FALSE(extensionLines.empty());
    // The lines share their prefix, so comparing whole lines orders them by extension name.
    EXPECT_TRUE(std::is_sorted(extensionLines.begin(), extensionLines.end()));

    // PoCL's CPU device: full profile, the atomics and 3D image writes, no
    // OpenGL sharing; its platform vendor names none of the known makers.
    EXPECT_TRUE(context.fullProfile);
    EXPECT_TRUE(context.globalInt32BaseAtomics);
    EXPECT_TRUE(context.localInt32BaseAtomics);
    EXPECT_TRUE(context.globalInt32ExtendedAtomics);
    EXPECT_TRUE(context.localInt32ExtendedAtomics);
    // This is why the options table expects interop to be off although the descriptor asked for
    // it.
    EXPECT_FALSE(context.glSharing);
    // With no known maker, nothing stands in front of the device type in the tag.
    EXPECT_EQ("_CPU", context.tag) << vendor;

    const tfw::Result& result = test.resultGroup().results().at(0);
    EXPECT_EQ("probe", result.testId());
    EXPECT_EQ("probe", result.resultId());
    // Starting from FAILED means that a test which never gets to its end cannot be taken for a
    // success.
    EXPECT_EQ(tfw::FAILED, result.status()) << "FAILED until run decides";
    EXPECT_EQ(-1.0, result.score());
    EXPECT_EQ(0, result.computeResult().configId());
    EXPECT_EQ(0, result.computeResult().platformId());
    EXPECT_EQ(0, result.computeResult().deviceId());
    EXPECT_EQ(name, result.computeResult().deviceName());
    EXPECT_EQ(qx::cl::getDeviceInfoString(device, CL_DEVICE_VENDOR), result.computeResult().deviceVendor());
    EXPECT_EQ("CPU", result.computeResult().deviceType());
    // The driver text joins two device strings with one space, the OpenCL version first.
    EXPECT_EQ(version + " " + driver, result.computeResult().deviceDriver());
    // init() copies the descriptor's paths into a shared instance, so they outlast this probe and
    // the next init() may replace them.
    EXPECT_EQ("/nonexistent/read/", qx::Paths::instance()->readPath);
    EXPECT_EQ("/nonexistent/write/", qx::Paths::instance()->writePath);
}

// Without any context there would be nothing to attach a result to, yet the caller must still get
// exactly one that carries the error.
TEST(TestBaseCLTest, NoSuchConfigurationGivesOneFailedResult)
{
    ProbeTest test;
    EXPECT_FALSE(initProbe(test, probe::descriptorJson(probe::kNoSuchConfig)));
    EXPECT_EQ(0, test.initCalls);
    // appTerminate() is paired with appInitialize(): it is not called when set-up was never
    // attempted, unlike in the set-up failure tests below.
    EXPECT_EQ(0, test.terminateCalls);
    const tfw::ResultGroup group = probe::parseResults(test.result());
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ("probe", group.results()[0].testId());
    EXPECT_EQ("probe", group.results()[0].resultId());
    EXPECT_EQ(tfw::FAILED, group.results()[0].status());
    EXPECT_EQ("ERROR_NO_CONTEXT", group.results()[0].errorString());
}

// The probe leaves multiContext_ at its default, so a configuration with two devices must be
// turned down before any OpenCL context is created.
TEST(TestBaseCLTest, TwoContextsWithoutMultiContextSupportAreIncompatible)
{
    const int config = probe::twoDeviceConfig();
    ASSERT_GE(config, 0) << "needs POCL_DEVICES=\"pthread pthread\"";
    zo::ScopedLogCapture capture;
    ProbeTest test;
    EXPECT_FALSE(initProbe(test, probe::descriptorJson(config)));
    EXPECT_TRUE(capture.sink().contains("No multi-context support"));
    EXPECT_EQ(0, test.initCalls);
    EXPECT_EQ(0, test.terminateCalls);
    // The contexts are listed and counted even though the test is refused, which is why there are
    // two results and not one.
    ASSERT_EQ(2u, test.contextCount_);
    for (qx::cl::Context* context : *test.contexts_)
        EXPECT_EQ(nullptr, context->handle) << "no OpenCL context is created";
    const tfw::ResultGroup group = probe::parseResults(test.result());
    ASSERT_EQ(2u, group.results().size());
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(tfw::INCOMPATIBLE, group.results()[i].status());
        EXPECT_EQ("STATUS_NO_MULTICONTEXT_SUPPORT", group.results()[i].errorString());
        // An incompatible test scores 0.0, while a failed one scores -1.0, so the two can be told
        // apart by score as well.
        EXPECT_EQ(0.0, group.results()[i].score());
        // Results come in the order of the devices: the first belongs to device 0 and the second
        // to device 1.
        EXPECT_EQ(int(i), group.results()[i].computeResult().deviceId());
    }
}

TEST(TestBaseCLTest, MultiContextTestRunsOnEveryContext)
{
    const int config = probe::twoDeviceConfig();
    ASSERT_GE(config, 0);
    ProbeTest test;
    // Must be set before init(), because that is where a second context is accepted or refused.
    test.multiContext_ = true;
    ASSERT_TRUE(initProbe(test, probe::descriptorJson(config)));
    // With two contexts this holds only if both handles were created before appInitialize() was
    // called.
    EXPECT_TRUE(test.contextsCreatedAtInit);
    test.run();
    const tfw::ResultGroup group = probe::parseResults(test.result());
    ASSERT_EQ(2u, group.results().size());
    for (const tfw::Result& result : group.results()) {
        EXPECT_EQ(tfw::OK, result.status());
        // Both devices belong to one configuration, so the results share its index.
        EXPECT_EQ(config, result.computeResult().configId());
    }
}

// --------------------------------------------------------------- failures

struct StepFailure {
    const char* name;
    Outcome outcome;
    // Null means that the text depends on the step that throws; the test bodies then put in the
    // text which the probe uses for that step.
    const char* text;
};

// Test names in CTest show the case name.
void PrintTo(const StepFailure& c, std::ostream* os)
{
    *os << c.name;
}

// One row for each kind of exception the probe can throw. The same rows drive the init and the run
// suites, so both steps must report an exception alike.
const StepFailure kStepFailures[] = {
    {"OpenCL", Outcome::ClError, nullptr},
    {"DataFile", Outcome::StdError, "File not found: media/missing.png"},
    {"PngStruct", Outcome::PngStructError, "Invalid png struct"},
    {"Unknown", Outcome::OtherError, "Unknown error"},
};

class TestBaseInitFailureTest : public ::testing::TestWithParam<StepFailure> {};

// A set-up that throws may have left things half built, so the base must still call
// appTerminate(), exactly once, and init() must answer false instead of letting the exception out.
TEST_P(TestBaseInitFailureTest, FailedSetUpIsTerminatedAndReported)
{
    ProbeTest test;
    test.initOutcome = GetParam().outcome;
    EXPECT_FALSE(initProbe(test, probe::descriptorJson(0)));
    EXPECT_EQ(1, test.initCalls);
    EXPECT_EQ(1, test.terminateCalls);
    const tfw::ResultGroup group = probe::parseResults(test.result());
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ(tfw::FAILED, group.results()[0].status());
    // The row without a text is the OpenCL one, for which appInitialize() throws
    // CL_OUT_OF_RESOURCES.
    EXPECT_EQ(GetParam().text ? GetParam().text : "CL_OUT_OF_RESOURCES", group.results()[0].errorString());
    // Nothing runs after a failed init.
    test.run();
    EXPECT_EQ(0, test.runCalls);
}

class TestBaseRunFailureTest : public ::testing::TestWithParam<StepFailure> {};

// Here init() succeeds and only appRun() throws. The exception must not keep appTerminate() from
// running or leave run() itself.
TEST_P(TestBaseRunFailureTest, FailedRunIsReportedAfterTerminate)
{
    ProbeTest test;
    test.runOutcome = GetParam().outcome;
    ASSERT_TRUE(initProbe(test, probe::descriptorJson(0)));
    test.run();
    EXPECT_EQ(1, test.terminateCalls);
    const tfw::Result result = probe::parseResults(test.result()).results().at(0);
    EXPECT_EQ(tfw::FAILED, result.status());
    // The null text stands for the error that appRun() hands to finish().
    EXPECT_EQ(GetParam().text ? GetParam().text : "CL_INVALID_KERNEL_ARGS", result.errorString());
}

INSTANTIATE_TEST_SUITE_P(TestBase, TestBaseInitFailureTest, ::testing::ValuesIn(kStepFailures),
                         [](const ::testing::TestParamInfo<StepFailure>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(TestBase, TestBaseRunFailureTest, ::testing::ValuesIn(kStepFailures),
                         [](const ::testing::TestParamInfo<StepFailure>& info) { return info.param.name; });

// A plain false brings no exception text, so the base supplies its own message. The clean-up is
// the same as for a set-up that throws.
TEST(TestBaseCLTest, SetUpAnsweringFalseStillLeavesResults)
{
    ProbeTest test;
    test.initOutcome = Outcome::ReturnFalse;
    EXPECT_FALSE(initProbe(test, probe::descriptorJson(0)));
    EXPECT_EQ(1, test.terminateCalls);
    const tfw::Result result = probe::parseResults(test.result()).results().at(0);
    EXPECT_EQ(tfw::FAILED, result.status());
    EXPECT_EQ("Test initialization failed", result.errorString());
}

// The run itself succeeds and scores, but the result can count as OK only after appTerminate() has
// returned without an error.
TEST(TestBaseCLTest, FailingTerminateFailsTheRun)
{
    ProbeTest test;
    test.terminateOutcome = Outcome::ClError;
    ASSERT_TRUE(initProbe(test, probe::descriptorJson(0)));
    test.run();
    const tfw::Result result = probe::parseResults(test.result()).results().at(0);
    EXPECT_EQ(tfw::FAILED, result.status());
    EXPECT_EQ("CL_INVALID_MEM_OBJECT", result.errorString());
}

TEST(TestBaseCLTest, UnreadableDescriptorFailsWithTheParseText)
{
    struct Case {
        const char* config;
        // The parser's own wording is not pinned down for plain garbage; there the test asks only
        // for some text.
        const char* error; // null: any text
    };
    const Case cases[] = {
        {"not a descriptor", nullptr},
        {R"({"version": "1", "test_id": "probe", "factory_method": "probe"})",
         "Type of required field  is incorrect: 'version'"},
    };
    for (const Case& c : cases) {
        // A fresh probe for each text, so no state from the row before can hide an error.
        ProbeTest test;
        EXPECT_FALSE(initProbe(test, c.config));
        EXPECT_EQ(0, test.initCalls);
        const tfw::ResultGroup group = probe::parseResults(test.result());
        ASSERT_EQ(1u, group.results().size()) << c.config;
        // The first text holds no id at all, so this one can only come from setTestId() in
        // initProbe().
        EXPECT_EQ("probe", group.results()[0].testId()) << "the factory's id";
        EXPECT_EQ(tfw::FAILED, group.results()[0].status());
        if (c.error) {
            EXPECT_EQ(c.error, group.results()[0].errorString());
        } else {
            EXPECT_FALSE(group.results()[0].errorString().empty());
        }
    }
}

// ------------------------------------------------------------- statuses

TEST(TestBaseCLTest, SuccessfulRunIsOkAndLogged)
{
    // Covers init() as well as run(), since the lines checked at the end may come from either.
    zo::ScopedLogCapture capture;
    ProbeTest test;
    ASSERT_TRUE(initProbe(test, probe::descriptorJson(0)));
    test.run();
    EXPECT_EQ(1, test.runCalls);
    EXPECT_EQ(1, test.terminateCalls);
    const tfw::Result result = probe::parseResults(test.result()).results().at(0);
    EXPECT_EQ(tfw::OK, result.status());
    EXPECT_EQ("", result.errorString());
    // 12.5 has an exact binary form, so it survives the trip through JSON and can be compared for
    // equality.
    EXPECT_EQ(12.5, result.score());
    EXPECT_EQ("probes/sec", result.unit());
    EXPECT_EQ(3, result.computeResult().iterationCount());
    EXPECT_TRUE(capture.sink().contains("[ctx0] device: " + result.computeResult().deviceName()));
    // The logged line is made of the score and the unit that the probe set in appRun().
    EXPECT_TRUE(capture.sink().contains("[ctx0] result: 12.5 probes/sec"));
}

// A run that did not complete keeps no score: what it measured up to the
// stop (12.5 here) must never read as one.
struct EndCase {
    const char* name;
    // The three switches are copied into the probe before init(); the last two fields are the
    // expected outcome.
    bool cancelInRun;
    Outcome runOutcome;
    bool markOwnFailure;
    tfw::ResultStatus status;
    const char* text;
};

// Must stay in the namespace of its type, where GoogleTest finds it by argument lookup; otherwise
// failures would print the raw bytes of the row.
void PrintTo(const EndCase& c, std::ostream* os)
{
    *os << c.name;
}

// ErrorAfterCancel cancels and then throws in the same appRun(), so FAILED and the OpenCL text
// must replace CANCELLED. In MarkedByTheTest the step returns normally, and the base must keep
// both the status and the text it finds.
const EndCase kRunEnds[] = {
    {"Completed", false, Outcome::Normal, false, tfw::OK, ""},
    {"Cancelled", true, Outcome::Normal, false, tfw::CANCELLED, "Test cancelled"},
    // An error wins over a cancel.
    {"ErrorAfterCancel", true, Outcome::ClError, false, tfw::FAILED, "CL_INVALID_KERNEL_ARGS"},
    // A failure the test marks itself is never turned into success.
    {"MarkedByTheTest", false, Outcome::Normal, true, tfw::FAILED, "worker failed"},
};

class TestBaseRunEndTest : public ::testing::TestWithParam<EndCase> {};

// In every row the probe has written 12.5 before the run ends, so a score of -1.0 shows that the
// base took it back.
TEST_P(TestBaseRunEndTest, OnlyACompletedRunKeepsItsScore)
{
    const EndCase& c = GetParam();
    ProbeTest test;
    test.cancelInRun = c.cancelInRun;
    test.runOutcome = c.runOutcome;
    test.markOwnFailure = c.markOwnFailure;
    ASSERT_TRUE(initProbe(test, probe::descriptorJson(0)));
    test.run();
    const tfw::Result result = probe::parseResults(test.result()).results().at(0);
    EXPECT_EQ(c.status, result.status());
    EXPECT_EQ(c.text, result.errorString());
    EXPECT_EQ(c.status == tfw::OK ? 12.5 : -1.0, result.score());
    // Only the score is reset; the unit that the test set stays, whatever the outcome.
    EXPECT_EQ("probes/sec", result.unit());
}

INSTANTIATE_TEST_SUITE_P(TestBase, TestBaseRunEndTest, ::testing::ValuesIn(kRunEnds),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// The run has already ended OK with 12.5 when failAll() is called, so a finished success must
// still be open to rewriting. The outcome matches the wrapper's rows for a refused end: FAILED,
// the given text and -1.0.
TEST(TestBaseCLTest, FailAllRewritesTheResults)
{
    ProbeTest test;
    ASSERT_TRUE(initProbe(test, probe::descriptorJson(0)));
    test.run();
    test.failAll("NETWORK_ERROR");
    const tfw::Result result = probe::parseResults(test.result()).results().at(0);
    EXPECT_EQ(tfw::FAILED, result.status());
    EXPECT_EQ("NETWORK_ERROR", result.errorString());
    EXPECT_EQ(-1.0, result.score());
    EXPECT_EQ("probes/sec", result.unit());
}

TEST(TestBaseCLTest, ProgressAndIdsBeforeInit)
{
    ProbeTest test;
    EXPECT_EQ(0.0f, test.progress());
    // Written straight into the field, since the probe's steps never report progress.
    test.progress_.store(0.75f);
    EXPECT_EQ(0.75f, test.progress());
    // The id must be readable without init(), as soon as the descriptor text has been set; it
    // comes from that text, as no other id was given.
    test.setConfig(probe::descriptorJson(0, "{}", "from_config"));
    EXPECT_EQ("from_config", test.descriptorTestId());
}

// ---------------------------------------------------------------- helpers

TEST(TestBaseCLTest, VerifyFloatsCountsDifferencesAboveEpsilon)
{
    zo::ScopedLogCapture capture;
    ProbeTest test;
    // The tolerance and the differences used here have exact binary forms, so the case right at
    // the limit does not hang on rounding.
    test.epsilon_ = 0.25f;
    const float a[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    float b[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    b[4] = 4.25f; // exactly epsilon: no error
    // The answer is true when errors were found, so false is the good outcome. The last three
    // arguments are the count, the first index and the step.
    EXPECT_FALSE(test.verifyFloats(a, b, 10, 0, 1));
    EXPECT_TRUE(capture.sink().contains("verification passed"));

    // Indices 0, 3, 6, 9: one error of 0.5, averaged over 10 / 3 = 3.
    b[6] = 6.5f;
    EXPECT_TRUE(test.verifyFloats(a, b, 10, 0, 3));
    EXPECT_TRUE(capture.sink().contains("verification failed"));
    // 0.5 divided by 3, printed with seven significant digits. Index 4 also differs, but a step of
    // 3 from 0 never visits it.
    EXPECT_TRUE(capture.sink().contains("avg diff: 0.1666667"));
    // The report collects the text of both calls, and only a failed check adds an average. It is
    // read before the next call because that one would add to it as well.
    EXPECT_EQ("verification error count: 0\nverification passed\n"
              "verification error count: 1\nverification failed\navg diff: 0.1666667\n",
              test.report());

    // Index 6 is not visited from start 1 with step 3.
    EXPECT_FALSE(test.verifyFloats(a, b, 10, 1, 3));
}

// Bytes have no tolerance: 3 against 9 at index 2 and 5 against 9 at index 4 make two errors.
TEST(TestBaseCLTest, VerifyBytesCountsDifferingBytes)
{
    zo::ScopedLogCapture capture;
    ProbeTest test;
    const std::uint8_t a[6] = {1, 2, 3, 4, 5, 6};
    const std::uint8_t b[6] = {1, 2, 9, 4, 9, 6};
    EXPECT_TRUE(test.verifyBytes(a, b, 6, 0, 1));
    EXPECT_TRUE(capture.sink().contains("verification error count: 2"));
    // Step 3 from 0 visits indices 0 and 3, which are equal, so both differences are passed over.
    EXPECT_FALSE(test.verifyBytes(a, b, 6, 0, 3));
    EXPECT_TRUE(capture.sink().contains("verification passed"));
    EXPECT_EQ("", test.report()) << "bytes report only to the log";
}

TEST(TestBaseCLTest, TimestampHasSixDashSeparatedFields)
{
    // regex_match must cover the whole text, so extra characters fail, and so does a field without
    // its leading zero.
    EXPECT_TRUE(std::regex_match(ProbeTest::timestamp(),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}")))
        << ProbeTest::timestamp();
}

} // namespace
