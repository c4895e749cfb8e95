/*
 * Lists the OpenCL configurations of the machine and opens contexts for a chosen one. For each
 * platform platformConfigs makes one entry per device, applyStatus disables some of them with a
 * status text, and buildGroups adds combinations of devices within that platform. The result holds
 * the single devices first and the groups after them, and a position in it is the index that
 * getConfig takes. getConfigs and getConfigNames go through the same enumeration without opening
 * anything, so their positions fit as long as the platforms answer alike.
 */
#include <qx/cl/configs.h>
#include <qx/cl/errors.h>
#include <qx/cl/loader.h>

#include <zo/format.h>
#include <zo/log.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

namespace qx {
namespace cl {

namespace {

// The enumeration's own calls report this position.
const char* const kPosition = "unknown";

// Throws on failure, which is what lets enumerateConfigs drop a single platform and go on.
void check(cl_int status)
{
    checkError(status, kPosition, 0);
}

std::string deviceText(cl_device_id device, cl_device_info param)
{
    size_t size = 0;
    check(clGetDeviceInfo(device, param, 0, nullptr, &size));
    // One byte more than the reported size keeps the text terminated even if the driver leaves out
    // the final zero. A reported size of 0 skips the second query and gives an empty text.
    std::vector<char> buffer(size + 1, '\0');
    if (size > 0)
        check(clGetDeviceInfo(device, param, size, buffer.data(), nullptr));
    return normalizeWhitespace(buffer.data());
}

std::string platformText(cl_platform_id platform, cl_platform_info param)
{
    size_t size = 0;
    check(clGetPlatformInfo(platform, param, 0, nullptr, &size));
    std::vector<char> buffer(size + 1, '\0');
    if (size > 0)
        check(clGetPlatformInfo(platform, param, size, buffer.data(), nullptr));
    return normalizeWhitespace(buffer.data());
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

std::string upper(std::string text)
{
    // toupper is undefined for negative values, so the bytes of a non-ASCII vendor name have to
    // pass through unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Platform vendor, asked only when a device needs it.
class PlatformVendor {
public:
    explicit PlatformVendor(cl_platform_id platform) : platform_(platform) {}
    const std::string& text()
    {
        // known_ is set after the query has succeeded, so an exception leaves it false and the
        // next call asks again. An empty vendor text still counts as known.
        if (!known_) {
            text_ = platformText(platform_, CL_PLATFORM_VENDOR);
            known_ = true;
        }
        return text_;
    }

private:
    cl_platform_id platform_;
    bool known_ = false;
    std::string text_;
};

// The checks run in order and a later match overwrites the status of an earlier one. A disabled
// entry stays in the list, so the indices of the others do not move.
void applyStatus(configTemplate& entry, PlatformVendor& platformVendor)
{
    auto disable = [&entry](const char* status) {
        entry.enabled = false;
        entry.status = status;
    };
    // The platform vendor is the right-hand operand, so it is queried for devices with this vendor
    // text alone.
    if (contains(entry.vendor, "GenuineIntel") && contains(platformVendor.text(), "Advanced Micro Devices"))
        disable("STATUS_INTEL_ON_AMD");
    if (contains(entry.version, "OpenCL 1.0"))
        disable("STATUS_OCL10");
    if (!contains(upper(entry.vendor), "NVIDIA") && contains(entry.version, "OpenCL 1.1"))
        disable("STATUS_OCL_OLDDRIVER");
}

// Expects a single-device member, as it takes the first device only. One disabled member disables
// the whole group, and with several of them the status of the last one stays.
void addMember(configTemplate& group, const configTemplate& member)
{
    group.platformIndex = member.platformIndex;
    group.platform = member.platform;
    group.devices.push_back(member.devices.front());
    if (!member.enabled) {
        group.enabled = false;
        group.status = member.status;
    }
}

// The "mGPU" groups and the "CPU-iGPU" group of one platform's devices.
void buildGroups(const std::vector<configTemplate>& devices, std::vector<configTemplate>& groups)
{
    // The map fixes the order of the groups by name, whatever order the driver reports devices in,
    // while the positions within a name stay ascending. Two devices X of vendor V become "V: X
    // (x2)".
    std::map<std::string, std::vector<size_t>> byName; // byte-wise ascending names
    for (size_t i = 0; i < devices.size(); ++i)
        byName[devices[i].name].push_back(i);
    for (const auto& named : byName) {
        const std::vector<size_t>& positions = named.second;
        if (positions.size() < 2)
            continue;
        configTemplate group;
        group.name = devices[positions.front()].vendor + ": " + named.first + " (x" +
                     std::to_string(positions.size()) + ")";
        group.type = "mGPU";
        group.enabled = true;
        group.version = devices[positions.front()].version;
        for (size_t position : positions)
            addMember(group, devices[position]);
        groups.push_back(group);
    }

    configTemplate unified;
    unified.type = "CPU-iGPU";
    unified.enabled = true;
    std::string names;
    for (const configTemplate& device : devices) {
        // Membership is decided by memory shared with the host, not by the device type. A device
        // may therefore be in this group and in an "mGPU" group as well.
        if (!hasHostUnifiedMemory(device.devices.front()))
            continue;
        // Looks at the members so far, so it has to come before addMember; the first name gets no
        // separator.
        if (!unified.devices.empty())
            names += " + ";
        names += device.name;
        // Overwritten by each member, so the group carries the vendor and version of its last one.
        unified.vendor = device.vendor;
        unified.version = device.version;
        addMember(unified, device);
    }
    // A single device with shared memory is already listed on its own and makes no group.
    if (unified.devices.size() > 1) {
        unified.name = unified.vendor + ": " + names;
        groups.push_back(unified);
    }
}

// The single-device entries of one platform; false when it has no device.
bool platformConfigs(cl_platform_id platform, std::int32_t platformIndex, std::vector<configTemplate>& list)
{
    cl_uint deviceCount = 0;
    const cl_int status = clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &deviceCount);
    // A platform without devices may report an error code or a count of 0. Both mean an empty
    // platform and return false, while other failures throw in the check below.
    if (status == CL_DEVICE_NOT_FOUND || (status == CL_SUCCESS && deviceCount == 0))
        return false;
    check(status);
    std::vector<cl_device_id> devices(deviceCount);
    check(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, deviceCount, devices.data(), nullptr));

    PlatformVendor platformVendor(platform);
    for (cl_device_id device : devices) {
        configTemplate entry;
        entry.name = deviceText(device, CL_DEVICE_NAME);
        entry.vendor = deviceText(device, CL_DEVICE_VENDOR);
        entry.version = deviceText(device, CL_DEVICE_VERSION);
        entry.type = deviceKind(device);
        entry.enabled = true;
        entry.platformIndex = platformIndex;
        entry.platform = platform;
        entry.devices = {device};
        applyStatus(entry, platformVendor);
        list.push_back(entry);
    }
    return true;
}

// The function of the GL window-system library, when the process has it.
void* glxFunction(const char* name)
{
    void* function = nullptr;
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking never
    // loads GL. dlclose gives back just the reference taken here, and the function stays valid
    // while the process keeps the library.
    if (void* library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_NOLOAD)) {
        function = dlsym(library, name);
        dlclose(library);
    }
    // Searches the global symbols for the case that GL is in the process under another file name
    // or linked in directly.
    if (!function)
        function = dlsym(RTLD_DEFAULT, name);
    return function;
}

cl_context_properties currentGLXValue(const char* name)
{
    using Getter = void* (*)();
    void* function = glxFunction(name);
    // The getters report what is current on the calling thread, so an interop context has to be
    // opened on the thread that has the GL context current. Without the function the value is 0.
    return function ? reinterpret_cast<cl_context_properties>(reinterpret_cast<Getter>(function)()) : 0;
}

} // namespace

std::vector<ConfigInfo> enumerateConfigs(int index, bool fastmath, bool halfmath, bool nativemath,
                                         bool interop, ContextList** contexts)
{
    // Without an OpenCL library the list is empty and *contexts is not written; the same goes for
    // a machine without platforms.
    if (!isLibraryLoaded() && loadLibrary(nullptr, nullptr) != 0)
        return {};

    cl_uint platformCount = 0;
    cl_int status = clGetPlatformIDs(0, nullptr, &platformCount);
    if (status == CL_PLATFORM_NOT_FOUND_KHR || (status == CL_SUCCESS && platformCount == 0))
        return {};
    check(status);
    std::vector<cl_platform_id> platforms(platformCount);
    check(clGetPlatformIDs(platformCount, platforms.data(), nullptr));

    std::vector<configTemplate> singles;
    std::vector<configTemplate> groups;
    // p counts the platforms as the driver lists them, so platformIndex keeps its meaning when a
    // platform before it is skipped.
    for (size_t p = 0; p < platforms.size(); ++p) {
        // Both lists are local to this round, so entries made before an exception are thrown away
        // with them and no half-read platform reaches the result.
        std::vector<configTemplate> platformList;
        std::vector<configTemplate> platformGroups;
        try {
            if (!platformConfigs(platforms[p], static_cast<std::int32_t>(p), platformList))
                continue;
            if (platformList.size() > 1)
                buildGroups(platformList, platformGroups);
        } catch (const Exception& e) {
            // Both sides skip the platform alike, so positions still agree.
            zo::log::Logger::log(
                zo::log::kWarning,
                zo::format::str("OpenCL platform %s skipped: its devices could not be queried: %s", p,
                                e.text));
            continue;
        }
        for (configTemplate& entry : platformList) {
            // The vendor prefix is added after buildGroups, which compares bare device names and
            // puts the vendor in front by itself.
            entry.name = entry.vendor + ": " + entry.name;
            singles.push_back(entry);
        }
        groups.insert(groups.end(), platformGroups.begin(), platformGroups.end());
    }

    // Example: a first platform with two equal GPUs and a second with one CPU give indices 0, 1
    // and 2 for the devices and 3 for the "mGPU" group.
    std::vector<configTemplate> all = singles;
    all.insert(all.end(), groups.begin(), groups.end());

    std::vector<ConfigInfo> result;
    OwnedContextList chosen;
    for (size_t i = 0; i < all.size(); ++i) {
        const configTemplate& entry = all[i];
        ConfigInfo info;
        info.name = entry.name;
        info.type = entry.type;
        info.enabled = entry.enabled;
        info.status = entry.status;
        info.version = entry.version;
        info.platformIndex = entry.platformIndex;
        info.devices = entry.devices;
        result.push_back(info);
        if (index >= 0 && static_cast<size_t>(index) == i) {
            chosen.reset(new ContextList);
            const std::vector<cl_context_properties> properties;
            // A group gets one context per device, not one shared context: two devices give two
            // contexts with device indices 0 and 1. Errors here are not caught, so they reach the
            // caller.
            for (size_t j = 0; j < entry.devices.size(); ++j)
                addContext(chosen.get(), entry.platform, {entry.devices[j]}, properties, static_cast<int>(i),
                           entry.platformIndex, static_cast<int>(j), fastmath, halfmath, nativemath, interop);
        }
    }
    // The list is handed over after the loop has finished, so chosen still owns it if addContext
    // throws. From here on it belongs to the caller.
    if (chosen && contexts)
        *contexts = chosen.release();
    return result;
}

ContextList* getConfig(int index, bool fastmath, bool halfmath, bool nativemath, bool interop)
{
    // Stays null, and is returned so, when the index is negative or past the end of the list.
    ContextList* contexts = nullptr;
    enumerateConfigs(index, fastmath, halfmath, nativemath, interop, &contexts);
    return contexts;
}

std::vector<ConfigInfo> getConfigs()
{
    // An index of -1 matches no entry, so no context is created and the math settings have no
    // effect.
    return enumerateConfigs(-1, true, false, false, false, nullptr);
}

std::vector<std::string> getConfigNames()
{
    std::vector<std::string> names;
    for (const ConfigInfo& info : getConfigs())
        names.push_back(info.name);
    return names;
}

void addContext(ContextList* contexts, cl_platform_id platform, std::vector<cl_device_id> devices,
                std::vector<cl_context_properties> properties, int configIndex, int platformIndex,
                int deviceIndex, bool fastmath, bool halfmath, bool nativemath, bool interop)
{
    // The properties are key and value pairs, so each push of a key has to be followed by its
    // value. They are a copy, and the caller's vector does not change.
    if (interop) {
        properties.push_back(CL_GL_CONTEXT_KHR);
        properties.push_back(currentGLXValue("glXGetCurrentContext"));
        properties.push_back(CL_GLX_DISPLAY_KHR);
        properties.push_back(currentGLXValue("glXGetCurrentDisplay"));
    }
    std::unique_ptr<Context> context(new Context(platform, devices, properties));
    context->configIndex = configIndex;
    context->platformIndex = platformIndex;
    context->deviceIndex = deviceIndex;
    context->fastMath = fastmath;
    context->halfMath = halfmath;
    context->nativeMath = nativemath;
    context->interop = interop;
    // The list takes the pointer before release gives up ownership, so a push_back that throws
    // does not leak the context.
    contexts->push_back(context.get());
    context.release();
}

} // namespace cl
} // namespace qx
