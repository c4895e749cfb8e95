/*
 * Scripted OpenCL library for tests.
 *
 * The library exports the OpenCL entry points under their own names, so the
 * framework's run-time loader can open it in place of the real OpenCL library
 * (pass its path explicitly, or put the folder <build>/fakecl, which holds a
 * link named libOpenCL.so.1, first in LD_LIBRARY_PATH). It stands in for
 * hardware and drivers that the test machine does not have.
 *
 * Targets (each a shared library of its own, so each can be opened alone):
 *   fake_opencl           every one of the 115 entry points the loader binds
 *   fake_opencl_v11       the 1.0 group without clEnqueueTask, the full 1.1 group
 *   fake_opencl_core      only clGetPlatformIDs, clGetPlatformInfo,
 *                         clGetDeviceIDs and clGetDeviceInfo
 *   fake_opencl_v12_gl12  the 1.0, 1.1 and 1.2 groups and clCreateFromGLTexture
 *   fake_opencl_gl10      the 1.0 group and the GL sharing 1.0 group
 *   fake_opencl_nocore    everything except clGetDeviceInfo
 * All of them also export the fakecl_* functions below.
 *
 * Topology. The answers come from a JSON document, set with
 * fakecl_set_topology, or read from the file named by the environment
 * variable FAKECL_TOPOLOGY at the first call when none was set. Without
 * either the library has no platform.
 *
 *   {
 *     "errors": { "clReleaseContext": -34 },         scripted failures (any entry
 *                                                     point the fake implements)
 *     "platforms": [
 *       {
 *         "info": { "CL_PLATFORM_VENDOR": "Vendor", "0x0901": "OpenCL 1.2" },
 *         "errors": { "clGetDeviceIDs": -1 },         failures for this platform
 *         "devices": [
 *           {
 *             "info": {
 *               "CL_DEVICE_TYPE": 4,
 *               "CL_DEVICE_NAME": "Device",
 *               "CL_DEVICE_HOST_UNIFIED_MEMORY": false,
 *               "CL_DEVICE_MAX_WORK_ITEM_SIZES": [1024, 1024, 64],
 *               "CL_DEVICE_LOCAL_MEM_SIZE": { "error": -30 },
 *               "0x4038": { "string": "Board" }
 *             },
 *             "image_formats": { "2d": [[4272, 4318]], "3d": [] }
 *           }
 *         ]
 *       }
 *     ]
 *   }
 *
 * Info keys are the constant names of the OpenCL headers or a parameter
 * code (decimal or "0x..." text). A plain JSON value is converted by the
 * parameter's type in the OpenCL headers: strings, cl_uint, cl_ulong and bit
 * fields, size_t, cl_bool (true/false or a number), size_t arrays, intptr
 * arrays. For codes without a known type use a typed value: {"string": s},
 * {"uint": n}, {"ulong": n}, {"size": n}, {"bool": b}, {"uints": [...]},
 * {"ulongs": [...]}, {"sizes": [...]}, {"intptrs": [...]}, {"bytes": [...]}.
 * {"error": code} makes the query return that code. A parameter that is not
 * listed answers CL_INVALID_VALUE, except CL_DEVICE_PLATFORM, which answers
 * the device's platform.
 *
 * clGetPlatformIDs answers CL_PLATFORM_NOT_FOUND_KHR (-1001) when there is no
 * platform; clGetDeviceIDs answers CL_DEVICE_NOT_FOUND (-1) when no device of
 * the type exists. Contexts and memory objects are counted; entry points the
 * fake does not implement answer CL_INVALID_OPERATION (or null with that
 * error code).
 */
#ifndef FAKE_OPENCL_H
#define FAKE_OPENCL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the topology (and clears the call log). Returns 0, or -1 when the
 * text is not a valid topology; the previous topology then stays and
 * fakecl_last_error tells why. */
int fakecl_set_topology(const char* json);

/* The reason of the last failed fakecl_set_topology, or "". */
const char* fakecl_last_error(void);

/* Names of the entry points called since the topology was set or the log
 * cleared, one per line, each followed by "\n". The text stays valid until
 * the next call of a fakecl_* function. */
const char* fakecl_calls(void);
void fakecl_clear_calls(void);

/* Contexts and memory objects created and not yet released. */
int fakecl_live_objects(void);

#ifdef __cplusplus
}
#endif

#ifndef FAKECL_NO_HELPERS
#include <dlfcn.h>

/* Sets the topology of the fake library at library_path as the run-time
 * loader sees it (the same file opened twice is one library). The library
 * stays open, so the topology survives a loader that closes its handle.
 * Returns 0, or -1 when the library or the topology cannot be used. */
static inline int fakecl_set_topology_at(const char* library_path, const char* json)
{
    void* handle = dlopen(library_path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return -1;
    int (*set)(const char*) = (int (*)(const char*))dlsym(handle, "fakecl_set_topology");
    return set ? set(json) : -1;
}

/* Looks up one of the fakecl_* functions of the fake library at library_path
 * (the library stays open). */
static inline void* fakecl_function_at(const char* library_path, const char* name)
{
    void* handle = dlopen(library_path, RTLD_NOW | RTLD_LOCAL);
    return handle ? dlsym(handle, name) : (void*)0;
}
#endif

#endif
