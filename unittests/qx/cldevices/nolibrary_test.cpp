// No usable OpenCL library: both names the loader tries resolve to a
// library without clGetDeviceInfo, as on a machine without an OpenCL driver.

#include <qx/cl/configs.h>
#include <qx/cl/loader.h>

#include <gtest/gtest.h>

namespace {

TEST(NoLibraryTest, EmptyListAndEveryEnumerationSearchesAgain)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(qx::cl::getConfigs().empty());
        EXPECT_EQ(qx::cl::getConfig(0, true, false, false, false), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "[clew] Could not load OpenCL\n[clew] Could not load OpenCL\n");
        EXPECT_FALSE(qx::cl::isLibraryLoaded());
    }
}

} // namespace
