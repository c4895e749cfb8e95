// The device-configuration list on scripted topologies: GPUs, integrated
// GPUs, several vendors and old OpenCL versions that this machine does not
// have. PoCL's own list is checked in pocl_test.cpp.

#include "fakecl_support.h"

#include <qx/cl/configs.h>
#include <qx/cl/errors.h>

#include <zo/log.h>

#include <memory>

namespace {

using namespace fakecl_test;
using qx::cl::ConfigInfo;

const cl_device_type kCpu = CL_DEVICE_TYPE_CPU;
const cl_device_type kGpu = CL_DEVICE_TYPE_GPU;

// Owns what getConfig returns.
struct Contexts {
    // Takes ownership of the list and of the contexts in it. A null list is accepted, because
    // getConfig returns null for an index outside the list.
    explicit Contexts(qx::cl::ContextList* list) : list(list) {}
    // The list holds raw pointers, so the contexts are deleted here first; the unique_ptr member
    // then frees the list object itself.
    ~Contexts()
    {
        if (list)
            for (qx::cl::Context* context : *list)
                delete context;
    }
    // Does not check for null, so a test asserts contexts.list before it goes through this
    // operator.
    qx::cl::ContextList* operator->() const { return list.get(); }
    std::unique_ptr<qx::cl::ContextList> list;
};

// A test first scripts its platforms with use() and then reads the list. The order matters, since
// getConfigs() and devicesOf() both ask whatever topology is in force at the time of the call.
class ConfigsTest : public FakeOpenCLTest {
protected:
    // Enumerates again on each call instead of reusing an earlier list, so it reflects the latest
    // use().
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (const ConfigInfo& info : qx::cl::getConfigs())
            out.push_back(info.name);
        return out;
    }

    // The devices of the scripted platforms, in order.
    std::vector<cl_device_id> devicesOf(int platformIndex)
    {
        // The usual two-step OpenCL query: the first call gets the count, the second fills an
        // array of that size. The same is done for the devices below. platformIndex is used
        // unchecked, so it has to be lower than the number of scripted platforms.
        cl_uint count = 0;
        qx::cl::clGetPlatformIDs(0, nullptr, &count);
        std::vector<cl_platform_id> platforms(count);
        qx::cl::clGetPlatformIDs(count, platforms.data(), nullptr);
        cl_uint n = 0;
        qx::cl::clGetDeviceIDs(platforms[platformIndex], CL_DEVICE_TYPE_ALL, 0, nullptr, &n);
        std::vector<cl_device_id> devices(n);
        qx::cl::clGetDeviceIDs(platforms[platformIndex], CL_DEVICE_TYPE_ALL, n, devices.data(), nullptr);
        return devices;
    }
};

// Both devices share host memory, so they form a unified group after the two singles: indices 0
// and 1 are the devices, index 2 is the group. The group's name joins both device names but takes
// its vendor from the last member, hence "GpuVendor: Cpu + Gpu".
TEST_F(ConfigsTest, CpuThenIntegratedGpuGiveTwoSinglesAndAUnifiedGroup)
{
    use(topology({platform("Platform", {device("Cpu", "CpuVendor", kCpu, true, "OpenCL 1.2 cpu"),
                                        device("Gpu", "GpuVendor", kGpu, true, "OpenCL 2.0 gpu")})}));
    const std::vector<ConfigInfo> configs = qx::cl::getConfigs();
    ASSERT_EQ(configs.size(), 3u);
    const std::vector<cl_device_id> devices = devicesOf(0);

    EXPECT_EQ(configs[0].name, "CpuVendor: Cpu");
    EXPECT_EQ(configs[0].type, "CPU");
    EXPECT_EQ(configs[1].name, "GpuVendor: Gpu");
    EXPECT_EQ(configs[1].type, "iGPU");
    EXPECT_EQ(configs[2].name, "GpuVendor: Cpu + Gpu");
    EXPECT_EQ(configs[2].type, "CPU-iGPU");
    // Holds the handles in platform order, which is also the order of the names in the group's
    // title.
    EXPECT_EQ(configs[2].devices, devices);
    EXPECT_EQ(configs[2].version, "OpenCL 2.0 gpu"); // the last member's
    for (const ConfigInfo& info : configs) {
        EXPECT_TRUE(info.enabled) << info.name;
        EXPECT_EQ(info.status, "") << info.name;
        EXPECT_EQ(info.platformIndex, 0);
    }
    // getConfigNames() has to agree with the list entry by entry, because a position in either one
    // serves as the configuration index.
    EXPECT_EQ(qx::cl::getConfigNames(), names());
}

// Same vendor and same name make the two cards one group. Without unified memory there is no
// second group, so the list is two singles plus "Maker: Card (x2)".
TEST_F(ConfigsTest, TwoIdenticalDiscreteGpusGiveAMultiGpuGroupWithOneContextPerDevice)
{
    use(topology({platform("Platform", {device("Card", "Maker", kGpu, false, "OpenCL 1.2 a"),
                                        device("Card", "Maker", kGpu, false, "OpenCL 1.2 b")})}));
    const std::vector<ConfigInfo> configs = qx::cl::getConfigs();
    ASSERT_EQ(configs.size(), 3u);
    EXPECT_EQ(configs[0].type, "dGPU");
    EXPECT_EQ(configs[1].type, "dGPU");
    EXPECT_EQ(configs[2].name, "Maker: Card (x2)");
    EXPECT_EQ(configs[2].type, "mGPU");
    EXPECT_EQ(configs[2].version, "OpenCL 1.2 a"); // the first member's

    // Drops the queries made by getConfigs(), so the check at the end of the test looks at what
    // getConfig did. The devicesOf() call in between is logged as well, which is harmless since
    // the check searches for clCreateContext alone.
    clearCalls();
    // After the index come fastMath, halfMath, nativeMath and interop. The mixed values make a
    // swap of fastMath with halfMath, or of nativeMath with interop, show up in the checks below.
    Contexts contexts(qx::cl::getConfig(2, false, true, true, false));
    ASSERT_TRUE(contexts.list);
    ASSERT_EQ(contexts->size(), 2u);
    const std::vector<cl_device_id> devices = devicesOf(0);
    for (int j = 0; j < 2; ++j) {
        const qx::cl::Context& context = *(*contexts.list)[j];
        EXPECT_EQ(context.configIndex, 2);
        EXPECT_EQ(context.platformIndex, 0);
        EXPECT_EQ(context.deviceIndex, j);
        // The group is split: context j holds device j and nothing else, while configIndex stays 2
        // for both contexts.
        EXPECT_EQ(context.devices, std::vector<cl_device_id>{devices[j]});
        EXPECT_FALSE(context.fastMath);
        EXPECT_TRUE(context.halfMath);
        EXPECT_TRUE(context.nativeMath);
        EXPECT_FALSE(context.interop);
        EXPECT_EQ(context.handle, nullptr); // created later, by the test base
        // One key and value pair for the platform plus the terminating 0 that OpenCL requires at
        // the end of a property list.
        ASSERT_EQ(context.properties.size(), 3u);
        EXPECT_EQ(context.properties[0], CL_CONTEXT_PLATFORM);
        EXPECT_EQ(context.properties[2], 0);
    }
    EXPECT_EQ(calls().find("clCreateContext"), std::string::npos) << calls();
}

// The seven devices take indices 0 to 6 in platform order. Groups start at 7: one from A, none
// from B, two from C. Identical devices are matched within one platform, so B's "Same" does not
// turn A's group into an x3.
TEST_F(ConfigsTest, SinglesOfAllPlatformsComeFirstThenEachPlatformsGroups)
{
    use(topology({platform("A", {device("Same", "VA", kGpu, false), device("Same", "VA", kGpu, false)}),
                  // One device: never a group, though it matches A's devices.
                  platform("B", {device("Same", "VA", kGpu, true)}),
                  platform("C", {device("Beta", "VC", kGpu, false), device("Alpha", "VC", kGpu, false),
                                 device("Beta", "VC", kGpu, false), device("Alpha", "VC", kGpu, false)})}));
    // C reports Beta before Alpha and its singles keep that order, but its groups come out sorted
    // by name, with Alpha (x2) at 8 and Beta (x2) at 9.
    const std::vector<std::string> expected = {"VA: Same",       "VA: Same",     "VA: Same",  "VC: Beta",
                                               "VC: Alpha",      "VC: Beta",     "VC: Alpha", "VA: Same (x2)",
                                               "VC: Alpha (x2)", "VC: Beta (x2)"};
    EXPECT_EQ(names(), expected);

    const std::vector<ConfigInfo> configs = qx::cl::getConfigs();
    // Index 2 is B's single, which follows the two devices of A; index 8 is the first group of C.
    EXPECT_EQ(configs[2].platformIndex, 1);
    EXPECT_EQ(configs[8].platformIndex, 2);
    const std::vector<cl_device_id> c = devicesOf(2);
    // C's devices are Beta, Alpha, Beta, Alpha, so the Alpha group picks 1 and 3 and the Beta
    // group 0 and 2. Members keep their platform order even when they are not neighbours.
    EXPECT_EQ(configs[8].devices, (std::vector<cl_device_id>{c[1], c[3]}));
    EXPECT_EQ(configs[9].devices, (std::vector<cl_device_id>{c[0], c[2]}));
}

// Three singles and one group make four entries. The discrete card is left out although it comes
// first. The two GPUs differ in name and vendor, so no multi-GPU group appears either, and members
// of a unified group need not share a vendor.
TEST_F(ConfigsTest, UnifiedGroupTakesOnlyTheDevicesSharingHostMemory)
{
    use(topology({platform("P", {device("Discrete", "V1", kGpu, false), device("Second", "V2", kCpu, true),
                                 device("Third", "V3", kGpu, true)})}));
    const std::vector<ConfigInfo> configs = qx::cl::getConfigs();
    ASSERT_EQ(configs.size(), 4u);
    const std::vector<cl_device_id> devices = devicesOf(0);
    EXPECT_EQ(configs[3].name, "V3: Second + Third");
    EXPECT_EQ(configs[3].devices, (std::vector<cl_device_id>{devices[1], devices[2]}));
}

// The rules are applied in turn and a later match overwrites an earlier one. The first three rows
// show it: an Intel device on the AMD platform gets STATUS_INTEL_ON_AMD at version 1.2, the
// old-driver status replaces that at 1.1, and STATUS_OCL10 does so at 1.0.
TEST_F(ConfigsTest, StatusOfADeviceIsTheLastMatchingRule)
{
    struct Case {
        const char* platformVendor;
        const char* vendor;
        const char* version;
        const char* status; // "" = enabled
    };
    // Version 1.1 counts as an old driver in the "Other" row but is accepted in the NVIDIA row,
    // even with the vendor written in lower case. That exception does not extend to 1.0, which is
    // refused for NVIDIA too.
    const Case cases[] = {
        {"Advanced Micro Devices, Inc.", "GenuineIntel", "OpenCL 1.2 AMD-APP", "STATUS_INTEL_ON_AMD"},
        {"Advanced Micro Devices, Inc.", "GenuineIntel", "OpenCL 1.1 AMD-APP", "STATUS_OCL_OLDDRIVER"},
        {"Advanced Micro Devices, Inc.", "GenuineIntel", "OpenCL 1.0 AMD-APP", "STATUS_OCL10"},
        {"Advanced Micro Devices, Inc.", "AuthenticAMD", "OpenCL 1.2 AMD-APP", ""},
        // An Intel device under any other platform stays usable.
        {"The pocl project", "GenuineIntel", "OpenCL 3.0 PoCL", ""},
        {"Intel(R) Corporation", "GenuineIntel", "OpenCL 1.2", ""},
        {"NVIDIA Corporation", "nvidia corp", "OpenCL 1.1 CUDA", ""},
        {"NVIDIA Corporation", "NVIDIA Corporation", "OpenCL 1.0 CUDA", "STATUS_OCL10"},
        {"Other", "Other Vendor", "OpenCL 1.1 driver", "STATUS_OCL_OLDDRIVER"},
        {"Other", "Other Vendor", "OpenCL 1.0", "STATUS_OCL10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platformVendor) + " | " + c.vendor + " | " + c.version);
        // A lone device without unified memory forms no group, so the list has exactly one entry
        // and its status comes from the device rules alone.
        use(topology({platform(c.platformVendor, {device("Dev", c.vendor, kCpu, false, c.version)})}));
        const std::vector<ConfigInfo> configs = qx::cl::getConfigs();
        ASSERT_EQ(configs.size(), 1u);
        EXPECT_EQ(configs[0].status, c.status);
        // enabled and status must not drift apart: a configuration is enabled exactly when its
        // status is empty.
        EXPECT_EQ(configs[0].enabled, std::string(c.status).empty());
    }
}

// The three cards are identical and also share host memory, so they form both kinds of group:
// three singles, then the multi-GPU group at 3 and the unified group at 4.
TEST_F(ConfigsTest, GroupsAreDisabledByAnyDisabledMemberAndKeepTheirPlace)
{
    use(topology({platform("Other", {device("Card", "V", kGpu, true, "OpenCL 1.0"),
                                     device("Card", "V", kGpu, true, "OpenCL 1.1"),
                                     device("Card", "V", kGpu, true, "OpenCL 1.2")})}));
    const std::vector<ConfigInfo> configs = qx::cl::getConfigs();
    ASSERT_EQ(configs.size(), 5u);
    EXPECT_FALSE(configs[0].enabled);
    EXPECT_FALSE(configs[1].enabled);
    EXPECT_TRUE(configs[2].enabled);
    EXPECT_EQ(configs[3].type, "mGPU");
    // The members' states are OCL10, OLDDRIVER and usable. The second replaces the first, and the
    // usable third does not clear it, so the group stays disabled with the second one's status.
    EXPECT_FALSE(configs[3].enabled);
    EXPECT_EQ(configs[3].status, "STATUS_OCL_OLDDRIVER"); // the last disabled member's
    // The last member is usable, the group is not.
    EXPECT_EQ(configs[4].type, "CPU-iGPU");
    EXPECT_FALSE(configs[4].enabled);
    EXPECT_EQ(configs[4].status, "STATUS_OCL_OLDDRIVER");

    // Disabled configurations still yield their contexts.
    Contexts contexts(qx::cl::getConfig(0, true, false, false, false));
    ASSERT_TRUE(contexts.list);
    EXPECT_EQ(contexts->size(), 1u);
}

TEST_F(ConfigsTest, DeviceKinds)
{
    // The error entry makes the query itself fail instead of answering false. The device must
    // still be listed, as a discrete GPU, and must not cost the platform its other devices.
    json unknownUnified = device("NoUnified", "V", kGpu, false);
    // An OpenCL 1.0 device does not know CL_DEVICE_HOST_UNIFIED_MEMORY.
    unknownUnified["info"]["CL_DEVICE_HOST_UNIFIED_MEMORY"] = {{"error", CL_INVALID_VALUE}};
    // The first device carries both the CPU and the GPU bit. Its kind is reported as "CPU", while
    // isCpuDevice and isGpuDevice both hold for it. Custom and default devices get an empty kind
    // but still have a place in the list.
    use(topology({platform("P", {device("Both", "V", kCpu | kGpu, true),
                                 device("Acc", "V", CL_DEVICE_TYPE_ACCELERATOR, false),
                                 device("Custom", "V", CL_DEVICE_TYPE_CUSTOM, false),
                                 device("Default", "V", CL_DEVICE_TYPE_DEFAULT, false), unknownUnified})}));
    const std::vector<ConfigInfo> configs = qx::cl::getConfigs();
    ASSERT_EQ(configs.size(), 5u); // the only unified device makes no group
    // In platform order, which matches the list index for index because this topology yields no
    // groups.
    const std::vector<std::string> kinds = {"CPU", "ACC", "", "", "dGPU"};
    for (size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(configs[i].type, kinds[i]) << configs[i].name;

    const std::vector<cl_device_id> devices = devicesOf(0);
    EXPECT_EQ(qx::cl::deviceKind(devices[0]), "CPU");
    EXPECT_TRUE(qx::cl::isCpuDevice(devices[0]));
    EXPECT_TRUE(qx::cl::isGpuDevice(devices[0]));
    EXPECT_TRUE(qx::cl::isAcceleratorDevice(devices[1]));
    // A failed query counts as "no unified memory" and does not throw.
    EXPECT_FALSE(qx::cl::hasHostUnifiedMemory(devices[4]));
}

TEST_F(ConfigsTest, NamesAreWhitespaceNormalisedBeforeGrouping)
{
    // The run of tab and space inside "  Card\t Pro\n" becomes one space and the ends are trimmed,
    // which gives "Card Pro", the same as the second device. Comparing the raw strings would find
    // two different cards and drop the x2 group.
    use(topology({platform(
        "P", {device("  Card\t Pro\n", " Maker ", kGpu, false), device("Card Pro", "Maker", kGpu, false)})}));
    const std::vector<std::string> expected = {"Maker: Card Pro", "Maker: Card Pro", "Maker: Card Pro (x2)"};
    EXPECT_EQ(names(), expected);
}

TEST_F(ConfigsTest, OnlyAnIndexInTheListCreatesContexts)
{
    use(topology({platform("P", {device("Card", "V", kGpu, false), device("Card", "V", kGpu, false)})}));
    const size_t size = qx::cl::getConfigs().size();
    ASSERT_EQ(size, 3u);
    // The values just outside both ends of the list, -1 and 3, and one far beyond it.
    for (int index : {-1, int(size), 100}) {
        qx::cl::ContextList sentinel;
        // Pointing at a real list shows whether the output pointer is written: for an index
        // outside the list it must keep its old value and not be reset to null.
        qx::cl::ContextList* contexts = &sentinel;
        EXPECT_EQ(qx::cl::enumerateConfigs(index, true, false, false, false, &contexts).size(), size);
        EXPECT_EQ(contexts, &sentinel) << index; // untouched
        EXPECT_EQ(qx::cl::getConfig(index, true, false, false, false), nullptr) << index;
    }
    Contexts single(qx::cl::getConfig(1, true, false, false, false));
    ASSERT_TRUE(single.list);
    EXPECT_EQ(single->size(), 1u);
    // deviceIndex counts within the configuration, not within the platform: index 1 is the
    // platform's second card, yet as the sole member of its configuration it is device 0.
    EXPECT_EQ((*single.list)[0]->deviceIndex, 0);
    EXPECT_EQ((*single.list)[0]->configIndex, 1);
}

TEST_F(ConfigsTest, InteropAddsTheCurrentGLContextProperties)
{
    use(topology({platform("P", {device("Card", "V", kGpu, false)})}));
    Contexts contexts(qx::cl::getConfig(0, true, false, false, true));
    ASSERT_TRUE(contexts.list);
    // Three pairs and the terminating 0 make seven entries. The platform handle in the expected
    // list is copied from the context, so what is really checked is the OpenGL part and the order
    // of the keys.
    const qx::cl::Context& context = *(*contexts.list)[0];
    EXPECT_TRUE(context.interop);
    // No OpenGL context is current in this process, so both values are 0.
    const std::vector<cl_context_properties> expected = {
        CL_CONTEXT_PLATFORM, context.properties[1], CL_GL_CONTEXT_KHR, 0, CL_GLX_DISPLAY_KHR, 0, 0};
    EXPECT_EQ(context.properties, expected);
}

TEST_F(ConfigsTest, NoPlatformOrPlatformsWithoutDevicesGiveNoConfiguration)
{
    use(topology({}));
    EXPECT_TRUE(qx::cl::getConfigs().empty());
    EXPECT_EQ(qx::cl::getConfig(0, true, false, false, false), nullptr);

    json failing = platform("Failing", {device("Hidden", "V", kGpu, false)});
    // The error is set on this one platform, so the platforms around it still answer.
    failing["errors"] = {{"clGetDeviceIDs", CL_DEVICE_NOT_FOUND}};
    use(topology({platform("Empty", {}), failing, platform("Real", {device("Card", "V", kGpu, false)})}));
    const std::vector<ConfigInfo> configs = qx::cl::getConfigs();
    ASSERT_EQ(configs.size(), 1u);
    EXPECT_EQ(configs[0].name, "V: Card");
    // Platforms that contribute nothing still count: Empty is 0, Failing is 1 and Real is 2, so
    // platformIndex remains an index into what clGetPlatformIDs reports.
    EXPECT_EQ(configs[0].platformIndex, 2);
}

// A failure while reading a device costs the whole platform, not just that device, but enumeration
// goes on with the next platform.
TEST_F(ConfigsTest, APlatformWhoseDeviceQueriesFailIsSkipped)
{
    struct Case {
        json device;
        const char* platformError;
        const char* text;
        const char* logStart;
    };
    json badName = device("Card", "V", kGpu, false);
    badName["info"]["CL_DEVICE_NAME"] = {{"error", CL_OUT_OF_RESOURCES}};
    json badType = device("Card", "V", kGpu, false);
    badType["info"]["CL_DEVICE_TYPE"] = {{"error", CL_INVALID_DEVICE}};
    // The three rows fail at different stages: reading the name, reading the type and listing the
    // devices. logStart ends after "line: " where the source line is reported, so the test does
    // not depend on its number.
    const Case cases[] = {
        {badName, nullptr, "CL_OUT_OF_RESOURCES",
         "OpenCL error CL_OUT_OF_RESOURCES [-5]\nfile: unknown, line: 0"},
        {badType, nullptr, "CL_INVALID_DEVICE",
         "OpenCL error CL_INVALID_DEVICE [-33]\nfile: errors.cpp, line: "},
        {device("Card", "V", kGpu, false), "clGetDeviceIDs", "CL_OUT_OF_HOST_MEMORY",
         "OpenCL error CL_OUT_OF_HOST_MEMORY [-6]\nfile: unknown, line: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The healthy device comes before the broken one, so it may already have been read when
        // the failure occurs. It must not be left behind in the list.
        json broken = platform("P", {device("Good", "V", kCpu, true), c.device});
        if (c.platformError)
            broken["errors"] = {{c.platformError, CL_OUT_OF_HOST_MEMORY}};
        use(topology({broken, platform("Q", {device("Other", "W", kGpu, false)})}));
        zo::ScopedLogCapture capture;
        qx::cl::ContextList* contexts = nullptr;
        std::vector<qx::cl::ConfigInfo> list;
        // Index 0 refers to the final list, so with platform P dropped it selects the device of Q
        // and contexts are made for that one.
        ASSERT_NO_THROW(list = qx::cl::enumerateConfigs(0, true, false, false, false, &contexts));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].name, "W: Other");
        EXPECT_EQ(list[0].platformIndex, 1);
        ASSERT_NE(contexts, nullptr);
        EXPECT_EQ(contexts->size(), 1u);
        for (qx::cl::Context* context : *contexts)
            delete context;
        delete contexts;
        // The OpenCL error is logged where it happens, and the line naming the skipped platform
        // follows it.
        const std::vector<std::string> lines = capture.sink().lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind(c.logStart, 0), 0u) << lines[0];
        EXPECT_EQ(lines[1],
                  std::string("OpenCL platform 0 skipped: its devices could not be queried: ") + c.text);
    }
}

TEST_F(ConfigsTest, AFailingPlatformListAbandonsTheEnumerationWithTheErrorName)
{
    json platformsFail = topology({platform("P", {device("Card", "V", kGpu, false)})});
    // Set at the top level of the topology, since listing the platforms belongs to no single
    // platform. With no list there is nothing to skip to, so here the exception reaches the
    // caller.
    platformsFail["errors"] = {{"clGetPlatformIDs", CL_OUT_OF_HOST_MEMORY}};
    use(platformsFail);
    zo::ScopedLogCapture capture;
    qx::cl::ContextList* contexts = nullptr;
    // Stays null if nothing is thrown, which makes the string comparison fail. It is read after
    // the handler has ended, so the exception's text has to outlive the exception object.
    const char* text = nullptr;
    try {
        qx::cl::enumerateConfigs(0, true, false, false, false, &contexts);
    } catch (const qx::cl::Exception& e) {
        text = e.text;
    }
    EXPECT_STREQ(text, "CL_OUT_OF_HOST_MEMORY");
    EXPECT_EQ(contexts, nullptr);
    // One line: the OpenCL error itself, with no "skipped" message after it.
    ASSERT_EQ(capture.sink().lines().size(), 1u);
    EXPECT_EQ(
        capture.sink().lines()[0].rfind("OpenCL error CL_OUT_OF_HOST_MEMORY [-6]\nfile: unknown, line: 0", 0),
        0u)
        << capture.sink().lines()[0];
}

} // namespace
