// Emitter and light files of a scene: the objects come from the
// deliverable's factories, their settings from "emitters/" and "lights/",
// their rate and intensity tracks from the scene's animations.
#include "rhx_actor.h"
#include "rhx_emitter.h"
#include "rhx_emitter_file.h"
#include "rhx_keytree.h"
#include "rhx_scene.h"

#include <cstdio>

namespace RHX {

AnimatedEmitter* SceneHandler::LoadEmitter(const std::string& name, Node* parent, Actor* actor)
{
    std::string text;
    if (!ReadSceneText("emitters/" + name, text)) {
        std::printf("!!!error: no emitter found - %s\n", name.c_str());
        std::fflush(stdout);
        return nullptr;
    }
    // The korrad scene's emitters are of the first emitter type.
    AnimatedEmitter* emitter =
        AnimatedEmitter::Create(name, m_version == 1 ? EMITTER : EMITTER2, parent, actor);
    emitter->m_fileName = name;
    ApplyEmitterSettings(ParseEmitterFile(text), *emitter);
    if (!emitter->m_rateTrackName.empty()) {
        _key_node* track = nullptr;
        if (LoadTrack(track, emitter->m_rateTrackName))
            emitter->SetRateTrack(track);
    }
    return emitter;
}

Light* SceneHandler::LoadLight(const std::string& name, Node* parent, Actor* actor)
{
    std::string text;
    if (!ReadSceneText("lights/" + name, text)) {
        std::printf("!!!error: no light found - %s\n", name.c_str());
        std::fflush(stdout);
        return nullptr;
    }
    Light* light = Light::Create(name, parent, actor);
    const LightSettings settings = ParseLightFile(text);
    ApplyLightSettings(settings, *light);
    if (!settings.intensityTrack.empty())
        LoadTrack(light->m_intensityTrack, settings.intensityTrack);
    return light;
}

} // namespace RHX
