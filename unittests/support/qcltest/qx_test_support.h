#pragma once
// Helpers of the framework tests: a temporary folder that cleans up after
// itself and access to the OpenCL devices of the machine (PoCL here).

#include <qx/cl/context.h>
#include <qx/cl/loader.h>

#include <zo/log.h>

#include <gtest/gtest.h>
#include <qcltest/given_up_work.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <qcltest/tempdir.h>

#include <memory>
#include <string>
#include <vector>

namespace fwtest {

using TempDir = qcltest::TempDir;

// The first OpenCL platform with devices; empty when OpenCL is missing.
struct ClPlatform {
    cl_platform_id platform = nullptr;
    std::vector<cl_device_id> devices;
};

inline const ClPlatform& clPlatform()
{
    static const ClPlatform found = [] {
        ClPlatform result;
        if (qx::cl::loadLibrary(nullptr, nullptr) != 0)
            return result;
        cl_uint platformCount = 0;
        if (qx::cl::clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0)
            return result;
        std::vector<cl_platform_id> platforms(platformCount);
        qx::cl::clGetPlatformIDs(platformCount, platforms.data(), nullptr);
        for (cl_platform_id platform : platforms) {
            cl_uint count = 0;
            if (qx::cl::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &count) != CL_SUCCESS ||
                count == 0)
                continue;
            result.platform = platform;
            result.devices.resize(count);
            qx::cl::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, count, result.devices.data(), nullptr);
            break;
        }
        return result;
    }();
    return found;
}

// A created context over the first deviceCount devices, or null when the
// machine has fewer.
inline std::unique_ptr<qx::cl::Context> makeContext(size_t deviceCount)
{
    const ClPlatform& p = clPlatform();
    if (p.devices.size() < deviceCount)
        return nullptr;
    std::vector<cl_device_id> devices(p.devices.begin(), p.devices.begin() + long(deviceCount));
    std::unique_ptr<qx::cl::Context> context(new qx::cl::Context(p.platform, devices));
    context->create();
    return context;
}

inline cl_uint contextReferences(const qx::cl::Context& context)
{
    cl_uint count = 0;
    qx::cl::clGetContextInfo(context.handle, CL_CONTEXT_REFERENCE_COUNT, sizeof(count), &count, nullptr);
    return count;
}

// Index of the first captured line equal to text, or -1.
inline int lineIndex(const std::vector<std::string>& lines, const std::string& text, int from = 0)
{
    for (size_t i = size_t(from); i < lines.size(); ++i) {
        if (lines[i] == text)
            return int(i);
    }
    return -1;
}

} // namespace fwtest

#define REQUIRE_CONTEXT(var, count)                                                                          \
    std::unique_ptr<qx::cl::Context> var = fwtest::makeContext(count);                                       \
    ASSERT_TRUE(var) << "needs " << (count) << " OpenCL devices (POCL_DEVICES=\"pthread pthread\")"
