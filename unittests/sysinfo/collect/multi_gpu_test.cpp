// The multi-GPU probe. Neither vendor library exists on this platform, so the
// SLI and CrossFire paths run against scripted vendor layers; the layer the
// collection uses here is checked as it is.

#include <sysinf/collect/multi_gpu.h>
#include <sysinf/keys.h>

#include <gtest/gtest.h>

#include <map>

using namespace sysinf;

namespace {

std::map<std::string, std::string> contents(const Properties& store)
{
    std::map<std::string, std::string> out;
    for (auto it = store.iterate(""); !it.atEnd(); it.next()) {
        out[it.key()] = it.value().value();
    }
    return out;
}

// A scripted layer: every answer is a field.
class ScriptedVendors : public MultiGpuVendorLayer {
public:
    // The defaults describe a machine where each step succeeds, so a test changes just the answer
    // it is about. The two sides report success differently: 0 for the nv calls, 1 for the ags
    // calls.
    int nvInit = 0;
    int nvVersionStatus = 0;
    uint32_t nvVersion = 35362;
    bool window = true;
    bool d3d = true;
    int32_t device = 0;
    int sliStatus = 0;
    uint32_t groups = 1;
    int agsInit = 1;
    int agsVersionStatus = 1;
    AgsVersionTexts agsTexts{"15.201.1151", "15.12", "unused"};
    int agsCountStatus = 1;
    int agsCount = 1;
    int releasedDevices = 0;
    int releasedD3d = 0;

    int nvInitialize() override { return nvInit; }
    int nvDisplayDriverVersion(uint32_t& v) override
    {
        // Written even when the status reports a failure, so the probe has to go by the status and
        // not by the value.
        v = nvVersion;
        return nvVersionStatus;
    }
    std::string nvErrorMessage(int status) override { return "NVAPI_STATUS_" + std::to_string(status); }
    bool hasTopLevelWindow() override { return window; }
    bool createDirect3D() override { return d3d; }
    int32_t createDevice() override { return device; }
    int nvCurrentSliState(uint32_t& g) override
    {
        g = groups;
        return sliStatus;
    }
    void releaseDevice() override { ++releasedDevices; }
    void releaseDirect3D() override { ++releasedD3d; }
    int agsInitialize() override { return agsInit; }
    bool primaryDisplayIndex(int& index) override
    {
        // A non-zero index, checked again in agsCrossfireGpuCount, shows that the probe passes on
        // the primary display's index instead of assuming 0.
        index = 1;
        return true;
    }
    int agsDriverVersion(AgsVersionTexts& t) override
    {
        t = agsTexts; // a failed query may leave partial texts behind
        return agsVersionStatus;
    }
    int agsCrossfireGpuCount(int displayIndex, int& count) override
    {
        EXPECT_EQ(displayIndex, 1);
        count = agsCount;
        return agsCountStatus;
    }
};

} // namespace

TEST(MultiGpu, ThisPlatformsLayerAnswersNotPresent)
{
    AbsentMultiGpuVendors vendors;
    Properties store;
    collectMultiGpu(vendors, store);
    const std::map<std::string, std::string> expected = {
        {"multi_gpu/crossfire/enabled", "0"},
        {"multi_gpu/crossfire/error", "AGS_ERROR_MISSING_DLL"},
        {"multi_gpu/sli/enabled", "0"},
        {"multi_gpu/sli/error", "NVAPI_NVIDIA_DEVICE_NOT_FOUND"},
    };
    EXPECT_EQ(contents(store), expected);
    // The map above holds texts only, where a bool and an int of 0 look the same.
    EXPECT_EQ(store.find(keys::multigpu::sliEnabled)->type(), "bool");
}

TEST(MultiGpu, SliGroupsDecideTheFlag)
{
    // One group gives a gpu_count of 1 with the flag off, two groups give 2 with the flag on. The
    // count is written in both cases, so its presence alone does not mean that SLI is active.
    for (uint32_t groups : {1u, 2u}) {
        ScriptedVendors vendors;
        vendors.groups = groups;
        Properties store;
        collectMultiGpu(vendors, store);
        EXPECT_EQ(getStringValue(store, "multi_gpu/sli/driver"), "35362");
        EXPECT_EQ(getIntValue(store, "multi_gpu/sli/gpu_count"), static_cast<int>(groups));
        EXPECT_EQ(getBoolValue(store, "multi_gpu/sli/enabled"), groups > 1);
        EXPECT_FALSE(store.has("multi_gpu/sli/error"));
        // The device and the Direct3D object are each released exactly once, also when SLI turns
        // out to be off; 0 would be a leak and 2 a double release.
        EXPECT_EQ(vendors.releasedDevices, 1);
        EXPECT_EQ(vendors.releasedD3d, 1);
    }
}

TEST(MultiGpu, NvidiaFailuresAreErrorNames)
{
    // `driver` says whether the driver key is expected. Once the version query has succeeded the
    // key stays, so failures from the window check onwards keep it and the two earlier steps leave
    // it out. The scripts capture nothing, which lets the lambdas convert to a plain function
    // pointer.
    struct Case {
        const char* what;
        void (*script)(ScriptedVendors&);
        bool driver;
        const char* error;
    };
    // Status -6 from initialisation has a fixed name, while other statuses go through
    // nvErrorMessage, so -2 becomes "NVAPI_STATUS_-2" here. A missing window or Direct3D object
    // has no status and gets a text of its own.
    const Case cases[] = {
        {"no NVIDIA GPU", [](ScriptedVendors& v) { v.nvInit = -6; }, false, "NVAPI_NVIDIA_DEVICE_NOT_FOUND"},
        {"library failure", [](ScriptedVendors& v) { v.nvInit = -2; }, false, "NVAPI_STATUS_-2"},
        {"driver query", [](ScriptedVendors& v) { v.nvVersionStatus = -3; }, false, "NVAPI_STATUS_-3"},
        {"no window", [](ScriptedVendors& v) { v.window = false; }, true, "HWND_NULL"},
        {"no Direct3D", [](ScriptedVendors& v) { v.d3d = false; }, true, "D3D9_NULL"},
        {"device lost", [](ScriptedVendors& v) { v.device = int32_t(0x88760868u); }, true,
         "D3DERR_DEVICELOST"},
        {"SLI query", [](ScriptedVendors& v) { v.sliStatus = -5; }, true, "NVAPI_STATUS_-5"},
    };
    for (const Case& c : cases) {
        ScriptedVendors vendors;
        c.script(vendors);
        Properties store;
        collectMultiGpu(vendors, store);
        EXPECT_EQ(store.has("multi_gpu/sli/driver"), c.driver) << c.what;
        EXPECT_EQ(getStringValue(store, "multi_gpu/sli/error"), c.error) << c.what;
        EXPECT_FALSE(store.has("multi_gpu/sli/gpu_count")) << c.what;
        EXPECT_FALSE(getBoolValue(store, "multi_gpu/sli/enabled")) << c.what;
    }
}

TEST(MultiGpu, Direct3DErrorNames)
{
    // Codes without a name are printed as signed decimals: 0x80004005 minus 2^32 is -2147467259.
    // 0x88760869 lies between two named codes and still has no name, so the names are matched code
    // by code, not by range.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY"},
        {0x88760868u, "D3DERR_DEVICELOST"},
        {0x8876086Au, "D3DERR_NOTAVAILABLE"},
        {0x8876086Cu, "D3DERR_INVALIDCALL"},
        {0x80004005u, "D3DERR_UNDEFINED CODE:-2147467259"},
        {0x88760869u, "D3DERR_UNDEFINED CODE:-2005530519"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(direct3DErrorName(static_cast<int32_t>(c.first)), c.second);
    }
}

TEST(MultiGpu, CrossfireStatusesAndNames)
{
    const std::pair<int, const char*> names[] = {
        {-2, "AGS_ERROR_MISSING_DLL"},
        {-1, "AGS_ERROR_LEGACY_DRIVER"},
        {0, "AGS_FAILURE"},
        {7, "AGS_UNDEFINED"},
    };
    // None of these is 1, the success status, so the probe stops after initialisation with an
    // error and no driver, catalyst or count key. The 7 shows that a positive status is not enough
    // to pass.
    for (const auto& n : names) {
        EXPECT_EQ(agsErrorName(n.first), n.second);
        ScriptedVendors vendors;
        vendors.agsInit = n.first;
        Properties store;
        collectMultiGpu(vendors, store);
        EXPECT_EQ(getStringValue(store, "multi_gpu/crossfire/error"), n.second);
        EXPECT_FALSE(getBoolValue(store, "multi_gpu/crossfire/enabled"));
        EXPECT_FALSE(store.has("multi_gpu/crossfire/driver"));
        EXPECT_FALSE(store.has("multi_gpu/crossfire/catalyst"));
        EXPECT_FALSE(store.has("multi_gpu/crossfire/gpu_count"));
    }

    // A failed driver query leaves empty texts and its status's name.
    ScriptedVendors failed;
    // The scripted layer still hands out its default texts, so the empty values below show that
    // the probe drops them when the status is not 1. Unlike after a failed initialisation, the
    // driver and catalyst keys do exist.
    failed.agsVersionStatus = 0;
    Properties store;
    collectMultiGpu(failed, store);
    EXPECT_TRUE(store.has("multi_gpu/crossfire/driver"));
    EXPECT_EQ(getStringValue(store, "multi_gpu/crossfire/driver"), "");
    EXPECT_EQ(getStringValue(store, "multi_gpu/crossfire/catalyst"), "");
    EXPECT_EQ(getStringValue(store, "multi_gpu/crossfire/error"), "AGS_FAILURE");
    EXPECT_FALSE(store.has("multi_gpu/crossfire/gpu_count"));

    // Two GPUs in CrossFire.
    ScriptedVendors two;
    // The other answers keep their succeeding defaults, so the count of 2 is what turns the flag
    // on, and no error key is written.
    two.agsCount = 2;
    Properties twoStore;
    collectMultiGpu(two, twoStore);
    EXPECT_EQ(getStringValue(twoStore, "multi_gpu/crossfire/driver"), "15.201.1151");
    EXPECT_EQ(getStringValue(twoStore, "multi_gpu/crossfire/catalyst"), "15.12");
    EXPECT_EQ(getIntValue(twoStore, "multi_gpu/crossfire/gpu_count"), 2);
    EXPECT_TRUE(getBoolValue(twoStore, "multi_gpu/crossfire/enabled"));
    EXPECT_FALSE(twoStore.has("multi_gpu/crossfire/error"));
}
