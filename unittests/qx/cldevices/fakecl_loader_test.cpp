// The OpenCL run-time loader on scripted libraries that lack entry points
// (no such driver is installed here), and the scripted library itself.

#include "fakecl_support.h"

#include <qx/cl/errors.h>

#include <zo/log.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

using namespace fakecl_test;

// These tests call loadLibrary themselves and compare its printed report, so they need to start
// with no library loaded: with one loaded, the call returns 0 at once and prints nothing.
class LoaderTest : public FakeOpenCLTest {
protected:
    // Loads path through the loader; returns the result and the printed text.
    static std::pair<int, std::string> load(const std::string* path, std::string* loadedFrom)
    {
        ::testing::internal::CaptureStdout();
        // The loader writes its report to standard output, which is why the call sits between
        // starting and ending the capture. path may be null for the default candidates, and
        // loadedFrom may be null when the caller does not need it.
        const int result = qx::cl::loadLibrary(path, loadedFrom);
        return {result, ::testing::internal::GetCapturedStdout()};
    }
};

TEST_F(LoaderTest, ReportsTheLevelsOfEachLibrary)
{
    struct Case {
        const char* path;
        std::string lines; // after the "loaded from" line
        int openclLevel;
        int glLevel;
    };
    // Version groups are judged independently: the V11 library reports 1.1 although its 1.0 group
    // is incomplete. The OpenGL level is separate again, and its line is missing altogether when
    // no OpenCL group is complete, as the core row shows.
    const Case cases[] = {
        {FAKECL_FULL, "[clew] Highest available: OpenCL 2.0\n[clew] Highest available GL extensions: 1.2\n",
         qx::cl::kOpenCL20, qx::cl::kGLSharing12},
        // The whole 1.1 group, but the 1.0 group lacks clEnqueueTask.
        {FAKECL_V11, "[clew] Highest available: OpenCL 1.1\n[clew] Cannot get any GL version. \n",
         qx::cl::kOpenCL11, qx::cl::kGLSharingNone},
        // Only the four core entry points: accepted, but no group complete.
        {FAKECL_CORE, "[clew] Cannot get any version. \n", qx::cl::kOpenCLNone, qx::cl::kGLSharingNone},
        {FAKECL_V12_GL12,
         "[clew] Highest available: OpenCL 1.2\n[clew] Highest available GL extensions: 1.2\n",
         qx::cl::kOpenCL12, qx::cl::kGLSharing12},
        {FAKECL_GL10, "[clew] Highest available: OpenCL 1.0\n[clew] Highest available GL extensions: 1.0\n",
         qx::cl::kOpenCL10, qx::cl::kGLSharing10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Needed on each pass, since the library of the previous row is still loaded and the
        // loader would otherwise return without looking at the new path.
        qx::cl::unloadLibrary();
        const std::string path = c.path;
        std::string loadedFrom;
        const auto loaded = load(&path, &loadedFrom);
        EXPECT_EQ(loaded.first, 0);
        EXPECT_EQ(loaded.second, "[clew] OpenCL loaded from: " + path + "\n" + c.lines);
        EXPECT_EQ(loadedFrom, path);
        EXPECT_TRUE(qx::cl::isLibraryLoaded());
        EXPECT_EQ(qx::cl::detectedOpenCLLevel(), c.openclLevel);
        EXPECT_EQ(qx::cl::detectedGLSharingLevel(), c.glLevel);
        // One of the core entry points, so it is set even for the library that reaches no version
        // level.
        EXPECT_NE(qx::cl::clGetDeviceInfo, nullptr);

        // Loaded: a second call does nothing and prints nothing.
        const auto again = load(nullptr, nullptr);
        EXPECT_EQ(again.first, 0);
        EXPECT_EQ(again.second, "");
    }
}

TEST_F(LoaderTest, LibraryWithoutACoreEntryPointIsRefused)
{
    const std::string path = FAKECL_NOCORE; // lacks clGetDeviceInfo
    // A marker value: a refused library must not write its path here.
    std::string loadedFrom = "untouched";
    const auto loaded = load(&path, &loadedFrom);
    EXPECT_EQ(loaded.first, 1);
    EXPECT_EQ(loaded.second, "[clew] Could not load OpenCL\n");
    EXPECT_EQ(loadedFrom, "untouched");
    // The file itself can be opened, but one missing core function is enough to reject it, and it
    // must not count as loaded afterwards.
    EXPECT_FALSE(qx::cl::isLibraryLoaded());
}

TEST_F(LoaderTest, ExplicitPathIsTheOnlyCandidateAndAFailedLoadCanBeRetried)
{
    // The system's OpenCL library exists, but an explicit path is all that is tried.
    const std::string missing = "/nonexistent/libOpenCL.so.1";
    // Passes null for loadedFrom, which must be accepted on failure as well as on success below.
    const auto failed = load(&missing, nullptr);
    EXPECT_EQ(failed.first, 1);
    EXPECT_EQ(failed.second, "[clew] Could not load OpenCL\n");
    EXPECT_FALSE(qx::cl::isLibraryLoaded());

    const std::string path = FAKECL_FULL;
    // The earlier failure is not remembered: the next call tries again with its own path.
    const auto retried = load(&path, nullptr);
    EXPECT_EQ(retried.first, 0);
    EXPECT_EQ(retried.second.rfind("[clew] OpenCL loaded from: " + path + "\n", 0), 0u) << retried.second;
    EXPECT_TRUE(qx::cl::isLibraryLoaded());
}

TEST_F(LoaderTest, TableEntriesCallIntoTheLoadedLibrary)
{
    use(topology({platform("Vendor", {device("D", "V", CL_DEVICE_TYPE_GPU, false)})}));
    cl_uint count = 0;
    EXPECT_EQ(qx::cl::clGetPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    EXPECT_EQ(count, 1u);
    // An exact match, so it also shows that use() leaves the call log empty for the test.
    EXPECT_EQ(calls(), "clGetPlatformIDs\n");
}

TEST_F(FakeOpenCLTest, FakeAnswersTypedValuesAndScriptedErrors)
{
    // The entries below cover the forms a scripted value can take: a list, a plain number, a value
    // that names its own type and an error code. The fake has to return each in the C type that
    // belongs to the parameter.
    json dev = device(" Name ", "Vendor", CL_DEVICE_TYPE_GPU, true);
    dev["info"]["CL_DEVICE_MAX_WORK_ITEM_SIZES"] = {1024, 512, 64};
    // 2 to the power of 33, which does not fit into 32 bits: an answer cut to a cl_uint would read
    // as 0.
    dev["info"]["CL_DEVICE_GLOBAL_MEM_SIZE"] = 8589934592ULL;
    dev["info"]["CL_DEVICE_MAX_COMPUTE_UNITS"] = 20;
    dev["info"]["CL_DEVICE_MAX_WORK_GROUP_SIZE"] = 256;
    // Given by number, so the fake knows no type for it and the value has to state that it is a
    // string.
    dev["info"]["0x4038"] = {{"string", "Board"}};
    // -30 is CL_INVALID_VALUE, the same code the unanswered parameter below produces, so one
    // expected text serves both.
    dev["info"]["CL_DEVICE_LOCAL_MEM_SIZE"] = {{"error", -30}};
    use(topology({platform("  The\tVendor \n", {dev})}));

    cl_platform_id platform = nullptr;
    ASSERT_EQ(qx::cl::clGetPlatformIDs(1, &platform, nullptr), CL_SUCCESS);
    cl_device_id d = nullptr;
    ASSERT_EQ(qx::cl::clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &d, nullptr), CL_SUCCESS);

    // The helper tidies the string: the tab becomes a space and the ends are trimmed. The fake
    // itself holds the raw text.
    EXPECT_EQ(qx::cl::getPlatformInfoString(platform, CL_PLATFORM_VENDOR), "The Vendor");
    EXPECT_EQ(qx::cl::getDeviceInfoString(d, CL_DEVICE_NAME), "Name");
    EXPECT_EQ(qx::cl::getDeviceInfoString(d, 0x4038), "Board");
    EXPECT_EQ(qx::cl::getDeviceInfoSizes(d, CL_DEVICE_MAX_WORK_ITEM_SIZES),
              (std::vector<size_t>{1024, 512, 64}));
    EXPECT_EQ(qx::cl::getDeviceInfoULong(d, CL_DEVICE_GLOBAL_MEM_SIZE), 8589934592ULL);
    EXPECT_EQ(qx::cl::getDeviceInfoUInt(d, CL_DEVICE_MAX_COMPUTE_UNITS), 20u);
    EXPECT_EQ(qx::cl::getDeviceInfoSize(d, CL_DEVICE_MAX_WORK_GROUP_SIZE), 256u);
    EXPECT_EQ(qx::cl::getDeviceInfoBool(d, CL_DEVICE_HOST_UNIFIED_MEMORY), CL_TRUE);
    cl_platform_id owner = nullptr;
    // Asked directly through the table. The answer is not part of the script above; it has to be
    // the very handle that clGetPlatformIDs returned.
    EXPECT_EQ(qx::cl::clGetDeviceInfo(d, CL_DEVICE_PLATFORM, sizeof(owner), &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, platform);

    zo::ScopedLogCapture capture;
    // Two ways to fail: the first parameter has a scripted error, the second is not given a value
    // in this test.
    for (cl_device_info unanswered :
         {cl_device_info(CL_DEVICE_LOCAL_MEM_SIZE), cl_device_info(CL_DEVICE_ADDRESS_BITS)}) {
        const char* text = nullptr;
        try {
            qx::cl::getDeviceInfoULong(d, unanswered);
        } catch (const qx::cl::Exception& e) {
            text = e.text;
        }
        EXPECT_STREQ(text, "CL_INVALID_VALUE");
    }
    // One log line for each failed query.
    ASSERT_EQ(capture.sink().lines().size(), 2u);
    EXPECT_EQ(
        capture.sink().lines()[0].rfind("OpenCL error CL_INVALID_VALUE [-30]\nfile: errors.cpp, line: ", 0),
        0u)
        << capture.sink().lines()[0];
}

TEST_F(FakeOpenCLTest, FakeRefusesMalformedTopologiesAndKeepsThePreviousOne)
{
    use(topology({platform("Vendor", {device("D", "V", CL_DEVICE_TYPE_GPU, false)})}));
    // One text that is not JSON at all, then a parameter name that does not exist, a number
    // without a type and a number where a string belongs.
    const char* bad[] = {
        "not json",
        R"({"platforms": [{"devices": [{"info": {"CL_NO_SUCH_NAME": 1}}]}]})",
        R"({"platforms": [{"devices": [{"info": {"0x7777": 1}}]}]})", // unknown type, no typed value
        R"({"platforms": [{"devices": [{"info": {"CL_DEVICE_NAME": 5}}]}]})",
    };
    for (const char* text : bad) {
        // Addressed by library path, so the refusal is seen directly as a return value of -1, with
        // a reason left in lastError().
        EXPECT_EQ(fakecl_set_topology_at(FAKECL_FULL, text), -1) << text;
        EXPECT_NE(lastError(), "") << text;
    }
    cl_uint count = 0;
    EXPECT_EQ(qx::cl::clGetPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    // Still the one platform from use(): a refused topology must not replace or empty the one in
    // force.
    EXPECT_EQ(count, 1u);
}

// Uses no fixture and goes past the loader, since the fake has to find its topology through the
// environment alone and not through use().
TEST(FakeTopologyFileTest, EnvironmentVariableNamesATopologyFile)
{
    // The core-only library is opened here for the first time in this
    // process, so it reads FAKECL_TOPOLOGY at its first call.
    const std::string file = ::testing::TempDir() + "fakecl_topology.json";
    {
        // The inner block closes the stream, so the text is fully written before the library reads
        // the file.
        std::ofstream out(file);
        out << topology({platform("A", {}), platform("B", {})}).dump();
    }
    // Has to be set before the first call into the library.
    ASSERT_EQ(setenv("FAKECL_TOPOLOGY", file.c_str(), 1), 0);
    void* library = dlopen(FAKECL_CORE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    // The leading :: picks the function declared in the OpenCL header and not the loader's table
    // entry of the same name; it is used here just for its type.
    auto getPlatformIDs = reinterpret_cast<decltype(&::clGetPlatformIDs)>(dlsym(library, "clGetPlatformIDs"));
    ASSERT_NE(getPlatformIDs, nullptr);
    cl_uint count = 0;
    EXPECT_EQ(getPlatformIDs(0, nullptr, &count), CL_SUCCESS);
    // Platforms without devices are still counted by clGetPlatformIDs.
    EXPECT_EQ(count, 2u);
    // The environment belongs to the whole process, so the variable is removed before other tests
    // can see it.
    unsetenv("FAKECL_TOPOLOGY");
    std::remove(file.c_str());
}

} // namespace
