#pragma once
// Adds the machine's OpenCL platforms and devices to the system-information
// store under "api/cl". The probe binds four entry points of the OpenCL
// loader by itself and keeps nothing between calls but the loaded library.

#include <sysinf/cl_keys.h>
#include <sysinf/properties.h>

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <CL/cl.h>

#include <cstddef>
#include <string>
#include <vector>

namespace sysinf {

struct CLEntryPoints {
    using GetPlatformIDs = cl_int(CL_API_CALL*)(cl_uint, cl_platform_id*, cl_uint*);
    using GetDeviceIDs = cl_int(CL_API_CALL*)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*,
                                              cl_uint*);
    using GetPlatformInfo = cl_int(CL_API_CALL*)(cl_platform_id, cl_platform_info, size_t, void*, size_t*);
    using GetDeviceInfo = cl_int(CL_API_CALL*)(cl_device_id, cl_device_info, size_t, void*, size_t*);

    // clGetPlatformIDs, clGetDeviceIDs, clGetPlatformInfo, clGetDeviceInfo.
    GetPlatformIDs getPlatformIDs = nullptr;
    GetDeviceIDs getDeviceIDs = nullptr;
    GetPlatformInfo getPlatformInfo = nullptr;
    GetDeviceInfo getDeviceInfo = nullptr;

    // The normalised text of a platform or device parameter; the empty text
    // when either the size or the value query fails.
    std::string platformInfoString(cl_platform_id platform, cl_platform_info parameter) const;
    std::string deviceInfoString(cl_device_id device, cl_device_info parameter) const;

    // A device parameter of 4 (bool, uint) or 8 (ulong, size_t) bytes; 0 or
    // false when the query fails.
    bool deviceInfoBool(cl_device_id device, cl_device_info parameter) const;
    cl_uint deviceInfoUInt(cl_device_id device, cl_device_info parameter) const;
    cl_ulong deviceInfoULong(cl_device_id device, cl_device_info parameter) const;
    size_t deviceInfoSize(cl_device_id device, cl_device_info parameter) const;
};

// The library names the probe loads, in the order tried.
const std::vector<std::string>& defaultOpenCLLibraryNames();

// Loads the first library of the list that loads (it is never unloaded),
// then binds the four entry points from the first module of the process
// that exports all four as functions, in load order. Returns 0 when bound,
// 1 otherwise (the record is then not valid).
int bindOpenCL(CLEntryPoints& entryPoints);
int bindOpenCL(CLEntryPoints& entryPoints, const std::vector<std::string>& libraryNames);

// Binds, walks every platform and device and writes their keys. Reports,
// logs and throws nothing: failures leave keys out or write neutral values.
void collectOpenCL(CLEntryPoints& entryPoints, Properties& store);
void collectOpenCL(CLEntryPoints& entryPoints, Properties& store,
                   const std::vector<std::string>& libraryNames);

// Removes every leading and trailing character of the set.
std::string trimWhitespace(const std::string& text, const std::string& characterSet);
// Trims, then replaces each remaining run of set characters by the fill
// (the platform layer's normaliser).
std::string normalizeWhitespace(const std::string& text, const std::string& fill,
                                const std::string& characterSet);

} // namespace sysinf
