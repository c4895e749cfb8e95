#pragma once
// The multi-GPU probe: the NVIDIA driver library's version and SLI state
// (through a throw-away Direct3D 9 device) and the AMD GPU services' CrossFire
// set-up, behind a vendor layer. On this platform the layer answers "not
// present" with the codes of a missing library; tests drive the probe with
// scripted layers.

#include <sysinf/properties.h>

#include <cstdint>
#include <string>

namespace sysinf {

// Statuses of the NVIDIA library: 0 success.
constexpr int kNvapiOk = 0;
constexpr int kNvapiNvidiaDeviceNotFound = -6;
// Statuses of the AMD GPU services.
constexpr int kAgsSuccess = 1;
constexpr int kAgsFailure = 0;
constexpr int kAgsLegacyDriver = -1;
constexpr int kAgsMissingLibrary = -2;

// The three texts of the AMD driver version record; empty when the query
// failed.
struct AgsVersionTexts {
    std::string driver;
    std::string catalyst;
    std::string other;
};

class MultiGpuVendorLayer {
public:
    virtual ~MultiGpuVendorLayer();

    // NVIDIA library: 0 when the library and a driver are usable, -6 without
    // an NVIDIA GPU, another negative status otherwise.
    virtual int nvInitialize() = 0;
    virtual int nvDisplayDriverVersion(uint32_t& version) = 0;
    // The library's short text naming a status.
    virtual std::string nvErrorMessage(int status) = 0;

    // Direct3D 9: a top-level window to focus the device on, the Direct3D
    // object, and a device on the default adapter (0 or a negative result).
    virtual bool hasTopLevelWindow() = 0;
    virtual bool createDirect3D() = 0;
    virtual int32_t createDevice() = 0;
    // The SLI state of the device: on 0 the maximum number of AFR groups.
    virtual int nvCurrentSliState(uint32_t& maxAfrGroups) = 0;
    virtual void releaseDevice() = 0;
    virtual void releaseDirect3D() = 0;

    // AMD GPU services: 1 success, 0 failure, -1 legacy driver, -2 library
    // missing.
    virtual int agsInitialize() = 0;
    // The index of the primary display; true whenever an output is given.
    virtual bool primaryDisplayIndex(int& index) = 0;
    virtual int agsDriverVersion(AgsVersionTexts& texts) = 0;
    virtual int agsCrossfireGpuCount(int displayIndex, int& count) = 0;
};

// The vendor layer of this platform: neither vendor library is present.
class AbsentMultiGpuVendors : public MultiGpuVendorLayer {
public:
    int nvInitialize() override { return kNvapiNvidiaDeviceNotFound; }
    int nvDisplayDriverVersion(uint32_t&) override { return kNvapiNvidiaDeviceNotFound; }
    std::string nvErrorMessage(int) override { return "NVAPI_NVIDIA_DEVICE_NOT_FOUND"; }
    bool hasTopLevelWindow() override { return false; }
    bool createDirect3D() override { return false; }
    int32_t createDevice() override;
    int nvCurrentSliState(uint32_t&) override { return kNvapiNvidiaDeviceNotFound; }
    void releaseDevice() override {}
    void releaseDirect3D() override {}
    int agsInitialize() override { return kAgsMissingLibrary; }
    bool primaryDisplayIndex(int&) override { return true; }
    int agsDriverVersion(AgsVersionTexts&) override { return kAgsMissingLibrary; }
    int agsCrossfireGpuCount(int, int&) override { return kAgsMissingLibrary; }
};

// Writes the "multi_gpu" keys: both halves always run, NVIDIA first, and each
// writes its own error key.
void collectMultiGpu(MultiGpuVendorLayer& vendors, Properties& store);

// Error names. The NVIDIA name of a status: "NVAPI_NVIDIA_DEVICE_NOT_FOUND"
// for -6, else the library's text.
std::string nvapiErrorName(int status, MultiGpuVendorLayer& vendors);
// The Direct3D device-creation result: the four known names, else
// "D3DERR_UNDEFINED CODE:" followed by the result as a signed decimal.
std::string direct3DErrorName(int32_t result);
// The AMD status: "AGS_ERROR_MISSING_DLL", "AGS_ERROR_LEGACY_DRIVER",
// "AGS_FAILURE" or "AGS_UNDEFINED".
std::string agsErrorName(int status);

} // namespace sysinf
