// Device-configuration detection on scripted machines. The scripted OpenCL
// library stands in for hardware and drivers that the test machine does not
// have (several GPUs, other vendors, old OpenCL versions, failing drivers);
// it is found through LD_LIBRARY_PATH under the library's usual name, by the
// application's loader and by the probe plug-in's own loader alike.

#include "config_agreement.h"

#include "ServiceLayer/config/ConfigurationDetection.h"

#include <fake_opencl.h>
#include <sysinf/properties.h>
#include <zo/log.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// Checks the configuration list that detection builds from scripted OpenCL platforms against fixed
// text and against the plug-in's view. JSON builders make the devices and platforms, useMachine
// loads them into the scripted library, and describe flattens each configuration into one line, so
// a whole list is compared in one step. The topology must be loaded before a detection call,
// because the library keeps it as shared state that the next test replaces. The store tests at the
// end need no topology and feed properties straight into detection.
constexpr cl_device_type kCpu = 2;
constexpr cl_device_type kGpu = 4;

// The unified flag steers the expected type: a GPU with unified memory is listed as iGPU, one
// without as dGPU. Two or more unified devices on one platform also form a CPU-iGPU group. The
// default version string is read as CL1.2.
json device(const std::string& name, const std::string& vendor, cl_device_type type, bool unified,
            const std::string& version = "OpenCL 1.2 driver")
{
    return json{{"info",
                 {{"CL_DEVICE_NAME", name},
                  {"CL_DEVICE_VENDOR", vendor},
                  {"CL_DEVICE_TYPE", type},
                  {"CL_DEVICE_VERSION", version},
                  {"CL_DEVICE_HOST_UNIFIED_MEMORY", unified}}}};
}

json platform(const std::string& vendor, const std::vector<json>& devices)
{
    return json{{"info", {{"CL_PLATFORM_VENDOR", vendor}, {"CL_PLATFORM_NAME", vendor + " platform"}}},
                {"devices", json(devices)}};
}

// The platform with one of its entry points failing (CL_OUT_OF_RESOURCES).
json platformFailing(json p, const std::string& entryPoint)
{
    // p is a copy, so the platform passed in stays unchanged. The doubled braces make a JSON
    // object keyed by the entry point, such as {"clGetDeviceIDs": -5}, not a two-element array.
    p["errors"] = {{entryPoint, -5}};
    return p;
}

// A device whose name query fails (CL_OUT_OF_RESOURCES).
json unnamedDevice()
{
    json d = device("", "VB", kGpu, false);
    d["info"]["CL_DEVICE_NAME"] = {{"error", -5}};
    return d;
}

void useMachine(const json& topology)
{
    // ASSERT_EQ returns from this helper alone, so after a rejected topology the calling test goes
    // on with the failure recorded.
    ASSERT_EQ(fakecl_set_topology_at(FAKECL_FULL, topology.dump().c_str()), 0);
}

// "name|type|on or off|status|features|GLx.y|CLa.b"
std::string describe(const tfw::Configuration& c)
{
    std::string features;
    for (const std::string& feature : c.features())
        features += (features.empty() ? "" : ",") + feature;
    // An empty status or feature list leaves its field empty between the bars, so the other fields
    // keep their positions. An enabled group without a battery reads "VA: a1 +
    // a2|CPU-iGPU|on|||GL3.3|CL1.2".
    std::string text =
        c.name() + "|" + c.type() + "|" + (c.isEnabled() ? "on" : "off") + "|" + c.status() + "|" + features;
    // An OpenCL configuration shows GL and then CL, an OpenGL one GL alone. A GL version that is
    // not in the store appears as GL0.0.
    for (const tfw::ApiDefinition& api : c.apiDefinitions())
        text += "|" + tfw::ApiDefinition::typeName(api.type()) + std::to_string(api.major()) + "." +
                std::to_string(api.minor());
    return text;
}

std::vector<std::string> describe(const std::vector<tfw::Configuration>& list)
{
    // List order is kept, so comparing with an expected vector checks count, order and duplicates
    // together.
    std::vector<std::string> out;
    for (const tfw::Configuration& c : list)
        out.push_back(describe(c));
    return out;
}

sysinf::Properties store(const std::string& glVersion, bool battery)
{
    // An empty glVersion leaves the key out instead of storing an empty string, as on a machine
    // whose OpenGL facts were not collected.
    sysinf::Properties s;
    if (!glVersion.empty())
        s.setString("api/gl/features/GL_VERSION", glVersion);
    if (battery)
        s.setDouble("battery/level", 0.5);
    return s;
}

// One row of the table: the scripted platforms, the facts handed to detection, and the describe
// lines expected back. The label becomes part of the test name, so it has to be unique and free of
// spaces and punctuation.
struct Machine {
    const char* label;
    json topology;
    sysinf::Properties store;
    std::vector<std::string> expected;
};

class ScriptedMachine : public ::testing::TestWithParam<Machine> {};

TEST_P(ScriptedMachine, ListAsExpectedAndAsThePluginSeesIt)
{
    const Machine& machine = GetParam();
    useMachine(machine.topology);
    const std::vector<tfw::Configuration> list = ConfigurationDetection::openCLConfigurations(machine.store);
    EXPECT_EQ(describe(list), machine.expected);
    apptest::expectAgreement(list);
}

const std::string kAmd = "Advanced Micro Devices, Inc.";
const std::string kIntel = "GenuineIntel";

// The expected lines list the single devices of all platforms first, then the groups platform by
// platform, with an mGPU group ahead of a CPU-iGPU one. Equal device names form an mGPU group even
// when the vendors differ: the Quadros of "nvidia corp" and "Other" become "nvidia corp: Quadro
// (x2)". Groups do not cross platforms, so the Xeon under "Portable" is not counted with the two
// under AMD's platform.
std::vector<Machine> machines()
{
    // An mGPU group takes vendor and version from its first member, a CPU-iGPU group from its
    // last. In "Statuses" the devices Xeon, Cape, Xeon have versions 1.2, 1.2 and 1.1, so the (x2)
    // line ends in CL1.2 and the joined line in CL1.1. Only the single-device lines carry
    // single_context.
    return {
        {"OneDiscreteGpu",
         json{{"platforms",
               {platform("NVIDIA Corporation",
                         {device("GeForce X", "NVIDIA Corporation", kGpu, false, "OpenCL 1.2 CUDA")})}}},
         store("4.5.0 NVIDIA 353.62", false),
         {"NVIDIA Corporation: GeForce X|dGPU|on||single_context|GL4.5|CL1.2"}},
        {"TwoEqualGpusOnABatteryMachine",
         json{{"platforms",
               {platform(kAmd, {device("Tahiti", kAmd, kGpu, false), device("Tahiti", kAmd, kGpu, false)})}}},
         store("4.2.0", true),
         {kAmd + ": Tahiti|dGPU|on||battery,single_context|GL4.2|CL1.2",
          kAmd + ": Tahiti|dGPU|on||battery,single_context|GL4.2|CL1.2",
          kAmd + ": Tahiti (x2)|mGPU|on||battery|GL4.2|CL1.2"}},
        {"GpuThenCpuSharingMemory",
         json{{"platforms",
               {platform("Intel(R) Corporation",
                         {device("HD Graphics", "Intel(R) Corporation", kGpu, true, "OpenCL 2.0"),
                          device("Core i7", kIntel, kCpu, true, "OpenCL 1.2 (Build 43)")})}}},
         store("", false),
         {"Intel(R) Corporation: HD Graphics|iGPU|on||single_context|GL0.0|CL2.0",
          "GenuineIntel: Core i7|CPU|on||single_context|GL0.0|CL1.2",
          "GenuineIntel: HD Graphics + Core i7|CPU-iGPU|on|||GL0.0|CL1.2"}},
        {"TwoPlatformsSinglesFirst",
         json{{"platforms",
               {platform("A", {device("a0", "VA", kGpu, false), device("a1", "VA", kCpu, true),
                               device("a2", "VA", kGpu, true)}),
                platform("B", {device("b0", "VB", kCpu, true)}), platform("Empty", {})}}},
         store("3.3", false),
         {"VA: a0|dGPU|on||single_context|GL3.3|CL1.2", "VA: a1|CPU|on||single_context|GL3.3|CL1.2",
          "VA: a2|iGPU|on||single_context|GL3.3|CL1.2", "VB: b0|CPU|on||single_context|GL3.3|CL1.2",
          "VA: a1 + a2|CPU-iGPU|on|||GL3.3|CL1.2"}},
        // The Intel rule applies only under AMD's platform; the later rule
        // wins; the vendor is compared upper-cased; a group is disabled when
        // any member is.
        {"Statuses",
         json{{"platforms",
               {platform(kAmd, {device("Xeon", kIntel, kCpu, true), device("Cape", kAmd, kGpu, true),
                                device("Xeon", kIntel, kCpu, true, "OpenCL 1.1 old")}),
                platform("Portable", {device("Xeon", kIntel, kCpu, true, "OpenCL 1.2 pocl"),
                                      device("Quadro", "nvidia corp", kGpu, false, "OpenCL 1.1 CUDA"),
                                      device("Quadro", "Other", kGpu, false, "OpenCL 1.0 legacy")})}}},
         store("4.5", false),
         {kIntel + ": Xeon|CPU|off|STATUS_INTEL_ON_AMD|single_context|GL4.5|CL1.2",
          kAmd + ": Cape|iGPU|on||single_context|GL4.5|CL1.2",
          kIntel + ": Xeon|CPU|off|STATUS_OCL_OLDDRIVER|single_context|GL4.5|CL1.1",
          kIntel + ": Xeon|CPU|on||single_context|GL4.5|CL1.2",
          "nvidia corp: Quadro|dGPU|on||single_context|GL4.5|CL1.1",
          "Other: Quadro|dGPU|off|STATUS_OCL10|single_context|GL4.5|CL1.0",
          kIntel + ": Xeon (x2)|mGPU|off|STATUS_OCL_OLDDRIVER||GL4.5|CL1.2",
          kIntel + ": Xeon + Cape + Xeon|CPU-iGPU|off|STATUS_OCL_OLDDRIVER||GL4.5|CL1.1",
          "nvidia corp: Quadro (x2)|mGPU|off|STATUS_OCL10||GL4.5|CL1.1"}},
        // A unified-memory group whose first member is disabled and whose
        // last is not stays disabled with the first member's status.
        {"UnifiedGroupWithDisabledFirstMember",
         json{{"platforms",
               {platform(kAmd, {device("Xeon", kIntel, kCpu, true), device("Cape", kAmd, kGpu, true)})}}},
         store("4.5", false),
         {kIntel + ": Xeon|CPU|off|STATUS_INTEL_ON_AMD|single_context|GL4.5|CL1.2",
          kAmd + ": Cape|iGPU|on||single_context|GL4.5|CL1.2",
          kAmd + ": Xeon + Cape|CPU-iGPU|off|STATUS_INTEL_ON_AMD||GL4.5|CL1.2"}},
        // A platform whose device list or device queries fail is skipped on
        // both sides; the others keep their configurations.
        {"FirstPlatformFailsToListDevices",
         json{{"platforms",
               {platformFailing(platform("Broken", {device("g", "VX", kGpu, false)}), "clGetDeviceIDs"),
                platform("Good", {device("a", "VA", kGpu, false), device("a", "VA", kGpu, false)})}}},
         store("4.5", false),
         {"VA: a|dGPU|on||single_context|GL4.5|CL1.2", "VA: a|dGPU|on||single_context|GL4.5|CL1.2",
          "VA: a (x2)|mGPU|on|||GL4.5|CL1.2"}},
        {"MiddlePlatformCannotNameADevice",
         json{{"platforms",
               {platform("One", {device("a", "VA", kGpu, false)}),
                platform("Broken", {device("b", "VB", kCpu, true), unnamedDevice()}),
                platform("Three", {device("c", "VC", kCpu, true), device("d", "VC", kGpu, true)})}}},
         store("4.5", false),
         {"VA: a|dGPU|on||single_context|GL4.5|CL1.2", "VC: c|CPU|on||single_context|GL4.5|CL1.2",
          "VC: d|iGPU|on||single_context|GL4.5|CL1.2", "VC: c + d|CPU-iGPU|on|||GL4.5|CL1.2"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Machines, ScriptedMachine, ::testing::ValuesIn(machines()),
                         [](const ::testing::TestParamInfo<Machine>& info) { return info.param.label; });

TEST(DetectionFakeTest, NoPlatformGivesEmptyListsOnBothSides)
{
    // json::array() is spelled out because an empty pair of braces would not give a JSON array.
    useMachine(json{{"platforms", json::array()}});
    EXPECT_TRUE(ConfigurationDetection::openCLConfigurations(store("4.5", true)).empty());
    const apptest::PluginView plugin = apptest::pluginConfigurations();
    // The empty error tells an enumeration that found nothing from one that failed, since both
    // leave the list empty.
    EXPECT_EQ(plugin.error, "");
    EXPECT_TRUE(plugin.configs.empty());
}

TEST(DetectionFakeTest, FailingDriverQueryGivesNoConfigurationAndNoException)
{
    useMachine(
        json{{"platforms",
              {platformFailing(platform("Broken", {device("g", "V", kGpu, false)}), "clGetDeviceIDs")}}});
    // The capture has to exist before detection runs, or the skip line would be missed.
    zo::ScopedLogCapture capture;
    std::vector<tfw::Configuration> list;
    EXPECT_NO_THROW(list = ConfigurationDetection::openCLConfigurations(store("4.5", false)));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(capture.sink().contains(
        "OpenCL platform 0 skipped: its devices could not be queried: CL_OUT_OF_RESOURCES"));
    // The plug-in's enumeration skips it alike.
    const apptest::PluginView plugin = apptest::pluginConfigurations();
    EXPECT_EQ(plugin.error, "");
    EXPECT_TRUE(plugin.configs.empty());
}

// The name comes from GL_RENDERER and the version from the start of GL_VERSION. An empty store
// still gives one enabled dGPU configuration, with an empty name and GL0.0.
TEST(DetectionStoreTest, OpenGLConfigurationComesFromTheStoreOnly)
{
    sysinf::Properties s = store("4.5.0 NVIDIA 353.62", true);
    s.setString("api/gl/features/GL_RENDERER", "GeForce X/PCIe/SSE2");
    EXPECT_EQ(describe(ConfigurationDetection::openGLConfiguration(s)),
              "GeForce X/PCIe/SSE2|dGPU|on||battery|GL4.5");
    EXPECT_EQ(describe(ConfigurationDetection::openGLConfiguration(sysinf::Properties())),
              "|dGPU|on|||GL0.0");
}

// Each key below server/not_supported/ contributes the path segment after that prefix, so test_b
// with its two keys is listed twice. The slash is part of the prefix, which keeps
// server/not_supported_other/test_c out.
TEST(DetectionStoreTest, ServerNotSupportedTestsOncePerKey)
{
    sysinf::Properties s;
    EXPECT_TRUE(ConfigurationDetection::serverNotSupportedTests(s).empty());
    s.setBool("server/not_supported/test_a", true);
    s.setString("server/not_supported/test_b/reason", "driver");
    s.setString("server/not_supported/test_b/since", "1.5");
    s.setString("server/not_supported_other/test_c", "x");
    s.setString("server/supported/test_d", "x");
    EXPECT_EQ(ConfigurationDetection::serverNotSupportedTests(s),
              (std::vector<std::string>{"test_a", "test_b", "test_b"}));
}

} // namespace
