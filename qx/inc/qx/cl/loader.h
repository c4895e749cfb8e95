/*
 * Turns lists of OpenCL function names into typed pointer declarations and offers the calls that
 * open, query and close the library behind them. Each list is a macro taking another macro X and
 * applying it to its names, so the declarations here and any later expansion of the same lists
 * cannot drift apart. The lists are split by API version and by sharing extension, because the
 * detected levels are stated in terms of complete groups. A caller first runs loadLibrary and
 * checks for 0, then reads the detected levels, and only then calls entries beyond the basic ones.
 * The pointers and the levels are shared by all code of one module, without any lock in these
 * declarations.
 */
#pragma once
// The OpenCL run-time loader. Nothing links the OpenCL library: the loader
// opens it at run time and binds 115 entry points into a table of function
// pointers, one per entry point, named like the OpenCL function and typed
// with its prototype, in namespace qx::cl. Code in qx::cl calls them as if
// OpenCL were linked (clCreateBuffer(...) goes through the pointer of that
// name); code elsewhere writes qx::cl::clCreateBuffer(...).
//
// Every module that compiles this loader (each plug-in, the application)
// has its own table; the table is filled only by loadLibrary, on the thread
// that enumerates the device configurations, and read by everyone after.

#include <qx/cl/opencl.h>

#include <string>

// The entry points in binding order, by group.
#define QX_CL_ENTRIES_OPENCL_10(X)                                                                           \
    X(clGetPlatformIDs)                                                                                      \
    X(clGetPlatformInfo)                                                                                     \
    X(clGetDeviceIDs)                                                                                        \
    X(clGetDeviceInfo)                                                                                       \
    X(clCreateContext)                                                                                       \
    X(clCreateContextFromType)                                                                               \
    X(clRetainContext)                                                                                       \
    X(clReleaseContext)                                                                                      \
    X(clGetContextInfo)                                                                                      \
    X(clCreateCommandQueue)                                                                                  \
    X(clRetainCommandQueue)                                                                                  \
    X(clReleaseCommandQueue)                                                                                 \
    X(clGetCommandQueueInfo)                                                                                 \
    X(clCreateBuffer)                                                                                        \
    X(clCreateImage2D)                                                                                       \
    X(clCreateImage3D)                                                                                       \
    X(clRetainMemObject)                                                                                     \
    X(clReleaseMemObject)                                                                                    \
    X(clGetSupportedImageFormats)                                                                            \
    X(clGetMemObjectInfo)                                                                                    \
    X(clGetImageInfo)                                                                                        \
    X(clCreateSampler)                                                                                       \
    X(clRetainSampler)                                                                                       \
    X(clReleaseSampler)                                                                                      \
    X(clGetSamplerInfo)                                                                                      \
    X(clCreateProgramWithSource)                                                                             \
    X(clCreateProgramWithBinary)                                                                             \
    X(clRetainProgram)                                                                                       \
    X(clReleaseProgram)                                                                                      \
    X(clBuildProgram)                                                                                        \
    X(clGetProgramInfo)                                                                                      \
    X(clGetProgramBuildInfo)                                                                                 \
    X(clCreateKernel)                                                                                        \
    X(clCreateKernelsInProgram)                                                                              \
    X(clRetainKernel)                                                                                        \
    X(clReleaseKernel)                                                                                       \
    X(clSetKernelArg)                                                                                        \
    X(clGetKernelInfo)                                                                                       \
    X(clGetKernelWorkGroupInfo)                                                                              \
    X(clWaitForEvents)                                                                                       \
    X(clGetEventInfo)                                                                                        \
    X(clRetainEvent)                                                                                         \
    X(clReleaseEvent)                                                                                        \
    X(clGetEventProfilingInfo)                                                                               \
    X(clFlush)                                                                                               \
    X(clFinish)                                                                                              \
    X(clEnqueueReadBuffer)                                                                                   \
    X(clEnqueueWriteBuffer)                                                                                  \
    X(clEnqueueCopyBuffer)                                                                                   \
    X(clEnqueueReadImage)                                                                                    \
    X(clEnqueueWriteImage)                                                                                   \
    X(clEnqueueCopyImage)                                                                                    \
    X(clEnqueueCopyImageToBuffer)                                                                            \
    X(clEnqueueCopyBufferToImage)                                                                            \
    X(clEnqueueMapBuffer)                                                                                    \
    X(clEnqueueMapImage)                                                                                     \
    X(clEnqueueUnmapMemObject)                                                                               \
    X(clEnqueueNDRangeKernel)                                                                                \
    X(clEnqueueNativeKernel)                                                                                 \
    X(clEnqueueMarker)                                                                                       \
    X(clEnqueueWaitForEvents)                                                                                \
    X(clEnqueueBarrier)                                                                                      \
    X(clEnqueueTask)                                                                                         \
    X(clUnloadCompiler)                                                                                      \
    X(clGetExtensionFunctionAddress)

// Entries 66 to 73 in binding order, after the 65 of OpenCL 1.0. When all eight are found the
// level can rise to kOpenCL11; one missing name holds it at kOpenCL10. The level describes what
// the library exports, not what a device supports: a library may export these while a chosen
// device reports OpenCL 1.0, so code that uses them has to consider the device version too.
// Waiting through event callbacks rests on clSetEventCallback from this group.
#define QX_CL_ENTRIES_OPENCL_11(X)                                                                           \
    X(clCreateSubBuffer)                                                                                     \
    X(clSetMemObjectDestructorCallback)                                                                      \
    X(clCreateUserEvent)                                                                                     \
    X(clSetUserEventStatus)                                                                                  \
    X(clSetEventCallback)                                                                                    \
    X(clEnqueueReadBufferRect)                                                                               \
    X(clEnqueueWriteBufferRect)                                                                              \
    X(clEnqueueCopyBufferRect)

// Entries 74 to 88. Several are the newer forms of calls in the 1.0 group: clCreateImage for
// clCreateImage2D and clCreateImage3D, clEnqueueMarkerWithWaitList for clEnqueueMarker,
// clEnqueueBarrierWithWaitList for clEnqueueBarrier. The older names stay in their own group, so
// code that must run on a 1.1 library keeps calling those, and code that prefers the newer ones
// needs a detected level of at least kOpenCL12 that is not kOpenCLNone.
#define QX_CL_ENTRIES_OPENCL_12(X)                                                                           \
    X(clCreateSubDevices)                                                                                    \
    X(clRetainDevice)                                                                                        \
    X(clReleaseDevice)                                                                                       \
    X(clCreateImage)                                                                                         \
    X(clCreateProgramWithBuiltInKernels)                                                                     \
    X(clCompileProgram)                                                                                      \
    X(clLinkProgram)                                                                                         \
    X(clUnloadPlatformCompiler)                                                                              \
    X(clGetKernelArgInfo)                                                                                    \
    X(clEnqueueFillBuffer)                                                                                   \
    X(clEnqueueFillImage)                                                                                    \
    X(clEnqueueMigrateMemObjects)                                                                            \
    X(clEnqueueMarkerWithWaitList)                                                                           \
    X(clEnqueueBarrierWithWaitList)                                                                          \
    X(clGetExtensionFunctionAddressForPlatform)

// Entries 89 to 101, the highest version group: a library of a later OpenCL version is still
// reported as kOpenCL20. The OpenCL header has to declare these prototypes at compile time even
// when the library found at run time is older, since the pointer types are taken from them.
// Compiling therefore proves nothing about availability; the detected level has to be asked before
// a call such as clSVMAlloc.
#define QX_CL_ENTRIES_OPENCL_20(X)                                                                           \
    X(clCreateCommandQueueWithProperties)                                                                    \
    X(clCreatePipe)                                                                                          \
    X(clGetPipeInfo)                                                                                         \
    X(clSVMAlloc)                                                                                            \
    X(clSVMFree)                                                                                             \
    X(clCreateSamplerWithProperties)                                                                         \
    X(clSetKernelArgSVMPointer)                                                                              \
    X(clSetKernelExecInfo)                                                                                   \
    X(clEnqueueSVMFree)                                                                                      \
    X(clEnqueueSVMMemcpy)                                                                                    \
    X(clEnqueueSVMMemFill)                                                                                   \
    X(clEnqueueSVMMap)                                                                                       \
    X(clEnqueueSVMUnmap)

// Entries 102 to 109, the calls that share OpenGL objects. clEnqueueAcquireGLObjects and
// clEnqueueReleaseGLObjects belong together: commands that use a shared object go between the two.
// The library may export this group although a device cannot share with OpenGL, so a good level
// here does not replace a test of the device's extensions. The context must also have been created
// with the GL sharing properties, which addContext adds when interop is set.
#define QX_CL_ENTRIES_GL_10(X)                                                                               \
    X(clCreateFromGLBuffer)                                                                                  \
    X(clCreateFromGLRenderbuffer)                                                                            \
    X(clGetGLObjectInfo)                                                                                     \
    X(clGetGLTextureInfo)                                                                                    \
    X(clEnqueueAcquireGLObjects)                                                                             \
    X(clEnqueueReleaseGLObjects)                                                                             \
    X(clCreateFromGLTexture2D)                                                                               \
    X(clCreateFromGLTexture3D)

// Entry 110, which asks which device belongs to an OpenGL context. It is an extension function,
// and a library need not export those as ordinary symbols, so finding the other GL entries does
// not imply finding this one. Neither level enum below names a value for it. The list has a single
// name but keeps the form of the others, so that it can be expanded with the same X.
#define QX_CL_ENTRIES_GL_CONTEXT_INFO(X) X(clGetGLContextInfoKHR)

// Entry 111. This one call takes the texture target as an argument and so covers what
// clCreateFromGLTexture2D and clCreateFromGLTexture3D do separately. It stands apart from the
// first GL group because its presence is what separates kGLSharing12 from kGLSharing10; code for
// the lower level has to stay with the two older calls.
#define QX_CL_ENTRIES_GL_12(X) X(clCreateFromGLTexture)

// Entries 112 to 115, sharing with EGL. Three concern EGL images and the last concerns EGL sync
// objects; these are separate extensions, so a platform may offer one without the other. The level
// enums below have no value for this group, so a detected level says nothing about it.
#define QX_CL_ENTRIES_EGL(X)                                                                                 \
    X(clCreateFromEGLImageKHR)                                                                               \
    X(clEnqueueAcquireEGLObjectsKHR)                                                                         \
    X(clEnqueueReleaseEGLObjectsKHR)                                                                         \
    X(clCreateEventFromEGLSyncKHR)

// Joins the groups in binding order: 65 + 8 + 15 + 13 + 8 + 1 + 1 + 4 = 115 names. X must be the
// name of a function-like macro with one parameter, and it has to bring its own separator, since
// the lists put none between entries. A name added to a version group also raises the bar for that
// level: a library lacking the new name no longer has the group complete and is reported one level
// lower or less.
#define QX_CL_ENTRIES(X)                                                                                     \
    QX_CL_ENTRIES_OPENCL_10(X)                                                                               \
    QX_CL_ENTRIES_OPENCL_11(X)                                                                               \
    QX_CL_ENTRIES_OPENCL_12(X)                                                                               \
    QX_CL_ENTRIES_OPENCL_20(X)                                                                               \
    QX_CL_ENTRIES_GL_10(X)                                                                                   \
    QX_CL_ENTRIES_GL_CONTEXT_INFO(X)                                                                         \
    QX_CL_ENTRIES_GL_12(X)                                                                                   \
    QX_CL_ENTRIES_EGL(X)

namespace qx {
namespace cl {

// For clFinish this gives a pointer variable qx::cl::clFinish with the type of a pointer to the
// header's global clFinish. The operand of decltype is never evaluated, so naming ::clFinish there
// creates no reference that the linker must resolve. Inside qx::cl the variable hides the global
// function, which makes a plain call go through the pointer. Writing ::clFinish in a call bypasses
// the table and does need the library at link time.
#define QX_CL_DECLARE_ENTRY(name) extern decltype(&::name) name;
// Expands to 115 extern declarations, which reserve no storage; each pointer needs exactly one
// definition in the module. A name whose prototype the OpenCL header does not declare stops
// compilation here. The helper macro is dropped right after, so it does not leak into the sources
// that include this header.
QX_CL_ENTRIES(QX_CL_DECLARE_ENTRY)
#undef QX_CL_DECLARE_ENTRY

// Detected OpenCL level: the last complete group of 1.0, 1.1, 1.2, 2.0.
enum OpenCLLevel { kOpenCL10 = 0, kOpenCL11 = 1, kOpenCL12 = 2, kOpenCL20 = 3, kOpenCLNone = 4 };
// Detected GL-sharing level.
enum GLSharingLevel { kGLSharing10 = 0, kGLSharing12 = 2, kGLSharingNone = 4 };

// Loads the OpenCL library unless it is loaded already. Candidates: *path
// when given (only that), else "libOpenCL.so.1" then "libOpenCL.so". A
// candidate is accepted when it exports clGetPlatformIDs, clGetPlatformInfo,
// clGetDeviceIDs and clGetDeviceInfo; its name then goes to *loadedFrom when
// given. Prints "[clew] ..." lines on standard output. Returns 0 when the
// library is loaded, 1 when no candidate was accepted (a later call searches
// again).
int loadLibrary(const std::string* path, std::string* loadedFrom);

// Speaks for this module's loader alone: a library opened by the application does not make a
// plug-in's table usable, so each module calls loadLibrary for itself. A loaded library was
// accepted on four query functions, so a positive answer does not promise that later entries such
// as clCreateUserEvent were found; the detected levels tell that.
bool isLibraryLoaded();

// Closes the library. Nothing calls this at module unload: the OpenCL
// implementation may still run threads then, and process exit is enough.
// The table and the detected levels are left as they are.
void unloadLibrary();

// The levels found by the last successful load (kOpenCLNone and
// kGLSharingNone before).
int detectedOpenCLLevel();
// The values are 0, 2 and 4, with no 1 because no group of GL entries belongs to OpenCL 1.1; 2
// matches kOpenCL12. kGLSharingNone is the largest, so a bare test for at least kGLSharing12 also
// passes with 4, when there is no sharing at all. Rule out the None value first, and do the same
// with kOpenCLNone for the other level.
int detectedGLSharingLevel();

} // namespace cl
} // namespace qx
