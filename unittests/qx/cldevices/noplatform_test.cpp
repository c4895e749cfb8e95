// The system's ICD loader with no vendor to load (OCL_ICD_VENDORS names an
// empty folder): the library loads, but there is no platform.

#include <qx/cl/configs.h>
#include <qx/cl/loader.h>

#include <gtest/gtest.h>

namespace {

TEST(NoPlatformTest, EmptyListAndNoContexts)
{
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(qx::cl::getConfigs().empty());
    EXPECT_EQ(qx::cl::getConfig(0, true, false, false, false), nullptr);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(qx::cl::isLibraryLoaded());
    EXPECT_EQ(printed.rfind("[clew] OpenCL loaded from: libOpenCL.so.1\n", 0), 0u) << printed;
}

} // namespace
