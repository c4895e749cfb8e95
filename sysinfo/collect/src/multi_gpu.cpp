/*
 * Collects the multi-GPU state of NVIDIA and AMD graphics through a MultiGpuVendorLayer and writes
 * it to the store. collectMultiGpu runs the NVIDIA part and then the AMD part, with one status
 * variable carrying the vendor results to the error check that ends each part. Both enabled flags
 * are first stored as false and become true only when more than one GPU is reported. The ErrorName
 * functions turn numeric results into the stored error texts.
 */
#include <sysinf/collect/multi_gpu.h>

#include <sysinf/keys.h>

namespace sysinf {

MultiGpuVendorLayer::~MultiGpuVendorLayer() = default;

int32_t AbsentMultiGpuVendors::createDevice()
{
    // The high bit makes this negative as a signed value, so collectMultiGpu takes its error
    // branch and direct3DErrorName returns "D3DERR_NOTAVAILABLE".
    return static_cast<int32_t>(0x8876086Au); // not available
}

std::string nvapiErrorName(int status, MultiGpuVendorLayer& vendors)
{
    if (status == kNvapiNvidiaDeviceNotFound) {
        return "NVAPI_NVIDIA_DEVICE_NOT_FOUND";
    }
    return vendors.nvErrorMessage(status);
}

std::string direct3DErrorName(int32_t result)
{
    switch (static_cast<uint32_t>(result)) {
    case 0x8876017Cu:
        return "D3DERR_OUTOFVIDEOMEMORY";
    case 0x88760868u:
        return "D3DERR_DEVICELOST";
    case 0x8876086Au:
        return "D3DERR_NOTAVAILABLE";
    case 0x8876086Cu:
        return "D3DERR_INVALIDCALL";
    default:
        // The signed value is printed, so an unlisted 0x80004005 ends in -2147467259 rather than
        // in hexadecimal.
        return "D3DERR_UNDEFINED CODE:" + std::to_string(result);
    }
}

std::string agsErrorName(int status)
{
    switch (status) {
    case kAgsMissingLibrary:
        return "AGS_ERROR_MISSING_DLL";
    case kAgsLegacyDriver:
        return "AGS_ERROR_LEGACY_DRIVER";
    case kAgsFailure:
        return "AGS_FAILURE";
    default:
        return "AGS_UNDEFINED";
    }
}

void collectMultiGpu(MultiGpuVendorLayer& vendors, Properties& store)
{
    namespace mg = keys::multigpu;

    // NVIDIA: driver version, then the SLI state of a throw-away device.
    store.setBool(mg::sliEnabled, false);
    int status = vendors.nvInitialize();
    if (status == kNvapiOk) {
        uint32_t driverVersion = 0;
        status = vendors.nvDisplayDriverVersion(driverVersion);
        if (status == kNvapiOk) {
            store.setString(mg::sliDriver, std::to_string(driverVersion));
            if (!vendors.hasTopLevelWindow()) {
                // The status is still kNvapiOk here, as in the next two failure branches, so the
                // check after this block does not replace this text with an NVAPI one.
                store.setString(mg::sliError, "HWND_NULL");
            } else if (!vendors.createDirect3D()) {
                store.setString(mg::sliError, "D3D9_NULL");
            } else {
                const int32_t result = vendors.createDevice();
                if (result < 0) {
                    store.setString(mg::sliError, direct3DErrorName(result));
                } else {
                    uint32_t groups = 0;
                    status = vendors.nvCurrentSliState(groups);
                    if (status == kNvapiOk) {
                        store.setInt(mg::sliGpuCount, static_cast<int>(groups));
                        store.setBool(mg::sliEnabled, groups > 1);
                    }
                    // Released even when the SLI query failed, and before the Direct3D object that
                    // was created first.
                    vendors.releaseDevice();
                }
                vendors.releaseDirect3D();
            }
        }
    }
    if (status != kNvapiOk) {
        store.setString(mg::sliError, nvapiErrorName(status, vendors));
    }

    // AMD: driver texts and the CrossFire GPU count of the primary display.
    store.setBool(mg::crossfireEnabled, false);
    status = vendors.agsInitialize();
    if (status == kAgsSuccess) {
        int displayIndex = 0;
        status = vendors.primaryDisplayIndex(displayIndex) ? kAgsSuccess : kAgsFailure;
        AgsVersionTexts texts;
        status = vendors.agsDriverVersion(texts);
        // Drops whatever a failed query left in the texts; both driver keys are still written,
        // with default values.
        if (status != kAgsSuccess) {
            texts = AgsVersionTexts();
        }
        store.setString(mg::crossfireDriver, texts.driver);
        store.setString(mg::crossfireCatalyst, texts.catalyst);
        if (status == kAgsSuccess) {
            int count = 1;
            status = vendors.agsCrossfireGpuCount(displayIndex, count);
            if (status == kAgsSuccess) {
                store.setInt(mg::crossfireGpuCount, count);
                store.setBool(mg::crossfireEnabled, count > 1);
            }
        }
    }
    if (status != kAgsSuccess) {
        store.setString(mg::crossfireError, agsErrorName(status));
    }
}

} // namespace sysinf
