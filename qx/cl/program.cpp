/*
 * Compiles OpenCL programs from source texts or device binaries, wraps their kernels and hands
 * these out by name. Each constructor creates the cl_program and then calls build(), which
 * compiles it for the context's devices, writes the build logs and fills the kernel map. A Kernel
 * owns its cl_kernel and reads the device through its Program, so destroy() empties the map before
 * it releases the program. The constructors call destroy() themselves on failure, because a
 * destructor does not run for an object whose constructor threw. The helpers at the end append
 * defines to a source header or to an option string.
 */
#include <qx/cl/program.h>

#include <qx/cancel.h>
#include <qx/cl/context.h>
#include <qx/cl/device_wait.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>
#include <qx/cl/memory.h>
#include <qx/files.h>
#include <qx/known_sources.h>

#include <zo/format.h>
#include <zo/log.h>

#include <cstdarg>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace qx {
namespace cl {

namespace {

void logInfo(const std::string& text)
{
    zo::log::Logger::log(zo::log::kInfo, text);
}

// The context's flags come first, each with a trailing space so that the caller's options can
// follow directly; null options add nothing. With only fastMath set and the options "-D N=4" the
// result is "-cl-fast-relaxed-math -D N=4".
std::string mathOptions(const Context* context, const char* options)
{
    std::string result;
    if (context->fastMath)
        result += "-cl-fast-relaxed-math ";
    if (context->halfMath)
        result += "-D USEHALFMATH ";
    if (context->nativeMath)
        result += "-D USENATIVEMATH ";
    if (options)
        result += options;
    return result;
}

} // namespace

// --- Kernel -----------------------------------------------------------------

Kernel::Kernel(Program* program_, cl_kernel handle_, const std::string& name_)
    : program(program_), handle(handle_), name(name_), maxWorkGroupSize(0), localMemSize(0)
{
    // The handle belongs to this object from entry, so a failed query has to release it here; the
    // destructor will not run once the constructor throws.
    try {
        // The limits are those of the first device only, also when the context has several.
        const cl_device_id device = program->context->devices[0];
        QX_CL_CHECK(clGetKernelWorkGroupInfo(handle, device, CL_KERNEL_WORK_GROUP_SIZE, sizeof(size_t),
                                             &maxWorkGroupSize, nullptr));
        QX_CL_CHECK(clGetKernelWorkGroupInfo(handle, device, CL_KERNEL_LOCAL_MEM_SIZE, sizeof(cl_ulong),
                                             &localMemSize, nullptr));
    } catch (...) {
        reportError(clReleaseKernel(handle), QX_SOURCE_FILE, __LINE__);
        throw;
    }
}

Kernel::~Kernel()
{
    reportError(clReleaseKernel(handle), QX_SOURCE_FILE, __LINE__);
}

// Like the other overloads, returns the OpenCL status instead of throwing, so checking it is up to
// the caller. clSetKernelArg copies the value during the call, which is why the address of a
// parameter is enough.
cl_int Kernel::setArg(cl_uint index, int32_t value)
{
    return clSetKernelArg(handle, index, sizeof(value), &value);
}

cl_int Kernel::setArg(cl_uint index, uint32_t value)
{
    return clSetKernelArg(handle, index, sizeof(value), &value);
}

cl_int Kernel::setArg(cl_uint index, float value)
{
    return clSetKernelArg(handle, index, sizeof(value), &value);
}

// A null buffer becomes a null cl_mem, which OpenCL accepts for a global or constant pointer
// argument; the kernel then sees NULL.
cl_int Kernel::setArg(cl_uint index, Buffer* buffer)
{
    cl_mem mem = buffer ? buffer->mem : nullptr;
    return clSetKernelArg(handle, index, sizeof(cl_mem), &mem);
}

cl_int Kernel::setArg(cl_uint index, Image2D* image)
{
    cl_mem mem = image ? image->mem : nullptr;
    return clSetKernelArg(handle, index, sizeof(cl_mem), &mem);
}

cl_int Kernel::setArg(cl_uint index, Image3D* image)
{
    cl_mem mem = image ? image->mem : nullptr;
    return clSetKernelArg(handle, index, sizeof(cl_mem), &mem);
}

cl_int Kernel::setArg(cl_uint index, MemObject* object)
{
    cl_mem mem = object ? object->mem : nullptr;
    return clSetKernelArg(handle, index, sizeof(cl_mem), &mem);
}

// A null value with a size makes OpenCL set aside that many bytes of local memory for each
// work-group; nothing is copied from the host.
cl_int Kernel::setArg(cl_uint index, LocalMemory local)
{
    return clSetKernelArg(handle, index, local.bytes, nullptr);
}

// --- Program ----------------------------------------------------------------

void Program::createFromSources(const std::vector<std::string>& sources)
{
    // The pointers refer into sources and are valid only while it is unchanged. OpenCL joins the
    // texts in order into one program, so a define in an earlier text applies to the later ones.
    std::vector<const char*> texts;
    std::vector<size_t> lengths;
    for (const std::string& source : sources) {
        texts.push_back(source.c_str());
        lengths.push_back(source.size());
    }
    cl_int error = CL_SUCCESS;
    program = clCreateProgramWithSource(context->handle, cl_uint(sources.size()), texts.data(),
                                        lengths.data(), &error);
    QX_CL_CHECK(error);
}

Program::Program(Context* context_, const char* options_, const std::vector<std::string>& sources,
                 const std::vector<std::string>& files_)
    : program(nullptr), context(context_), options(mathOptions(context_, options_)), files(files_)
{
    try {
        createFromSources(sources);
        logInfo("OpenCL program created, cl sources loaded.");
        build();
        logInfo("OpenCL kernels created.");
    } catch (...) {
        destroy();
        throw;
    }
}

// Neither options nor files is set here, so the context's math flags are not applied and build()
// describes itself as "a program build".
Program::Program(Context* context_, const std::vector<std::vector<unsigned char>>& binaries)
    : program(nullptr), context(context_)
{
    // OpenCL reads one length and one pointer per device, so a shorter list would be read past its
    // end.
    if (binaries.size() != context->deviceCount)
        throw Exception("The number of binaries does not match the number of devices in the context",
                        QX_SOURCE_FILE, __LINE__);
    std::vector<size_t> lengths;
    std::vector<const unsigned char*> data;
    for (const std::vector<unsigned char>& binary : binaries) {
        lengths.push_back(binary.size());
        data.push_back(binary.data());
    }
    try {
        cl_int error = CL_SUCCESS;
        program = clCreateProgramWithBinary(context->handle, context->deviceCount, context->devices.data(),
                                            lengths.data(), data.data(), nullptr, &error);
        QX_CL_CHECK(error);
        logInfo("OpenCL program created, cl binaries loaded.");
        build();
    } catch (...) {
        destroy();
        throw;
    }
}

Program::Program(const std::string& sourceFolder_, Context* context_, const char* options_, int32_t count,
                 const char* first, ...)
    : program(nullptr), context(context_), sourceFolder(sourceFolder_),
      options(mathOptions(context_, options_))
{
    // The count includes first, so count - 1 further const char* arguments must follow; va_arg
    // cannot detect a missing one.
    if (count < 1)
        throw Exception("The number of cl source files must be 1 or more", QX_SOURCE_FILE, __LINE__);

    std::vector<std::string> names;
    names.push_back(first ? first : "");
    va_list arguments;
    va_start(arguments, first);
    for (int32_t i = 1; i < count; ++i) {
        const char* name = va_arg(arguments, const char*);
        names.push_back(name ? name : "");
    }
    va_end(arguments);

    std::vector<std::string> sources;
    for (const std::string& name : names)
        sources.push_back(readKnownSource(sourceFolder, name, kMaxSourceFileBytes));
    // Bare names, without the folder; kernel() adds sourceFolder when it words its error.
    files = names;

    try {
        createFromSources(sources);
        build();
    } catch (...) {
        destroy();
        throw;
    }
}

Program::~Program()
{
    destroy();
}

// Also runs on a half-built object, where the handle may still be null. The handle is nulled after
// its release, so a second call releases nothing twice.
void Program::destroy()
{
    kernels.clear();
    if (program) {
        reportError(clReleaseProgram(program), QX_SOURCE_FILE, __LINE__);
        program = nullptr;
    }
}

void Program::build()
{
    // A test cancelled while it loads stops before its next build, or
    // during it.
    throwIfCancelled();
    std::string what = "the build of";
    // Keeps the part after the last slash: "a/b.cl" adds " b.cl". Without a slash rfind gives
    // npos, npos + 1 wraps to 0 and the whole name stays.
    for (const std::string& file : files)
        what += " " + file.substr(file.rfind('/') + 1);
    if (files.empty())
        what = "a program build";
    const cl_int buildStatus =
        buildProgram(program, context->deviceCount, context->devices.data(), options.c_str(), what);

    // Every device's log is written before a failed build is raised.
    for (cl_uint i = 0; i < context->deviceCount; ++i) {
        size_t size = 0;
        QX_CL_CHECK(
            clGetProgramBuildInfo(program, context->devices[i], CL_PROGRAM_BUILD_LOG, 0, nullptr, &size));
        // The size counts the terminating zero, so a log of up to 2 bytes holds at most one
        // character and is treated as empty.
        if (size > 2) {
            std::vector<char> log(size + 1, '\0');
            QX_CL_CHECK(clGetProgramBuildInfo(program, context->devices[i], CL_PROGRAM_BUILD_LOG, size,
                                              log.data(), nullptr));
            logInfo(zo::format::str("CL program build log (device %s):\n%s", i,
                                    cutText(std::string(log.data()), kMaxBuildLogBytes)));
        }
    }
    QX_CL_CHECK(buildStatus);
    logInfo("OpenCL program executable has been built.");

    cl_uint count = 0;
    // The first call only asks for the number of kernels, the second fills the handles.
    QX_CL_CHECK(clCreateKernelsInProgram(program, 0, nullptr, &count));
    std::vector<cl_kernel> handles(count, nullptr);
    if (count > 0)
        QX_CL_CHECK(clCreateKernelsInProgram(program, count, handles.data(), nullptr));
    logInfo("Kernels:");

    // Handles not yet owned by a Kernel are released when a query fails.
    size_t next = 0;
    try {
        for (; next < handles.size(); ++next) {
            size_t size = 0;
            QX_CL_CHECK(clGetKernelInfo(handles[next], CL_KERNEL_FUNCTION_NAME, 0, nullptr, &size));
            std::vector<char> text(size + 1, '\0');
            QX_CL_CHECK(clGetKernelInfo(handles[next], CL_KERNEL_FUNCTION_NAME, size, text.data(), nullptr));
            const std::string name(text.data());
            cl_kernel handle = handles[next];
            // The Kernel constructor takes the handle over and releases it itself if a query
            // fails. Clearing the slot first keeps the catch block below from releasing it a
            // second time.
            handles[next] = nullptr;
            auto kernel = std::make_unique<Kernel>(this, handle, name);
            // Read before the move, which leaves the local pointer null.
            const size_t maxWorkGroupSize = kernel->maxWorkGroupSize;
            kernels[name] = std::move(kernel);
            logInfo(zo::format::str("  [%s] Maximum work-group size: %s", name, maxWorkGroupSize));
        }
    } catch (...) {
        for (cl_kernel handle : handles) {
            if (handle)
                reportError(clReleaseKernel(handle), QX_SOURCE_FILE, __LINE__);
        }
        throw;
    }
}

// The program keeps ownership, so the pointer is valid only as long as the program. A null name is
// looked up as an empty one, and an unknown name throws std::out_of_range with the source files in
// its text.
Kernel* Program::kernel(const char* name) const
{
    const std::string wanted = name ? name : "";
    const auto found = kernels.find(wanted);
    if (found != kernels.end())
        return found->second.get();
    std::string from;
    for (const std::string& file : files)
        from += (from.empty() ? "" : ", ") + file;
    if (from.empty())
        from = "sources not read from files";
    else if (!sourceFolder.empty())
        from += " in " + sourceFolder;
    throw std::out_of_range("OpenCL kernel '" + wanted + "' not found in the program built from " + from);
}

std::vector<std::vector<unsigned char>> Program::binaries() const
{
    const cl_uint n = context->deviceCount;
    std::vector<size_t> sizes(n, 0);
    QX_CL_CHECK(
        clGetProgramInfo(program, CL_PROGRAM_BINARY_SIZES, n * sizeof(size_t), sizes.data(), nullptr));
    // The second query writes through raw pointers into these vectors, so each must have its full
    // size before its address is taken.
    std::vector<std::vector<unsigned char>> result(n);
    std::vector<unsigned char*> pointers(n, nullptr);
    for (cl_uint i = 0; i < n; ++i) {
        result[i].assign(sizes[i], 0);
        // OpenCL skips a device whose pointer is null, so a device without a binary gives an empty
        // entry and the indices still match the devices.
        pointers[i] = sizes[i] ? result[i].data() : nullptr;
    }
    QX_CL_CHECK(
        clGetProgramInfo(program, CL_PROGRAM_BINARIES, n * sizeof(unsigned char*), pointers.data(), nullptr));
    return result;
}

// --- Defines ----------------------------------------------------------------

ProgramDefines& ProgramDefines::define(const char* name)
{
    // Both strings grow in call order: define("A") and then define("B") append "@A@B" to prefix,
    // so the same names in another order give another prefix.
    header += std::string("#define ") + name + "\n";
    prefix += std::string("@") + name;
    return *this;
}

namespace {

// The classic locale keeps the decimal separator a point whatever the global locale is, and fixed
// notation avoids exponents. 0.5f gives "0.50000000000000"; integers are not affected by the
// precision, so 4 gives "4".
template <typename T> std::string defineValue(T value)
{
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream.setf(std::ios::fixed, std::ios::floatfield);
    stream.precision(14);
    stream << value;
    return stream.str();
}

} // namespace

// The trailing space lets calls be chained: N with 4 appends "-D N=4 ".
std::string& appendDefine(std::string& options, const char* name, int32_t value)
{
    options += std::string("-D ") + name + "=" + defineValue(value) + " ";
    return options;
}

// The f suffix makes the value a float literal in OpenCL C, where a plain 0.5 would be a double.
std::string& appendDefine(std::string& options, const char* name, float value)
{
    options += std::string("-D ") + name + "=" + defineValue(value) + "f ";
    return options;
}

} // namespace cl
} // namespace qx
