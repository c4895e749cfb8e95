/*
 * Opens an OpenCL library at run time and binds its functions by name to pointers in this
 * namespace. A load tries one candidate after another, binds the 1.0 group first, and accepts the
 * library once four platform and device queries resolve. Only then are the remaining groups bound
 * and the two levels derived from which pointers are set. The handle and the levels are shared by
 * all functions here, so the levels mean something only after a successful load.
 */
#include <qx/cl/loader.h>

#include <dlfcn.h>

#include <iostream>
#include <vector>

namespace qx {
namespace cl {

// Each pointer takes its type from the global declaration, and code inside this namespace that
// uses the plain name calls through the pointer.
#define QX_CL_DEFINE_ENTRY(name) decltype(&::name) name = nullptr;
QX_CL_ENTRIES(QX_CL_DEFINE_ENTRY)
#undef QX_CL_DEFINE_ENTRY

namespace {

// Each entry adds 1, so the sum is the list's length, and a changed list stops the build until the
// number is updated.
#define QX_CL_COUNT_ENTRY(name) +1
static_assert(0 QX_CL_ENTRIES(QX_CL_COUNT_ENTRY) == 115, "the loader binds 115 entry points");
static_assert(0 QX_CL_ENTRIES_OPENCL_10(QX_CL_COUNT_ENTRY) == 65, "OpenCL 1.0 group");
#undef QX_CL_COUNT_ENTRY

void* library = nullptr;
int openclLevel = kOpenCLNone;
int glSharingLevel = kGLSharingNone;

// dlsym gives null for a missing symbol, and that null is what detectLevels tests.
template <typename Entry> void bind(Entry& entry, const char* name)
{
    entry = reinterpret_cast<Entry>(dlsym(library, name));
}

#define QX_CL_BIND_ENTRY(name) bind(name, #name);
#define QX_CL_ENTRY_PRESENT(name) &&name != nullptr

void bindCoreGroup()
{
    QX_CL_ENTRIES_OPENCL_10(QX_CL_BIND_ENTRY)
}

void bindRemaining()
{
    QX_CL_ENTRIES_OPENCL_11(QX_CL_BIND_ENTRY)
    QX_CL_ENTRIES_OPENCL_12(QX_CL_BIND_ENTRY)
    QX_CL_ENTRIES_OPENCL_20(QX_CL_BIND_ENTRY)
    QX_CL_ENTRIES_GL_10(QX_CL_BIND_ENTRY)
    QX_CL_ENTRIES_GL_CONTEXT_INFO(QX_CL_BIND_ENTRY)
    QX_CL_ENTRIES_GL_12(QX_CL_BIND_ENTRY)
    QX_CL_ENTRIES_EGL(QX_CL_BIND_ENTRY)
}

// A library can pass with other 1.0 entries missing; detectLevels then does not report 1.0.
bool hasCoreEntries()
{
    return clGetPlatformIDs && clGetPlatformInfo && clGetDeviceIDs && clGetDeviceInfo;
}

// Each test looks at its own group only; the last complete group wins.
void detectLevels()
{
    // Starting from none keeps the result of an earlier load from showing through when no group is
    // complete.
    openclLevel = kOpenCLNone;
    glSharingLevel = kGLSharingNone;
    if (true QX_CL_ENTRIES_OPENCL_10(QX_CL_ENTRY_PRESENT))
        openclLevel = kOpenCL10;
    if (true QX_CL_ENTRIES_OPENCL_11(QX_CL_ENTRY_PRESENT))
        openclLevel = kOpenCL11;
    if (true QX_CL_ENTRIES_OPENCL_12(QX_CL_ENTRY_PRESENT))
        openclLevel = kOpenCL12;
    if (true QX_CL_ENTRIES_OPENCL_20(QX_CL_ENTRY_PRESENT))
        openclLevel = kOpenCL20;
    if (true QX_CL_ENTRIES_GL_10(QX_CL_ENTRY_PRESENT))
        glSharingLevel = kGLSharing10;
    if (true QX_CL_ENTRIES_GL_12(QX_CL_ENTRY_PRESENT))
        glSharingLevel = kGLSharing12;
}

#undef QX_CL_BIND_ENTRY
#undef QX_CL_ENTRY_PRESENT

void reportLevels()
{
    switch (openclLevel) {
    case kOpenCL10:
        std::cout << "[clew] Highest available: OpenCL 1.0" << std::endl;
        break;
    case kOpenCL11:
        std::cout << "[clew] Highest available: OpenCL 1.1" << std::endl;
        break;
    case kOpenCL12:
        std::cout << "[clew] Highest available: OpenCL 1.2" << std::endl;
        break;
    case kOpenCL20:
        std::cout << "[clew] Highest available: OpenCL 2.0" << std::endl;
        break;
    default:
        std::cout << "[clew] Cannot get any version. " << std::endl;
        return;
    }
    if (glSharingLevel == kGLSharing10)
        std::cout << "[clew] Highest available GL extensions: 1.0" << std::endl;
    else if (glSharingLevel == kGLSharing12)
        std::cout << "[clew] Highest available GL extensions: 1.2" << std::endl;
    else
        std::cout << "[clew] Cannot get any GL version. " << std::endl;
}

} // namespace

// Returns 0 on success and 1 on failure. While a library is loaded, a call returns 0 at once,
// ignoring path and leaving loadedFrom as it is.
int loadLibrary(const std::string* path, std::string* loadedFrom)
{
    if (library)
        return 0;
    std::vector<std::string> candidates;
    if (path)
        candidates.push_back(*path);
    else
        candidates = {"libOpenCL.so.1", "libOpenCL.so"};

    bool accepted = false;
    for (const std::string& candidate : candidates) {
        // RTLD_NOW makes a library with unresolved functions fail here, where the next candidate
        // can still be tried, and not at a later call.
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            continue;
        // bind reads this handle, so it must be set before the group is bound.
        library = handle;
        bindCoreGroup();
        if (hasCoreEntries()) {
            std::cout << "[clew] OpenCL loaded from: " << candidate << std::endl;
            if (loadedFrom)
                *loadedFrom = candidate;
            accepted = true;
            break;
        }
        dlclose(handle);
        library = nullptr;
    }
    if (!accepted) {
        std::cout << "[clew] Could not load OpenCL" << std::endl;
        return 1;
    }

    bindRemaining();
    detectLevels();
    reportLevels();
    return 0;
}

bool isLibraryLoaded()
{
    return library != nullptr;
}

void unloadLibrary()
{
    if (!library)
        return;
    dlclose(library);
    library = nullptr;
}

int detectedOpenCLLevel()
{
    return openclLevel;
}

int detectedGLSharingLevel()
{
    return glSharingLevel;
}

} // namespace cl
} // namespace qx
