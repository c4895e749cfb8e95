// A minimal test plug-in for the contract tests. Built several times with
// its own PROBE_ID; every build has a global of the same name, which stays
// private to its plug-in.

#include <qx/cl/loader.h>
#include <testfw/testbase.h>

#include <string>

#ifndef PROBE_API_VERSION
#define PROBE_API_VERSION 5
#endif

#define PROBE_STRINGIFY2(x) #x
#define PROBE_STRINGIFY(x) PROBE_STRINGIFY2(x)
#define PROBE_CONCAT2(a, b) a##b
#define PROBE_CONCAT(a, b) PROBE_CONCAT2(a, b)

int probeRuns = 0; // same name in every probe plug-in

namespace {

class ProbeTest : public tfw::TestBase {
public:
    // Counts its destruction in the int that the host passed as reserved
    // pointer C, so the host can see the virtual destructor run.
    ~ProbeTest() override
    {
        if (int* destroyed = static_cast<int*>(reservedPointerC_))
            ++*destroyed;
    }
    // A configuration text names an OpenCL library for this plug-in's own
    // loader to open.
    bool init() override
    {
        if (config().empty())
            return true;
        return qx::cl::loadLibrary(&config(), nullptr) == 0;
    }
    void run() override { ++probeRuns; }
    std::string result() override
    {
        return std::string("{\"id\":\"") + testId() + "\",\"runs\":" + std::to_string(probeRuns) +
               ",\"opencl\":" + (qx::cl::isLibraryLoaded() ? "true" : "false") +
               ",\"cancelled\":" + (isCancelled() ? "true" : "false") +
               ",\"onCancel\":" + std::to_string(onCancelCalls_) + "}";
    }
    void onCancel() override { ++onCancelCalls_; }

private:
    int onCancelCalls_ = 0;
};

} // namespace

#if PROBE_API_VERSION == 5
TFW_DEFINE_TEST_FACTORY(PROBE_ID, new ProbeTest)
#else
// A factory of another interface version, written out by hand.
TFW_FACTORY_EXPORT TestFactoryResult PROBE_CONCAT(create_test_, PROBE_ID)()
{
    tfw::TestBase* test = new ProbeTest;
    test->setTestId(PROBE_STRINGIFY(PROBE_ID));
    return TestFactoryResult{test, PROBE_API_VERSION};
}
#endif
