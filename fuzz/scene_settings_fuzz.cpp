// Fuzz target of the engine's scene settings XML: whatever the bytes, the
// parser ends with settings or a refusal with a reason, and every setting
// has a key; the three-float form reads every value without reading past
// its text.

#include "fuzz_check.h"

#include "scene/rhx_scene_xml.h"

#include <cstddef>
#include <cstdint>
#include <string>

using qclfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    RHX::SceneSettings settings;
    std::string error;
    if (!RHX::ParseSceneSettings(text, settings, error)) {
        check(!error.empty() && settings.empty(), "a refusal without a reason or with settings");
        return 0;
    }
    for (const auto& setting : settings) {
        check(!setting.first.empty(), "a setting without a key");
        float v[3] = {0.0f, 0.0f, 0.0f};
        RHX::ParseThreeFloats(setting.second.c_str(), v);
    }
    float v[3];
    RHX::ParseThreeFloats(text.c_str(), v);
    return 0;
}
