// Emitter and light files read into settings and applied to the objects the
// scene loader creates: type words, acceleration, colour in any process
// locale, long lines, intensity and radius, light types and the cone flag.

#include <rhx/rhx_actor.h>
#include <rhx/rhx_emitter.h>
#include "world/rhx_emitter_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <string>

namespace {

// Runs text through the parser and the apply step together, so that the tests compare file lines
// directly with the emitter's fields.
RHX::AnimatedEmitter* Configured(RHX::AnimatedEmitter& e, const std::string& text)
{
    RHX::ApplyEmitterSettings(RHX::ParseEmitterFile(text), e);
    return &e;
}

// Decimal comma, as some users' locales have it.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

} // namespace

TEST(RhxEmitterFile, TypeWordsChooseThePreset)
{
    struct Case {
        const char* word;
        std::int32_t kind;
    } cases[] = {{"spark", 0}, {"fire", 1}, {"smoke", 2}, {"steam", 3}, {"mist", 2}};
    // Each word gets a new emitter, because presets leave values behind that the next one may not
    // overwrite.
    for (const Case& c : cases) {
        RHX::AnimatedEmitter e("e", RHX::EMITTER2, nullptr, nullptr);
        Configured(e, std::string("type ") + c.word + "\n");
        EXPECT_EQ(c.kind, e.m_kind) << c.word;
    }
    // steam after spark keeps the spark's drift.
    RHX::AnimatedEmitter e("e", RHX::EMITTER2, nullptr, nullptr);
    // Both type lines take effect in file order: spark sets the drift to -10, then steam changes
    // the kind without touching the drift.
    Configured(e, "type spark\ntype steam\n");
    EXPECT_EQ(-10.0f, e.GetDrift().y);
}

TEST(RhxEmitterFile, SettingsReachTheEmitterWhichStartsWithAThousandParticles)
{
    RHX::AnimatedEmitter e("e", RHX::EMITTER2, nullptr, nullptr);
    // The blank line and the unknown key are passed over without ending the parse, and of two rate
    // lines the later one counts.
    Configured(e, "rate_track fire_rate\n\nunknown 5\nrate 100\nrate 200\nmax_angle 20\naperture_x 2\n"
                  "aperture_y 3\nmin_initial_lifetime 400\nmax_initial_lifetime 900\n"
                  "min_initial_velocity 1.5\nmax_initial_velocity 2.5\naccelerationY -9.5\n");
    EXPECT_EQ("fire_rate", e.m_rateTrackName);
    EXPECT_EQ(200.0f, e.GetRate());
    EXPECT_EQ(20.0f, e.GetMaxAngle());
    EXPECT_EQ(2.0f, e.GetApertureX());
    EXPECT_EQ(3.0f, e.GetApertureY());
    EXPECT_EQ(400.0f, e.GetMinLifetime());
    EXPECT_EQ(900.0f, e.GetMaxLifetime());
    EXPECT_EQ(1.5f, e.GetMinVelocity());
    EXPECT_EQ(2.5f, e.GetMaxVelocity());
    EXPECT_EQ(-9.5f, e.GetAcceleration().y);
    // An axis without a line of its own is 0, even when another axis is given.
    EXPECT_EQ(0.0f, e.GetAcceleration().x);
    // Nothing here calls Start, Resume or SetCapacity: applying the settings does all three jobs.
    EXPECT_TRUE(e.IsStarted());
    EXPECT_FALSE(e.IsPaused());
    EXPECT_EQ(1000u, e.m_particles.size());

    RHX::AnimatedEmitter plain("p", RHX::EMITTER2, nullptr, nullptr);
    // Set to nonzero values first, so that the zeros below show the apply step overwriting the
    // acceleration even when the file has none.
    plain.SetAcceleration(RHX::Vector3D(1, 2, 3));
    Configured(plain, "rate 5\n");
    EXPECT_EQ(0.0f, plain.GetAcceleration().x); // no acceleration lines: (0, 0, 0)
    EXPECT_EQ(0.0f, plain.GetAcceleration().y);
    EXPECT_EQ(0.0f, plain.GetAcceleration().z);
}

TEST(RhxEmitterFile, ColourReadsTheSameInADecimalCommaLocale)
{
    // The locale owns the CommaPoint facet and deletes it with its last reference. Streams created
    // from now on take this global locale, under which a plain stream read would stop at the point
    // in 0.5.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    RHX::AnimatedEmitter e("e", RHX::EMITTER2, nullptr, nullptr);
    Configured(e, "color 0.5 0.25 1.5\nrate 2.5\n");
    // The global locale belongs to the whole process, so it is put back as soon as the parse is
    // done.
    std::locale::global(saved);
    // Blue keeps its 1.5, with no clamp to 1, and alpha becomes 1 since the line gives only three
    // numbers.
    EXPECT_EQ(RHX::Vector4D(0.5f, 0.25f, 1.5f, 1.0f), e.m_colour);
    EXPECT_EQ(2.5f, e.GetRate());

    RHX::AnimatedEmitter partial("p", RHX::EMITTER2, nullptr, nullptr);
    // Reading ends at the x: green and blue are both 0, and the 7 is not taken for either.
    Configured(partial, "color 0.5 x 7\n");
    EXPECT_EQ(RHX::Vector4D(0.5f, 0.0f, 0.0f, 1.0f), partial.m_colour);
}

TEST(RhxEmitterFile, ALineLongerThanTheBufferContinuesAsTheNextLine)
{
    // 4095 bytes of the first line, then "rate 7" read as a line of its own.
    const std::string text = "max_angle 3" + std::string(4095 - 11, ' ') + "rate 7\n";
    RHX::AnimatedEmitter e("e", RHX::EMITTER2, nullptr, nullptr);
    Configured(e, text);
    EXPECT_EQ(3.0f, e.GetMaxAngle());
    EXPECT_EQ(7.0f, e.GetRate());
}

TEST(RhxLightFile, DefaultsTypesIntensityAndFlags)
{
    RHX::Light plain("lamp", nullptr, nullptr);
    RHX::ApplyLightSettings(RHX::ParseLightFile("color 1 0.5 0.25\n"), plain);
    EXPECT_EQ(RHX::Light::LIGHT_TYPE_OMNI, plain.m_lightType);
    EXPECT_EQ(180.0f, plain.m_fov);
    // -1 means that no intensity was given, as distinct from the radius 0 that "intensity 0"
    // produces below.
    EXPECT_EQ(-1.0f, plain.m_radius);
    EXPECT_EQ(0.25f, plain.m_colour.z);
    EXPECT_FALSE(plain.m_cone);

    // The radius is the square root of 24 times the intensity: 24 * 2.5 = 60 and 24 * 4 = 96.
    struct Case {
        const char* intensity;
        float radius;
    } cases[] = {{"0", 0.0f}, {"2.5", std::sqrt(60.0f)}, {"4", std::sqrt(96.0f)}};
    for (const Case& c : cases) {
        RHX::Light l("lamp", nullptr, nullptr);
        RHX::ApplyLightSettings(RHX::ParseLightFile(std::string("intensity ") + c.intensity + "\n"), l);
        EXPECT_FLOAT_EQ(c.radius, l.m_radius) << c.intensity;
    }

    RHX::Light spot("spot_pCone_02", nullptr, nullptr);
    // The settings are kept in a variable because the intensity track's name is checked on them
    // and not on the light.
    const RHX::LightSettings s =
        RHX::ParseLightFile("type spot\ntype blinking\nfov 45\ncast_shadow 1\nglow 2\n"
                            "lens_flare 0\nflicker x\nintensity_track lamp_intensity\n");
    RHX::ApplyLightSettings(s, spot);
    EXPECT_EQ(RHX::Light::LIGHT_TYPE_SPOT, spot.m_lightType); // an unknown word leaves the type
    EXPECT_EQ(45.0f, spot.m_fov);
    EXPECT_TRUE(spot.m_castShadow);
    // A flag is on for a nonzero number, such as the 2 given for glow, and off for 0 or for a word
    // like x that is no number.
    EXPECT_TRUE(spot.m_glow);
    EXPECT_FALSE(spot.m_lensFlare);
    EXPECT_FALSE(spot.m_flicker);
    // No line of the text sets a cone; the flag is true for this light and false for "lamp" above.
    EXPECT_TRUE(spot.m_cone);
    EXPECT_EQ("lamp_intensity", s.intensityTrack);

    RHX::Light sun("sun", nullptr, nullptr);
    RHX::ApplyLightSettings(RHX::ParseLightFile("type parallel\n"), sun);
    EXPECT_EQ(RHX::Light::LIGHT_TYPE_PARALLEL, sun.m_lightType);
}
