// Fuzz target of the engine's emitter and light file readers: whatever the
// text, each gives settings, reads the same twice, and configures an
// emitter (started with 1000 particles) and a light without failing.

#include "fuzz_check.h"

#include "rhx_actor.h"
#include "rhx_emitter.h"
#include "rhx_emitter_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

using qclfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::vector<RHX::EmitterSetting> settings = RHX::ParseEmitterFile(text);
    check(settings.size() == RHX::ParseEmitterFile(text).size(), "a second read differs");
    RHX::AnimatedEmitter emitter("e", RHX::EMITTER2, nullptr, nullptr);
    RHX::ApplyEmitterSettings(settings, emitter);
    check(emitter.IsStarted() && !emitter.IsPaused(), "not started");
    check(emitter.m_particles.size() == 1000, "not 1000 particles");

    const RHX::LightSettings light = RHX::ParseLightFile(text);
    RHX::Light l("spot_pCone_02", nullptr, nullptr);
    RHX::ApplyLightSettings(light, l);
    check(l.m_cone, "a cone light without its flag");
    check(l.m_lightType >= RHX::Light::LIGHT_TYPE_PARALLEL && l.m_lightType <= RHX::Light::LIGHT_TYPE_SPOT,
          "an unknown light type");
    return 0;
}
