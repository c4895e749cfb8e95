// Without a usable OpenCL library (both names the loader tries resolve to a
// library that lacks an entry point): no configuration, and the store still
// gets its configuration count.

#include <qcltest/app_test_support.h>

#include "ServiceLayer/editions/CommunityApplicationConfig.h"
#include "ServiceLayer/gateways/ConcreteSystemInfoGateway.h"
#include "ServiceLayer/config/ConfigurationDetection.h"

#include <sysinf/properties.h>

#include <gtest/gtest.h>

namespace {

TEST(DetectionNoOpenCLTest, EmptyListAndCountZero)
{
    ::testing::internal::CaptureStdout(); // the loader's lines
    EXPECT_TRUE(ConfigurationDetection::openCLConfigurations(sysinf::Properties()).empty());

    apptest::StandardFolders folders;
    CommunityApplicationConfig config;
    apptest::UnavailableMachine machine;
    const sysinf::Properties store = ConcreteSystemInfoGateway(&config, machine.sources(false)).collect();
    ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(store.getString("api/cl/configuration_count", ""), "0");
    EXPECT_TRUE(store.iterate("api/cl/configurations").atEnd());
    EXPECT_EQ(store.getString("appinfo/benchmark_id", ""), "quintor_cl");
}

} // namespace
