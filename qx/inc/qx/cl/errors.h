#pragma once
// OpenCL errors, typed information queries, device tests and the text
// normalisation of device descriptions.

#include <qx/cl/opencl.h>

#include <string>
#include <vector>

// The name of the current source file, for error reports.
#ifdef __FILE_NAME__
#define QX_SOURCE_FILE __FILE_NAME__
#else
#define QX_SOURCE_FILE __FILE__
#endif

// Checks an OpenCL status at the call site.
#define QX_CL_CHECK(status) ::qx::cl::checkError((status), QX_SOURCE_FILE, __LINE__)

namespace qx {
namespace cl {

// An OpenCL failure. Holds one static text: the error's name or a fixed
// message. Thrown by value after one severity-5 log line with the code (or
// message), source file and line. Deliberately not a std::exception: the
// test base turns it into FAILED results.
struct Exception {
    // text = errorName(code); logs "OpenCL error <name> [<code>]\nfile: <file>, line: <line>".
    Exception(const cl_int& code, const char* file, int line);
    // text = message (static text); logs "<message>\nfile: <file>, line: <line>".
    Exception(const char* message, const char* file, int line);

    const char* text;
};

// The name of an OpenCL 1.1 error code (-1 to -14, -30 to -64), else
// "CL_UNKNOWN_ERROR".
const char* errorName(cl_int code);

// Throws Exception when status is not CL_SUCCESS.
void checkError(const cl_int& status, const char* file, int line);

// Logs a failed status the way checkError does, without throwing; for
// destructors. Returns whether the status was CL_SUCCESS.
bool reportError(cl_int status, const char* file, int line);

// Typed queries; each checks its OpenCL calls. Device and platform texts are
// whitespace-normalised, kernel texts are returned as they are.
std::string getDeviceInfoString(cl_device_id device, cl_device_info param);
cl_ulong getDeviceInfoULong(cl_device_id device, cl_device_info param);
cl_uint getDeviceInfoUInt(cl_device_id device, cl_device_info param);
cl_bool getDeviceInfoBool(cl_device_id device, cl_device_info param);
size_t getDeviceInfoSize(cl_device_id device, cl_device_info param);
std::vector<size_t> getDeviceInfoSizes(cl_device_id device, cl_device_info param);
std::string getPlatformInfoString(cl_platform_id platform, cl_platform_info param);
std::string getKernelInfoString(cl_kernel kernel, cl_kernel_info param);
cl_uint getKernelInfoUInt(cl_kernel kernel, cl_kernel_info param);
std::string getKernelWorkGroupInfoString(cl_kernel kernel, cl_device_id device,
                                         cl_kernel_work_group_info param);
size_t getKernelWorkGroupInfoSize(cl_kernel kernel, cl_device_id device, cl_kernel_work_group_info param);
cl_ulong getKernelWorkGroupInfoULong(cl_kernel kernel, cl_device_id device, cl_kernel_work_group_info param);
std::vector<size_t> getKernelWorkGroupInfoSizes(cl_kernel kernel, cl_device_id device,
                                                cl_kernel_work_group_info param);

// CL_DEVICE_TYPE bit tests (CPU 2, GPU 4, accelerator 8).
bool isCpuDevice(cl_device_id device);
bool isGpuDevice(cl_device_id device);
bool isAcceleratorDevice(cl_device_id device);

// CL_DEVICE_HOST_UNIFIED_MEMORY. A device that cannot answer (OpenCL 1.0
// devices do not know the query) counts as not sharing memory with the host.
bool hasHostUnifiedMemory(cl_device_id device);

// "CPU", "iGPU" (GPU sharing memory with the host), "dGPU", "ACC" or "",
// tested in this order.
std::string deviceKind(cl_device_id device);

// The text without leading and trailing characters of set.
std::string trim(const std::string& text, const std::string& set);
// Trims with set, then replaces every inner run of set characters by
// replacement (the platform layer's normaliser).
std::string normalizeWhitespace(const std::string& text, const std::string& replacement = " ",
                                const std::string& set = " \t\r\n");

} // namespace cl
} // namespace qx
