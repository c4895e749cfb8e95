#pragma once
// OpenCL programs and their kernels. A Program is built for every device of
// its context when it is constructed and then holds one Kernel per kernel
// function, found by name. Build logs of every device go to the process log
// before a failed build is raised. A build in a cancelled test's steps
// throws qx::Cancelled instead of starting, and a cancel during a build ends
// the wait for it (qx/cl/device_wait.h).

#include <qx/cl/opencl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qx {
namespace cl {

class Context;
class Buffer;
class Image2D;
class Image3D;
class MemObject;
class Program;

// A local-memory argument: a byte size and no value.
struct LocalMemory {
    size_t bytes;
};

// One kernel object of a Program, which creates and deletes it.
class Kernel {
public:
    // Takes ownership of handle and queries the work-group limits on the
    // first device of the program's context.
    Kernel(Program* program, cl_kernel handle, const std::string& name);
    // Releases the kernel; a failed release is logged.
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // One clSetKernelArg each; the status is returned unchecked.
    cl_int setArg(cl_uint index, int32_t value);
    cl_int setArg(cl_uint index, uint32_t value);
    cl_int setArg(cl_uint index, float value);
    cl_int setArg(cl_uint index, Buffer* buffer);
    cl_int setArg(cl_uint index, Image2D* image);
    cl_int setArg(cl_uint index, Image3D* image);
    // Any of the three memory wrappers, where the kind is a run-time choice.
    cl_int setArg(cl_uint index, MemObject* object);
    cl_int setArg(cl_uint index, LocalMemory local);

    Program* program;
    cl_kernel handle;
    std::string name;
    size_t maxWorkGroupSize;
    cl_ulong localMemSize;
};

// Binds a kernel's arguments in order: KernelArgs(k) << a << b << c, then
// check error(), the OR of every binding's status.
class KernelArgs {
public:
    explicit KernelArgs(Kernel* kernel_) : error_(0), index(0), kernel(kernel_) {}

    KernelArgs& operator<<(int32_t value) { return bind(value); }
    KernelArgs& operator<<(uint32_t value) { return bind(value); }
    KernelArgs& operator<<(float value) { return bind(value); }
    KernelArgs& operator<<(Buffer* value) { return bind(value); }
    KernelArgs& operator<<(Image2D* value) { return bind(value); }
    KernelArgs& operator<<(Image3D* value) { return bind(value); }
    KernelArgs& operator<<(MemObject* value) { return bind(value); }
    KernelArgs& operator<<(LocalMemory value) { return bind(value); }

    int32_t error() const { return error_; }

private:
    template <typename T> KernelArgs& bind(T value)
    {
        error_ |= kernel->setArg(cl_uint(index), value);
        ++index;
        return *this;
    }

    int32_t error_;

public:
    int32_t index;
    Kernel* kernel;
};

// The most bytes a kernel source file may hold; a larger one is refused
// unread.
constexpr std::uint64_t kMaxSourceFileBytes = 1024 * 1024;
// The most bytes of a device's build log that are written to the log; the
// rest is cut.
constexpr std::size_t kMaxBuildLogBytes = 16 * 1024;

class Program {
public:
    // From source texts. Options: the context's math switches
    // ("-cl-fast-relaxed-math ", "-D USEHALFMATH ", "-D USENATIVEMATH "),
    // then the caller's options. files names where the sources were read
    // from, for messages.
    Program(Context* context, const char* options, const std::vector<std::string>& sources,
            const std::vector<std::string>& files = {});
    // From one binary per device of the context, in the context's order.
    Program(Context* context, const std::vector<std::vector<unsigned char>>& binaries);
    // From count source files (const char* names) below sourceFolder. A file
    // that cannot be opened, holds more than kMaxSourceFileBytes or is not a
    // source this build knows (<qx/known_sources.h>) raises
    // std::runtime_error naming it, before any program is made.
    Program(const std::string& sourceFolder, Context* context, const char* options, int32_t count,
            const char* first, ...);
    // Deletes the kernels and releases the program; failed releases are logged.
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The kernel of that function name. An unknown name throws
    // std::out_of_range naming the kernel and the program's source files.
    Kernel* kernel(const char* name) const;
    // One binary per device of the context, in the context's order.
    std::vector<std::vector<unsigned char>> binaries() const;

    std::map<std::string, std::unique_ptr<Kernel>> kernels;
    cl_program program;
    Context* context;
    std::string sourceFolder;
    std::string options;
    // The files the program's sources were read from, for messages (empty for
    // a program made from texts or binaries that were not read from files).
    std::vector<std::string> files;

private:
    void build();
    void destroy();
    void createFromSources(const std::vector<std::string>& sources);
};

// Collects preprocessor defines of one program: each adds "#define <name>\n"
// to header (the prelude of the loose source files) and "@<name>" to prefix
// (the start of the packed file's name).
struct ProgramDefines {
    ProgramDefines& define(const char* name);

    std::string header;
    std::string prefix;
};

// Append "-D <name>=<value> " (integer) or "-D <name>=<value>f " (float,
// fixed notation with 14 decimals) to options and return it.
std::string& appendDefine(std::string& options, const char* name, int32_t value);
std::string& appendDefine(std::string& options, const char* name, float value);

} // namespace cl
} // namespace qx
