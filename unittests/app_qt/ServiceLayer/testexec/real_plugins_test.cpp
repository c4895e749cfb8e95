// The real test plug-ins of this tree, loaded by the host from the build's
// plug-in folder and run on PoCL with their compiled-in descriptors, as the
// networked edition reads them, and the assembled data folder.

#include "host_support.h"

#include "ServiceLayer/editions/CommunityApplicationConfig.h"
#include "ServiceLayer/testexec/TestDataGateway.h"
#include "ServiceLayer/testexec/TestFwGateway.h"

#include <wirebox/services.h>

#include <zo/log.h>

#include <gtest/gtest.h>
#include <qcltest/wait.h>

#include <QTemporaryDir>

#include <dlfcn.h>

using namespace testexec;

namespace {

const char* const kRealPlugins[] = {"ocl_hashminer",   "ocl_selfcheck",   "ocl_facefinder",
                                    "ocl_motionfield", "ocl_videofilter", "ocl_pathtracer"};

std::string pluginFile(const std::string& id)
{
    return std::string(TESTEXEC_PLUGINS) + "/" + id + TESTEXEC_SUFFIX + ".so";
}

// Loads the build's plug-in folder once for the whole program.
void loadRealPlugins()
{
    static const bool loaded = [] {
        TestFwGateway().loadPlugins(TESTEXEC_PLUGINS);
        return true;
    }();
    (void)loaded;
}

class RealPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_writeDir.isValid());
        loadRealPlugins();
        // The networked tests open a result-service session, as in the
        // application, with the service's files in a temporary folder.
        wirebox::Services::instance().initialize(m_writeDir.path().toStdString(),
                                                 m_writeDir.path().toStdString(), wirebox::Proxy());
    }

    // The compiled-in descriptor with the environment the worker fills in.
    tfw::Descriptor descriptor(const std::string& testId, int iterations)
    {
        CommunityApplicationConfig config;
        TestDataGateway gateway(&config);
        tfw::Descriptor d = gateway.loadDescriptor(testId);
        d.env().setReadPath(std::string(TESTEXEC_DATA) + "/data/" + d.dataPrefix() + "/");
        d.env().setWritePath(m_writeDir.path().toStdString() + "/");
        d.env().compute().setConfigIndex(0);
        zo::JsonValue raw = d.rawConfig();
        raw["itercount"] = iterations;
        raw["warmup"] = false;
        // The optical-flow test's default host path takes many seconds per
        // 720p frame in a debug build; its buffer path does the same run.
        if (testId == "ocl_motionfield")
            raw["codePath"] = 1;
        d.setRawConfig(raw);
        return d;
    }

    QTemporaryDir m_writeDir;
};

} // namespace

TEST_F(RealPluginTest, EveryPluginIsLoadedWithItsOwnHiddenSymbols)
{
    for (const char* id : kRealPlugins) {
        SCOPED_TRACE(id);
        const std::string factory = std::string("create_test_") + id;
        void* handle = dlopen(pluginFile(id).c_str(), RTLD_LAZY | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr) << "not loaded by the host";
        EXPECT_NE(dlsym(handle, factory.c_str()), nullptr);
        // The framework compiled into the plug-in stays private to it.
        EXPECT_EQ(dlsym(handle, "_ZN2qx2cl15isLibraryLoadedEv"), nullptr);
        EXPECT_EQ(dlsym(handle, "_ZN2qx2cl10getConfigsEv"), nullptr);
        dlclose(handle);
        // Nothing of the plug-in is in the global scope, yet the host finds it.
        EXPECT_EQ(dlsym(RTLD_DEFAULT, factory.c_str()), nullptr);
        EXPECT_NE(findTestFactory(id), nullptr);
    }
}

// One case per plug-in, so that a slow or failing one names itself. Each
// has the program's time limit (300 s) to itself: with an empty kernel
// cache at a load average of 24 on eight cores the slowest, video
// processing, took 75 s, and all six 165 s together.
class RealPluginRunTest : public RealPluginTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RealPluginRunTest, RunsToOkResults)
{
    const std::string id = GetParam();
    TestFwGateway gateway;
    gateway.createTest(descriptor(id, 2), nullptr); // no graphics
    gateway.run();
    const tfw::ResultGroup group = gateway.resultGroup();
    ASSERT_FALSE(group.results().empty());
    for (const tfw::Result& r : group.results()) {
        EXPECT_EQ(r.testId(), id);
        EXPECT_EQ(r.status(), tfw::OK) << r.errorString();
        EXPECT_GE(r.score(), 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(EachPlugin, RealPluginRunTest, ::testing::ValuesIn(kRealPlugins),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST_F(RealPluginTest, CancelStopsARunningRealTest)
{
    TestFwGateway gateway;
    gateway.createTest(descriptor("ocl_hashminer", -1), nullptr); // runs until its time limit
    qcltest::BoundedThread worker([&] { gateway.run(); });
    EXPECT_TRUE(qcltest::waitFor([&] { return gateway.progress() > 0.0f; })) << "the test never ran";
    gateway.cancel();
    worker.join();
    const tfw::ResultGroup group = gateway.resultGroup();
    ASSERT_EQ(group.results().size(), 1u);
    EXPECT_EQ(group.results()[0].status(), tfw::CANCELLED);
    EXPECT_EQ(group.results()[0].errorString(), "Test cancelled");
}
