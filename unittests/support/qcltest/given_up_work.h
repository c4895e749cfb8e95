#pragma once
// A test program that stops tests during a build or a kernel compile ends
// with its static destructors; the work that those stops gave up ends
// first, so that the OpenCL implementation is never torn down under it.
// Included by the framework's and the plug-ins' test support.

#include <qx/cl/device_wait.h>

#include <gtest/gtest.h>

namespace qcltest {

class GivenUpWorkEnvironment : public ::testing::Environment {
public:
    void TearDown() override { qx::cl::waitForGivenUpWork(); }
};

inline ::testing::Environment* const kGivenUpWork =
    ::testing::AddGlobalTestEnvironment(new GivenUpWorkEnvironment);

} // namespace qcltest
