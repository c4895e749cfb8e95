// Small test plug-ins for the plug-in host's cases that the real plug-ins
// cannot show (another interface version, no object, a duplicate factory, a
// missing dependency, odd file names). Built several times from this source:
//   FAKE_ID          its own factory: create_test_<FAKE_ID>
//   FAKE_TAG         the text its tests report, naming the build
//   FAKE_API         the interface version of its own factory (default 5)
//   FAKE_NULL        its own factory returns no object
//   FAKE_DUPLICATE   also exports create_test_testexec_dup
//   FAKE_SHADOWED    also exports create_test_testexec_shadowed, which the
//                    test program exports as well
//   FAKE_DEPENDENCY  calls into a library that is not installed
// Every build has a global of the same name, exported, that its tests count
// their runs in: loaded with their own symbols, the builds keep it apart.
//
// The test's behaviour comes from the descriptor's raw_config "mode":
// "quick" (default), "block" (runs until cancelled), "initblock" (loads
// until cancelled, then ends its init as CANCELLED), "initfail",
// "initthrow", "runthrow", "badjson", "noresults". Like the framework's test
// base, init and run make a lent graphics context current.

#include <qcltest/wait.h>
#include <testfw/testbase.h>
#include <tfw/descriptor.h>
#include <tfw/result.h>

#include <zo/format.h>
#include <zo/log.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>

#ifndef FAKE_API
#define FAKE_API 5
#endif

#define FAKE_STRINGIFY2(x) #x
#define FAKE_STRINGIFY(x) FAKE_STRINGIFY2(x)
#define FAKE_CONCAT2(a, b) a##b
#define FAKE_CONCAT(a, b) FAKE_CONCAT2(a, b)

extern "C" {
__attribute__((visibility("default"))) int testexec_engine_global = 0;
}

#ifdef FAKE_DEPENDENCY
extern "C" int testexec_missing_dependency_value();
#endif

namespace {

const char* const kTag = FAKE_STRINGIFY(FAKE_TAG);

class FakeTest : public tfw::TestBase {
public:
    ~FakeTest() override
    {
        zo::log::Logger::log(zo::log::kInfo, zo::format::str("fake test destroyed: %s", kTag));
    }

    bool init() override
    {
        if (GraphicsContext* context = graphicsContext())
            context->makeCurrent();
        tfw::Descriptor descriptor;
        descriptor.fromJsonString(config());
        testId_ = descriptor.testId();
        mode_ = descriptor.rawConfigString("mode", "quick");
        if (mode_ == "initthrow")
            throw std::runtime_error("fake init threw");
        if (mode_ == "initfail") {
            status_ = tfw::FAILED;
            error_ = "fake init failed";
            return false;
        }
        if (mode_ == "initblock") {
            progress_.store(0.25f);
            if (!qcltest::waitFor([this] { return isCancelled(); }, std::chrono::seconds(10)))
                return true;
            status_ = tfw::CANCELLED;
            error_ = "Test cancelled";
            return false;
        }
        return true;
    }

    void run() override
    {
        if (GraphicsContext* context = graphicsContext())
            context->makeCurrent();
#ifdef FAKE_DEPENDENCY
        testexec_engine_global += testexec_missing_dependency_value();
#endif
        ++testexec_engine_global;
        if (mode_ == "runthrow")
            throw std::runtime_error("fake run threw");
        if (mode_ == "block") {
            progress_.store(0.5f);
            // Waits for the host's cancel; a host that never cancels gets a
            // FAILED result after a few seconds instead of a hanging test.
            status_ = qcltest::waitFor([this] { return isCancelled(); }, std::chrono::seconds(10))
                          ? tfw::CANCELLED
                          : tfw::FAILED;
            error_ = zo::format::str("onCancel:%s", onCancelCalls_.load());
            return;
        }
        status_ = tfw::OK;
        score_ = testexec_engine_global;
    }

    std::string result() override
    {
        if (mode_ == "badjson")
            return "{not json";
        tfw::ResultGroup group;
        group.setConfiguration(std::string("fake ") + kTag);
        if (mode_ != "noresults") {
            tfw::Result result;
            result.setTestId(testId_);
            result.setResultId(testId_);
            result.setStatus(status_);
            result.setErrorString(error_);
            result.setScore(score_);
            result.setUnit(kTag);
            group.addResult(result);
        }
        group.flags().push_back(graphicsContext() ? "graphics:yes" : "graphics:no");
        return group.toJsonString(false);
    }

    float progress() override
    {
        return progress_.load();
    }
    void onCancel() override
    {
        ++onCancelCalls_;
    }

private:
    std::string mode_ = "quick";
    tfw::ResultStatus status_ = tfw::FAILED;
    std::string error_;
    double score_ = -1.0;
    std::atomic<float> progress_{0.0f};
    std::atomic<int> onCancelCalls_{0};
};

[[maybe_unused]] TestFactoryResult makeTest(const char* id, std::int32_t version)
{
    tfw::TestBase* test = new FakeTest;
    test->setTestId(id);
    return TestFactoryResult{test, version};
}

} // namespace

#ifdef FAKE_NULL
TFW_FACTORY_EXPORT TestFactoryResult FAKE_CONCAT(create_test_, FAKE_ID)()
{
    return TestFactoryResult{nullptr, tfw::kTestApiVersion};
}
#else
TFW_FACTORY_EXPORT TestFactoryResult FAKE_CONCAT(create_test_, FAKE_ID)()
{
    return makeTest(FAKE_STRINGIFY(FAKE_ID), FAKE_API);
}
#endif

#ifdef FAKE_DUPLICATE
TFW_FACTORY_EXPORT TestFactoryResult create_test_testexec_dup()
{
    return makeTest("testexec_dup", tfw::kTestApiVersion);
}
#endif

#ifdef FAKE_SHADOWED
TFW_FACTORY_EXPORT TestFactoryResult create_test_testexec_shadowed()
{
    return makeTest("testexec_shadowed", tfw::kTestApiVersion);
}
#endif
