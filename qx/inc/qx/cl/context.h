#pragma once
// One OpenCL context over the devices of one configuration entry, with the
// switches derived from the test's options and the device's capabilities.

#include <qx/cl/opencl.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qx {
namespace cl {

class Context {
public:
    // Makes no OpenCL call. The property list becomes CL_CONTEXT_PLATFORM,
    // platform, the extra properties in their order, 0.
    Context(cl_platform_id platform, const std::vector<cl_device_id>& devices,
            const std::vector<cl_context_properties>& extraProperties);
    Context(cl_platform_id platform, const std::vector<cl_device_id>& devices);
    // Releases the OpenCL context when one was created; a failed release is
    // logged, never thrown.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Creates the OpenCL context and reads the read-write 2D and 3D image
    // formats. Throws Exception when OpenCL refuses.
    void create();

    std::uint32_t deviceCount;
    std::vector<cl_device_id> devices;
    std::vector<cl_context_properties> properties;
    cl_context handle = nullptr;
    cl_platform_id platform;
    // Format texts: order name + " + " + type name.
    std::set<std::string> imageFormats2D;
    std::set<std::string> imageFormats3D;
    bool fastMath = true;
    bool halfMath = false;
    bool nativeMath = false;
    bool interop = false;
    bool fullProfile = true;
    bool globalInt32BaseAtomics = false;
    bool localInt32BaseAtomics = false;
    bool globalInt32ExtendedAtomics = false;
    bool localInt32ExtendedAtomics = false;
    bool image3DWrites = false;
    bool glSharing = false;
    std::int32_t configIndex = -1;
    std::int32_t platformIndex = -1;
    std::int32_t deviceIndex = -1;
    std::string tag;
};

// The context's error callback: one severity-4 log line per report.
void CL_CALLBACK contextNotify(const char* errorInfo, const void* privateInfo, size_t privateInfoSize,
                               void* userData);

// OpenCL 1.1 names of channel orders and types, or "Unknown image channel
// order" / "Unknown image channel data type".
const char* imageChannelOrderName(cl_channel_order order);
const char* imageChannelTypeName(cl_channel_type type);

} // namespace cl
} // namespace qx
