#pragma once
// Shared by the sources of the scripted OpenCL library.

#define CL_TARGET_OPENCL_VERSION 300
#define CL_USE_DEPRECATED_OPENCL_1_0_APIS
#define CL_USE_DEPRECATED_OPENCL_1_1_APIS
#define CL_USE_DEPRECATED_OPENCL_1_2_APIS
#define CL_USE_DEPRECATED_OPENCL_2_0_APIS
#include <CL/cl.h>
#include <CL/cl_egl.h>
#include <CL/cl_ext.h>
#include <CL/cl_gl.h>

#define FAKECL_ENTRY extern "C" __attribute__((visibility("default")))

namespace fakecl {

// Appends an entry point's name to the call log.
void record(const char* name);

inline void setError(cl_int* errcode, cl_int value)
{
    if (errcode)
        *errcode = value;
}

} // namespace fakecl
