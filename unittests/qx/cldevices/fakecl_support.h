#pragma once
// Helpers for tests on the scripted OpenCL library. The scripted platforms
// and devices stand in for hardware and drivers that the test machine does
// not have (GPUs, several vendors, old OpenCL versions, failing drivers).

#include <fake_opencl.h>
#include <qx/cl/loader.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fakecl_test {

using json = nlohmann::json;

inline json device(const std::string& name, const std::string& vendor, cl_device_type type, bool unified,
                   const std::string& version = "OpenCL 1.2 driver")
{
    return json{{"info",
                 {{"CL_DEVICE_NAME", name},
                  {"CL_DEVICE_VENDOR", vendor},
                  {"CL_DEVICE_TYPE", type},
                  {"CL_DEVICE_VERSION", version},
                  {"CL_DEVICE_HOST_UNIFIED_MEMORY", unified}}}};
}

inline json platform(const std::string& vendor, const std::vector<json>& devices)
{
    return json{{"info", {{"CL_PLATFORM_VENDOR", vendor}, {"CL_PLATFORM_NAME", vendor + " platform"}}},
                {"devices", json(devices)}};
}

inline json topology(const std::vector<json>& platforms)
{
    return json{{"platforms", json(platforms)}};
}

// Opens the complete fake library through the loader with the given
// topology; each test starts from an unloaded loader.
class FakeOpenCLTest : public ::testing::Test {
protected:
    void SetUp() override { qx::cl::unloadLibrary(); }
    void TearDown() override { qx::cl::unloadLibrary(); }

    void use(const json& topology)
    {
        ASSERT_EQ(fakecl_set_topology_at(FAKECL_FULL, topology.dump().c_str()), 0) << lastError();
        if (!qx::cl::isLibraryLoaded()) {
            const std::string path = FAKECL_FULL;
            ::testing::internal::CaptureStdout();
            const int loaded = qx::cl::loadLibrary(&path, nullptr);
            ::testing::internal::GetCapturedStdout();
            ASSERT_EQ(loaded, 0);
        }
    }

    // Entry points called on the fake since the topology was set.
    static std::string calls()
    {
        auto function = reinterpret_cast<const char* (*)()>(fakecl_function_at(FAKECL_FULL, "fakecl_calls"));
        return function ? function() : "";
    }

    static void clearCalls()
    {
        auto function = reinterpret_cast<void (*)()>(fakecl_function_at(FAKECL_FULL, "fakecl_clear_calls"));
        if (function)
            function();
    }

    static int liveObjects()
    {
        auto function = reinterpret_cast<int (*)()>(fakecl_function_at(FAKECL_FULL, "fakecl_live_objects"));
        return function ? function() : -1;
    }

    static std::string lastError()
    {
        auto function =
            reinterpret_cast<const char* (*)()>(fakecl_function_at(FAKECL_FULL, "fakecl_last_error"));
        return function ? function() : "fake library not found";
    }
};

} // namespace fakecl_test
