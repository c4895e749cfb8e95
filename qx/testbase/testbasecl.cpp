/*
 * Drives an OpenCL test through its life. init reads the JSON descriptor, finds the compute
 * contexts, appends one result per context and calls appInitialize; run then calls appRun and
 * appTerminate and settles the status and score of each result. run does nothing unless init
 * answered true, and result i belongs to context i. Exceptions from the set-up and the run become
 * statuses and texts, and a failed init or a finished run writes the JSON text that result()
 * returns. The other methods serve the tests with presenters, timing lines and buffer comparisons.
 */
#include <qx/testbasecl.h>

#include <qx/cancel.h>
#include <qx/cl/device_wait.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/files.h>
#include <qx/fixedstring.h>
#include <qx/png.h>
#include <qx/screenrenderer.h>
#include <tfw/readers.h>
#include <tfw/serializable.h>

#include <zo/format.h>
#include <zo/log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <locale>
#include <vector>

namespace qx {

namespace {

// The score of a result that has none, as a new result holds it.
constexpr double kNoScore = -1.0;

void log(int severity, const std::string& text)
{
    zo::log::Logger::log(severity, text);
}

// A JSON number as an unsigned 32-bit option, truncated toward zero; values
// beyond the range end at its limits, negative values give 0.
std::uint32_t toUInt32(double value)
{
    // Only NaN differs from itself. It is caught here because both range checks below are false
    // for NaN, and converting it to an integer is undefined.
    if (!(value == value))
        return 0;
    // 2.9 becomes 2, and -0.5 becomes -0.0, which the next test turns into 0.
    const double t = std::trunc(value);
    if (t <= 0.0)
        return 0;
    // Checked before the cast, since converting a double beyond the target range is undefined. A
    // double holds 4294967295 exactly.
    if (t >= double(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(t);
}

// Runs of blanks yield no empty words: "a  b " gives "a" and "b". A last word with no blank after
// it is added once the loop has ended.
std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// A run's time in seconds as the timing lines print it.
std::string runSeconds(std::int64_t ms)
{
    // 1500 ms becomes 1.5 and prints as "  1.50", six characters wide with two decimals, so the
    // timing lines align.
    return toFixedString(float(double(ms) / 1000.0), 6, 2, ' ');
}

} // namespace

// Rethrows the exception being handled to sort it by type, so it may be called only while a catch
// block is active; with no exception in flight the bare throw ends the process.
std::string TestBaseCL::currentErrorText()
{
    try {
        throw;
    } catch (const Cancelled&) {
        return Cancelled::text();
    } catch (const cl::Exception& e) {
        // The text pointer may be null, and building a std::string from null is undefined.
        return e.text ? e.text : "CL_UNKNOWN_ERROR";
    } catch (const std::exception& e) {
        return e.what();
    } catch (const PNG::PNGStructException&) {
        return "Invalid png struct";
    } catch (...) {
        return "Unknown error";
    }
}

TestBaseCL::TestBaseCL()
{
    // Keeps the numbers in the report free of the digit grouping and decimal comma that a global
    // locale could bring in.
    report_.imbue(std::locale::classic());
}

TestBaseCL::~TestBaseCL() = default;

std::string TestBaseCL::result()
{
    return resultJson_;
}

float TestBaseCL::progress()
{
    // Relaxed order gives an untorn value but promises nothing about other data written beside it.
    return progress_.load(std::memory_order_relaxed);
}

void TestBaseCL::readOptionsBeforeGraphics()
{
    // The current value goes along with the key, so a value set before init can serve as the
    // default.
    iterCount_ = tfw::detail::toInt32(descriptor_.rawConfigNumber("itercount", double(iterCount_)));
    warmup_ = descriptor_.rawConfigBool("warmup", warmup_);
    dump_ = descriptor_.rawConfigBool("dump", dump_);
}

void TestBaseCL::readOptionsAfterGraphics()
{
    verify_ = descriptor_.rawConfigBool("verify", verify_);
    epsilon_ = float(descriptor_.rawConfigNumber("epsilon", double(epsilon_)));
    fastMath_ = descriptor_.rawConfigBool("fastmath", fastMath_);
    halfMath_ = descriptor_.rawConfigBool("halfmath", halfMath_);
    nativeMath_ = descriptor_.rawConfigBool("nativemath", nativeMath_);
    interop_ = descriptor_.rawConfigBool("interop", interop_);
    binary_ = descriptor_.rawConfigBool("binary", binary_);
    sleepTime_ = toUInt32(descriptor_.rawConfigNumber("sleeptime", double(sleepTime_)));
}

bool TestBaseCL::init()
{
    log(zo::log::kInfo, "TestBaseCL::init");

    std::string parseError;
    if (!tfw::fromJsonString(config(), descriptor_, &parseError)) {
        // A descriptor that cannot be read names no usable environment: the
        // test does not start, and says why.
        log(zo::log::kError, zo::format::str("Invalid test descriptor: %s", parseError));
        return failInit(parseError, false);
    }

    Paths* paths = Paths::instance();
    // Paths is shared by the whole process and holds the folders of whatever test set it last, so
    // it is set before the set-up starts.
    paths->readPath = descriptor_.env().readPath();
    paths->writePath = descriptor_.env().writePath();

    readOptionsBeforeGraphics();
    // Without a graphics context the test draws nothing at all.
    GraphicsContext* context = graphicsContext();
    if (!context || !context->isAvailable())
        noGraphics_ = true;
    readOptionsAfterGraphics();

    if (interop_)
        log(zo::log::kInfo, "OpenGL interop requested");
    if (fastMath_)
        log(zo::log::kInfo, "fast relaxed math enabled");
    if (halfMath_)
        log(zo::log::kInfo, "half math functions enabled");
    if (nativeMath_)
        log(zo::log::kInfo, "native math functions enabled");

    try {
        // The math and interop options go into this call, so they must have been read before it.
        contexts_.reset(cl::getConfig(descriptor_.env().compute().configIndex(), fastMath_, halfMath_,
                                      nativeMath_, interop_));
        // A null list counts as no contexts and ends init the same way as an empty one.
        contextCount_ = contexts_ ? std::uint32_t(contexts_->size()) : 0;
        if (contextCount_ == 0)
            return failInit("ERROR_NO_CONTEXT", false);

        // Described before they are created, so that the multi-context refusal and a failing
        // create below already have a result per context to mark.
        for (std::uint32_t j = 0; j < contextCount_; ++j)
            describeContext(j);

        // This refusal gives score 0, not the -1 of failInit, and returns before a context is
        // created.
        if (contextCount_ >= 2 && !multiContext_) {
            for (tfw::Result& result : resultGroup_.results()) {
                result.setScore(0.0);
                result.setStatus(tfw::INCOMPATIBLE);
                result.setErrorString("STATUS_NO_MULTICONTEXT_SUPPORT");
            }
            log(zo::log::kError, "No multi-context support");
            writeResultJson();
            return false;
        }

        for (cl::Context* c : *contexts_)
            c->create();
    } catch (...) {
        return failInit(currentErrorText(), false);
    }

    // Cancelled while the contexts were made: the set-up does not start.
    if (isCancelled())
        return cancelInit(false);
    try {
        // The scope covers the set-up only. Leaving the try block restores the former flag, so the
        // clean-up in failInit runs outside it.
        const CancelScope scope(cancelled_);
        if (context)
            context->makeCurrent();
        if (appInitialize()) {
            // Behind the loading screen: the timed part starts on a device
            // that runs no work an earlier test gave up.
            cl::awaitGivenUpWork();
            // Set last, so that run refuses to start if a step before it threw or appInitialize
            // answered false.
            ready_ = true;
            return true;
        }
    } catch (const Cancelled&) {
        // A step of the set-up saw the cancel: the flag says so below.
    } catch (...) {
        errorText_ = currentErrorText();
    }
    // A real error outranks the cancel. Without one, a cancel accounts for a false answer from
    // appInitialize as well as for a caught Cancelled.
    if (errorText_.empty() && isCancelled())
        return cancelInit(true);
    // A test that answers false without an error still leaves a result.
    return failInit(errorText_.empty() ? std::string("Test initialization failed") : errorText_, true);
}

bool TestBaseCL::cancelInit(bool terminate)
{
    log(zo::log::kInfo, "Test cancelled while loading");
    return failInit(Cancelled::text(), terminate, tfw::CANCELLED);
}

// Returns false in all cases, so init can return it directly. terminate is true only once the
// set-up was entered, because before that appTerminate has nothing to undo. All results get the
// same text and status.
bool TestBaseCL::failInit(const std::string& text, bool terminate, tfw::ResultStatus status)
{
    if (terminate)
        terminateQuietly();
    // The group is still empty when the descriptor was unreadable or no context was found, so one
    // result is made to carry the error. The test's own id is used if the descriptor gives none.
    if (resultGroup_.results().empty())
        resultGroup_.addResult(
            tfw::failedResult(descriptor_.testId().empty() ? testId() : descriptor_.testId(), text));
    for (tfw::Result& result : resultGroup_.results()) {
        result.setStatus(status);
        result.setErrorString(text);
        result.setScore(kNoScore);
    }
    writeResultJson();
    return false;
}

// Holds back an exception from appTerminate. The first error wins: a clean-up failure does not
// hide an earlier cause, but it does become the error of a run that had none.
void TestBaseCL::terminateQuietly()
{
    try {
        appTerminate();
    } catch (...) {
        const std::string text = currentErrorText();
        log(zo::log::kError, zo::format::str("appTerminate: %s", text));
        if (errorText_.empty())
            errorText_ = text;
    }
}

// Logs context j, fills in its capability flags and tag, and appends its result. Being called with
// rising j keeps result i in step with context i, which run relies on. It describes the first
// device; at(0) throws if there is none, and init turns that into a failed result.
void TestBaseCL::describeContext(std::uint32_t j)
{
    cl::Context* context = (*contexts_)[j];
    const cl_device_id device = context->devices.at(0);

    const std::string platformVendor = cl::getPlatformInfoString(context->platform, CL_PLATFORM_VENDOR);
    const std::string platformName = cl::getPlatformInfoString(context->platform, CL_PLATFORM_NAME);
    const std::string platformVersion = cl::getPlatformInfoString(context->platform, CL_PLATFORM_VERSION);
    const std::string platformProfile = cl::getPlatformInfoString(context->platform, CL_PLATFORM_PROFILE);
    // Any other profile text, such as EMBEDDED_PROFILE, makes this false.
    context->fullProfile = platformProfile == "FULL_PROFILE";

    const std::string deviceVendor = cl::getDeviceInfoString(device, CL_DEVICE_VENDOR);
    const std::string deviceName = cl::getDeviceInfoString(device, CL_DEVICE_NAME);
    const std::string deviceVersion = cl::getDeviceInfoString(device, CL_DEVICE_VERSION);
    const std::string driverVersion = cl::getDeviceInfoString(device, CL_DRIVER_VERSION);
    const std::string extensions = cl::getDeviceInfoString(device, CL_DEVICE_EXTENSIONS);

    log(zo::log::kInfo, zo::format::str("[ctx%s] CL_PLATFORM_VENDOR: %s", j, platformVendor));
    log(zo::log::kInfo, zo::format::str("[ctx%s] CL_PLATFORM_NAME: %s", j, platformName));
    log(zo::log::kInfo, zo::format::str("[ctx%s] CL_PLATFORM_VERSION: %s", j, platformVersion));
    log(zo::log::kInfo, zo::format::str("[ctx%s] CL_PLATFORM_PROFILE: %s", j, platformProfile));
    log(zo::log::kInfo, zo::format::str("[ctx%s] CL_DEVICE_NAME: %s", j, deviceName));
    log(zo::log::kInfo, zo::format::str("[ctx%s] CL_DEVICE_VERSION: %s", j, deviceVersion));
    log(zo::log::kInfo, zo::format::str("[ctx%s] CL_DRIVER_VERSION: %s", j, driverVersion));

    const cl_uint computeUnits = cl::getDeviceInfoUInt(device, CL_DEVICE_MAX_COMPUTE_UNITS);
    const cl_uint clock = cl::getDeviceInfoUInt(device, CL_DEVICE_MAX_CLOCK_FREQUENCY);
    const cl_ulong localMemory = cl::getDeviceInfoULong(device, CL_DEVICE_LOCAL_MEM_SIZE);
    log(zo::log::kInfo, zo::format::str("[ctx%s] CL_DEVICE_MAX_COMPUTE_UNITS: %s", j, computeUnits));
    log(zo::log::kInfo, zo::format::str("[ctx%s] CL_DEVICE_MAX_CLOCK_FREQUENCY: %s", j, clock));
    // The query answers in bytes: 32768 prints as 32 kbyte.
    log(zo::log::kInfo, zo::format::str("[ctx%s] CL_DEVICE_LOCAL_MEM_SIZE: %s kbyte", j, localMemory / 1024));

    context->tag = vendorTag(j, platformVendor);

    std::vector<std::string> words = splitWords(extensions);
    // Sorting only makes the log easier to read; the flags below do not depend on the order.
    std::sort(words.begin(), words.end());
    const bool cpu = cl::isCpuDevice(device);
    for (const std::string& word : words) {
        log(zo::log::kInfo, zo::format::str("[ctx%s] CL_DEVICE_EXTENSIONS: %s", j, word));
        // Whole words are compared, since a search in the raw string could also match a longer
        // extension name. The flags are only ever switched on here.
        if (word == "cl_khr_global_int32_base_atomics")
            context->globalInt32BaseAtomics = true;
        else if (word == "cl_khr_local_int32_base_atomics")
            context->localInt32BaseAtomics = true;
        else if (word == "cl_khr_global_int32_extended_atomics")
            context->globalInt32ExtendedAtomics = true;
        else if (word == "cl_khr_local_int32_extended_atomics")
            context->localInt32ExtendedAtomics = true;
        else if (word == "cl_khr_3d_image_writes")
            context->image3DWrites = true;
        else if (word == "cl_khr_gl_sharing")
            context->glSharing = true;
        // A CPU device never shares OpenGL objects with the test.
        if (cpu)
            interop_ = false;
    }

    tfw::Result result;
    // Both ids start out the same, and run sets them again after appRun, so a change made in
    // between does not last.
    result.setTestId(descriptor_.testId());
    result.setResultId(descriptor_.testId());
    tfw::ComputeResult& compute = result.computeResult();
    compute.setConfigId(context->configIndex);
    compute.setPlatformId(context->platformIndex);
    compute.setDeviceId(context->deviceIndex);
    compute.setDeviceVendor(deviceVendor);
    compute.setDeviceName(deviceName);
    compute.setDeviceType(cl::deviceKind(device));
    compute.setDeviceDriver(deviceVersion + " " + driverVersion);
    resultGroup_.addResult(result);
}

// Builds vendor, underscore and device type. The vendor tests are independent and case-sensitive,
// so a name that matches none leaves that part empty and a GPU gets "_GPU". contexts_ must already
// hold the list.
std::string TestBaseCL::vendorTag(std::uint32_t contextIndex, const std::string& platformVendor) const
{
    std::string tag;
    if (platformVendor.find("Intel") != std::string::npos)
        tag += "INTEL";
    if (platformVendor.find("NVIDIA") != std::string::npos)
        tag += "NVIDIA";
    if (platformVendor.find("Advanced Micro") != std::string::npos)
        tag += "AMD";
    if (platformVendor.find("ARM") != std::string::npos)
        tag += "ARM";

    cl_device_type type = 0;
    const cl_device_id device = (*contexts_)[contextIndex]->devices.at(0);
    QX_CL_CHECK(cl::clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr));

    if (platformVendor.find("Apple") != std::string::npos)
        tag += "APPLELLVM";
    tag += "_";
    // The type is a bit field, so each bit is tested by itself and more than one suffix can be
    // added.
    if (type & CL_DEVICE_TYPE_CPU)
        tag += "CPU";
    if (type & CL_DEVICE_TYPE_GPU)
        tag += "GPU";
    if (type & CL_DEVICE_TYPE_ACCELERATOR)
        tag += "ACC";
    return tag;
}

void TestBaseCL::run()
{
#ifdef QCL_DEBUG_CONFIGURATION
    log(zo::log::kDetail, "run");
#endif
    // Nothing runs after a failed init; its results stay as they are.
    if (!ready_)
        return;
    // Cleared before the work, so each successful init allows one run; a second call returns
    // without touching the results.
    ready_ = false;

    // The base decides the statuses below; a result that the test itself
    // marks FAILED while it runs keeps that mark.
    for (tfw::Result& result : resultGroup_.results())
        result.setStatus(tfw::OK);

    try {
        // Ends with the try block, so appTerminate below runs with the former flag in force and
        // not under the cancel that may have stopped the run.
        const CancelScope scope(cancelled_);
        if (GraphicsContext* context = graphicsContext())
            context->makeCurrent();
        // Cancelled since the set-up ended: the run does not start.
        throwIfCancelled();
        appRun();
    } catch (const Cancelled&) {
        // A step of the run saw the cancel: the results say CANCELLED below.
    } catch (...) {
        errorText_ = currentErrorText();
    }
    // Must come before the statuses are settled, because an error in appTerminate also lands in
    // errorText_ and then fails the results.
    terminateQuietly();

    std::vector<tfw::Result>& results = resultGroup_.results();
    // Bounded by both counts: a result without a context is left alone, and a missing result is
    // not read.
    for (std::uint32_t i = 0; i < contextCount_ && i < results.size(); ++i) {
        tfw::Result& result = results[i];
        result.setResultId(descriptor_.testId());
        result.setTestId(descriptor_.testId());
        // JSON has no form for NaN or infinity, so such a score becomes 0. If the run did not
        // complete, the -1 set below replaces it.
        if (!std::isfinite(result.score()))
            result.setScore(0.0);
        // The order sets what wins: an exception fails each result, then a FAILED mark made by the
        // test keeps its own text, then comes a cancel, and OK is left for the rest. A result
        // marked FAILED before a cancel therefore stays FAILED.
        if (!errorText_.empty()) {
            result.setStatus(tfw::FAILED);
            result.setErrorString(errorText_);
        } else if (result.status() == tfw::FAILED) {
            log(zo::log::kError, zo::format::str("[ctx%s] failed: %s", i, result.errorString()));
        } else if (isCancelled()) {
            result.setStatus(tfw::CANCELLED);
            result.setErrorString(Cancelled::text());
        } else {
            result.setStatus(tfw::OK);
            log(zo::log::kInfo,
                zo::format::str("[ctx%s] device: %s", i, result.computeResult().deviceName()));
            log(zo::log::kInfo, zo::format::str("[ctx%s] result: %s %s", i, result.score(), result.unit()));
        }
        // What a run that did not complete measured is no score: its frames
        // or rate up to the stop would read as one.
        if (result.status() != tfw::OK)
            result.setScore(kNoScore);
    }
    writeResultJson();
}

// Marks only results that exist; on an empty group it writes a text without any, which is why
// failUnstarted adds one first.
void TestBaseCL::failAll(const std::string& text)
{
    for (tfw::Result& result : resultGroup_.results()) {
        result.setStatus(tfw::FAILED);
        result.setErrorString(text);
        result.setScore(kNoScore);
    }
    writeResultJson();
}

// For a test that fails before init has filled the group. If results already exist, they are
// marked and none is added.
void TestBaseCL::failUnstarted(const std::string& text)
{
    if (resultGroup_.results().empty()) {
        const std::string id = descriptorTestId();
        resultGroup_.addResult(tfw::failedResult(id.empty() ? testId() : id, text));
    }
    failAll(text);
}

// result() returns this stored text and not the live group, so a change to the results stays
// unseen until this is called again.
void TestBaseCL::writeResultJson()
{
    resultJson_ = resultGroup_.toJsonString();
}

std::string TestBaseCL::timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 2 prints as "03". Zero padding
    // with the largest unit first makes the texts sort by local time.
    std::snprintf(text, sizeof(text), "%d-%02d-%02d-%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The caller owns the presenter. It receives noGraphics_ as it stands now, so call this after init
// has looked for a graphics context, for example from appInitialize.
std::unique_ptr<gl::ScreenRenderer> TestBaseCL::createPresenter(bool dump) const
{
    std::unique_ptr<gl::ScreenRenderer> presenter(new gl::ScreenRenderer);
    presenter->setup(descriptor_.testId(), descriptor_.env().writePath(), dump, noGraphics_);
    return presenter;
}

std::unique_ptr<gl::ScreenRenderer>
TestBaseCL::createPresenter(std::int32_t tileWidth, std::int32_t tileHeight, std::int32_t tilesAcross,
                            std::int32_t tilesDown, std::uint32_t pixelFormat, std::uint32_t pixelType,
                            bool dump) const
{
    std::unique_ptr<gl::ScreenRenderer> presenter = createPresenter(dump);
    presenter->init(tileWidth, tileHeight, tilesAcross, tilesDown, pixelFormat, pixelType);
    return presenter;
}

// Before init has read the descriptor, descriptor_ gives no id, so the configuration is parsed
// into a local object and the members stay untouched. A parse failure is not reported here;
// failUnstarted turns to testId() when the id comes back empty.
std::string TestBaseCL::descriptorTestId() const
{
    if (!descriptor_.testId().empty())
        return descriptor_.testId();
    tfw::Descriptor fresh;
    tfw::fromJsonString(config(), fresh);
    return fresh.testId();
}

// The total comes last and carries no label, unlike the compute time above it.
void TestBaseCL::logRunTimes(std::int32_t frames, std::int64_t computeMs, std::int64_t totalMs)
{
    log(zo::log::kInfo, zo::format::str("iterCount: %s", frames));
    log(zo::log::kInfo, zo::format::str("%s sec - cl compute", runSeconds(computeMs)));
    log(zo::log::kInfo, zo::format::str("%s sec", runSeconds(totalMs)));
}

void TestBaseCL::logRunTimes(std::int32_t frames, std::int64_t computeMs, std::int64_t readMs,
                             std::int64_t renderMs, std::int64_t totalMs)
{
    log(zo::log::kInfo, zo::format::str("iterCount: %s", frames));
    log(zo::log::kInfo, zo::format::str("%s sec - cl compute", runSeconds(computeMs)));
    log(zo::log::kInfo, zo::format::str("%s sec - cl read", runSeconds(readMs)));
    log(zo::log::kInfo, zo::format::str("%s sec - gl render", runSeconds(renderMs)));
    log(zo::log::kInfo, zo::format::str("%s sec", runSeconds(totalMs)));
}

// Returns true when the buffers differ, that is, on failure. It visits every step-th element from
// start up to, but not including, end: start 0, end 10 and step 4 compare elements 0, 4 and 8.
bool TestBaseCL::verifyFloats(const float* a, const float* b, std::int32_t end, std::int32_t start,
                              std::int32_t step)
{
    // A step of 0 would never reach end, and a negative one would walk backwards out of the
    // buffers.
    if (step < 1)
        step = 1;
    std::int64_t count = 0;
    double sum = 0.0;
    // The 64-bit index cannot overflow when step is added near the top of the 32-bit range.
    for (std::int64_t index = start; index < end; index += step) {
        const double d = std::fabs(double(a[index]) - double(b[index]));
        // A difference equal to epsilon_ still passes, and only those above it enter the count and
        // the sum.
        if (d > double(epsilon_)) {
            ++count;
            sum += d;
        }
    }
    double average = 0.0;
    if (sum != 0.0) {
        const std::int32_t divisor = end / step;
        average = divisor != 0 ? sum / divisor : sum;
    }

    log(zo::log::kInfo, zo::format::str("verification error count: %s", count));
    report_ << "verification error count: " << count << "\n";
    if (count > 0) {
        const std::string text = toFixedString(float(average), 8, 7, ' ');
        log(zo::log::kInfo, "verification failed");
        log(zo::log::kInfo, zo::format::str("avg diff: %s", text));
        report_ << "verification failed\n"
                << "avg diff: " << text << "\n";
        return true;
    }
    log(zo::log::kInfo, "verification passed");
    report_ << "verification passed\n";
    return false;
}

// Counts exact mismatches without a tolerance; true means failure, as in verifyFloats. The outcome
// goes to the log but not to report_.
bool TestBaseCL::verifyBytes(const std::uint8_t* a, const std::uint8_t* b, std::int32_t end,
                             std::int32_t start, std::int32_t step)
{
    if (step < 1)
        step = 1;
    std::int64_t count = 0;
    for (std::int64_t index = start; index < end; index += step) {
        if (a[index] != b[index])
            ++count;
    }
    log(zo::log::kInfo, zo::format::str("verification error count: %s", count));
    log(zo::log::kInfo, count > 0 ? "verification failed" : "verification passed");
    return count > 0;
}

} // namespace qx
