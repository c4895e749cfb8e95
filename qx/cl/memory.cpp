/*
 * Owns OpenCL buffers and images: the constructors create the native object and the shared base
 * destructor releases it. The Context passed in must already have been through create(), because
 * its handle is used at once.
 */
#include <qx/cl/context.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>

namespace qx {
namespace cl {

MemObject::~MemObject()
{
    // Also runs when a derived constructor throws, since the base is complete by then; a failed
    // creation returns null, which leaves nothing to release.
    if (mem)
        reportError(clReleaseMemObject(mem), QX_SOURCE_FILE, __LINE__);
}

Buffer::Buffer(Context* context, cl_mem_flags flags, size_t size, void* hostData)
    : MemObject(context, flags), size(size)
{
    cl_int status = CL_SUCCESS;
    mem = clCreateBuffer(context->handle, flags, size, hostData, &status);
    QX_CL_CHECK(status);
}

Image2D::Image2D(Context* context, cl_mem_flags flags, cl_image_format format, size_t width, size_t height,
                 size_t rowPitch, void* hostData)
    : MemObject(context, flags), format(format), width(width), height(height), rowPitch(rowPitch)
{
    cl_int status = CL_SUCCESS;
    // A rowPitch of 0 with host data means tightly packed rows: 640 pixels of 4 bytes give 2560.
    // Without host data it must be 0.
    mem = clCreateImage2D(context->handle, flags, &this->format, width, height, rowPitch, hostData, &status);
    QX_CL_CHECK(status);
}

Image3D::Image3D(Context* context, cl_mem_flags flags, cl_image_format format, size_t width, size_t height,
                 size_t depth, size_t rowPitch, size_t slicePitch, void* hostData)
    : MemObject(context, flags), format(format), width(width), height(height), depth(depth),
      rowPitch(rowPitch), slicePitch(slicePitch)
{
    cl_int status = CL_SUCCESS;
    // A slicePitch of 0 likewise stands for rowPitch * height.
    mem = clCreateImage3D(context->handle, flags, &this->format, width, height, depth, rowPitch, slicePitch,
                          hostData, &status);
    QX_CL_CHECK(status);
}

} // namespace cl
} // namespace qx
