// The diagnostic test on PoCL: one round of seven copies, the check of every
// copy, bad data files, headless dumps and the multi-context refusal. This
// executable links no result-service client: the test cannot reach one.

#include <ocl_selfcheck/diag_app.h>
#include <qcltest/known_source.h>
#include <qcltest/plugin_test_support.h>

#include <qx/screenrenderer.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Relative to the read path, so the same name serves both the real data folder and the temporary
// ones that the fault tests fill.
const char* const kCopyKernel = "src_cl/desktop/diag/copy.cl";
const char* const kLogo = "media/desktop/diag/logo_frame.png";

class SelfcheckTest : public ::testing::Test {
protected:
    // The dump counter is shared by the whole process and numbers the picture files. Without the
    // reset, the names that a test finds would depend on the tests that ran before it.
    void SetUp() override { qx::gl::ScreenRenderer::setDumpCounter(0); }

    // Takes the app through set-up, init and run, and returns its parsed results. After a failed
    // init, run is skipped but the results are still read, as that is where the app reports the
    // reason. A clock has to be set on the app before this call.
    tfw::ResultGroup runTest(DiagApp& test, const std::string& readPath, const std::string& rawConfig,
                             bool expectInit = true, int configIndex = 0)
    {
        test.setTestId("ocl_selfcheck");
        test.setGraphicsContext(nullptr);
        test.setConfig(
            plugtest::descriptorJson("ocl_selfcheck", configIndex, readPath, out_.path(), rawConfig));
        const bool ready = test.init();
        // EXPECT and not ASSERT, because an ASSERT needs a function that returns nothing. The
        // app's result text is added to the message to show why init went the other way.
        EXPECT_EQ(expectInit, ready) << test.result();
        if (ready)
            test.run();
        return plugtest::parseResults(test.result());
    }

    // Each test gets its own fixture object and so an empty output folder, which lets the tests
    // compare the whole list of files in it.
    plugtest::TempDir out_;
};

TEST_F(SelfcheckTest, OneFrameRunsSevenCopiesAndScoresStatusOne)
{
    // Created before the app so that it sees the log lines of both init and run.
    zo::ScopedLogCapture capture;
    DiagApp test;
    const tfw::ResultGroup group = runTest(test, plugtest::dataReadPath(), R"({"itercount": 1})");
    EXPECT_EQ(7u, test.lastLaunchCount());
    ASSERT_EQ(1u, group.results().size());
    const tfw::Result& result = group.results()[0];
    EXPECT_EQ(tfw::OK, result.status());
    EXPECT_EQ(1.0, result.score());
    EXPECT_EQ("status", result.unit());
    EXPECT_EQ(1, result.computeResult().iterationCount());
    EXPECT_TRUE(capture.sink().contains("iterCount: 1"));
    EXPECT_TRUE(capture.sink().contains("verification passed"));
    EXPECT_TRUE(out_.files().empty()) << "no dump unless asked for";
}

TEST_F(SelfcheckTest, HeadlessDumpWritesEveryFrame)
{
    DiagApp test;
    // A clock far from the five-second limit, so that a loaded machine still
    // draws both frames.
    plugtest::ScriptedClock clock(1);
    test.useClock(clock);
    const tfw::ResultGroup group =
        runTest(test, plugtest::dataReadPath(), R"({"itercount": 2, "dump": true})");
    EXPECT_EQ(tfw::OK, group.results().at(0).status());
    // The numbers start at 0000 because SetUp reset the counter. Comparing the whole list also
    // proves that no third frame was dumped.
    EXPECT_EQ((std::vector<std::string>{"ocl_selfcheck_0000.png", "ocl_selfcheck_0001.png"}), out_.files());
}

TEST_F(SelfcheckTest, FrameLoopStopsAtTheTimeLimit)
{
    DiagApp test;
    // A frame takes three steps of 250 ms of total time: the seventh frame
    // passes five seconds.
    plugtest::ScriptedClock clock(250000);
    test.useClock(clock);
    const tfw::ResultGroup group = runTest(test, plugtest::dataReadPath(), "{}");
    EXPECT_EQ(tfw::OK, group.results().at(0).status());
    // Six frames take 6 * 750 = 4500 ms, still under the limit, and the seventh brings the total
    // to 5250 ms. The config gives no itercount, so here it is the clock that ends the loop.
    EXPECT_EQ(7, group.results().at(0).computeResult().iterationCount());
}

TEST_F(SelfcheckTest, CancelBeforeRunRunsNoCopy)
{
    DiagApp test;
    // The steps are spelled out instead of using runTest, because the cancel has to fall between
    // init and run.
    test.setTestId("ocl_selfcheck");
    test.setConfig(plugtest::descriptorJson("ocl_selfcheck", 0, plugtest::dataReadPath(), out_.path(), "{}"));
    ASSERT_TRUE(test.init());
    test.cancel();
    test.run();
    EXPECT_EQ(0u, test.lastLaunchCount());
    // Result is held by value: the parsed group is a temporary that ends with this statement, so a
    // reference into it would dangle.
    const tfw::Result result = plugtest::parseResults(test.result()).results().at(0);
    EXPECT_EQ(tfw::CANCELLED, result.status());
    EXPECT_EQ("", result.unit());
}

TEST_F(SelfcheckTest, ACancelDuringARoundStopsItBeforeItsNextCopy)
{
    DiagApp test;
    // The second read starts the first round's compute time.
    plugtest::CancellingClock clock(test, 2, 1000);
    test.useClock(clock);
    const tfw::ResultGroup group = runTest(test, plugtest::dataReadPath(), "{}");
    EXPECT_EQ(tfw::CANCELLED, group.results().at(0).status());
    // The cancel comes with read 2. A third read would mean that the app carried on to time the
    // end of the round.
    EXPECT_EQ(2, clock.reads()) << "the round never ends";
    EXPECT_EQ(0u, test.lastLaunchCount());
}

// A kernel that copies every float but one: the device "works", the data
// is wrong.
const char* const kBrokenCopy = R"(
__kernel void copy(__global const float* input, __global float* output, int count)
{
    for (size_t i = get_global_id(0); i < (size_t)count; i += get_global_size(0))
        output[i] = i == 12345 ? input[i] + 1.0f : input[i];
}
)";

TEST_F(SelfcheckTest, WrongCopyFailsTheTest)
{
    plugtest::TempDir data;
    // The changed kernel has to be registered as known. Otherwise the app would refuse it as an
    // unknown source, and the check of the copies would never be reached.
    qcltest::writeKnownSource(data, kCopyKernel, kBrokenCopy);
    // The logo is needed as well, since init fails without it.
    data.copyData(kLogo);
    zo::ScopedLogCapture capture;
    DiagApp test;
    const tfw::ResultGroup group = runTest(test, data.path(), R"({"itercount": 3})");
    const tfw::Result& result = group.results().at(0);
    EXPECT_EQ(tfw::FAILED, result.status());
    // The kernel alters index 12345 alone, so exactly one float differs out of 2^24 = 16777216.
    EXPECT_EQ("Copy verification failed: 1 of 16777216 floats differ", result.errorString());
    EXPECT_EQ(-1.0, result.score());
    EXPECT_TRUE(capture.sink().contains("verification failed"));
}

// Holds plain pointers and owns no text, so whatever they point to must live until the last case
// has run. String literals and the file's constants do.
struct DataFault {
    const char* name;
    const char* kernel;   // the copy kernel's text; null: none, "": the real one
    const char* picture;  // the picture copied in as the logo; null: none
    const char* error;    // "*" stands for any text (the read path)
    bool unknown = false; // the kernel's text is left unregistered
};

// A copy kernel that a compiler would expand until its stack ends.
const std::string kDoublingCopy = qcltest::doublingMacros(
    "__kernel void copy(__global const float* input, __global float* output, int count)\n"
    "{ float x = input[0]; output[0] = A16 x; }\n");

// Test names in CTest show the case name.
void PrintTo(const DataFault& c, std::ostream* os)
{
    *os << c.name;
}

// Combines the fixture with the parameter, so that the cases can use runTest and the output
// folder.
class SelfcheckDataFaultTest : public SelfcheckTest, public ::testing::WithParamInterface<DataFault> {};

TEST_P(SelfcheckDataFaultTest, BadDataFolderFailsTheTest)
{
    const DataFault& c = GetParam();
    plugtest::TempDir data;
    // The pointer is tested before its first character, as a null kernel must not be read. That
    // case falls through both branches and leaves the folder without a kernel.
    if (c.kernel && *c.kernel)
        data.write(kCopyKernel, c.unknown ? std::string(c.kernel) : qcltest::knownSource(c.kernel));
    else if (c.kernel)
        data.copyData(kCopyKernel);
    // The picture is stored under the logo's name whatever its own name is, so the app finds a
    // file where it looks and has to judge its contents.
    if (c.picture)
        data.copyData(c.picture, kLogo);
    DiagApp test;
    // Each case must already fail in init, which is why false is passed; the test then checks the
    // one result that the app left behind.
    const tfw::ResultGroup group = runTest(test, data.path(), "{}", false);
    ASSERT_EQ(1u, group.results().size());
    EXPECT_EQ(tfw::FAILED, group.results()[0].status());
    const std::string expected = c.error;
    const std::string error = group.results()[0].errorString();
    const size_t star = expected.find('*');
    if (star == std::string::npos) {
        EXPECT_EQ(expected, error);
    } else {
        const std::string head = expected.substr(0, star);
        const std::string tail = expected.substr(star + 1);
        // The length is tested first, so that the subtraction for the tail cannot wrap below zero
        // and head and tail cannot share characters. For a pattern ab*bc, the text abc has 3
        // characters where 4 are needed and is refused.
        EXPECT_TRUE(error.size() >= head.size() + tail.size() && error.compare(0, head.size(), head) == 0 &&
                    error.compare(error.size() - tail.size(), tail.size(), tail) == 0)
            << error;
    }
}

const char* const kRgbaPicture = "media/desktop/bitcoin/bitcoin_frame.png";

// kDoublingCopy is defined further up in the same file, so it is initialised before its c_str() is
// taken here. The case names become part of the test names and must stay unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Selfcheck, SelfcheckDataFaultTest,
    ::testing::Values(
        DataFault{"MissingKernel", nullptr, kLogo, "Can't find opencl source/binary files"},
        DataFault{"KernelThatDoesNotBuild", "__kernel void copy(", kLogo, "CL_BUILD_PROGRAM_FAILURE"},
        DataFault{"KernelWithoutCopy", "__kernel void other(__global float* a) { a[0] = 1.0f; }", kLogo,
                  "OpenCL kernel 'copy' not found in the program built from */src_cl/desktop/diag/copy.cl"},
        DataFault{"UnknownKernel", kDoublingCopy.c_str(), kLogo,
                  "*/src_cl/desktop/diag/copy.cl: not a source this build knows", true},
        DataFault{"MissingPicture", "", nullptr, "File not found: */media/desktop/diag/logo_frame.png"},
        DataFault{"PictureOfTheWrongLayout", "", kRgbaPicture,
                  "Unsupported png image format: media/desktop/diag/logo_frame.png"}),
    [](const ::testing::TestParamInfo<DataFault>& info) { return info.param.name; });

TEST_F(SelfcheckTest, TwoContextsAreIncompatible)
{
    const int config = plugtest::twoDeviceConfig();
    // Without a configuration that spans two devices the test fails instead of being skipped, and
    // the message tells which setting it needs.
    ASSERT_GE(config, 0) << "needs POCL_DEVICES=\"pthread pthread\"";
    DiagApp test;
    const tfw::ResultGroup group = runTest(test, plugtest::dataReadPath(), "{}", false, config);
    ASSERT_EQ(2u, group.results().size());
    // Both results must carry the same refusal, so that neither is left without a status.
    for (const tfw::Result& result : group.results()) {
        EXPECT_EQ(tfw::INCOMPATIBLE, result.status());
        EXPECT_EQ("STATUS_NO_MULTICONTEXT_SUPPORT", result.errorString());
    }
}

} // namespace
