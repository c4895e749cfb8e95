/*
 * Turns OpenCL status codes into names, log entries and exceptions, and reads device, platform and
 * kernel properties on top of that. A failure takes one of two paths: checkError throws an
 * Exception, which logs itself when constructed, while reportError logs and returns false so that
 * the caller can go on. The property getters use the throwing path; only hasHostUnifiedMemory
 * takes a failed query as an answer. Texts and size lists are read in two calls, length first, and
 * single values in one call.
 */
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>

#include <platform/text.h>

#include <zo/format.h>
#include <zo/log.h>

#include <algorithm>

namespace qx {
namespace cl {

namespace {

// Prints the number beside the name, as in "CL_OUT_OF_RESOURCES [-5]", because codes without a
// name of their own share one text and only the number tells them apart.
void logCode(cl_int code, const char* file, int line)
{
    zo::log::Logger::log(zo::log::kError, zo::format::str("OpenCL error %s [%s]\nfile: %s, line: %s",
                                                          errorName(code), code, file ? file : "", line));
}

// Queries a value's size, then the value, and keeps the bytes up to the
// first NUL.
template <typename Query> std::string queryText(Query query, int line)
{
    size_t size = 0;
    // The line is the calling getter's, so the log points there and not at this shared helper.
    checkError(query(0, nullptr, &size), QX_SOURCE_FILE, line);
    // The extra zero byte guarantees a terminator even if the value comes without one. With size 0
    // the buffer is that single byte and the result is an empty string.
    std::vector<char> buffer(size + 1, '\0');
    if (size > 0)
        checkError(query(size, buffer.data(), nullptr), QX_SOURCE_FILE, line);
    return std::string(buffer.data());
}

// Reads an array whose length the driver decides. The first call yields bytes, not elements: 24
// bytes with an 8-byte size_t make 3 values. An empty value skips the second call.
template <typename Query> std::vector<size_t> querySizes(Query query, int line)
{
    size_t size = 0;
    checkError(query(0, nullptr, &size), QX_SOURCE_FILE, line);
    std::vector<size_t> values(size / sizeof(size_t));
    if (!values.empty())
        checkError(query(values.size() * sizeof(size_t), values.data(), nullptr), QX_SOURCE_FILE, line);
    return values;
}

// T must be the type OpenCL documents for param. A buffer smaller than the value is refused with
// an error, which is thrown here.
template <typename T> T deviceValue(cl_device_id device, cl_device_info param, int line)
{
    T value{};
    checkError(clGetDeviceInfo(device, param, sizeof(T), &value, nullptr), QX_SOURCE_FILE, line);
    return value;
}

// cl_device_type is a 64-bit bit field, which is why the cl_ulong getter fits.
cl_device_type deviceType(cl_device_id device)
{
    return getDeviceInfoULong(device, CL_DEVICE_TYPE);
}

} // namespace

// Logging happens on construction, so a trace stays even if the exception is caught and dropped,
// and a handler need not log it again. The text holds only the name; the number, file and line are
// found in the log alone.
Exception::Exception(const cl_int& code, const char* file, int line) : text(errorName(code))
{
    logCode(code, file, line);
}

// For failures that have no OpenCL code. A null message becomes an empty text, as building a
// std::string from null is undefined.
Exception::Exception(const char* message, const char* file, int line) : text(message ? message : "")
{
    zo::log::Logger::log(zo::log::kError,
                         zo::format::str("%s\nfile: %s, line: %s", text, file ? file : "", line));
}

// The result is a string literal, so it stays valid for the whole run and must not be freed.
const char* errorName(cl_int code)
{
// The # operator takes the argument before it is expanded, so the case compares the number while
// the return gives the constant's spelling: -5 yields "CL_OUT_OF_RESOURCES".
#define QX_CL_ERROR_NAME(code)                                                                               \
    case code:                                                                                               \
        return #code;
    switch (code) {
        QX_CL_ERROR_NAME(CL_DEVICE_NOT_FOUND)
        QX_CL_ERROR_NAME(CL_DEVICE_NOT_AVAILABLE)
        QX_CL_ERROR_NAME(CL_COMPILER_NOT_AVAILABLE)
        QX_CL_ERROR_NAME(CL_MEM_OBJECT_ALLOCATION_FAILURE)
        QX_CL_ERROR_NAME(CL_OUT_OF_RESOURCES)
        QX_CL_ERROR_NAME(CL_OUT_OF_HOST_MEMORY)
        QX_CL_ERROR_NAME(CL_PROFILING_INFO_NOT_AVAILABLE)
        QX_CL_ERROR_NAME(CL_MEM_COPY_OVERLAP)
        QX_CL_ERROR_NAME(CL_IMAGE_FORMAT_MISMATCH)
        QX_CL_ERROR_NAME(CL_IMAGE_FORMAT_NOT_SUPPORTED)
        QX_CL_ERROR_NAME(CL_BUILD_PROGRAM_FAILURE)
        QX_CL_ERROR_NAME(CL_MAP_FAILURE)
        QX_CL_ERROR_NAME(CL_MISALIGNED_SUB_BUFFER_OFFSET)
        QX_CL_ERROR_NAME(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST)
        QX_CL_ERROR_NAME(CL_INVALID_VALUE)
        QX_CL_ERROR_NAME(CL_INVALID_DEVICE_TYPE)
        QX_CL_ERROR_NAME(CL_INVALID_PLATFORM)
        QX_CL_ERROR_NAME(CL_INVALID_DEVICE)
        QX_CL_ERROR_NAME(CL_INVALID_CONTEXT)
        QX_CL_ERROR_NAME(CL_INVALID_QUEUE_PROPERTIES)
        QX_CL_ERROR_NAME(CL_INVALID_COMMAND_QUEUE)
        QX_CL_ERROR_NAME(CL_INVALID_HOST_PTR)
        QX_CL_ERROR_NAME(CL_INVALID_MEM_OBJECT)
        QX_CL_ERROR_NAME(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR)
        QX_CL_ERROR_NAME(CL_INVALID_IMAGE_SIZE)
        QX_CL_ERROR_NAME(CL_INVALID_SAMPLER)
        QX_CL_ERROR_NAME(CL_INVALID_BINARY)
        QX_CL_ERROR_NAME(CL_INVALID_BUILD_OPTIONS)
        QX_CL_ERROR_NAME(CL_INVALID_PROGRAM)
        QX_CL_ERROR_NAME(CL_INVALID_PROGRAM_EXECUTABLE)
        QX_CL_ERROR_NAME(CL_INVALID_KERNEL_NAME)
        QX_CL_ERROR_NAME(CL_INVALID_KERNEL_DEFINITION)
        QX_CL_ERROR_NAME(CL_INVALID_KERNEL)
        QX_CL_ERROR_NAME(CL_INVALID_ARG_INDEX)
        QX_CL_ERROR_NAME(CL_INVALID_ARG_VALUE)
        QX_CL_ERROR_NAME(CL_INVALID_ARG_SIZE)
        QX_CL_ERROR_NAME(CL_INVALID_KERNEL_ARGS)
        QX_CL_ERROR_NAME(CL_INVALID_WORK_DIMENSION)
        QX_CL_ERROR_NAME(CL_INVALID_WORK_GROUP_SIZE)
        QX_CL_ERROR_NAME(CL_INVALID_WORK_ITEM_SIZE)
        QX_CL_ERROR_NAME(CL_INVALID_GLOBAL_OFFSET)
        QX_CL_ERROR_NAME(CL_INVALID_EVENT_WAIT_LIST)
        QX_CL_ERROR_NAME(CL_INVALID_EVENT)
        QX_CL_ERROR_NAME(CL_INVALID_OPERATION)
        QX_CL_ERROR_NAME(CL_INVALID_GL_OBJECT)
        QX_CL_ERROR_NAME(CL_INVALID_BUFFER_SIZE)
        QX_CL_ERROR_NAME(CL_INVALID_MIP_LEVEL)
        QX_CL_ERROR_NAME(CL_INVALID_GLOBAL_WORK_SIZE)
        QX_CL_ERROR_NAME(CL_INVALID_PROPERTY)
    default:
        // CL_SUCCESS ends up here too, as it has no case above; callers test for it before they
        // ask for a name.
        return "CL_UNKNOWN_ERROR";
    }
#undef QX_CL_ERROR_NAME
}

void checkError(const cl_int& status, const char* file, int line)
{
    if (status != CL_SUCCESS)
        throw Exception(status, file, line);
}

// For places that must not throw, such as destructors, or that can go on after a failure. True
// means success.
bool reportError(cl_int status, const char* file, int line)
{
    if (status == CL_SUCCESS)
        return true;
    logCode(status, file, line);
    return false;
}

// Device and platform texts pass through normalizeWhitespace; the kernel getters below return
// theirs without that step.
std::string getDeviceInfoString(cl_device_id device, cl_device_info param)
{
    auto query = [&](size_t size, void* value, size_t* sizeRet) {
        return clGetDeviceInfo(device, param, size, value, sizeRet);
    };
    return normalizeWhitespace(queryText(query, __LINE__));
}

cl_ulong getDeviceInfoULong(cl_device_id device, cl_device_info param)
{
    return deviceValue<cl_ulong>(device, param, __LINE__);
}

cl_uint getDeviceInfoUInt(cl_device_id device, cl_device_info param)
{
    return deviceValue<cl_uint>(device, param, __LINE__);
}

// cl_bool is a 32-bit integer in OpenCL, so the query needs that type; a C++ bool would usually be
// too small.
cl_bool getDeviceInfoBool(cl_device_id device, cl_device_info param)
{
    return deviceValue<cl_bool>(device, param, __LINE__);
}

size_t getDeviceInfoSize(cl_device_id device, cl_device_info param)
{
    return deviceValue<size_t>(device, param, __LINE__);
}

// Suits properties such as CL_DEVICE_MAX_WORK_ITEM_SIZES, whose number of entries depends on the
// device's work-item dimensions.
std::vector<size_t> getDeviceInfoSizes(cl_device_id device, cl_device_info param)
{
    auto query = [&](size_t size, void* value, size_t* sizeRet) {
        return clGetDeviceInfo(device, param, size, value, sizeRet);
    };
    return querySizes(query, __LINE__);
}

std::string getPlatformInfoString(cl_platform_id platform, cl_platform_info param)
{
    auto query = [&](size_t size, void* value, size_t* sizeRet) {
        return clGetPlatformInfo(platform, param, size, value, sizeRet);
    };
    return normalizeWhitespace(queryText(query, __LINE__));
}

std::string getKernelInfoString(cl_kernel kernel, cl_kernel_info param)
{
    auto query = [&](size_t size, void* value, size_t* sizeRet) {
        return clGetKernelInfo(kernel, param, size, value, sizeRet);
    };
    return queryText(query, __LINE__);
}

cl_uint getKernelInfoUInt(cl_kernel kernel, cl_kernel_info param)
{
    cl_uint value = 0;
    checkError(clGetKernelInfo(kernel, param, sizeof(value), &value, nullptr), QX_SOURCE_FILE, __LINE__);
    return value;
}

std::string getKernelWorkGroupInfoString(cl_kernel kernel, cl_device_id device,
                                         cl_kernel_work_group_info param)
{
    auto query = [&](size_t size, void* value, size_t* sizeRet) {
        return clGetKernelWorkGroupInfo(kernel, device, param, size, value, sizeRet);
    };
    return queryText(query, __LINE__);
}

size_t getKernelWorkGroupInfoSize(cl_kernel kernel, cl_device_id device, cl_kernel_work_group_info param)
{
    size_t value = 0;
    checkError(clGetKernelWorkGroupInfo(kernel, device, param, sizeof(value), &value, nullptr),
               QX_SOURCE_FILE, __LINE__);
    return value;
}

// Not interchangeable with the size_t getter: CL_KERNEL_LOCAL_MEM_SIZE is a cl_ulong, which would
// not fit a 4-byte size_t on a 32-bit host.
cl_ulong getKernelWorkGroupInfoULong(cl_kernel kernel, cl_device_id device, cl_kernel_work_group_info param)
{
    cl_ulong value = 0;
    checkError(clGetKernelWorkGroupInfo(kernel, device, param, sizeof(value), &value, nullptr),
               QX_SOURCE_FILE, __LINE__);
    return value;
}

std::vector<size_t> getKernelWorkGroupInfoSizes(cl_kernel kernel, cl_device_id device,
                                                cl_kernel_work_group_info param)
{
    auto query = [&](size_t size, void* value, size_t* sizeRet) {
        return clGetKernelWorkGroupInfo(kernel, device, param, size, value, sizeRet);
    };
    return querySizes(query, __LINE__);
}

// Tests the bit instead of comparing, since a type may combine flags: CPU with DEFAULT is 2 | 1 =
// 3, which still counts as a CPU.
bool isCpuDevice(cl_device_id device)
{
    return (deviceType(device) & CL_DEVICE_TYPE_CPU) != 0;
}

bool isGpuDevice(cl_device_id device)
{
    return (deviceType(device) & CL_DEVICE_TYPE_GPU) != 0;
}

bool isAcceleratorDevice(cl_device_id device)
{
    return (deviceType(device) & CL_DEVICE_TYPE_ACCELERATOR) != 0;
}

// A failed query means false and is neither logged nor thrown. OpenCL 1.0 does not know this
// property, so an error can be an ordinary answer.
bool hasHostUnifiedMemory(cl_device_id device)
{
    cl_bool value = CL_FALSE;
    if (clGetDeviceInfo(device, CL_DEVICE_HOST_UNIFIED_MEMORY, sizeof(value), &value, nullptr) != CL_SUCCESS)
        return false;
    return value != CL_FALSE;
}

std::string deviceKind(cl_device_id device)
{
    // The order of the tests decides when several bits are set: CPU with GPU gives "CPU". A GPU
    // whose memory query fails is named "dGPU".
    const cl_device_type type = deviceType(device);
    if (type & CL_DEVICE_TYPE_CPU)
        return "CPU";
    if (type & CL_DEVICE_TYPE_GPU)
        return hasHostUnifiedMemory(device) ? "iGPU" : "dGPU";
    if (type & CL_DEVICE_TYPE_ACCELERATOR)
        return "ACC";
    // None of the three bits is set, as with a custom device; callers must expect an empty text.
    return std::string();
}

std::string trim(const std::string& text, const std::string& set)
{
    return platform::trimWhitespace(text, set);
}

std::string normalizeWhitespace(const std::string& text, const std::string& replacement,
                                const std::string& set)
{
    return platform::normalizeWhitespace(text, replacement, set);
}

} // namespace cl
} // namespace qx
