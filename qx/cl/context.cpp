/*
 * Builds an OpenCL context for a list of devices and gives readable names to image format codes.
 * Constructing a Context only records the devices and assembles the property list; create() makes
 * the native context and then collects the names of its 2D and 3D image formats, so handle and
 * both sets are of use only after it. Messages the OpenCL implementation sends about the context
 * go to the log as warnings.
 */
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>

#include <zo/format.h>
#include <zo/log.h>

namespace qx {
namespace cl {

namespace {

// Asks for the number of formats first, then for the list. Each format becomes a text such as
// "CL_RGBA + CL_UNORM_INT8"; the set sorts the texts and merges equal ones.
void readImageFormats(cl_context context, cl_mem_object_type type, std::set<std::string>& out)
{
    cl_uint count = 0;
    QX_CL_CHECK(clGetSupportedImageFormats(context, CL_MEM_READ_WRITE, type, 0, nullptr, &count));
    if (count == 0)
        return;
    std::vector<cl_image_format> formats(count);
    cl_uint filled = 0;
    // A failure here leaves the set as it is; the context itself is fine.
    if (!reportError(
            clGetSupportedImageFormats(context, CL_MEM_READ_WRITE, type, count, formats.data(), &filled),
            QX_SOURCE_FILE, __LINE__))
        return;
    // Without this cut, zeroed entries at the tail would enter the set under the two "Unknown"
    // texts.
    if (filled < count)
        formats.resize(filled);
    for (const cl_image_format& f : formats)
        out.insert(std::string(imageChannelOrderName(f.image_channel_order)) + " + " +
                   imageChannelTypeName(f.image_channel_data_type));
}

} // namespace

Context::Context(cl_platform_id platform, const std::vector<cl_device_id>& devices,
                 const std::vector<cl_context_properties>& extraProperties)
    : deviceCount(static_cast<std::uint32_t>(devices.size())), devices(devices), platform(platform)
{
    // Two entries for the platform pair and one for the closing 0: a single extra pair gives 2 + 3
    // = 5 entries. The extra properties must not bring a 0 terminator of their own, as it would
    // end the list early.
    properties.reserve(extraProperties.size() + 3);
    properties.push_back(CL_CONTEXT_PLATFORM);
    properties.push_back(reinterpret_cast<cl_context_properties>(platform));
    properties.insert(properties.end(), extraProperties.begin(), extraProperties.end());
    properties.push_back(0);
}

Context::Context(cl_platform_id platform, const std::vector<cl_device_id>& devices)
    : Context(platform, devices, std::vector<cl_context_properties>())
{
}

Context::~Context()
{
    // A failed release is only logged, since an exception leaving a destructor ends the program.
    if (handle)
        reportError(clReleaseContext(handle), QX_SOURCE_FILE, __LINE__);
}

void Context::create()
{
    cl_int status = CL_SUCCESS;
    handle = clCreateContext(properties.data(), deviceCount, devices.data(), contextNotify, nullptr, &status);
    QX_CL_CHECK(status);
    // The handle is already stored here, so the destructor releases the context even if reading
    // the formats throws.
    readImageFormats(handle, CL_MEM_OBJECT_IMAGE2D, imageFormats2D);
    readImageFormats(handle, CL_MEM_OBJECT_IMAGE3D, imageFormats3D);
}

// OpenCL may call this asynchronously, from a thread of the driver, so it must stay thread-safe.
void CL_CALLBACK contextNotify(const char* errorInfo, const void*, size_t, void*)
{
    zo::log::Logger::log(zo::log::kWarning,
                         zo::format::str("OpenCL implementation reports:\n%s", errorInfo ? errorInfo : ""));
}

const char* imageChannelOrderName(cl_channel_order order)
{
    static const char* const names[] = {"CL_R",    "CL_A",    "CL_RG",   "CL_RA",        "CL_RGB",
                                        "CL_RGBA", "CL_BGRA", "CL_ARGB", "CL_INTENSITY", "CL_LUMINANCE",
                                        "CL_Rx",   "CL_RGx",  "CL_RGBx"};
    static_assert(sizeof(names) / sizeof(names[0]) == CL_RGBx - CL_R + 1, "channel orders 0x10B0 to 0x10BC");
    // The offset from CL_R is the index: CL_RGBA is 0x10B5, so 0x10B5 - 0x10B0 = 5 picks
    // "CL_RGBA". The assertion checks the length of the table but not its order.
    if (order >= CL_R && order <= CL_RGBx)
        return names[order - CL_R];
    return "Unknown image channel order";
}

const char* imageChannelTypeName(cl_channel_type type)
{
    static const char* const names[] = {"CL_SNORM_INT8",       "CL_SNORM_INT16",     "CL_UNORM_INT8",
                                        "CL_UNORM_INT16",      "CL_UNORM_SHORT_565", "CL_UNORM_SHORT_555",
                                        "CL_UNORM_INT_101010", "CL_SIGNED_INT8",     "CL_SIGNED_INT16",
                                        "CL_SIGNED_INT32",     "CL_UNSIGNED_INT8",   "CL_UNSIGNED_INT16",
                                        "CL_UNSIGNED_INT32",   "CL_HALF_FLOAT",      "CL_FLOAT"};
    static_assert(sizeof(names) / sizeof(names[0]) == CL_FLOAT - CL_SNORM_INT8 + 1,
                  "channel types 0x10D0 to 0x10DE");
    // Same lookup from CL_SNORM_INT8: CL_UNORM_INT8 is 0x10D2, which gives index 2.
    if (type >= CL_SNORM_INT8 && type <= CL_FLOAT)
        return names[type - CL_SNORM_INT8];
    return "Unknown image channel data type";
}

} // namespace cl
} // namespace qx
