// Fuzz target of the engine's scene text readers: whatever the text, the
// emitter and light file readers give settings that read the same twice and
// configure an emitter (started with 1000 particles) and a light; the
// rooms, actors and cube-links readers give no more records than lines, and
// the portals, environment-map, cube-map colour and torch-light readers no
// more records and short lines together, at most a few short ones named, in
// rising order.

#include "fuzz_check.h"

#include <rhx/rhx_actor.h>
#include <rhx/rhx_emitter.h>
#include "world/rhx_emitter_file.h"
#include "scene/rhx_scene_lines.h"
#include "scene/rhx_scene_map_lines.h"

#include <algorithm>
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

    const std::size_t lines =
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1 + text.size() / 4095;
    for (const bool four : {false, true}) {
        check(RHX::ParseRoomsFile(text, four).size() <= lines, "more rooms lines than lines");
        const std::vector<RHX::ActorFileLine> actors = RHX::ParseActorsFile(text, four);
        check(actors.size() <= lines, "more actors lines than lines");
        for (const RHX::ActorFileLine& a : actors)
            check(a.actor == (a.kind == RHX::ActorFileLine::kActor), "an actor line of a node kind");
    }
    check(RHX::ParseCubeLinksFile(text).size() <= lines, "more cube links than lines");
    const auto counted = [&](const auto& parsed, const char* what) {
        check(parsed.records.size() + parsed.shortLines.Count() <= lines, what);
        const std::vector<std::size_t>& named = parsed.shortLines.First();
        check(named.size() <= RHX::LineTally::kNamedLines, what);
        check(std::is_sorted(named.begin(), named.end()), what);
    };
    counted(RHX::ParsePortalsFile(text), "portals lines");
    counted(RHX::ParseEnvMapsFile(text), "environment-map lines");
    counted(RHX::ParseCubeMapColorsFile(text), "cube-map colour lines");
    counted(RHX::ParseTorchLightsFile(text), "torch-light lines");
    return 0;
}
