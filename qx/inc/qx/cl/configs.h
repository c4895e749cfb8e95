#pragma once
// The device-configuration list: every OpenCL device on its own, then per
// platform its groups of identically named devices ("mGPU") and its group of
// devices sharing memory with the host ("CPU-iGPU"). The application and
// every plug-in compile this one implementation, so that a position in the
// list names the same device set on both sides.
//
// Rules that decide positions and device sets:
// - platforms as clGetPlatformIDs returns them, devices of type
//   CL_DEVICE_TYPE_ALL as clGetDeviceIDs returns them;
// - no OpenCL library, no platform: an empty list; a platform without
//   devices is skipped;
// - singles first (every device of every platform), then the groups; groups
//   only for platforms with more than one device; per platform the "mGPU"
//   groups (same normalised name, at least two devices) in ascending byte
//   order of the name, then the "CPU-iGPU" group (all devices reporting
//   CL_DEVICE_HOST_UNIFIED_MEMORY, at least two; a device that cannot answer
//   the query does not share memory);
// - disabled configurations keep their position; a group is disabled when
//   any member is, and carries the status of its last disabled member.
//
// Status texts of one device, tested in this order, the last match winning:
// "STATUS_INTEL_ON_AMD" (vendor contains "GenuineIntel" and the platform
// vendor contains "Advanced Micro Devices"), "STATUS_OCL10" (version
// contains "OpenCL 1.0"), "STATUS_OCL_OLDDRIVER" (upper-cased vendor lacks
// "NVIDIA" and version contains "OpenCL 1.1").
//
// A platform whose device list or device queries fail is skipped with a
// warning (its position in clGetPlatformIDs' answer stays its platform
// index). Any other failing OpenCL query throws qx::cl::Exception (logged
// with the position "unknown", 0); the enumeration is then abandoned.

#include <qx/cl/context.h>
#include <qx/cl/opencl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qx {
namespace cl {

// The working record of one configuration while the list is built.
struct configTemplate {
    std::string name;   // the device name, finally the display name
    std::string vendor; // CL_DEVICE_VENDOR (empty for "mGPU" groups)
    std::string type;   // "CPU", "iGPU", "dGPU", "ACC", "", "mGPU" or "CPU-iGPU"
    bool enabled = false;
    std::string status;
    std::int32_t platformIndex = -1;
    cl_platform_id platform = nullptr;
    std::vector<cl_device_id> devices;
    // CL_DEVICE_VERSION of the member that gives the configuration its API
    // version: the device itself, the first member of an "mGPU" group, the
    // last member of a "CPU-iGPU" group.
    std::string version;
};

// One configuration as the enumeration returns it.
struct ConfigInfo {
    std::string name;
    std::string type;
    bool enabled = false;
    std::string status;
    // For the application's configuration records:
    std::string version; // see configTemplate::version
    std::int32_t platformIndex = -1;
    std::vector<cl_device_id> devices; // one for a single-device configuration
};

using ContextList = std::vector<Context*>;

// Deletes every context of a list, then the list: the owner of what
// getConfig returns.
struct ContextListDeleter {
    void operator()(ContextList* list) const
    {
        for (Context* context : *list)
            delete context;
        delete list;
    }
};
using OwnedContextList = std::unique_ptr<ContextList, ContextListDeleter>;

// The whole list. When index is a position in it, a new list with one new
// Context per device of that configuration is stored through contexts (the
// caller owns the list and every Context); otherwise *contexts is untouched.
std::vector<ConfigInfo> enumerateConfigs(int index, bool fastmath, bool halfmath, bool nativemath,
                                         bool interop, ContextList** contexts);

// The contexts of the configuration at index, or null when there is none.
ContextList* getConfig(int index, bool fastmath, bool halfmath, bool nativemath, bool interop);

// The list without contexts.
std::vector<ConfigInfo> getConfigs();
std::vector<std::string> getConfigNames();

// Creates one Context for devices and appends it. With interop the GL
// sharing properties of the OpenGL context current on the calling thread
// are added (CL_GL_CONTEXT_KHR, CL_GLX_DISPLAY_KHR).
void addContext(ContextList* contexts, cl_platform_id platform, std::vector<cl_device_id> devices,
                std::vector<cl_context_properties> properties, int configIndex, int platformIndex,
                int deviceIndex, bool fastmath, bool halfmath, bool nativemath, bool interop);

} // namespace cl
} // namespace qx
