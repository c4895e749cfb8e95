// The hashing-throughput test on PoCL: the size search, the frame loop's
// limits, the score, cancellation, and the kernel's hashes against a host
// SHA-256d. Timers run on a scripted clock, so no assertion depends on how
// fast the machine is.

#include <ocl_hashminer/bitcoin_app.h>
#include <qcltest/plugin_test_support.h>

#include <qx/cancel.h>
#include <qx/cl/configs.h>
#include <qx/cl/context.h>
#include <qx/cl/loader.h>
#include <qx/files.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using plugtest::ScriptedClock;

namespace {

// ------------------------------------------------------------ host SHA-256

struct Sha256 {
    static std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    // The digest of whole 64-byte blocks of big-endian words.
    static std::array<std::uint32_t, 8> hashWords(const std::vector<std::uint32_t>& message)
    {
        static const std::uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        for (size_t block = 0; block + 16 <= message.size(); block += 16) {
            std::uint32_t w[64];
            for (int i = 0; i < 16; ++i)
                w[i] = message[block + size_t(i)];
            for (int i = 16; i < 64; ++i) {
                const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
                const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
                w[i] = w[i - 16] + s0 + w[i - 7] + s1;
            }
            std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
            for (int i = 0; i < 64; ++i) {
                const std::uint32_t t1 =
                    hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
                const std::uint32_t t2 =
                    (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
                hh = g;
                g = f;
                f = e;
                e = d + t1;
                d = c;
                c = b;
                b = a;
                a = t1 + t2;
            }
            h[0] += a;
            h[1] += b;
            h[2] += c;
            h[3] += d;
            h[4] += e;
            h[5] += f;
            h[6] += g;
            h[7] += hh;
        }
        return h;
    }

    // Pads a message of whole words (bit length = 32 x word count).
    static std::vector<std::uint32_t> padded(std::vector<std::uint32_t> words)
    {
        const std::uint32_t bits = std::uint32_t(words.size() * 32);
        words.push_back(0x80000000u);
        while (words.size() % 16 != 15)
            words.push_back(0);
        words.push_back(bits);
        return words;
    }
};

// The header of one work item as the kernel builds it, and its SHA-256d.
std::array<std::uint32_t, 8> blockHeaderHash(std::uint32_t nonce)
{
    const std::uint32_t args[12] = {2384, 24210, 523, 235, 34562, 89678, 1242, 6345, 1234, 3245, 6, 2345};
    std::vector<std::uint32_t> header;
    for (int i = 0; i < 19; ++i)
        header.push_back(args[i % 12]);
    header.push_back(nonce);
    const std::array<std::uint32_t, 8> first = Sha256::hashWords(Sha256::padded(header));
    return Sha256::hashWords(Sha256::padded(std::vector<std::uint32_t>(first.begin(), first.end())));
}

TEST(HostSha256Test, MatchesTheStandardVector)
{
    // SHA-256("abc"): one word 0x61626300 would add a zero byte, so pad by hand.
    std::vector<std::uint32_t> message(16, 0);
    message[0] = 0x61626380u;
    message[15] = 24;
    const std::array<std::uint32_t, 8> digest = Sha256::hashWords(message);
    EXPECT_EQ(0xba7816bfu, digest[0]);
    EXPECT_EQ(0xf20015adu, digest[7]);
}

// ------------------------------------------------------------- fixtures

// The calculator on the first device, on the assembled data folder.
class HashminerCalculatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        contexts_ = plugtest::firstConfigContexts();
        ASSERT_FALSE(contexts_->empty()) << "needs an OpenCL device (PoCL)";
        calculator_.reset(new BitcoinCalculator);
        qx::Paths::instance()->readPath = plugtest::dataReadPath();
        calculator_->init(0, *contexts_, plugtest::dataReadPath(), temp_.path(), false);
    }
    void TearDown() override { calculator_.reset(); }

    plugtest::TempDir temp_;
    qx::cl::OwnedContextList contexts_;
    std::unique_ptr<BitcoinCalculator> calculator_;
};

TEST_F(HashminerCalculatorTest, KernelWordsAreTheDoubleSha256OfTheHeaders)
{
    ASSERT_EQ(0u, calculator_->selectedSizeIndex());
    calculator_->run();
    const std::uint32_t* words = calculator_->hostWords();
    // Only the first quarter of the output comes back (size bytes).
    for (std::uint32_t item : {0u, 1u, 777u, 8191u}) {
        EXPECT_EQ(blockHeaderHash(item)[6], words[item]) << "work item " << item;
    }
}

struct AutotuneCase {
    const char* name;
    std::vector<std::int64_t> timedRunsUs; // one duration per timed run
    std::uint32_t selectedIndex;
    std::uint32_t runs;
    std::vector<std::string> logLines;
};

// Test names in CTest show the case name.
void PrintTo(const AutotuneCase& c, std::ostream* os)
{
    *os << c.name;
}

class HashminerAutotuneTest : public HashminerCalculatorTest,
                              public ::testing::WithParamInterface<AutotuneCase> {};

TEST_P(HashminerAutotuneTest, StopsAtTheFirstSizeOfFifteenMilliseconds)
{
    // Each timed run reads the clock twice: start (then the run's duration
    // passes) and stop.
    std::vector<std::int64_t> steps;
    for (std::int64_t us : GetParam().timedRunsUs) {
        steps.push_back(us);
        steps.push_back(0);
    }
    ScriptedClock clock(0, steps);
    calculator_->setClock(clock);
    zo::ScopedLogCapture capture;
    calculator_->autotune();
    EXPECT_EQ(GetParam().selectedIndex, calculator_->selectedSizeIndex());
    EXPECT_EQ(BitcoinCalculator::kGlobalSizes[GetParam().selectedIndex], calculator_->selectedSize());
    EXPECT_EQ(GetParam().runs, calculator_->runCount());
    EXPECT_EQ(GetParam().logLines, capture.sink().lines());
}

INSTANTIATE_TEST_SUITE_P(
    Hashminer, HashminerAutotuneTest,
    ::testing::Values(AutotuneCase{"FirstSizeSlowEnough", {15000}, 0, 2, {"\t15 ms"}},
                      AutotuneCase{
                          "ThirdSize", {14999, 1000, 20000}, 2, 6, {"\t14.999 ms", "\t1 ms", "\t20 ms"}},
                      AutotuneCase{"NoSizeSlowEnough",
                                   {1, 2, 3, 4, 5, 6, 14999},
                                   6,
                                   14,
                                   {"\t0.001 ms", "\t0.002 ms", "\t0.003 ms", "\t0.004 ms", "\t0.005 ms",
                                    "\t0.006 ms", "\t14.999 ms"}}),
    [](const ::testing::TestParamInfo<AutotuneCase>& info) { return info.param.name; });

// The cancel of a key that comes during one OpenCL call: while it lives,
// the n-th call (from 1) of the module's clEnqueueNDRangeKernel or
// clEnqueueReadBuffer sets the flag, then the call is made.
class CancelAtCall {
public:
    enum Call { kLaunch, kRead };

    CancelAtCall(Call call, int n, std::atomic<bool>& flag) : call_(call)
    {
        state() = State{n, 0, &flag};
        if (call == kLaunch) {
            realLaunch() = qx::cl::clEnqueueNDRangeKernel;
            qx::cl::clEnqueueNDRangeKernel = &launch;
        } else {
            realRead() = qx::cl::clEnqueueReadBuffer;
            qx::cl::clEnqueueReadBuffer = &read;
        }
    }
    ~CancelAtCall()
    {
        if (call_ == kLaunch)
            qx::cl::clEnqueueNDRangeKernel = realLaunch();
        else
            qx::cl::clEnqueueReadBuffer = realRead();
    }
    CancelAtCall(const CancelAtCall&) = delete;
    CancelAtCall& operator=(const CancelAtCall&) = delete;

private:
    struct State {
        int at;
        int calls;
        std::atomic<bool>* flag;
    };
    static State& state()
    {
        static State current{};
        return current;
    }
    static void count()
    {
        if (++state().calls == state().at)
            *state().flag = true;
    }
    static decltype(qx::cl::clEnqueueNDRangeKernel)& realLaunch()
    {
        static decltype(qx::cl::clEnqueueNDRangeKernel) real = nullptr;
        return real;
    }
    static decltype(qx::cl::clEnqueueReadBuffer)& realRead()
    {
        static decltype(qx::cl::clEnqueueReadBuffer) real = nullptr;
        return real;
    }
    static cl_int CL_API_CALL launch(cl_command_queue queue, cl_kernel kernel, cl_uint dimensions,
                                     const size_t* offset, const size_t* global, const size_t* local,
                                     cl_uint waits, const cl_event* waitList, cl_event* event)
    {
        count();
        return realLaunch()(queue, kernel, dimensions, offset, global, local, waits, waitList, event);
    }
    static cl_int CL_API_CALL read(cl_command_queue queue, cl_mem buffer, cl_bool blocking, size_t offset,
                                   size_t size, void* data, cl_uint waits, const cl_event* waitList,
                                   cl_event* event)
    {
        count();
        return realRead()(queue, buffer, blocking, offset, size, data, waits, waitList, event);
    }

    Call call_;
};

struct WarmRunCancelCase {
    const char* name;
    CancelAtCall::Call call;
    int size; // the size index whose warm run the cancel lands in
};

// Test names in CTest show the case name.
void PrintTo(const WarmRunCancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class HashminerWarmRunCancelTest : public HashminerCalculatorTest,
                                   public ::testing::WithParamInterface<WarmRunCancelCase> {};

// The key comes during the warm run of a size, which waits for the kernel's
// compile at that size: while its launch waits, or at its read-back once
// the wait has ended. No timed run of that size starts.
TEST_P(HashminerWarmRunCancelTest, NoTimedRunStartsAfterAWarmRunThatTheCancelLandedIn)
{
    const WarmRunCancelCase& c = GetParam();
    // 1 ms a timed run: below the search's 15 ms, every size would be tried.
    plugtest::CancellingClock clock([] {}, 0, 1000);
    calculator_->setClock(clock);
    zo::ScopedLogCapture capture;
    std::atomic<bool> cancelled{false};
    {
        // One launch and one read-back a run; the warm run of size i is the
        // (2i + 1)-th run.
        const CancelAtCall key(c.call, 2 * c.size + 1, cancelled);
        const qx::CancelScope scope(cancelled);
        EXPECT_THROW(calculator_->autotune(), qx::Cancelled);
    }
    EXPECT_EQ(std::uint32_t(c.size), calculator_->selectedSizeIndex());
    EXPECT_EQ(std::uint32_t(2 * c.size + 1), calculator_->runCount()) << "the warm run, and no timed run";
    EXPECT_EQ(2 * c.size, clock.reads());
    EXPECT_EQ(std::vector<std::string>(std::size_t(c.size), "\t1 ms"), capture.sink().lines());
}

INSTANTIATE_TEST_SUITE_P(
    Hashminer, HashminerWarmRunCancelTest,
    ::testing::Values(WarmRunCancelCase{"FirstSizeAtItsLaunch", CancelAtCall::kLaunch, 0},
                      WarmRunCancelCase{"FirstSizeAtItsReadBack", CancelAtCall::kRead, 0},
                      WarmRunCancelCase{"ThirdSizeAtItsReadBack", CancelAtCall::kRead, 2}),
    [](const ::testing::TestParamInfo<WarmRunCancelCase>& info) { return info.param.name; });

// The whole test class, without graphics, on the assembled data folder.
class HashminerTest : public ::testing::Test {
protected:
    std::string descriptor(const std::string& rawConfig, int configIndex = 0) const
    {
        return plugtest::descriptorJson("ocl_hashminer", configIndex, plugtest::dataReadPath(), temp_.path(),
                                        rawConfig);
    }
    // init and run; the result group.
    tfw::ResultGroup runTest(BitcoinApp& test, const std::string& config, bool cancelFirst = false)
    {
        return plugtest::runHeadless(test, "ocl_hashminer", config, cancelFirst);
    }

    plugtest::TempDir temp_;
};

TEST_F(HashminerTest, WarmupOffKeepsTheFirstSize)
{
    zo::ScopedLogCapture capture;
    BitcoinApp test;
    ScriptedClock clock(1000);
    test.useClock(clock);
    const tfw::ResultGroup group =
        runTest(test, descriptor(R"({"warmup": false, "itercount": 2, "dump": true})"));
    EXPECT_EQ(32768u, test.lastGlobalSize());
    for (const std::string& line : capture.sink().lines())
        EXPECT_NE('\t', line[0]) << "no size search: " << line;
    EXPECT_EQ(tfw::OK, group.results().at(0).status());
    EXPECT_TRUE(temp_.files().empty()) << "the hashing test never saves frames";
}

TEST_F(HashminerTest, WarmupSearchesTheSizeBeforeTheTimedRun)
{
    BitcoinApp test;
    // The size search: 2 ms, then 15 ms (the second size); 1 ms per read after.
    ScriptedClock clock(1000, {2000, 0, 15000, 0});
    test.useClock(clock);
    const tfw::ResultGroup group = runTest(test, descriptor(R"({"itercount": 1})"));
    EXPECT_EQ(131072u, test.lastGlobalSize());
    // One frame of 1 ms compute time at 131072 work items.
    EXPECT_DOUBLE_EQ(131.072, group.results().at(0).score());
}

struct LoopCase {
    const char* name;
    const char* rawConfig;
    std::int64_t stepUs; // clock step per read; a frame reads four times
    std::int32_t frames;
    double score;
};

// Test names in CTest show the case name.
void PrintTo(const LoopCase& c, std::ostream* os)
{
    *os << c.name;
}

class HashminerFrameLoopTest : public HashminerTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(HashminerFrameLoopTest, EndsAtTheCountOrTheTimeLimit)
{
    const LoopCase& c = GetParam();
    zo::ScopedLogCapture capture;
    BitcoinApp test;
    ScriptedClock clock(c.stepUs);
    test.useClock(clock);
    const tfw::ResultGroup group = runTest(test, descriptor(c.rawConfig));
    ASSERT_EQ(1u, group.results().size());
    const tfw::Result& result = group.results()[0];
    EXPECT_EQ(tfw::OK, result.status());
    EXPECT_EQ(c.frames, result.computeResult().iterationCount());
    EXPECT_DOUBLE_EQ(c.score, result.score());
    EXPECT_EQ("mhash/sec", result.unit());
    EXPECT_TRUE(capture.sink().contains("iterCount: " + std::to_string(c.frames)));
    // Progress: total milliseconds of the frames over the five seconds.
    EXPECT_FLOAT_EQ(float(3 * c.stepUs * c.frames / 1000) / 5000.0f, test.progress());
}

// A frame's compute time is one step; its total time three steps. The score
// is frames x 32768 / 1e6 per second of compute time: 32768 / step.
INSTANTIATE_TEST_SUITE_P(
    Hashminer, HashminerFrameLoopTest,
    ::testing::Values(
        LoopCase{"CountReached", R"({"warmup": false, "itercount": 10})", 1000, 10, 32.768},
        LoopCase{"SlowFramesStopAtFiveSeconds", R"({"warmup": false, "itercount": 10})", 200000, 9, 0.16384},
        LoopCase{"NoCountMeansTimeOnly", R"({"warmup": false})", 100000, 17, 0.32768},
        LoopCase{"CountZeroStillRunsOneFrame", R"({"warmup": false, "itercount": 0})", 1000, 1, 32.768},
        LoopCase{"ZeroTimeScoresZero", R"({"warmup": false, "itercount": 3})", 0, 3, 0.0}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

TEST(HashminerScoreTest, MillionWorkItemsPerSecondOfComputeTime)
{
    EXPECT_DOUBLE_EQ(32.768, BitcoinApp::score(10, 1, 32768, 10000));
    EXPECT_DOUBLE_EQ(16777.216, BitcoinApp::score(1, 1, 16777216, 1000));
    EXPECT_DOUBLE_EQ(2.0, BitcoinApp::score(2, 2, 1000000, 2000000));
    EXPECT_EQ(0.0, BitcoinApp::score(5, 1, 32768, 0));
}

TEST_F(HashminerTest, CancelGivesCancelledWithoutScore)
{
    BitcoinApp test;
    ScriptedClock clock(1000);
    test.useClock(clock);
    const tfw::ResultGroup group = runTest(test, descriptor(R"({"warmup": false})"), true);
    const tfw::Result& result = group.results().at(0);
    EXPECT_EQ(tfw::CANCELLED, result.status());
    EXPECT_EQ("Test cancelled", result.errorString());
    EXPECT_EQ(-1.0, result.score());
    EXPECT_EQ("", result.unit());
    EXPECT_EQ(0.0f, test.progress()) << "a test cancelled before its run runs no frame";
}

TEST_F(HashminerTest, ACancelDuringTheSizeSearchStopsItBeforeItsNextRun)
{
    zo::ScopedLogCapture capture;
    BitcoinApp test;
    // 1 ms a read, below the search's 15 ms: every size would be tried. The
    // cancel comes with the first size's timed run.
    plugtest::CancellingClock clock(test, 1, 1000);
    test.useClock(clock);
    const tfw::ResultGroup group = runTest(test, descriptor("{}"));
    EXPECT_EQ(tfw::CANCELLED, group.results().at(0).status());
    EXPECT_EQ(2, clock.reads()) << "the timed run in hand ends, no other starts";
    std::vector<std::string> timedRuns;
    for (const std::string& line : capture.sink().lines())
        if (!line.empty() && line[0] == '\t')
            timedRuns.push_back(line);
    EXPECT_EQ(std::vector<std::string>{"\t1 ms"}, timedRuns);
}

TEST_F(HashminerTest, TwoContextsAreIncompatible)
{
    const int config = plugtest::twoDeviceConfig();
    ASSERT_GE(config, 0) << "needs POCL_DEVICES=\"pthread pthread\"";
    BitcoinApp test;
    test.setTestId("ocl_hashminer");
    test.setConfig(descriptor("{}", config));
    EXPECT_FALSE(test.init());
    const tfw::ResultGroup group = plugtest::parseResults(test.result());
    ASSERT_EQ(2u, group.results().size());
    for (const tfw::Result& result : group.results()) {
        EXPECT_EQ(tfw::INCOMPATIBLE, result.status());
        EXPECT_EQ("STATUS_NO_MULTICONTEXT_SUPPORT", result.errorString());
    }
}

TEST_F(HashminerTest, MissingDataFailsTheTest)
{
    plugtest::TempDir empty;
    BitcoinApp test;
    test.setTestId("ocl_hashminer");
    test.setConfig(plugtest::descriptorJson("ocl_hashminer", 0, empty.path(), temp_.path(), "{}"));
    EXPECT_FALSE(test.init());
    const tfw::Result result = plugtest::parseResults(test.result()).results().at(0);
    EXPECT_EQ(tfw::FAILED, result.status());
    EXPECT_EQ("Can't find opencl source/binary files", result.errorString());
}

} // namespace
