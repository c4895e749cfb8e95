// The plug-in files as the application loads them: each exports only its
// factory, which returns a new test object with its id and interface
// version 5; the diagnostic plug-in does not bring in the result-service
// client. This executable links neither the framework nor the client.

#include <testfw/testbase.h>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Plugin {
    const char* file;
    const char* testId;
};

// Test names in CTest show the case name.
void PrintTo(const Plugin& c, std::ostream* os)
{
    *os << c.testId;
}

const Plugin kPlugins[] = {{HASHMINER_PLUGIN, "ocl_hashminer"},
                           {SELFCHECK_PLUGIN, "ocl_selfcheck"},
                           {FACEFINDER_PLUGIN, "ocl_facefinder"},
                           {MOTIONFIELD_PLUGIN, "ocl_motionfield"},
                           {VIDEOFILTER_PLUGIN, "ocl_videofilter"},
                           {PATHTRACER_PLUGIN, "ocl_pathtracer"}};

void* load(const char* file)
{
    void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(nullptr, module) << dlerror();
    return module;
}

bool clientLoaded()
{
    for (const char* name : {"libwirebox.so", "libwirebox_d.so"}) {
        if (void* module = dlopen(name, RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(module);
            return true;
        }
    }
    return false;
}

class PluginFactoryTest : public ::testing::TestWithParam<Plugin> {};

TEST_P(PluginFactoryTest, EachCallMakesANewTestWithItsId)
{
    void* module = load(GetParam().file);
    ASSERT_NE(nullptr, module);
    const std::string name = std::string(tfw::kFactoryPrefix) + GetParam().testId;
    auto factory = reinterpret_cast<TestFactoryFunction>(dlsym(module, name.c_str()));
    ASSERT_NE(nullptr, factory) << name;

    const TestFactoryResult first = factory();
    const TestFactoryResult second = factory();
    ASSERT_NE(nullptr, first.test);
    ASSERT_NE(nullptr, second.test);
    EXPECT_NE(first.test, second.test);
    EXPECT_EQ(5, first.apiVersion);
    EXPECT_EQ(5, second.apiVersion);
    EXPECT_EQ(GetParam().testId, first.test->testId());
    EXPECT_EQ(0.0f, first.test->progress());
    EXPECT_FALSE(first.test->isCancelled());
    delete first.test;
    delete second.test;
}

TEST_P(PluginFactoryTest, ExportsNothingButTheFactory)
{
    void* module = load(GetParam().file);
    ASSERT_NE(nullptr, module);
    // Framework functions compiled into every plug-in stay private to it.
    for (const char* symbol : {"_ZN2qx5Paths8instanceEv", "_ZN2qx10TestBaseCL4initEv",
                               "_ZN2qx2cl15isLibraryLoadedEv", "_ZN3tfw12Serializable12toJsonStringEb",
                               "_ZN2qx3PNG4loadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEb"})
        EXPECT_EQ(nullptr, dlsym(module, symbol)) << symbol;
}

INSTANTIATE_TEST_SUITE_P(PluginFiles, PluginFactoryTest, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<Plugin>& info) { return info.param.testId; });

TEST(PluginDependencyTest, OnlyTheNetworkedPluginBringsTheServiceClient)
{
    ASSERT_FALSE(clientLoaded());
    ASSERT_NE(nullptr, load(SELFCHECK_PLUGIN));
    EXPECT_FALSE(clientLoaded()) << "the diagnostic plug-in must not link wirebox";
    ASSERT_NE(nullptr, load(HASHMINER_PLUGIN));
    EXPECT_TRUE(clientLoaded());
}

} // namespace
