// Scripted OpenCL library: platforms, devices and their answers come from a
// JSON topology (see fake_opencl.h).

#include "fake_internal.h"

#define FAKECL_NO_HELPERS
#include "fake_opencl.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Plays an OpenCL driver whose platforms and devices come from a JSON topology. parseTopology
// builds the objects whose addresses serve as handles and turns info values into bytes while
// parsing, so that a query only has to find an answer and copy it. Each OpenCL entry point locks
// the one recursive mutex in State and records its name before it looks at arguments or scripted
// errors. A topology set through fakecl_set_topology replaces the current one; if none was set,
// the first call that needs one tries the file named by FAKECL_TOPOLOGY. Contexts and memory
// objects are plain reference-counted records, tallied in State::liveObjects.
struct _cl_platform_id {
    int unused = 0;
};

namespace fakecl {

using json = nlohmann::json;

// Decides how a JSON value is laid out in bytes, see answerOfKind. Sizes and IntPtrs are arrays;
// the other kinds hold one value.
enum class Kind { String, UInt, ULong, Size, Bool, Sizes, IntPtrs, Pointer };

// Ties a query code to the name that the JSON uses as key and to the layout of its value.
struct Param {
    cl_uint code;
    const char* name;
    Kind kind;
};

// The # operator takes the argument as spelled, so the name stays "CL_DEVICE_NAME" while the first
// use expands to the number. Calling P through another macro would expand the argument earlier and
// store the number as the name.
#define P(name, kind)                                                                                        \
    {                                                                                                        \
        name, #name, Kind::kind                                                                              \
    }
// A parameter listed here can be written in the JSON by name and with a bare value. The kind fixes
// how many bytes a query reports, so it has to match the type the caller reads. Parameters not
// listed need a numeric key and a typed value.
const Param kParams[] = {
    P(CL_PLATFORM_PROFILE, String),
    P(CL_PLATFORM_VERSION, String),
    P(CL_PLATFORM_NAME, String),
    P(CL_PLATFORM_VENDOR, String),
    P(CL_PLATFORM_EXTENSIONS, String),
    P(CL_PLATFORM_HOST_TIMER_RESOLUTION, ULong),
    P(CL_PLATFORM_NUMERIC_VERSION, UInt),
    P(CL_PLATFORM_ICD_SUFFIX_KHR, String),
    P(CL_DEVICE_TYPE, ULong),
    P(CL_DEVICE_VENDOR_ID, UInt),
    P(CL_DEVICE_MAX_COMPUTE_UNITS, UInt),
    P(CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS, UInt),
    P(CL_DEVICE_MAX_WORK_GROUP_SIZE, Size),
    P(CL_DEVICE_MAX_WORK_ITEM_SIZES, Sizes),
    P(CL_DEVICE_PREFERRED_VECTOR_WIDTH_CHAR, UInt),
    P(CL_DEVICE_PREFERRED_VECTOR_WIDTH_SHORT, UInt),
    P(CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, UInt),
    P(CL_DEVICE_PREFERRED_VECTOR_WIDTH_LONG, UInt),
    P(CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT, UInt),
    P(CL_DEVICE_PREFERRED_VECTOR_WIDTH_DOUBLE, UInt),
    P(CL_DEVICE_MAX_CLOCK_FREQUENCY, UInt),
    P(CL_DEVICE_ADDRESS_BITS, UInt),
    P(CL_DEVICE_MAX_READ_IMAGE_ARGS, UInt),
    P(CL_DEVICE_MAX_WRITE_IMAGE_ARGS, UInt),
    P(CL_DEVICE_MAX_MEM_ALLOC_SIZE, ULong),
    P(CL_DEVICE_IMAGE2D_MAX_WIDTH, Size),
    P(CL_DEVICE_IMAGE2D_MAX_HEIGHT, Size),
    P(CL_DEVICE_IMAGE3D_MAX_WIDTH, Size),
    P(CL_DEVICE_IMAGE3D_MAX_HEIGHT, Size),
    P(CL_DEVICE_IMAGE3D_MAX_DEPTH, Size),
    P(CL_DEVICE_IMAGE_SUPPORT, Bool),
    P(CL_DEVICE_MAX_PARAMETER_SIZE, Size),
    P(CL_DEVICE_MAX_SAMPLERS, UInt),
    P(CL_DEVICE_MEM_BASE_ADDR_ALIGN, UInt),
    P(CL_DEVICE_MIN_DATA_TYPE_ALIGN_SIZE, UInt),
    P(CL_DEVICE_SINGLE_FP_CONFIG, ULong),
    P(CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, UInt),
    P(CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, UInt),
    P(CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, ULong),
    P(CL_DEVICE_GLOBAL_MEM_SIZE, ULong),
    P(CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE, ULong),
    P(CL_DEVICE_MAX_CONSTANT_ARGS, UInt),
    P(CL_DEVICE_LOCAL_MEM_TYPE, UInt),
    P(CL_DEVICE_LOCAL_MEM_SIZE, ULong),
    P(CL_DEVICE_ERROR_CORRECTION_SUPPORT, Bool),
    P(CL_DEVICE_PROFILING_TIMER_RESOLUTION, Size),
    P(CL_DEVICE_ENDIAN_LITTLE, Bool),
    P(CL_DEVICE_AVAILABLE, Bool),
    P(CL_DEVICE_COMPILER_AVAILABLE, Bool),
    P(CL_DEVICE_EXECUTION_CAPABILITIES, ULong),
    P(CL_DEVICE_QUEUE_PROPERTIES, ULong),
    P(CL_DEVICE_NAME, String),
    P(CL_DEVICE_VENDOR, String),
    P(CL_DRIVER_VERSION, String),
    P(CL_DEVICE_PROFILE, String),
    P(CL_DEVICE_VERSION, String),
    P(CL_DEVICE_EXTENSIONS, String),
    P(CL_DEVICE_PLATFORM, Pointer),
    P(CL_DEVICE_DOUBLE_FP_CONFIG, ULong),
    P(CL_DEVICE_HALF_FP_CONFIG, ULong),
    P(CL_DEVICE_PREFERRED_VECTOR_WIDTH_HALF, UInt),
    P(CL_DEVICE_HOST_UNIFIED_MEMORY, Bool),
    P(CL_DEVICE_NATIVE_VECTOR_WIDTH_CHAR, UInt),
    P(CL_DEVICE_NATIVE_VECTOR_WIDTH_SHORT, UInt),
    P(CL_DEVICE_NATIVE_VECTOR_WIDTH_INT, UInt),
    P(CL_DEVICE_NATIVE_VECTOR_WIDTH_LONG, UInt),
    P(CL_DEVICE_NATIVE_VECTOR_WIDTH_FLOAT, UInt),
    P(CL_DEVICE_NATIVE_VECTOR_WIDTH_DOUBLE, UInt),
    P(CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF, UInt),
    P(CL_DEVICE_OPENCL_C_VERSION, String),
    P(CL_DEVICE_LINKER_AVAILABLE, Bool),
    P(CL_DEVICE_BUILT_IN_KERNELS, String),
    P(CL_DEVICE_IMAGE_MAX_BUFFER_SIZE, Size),
    P(CL_DEVICE_IMAGE_MAX_ARRAY_SIZE, Size),
    P(CL_DEVICE_PARENT_DEVICE, Pointer),
    P(CL_DEVICE_PARTITION_MAX_SUB_DEVICES, UInt),
    P(CL_DEVICE_PARTITION_PROPERTIES, IntPtrs),
    P(CL_DEVICE_PARTITION_AFFINITY_DOMAIN, ULong),
    P(CL_DEVICE_PARTITION_TYPE, IntPtrs),
    P(CL_DEVICE_REFERENCE_COUNT, UInt),
    P(CL_DEVICE_PREFERRED_INTEROP_USER_SYNC, Bool),
    P(CL_DEVICE_PRINTF_BUFFER_SIZE, Size),
    P(CL_DEVICE_IMAGE_PITCH_ALIGNMENT, UInt),
    P(CL_DEVICE_IMAGE_BASE_ADDRESS_ALIGNMENT, UInt),
    P(CL_DEVICE_MAX_READ_WRITE_IMAGE_ARGS, UInt),
    P(CL_DEVICE_MAX_GLOBAL_VARIABLE_SIZE, Size),
    P(CL_DEVICE_QUEUE_ON_DEVICE_PROPERTIES, ULong),
    P(CL_DEVICE_QUEUE_ON_DEVICE_PREFERRED_SIZE, UInt),
    P(CL_DEVICE_QUEUE_ON_DEVICE_MAX_SIZE, UInt),
    P(CL_DEVICE_MAX_ON_DEVICE_QUEUES, UInt),
    P(CL_DEVICE_MAX_ON_DEVICE_EVENTS, UInt),
    P(CL_DEVICE_SVM_CAPABILITIES, ULong),
    P(CL_DEVICE_GLOBAL_VARIABLE_PREFERRED_TOTAL_SIZE, Size),
    P(CL_DEVICE_MAX_PIPE_ARGS, UInt),
    P(CL_DEVICE_PIPE_MAX_ACTIVE_RESERVATIONS, UInt),
    P(CL_DEVICE_PIPE_MAX_PACKET_SIZE, UInt),
    P(CL_DEVICE_PREFERRED_PLATFORM_ATOMIC_ALIGNMENT, UInt),
    P(CL_DEVICE_PREFERRED_GLOBAL_ATOMIC_ALIGNMENT, UInt),
    P(CL_DEVICE_PREFERRED_LOCAL_ATOMIC_ALIGNMENT, UInt),
    P(CL_DEVICE_IL_VERSION, String),
    P(CL_DEVICE_MAX_NUM_SUB_GROUPS, UInt),
    P(CL_DEVICE_SUB_GROUP_INDEPENDENT_FORWARD_PROGRESS, Bool),
    P(CL_DEVICE_NUMERIC_VERSION, UInt),
    P(CL_DEVICE_ATOMIC_MEMORY_CAPABILITIES, ULong),
    P(CL_DEVICE_ATOMIC_FENCE_CAPABILITIES, ULong),
    P(CL_DEVICE_NON_UNIFORM_WORK_GROUP_SUPPORT, Bool),
    P(CL_DEVICE_OPENCL_C_ALL_VERSIONS, UInt),
    P(CL_DEVICE_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, Size),
    P(CL_DEVICE_WORK_GROUP_COLLECTIVE_FUNCTIONS_SUPPORT, Bool),
    P(CL_DEVICE_GENERIC_ADDRESS_SPACE_SUPPORT, Bool),
    P(CL_DEVICE_DEVICE_ENQUEUE_CAPABILITIES, ULong),
    P(CL_DEVICE_PIPE_SUPPORT, Bool),
    P(CL_DEVICE_LATEST_CONFORMANCE_VERSION_PASSED, String),
    P(CL_DEVICE_COMPUTE_CAPABILITY_MAJOR_NV, UInt),
    P(CL_DEVICE_COMPUTE_CAPABILITY_MINOR_NV, UInt),
    P(CL_DEVICE_REGISTERS_PER_BLOCK_NV, UInt),
    P(CL_DEVICE_WARP_SIZE_NV, UInt),
    P(CL_DEVICE_GPU_OVERLAP_NV, Bool),
    P(CL_DEVICE_KERNEL_EXEC_TIMEOUT_NV, Bool),
    P(CL_DEVICE_INTEGRATED_MEMORY_NV, Bool),
    P(CL_DEVICE_BOARD_NAME_AMD, String),
    P(CL_DEVICE_GLOBAL_FREE_MEMORY_AMD, Sizes),
    P(CL_DEVICE_SIMD_PER_COMPUTE_UNIT_AMD, UInt),
    P(CL_DEVICE_SIMD_WIDTH_AMD, UInt),
    P(CL_DEVICE_SIMD_INSTRUCTION_WIDTH_AMD, UInt),
    P(CL_DEVICE_WAVEFRONT_WIDTH_AMD, UInt),
    P(CL_DEVICE_GLOBAL_MEM_CHANNELS_AMD, UInt),
    P(CL_DEVICE_GLOBAL_MEM_CHANNEL_BANKS_AMD, UInt),
    P(CL_DEVICE_GLOBAL_MEM_CHANNEL_BANK_WIDTH_AMD, UInt),
    P(CL_DEVICE_LOCAL_MEM_SIZE_PER_COMPUTE_UNIT_AMD, UInt),
    P(CL_DEVICE_LOCAL_MEM_BANKS_AMD, UInt),
    P(CL_DEVICE_GFXIP_MAJOR_AMD, UInt),
    P(CL_DEVICE_GFXIP_MINOR_AMD, UInt),
    P(CL_DEVICE_PCIE_ID_AMD, UInt),
};
#undef P

// Gives the table row of a code, or nullptr for a code the table lacks, in which case parseAnswer
// insists on a typed value.
const Param* findParam(cl_uint code)
{
    for (const Param& p : kParams)
        if (p.code == code)
            return &p;
    return nullptr;
}

} // namespace fakecl

// One answer of an info query: the value's bytes, or an error code.
struct Answer {
    // Anything but CL_SUCCESS is returned by the query in place of the bytes, and the caller's
    // output is left untouched.
    cl_int error = CL_SUCCESS;
    bool platformPointer = false; // CL_DEVICE_PLATFORM: the device's platform
    // Exactly what the query copies out; its length is the size reported to the caller.
    std::vector<unsigned char> bytes;
};

// Its address is the handle given to callers. The object is filled in parseTopology and owned by
// State::devices.
struct _cl_device_id {
    // Points at the handle inside the owning PlatformData, which is how findPlatform gets from a
    // device to its platform's scripted errors.
    cl_platform_id platform = nullptr;
    // A parameter missing here is answered with CL_INVALID_VALUE, except CL_DEVICE_PLATFORM, for
    // which clGetDeviceInfo falls back to the platform member.
    std::map<cl_uint, Answer> info;
    std::vector<cl_image_format> formats2D;
    std::vector<cl_image_format> formats3D;
};

// Starts with one reference, held by whoever created it, and is deleted when clReleaseContext
// brings the count to zero.
struct _cl_context {
    cl_uint references = 1;
    // Holds at least one device, because clCreateContext refuses an empty list;
    // clGetSupportedImageFormats relies on that.
    std::vector<cl_device_id> devices;
};

// Stands for buffers and images alike and holds no data. Creating one does not raise the context's
// reference count, so the two lifetimes are counted separately.
struct _cl_mem {
    cl_uint references = 1;
    cl_context context = nullptr;
};

namespace fakecl {
namespace {

// The handle is a member by value, and callers and devices keep its address. An instance must
// therefore stay where it was allocated; only the unique_ptr that owns it may move.
struct PlatformData {
    _cl_platform_id handle;
    std::map<cl_uint, Answer> info;
    // Error codes by entry point name, consulted before those of the whole topology.
    std::map<std::string, cl_int> errors;
    // Devices in the order of the JSON, which is also the order clGetDeviceIDs reports;
    // State::devices owns them.
    std::vector<_cl_device_id*> devices;
};

// One parsed document. The platforms are borrowed from State::platforms, and errors applies where
// no platform has an entry of its own.
struct Topology {
    std::map<std::string, cl_int> errors;
    std::vector<PlatformData*> platforms;
};

// All mutable data of the library, guarded by mutex. The mutex is recursive because an entry point
// still holds it when it calls record, which locks it again.
struct State {
    std::recursive_mutex mutex;
    // Set once a topology was given or the environment was tried, so FAKECL_TOPOLOGY is read at
    // most once.
    bool configured = false;
    // The topology that queries see; null until fakecl_set_topology succeeds or topology() runs
    // for the first time.
    Topology* topology = nullptr;
    // Every topology ever set stays alive, so that handles handed out
    // earlier never dangle.
    std::deque<std::unique_ptr<Topology>> topologies;
    std::deque<std::unique_ptr<PlatformData>> platforms;
    std::deque<std::unique_ptr<_cl_device_id>> devices;
    std::string lastError;
    std::vector<std::string> calls;
    // Backs the pointer returned by fakecl_calls, which the next such call rewrites.
    std::string callText;
    // Contexts and memory objects created and not yet released for the last time. Setting a new
    // topology does not reset it.
    int liveObjects = 0;
};

State& state()
{
    static State* s = new State; // never destroyed: calls may come during exit
    return *s;
}

// Appends the value in the host's byte order with the width of T, so T must be the very type the
// query is meant to return: a cl_uint adds 4 bytes, a cl_ulong 8.
template <typename T> void appendBytes(std::vector<unsigned char>& out, T value)
{
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

// Accepts integers and booleans, the latter as 1 or 0, and throws on fractions and other types,
// naming the key in `what`. A value outside the range of T wraps: -1 read as cl_uint becomes
// 4294967295.
template <typename T> T number(const json& v, const std::string& what)
{
    if (v.is_boolean())
        return static_cast<T>(v.get<bool>() ? 1 : 0);
    if (!v.is_number_integer())
        throw std::runtime_error(what + ": integer expected");
    // Unsigned numbers are fetched as 64-bit unsigned, since values above the signed maximum, such
    // as 18446744073709551615, would not survive the signed path.
    if (v.is_number_unsigned())
        return static_cast<T>(v.get<std::uint64_t>());
    return static_cast<T>(v.get<std::int64_t>());
}

// Packs the elements without gaps. An empty array leaves no bytes, and the query then succeeds
// with size 0.
template <typename T>
void appendArray(std::vector<unsigned char>& out, const json& v, const std::string& what)
{
    if (!v.is_array())
        throw std::runtime_error(what + ": array expected");
    for (const json& e : v)
        appendBytes(out, number<T>(e, what));
}

// Throws when the JSON type does not suit the kind, which makes parseTopology refuse the whole
// document.
Answer answerOfKind(Kind kind, const json& v, const std::string& what)
{
    Answer a;
    switch (kind) {
    case Kind::String:
        if (!v.is_string())
            throw std::runtime_error(what + ": string expected");
        {
            std::string s = v.get<std::string>();
            a.bytes.assign(s.begin(), s.end());
            // OpenCL counts the terminating null in a string's size, so "abc" is stored and
            // reported as 4 bytes.
            a.bytes.push_back(0);
        }
        break;
    case Kind::UInt:
        appendBytes(a.bytes, number<cl_uint>(v, what));
        break;
    case Kind::ULong:
        appendBytes(a.bytes, number<cl_ulong>(v, what));
        break;
    case Kind::Size:
        appendBytes(a.bytes, number<size_t>(v, what));
        break;
    case Kind::Bool:
        appendBytes(a.bytes, number<cl_bool>(v, what));
        break;
    case Kind::Sizes:
        appendArray<size_t>(a.bytes, v, what);
        break;
    case Kind::IntPtrs:
        appendArray<std::intptr_t>(a.bytes, v, what);
        break;
    case Kind::Pointer:
        appendBytes(a.bytes, number<std::uintptr_t>(v, what));
        break;
    }
    return a;
}

// Tries the names of kParams first, then reads the key as a number. Base 0 admits decimal, 0x and
// octal forms, so "0x1000" gives 4096.
cl_uint parseCode(const std::string& key)
{
    for (const Param& p : kParams)
        if (key == p.name)
            return p.code;
    char* end = nullptr;
    unsigned long code = std::strtoul(key.c_str(), &end, 0);
    // strtoul consumes nothing from an empty key and leaves end at the terminator, so emptiness
    // needs its own test. Any character left over, as in a misspelled name, is an error.
    if (key.empty() || *end != '\0')
        throw std::runtime_error("unknown parameter name: " + key);
    return static_cast<cl_uint>(code);
}

// Reads either a bare value, whose layout comes from kParams, or an object with one member that
// names the layout itself. The second form also serves for scripted errors and for codes the table
// lacks.
Answer parseAnswer(cl_uint code, const json& v, const std::string& key)
{
    if (v.is_object()) {
        // Only the first member is read below, so further ones would be lost silently, and an
        // empty object has no first member at all.
        if (v.size() != 1)
            throw std::runtime_error(key + ": a typed value has exactly one member");
        const std::string type = v.begin().key();
        const json& value = v.begin().value();
        // For example {"error": -30} makes the query return -30 with no data.
        if (type == "error") {
            Answer a;
            a.error = number<cl_int>(value, key);
            return a;
        }
        if (type == "bytes") {
            Answer a;
            appendArray<unsigned char>(a.bytes, value, key);
            return a;
        }
        // Pointer has no name here, so it can only be reached by a bare value for a parameter that
        // the table lists with that kind.
        static const std::map<std::string, Kind> kinds = {
            {"string", Kind::String}, {"uint", Kind::UInt},   {"ulong", Kind::ULong},    {"size", Kind::Size},
            {"bool", Kind::Bool},     {"sizes", Kind::Sizes}, {"intptrs", Kind::IntPtrs}};
        // Arrays of cl_uint and cl_ulong have no Kind of their own and must be handled before the
        // lookup, which would refuse them as unknown.
        if (type == "uints" || type == "ulongs") {
            Answer a;
            if (type == "uints")
                appendArray<cl_uint>(a.bytes, value, key);
            else
                appendArray<cl_ulong>(a.bytes, value, key);
            return a;
        }
        auto it = kinds.find(type);
        if (it == kinds.end())
            throw std::runtime_error(key + ": unknown value type " + type);
        return answerOfKind(it->second, value, key);
    }
    const Param* param = findParam(code);
    if (!param)
        throw std::runtime_error(key + ": parameter of unknown type; use a typed value");
    return answerOfKind(param->kind, v, key);
}

// A missing "info" gives an empty map. If a name and its numeric code both occur, they share one
// entry and the later one wins; nlohmann::json walks keys in sorted order, so "CL_..." comes after
// "0x...".
std::map<cl_uint, Answer> parseInfo(const json& info)
{
    std::map<cl_uint, Answer> out;
    if (info.is_null())
        return out;
    if (!info.is_object())
        throw std::runtime_error("\"info\" must be an object");
    for (auto it = info.begin(); it != info.end(); ++it) {
        cl_uint code = parseCode(it.key());
        out[code] = parseAnswer(code, it.value(), it.key());
    }
    return out;
}

// The keys are taken as they are, without comparing them with the entry points that exist. A
// missing object means no scripted errors.
std::map<std::string, cl_int> parseErrors(const json& errors)
{
    std::map<std::string, cl_int> out;
    if (errors.is_null())
        return out;
    if (!errors.is_object())
        throw std::runtime_error("\"errors\" must be an object");
    for (auto it = errors.begin(); it != errors.end(); ++it)
        out[it.key()] = number<cl_int>(it.value(), it.key());
    return out;
}

// Keeps the order of the list, which is the order clGetSupportedImageFormats reports; a missing
// list counts as empty.
std::vector<cl_image_format> parseFormats(const json& list)
{
    std::vector<cl_image_format> out;
    if (list.is_null())
        return out;
    if (!list.is_array())
        throw std::runtime_error("image formats must be an array");
    for (const json& f : list) {
        if (!f.is_array() || f.size() != 2)
            throw std::runtime_error("an image format is [order, type]");
        out.push_back({number<cl_uint>(f[0], "order"), number<cl_uint>(f[1], "type")});
    }
    return out;
}

// Returns a shared null when the member is absent or `object` is not an object, so lookups can be
// chained: a device without "image_formats" simply yields null for "2d" and "3d". The reference
// otherwise points into `object` and lives no longer than it.
const json& member(const json& object, const char* name)
{
    static const json null;
    auto it = object.find(name);
    return it == object.end() ? null : *it;
}

// Builds a topology; throws std::exception on a malformed document.
Topology* parseTopology(const std::string& text)
{
    State& s = state();
    // Malformed text, an empty one included, throws here, before anything has been built.
    json doc = json::parse(text);
    if (!doc.is_object())
        throw std::runtime_error("the topology must be an object");
    auto topology = std::make_unique<Topology>();
    topology->errors = parseErrors(member(doc, "errors"));
    // New objects are held locally until the whole document has been read, so an exception frees
    // them and leaves State as it was.
    std::vector<std::unique_ptr<PlatformData>> platforms;
    std::vector<std::unique_ptr<_cl_device_id>> devices;
    const json& list = member(doc, "platforms");
    if (!list.is_null() && !list.is_array())
        throw std::runtime_error("\"platforms\" must be an array");
    // The conditional yields a temporary, either an empty array or a copy of the list. The loop
    // keeps that temporary alive, so references taken from p hold for the length of the body.
    for (const json& p : list.is_null() ? json::array() : list) {
        auto platform = std::make_unique<PlatformData>();
        platform->info = parseInfo(member(p, "info"));
        platform->errors = parseErrors(member(p, "errors"));
        const json& devs = member(p, "devices");
        if (!devs.is_null() && !devs.is_array())
            throw std::runtime_error("\"devices\" must be an array");
        for (const json& d : devs.is_null() ? json::array() : devs) {
            auto device = std::make_unique<_cl_device_id>();
            // The platform already sits on the heap, so this address stays right when its
            // unique_ptr moves into State.
            device->platform = &platform->handle;
            device->info = parseInfo(member(d, "info"));
            const json& formats = member(d, "image_formats");
            device->formats2D = parseFormats(member(formats, "2d"));
            device->formats3D = parseFormats(member(formats, "3d"));
            // The raw pointer has to be taken before the next line moves the owner away.
            platform->devices.push_back(device.get());
            devices.push_back(std::move(device));
        }
        topology->platforms.push_back(platform.get());
        platforms.push_back(std::move(platform));
    }
    // From here on nothing in the document can be refused any more, and ownership passes to State.
    for (auto& p : platforms)
        s.platforms.push_back(std::move(p));
    for (auto& d : devices)
        s.devices.push_back(std::move(d));
    Topology* result = topology.get();
    s.topologies.push_back(std::move(topology));
    return result;
}

// The current topology; reads FAKECL_TOPOLOGY on first use when none was set.
Topology& topology()
{
    State& s = state();
    if (!s.configured) {
        // Set before the file is read, so a file that fails is not tried again and the empty
        // topology stays in force.
        s.configured = true;
        // Without platforms, clGetPlatformIDs answers CL_PLATFORM_NOT_FOUND_KHR.
        static Topology empty;
        s.topology = &empty;
        if (const char* path = std::getenv("FAKECL_TOPOLOGY")) {
            std::ifstream in(path, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            try {
                // The stream is in a failed state if the file could not be opened; without this
                // test the error would read as a JSON syntax error on empty text.
                if (!in)
                    throw std::runtime_error("cannot read the file");
                s.topology = parseTopology(text.str());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "fake OpenCL: FAKECL_TOPOLOGY %s: %s\n", path, e.what());
            }
        }
    }
    return *s.topology;
}

// The scripted failure of an entry point, or CL_SUCCESS.
cl_int scriptedError(const char* name, const PlatformData* platform = nullptr)
{
    // A platform's own entry wins even when it is 0, so one platform can be exempted from an error
    // scripted for the whole topology.
    if (platform) {
        auto it = platform->errors.find(name);
        if (it != platform->errors.end())
            return it->second;
    }
    const Topology& t = topology();
    auto it = t.errors.find(name);
    return it == t.errors.end() ? CL_SUCCESS : it->second;
}

// Compares addresses and does not dereference the id, so null or a foreign pointer just gives
// nullptr. Only the current topology is searched: handles from an earlier one stay allocated but
// are no longer recognised.
PlatformData* findPlatform(cl_platform_id id)
{
    for (PlatformData* p : topology().platforms)
        if (&p->handle == id)
            return p;
    return nullptr;
}

// Looks for the address among the current topology's devices. Callers need this check before they
// read device->platform.
bool knownDevice(cl_device_id id)
{
    for (PlatformData* p : topology().platforms)
        for (_cl_device_id* d : p->devices)
            if (d == id)
                return true;
    return false;
}

// Follows OpenCL's two-step query: with a null value only the size is reported, and a second call
// fetches the bytes. An answer of 4 bytes fits a buffer of 8, of which 4 are written, but a buffer
// of 3 gets CL_INVALID_VALUE and no output.
cl_int answer(const Answer& a, size_t size, void* value, size_t* sizeRet)
{
    if (a.error != CL_SUCCESS)
        return a.error;
    if (value && size < a.bytes.size())
        return CL_INVALID_VALUE;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (value && !a.bytes.empty())
        std::memcpy(value, a.bytes.data(), a.bytes.size());
    if (sizeRet)
        *sizeRet = a.bytes.size();
    return CL_SUCCESS;
}

// Shared by the platform and device lists, hence the void pointers. It writes at most `count`
// entries but reports the full number: with three items and a count of 2, two are written and
// countRet becomes 3. An output array with a count of 0 is refused.
cl_int fillList(const std::vector<void*>& items, cl_uint count, void** out, cl_uint* countRet)
{
    if (count == 0 && out)
        return CL_INVALID_VALUE;
    if (out)
        for (cl_uint i = 0; i < count && i < items.size(); ++i)
            out[i] = items[i];
    if (countRet)
        *countRet = static_cast<cl_uint>(items.size());
    return CL_SUCCESS;
}

} // namespace

// Takes the lock itself so that callers need not hold it; the entry points here do, and lock it a
// second time.
void record(const char* name)
{
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.calls.push_back(name);
}

} // namespace fakecl

using namespace fakecl;

extern "C" {

// Returns 0 on success and -1 on failure, with the reason left for fakecl_last_error. Exceptions
// derived from std::exception end here instead of crossing the C interface. A null argument is
// parsed as empty text and therefore fails.
__attribute__((visibility("default"))) int fakecl_set_topology(const char* json)
{
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    try {
        // Parsing comes before any assignment, so a refused document leaves the current topology
        // and the call log in place.
        Topology* t = parseTopology(json ? json : "");
        // Keeps topology() from reading FAKECL_TOPOLOGY later and replacing the topology set here.
        s.configured = true;
        s.topology = t;
        s.calls.clear();
        s.lastError.clear();
        return 0;
    } catch (const std::exception& e) {
        s.lastError = e.what();
        return -1;
    }
}

// The pointer leads into State and holds until lastError changes; a successful fakecl_set_topology
// empties the text.
__attribute__((visibility("default"))) const char* fakecl_last_error(void)
{
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.lastError.c_str();
}

// Builds the log as one name per line, oldest first, each ended by a newline. The text must be
// copied if it is needed after the next call of this function.
__attribute__((visibility("default"))) const char* fakecl_calls(void)
{
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.callText.clear();
    for (const std::string& c : s.calls)
        s.callText += c + "\n";
    return s.callText.c_str();
}

__attribute__((visibility("default"))) void fakecl_clear_calls(void)
{
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    s.calls.clear();
}

// Returns to its earlier value when everything created in between has been released as often as it
// was created and retained, which lets a test detect leaked handles.
__attribute__((visibility("default"))) int fakecl_live_objects(void)
{
    State& s = state();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return s.liveObjects;
}

} // extern "C"

FAKECL_ENTRY cl_int clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms, cl_uint* num_platforms)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    record("clGetPlatformIDs");
    // CL_SUCCESS is 0, so the branch is taken only for a scripted failure; the other entry points
    // use the same pattern.
    if (cl_int e = scriptedError("clGetPlatformIDs"))
        return e;
    std::vector<void*> items;
    for (PlatformData* p : topology().platforms)
        items.push_back(&p->handle);
    // Having no platform is an error with a count of 0, not an empty success, and it is decided
    // before the arguments are checked in fillList.
    if (items.empty()) {
        if (num_platforms)
            *num_platforms = 0;
        return CL_PLATFORM_NOT_FOUND_KHR;
    }
    return fillList(items, num_entries, reinterpret_cast<void**>(platforms), num_platforms);
}

FAKECL_ENTRY cl_int clGetPlatformInfo(cl_platform_id platform, cl_platform_info param_name,
                                      size_t param_value_size, void* param_value,
                                      size_t* param_value_size_ret)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    record("clGetPlatformInfo");
    // The platform is resolved before the script is consulted, because its own errors take
    // precedence; an unknown handle is thus reported even when a failure is scripted.
    PlatformData* p = findPlatform(platform);
    if (!p)
        return CL_INVALID_PLATFORM;
    if (cl_int e = scriptedError("clGetPlatformInfo", p))
        return e;
    auto it = p->info.find(param_name);
    if (it == p->info.end())
        return CL_INVALID_VALUE;
    return answer(it->second, param_value_size, param_value, param_value_size_ret);
}

// Selects by the CL_DEVICE_TYPE stored in each device's info, so the topology alone decides what a
// device counts as.
FAKECL_ENTRY cl_int clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type, cl_uint num_entries,
                                   cl_device_id* devices, cl_uint* num_devices)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    record("clGetDeviceIDs");
    PlatformData* p = findPlatform(platform);
    if (!p)
        return CL_INVALID_PLATFORM;
    if (cl_int e = scriptedError("clGetDeviceIDs", p))
        return e;
    std::vector<void*> items;
    for (_cl_device_id* d : p->devices) {
        // Remains 0 if the topology gives no type, an error, or a value of another width; such a
        // device is matched only by CL_DEVICE_TYPE_ALL or as the default.
        cl_device_type type = 0;
        auto it = d->info.find(CL_DEVICE_TYPE);
        if (it != d->info.end() && it->second.bytes.size() == sizeof(type))
            std::memcpy(&type, it->second.bytes.data(), sizeof(type));
        // The types are bit masks: a request for CPU (2) or GPU (4), together 6, takes both sorts.
        // For the default type, a device is also taken while the list is empty, so the first one
        // serves if none carries the default bit.
        bool wanted = device_type == CL_DEVICE_TYPE_ALL || (type & device_type) != 0 ||
                      (device_type == CL_DEVICE_TYPE_DEFAULT && items.empty());
        if (wanted)
            items.push_back(d);
    }
    if (items.empty()) {
        if (num_devices)
            *num_devices = 0;
        return CL_DEVICE_NOT_FOUND;
    }
    return fillList(items, num_entries, reinterpret_cast<void**>(devices), num_devices);
}

FAKECL_ENTRY cl_int clGetDeviceInfo(cl_device_id device, cl_device_info param_name, size_t param_value_size,
                                    void* param_value, size_t* param_value_size_ret)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    record("clGetDeviceInfo");
    // Must precede the use of device->platform below, since an unknown handle may not point at a
    // device at all.
    if (!knownDevice(device))
        return CL_INVALID_DEVICE;
    if (cl_int e = scriptedError("clGetDeviceInfo", findPlatform(device->platform)))
        return e;
    auto it = device->info.find(param_name);
    if (it == device->info.end()) {
        if (param_name != CL_DEVICE_PLATFORM)
            return CL_INVALID_VALUE;
        // The JSON cannot know the handle's address, so it is supplied here. An entry for this
        // parameter in the topology takes precedence, as the map is searched first.
        Answer a;
        appendBytes(a.bytes, device->platform);
        return answer(a, param_value_size, param_value, param_value_size_ret);
    }
    return answer(it->second, param_value_size, param_value, param_value_size_ret);
}

// The properties, the callback and its user data have no effect. Failures return null and put the
// code in errcode_ret if the caller passed one.
FAKECL_ENTRY cl_context clCreateContext(const cl_context_properties* properties, cl_uint num_devices,
                                        const cl_device_id* devices,
                                        void(CL_CALLBACK* pfn_notify)(const char*, const void*, size_t,
                                                                      void*),
                                        void* user_data, cl_int* errcode_ret)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    record("clCreateContext");
    if (num_devices == 0 || !devices) {
        setError(errcode_ret, CL_INVALID_VALUE);
        return nullptr;
    }
    // All devices are checked before the first one is dereferenced for its platform, whose
    // scripted errors apply to the whole context.
    for (cl_uint i = 0; i < num_devices; ++i) {
        if (!knownDevice(devices[i])) {
            setError(errcode_ret, CL_INVALID_DEVICE);
            return nullptr;
        }
    }
    if (cl_int e = scriptedError("clCreateContext", findPlatform(devices[0]->platform))) {
        setError(errcode_ret, e);
        return nullptr;
    }
    auto* context = new _cl_context;
    // Copies the handles, so the caller's array need not outlive the call.
    context->devices.assign(devices, devices + num_devices);
    ++state().liveObjects;
    setError(errcode_ret, CL_SUCCESS);
    return context;
}

// Only null is rejected, so the caller must pass a context whose count has not yet reached zero.
// No scripted error is consulted here.
FAKECL_ENTRY cl_int clRetainContext(cl_context context)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    record("clRetainContext");
    if (!context)
        return CL_INVALID_CONTEXT;
    ++context->references;
    return CL_SUCCESS;
}

FAKECL_ENTRY cl_int clReleaseContext(cl_context context)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    record("clReleaseContext");
    if (!context)
        return CL_INVALID_CONTEXT;
    // A scripted failure returns before the count drops, so the context stays alive and is still
    // tallied in liveObjects.
    if (cl_int e = scriptedError("clReleaseContext"))
        return e;
    if (--context->references == 0) {
        delete context;
        --state().liveObjects;
    }
    return CL_SUCCESS;
}

// Answers from the lists parsed under "image_formats"; the flags do not narrow them. Scripted
// errors come from the topology's own table only, as no platform is passed.
FAKECL_ENTRY cl_int clGetSupportedImageFormats(cl_context context, cl_mem_flags flags,
                                               cl_mem_object_type image_type, cl_uint num_entries,
                                               cl_image_format* image_formats, cl_uint* num_image_formats)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    record("clGetSupportedImageFormats");
    if (!context)
        return CL_INVALID_CONTEXT;
    if (cl_int e = scriptedError("clGetSupportedImageFormats"))
        return e;
    if (num_entries == 0 && image_formats)
        return CL_INVALID_VALUE;
    // With several devices in the context, the first one's formats stand for all.
    const _cl_device_id* device = context->devices.front();
    const std::vector<cl_image_format>* list = nullptr;
    // Other image types, such as arrays or buffers, are refused because the topology has lists for
    // 2D and 3D only.
    if (image_type == CL_MEM_OBJECT_IMAGE2D)
        list = &device->formats2D;
    else if (image_type == CL_MEM_OBJECT_IMAGE3D)
        list = &device->formats3D;
    else
        return CL_INVALID_VALUE;
    // Copies no more than the caller has room for, while the count below reports the full list, so
    // a caller can ask for the count first.
    if (image_formats)
        for (cl_uint i = 0; i < num_entries && i < list->size(); ++i)
            image_formats[i] = (*list)[i];
    if (num_image_formats)
        *num_image_formats = static_cast<cl_uint>(list->size());
    return CL_SUCCESS;
}

namespace {

// Carries out all three creation calls. `valid` is the caller's verdict on its sizes and
// invalidCode the error that goes with it; `name` serves both the log and the script. A null
// context is reported first, then bad sizes, then the scripted error, so a buffer of size 0 gives
// CL_INVALID_BUFFER_SIZE whatever is scripted.
cl_mem createMem(const char* name, cl_context context, bool valid, cl_int invalidCode, cl_int* errcode_ret)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    record(name);
    cl_int error = CL_SUCCESS;
    if (!context)
        error = CL_INVALID_CONTEXT;
    else if (!valid)
        error = invalidCode;
    else
        error = scriptedError(name);
    if (error != CL_SUCCESS) {
        setError(errcode_ret, error);
        return nullptr;
    }
    auto* mem = new _cl_mem;
    mem->context = context;
    ++state().liveObjects;
    setError(errcode_ret, CL_SUCCESS);
    return mem;
}

} // namespace

// Only the size is examined, and only for being zero. No storage is set aside and host_ptr is not
// read, so even a huge size succeeds unless a failure is scripted.
FAKECL_ENTRY cl_mem clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size, void* host_ptr,
                                   cl_int* errcode_ret)
{
    return createMem("clCreateBuffer", context, size != 0, CL_INVALID_BUFFER_SIZE, errcode_ret);
}

// Both dimensions must be nonzero; format, pitch and flags do not affect the outcome, nor are the
// device's image limits consulted.
FAKECL_ENTRY cl_mem clCreateImage2D(cl_context context, cl_mem_flags flags,
                                    const cl_image_format* image_format, size_t image_width,
                                    size_t image_height, size_t image_row_pitch, void* host_ptr,
                                    cl_int* errcode_ret)
{
    return createMem("clCreateImage2D", context, image_width != 0 && image_height != 0, CL_INVALID_IMAGE_SIZE,
                     errcode_ret);
}

// As for 2D images, with the depth as a third dimension that must be nonzero.
FAKECL_ENTRY cl_mem clCreateImage3D(cl_context context, cl_mem_flags flags,
                                    const cl_image_format* image_format, size_t image_width,
                                    size_t image_height, size_t image_depth, size_t image_row_pitch,
                                    size_t image_slice_pitch, void* host_ptr, cl_int* errcode_ret)
{
    return createMem("clCreateImage3D", context, image_width != 0 && image_height != 0 && image_depth != 0,
                     CL_INVALID_IMAGE_SIZE, errcode_ret);
}

// Each successful call has to be matched by one more clReleaseMemObject before the object is
// deleted.
FAKECL_ENTRY cl_int clRetainMemObject(cl_mem memobj)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    record("clRetainMemObject");
    if (!memobj)
        return CL_INVALID_MEM_OBJECT;
    ++memobj->references;
    return CL_SUCCESS;
}

FAKECL_ENTRY cl_int clReleaseMemObject(cl_mem memobj)
{
    std::lock_guard<std::recursive_mutex> lock(state().mutex);
    record("clReleaseMemObject");
    if (!memobj)
        return CL_INVALID_MEM_OBJECT;
    // Checked ahead of the decrement, so a scripted failure leaves the caller's reference intact
    // and the object counted as live.
    if (cl_int e = scriptedError("clReleaseMemObject"))
        return e;
    if (--memobj->references == 0) {
        delete memobj;
        --state().liveObjects;
    }
    return CL_SUCCESS;
}
