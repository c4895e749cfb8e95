// Emitter and light files of a scene: the objects come from the
// deliverable's factories, their settings from "emitters/" and "lights/",
// their rate and intensity tracks from the scene's animations.
#include <rhx/rhx_actor.h>
#include <rhx/rhx_emitter.h>
#include "world/rhx_emitter_file.h"
#include <rhx/rhx_keytree.h>
#include <rhx/rhx_scene.h>

#include <cstdio>

namespace RHX {

namespace {

// Runs the steps that follow the creation of a node from its file. When a
// step throws (a track named outside what the file layer takes), the node is
// freed unless a tree already holds it, and the failure passes on.
template <class T, class Steps> T* SetUpOrFree(T* node, Steps steps)
{
    try {
        steps(*node);
    } catch (...) {
        if (!node->m_parent)
            delete node;
        throw;
    }
    return node;
}

} // namespace

AnimatedEmitter* SceneHandler::LoadEmitter(const std::string& name, Node* parent, Actor* actor)
{
    std::string text;
    if (!ReadSceneText("emitters/" + name, kMaxSettingFileLines, text)) {
        std::printf("!!!error: no emitter found - %s\n", name.c_str());
        std::fflush(stdout);
        return nullptr;
    }
    // The korrad scene's emitters are of the first emitter type.
    return SetUpOrFree(AnimatedEmitter::Create(name, m_version == 1 ? EMITTER : EMITTER2, parent, actor),
                       [&](AnimatedEmitter& emitter) {
                           emitter.m_fileName = name;
                           ApplyEmitterSettings(ParseEmitterFile(text), emitter);
                           if (!emitter.m_rateTrackName.empty()) {
                               _key_node* track = nullptr;
                               if (LoadTrack(track, emitter.m_rateTrackName))
                                   emitter.SetRateTrack(track);
                           }
                       });
}

Light* SceneHandler::LoadLight(const std::string& name, Node* parent, Actor* actor)
{
    std::string text;
    if (!ReadSceneText("lights/" + name, kMaxSettingFileLines, text)) {
        std::printf("!!!error: no light found - %s\n", name.c_str());
        std::fflush(stdout);
        return nullptr;
    }
    return SetUpOrFree(Light::Create(name, parent, actor), [&](Light& light) {
        const LightSettings settings = ParseLightFile(text);
        ApplyLightSettings(settings, light);
        if (!settings.intensityTrack.empty())
            LoadTrack(light.m_intensityTrack, settings.intensityTrack);
    });
}

} // namespace RHX
