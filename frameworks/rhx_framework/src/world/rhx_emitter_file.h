#pragma once
// Emitter and light files: one setting a line, a key word and its values
// separated by white space; other keys, empty lines and lines without a
// value are ignored, and a later line overrides an earlier one. Lines are
// cut at 4095 bytes (the rest reads as the next line).
//
// The parsers are pure (text in, settings out) and take any text. Reals are
// read with zo::atof, the emitter colour with a float stream extraction,
// both in the classic locale; integers as the C library's atoi would, with
// out-of-range values clamped.
//
// The Apply functions configure an object that the scene loader created
// through the deliverable's factories; the loader also loads the tracks the
// files name (the emitter's rate track, the light's intensity track).

#include <rhx/rhx_math.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RHX {

class AnimatedEmitter;
class Light;

struct EmitterSetting {
    enum Key : std::int32_t {
        kRateTrack,
        kType,
        kAccelerationX,
        kAccelerationY,
        kAccelerationZ,
        kApertureX,
        kApertureY,
        kMaxAngle,
        kMaxLifetime,
        kMinLifetime,
        kMaxVelocity,
        kMinVelocity,
        kRate,
        kColour
    };
    Key key = kRate;
    std::string word; // the track name or the type word
    float value = 0.0f;
    Vector3D colour;
};

// The settings in file order.
std::vector<EmitterSetting> ParseEmitterFile(const std::string& text);

// Applies the settings in order ("type": spark, fire, smoke, steam, any
// other word smoke; "color": alpha 1; "rate_track": the name), then the
// acceleration of the file ((0, 0, 0) without acceleration lines),
// capacity 1000, Start and Resume.
void ApplyEmitterSettings(const std::vector<EmitterSetting>& settings, AnimatedEmitter& emitter);

struct LightSettings {
    bool hasColour = false;
    Vector3D colour;
    bool hasType = false;
    std::int32_t type = 0;
    bool hasIntensity = false;
    float intensity = 0.0f;
    std::string intensityTrack;
    bool hasFov = false;
    float fov = 0.0f;
    bool hasCastShadow = false, castShadow = false;
    bool hasGlow = false, glow = false;
    bool hasLensFlare = false, lensFlare = false;
    bool hasFlicker = false, flicker = false;
};

// "type" takes only spot, omni and parallel; an intensity that reads as
// exactly 0 takes the text's integer value instead.
LightSettings ParseLightFile(const std::string& text);

// Sets what the file gave (the radius with the intensity: sqrt(24 x
// intensity)), and the cone flag when the light's name holds "pCone".
void ApplyLightSettings(const LightSettings& settings, Light& light);

} // namespace RHX
