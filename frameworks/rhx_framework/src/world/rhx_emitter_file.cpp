/*
 * Reads the key-and-value text of emitters and lights and applies it to scene objects in two
 * steps: parsing yields plain data, and applying writes that data to the object. The emitter side
 * keeps a list in file order, and applying it also fills the particle pool and starts the emitter.
 * The light side keeps one record with flags for the values that were given, so a key absent from
 * the text leaves the light's own setting alone.
 */
#include "world/rhx_emitter_file.h"

#include <rhx/rhx_actor.h>
#include <rhx/rhx_emitter.h>
#include "base/rhx_lines.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace RHX {

namespace {

// Every line with a key and at least one value, as its tokens.
template <typename Each> void ForEachSetting(const std::string& text, Each each)
{
    ForEachSceneLine(text, [&](const std::string& line) {
        const std::vector<std::string> tokens = SceneTokens(line);
        // This check is what lets the callbacks read t[1] without testing the size themselves.
        if (tokens.size() >= 2)
            each(tokens);
        return true;
    });
}

// Up to three floats as a stream extracts them; a failed extraction gives 0
// and ends the reading.
Vector3D StreamColour(const std::vector<std::string>& tokens)
{
    std::string joined;
    for (std::size_t i = 1; i < tokens.size(); ++i)
        joined += tokens[i] + " ";
    std::istringstream in(joined);
    // The classic locale keeps the point as decimal separator whatever the program's global locale
    // is.
    in.imbue(std::locale::classic());
    float c[3] = {0.0f, 0.0f, 0.0f};
    // The values "0.5 x 1" give (0.5, 0, 0): the 1 after the bad token is not reached.
    for (float& v : c)
        if (!(in >> v))
            break;
    return Vector3D(c[0], c[1], c[2]);
}

} // namespace

std::vector<EmitterSetting> ParseEmitterFile(const std::string& text)
{
    static const struct {
        const char* word;
        EmitterSetting::Key key;
    } reals[] = {{"accelerationX", EmitterSetting::kAccelerationX},
                 {"accelerationY", EmitterSetting::kAccelerationY},
                 {"accelerationZ", EmitterSetting::kAccelerationZ},
                 {"aperture_x", EmitterSetting::kApertureX},
                 {"aperture_y", EmitterSetting::kApertureY},
                 {"max_angle", EmitterSetting::kMaxAngle},
                 {"max_initial_lifetime", EmitterSetting::kMaxLifetime},
                 {"min_initial_lifetime", EmitterSetting::kMinLifetime},
                 {"max_initial_velocity", EmitterSetting::kMaxVelocity},
                 {"min_initial_velocity", EmitterSetting::kMinVelocity},
                 {"rate", EmitterSetting::kRate}};
    std::vector<EmitterSetting> out;
    ForEachSetting(text, [&](const std::vector<std::string>& t) {
        EmitterSetting s;
        if (t[0] == "rate_track" || t[0] == "type") {
            s.key = t[0] == "type" ? EmitterSetting::kType : EmitterSetting::kRateTrack;
            s.word = t[1];
        } else if (t[0] == "color") {
            s.key = EmitterSetting::kColour;
            s.colour = StreamColour(t);
        } else {
            bool known = false;
            // Names must match exactly, including case; a line with an unknown key adds nothing to
            // the list.
            for (const auto& r : reals) {
                if (t[0] == r.word) {
                    s.key = r.key;
                    s.value = SceneReal(t[1]);
                    known = true;
                    break;
                }
            }
            if (!known)
                return;
        }
        // Repeated keys are all kept in file order, so the last one wins when they are applied.
        out.push_back(s);
    });
    return out;
}

void ApplyEmitterSettings(const std::vector<EmitterSetting>& settings, AnimatedEmitter& e)
{
    // The components are collected here and set once after the loop, so those not given become 0:
    // accelerationY -2 alone gives (0, -2, 0). Without any such key the emitter's acceleration is
    // set to zero.
    Vector3D acceleration;
    for (const EmitterSetting& s : settings) {
        switch (s.key) {
        case EmitterSetting::kRateTrack:
            // Only the name is stored here; Actor::InitSootEmitters uses it as a file name under
            // animations/.
            e.m_rateTrackName = s.word;
            break;
        case EmitterSetting::kType:
            // Any word other than these three selects smoke, while a list without a type entry
            // leaves the emitter's kind as it is.
            if (s.word == "spark")
                e.SetSpark();
            else if (s.word == "fire")
                e.SetFire();
            else if (s.word == "steam")
                e.SetSteam();
            else
                e.SetSmoke();
            break;
        case EmitterSetting::kAccelerationX:
            acceleration.x = s.value;
            break;
        case EmitterSetting::kAccelerationY:
            acceleration.y = s.value;
            break;
        case EmitterSetting::kAccelerationZ:
            acceleration.z = s.value;
            break;
        case EmitterSetting::kApertureX:
            e.SetApertureX(s.value);
            break;
        case EmitterSetting::kApertureY:
            e.SetApertureY(s.value);
            break;
        case EmitterSetting::kMaxAngle:
            e.SetMaxAngle(s.value);
            break;
        case EmitterSetting::kMaxLifetime:
            e.SetMaxLifetime(s.value);
            break;
        case EmitterSetting::kMinLifetime:
            e.SetMinLifetime(s.value);
            break;
        case EmitterSetting::kMaxVelocity:
            e.SetMaxVelocity(s.value);
            break;
        case EmitterSetting::kMinVelocity:
            e.SetMinVelocity(s.value);
            break;
        case EmitterSetting::kRate:
            e.SetRate(s.value);
            break;
        case EmitterSetting::kColour:
            e.SetColor(Vector4D(s.colour.x, s.colour.y, s.colour.z, 1.0f));
            break;
        }
    }
    e.SetAcceleration(acceleration);
    // Each call adds another 1000 particles, so settings are meant to be applied once per emitter.
    e.SetCapacity(1000);
    // Start resets the particles in the pool, so it follows SetCapacity, and Resume works only on
    // a started emitter.
    e.Start();
    e.Resume();
}

LightSettings ParseLightFile(const std::string& text)
{
    LightSettings s;
    ForEachSetting(text, [&](const std::vector<std::string>& t) {
        const std::string& key = t[0];
        if (key == "color") {
            s.hasColour = true;
            // Each token is converted on its own and components not given become 0, so "color 1
            // 0.5" gives (1, 0.5, 0).
            s.colour = Vector3D(SceneReal(t[1]), t.size() > 2 ? SceneReal(t[2]) : 0.0f,
                                t.size() > 3 ? SceneReal(t[3]) : 0.0f);
        } else if (key == "type") {
            const std::int32_t type = t[1] == "spot"       ? Light::LIGHT_TYPE_SPOT
                                      : t[1] == "omni"     ? Light::LIGHT_TYPE_OMNI
                                      : t[1] == "parallel" ? Light::LIGHT_TYPE_PARALLEL
                                                           : 0;
            // An unknown word leaves hasType as it was, so it cannot overwrite the light's type.
            if (type != 0) {
                s.hasType = true;
                s.type = type;
            }
        } else if (key == "intensity") {
            s.hasIntensity = true;
            s.intensity = SceneReal(t[1]);
            // A zero from the real reader gets a second try as an integer before it is accepted.
            if (s.intensity == 0.0f)
                s.intensity = static_cast<float>(SceneInteger(t[1]));
        } else if (key == "intensity_track") {
            s.intensityTrack = t[1];
        } else if (key == "fov") {
            s.hasFov = true;
            s.fov = SceneReal(t[1]);
        } else if (key == "cast_shadow") {
            s.hasCastShadow = true;
            s.castShadow = SceneInteger(t[1]) != 0;
        } else if (key == "glow") {
            s.hasGlow = true;
            s.glow = SceneInteger(t[1]) != 0;
        } else if (key == "lens_flare") {
            s.hasLensFlare = true;
            s.lensFlare = SceneInteger(t[1]) != 0;
        } else if (key == "flicker") {
            s.hasFlicker = true;
            s.flicker = SceneInteger(t[1]) != 0;
        }
    });
    return s;
}

void ApplyLightSettings(const LightSettings& s, Light& light)
{
    if (s.hasColour)
        light.m_colour = s.colour;
    if (s.hasType)
        light.m_lightType = s.type;
    if (s.hasIntensity) {
        light.m_intensity = s.intensity;
        // The radius follows from the intensity and is left alone when none was given: intensity 6
        // gives sqrt(144) = 12. A negative intensity would give NaN.
        light.m_radius = std::sqrt(24.0f * s.intensity);
    }
    if (s.hasFov)
        light.m_fov = s.fov;
    if (s.hasCastShadow)
        light.m_castShadow = s.castShadow;
    if (s.hasGlow)
        light.m_glow = s.glow;
    if (s.hasLensFlare)
        light.m_lensFlare = s.lensFlare;
    if (s.hasFlicker)
        light.m_flicker = s.flicker;
    // The cone depends on the light's name, not on a key in the text. It is only switched on here,
    // so a light without the name part keeps its m_cone.
    if (light.m_nameCopy.find("pCone") != std::string::npos)
        light.m_cone = true;
}

} // namespace RHX
