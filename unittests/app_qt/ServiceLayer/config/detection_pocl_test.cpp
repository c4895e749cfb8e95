// Device-configuration detection on the real OpenCL implementation (the
// system's ICD loader with PoCL), built twice: with one CPU device
// (POCL_DEVICES=pthread) and with two identical ones ("pthread pthread").
// The ICD loader reads its environment once per process, hence one
// executable per device count (POCL_DEVICE_COUNT).

#include <qcltest/app_test_support.h>
#include "config_agreement.h"

#include "ServiceLayer/editions/CommunityApplicationConfig.h"
#include "ServiceLayer/gateways/ConcreteSystemInfoGateway.h"
#include "ServiceLayer/config/ConfigurationDetection.h"

#include <qx/cl/errors.h>
#include <platform/sysinfo/linux_records.h>
#include <sysinf/properties.h>

#include <QLocale>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs detection on a real OpenCL driver and checks the result against the driver's own device
// queries, the plug-in side and the keys that a collection writes into the store. Names and
// versions depend on the installation, so the expected text is built at run time. The gateway
// tests collect a store from a chosen machine and read its configuration, identity and device-name
// keys. Their folders, config and machine objects are declared before the collection and stay
// alive until the test ends.
TEST(DetectionPoclTest, ApplicationAndPluginAgree)
{
    sysinf::Properties store;
    store.setString("api/gl/features/GL_VERSION", "4.5 (Core Profile) Mesa 22.3.6");
    const std::vector<tfw::Configuration> list = ConfigurationDetection::openCLConfigurations(store);

    const std::vector<qx::cl::ConfigInfo> entries = qx::cl::getConfigs();
    ASSERT_FALSE(entries.empty());
    // The first device stands for both when there are two, because they are identical: one vendor,
    // name and version serve all expected lines.
    const cl_device_id device = entries[0].devices[0];
    const std::string vendor = qx::cl::getDeviceInfoString(device, CL_DEVICE_VENDOR);
    const std::string name = qx::cl::getDeviceInfoString(device, CL_DEVICE_NAME);
    // The -1 values are placeholders that parseVersion replaces with the version the driver
    // reports.
    tfw::ApiDefinition version(tfw::ApiDefinition::CL, -1, -1);
    version.parseVersion(qx::cl::getDeviceInfoString(device, CL_DEVICE_VERSION));

    std::vector<std::string> expected = {vendor + ": " + name + "|CPU|single_context"};
    // Two devices give four configurations: both singles, the (x2) group for equal names, and the
    // joined group. The joined group is typed CPU-iGPU although no GPU takes part.
    if (POCL_DEVICE_COUNT == 2) {
        expected.push_back(vendor + ": " + name + "|CPU|single_context");
        expected.push_back(vendor + ": " + name + " (x2)|mGPU|");
        expected.push_back(vendor + ": " + name + " + " + name + "|CPU-iGPU|");
    }
    std::vector<std::string> actual;
    for (const tfw::Configuration& c : list) {
        std::string features;
        for (const std::string& f : c.features())
            features += f;
        actual.push_back(c.name() + "|" + c.type() + "|" + features);
        EXPECT_TRUE(c.isEnabled()) << c.name() << " " << c.status();
        // Asserted because the next lines index the GL definition at 0 and the CL definition at 1.
        ASSERT_EQ(c.apiDefinitions().size(), 2u);
        EXPECT_EQ(c.apiDefinitions()[0], tfw::ApiDefinition(tfw::ApiDefinition::GL, 4, 5));
        EXPECT_EQ(c.apiDefinitions()[1], version);
    }
    EXPECT_EQ(actual, expected);
    apptest::expectAgreement(list);
}

TEST(SystemInfoGatewayTest, FailedCollectionStillGetsConfigurationsAndIdentity)
{
    apptest::StandardFolders folders;
    CommunityApplicationConfig config;
    apptest::UnavailableMachine machine;
    const sysinf::CollectorSources sources = machine.sources(false);

    ::testing::internal::CaptureStdout(); // the record source's failure lines
    const sysinf::Properties store = ConcreteSystemInfoGateway(&config, sources).collect();
    ::testing::internal::GetCapturedStdout();

    // The failed collection leaves this value in the store, while the configuration and identity
    // keys checked below are written all the same.
    EXPECT_EQ(store.getString("wmi", ""), "ERROR");
    // Neither a model nor a renderer is known.
    EXPECT_EQ(store.getString("device/name", ""), "##");

    // Detection runs again on the finished store and serves as the reference for the keys that the
    // gateway wrote.
    const std::vector<tfw::Configuration> list = ConfigurationDetection::openCLConfigurations(store);
    ASSERT_EQ(list.size(), POCL_DEVICE_COUNT == 2 ? 4u : 1u);
    // The pointer has to be known as non-null before the next line reads its type.
    ASSERT_NE(store.find("api/cl/configuration_count"), nullptr);
    EXPECT_EQ(store.find("api/cl/configuration_count")->type(), "long");
    EXPECT_EQ(store.getString("api/cl/configuration_count", ""), std::to_string(list.size()));
    int keysBelow = 0;
    // The trailing slash keeps configuration_count out of the walk. Each configuration has two
    // keys, name and type, so four configurations give 8.
    for (auto it = store.iterate("api/cl/configurations/"); !it.atEnd(); it.next())
        ++keysBelow;
    EXPECT_EQ(keysBelow, static_cast<int>(2 * list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string prefix = "api/cl/configurations/" + std::to_string(i) + "/";
        EXPECT_EQ(store.getString(prefix + "name", "?"), list[i].name());
        EXPECT_EQ(store.getString(prefix + "type", "?"), list[i].type());
    }

    EXPECT_EQ(store.getString("is_corporate", ""), "0");
    EXPECT_EQ(store.find("is_corporate")->type(), "bool");
    EXPECT_EQ(store.getString("appinfo/benchmark_id", ""), "quintor_cl");
    EXPECT_EQ(store.getString("appinfo/version", ""), "1.5.8");
    EXPECT_EQ(store.getString("appinfo/platform", ""), "windows");
    EXPECT_EQ(store.getString("appinfo/storename", ""), config.storeName());
    EXPECT_EQ(store.getString("appinfo/installername", ""), config.storeName());
    EXPECT_EQ(store.getString("appinfo/packagename", ""), config.bundleId());
    EXPECT_EQ(store.getString("appinfo/locale", ""), QLocale::system().name().toStdString());

    // The offline edition differs only in its edition key.
    ApplicationConfig offline;
    ::testing::internal::CaptureStdout();
    // The same sources are collected again, so the change of is_corporate from 0 to 1 comes from
    // the config object alone.
    const sysinf::Properties offlineStore = ConcreteSystemInfoGateway(&offline, sources).collect();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(offlineStore.getString("is_corporate", ""), "1");
    EXPECT_EQ(offlineStore.getString("appinfo/benchmark_id", ""), "quintor_cl");
}

TEST(SystemInfoGatewayTest, CollectedDeviceNameIsKept)
{
    apptest::StandardFolders folders;
    CommunityApplicationConfig config;
    platform::LinuxRecordSource records(std::string(QCL_PLATFORM_FIXTURES) + "/laptop");
    sysinf::CollectorSources sources;
    // The sources hold a plain pointer, so records has to outlive the collect call below.
    sources.records = &records;
    sources.openGL = false;
    sources.openCL = false;
    const sysinf::Properties store = ConcreteSystemInfoGateway(&config, sources).collect();
    const std::string name = store.getString("device/name", "");
    EXPECT_FALSE(name.empty());
    // A name made from the renderer starts with '#', a collected one must not. For an empty name,
    // index 0 yields the null character, so the line is well defined even after the check above
    // has failed.
    EXPECT_NE(name[0], '#');
    EXPECT_TRUE(store.has("battery/level")); // the laptop fixture has one
}

TEST(SystemInfoGatewayTest, EmptyDeviceNameTakesTheRenderer)
{
    // The skip leaves the test at once, before standard output is captured.
    if (qgetenv("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display for the OpenGL facts";
    apptest::StandardFolders folders;
    ApplicationConfig config;
    apptest::NamelessMachine machine;
    const sysinf::CollectorSources sources = machine.sources(true);
    ::testing::internal::CaptureStdout();
    const sysinf::Properties store = ConcreteSystemInfoGateway(&config, sources).collect();
    ::testing::internal::GetCapturedStdout();
    const std::string renderer = store.getString("api/gl/features/GL_RENDERER", "");
    if (renderer.empty())
        GTEST_SKIP() << "no OpenGL renderer on this display";
    // The renderer stands between two marks. The same form without model and renderer is the "##"
    // expected from the unavailable machine.
    EXPECT_EQ(store.getString("device/name", ""), "#" + renderer + "#");
}

} // namespace

TEST(SystemInfoGatewayTest, TheListDetectedByACollectionIsTheOneInTheStore)
{
    apptest::StandardFolders folders;
    CommunityApplicationConfig config;
    apptest::UnavailableMachine machine;
    // The gateway is a named object here, because the list is read back from the object that ran
    // the collection.
    ConcreteSystemInfoGateway gateway(&config, machine.sources(false));
    // Constructing the gateway detects nothing; the list is filled by collect.
    EXPECT_TRUE(gateway.openCLConfigurations().empty());

    ::testing::internal::CaptureStdout(); // the record source's failure lines
    const sysinf::Properties store = gateway.collect();
    ::testing::internal::GetCapturedStdout();

    const std::vector<tfw::Configuration> list = gateway.openCLConfigurations();
    ASSERT_EQ(list.size(), POCL_DEVICE_COUNT == 2 ? 4u : 1u);
    EXPECT_EQ(store.getString("api/cl/configuration_count", ""), std::to_string(list.size()));
    // Index i in the store has to mean the same configuration as index i in the gateway's list, so
    // order is checked as well as content.
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string prefix = "api/cl/configurations/" + std::to_string(i) + "/";
        EXPECT_EQ(store.getString(prefix + "name", "?"), list[i].name());
        EXPECT_EQ(store.getString(prefix + "type", "?"), list[i].type());
        EXPECT_TRUE(list[i].isEnabled()) << list[i].name();
    }
}
