// Fuzz target of the device information as it arrives from outside: the JSON
// text merged into a system-information store, then every section, feature
// and platform list formatted from it. The store written as JSON and merged
// into a new store writes the same text.

#include "fuzz_check.h"

#include <sysinf/device_info_formatter.h>
#include <sysinf/properties.h>

#include <cstddef>
#include <cstdint>
#include <string>

using qclfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sysinf::Properties store;
    store.mergeJson(std::string(reinterpret_cast<const char*>(data), size));

    const sysinf::DeviceInfoFormatter formatter(&store);
    size_t texts = 0;
    for (const sysinf::FormattedDeviceInfo& section : formatter.formattedDeviceInfo())
        texts += section.title().size() + section.value().size() + section.detail().size();
    for (const sysinf::GLInfo& feature : formatter.glFeatures())
        texts += feature.name.size() + feature.value.size();
    for (const sysinf::CLPlatform& platform : formatter.clPlatforms())
        for (const sysinf::CLDevice& device : platform.devices)
            texts += device.name.size() + device.infos.size();
    (void)texts;

    const std::string written = store.toJson(false);
    sysinf::Properties again;
    again.mergeJson(written);
    check(again.size() == store.size(), "merged store lost keys", written);
    check(again.toJson(false) == written, "merged store writes another text", written);
    return 0;
}
