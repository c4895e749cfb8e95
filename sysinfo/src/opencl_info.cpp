/*
 * Loads an OpenCL library at run time, finds its entry points and writes what they report about
 * platforms and devices into a property store. Collection first binds the four function pointers,
 * then records availability, then walks the platforms and, within each, its devices. Tables pair
 * key leaves with OpenCL parameters, one table per result type, so that a loop can query and store
 * each group. The query methods call through the bound pointers, so binding must succeed before
 * they are used. A failed query yields an empty text, zero or false instead of an error.
 */
#include <sysinf/opencl_info.h>

#include <sysinf/keys.h>

#include <platform/module_symbols.h>
#include <platform/text.h>

#include <dlfcn.h>

#include <iterator>
#include <new>

namespace sysinf {

namespace k = keys::cl;
namespace kd = keys::cl::device;
namespace kp = keys::cl::platform;

// ---------------------------------------------------------------------------
// Binding

namespace {

// The order is fixed: bindFromModule casts found[0] to found[3] to the pointer types in this same
// sequence, so a swapped name would be called with the wrong signature.
const char* const kEntryPointNames[4] = {"clGetPlatformIDs", "clGetDeviceIDs", "clGetPlatformInfo",
                                         "clGetDeviceInfo"};

// Binds all entry points from one module that defines them itself as
// functions; the module's reference is then kept, so that the entry points
// stay valid for the life of the process.
bool bindFromModule(const std::string& name, CLEntryPoints& entryPoints)
{
    void* found[4] = {nullptr, nullptr, nullptr, nullptr};
    // All four symbols are looked up before any pointer is stored, so a module that has only some
    // of them leaves entryPoints unchanged.
    for (int i = 0; i < 4; ++i) {
        found[i] = platform::moduleSymbol(name, kEntryPointNames[i], true);
        if (!found[i])
            return false;
    }
    // RTLD_NOLOAD loads nothing; it only takes another reference to a module that is already
    // present, and fails if it has gone in the meantime. The handle is dropped on purpose, since
    // closing it would give the reference back. An empty name stands for the main program, which
    // dlopen expects as a null pointer.
    if (!dlopen(name.empty() ? nullptr : name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        // Reading the message clears it, so that a later dlerror call does not report this
        // failure.
        dlerror();
        return false;
    }
    entryPoints.getPlatformIDs = reinterpret_cast<CLEntryPoints::GetPlatformIDs>(found[0]);
    entryPoints.getDeviceIDs = reinterpret_cast<CLEntryPoints::GetDeviceIDs>(found[1]);
    entryPoints.getPlatformInfo = reinterpret_cast<CLEntryPoints::GetPlatformInfo>(found[2]);
    entryPoints.getDeviceInfo = reinterpret_cast<CLEntryPoints::GetDeviceInfo>(found[3]);
    return true;
}

} // namespace

const std::vector<std::string>& defaultOpenCLLibraryNames()
{
    // Order of preference: bindOpenCL stops at the first name that loads.
    static const std::vector<std::string> names = {"libOpenCL.so.1", "libOpenCL.so"};
    return names;
}

int bindOpenCL(CLEntryPoints& entryPoints)
{
    return bindOpenCL(entryPoints, defaultOpenCLLibraryNames());
}

// Returns 0 when all four entry points are bound and 1 otherwise. Old pointers are cleared first,
// so a failed call does not leave those of an earlier one behind.
int bindOpenCL(CLEntryPoints& entryPoints, const std::vector<std::string>& libraryNames)
{
    entryPoints = CLEntryPoints();
    bool loaded = false;
    for (const std::string& name : libraryNames) {
        // Never unloaded: OpenCL drivers may keep threads running.
        if (dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            loaded = true;
            break;
        }
        dlerror();
    }
    if (!loaded)
        return 1;
    // The search covers the loaded modules instead of only the library opened above, and the first
    // module that supplies all four functions wins. The library must be loaded before this point
    // for it and its dependencies to be among them.
    for (const std::string& module : platform::loadedModules())
        if (bindFromModule(module, entryPoints))
            return 0;
    entryPoints = CLEntryPoints();
    return 1;
}

// ---------------------------------------------------------------------------
// Queries

namespace {

// Defined by the half-precision extension, not by the core headers.
const cl_device_info kDeviceHalfFpConfig = 0x1033;

// The size must fit the parameter's type, because OpenCL refuses a buffer that is smaller than the
// result. On false, the caller should not rely on the contents of value.
bool queryDevice(const CLEntryPoints& ep, cl_device_id device, cl_device_info parameter, size_t size,
                 void* value)
{
    return ep.getDeviceInfo(device, parameter, size, value, nullptr) == CL_SUCCESS;
}

// Asks twice, as OpenCL expects for results of variable length: first for the size alone, then for
// the bytes. The query is a callable taking size, value and returned size, which lets platform and
// device texts share this code.
template <typename Query> std::string queryText(Query query)
{
    size_t size = 0;
    if (query(0, nullptr, &size) != CL_SUCCESS || size == 0)
        return std::string();
    // The extra zero byte ends the text even if the driver does not. A reported size of 5 gives a
    // buffer of 6 bytes, of which the driver may fill the first 5.
    std::vector<char> buffer(size + 1, '\0');
    if (query(size, buffer.data(), nullptr) != CL_SUCCESS)
        return std::string();
    return platform::normalizeWhitespace(std::string(buffer.data()));
}

} // namespace

std::string CLEntryPoints::platformInfoString(cl_platform_id platform, cl_platform_info parameter) const
{
    return queryText([&](size_t size, void* value, size_t* sizeRet) {
        return getPlatformInfo(platform, parameter, size, value, sizeRet);
    });
}

std::string CLEntryPoints::deviceInfoString(cl_device_id device, cl_device_info parameter) const
{
    return queryText([&](size_t size, void* value, size_t* sizeRet) {
        return getDeviceInfo(device, parameter, size, value, sizeRet);
    });
}

// A failed query also gives false, so callers cannot tell "no" from "unknown".
bool CLEntryPoints::deviceInfoBool(cl_device_id device, cl_device_info parameter) const
{
    cl_bool value = 0;
    return queryDevice(*this, device, parameter, sizeof(value), &value) && value != 0;
}

// Zero stands for a failed query as well as for a reported zero; the two methods below follow the
// same rule for their wider types.
cl_uint CLEntryPoints::deviceInfoUInt(cl_device_id device, cl_device_info parameter) const
{
    cl_uint value = 0;
    return queryDevice(*this, device, parameter, sizeof(value), &value) ? value : 0;
}

cl_ulong CLEntryPoints::deviceInfoULong(cl_device_id device, cl_device_info parameter) const
{
    cl_ulong value = 0;
    return queryDevice(*this, device, parameter, sizeof(value), &value) ? value : 0;
}

// For parameters that OpenCL defines as size_t, whose width follows the process: 8 bytes in a
// 64-bit build and 4 in a 32-bit one.
size_t CLEntryPoints::deviceInfoSize(cl_device_id device, cl_device_info parameter) const
{
    size_t value = 0;
    return queryDevice(*this, device, parameter, sizeof(value), &value) ? value : 0;
}

// ---------------------------------------------------------------------------
// Texts

std::string trimWhitespace(const std::string& text, const std::string& characterSet)
{
    return platform::trimWhitespace(text, characterSet);
}

std::string normalizeWhitespace(const std::string& text, const std::string& fill,
                                const std::string& characterSet)
{
    return platform::normalizeWhitespace(text, fill, characterSet);
}

// ---------------------------------------------------------------------------
// Enumeration

namespace {

// Pairs the last part of a device key with the parameter that supplies its value. The table
// holding a fact decides which query method and which store setter are used, so a parameter must
// be listed under its OpenCL result type.
struct Fact {
    // A reference and not a copy: writeDevice recognizes particular facts by comparing the address
    // of this string with that of the key constant.
    const std::string& leaf;
    cl_device_info parameter;
};

struct Flag {
    cl_bitfield bit;
    const char* name;
};

const Fact kTextFacts[] = {
    {kd::extensions, CL_DEVICE_EXTENSIONS},
    {kd::name, CL_DEVICE_NAME},
    {kd::profile, CL_DEVICE_PROFILE},
    {kd::vendor, CL_DEVICE_VENDOR},
    {kd::version, CL_DEVICE_VERSION},
    {kd::driverVersion, CL_DRIVER_VERSION},
    {kd::openclCVersion, CL_DEVICE_OPENCL_C_VERSION},
};

const Fact kBoolFacts[] = {
    {kd::compilerAvailable, CL_DEVICE_COMPILER_AVAILABLE},
    {kd::endianLittle, CL_DEVICE_ENDIAN_LITTLE},
    {kd::errorCorrectionSupport, CL_DEVICE_ERROR_CORRECTION_SUPPORT},
    {kd::hostUnifiedMemory, CL_DEVICE_HOST_UNIFIED_MEMORY},
    {kd::imageSupport, CL_DEVICE_IMAGE_SUPPORT},
};

const Fact kSizeFacts[] = {
    {kd::image2dMaxHeight, CL_DEVICE_IMAGE2D_MAX_HEIGHT},
    {kd::image2dMaxWidth, CL_DEVICE_IMAGE2D_MAX_WIDTH},
    {kd::image3dMaxDepth, CL_DEVICE_IMAGE3D_MAX_DEPTH},
    {kd::image3dMaxHeight, CL_DEVICE_IMAGE3D_MAX_HEIGHT},
    {kd::image3dMaxWidth, CL_DEVICE_IMAGE3D_MAX_WIDTH},
    {kd::maxParameterSize, CL_DEVICE_MAX_PARAMETER_SIZE},
    {kd::maxWorkGroupSize, CL_DEVICE_MAX_WORK_GROUP_SIZE},
    {kd::profilingTimerResolution, CL_DEVICE_PROFILING_TIMER_RESOLUTION},
};

// These parameters yield cl_uint. Adding one of type size_t here would pass too small a buffer in
// a 64-bit build, and the query would fail and be stored as 0.
const Fact kUIntFacts[] = {
    {kd::addressBits, CL_DEVICE_ADDRESS_BITS},
    {kd::globalMemCachelineSize, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE},
    {kd::maxClockFrequency, CL_DEVICE_MAX_CLOCK_FREQUENCY},
    {kd::maxComputeUnits, CL_DEVICE_MAX_COMPUTE_UNITS},
    {kd::maxConstantArgs, CL_DEVICE_MAX_CONSTANT_ARGS},
    {kd::maxReadImageArgs, CL_DEVICE_MAX_READ_IMAGE_ARGS},
    {kd::maxSamplers, CL_DEVICE_MAX_SAMPLERS},
    {kd::maxWorkItemDimensions, CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS},
    {kd::maxWriteImageArgs, CL_DEVICE_MAX_WRITE_IMAGE_ARGS},
    {kd::memBaseAddrAlign, CL_DEVICE_MEM_BASE_ADDR_ALIGN},
    {kd::minDataTypeAlignSize, CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE},
    {kd::nativeVectorWidthChar, CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR},
    {kd::nativeVectorWidthDouble, CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE},
    {kd::nativeVectorWidthFloat, CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT},
    {kd::nativeVectorWidthHalf, CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF},
    {kd::nativeVectorWidthInt, CL_DEVICE_NATIVE_VECTOR_WIDTH_INT},
    {kd::nativeVectorWidthLong, CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG},
    {kd::nativeVectorWidthShort, CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT},
    {kd::preferredVectorWidthChar, CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR},
    {kd::preferredVectorWidthDouble, CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE},
    {kd::preferredVectorWidthFloat, CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT},
    {kd::preferredVectorWidthHalf, CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF},
    {kd::preferredVectorWidthInt, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT},
    {kd::preferredVectorWidthLong, CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG},
    {kd::preferredVectorWidthShort, CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT},
};

const Fact kULongFacts[] = {
    {kd::globalMemCacheSize, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE},
    {kd::globalMemSize, CL_DEVICE_GLOBAL_MEM_SIZE},
    {kd::localMemSize, CL_DEVICE_LOCAL_MEM_SIZE},
    {kd::maxConstantBufferSize, CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE},
    {kd::maxMemAllocSize, CL_DEVICE_MAX_MEM_ALLOC_SIZE},
};

const Flag kExecutionFlags[] = {
    {CL_EXEC_KERNEL, "CL_EXEC_KERNEL"},
    {CL_EXEC_NATIVE_KERNEL, "CL_EXEC_NATIVE_KERNEL"},
};

const Flag kQueueFlags[] = {
    {CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE, "CL_QUEUE_OUT_OF_ORDER_EXEC_MODE_ENABLE"},
    {CL_QUEUE_PROFILING_ENABLE, "CL_QUEUE_PROFILING_ENABLE"},
};

// The single-precision list; the double-precision one stops before the
// last entry.
const Flag kFpFlags[] = {
    {CL_FP_DENORM, "CL_FP_DENORM"},
    {CL_FP_INF_NAN, "CL_FP_INF_NAN"},
    {CL_FP_ROUND_TO_NEAREST, "CL_FP_ROUND_TO_NEAREST"},
    {CL_FP_ROUND_TO_ZERO, "CL_FP_ROUND_TO_ZERO"},
    {CL_FP_ROUND_TO_INF, "CL_FP_ROUND_TO_INF"},
    {CL_FP_FMA, "CL_FP_FMA"},
    {CL_FP_SOFT_FLOAT, "CL_FP_SOFT_FLOAT"},
};
const size_t kDoubleFpFlagCount = 6;

const Flag kTypeFlags[] = {
    {CL_DEVICE_TYPE_CPU, "CL_DEVICE_TYPE_CPU"},
    {CL_DEVICE_TYPE_GPU, "CL_DEVICE_TYPE_GPU"},
    {CL_DEVICE_TYPE_ACCELERATOR, "CL_DEVICE_TYPE_ACCELERATOR"},
    {CL_DEVICE_TYPE_DEFAULT, "CL_DEVICE_TYPE_DEFAULT"},
};

// Names the set bits, separated by single spaces, in table order and not in bit order. For the
// type table, the value 5 (GPU is 4, default is 1) gives "CL_DEVICE_TYPE_GPU
// CL_DEVICE_TYPE_DEFAULT". Bits without an entry are left out, and no match gives an empty text.
std::string flagList(cl_bitfield value, const Flag* flags, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        if (value & flags[i].bit) {
            text += flags[i].name;
            text += ' ';
        }
    // Each name was followed by a space, so the last one is removed; the test keeps pop_back away
    // from an empty string.
    if (text.size() > 1)
        text.pop_back();
    return text;
}

// A bit field of 8 bytes as a flag list; a failed query lists nothing.
std::string flagQuery(const CLEntryPoints& ep, cl_device_id device, cl_device_info parameter,
                      const Flag* flags, size_t count)
{
    cl_bitfield value = 0;
    // Reset on failure, in case the driver changed the value before it returned an error.
    if (!queryDevice(ep, device, parameter, sizeof(value), &value))
        value = 0;
    return flagList(value, flags, count);
}

// The work-item sizes as decimal numbers separated by one space, at most as
// many as the device has dimensions. A failed query gives the empty text.
std::string workItemSizes(const CLEntryPoints& ep, cl_device_id device, cl_uint dimensions)
{
    size_t size = 0;
    if (ep.getDeviceInfo(device, CL_DEVICE_MAX_WORK_ITEM_SIZES, 0, nullptr, &size) != CL_SUCCESS)
        return std::string();
    // Counts whole elements only. With an 8-byte size_t, a reported 24 bytes gives 3 sizes.
    const size_t available = size / sizeof(size_t);
    std::vector<size_t> sizes(available + 1, 0);
    if (available == 0 ||
        !queryDevice(ep, device, CL_DEVICE_MAX_WORK_ITEM_SIZES, available * sizeof(size_t), sizes.data()))
        return std::string();
    std::string text;
    // Limited by both counts: sizes of 256, 256 and 64 with 2 dimensions give "256 256", and a
    // dimension count above the available sizes does not read past them.
    for (size_t i = 0; i < available && i < dimensions; ++i) {
        if (i > 0)
            text += ' ';
        text += std::to_string(sizes[i]);
    }
    return text;
}

// Writes the properties of one device under platform index p and device index d. The order matters
// in two places: the text loop captures the extensions that later decide on the double and half
// precision entries, and the cl_uint loop captures the dimension count that the work-item sizes
// need.
void writeDevice(const CLEntryPoints& ep, cl_device_id device, int p, int d, Properties& store)
{
    std::string extensions;
    for (const Fact& f : kTextFacts) {
        const std::string text = ep.deviceInfoString(device, f.parameter);
        // Compares addresses, which works because the fact refers to the constant itself. If leaf
        // became a copy, this would not match and both optional floating-point entries would
        // disappear.
        if (&f.leaf == &kd::extensions)
            extensions = text;
        store.setString(clDeviceKey(p, d, f.leaf), text);
    }
    for (const Fact& f : kBoolFacts)
        store.setBool(clDeviceKey(p, d, f.leaf), ep.deviceInfoBool(device, f.parameter));
    for (const Fact& f : kSizeFacts)
        store.setInt(clDeviceKey(p, d, f.leaf), static_cast<int>(ep.deviceInfoSize(device, f.parameter)));
    cl_uint dimensions = 0;
    for (const Fact& f : kUIntFacts) {
        const cl_uint value = ep.deviceInfoUInt(device, f.parameter);
        if (&f.leaf == &kd::maxWorkItemDimensions)
            dimensions = value;
        store.setInt(clDeviceKey(p, d, f.leaf), static_cast<int>(value));
    }
    for (const Fact& f : kULongFacts)
        store.setLong(clDeviceKey(p, d, f.leaf),
                      static_cast<int64_t>(ep.deviceInfoULong(device, f.parameter)));

    // Without a dimension count, whether zero or from a failed query, the key is left out instead
    // of being stored empty.
    if (dimensions != 0)
        store.setString(clDeviceKey(p, d, kd::maxWorkItemSizes), workItemSizes(ep, device, dimensions));

    store.setString(
        clDeviceKey(p, d, kd::executionCapabilities),
        flagQuery(ep, device, CL_DEVICE_EXECUTION_CAPABILITIES, kExecutionFlags, std::size(kExecutionFlags)));

    cl_uint cacheType = 0;
    if (queryDevice(ep, device, CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, sizeof(cacheType), &cacheType)) {
        // Indexed by the cache type, whose OpenCL values are 0 for none, 1 for read-only and 2 for
        // read-write. The check below guards the array bounds, so an unknown value or a failed
        // query writes no key.
        static const char* const names[] = {"CL_NONE", "CL_READ_ONLY_CACHE", "CL_READ_WRITE_CACHE"};
        if (cacheType <= 2)
            store.setString(clDeviceKey(p, d, kd::globalMemCacheType), names[cacheType]);
    }

    cl_uint localType = 0;
    if (queryDevice(ep, device, CL_DEVICE_LOCAL_MEM_TYPE, sizeof(localType), &localType)) {
        // Any other value leaves the key out, as does a failed query.
        if (localType == CL_LOCAL)
            store.setString(clDeviceKey(p, d, kd::localMemType), "CL_LOCAL");
        else if (localType == CL_GLOBAL)
            store.setString(clDeviceKey(p, d, kd::localMemType), "CL_GLOBAL");
    }

    store.setString(clDeviceKey(p, d, kd::queueProperties),
                    flagQuery(ep, device, CL_DEVICE_QUEUE_PROPERTIES, kQueueFlags, std::size(kQueueFlags)));
    store.setString(clDeviceKey(p, d, kd::singleFpConfig),
                    flagQuery(ep, device, CL_DEVICE_SINGLE_FP_CONFIG, kFpFlags, std::size(kFpFlags)));
    store.setString(clDeviceKey(p, d, kd::type),
                    flagQuery(ep, device, CL_DEVICE_TYPE, kTypeFlags, std::size(kTypeFlags)));
    // The precision settings are queried only if the device lists the matching extension;
    // otherwise their keys are absent, which differs from an empty list.
    if (extensions.find("cl_khr_fp64") != std::string::npos)
        store.setString(clDeviceKey(p, d, kd::doubleFpConfig),
                        flagQuery(ep, device, CL_DEVICE_DOUBLE_FP_CONFIG, kFpFlags, kDoubleFpFlagCount));
    if (extensions.find("cl_khr_fp16") != std::string::npos)
        store.setString(clDeviceKey(p, d, kd::halfFpConfig),
                        flagQuery(ep, device, kDeviceHalfFpConfig, kFpFlags, std::size(kFpFlags)));
}

// Platforms and devices are numbered by their position in the driver's lists. The numbers are not
// closed up when a platform is skipped, so platform 2 keeps its index even if platform 1 has no
// devices.
void enumerate(const CLEntryPoints& ep, Properties& store)
{
    cl_uint platformCount = 0;
    if (ep.getPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0)
        return;
    std::vector<cl_platform_id> platforms(platformCount);
    if (ep.getPlatformIDs(platformCount, platforms.data(), nullptr) != CL_SUCCESS)
        return;
    // Stored only after both the count and the list were obtained, so on an early return the key
    // is not written at all.
    store.setInt(k::root + "/" + k::platformCount, static_cast<int>(platformCount));

    int total = 0;
    for (cl_uint i = 0; i < platformCount; ++i) {
        const int p = static_cast<int>(i);
        // The platform texts are written before the devices are queried, so a platform without
        // devices still appears in the store, but without a device count.
        store.setString(clPlatformKey(p, kp::name), ep.platformInfoString(platforms[i], CL_PLATFORM_NAME));
        store.setString(clPlatformKey(p, kp::vendor),
                        ep.platformInfoString(platforms[i], CL_PLATFORM_VENDOR));
        store.setString(clPlatformKey(p, kp::profile),
                        ep.platformInfoString(platforms[i], CL_PLATFORM_PROFILE));
        store.setString(clPlatformKey(p, kp::version),
                        ep.platformInfoString(platforms[i], CL_PLATFORM_VERSION));
        store.setString(clPlatformKey(p, kp::extensions),
                        ep.platformInfoString(platforms[i], CL_PLATFORM_EXTENSIONS));

        // A platform without devices answers the count query with an error;
        // a count of 0 is treated the same way.
        cl_uint deviceCount = 0;
        if (ep.getDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount) != CL_SUCCESS ||
            deviceCount == 0)
            continue;
        std::vector<cl_device_id> devices(deviceCount);
        if (ep.getDeviceIDs(platforms[i], CL_DEVICE_TYPE_ALL, deviceCount, devices.data(), nullptr) !=
            CL_SUCCESS)
            continue;
        total += static_cast<int>(deviceCount);
        store.setInt(clPlatformKey(p, kp::deviceCount), static_cast<int>(deviceCount));
        for (cl_uint j = 0; j < deviceCount; ++j)
            writeDevice(ep, devices[j], p, static_cast<int>(j), store);
        // A running total, rewritten after each platform that has devices. For platforms with 2, 0
        // and 1 devices it is stored as 2 and then as 3. If memory runs out in a later platform,
        // the last completed total remains; if no platform has devices, the key is not written.
        store.setInt(k::root + "/" + k::overallDeviceCount, total);
    }
}

} // namespace

void collectOpenCL(CLEntryPoints& entryPoints, Properties& store)
{
    collectOpenCL(entryPoints, store, defaultOpenCLLibraryNames());
}

// The entry points belong to the caller and stay bound after a successful call, so they can be
// used for further queries.
void collectOpenCL(CLEntryPoints& entryPoints, Properties& store,
                   const std::vector<std::string>& libraryNames)
{
    const std::string available = keys::cl::root + "/" + keys::cl::available;
    if (bindOpenCL(entryPoints, libraryNames) != 0) {
        store.setString(available, "NO");
        return;
    }
    // Means that the entry points were bound, not that a device exists. It is written before the
    // walk, so it holds even if no platform is found or the walk ends early.
    store.setString(available, "YES");
    try {
        enumerate(entryPoints, store);
    } catch (const std::bad_alloc&) {
        // A driver that reports absurd counts or sizes ends the walk; what
        // was written so far stays.
    }
}

} // namespace sysinf
