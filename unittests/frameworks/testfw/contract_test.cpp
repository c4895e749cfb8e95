// The plug-in contract end to end: probe plug-ins built in this tree are
// loaded as the application loads test plug-ins (dlopen with RTLD_LOCAL,
// factory found with dlsym) and driven through tfw::TestBase.

#include <testfw/testbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>

namespace {

// The host side of a plug-in: its module and its factory.
struct Plugin {
    Plugin(const char* path, const std::string& testId)
    {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle)
            factory =
                reinterpret_cast<TestFactoryFunction>(dlsym(handle, (tfw::kFactoryPrefix + testId).c_str()));
    }
    void* handle = nullptr;
    TestFactoryFunction factory = nullptr;
};

// The application's graphics context, as far as a test can see it.
class HostGraphicsContext : public GraphicsContext {
public:
    bool makeCurrent() override { return true; }
    bool doneCurrent() override { return true; }
    bool swapBuffers() override { return true; }
    bool isAvailable() override { return false; }
    int majorVersion() override { return -1; }
    int minorVersion() override { return -1; }
    bool hasProfile(int) override { return false; }
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The probe's count of runs in its module, from its result text.
int runsOf(tfw::TestBase& test)
{
    const std::string result = test.result();
    const std::string key = "\"runs\":";
    const size_t at = result.find(key);
    return at == std::string::npos ? -1 : std::stoi(result.substr(at + key.size()));
}

TEST(ContractTest, FactoryReturnsVersion5AndTheTestIsDrivenThroughItsVirtualTable)
{
    Plugin plugin(PROBE_A, "probe_a");
    ASSERT_NE(plugin.handle, nullptr) << dlerror();
    ASSERT_NE(plugin.factory, nullptr);

    TestFactoryResult created = plugin.factory();
    ASSERT_NE(created.test, nullptr);
    EXPECT_EQ(created.apiVersion, 5);
    int destroyed = 0;
    created.test->setReservedPointerC(&destroyed);

    tfw::TestBase* test = created.test;
    EXPECT_EQ(test->testId(), "probe_a");
    EXPECT_EQ(test->progress(), 0.0f);
    EXPECT_TRUE(test->reservedFlag());
    EXPECT_FALSE(test->isCancelled());

    HostGraphicsContext graphics;
    test->setGraphicsContext(&graphics);
    EXPECT_EQ(test->graphicsContext(), &graphics);
    test->setConfig("");
    EXPECT_EQ(test->config(), "");
    EXPECT_TRUE(test->init());
    test->run();
    EXPECT_TRUE(contains(test->result(), "\"id\":\"probe_a\""));

    delete test; // the application owns it and destroys it through the virtual destructor
    EXPECT_EQ(destroyed, 1);
}

TEST(ContractTest, CancelWritesTheFlagAtByte32ThatThePluginReads)
{
    Plugin plugin(PROBE_A, "probe_a");
    ASSERT_NE(plugin.factory, nullptr);
    std::unique_ptr<tfw::TestBase> test(plugin.factory().test);

    const auto* bytes = reinterpret_cast<const unsigned char*>(test.get());
    EXPECT_EQ(bytes[32], 0);
    test->cancel(); // compiled into this side; the flag's position is the contract
    EXPECT_EQ(bytes[32], 1);

    test->run(); // cancelled before run: the test still runs and sees the flag
    const std::string result = test->result();
    EXPECT_TRUE(contains(result, "\"cancelled\":true")) << result;
    EXPECT_TRUE(contains(result, "\"onCancel\":1")) << result;
}

TEST(ContractTest, VersionMismatchDestroysTheObjectAtOnce)
{
    Plugin plugin(PROBE_OLD, "probe_old");
    ASSERT_NE(plugin.factory, nullptr);
    TestFactoryResult created = plugin.factory();
    ASSERT_NE(created.test, nullptr);
    EXPECT_EQ(created.apiVersion, 4);

    int destroyed = 0;
    created.test->setReservedPointerC(&destroyed);
    if (created.apiVersion != tfw::kTestApiVersion)
        delete created.test;
    EXPECT_EQ(destroyed, 1);
}

TEST(ContractTest, EachFactoryCallReturnsANewIndependentObject)
{
    Plugin plugin(PROBE_A, "probe_a");
    ASSERT_NE(plugin.factory, nullptr);
    std::unique_ptr<tfw::TestBase> first(plugin.factory().test);
    std::unique_ptr<tfw::TestBase> second(plugin.factory().test);
    EXPECT_NE(first.get(), second.get());
    first->cancel();
    EXPECT_FALSE(second->isCancelled());
    first.reset(); // the older object goes while the newer one lives
    EXPECT_EQ(second->testId(), "probe_a");
}

TEST(ContractTest, PluginsKeepTheirGlobalsAndTheirOpenCLTablesApart)
{
    Plugin a(PROBE_A, "probe_a");
    Plugin b(PROBE_B, "probe_b");
    ASSERT_NE(a.factory, nullptr);
    ASSERT_NE(b.factory, nullptr);

    // Only the factory is exported: not the shared global, not the
    // framework compiled into the plug-in, not another plug-in's factory.
    const char* hidden[] = {"probeRuns", "create_test_probe_b", "_ZN2qx2cl15isLibraryLoadedEv",
                            "_ZN2qx2cl16clGetPlatformIDsE", "clGetPlatformIDs"};
    for (const char* name : hidden)
        EXPECT_EQ(dlsym(a.handle, name), nullptr) << name;

    std::unique_ptr<tfw::TestBase> testA(a.factory().test);
    std::unique_ptr<tfw::TestBase> testB(b.factory().test);
    testA->setConfig(FAKECL_FULL); // plug-in A's loader opens an OpenCL library
    testB->setConfig("");
    ASSERT_TRUE(testA->init());
    ASSERT_TRUE(testB->init());
    const int runsA = runsOf(*testA);
    const int runsB = runsOf(*testB);
    testA->run();
    testA->run();
    testB->run();
    EXPECT_EQ(runsOf(*testA), runsA + 2);
    EXPECT_EQ(runsOf(*testB), runsB + 1);

    const std::string resultA = testA->result();
    const std::string resultB = testB->result();
    EXPECT_TRUE(contains(resultA, "\"opencl\":true")) << resultA;
    EXPECT_TRUE(contains(resultB, "\"opencl\":false")) << resultB;
}

} // namespace
