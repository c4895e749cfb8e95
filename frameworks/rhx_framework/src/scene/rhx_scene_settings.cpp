// The scene handler's side of the settings XML: reading the file and
// applying each setting by its value form.
#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>
#include <rhx/rhx_scene.h>
#include "scene/rhx_scene_xml.h"

#include <zo/strings.h>

#include <cstdlib>
#include <cstring>

namespace RHX {

namespace {

// Only the exact text "true" switches a setting on; "True", "1" or " true" with a leading blank
// all read as false.
bool ParseBool(const char* text)
{
    return std::strcmp(text, "true") == 0;
}

float ParseFloat(const char* text)
{
    return static_cast<float>(zo::atof(text));
}

} // namespace

// The whole text is parsed into a local list before the first setting is applied, so a missing or
// refused file leaves the handler's values as they were.
void SceneHandler::LoadSceneSettings(const char* sceneFile)
{
    // A null sceneFile becomes an empty name, since a std::string must not be built from a null
    // pointer.
    const std::string name = sceneFile ? sceneFile : "";
    AssetFile file(name);
    if (file.Error() != 0) {
        EngineLog("scene xml is missing...");
        return;
    }
    const char* buffer = file.GetBuffer();
    const std::int32_t length = file.Length();
    SceneSettings settings;
    std::string error;
    // The length is tested before the cast because a negative one would turn into a huge
    // std::size_t; a null or empty buffer is parsed as an empty string.
    if (!ParseSceneSettings(buffer && length > 0 ? std::string(buffer, std::size_t(length)) : std::string(),
                            settings, error)) {
        EngineLog("Scene settings %s: %s; defaults kept", name.c_str(), error.c_str());
        return;
    }
    // Settings are applied in document order, so when a key is repeated the later accepted value
    // wins.
    for (const auto& setting : settings)
        ReadSceneSetting(setting.first, setting.second.c_str());
}

// Keys must match exactly, case included, and an unknown key is ignored. Colours, positions and
// directions go through the vector lambda, while the numeric settings with a range test keep their
// former value when the text fails it.
void SceneHandler::ReadSceneSetting(const std::string& key, const char* text)
{
    const auto vector = [text](Vector3D& target) {
        float v[3] = {0.0f, 0.0f, 0.0f};
        // Text with fewer than three numbers sets the target to zero rather than keeping its old
        // value: "1 2" gives (0, 0, 0), not (1, 2, 0).
        if (!ParseThreeFloats(text, v))
            v[0] = v[1] = v[2] = 0.0f;
        target = Vector3D(v[0], v[1], v[2]);
    };
    if (key == "background_color") {
        vector(m_backgroundColor);
    } else if (key == "light_dir") {
        vector(m_lightDir);
        // The copy is renewed together with the direction, so both hold the same vector after this
        // setting.
        m_lightDirCopy = m_lightDir;
    } else if (key == "fog_density") {
        m_fogDensity = ParseFloat(text);
    } else if (key == "torches_enabled") {
        m_torches = ParseBool(text);
    } else if (key == "camera_near") {
        m_cameraNear = ParseFloat(text);
    } else if (key == "camera_position") {
        vector(m_fpsCam.position);
    } else if (key == "light_color") {
        vector(m_lightColor);
    } else if (key == "animation_multiplier") {
        m_animationMultiplier = ParseFloat(text);
    } else if (key == "shadow_method") {
        m_shadowMethod = text;
    } else if (key == "soft_shadow_enabled") {
        m_softShadows = ParseBool(text);
    } else if (key == "color_texture_is_srgb") {
        m_colorTextureIsSRGB = ParseBool(text);
    } else if (key == "mblur_enabled") {
        m_motionBlur = ParseBool(text);
    } else if (key == "depth_of_field_enabled") {
        m_depthOfField = ParseBool(text);
    } else if (key == "fps_cam_fov") {
        const float fov = ParseFloat(text);
        // The field of view must lie above 0 and at most 179, so 180 is dropped and the former
        // value stays. A NaN fails both comparisons and is dropped too.
        if (fov > 0.0f && fov <= 179.0f)
            m_fpsCamFov = fov;
    } else if (key == "envmap_size") {
        // std::atoi gives 0 for text that does not start with a number, so "abc" and "-5" both
        // fail the test below, while "512px" is taken as 512.
        const int size = std::atoi(text);
        if (size > 0)
            m_envMapSize = size;
    } else if (key == "shadowmap_size") {
        const int size = std::atoi(text);
        if (size > 0)
            m_shadowMapSize = size;
    } else if (key == "play_time") {
        const int time = std::atoi(text);
        if (time > 0)
            m_playTime = time;
    } else if (key == "datapath") {
        // The path is stored as written. LoadSceneTracks puts "animations/" straight behind it, so
        // the value has to bring its own trailing separator.
        m_dataPath = text;
    } else if (key == "secondary_datapath") {
        m_secondaryDataPath = text;
    } else if (key == "num_shadows") {
        m_numShadows = std::atoi(text);
    }
}

} // namespace RHX
