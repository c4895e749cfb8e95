// The OpenCL probe on the machine's real OpenCL: the installed loader with
// PoCL. The same source runs with several environments, each in its own
// test executable, because the loader reads them once per process:
// POCL_DEVICES="pthread pthread" (two devices) and OCL_ICD_VENDORS naming an
// empty folder (no platform). EXPECTED_DEVICES says which one this is and
// POCL_SUITE names its test suite.

#include "opencl_expectations.h"

#include <sysinf/device_info_formatter.h>
#include <sysinf/opencl_info.h>

#include <gtest/gtest.h>

#include <sstream>

using sysinf::Properties;

namespace {

// The caller passes in the entry points so that it can go on asking the same bound library
// directly and compare its answers with the store.
Properties collect(sysinf::CLEntryPoints& entryPoints)
{
    Properties store;
    // No candidate list is given here, so the probe uses its default way of finding the library,
    // unlike the tests with the scripted one.
    sysinf::collectOpenCL(entryPoints, store);
    return store;
}

// For tests that need only the store; the entry points are dropped once the collection is done.
Properties collect()
{
    sysinf::CLEntryPoints entryPoints;
    return collect(entryPoints);
}

// The cache type as the device itself answers it: PoCL reports the caches
// that its hardware probe finds, so the answer depends on the machine.
std::string deviceCacheTypeName(const sysinf::CLEntryPoints& entryPoints, int device)
{
    cl_platform_id platform = nullptr;
    cl_device_id devices[8] = {};
    cl_uint count = 0;
    cl_device_mem_cache_type type = 0;
    // The checks run from left to right and stop at the first failure: the platform must be known
    // before its devices are listed, and the index is compared with the count before it is used on
    // the array. Only the first platform is asked, matching the index 0 used in the keys.
    if (entryPoints.getPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
        entryPoints.getDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 8, devices, &count) != CL_SUCCESS ||
        device >= int(count) ||
        entryPoints.getDeviceInfo(devices[device], CL_DEVICE_GLOBAL_MEM_CACHE_TYPE, sizeof(type), &type,
                                  nullptr) != CL_SUCCESS)
        return "query failed";
    // Any text returned other than a constant's name, such as "query failed" or "unknown", makes
    // the comparison in the calling test fail visibly instead of passing over the problem.
    switch (type) {
    case CL_NONE:
        return "CL_NONE";
    case CL_READ_ONLY_CACHE:
        return "CL_READ_ONLY_CACHE";
    case CL_READ_WRITE_CACHE:
        return "CL_READ_WRITE_CACHE";
    }
    return "unknown";
}

#if EXPECTED_DEVICES == 0

TEST(POCL_SUITE, LoaderWithoutPlatformsWritesOnlyAvailability)
{
    // The loader is found, so OpenCL counts as available, but with no platform to describe not
    // even a platform_count of 0 is written.
    const Properties store = collect();
    std::vector<std::string> keys;
    for (auto it = store.iterate(""); !it.atEnd(); it.next())
        keys.push_back(it.key() + "=" + it.value().value());
    EXPECT_EQ(keys, std::vector<std::string>{"api/cl/available=YES"});
}

#else

// True when no two blanks stand together, no tab or line break occurs and neither end is a blank.
// The empty text passes, so callers check for emptiness separately; testing it first also keeps
// front and back from being called on an empty string.
bool normalised(const std::string& text)
{
    return text.find("  ") == std::string::npos && text.find_first_of("\t\r\n") == std::string::npos &&
           (text.empty() || (text.front() != ' ' && text.back() != ' '));
}

TEST(POCL_SUITE, PlatformAndDevices)
{
    sysinf::CLEntryPoints entryPoints;
    // Collecting fills entryPoints as well, and the cache type check further down calls through
    // them, so this has to come first.
    const Properties store = collect(entryPoints);
    opencl_expectations::expectTableKeysAndTypes(store);

    EXPECT_EQ(sysinf::getStringValue(store, "api/cl/available"), "YES");
    EXPECT_EQ(sysinf::getIntValue(store, "api/cl/platform_count"), 1);
    EXPECT_EQ(sysinf::getStringValue(store, "api/cl/platforms/0/name"), "Portable Computing Language");
    EXPECT_EQ(sysinf::getStringValue(store, "api/cl/platforms/0/profile"), "FULL_PROFILE");
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // version begins with "OpenCL ".
    EXPECT_EQ(sysinf::getStringValue(store, "api/cl/platforms/0/version").rfind("OpenCL ", 0), 0u);
    EXPECT_EQ(sysinf::getIntValue(store, "api/cl/platforms/0/device_count"), EXPECTED_DEVICES);
    EXPECT_EQ(sysinf::getIntValue(store, "api/cl/overall_device_count"), EXPECTED_DEVICES);
    // Indexes start at 0, so platform 1 and device EXPECTED_DEVICES are the first ones past the
    // end; their absence shows that nothing beyond the counts was written.
    EXPECT_FALSE(store.has("api/cl/platforms/1/name"));
    EXPECT_FALSE(store.has(sysinf::clDeviceKey(0, EXPECTED_DEVICES, "name")));

    for (int d = 0; d < EXPECTED_DEVICES; ++d) {
        SCOPED_TRACE(d);
        const auto key = [d](const char* leaf) { return sysinf::clDeviceKey(0, d, leaf); };
        const std::set<std::string> leaves = opencl_expectations::deviceLeaves(store, 0, d);
        // The optional leaves are checked one by one below, because here they depend on the real
        // device.
        for (const std::string& leaf : opencl_expectations::unconditionalDeviceLeaves())
            EXPECT_EQ(leaves.count(leaf), 1u) << leaf;

        for (const char* text :
             {"name", "vendor", "version", "extensions", "driver_version", "opencl_c_version"}) {
            EXPECT_FALSE(sysinf::getStringValue(store, key(text)).empty()) << text;
            EXPECT_TRUE(normalised(sysinf::getStringValue(store, key(text)))) << text;
        }
        // Position 0 means the CPU name leads the list; further type names may follow it.
        EXPECT_EQ(sysinf::getStringValue(store, key("type")).find("CL_DEVICE_TYPE_CPU"), 0u);
        EXPECT_GT(sysinf::getLongValue(store, key("global_mem_size")), 0);
        EXPECT_GT(sysinf::getIntValue(store, key("max_compute_units")), 0);
        EXPECT_TRUE(sysinf::getBoolValue(store, key("endian_little")));
        EXPECT_TRUE(sysinf::getBoolValue(store, key("compiler_available")));
        EXPECT_NE(sysinf::getStringValue(store, key("single_fp_config")).find("CL_FP_ROUND_TO_NEAREST"),
                  std::string::npos);
        EXPECT_NE(sysinf::getStringValue(store, key("execution_capabilities")).find("CL_EXEC_KERNEL"),
                  std::string::npos);
        // The expected text is asked from the device at run time, as a fixed one would hold only
        // on machines with the same caches.
        EXPECT_EQ(sysinf::getStringValue(store, key("global_mem_cache_type")),
                  deviceCacheTypeName(entryPoints, d));
        EXPECT_EQ(sysinf::getStringValue(store, key("local_mem_type")), "CL_GLOBAL");

        // As many work-item sizes as dimensions.
        std::istringstream sizes(sysinf::getStringValue(store, key("max_work_item_sizes")));
        // Reading stops at the end of the text or at the first thing that is not a number, and
        // count then holds the sizes read. "4096 4096 4096" gives 3, to be matched by
        // max_work_item_dimensions.
        int count = 0;
        for (long long size = 0; sizes >> size; ++count)
            EXPECT_GT(size, 0);
        EXPECT_EQ(count, sysinf::getIntValue(store, key("max_work_item_dimensions")));

        // The precision lists follow the extensions.
        const std::string extensions = sysinf::getStringValue(store, key("extensions"));
        // Comparing two truth values checks both directions: the list must exist when the
        // extension is named and must be absent when it is not.
        EXPECT_EQ(store.has(key("double_fp_config")), extensions.find("cl_khr_fp64") != std::string::npos);
        EXPECT_EQ(store.has(key("half_fp_config")), extensions.find("cl_khr_fp16") != std::string::npos);
    }
    // Both devices come from the same driver, so their sets of leaves, optional ones included,
    // have to agree.
    if (EXPECTED_DEVICES > 1) {
        EXPECT_EQ(opencl_expectations::deviceLeaves(store, 0, 0),
                  opencl_expectations::deviceLeaves(store, 0, 1));
    }
}

TEST(POCL_SUITE, RepeatedCollectionGivesTheSameKeys)
{
    const Properties first = collect();
    const Properties second = collect();
    // The JSON text holds keys and values, so the second run must reproduce the values too, not
    // just the keys.
    EXPECT_EQ(first.toJson(false), second.toJson(false));
}

TEST(POCL_SUITE, InformationPageListsTheDevices)
{
    const Properties store = collect();
    // The formatter is given the address of the store, which is declared before it and therefore
    // outlives it.
    const sysinf::DeviceInfoFormatter formatter(&store);
    // Counts the "CL API" sections, one per device. Each is compared with the name of device 0, so
    // with two devices both must carry the same name.
    int sections = 0;
    for (const auto& s : formatter.formattedDeviceInfo())
        if (s.title() == "CL API") {
            ++sections;
            EXPECT_EQ(s.detail(), "Portable Computing Language");
            EXPECT_EQ(s.value(), sysinf::getStringValue(store, sysinf::clDeviceKey(0, 0, "name")));
        }
    EXPECT_EQ(sections, EXPECTED_DEVICES);
    const auto platforms = formatter.clPlatforms();
    // These two assertions end the test on a wrong size, since the lines after them index the
    // first platform and its first device.
    ASSERT_EQ(platforms.size(), 1u);
    ASSERT_EQ(platforms[0].devices.size(), static_cast<size_t>(EXPECTED_DEVICES));
    // Only the presence of a few leaves matters here, so the names are gathered in a set and their
    // order on the page is left open.
    std::set<std::string> names;
    for (const auto& info : platforms[0].devices[0].infos)
        names.insert(info.name);
    for (const char* leaf : {"name", "global_mem_size", "max_compute_units", "type"})
        EXPECT_EQ(names.count(leaf), 1u) << leaf;
}

#endif

} // namespace
