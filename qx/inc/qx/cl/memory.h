#pragma once
// Owners of one OpenCL memory object each. Constructors throw
// qx::cl::Exception when OpenCL refuses the object; destruction releases it
// and logs (never throws) a failed release.

#include <qx/cl/opencl.h>

#include <cstddef>

namespace qx {
namespace cl {

class Context;

// The part the three memory wrappers share.
class MemObject {
public:
    MemObject(const MemObject&) = delete;
    MemObject& operator=(const MemObject&) = delete;

    Context* context;   // borrowed; outlives the object
    cl_mem_flags flags; // as given at creation
    cl_mem mem = nullptr;

protected:
    MemObject(Context* context, cl_mem_flags flags) : context(context), flags(flags) {}
    ~MemObject();
};

class Buffer : public MemObject {
public:
    Buffer(Context* context, cl_mem_flags flags, size_t size, void* hostData = nullptr);

    size_t size; // bytes
};

class Image2D : public MemObject {
public:
    Image2D(Context* context, cl_mem_flags flags, cl_image_format format, size_t width, size_t height,
            size_t rowPitch = 0, void* hostData = nullptr);

    cl_image_format format;
    size_t width;
    size_t height;
    size_t rowPitch; // bytes; 0 means tightly packed
};

class Image3D : public MemObject {
public:
    Image3D(Context* context, cl_mem_flags flags, cl_image_format format, size_t width, size_t height,
            size_t depth, size_t rowPitch = 0, size_t slicePitch = 0, void* hostData = nullptr);

    cl_image_format format;
    size_t width;
    size_t height;
    size_t depth;
    size_t rowPitch;   // bytes; 0 means tightly packed
    size_t slicePitch; // bytes; 0 means tightly packed
};

} // namespace cl
} // namespace qx
