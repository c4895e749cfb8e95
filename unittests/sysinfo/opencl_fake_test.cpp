// The OpenCL probe on machines this one is not: several platforms, GPUs,
// half-precision devices, drivers that fail queries. The scripted OpenCL
// library stands in for them (a real loader with PoCL cannot be made to
// answer this way). The probe is pointed at the scripted library by path;
// the tests that depend on which modules a process has loaded run in a
// fresh child process.

#include "opencl_expectations.h"

#include <sysinf/opencl_info.h>

#include <fake_opencl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using sysinf::Properties;

namespace {

// The texts of the store, "key=value" per key, in key order.
std::vector<std::string> entries(const Properties& store)
{
    // Values go in without their type, so comparing two such lists checks keys, texts and
    // completeness, but not whether "1" was stored as an int or a bool.
    std::vector<std::string> out;
    for (auto it = store.iterate(""); !it.atEnd(); it.next())
        out.push_back(it.key() + "=" + it.value().value());
    return out;
}

// Scripts the library at the given path, then runs the probe with that path as its only candidate.
// The topology has to be set first, because the probe queries the library during the collectOpenCL
// call.
Properties collectWith(const char* library, const char* topology)
{
    // A rejected topology is reported with its text, but the function still goes on and returns a
    // store, so a failure here is usually followed by others in the calling test.
    EXPECT_EQ(fakecl_set_topology_at(library, topology), 0) << topology;
    Properties store;
    // Each collection starts from fresh entry points, so nothing bound for an earlier topology is
    // carried into this one.
    sysinf::CLEntryPoints entryPoints;
    sysinf::collectOpenCL(entryPoints, store, {library});
    return store;
}

Properties collect(const char* topology)
{
    return collectWith(FAKE_CORE_PATH, topology);
}

// Three platforms, each for a different kind of trouble. The first has untidy texts and two
// devices that differ in version, extensions and precision. The second has a device whose driver
// fails queries or answers values outside the known enumerations. The third refuses to list its
// devices, so the device written under it must never show up in a store. The numbers are raw
// OpenCL answers: device type 12 is 8 + 4, accelerator and GPU.
const char* const kMachine = R"({
  "platforms": [
    {
      "info": {
        "CL_PLATFORM_NAME": "  Fake   Platform\t",
        "CL_PLATFORM_VENDOR": "Vendor A",
        "CL_PLATFORM_PROFILE": "FULL_PROFILE",
        "CL_PLATFORM_VERSION": "OpenCL 1.2 Fake",
        "CL_PLATFORM_EXTENSIONS": "cl_khr_icd "
      },
      "devices": [
        {
          "info": {
            "CL_DEVICE_TYPE": 12,
            "CL_DEVICE_NAME": "  Some   GPU\t",
            "CL_DEVICE_VENDOR": "Vendor A",
            "CL_DEVICE_PROFILE": "FULL_PROFILE",
            "CL_DEVICE_VERSION": "OpenCL 1.2 Fake",
            "CL_DRIVER_VERSION": "1.0",
            "CL_DEVICE_OPENCL_C_VERSION": "OpenCL C 1.2 ",
            "CL_DEVICE_EXTENSIONS": "cl_khr_fp64  cl_khr_fp16\n",
            "CL_DEVICE_GLOBAL_MEM_SIZE": 8589934592,
            "CL_DEVICE_MAX_MEM_ALLOC_SIZE": 2147483648,
            "CL_DEVICE_LOCAL_MEM_SIZE": 65536,
            "CL_DEVICE_GLOBAL_MEM_CACHE_SIZE": 262144,
            "CL_DEVICE_MAX_CONSTANT_BUFFER_SIZE": 65536,
            "CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS": 3,
            "CL_DEVICE_MAX_WORK_ITEM_SIZES": [1024, 1024, 64],
            "CL_DEVICE_MAX_WORK_GROUP_SIZE": 1024,
            "CL_DEVICE_MAX_COMPUTE_UNITS": 20,
            "CL_DEVICE_MAX_CLOCK_FREQUENCY": 1500,
            "CL_DEVICE_IMAGE2D_MAX_WIDTH": 16384,
            "CL_DEVICE_NATIVE_VECTOR_WIDTH_HALF": 8,
            "CL_DEVICE_PREFERRED_VECTOR_WIDTH_FLOAT": 4,
            "CL_DEVICE_IMAGE_SUPPORT": true,
            "CL_DEVICE_ENDIAN_LITTLE": true,
            "CL_DEVICE_HOST_UNIFIED_MEMORY": false,
            "CL_DEVICE_COMPILER_AVAILABLE": true,
            "CL_DEVICE_ERROR_CORRECTION_SUPPORT": false,
            "CL_DEVICE_EXECUTION_CAPABILITIES": 3,
            "CL_DEVICE_QUEUE_PROPERTIES": 0,
            "CL_DEVICE_SINGLE_FP_CONFIG": 127,
            "CL_DEVICE_DOUBLE_FP_CONFIG": 127,
            "CL_DEVICE_HALF_FP_CONFIG": 68,
            "CL_DEVICE_GLOBAL_MEM_CACHE_TYPE": 0,
            "CL_DEVICE_LOCAL_MEM_TYPE": 0
          }
        },
        {
          "info": {
            "CL_DEVICE_TYPE": 4,
            "CL_DEVICE_NAME": "Half Device",
            "CL_DEVICE_VERSION": "OpenCL 1.0",
            "CL_DEVICE_EXTENSIONS": "cl_khr_fp16",
            "CL_DEVICE_HALF_FP_CONFIG": 2,
            "CL_DEVICE_DOUBLE_FP_CONFIG": 63,
            "CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS": 0,
            "CL_DEVICE_MAX_WORK_ITEM_SIZES": [1],
            "CL_DEVICE_LOCAL_MEM_TYPE": 1,
            "CL_DEVICE_GLOBAL_MEM_CACHE_TYPE": 2
          }
        }
      ]
    },
    {
      "info": { "CL_PLATFORM_NAME": "Second" },
      "devices": [
        {
          "info": {
            "CL_DEVICE_TYPE": 3,
            "CL_DEVICE_NAME": { "error": -30 },
            "CL_DEVICE_GLOBAL_MEM_SIZE": { "error": -30 },
            "CL_DEVICE_IMAGE_SUPPORT": { "error": -30 },
            "CL_DEVICE_SINGLE_FP_CONFIG": { "error": -30 },
            "CL_DEVICE_MAX_WORK_ITEM_DIMENSIONS": 3,
            "CL_DEVICE_MAX_WORK_ITEM_SIZES": { "error": -30 },
            "CL_DEVICE_GLOBAL_MEM_CACHE_TYPE": 7,
            "CL_DEVICE_LOCAL_MEM_TYPE": 3
          }
        }
      ]
    },
    {
      "info": { "CL_PLATFORM_NAME": "Broken" },
      "errors": { "clGetDeviceIDs": -6 },
      "devices": [ { "info": { "CL_DEVICE_NAME": "Unlisted" } } ]
    }
  ]
})";

TEST(OpenCLFakeTest, SeveralPlatformsAndDevices)
{
    // One collection serves the whole test; the checks below only read this store.
    const Properties store = collect(kMachine);
    opencl_expectations::expectTableKeysAndTypes(store);
    const auto text = [&](const std::string& key) { return sysinf::getStringValue(store, key); };
    const auto dev = [](int p, int d, const char* leaf) { return sysinf::clDeviceKey(p, d, leaf); };

    EXPECT_EQ(text("api/cl/available"), "YES");
    // Platforms count even when their devices cannot be listed, so "Broken" makes three. The
    // device total is 2 + 1 from the first two platforms, with nothing added by the third.
    EXPECT_EQ(text("api/cl/platform_count"), "3");
    EXPECT_EQ(text("api/cl/overall_device_count"), "3");
    // The scripted name has leading blanks, an inner run of three and a closing tab: the ends are
    // trimmed and the inner run becomes one blank.
    EXPECT_EQ(text("api/cl/platforms/0/name"), "Fake Platform");
    EXPECT_EQ(text("api/cl/platforms/0/vendor"), "Vendor A");
    EXPECT_EQ(text("api/cl/platforms/0/profile"), "FULL_PROFILE");
    EXPECT_EQ(text("api/cl/platforms/0/version"), "OpenCL 1.2 Fake");
    EXPECT_EQ(text("api/cl/platforms/0/extensions"), "cl_khr_icd");
    EXPECT_EQ(text("api/cl/platforms/0/device_count"), "2");
    EXPECT_EQ(text("api/cl/platforms/1/device_count"), "1");
    // A platform whose devices cannot be listed keeps its texts only.
    EXPECT_EQ(text("api/cl/platforms/2/name"), "Broken");
    // The count is left out rather than written as 0, which keeps "could not be listed" distinct
    // from a number.
    EXPECT_FALSE(store.has("api/cl/platforms/2/device_count"));
    EXPECT_FALSE(store.has(dev(2, 0, "name")));

    // Bit fields become lists of names. For the first device the value 127 has seven bits set and
    // gives seven names as single_fp_config, but the same 127 as double_fp_config gives six,
    // without CL_FP_SOFT_FLOAT. Its half value 68 is 64 + 4, hence CL_FP_SOFT_FLOAT and
    // CL_FP_ROUND_TO_NEAREST. The names do not simply follow the bit values: type 3 on the second
    // platform lists the CPU (2) before the default (1).
    const struct {
        // A null value and an empty one mean different things. Zero dimensions leave
        // max_work_item_sizes out altogether, while three dimensions with a failing size query
        // keep the key with an empty text. An enumeration value without a known name, such as
        // cache type 7 or local memory type 0, also leaves its key out, whereas cache type 0 is
        // known and reads CL_NONE.
        int platform, device;
        const char* leaf;
        const char* value; // nullptr: no key
    } facts[] = {
        // a GPU that is also an accelerator, with both precision extensions
        {0, 0, "name", "Some GPU"},
        {0, 0, "extensions", "cl_khr_fp64 cl_khr_fp16"},
        {0, 0, "opencl_c_version", "OpenCL C 1.2"},
        {0, 0, "type", "CL_DEVICE_TYPE_GPU CL_DEVICE_TYPE_ACCELERATOR"},
        {0, 0, "global_mem_size", "8589934592"},
        {0, 0, "max_mem_alloc_size", "2147483648"},
        {0, 0, "max_work_item_sizes", "1024 1024 64"},
        {0, 0, "max_work_item_dimensions", "3"},
        {0, 0, "max_work_group_size", "1024"},
        {0, 0, "image2d_max_width", "16384"},
        {0, 0, "native_vector_width_half", "8"},
        {0, 0, "preferred_vector_width_float", "4"},
        {0, 0, "image_support", "1"},
        {0, 0, "host_unified_memory", "0"},
        {0, 0, "execution_capabilities", "CL_EXEC_KERNEL CL_EXEC_NATIVE_KERNEL"},
        {0, 0, "queue_properties", ""},
        {0, 0, "single_fp_config",
         "CL_FP_DENORM CL_FP_INF_NAN CL_FP_ROUND_TO_NEAREST CL_FP_ROUND_TO_ZERO CL_FP_ROUND_TO_INF CL_FP_FMA "
         "CL_FP_SOFT_FLOAT"},
        {0, 0, "double_fp_config",
         "CL_FP_DENORM CL_FP_INF_NAN CL_FP_ROUND_TO_NEAREST CL_FP_ROUND_TO_ZERO CL_FP_ROUND_TO_INF "
         "CL_FP_FMA"},
        {0, 0, "half_fp_config", "CL_FP_ROUND_TO_NEAREST CL_FP_SOFT_FLOAT"},
        {0, 0, "global_mem_cache_type", "CL_NONE"},
        {0, 0, "local_mem_type", nullptr},
        // an OpenCL 1.0 device with half precision only
        {0, 1, "name", "Half Device"},
        {0, 1, "type", "CL_DEVICE_TYPE_GPU"},
        {0, 1, "half_fp_config", "CL_FP_INF_NAN"},
        {0, 1, "double_fp_config", nullptr},
        {0, 1, "opencl_c_version", ""},
        {0, 1, "native_vector_width_half", "0"},
        {0, 1, "max_work_item_sizes", nullptr},
        {0, 1, "local_mem_type", "CL_LOCAL"},
        {0, 1, "global_mem_cache_type", "CL_READ_WRITE_CACHE"},
        // a driver that fails some queries and answers unknown values
        {1, 0, "type", "CL_DEVICE_TYPE_CPU CL_DEVICE_TYPE_DEFAULT"},
        {1, 0, "name", ""},
        {1, 0, "global_mem_size", "0"},
        {1, 0, "image_support", "0"},
        {1, 0, "single_fp_config", ""},
        {1, 0, "max_work_item_sizes", ""},
        {1, 0, "global_mem_cache_type", nullptr},
        {1, 0, "local_mem_type", nullptr},
        {1, 0, "half_fp_config", nullptr},
    };
    for (const auto& f : facts) {
        const std::string key = dev(f.platform, f.device, f.leaf);
        if (f.value) {
            // Presence is checked on its own because getStringValue gives an empty text for an
            // absent key, so the rows that expect "" would otherwise pass with no key at all.
            EXPECT_TRUE(store.has(key)) << key;
            EXPECT_EQ(text(key), f.value) << key;
        } else {
            EXPECT_FALSE(store.has(key)) << key;
        }
    }
    // Every device has the leaves that do not depend on its answers.
    for (const auto& d : {std::make_pair(0, 0), std::make_pair(0, 1), std::make_pair(1, 0)}) {
        // Only the required leaves are looked for here; a device may have optional ones besides,
        // as the first device has both precision lists.
        const auto leaves = opencl_expectations::deviceLeaves(store, d.first, d.second);
        for (const std::string& leaf : opencl_expectations::unconditionalDeviceLeaves())
            EXPECT_EQ(leaves.count(leaf), 1u) << d.first << "/" << d.second << " " << leaf;
    }
}

TEST(OpenCLFakeTest, DeviceThatAnswersNothingGetsNeutralValues)
{
    // The platform has no info either, so both levels are without answers. The device still counts
    // as listed and gets its keys.
    const Properties store = collect(R"({"platforms": [{"devices": [{"info": {}}]}]})");
    opencl_expectations::expectTableKeysAndTypes(store);
    EXPECT_EQ(sysinf::getStringValue(store, "api/cl/platforms/0/name"), "");
    // Equality of the sets works both ways: no required leaf may be missing, and none of the five
    // optional leaves may appear, since nothing was answered that would call for them.
    EXPECT_EQ(opencl_expectations::deviceLeaves(store, 0, 0),
              opencl_expectations::unconditionalDeviceLeaves());
    // With an empty leaf the device key serves as the prefix for iterating over that device's
    // keys.
    for (auto it = store.iterate(sysinf::clDeviceKey(0, 0, "")); !it.atEnd(); it.next()) {
        const std::string& type = it.value().type();
        // Strings fall back to an empty text, while int, long and bool leaves all fall back to the
        // text "0".
        EXPECT_EQ(it.value().value(), type == "string" ? "" : "0") << it.key();
    }
}

TEST(OpenCLFakeTest, TotalsAndAvailabilityWhenLittleCanBeListed)
{
    // Available says that a library was bound, not that it offers anything, so it is YES in all
    // three cases. Without platforms, or when the platform query fails, it stays the only key. A
    // platform with an empty device list is still counted and keeps its five texts, but neither
    // device_count nor overall_device_count is written.
    const struct {
        const char* what;
        const char* topology;
        std::vector<std::string> entries;
    } cases[] = {
        {"no platform", R"({"platforms": []})", {"api/cl/available=YES"}},
        {"platform query fails",
         R"({"errors": {"clGetPlatformIDs": -6}, "platforms": [{"devices": [{"info": {}}]}]})",
         {"api/cl/available=YES"}},
        {"no platform lists its devices",
         R"({"platforms": [{"info": {"CL_PLATFORM_NAME": "Empty"}, "devices": []}]})",
         {"api/cl/available=YES", "api/cl/platform_count=1",
          "api/cl/platforms/0/extensions=", "api/cl/platforms/0/name=Empty",
          "api/cl/platforms/0/profile=", "api/cl/platforms/0/vendor=", "api/cl/platforms/0/version="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole store is compared, so a stray total such as a count of 0 fails the case as
        // surely as a missing key.
        EXPECT_EQ(entries(collect(c.topology)), c.entries);
    }
}

TEST(OpenCLFakeTest, WithoutLibraryOpenCLIsNotAvailable)
{
    Properties store;
    sysinf::CLEntryPoints entryPoints;
    // One candidate is an absolute path and the other a bare name that the loader looks up itself;
    // neither can be opened, so the list is used up without a binding.
    sysinf::collectOpenCL(entryPoints, store, {"/nonexistent/libOpenCL.so.1", "libNoSuchOpenCL.so"});
    EXPECT_EQ(entries(store), std::vector<std::string>{"api/cl/available=NO"});
    // The return value 1 reports the failed binding, and the pointer must still be null
    // afterwards, so a caller can test it before calling through it.
    EXPECT_EQ(sysinf::bindOpenCL(entryPoints, {"/nonexistent/libOpenCL.so.1"}), 1);
    EXPECT_EQ(entryPoints.getPlatformIDs, nullptr);
}

// The rest depends on which modules the process has loaded, so each runs in
// a freshly started child process.
class OpenCLFakeChildTest : public ::testing::Test {
protected:
    // In the threadsafe style the test program is started anew for the child, which then runs only
    // this test. The fast style merely forks, and the child would inherit every library that
    // earlier tests loaded.
    void SetUp() override { ::testing::GTEST_FLAG(death_test_style) = "threadsafe"; }

    // Ends the child with the verdict as its exit code, because a failed expectation inside the
    // child would not be counted in the parent. Code 0 means the store matched, 1 that it
    // differed, and the tests use 2 for a setup that failed.
    static void finish(const Properties& store, const std::vector<std::string>& expected)
    {
        const std::vector<std::string> got = entries(store);
        if (got == expected)
            std::exit(0);
        // Written to stderr because that is the stream a death test captures and shows when the
        // exit code is wrong.
        for (const std::string& e : got)
            std::fprintf(stderr, "%s\n", e.c_str());
        std::exit(1);
    }
};

TEST_F(OpenCLFakeChildTest, LibraryWithoutAllEntryPointsIsNotAvailable)
{
    // The empty pattern matches whatever the child prints, so the exit code alone decides.
    EXPECT_EXIT(
        {
            Properties store;
            sysinf::CLEntryPoints entryPoints;
            sysinf::collectOpenCL(entryPoints, store, {FAKE_NOCORE_PATH});
            finish(store, {"api/cl/available=NO"});
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(OpenCLFakeChildTest, EntryPointsComeFromTheFirstModuleThatHasAllFour)
{
    // The name tells which library was bound: the probe is offered the "Core" path, yet "Full" is
    // expected, because modules already loaded are searched in load order before the candidate is
    // used. The data module comes first in that order and has to be passed over, since its symbols
    // are not functions. The key "0x0902" is the numeric form of CL_PLATFORM_NAME, as the expected
    // name entry shows.
    EXPECT_EXIT(
        {
            // Loaded before the probe runs: a module that only names the
            // entry points as data, then a complete library.
            if (!dlopen(DATA_MODULE_PATH, RTLD_NOW | RTLD_LOCAL) ||
                fakecl_set_topology_at(FAKE_FULL_PATH, R"({"platforms": [{"info": {"0x0902": "Full"}}]})") !=
                    0 ||
                fakecl_set_topology_at(FAKE_CORE_PATH, R"({"platforms": [{"info": {"0x0902": "Core"}}]})") !=
                    0)
                std::exit(2);
            Properties store;
            sysinf::CLEntryPoints entryPoints;
            sysinf::collectOpenCL(entryPoints, store, {FAKE_CORE_PATH});
            finish(store, {"api/cl/available=YES", "api/cl/platform_count=1",
                           "api/cl/platforms/0/extensions=", "api/cl/platforms/0/name=Full",
                           "api/cl/platforms/0/profile=", "api/cl/platforms/0/vendor=",
                           "api/cl/platforms/0/version="});
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(OpenCLFakeChildTest, SymbolsOfOtherModulesDoNotCountForTheProgram)
{
    // The order of the setup is the point of the test: scripting the "Core" library loads it
    // first, and only then is "Full" opened with RTLD_GLOBAL. A lookup through the program's own
    // handle would also find the global symbols of "Full" and pick it, although it was loaded
    // later and is the offered candidate. The expected name "Core" shows that such a find is not
    // taken for an export of the program.
    EXPECT_EXIT(
        {
            // The complete library, loaded second but into the global scope,
            // is visible from the program; the program does not export the
            // entry points itself, so the earlier library is taken.
            if (fakecl_set_topology_at(FAKE_CORE_PATH, R"({"platforms": [{"info": {"0x0902": "Core"}}]})") !=
                    0 ||
                !dlopen(FAKE_FULL_PATH, RTLD_NOW | RTLD_GLOBAL) ||
                fakecl_set_topology_at(FAKE_FULL_PATH, R"({"platforms": [{"info": {"0x0902": "Full"}}]})") !=
                    0)
                std::exit(2);
            Properties store;
            sysinf::CLEntryPoints entryPoints;
            sysinf::collectOpenCL(entryPoints, store, {FAKE_FULL_PATH});
            finish(store, {"api/cl/available=YES", "api/cl/platform_count=1",
                           "api/cl/platforms/0/extensions=", "api/cl/platforms/0/name=Core",
                           "api/cl/platforms/0/profile=", "api/cl/platforms/0/vendor=",
                           "api/cl/platforms/0/version="});
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
