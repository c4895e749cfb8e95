// Name-fragment rules for materials that come without a configuration: the
// first row whose fragment occurs in the name (case-sensitive) applies, a
// row whose scene-version condition fails counts as not matching; then three
// rules run in every case.
#include <rhx/rhx_material.h>
#include <rhx/rhx_scene.h>

#include <initializer_list>

namespace RHX {

namespace {

// An empty fragment would be found in every name, so a row must not hold one.
bool Has(const std::string& name, const char* fragment)
{
    return name.find(fragment) != std::string::npos;
}

// Serves both as a row condition and inside the decal row, so a change here alters both.
bool Version2Or3(std::int32_t version)
{
    return version == 2 || version == 3;
}

void Coeff(Material& m, float exponent, float specular, float reflect)
{
    m.specular_exponent = exponent;
    m.specular_intensity = specular;
    m.reflect_intensity = reflect;
}

// Leaves the transparency value alone; rows that need one set it themselves or go through Glass.
void Transparent(Material& m, std::int32_t type)
{
    m.type = type;
    m.is_transparent = true;
}

// Adds to the defines the material already has and removes none.
void Define(Material& m, std::initializer_list<const char*> defines)
{
    for (const char* define : defines)
        m.engine_defines.insert(define);
}

// The intensity lands in fresnel.x, which ApplyAssetRules tests at its end to switch on FRESNEL.
void Fresnel(Material& m, float intensity, float exponent, float boost)
{
    m.fresnel = Vector3D(intensity, exponent, boost);
}

// Does not set is_transparent: these materials rely on ALPHA_TEST rather than on the transparent
// path.
void Trees(Material& m, float exponent, float specular, float reflect)
{
    m.type = MATERIAL_FOLIAGE;
    Define(m, {"ALPHA_TEST", "REFLECTION", "WIDE_DIFFUSE_CLAMP"});
    Coeff(m, exponent, specular, reflect);
}

// Transparency comes first, then the three values in the order of Coeff; swapping them would still
// compile.
void Glass(Material& m, float transparency, float exponent, float specular, float reflect)
{
    Transparent(m, MATERIAL_GLASS);
    m.transparency = transparency;
    Coeff(m, exponent, specular, reflect);
    Define(m, {"TRANSPARENCY"});
}

// Sets the reflection only, so specular exponent and intensity keep what the material had.
void XRay(Material& m, float reflect)
{
    Transparent(m, MATERIAL_XRAY);
    m.reflect_intensity = reflect;
    Define(m, {"XRAY"});
}

struct Rule {
    // Slots that a row leaves out are null, and the matching loop skips them. A seventh fragment
    // needs a larger array.
    const char* fragments[6];                // up to the first null
    bool (*condition)(std::int32_t version); // null: every version
    // A plain function pointer, so the lambdas in the table cannot capture anything; the version
    // is passed in for rows that vary with it.
    void (*apply)(Material& m, std::int32_t version);
};

// The fragments "warden_plating", "plaza_statue", "plaza_wall" and
// "plaza_pond" name assets of sibling scenes that this system does not load.
const Rule kRules[] = {
    {{"sky"}, nullptr, [](Material& m, std::int32_t) { m.type = MATERIAL_SKY; }},
    {{"decal"},
     nullptr,
     [](Material& m, std::int32_t version) {
         m.type = MATERIAL_DECAL;
         // The version is tested here and not as the row's condition, because a failed condition
         // would send decals of other versions on to later rows and lose their type.
         if (Version2Or3(version))
             m.draw_late = true;
     }},
    {{"torch"},
     nullptr,
     [](Material& m, std::int32_t) {
         Transparent(m, MATERIAL_FLAME);
         Define(m, {"AALIGNED", "DEP_TEXTURING"});
     }},
    {{"glow", "lens_flare"}, nullptr, [](Material& m, std::int32_t) { Transparent(m, MATERIAL_FLAME); }},
    {{"foliage_mat"},
     nullptr,
     [](Material& m, std::int32_t) {
         m.type = MATERIAL_SKY;
         Define(m, {"ALPHA_TEST", "FOG", "MASK"});
     }},
    {{"vollight"}, nullptr, [](Material& m, std::int32_t) { Transparent(m, MATERIAL_LIGHTSHAFT); }},
    {{"armor_shield"}, nullptr, [](Material& m, std::int32_t) { Coeff(m, 64, 2, 0.1f); }},
    {{"armor"}, nullptr, [](Material& m, std::int32_t) { Coeff(m, 16, 2.5f, 0.5f); }},
    {{"warden_plating"}, nullptr, [](Material& m, std::int32_t) { Coeff(m, 12, 3, 0.85f); }},
    {{"weapon"}, nullptr, [](Material& m, std::int32_t) { Coeff(m, 20, 1.5f, 0.1f); }},
    {{"second_room_shaded_column", "plaza_statue"},
     nullptr,
     [](Material& m, std::int32_t) { Coeff(m, 15, 2.5f, 0.8f); }},
    {{"palm_leaf1"}, nullptr, [](Material& m, std::int32_t) { Trees(m, 128, 1.5f, 0.4f); }},
    {{"trees", "jungle_01_Trans", "jungle_02_Trans", "palmhd_base"},
     nullptr,
     [](Material& m, std::int32_t) {
         // The palm_leaf1 row stands earlier, so a name holding both fragments gets the stronger
         // specular of that row and keeps its diffuse intensity.
         Trees(m, 32, 0.8f, 0.1f);
         m.diffuse_intensity = 0.3f;
     }},
    {{"jungle_waterfall"},
     nullptr,
     [](Material& m, std::int32_t) {
         // This row must stay ahead of jungle_water, whose fragment is part of this one. In the
         // other order a waterfall would get transparency 0.45 and reflection 0.4 instead of 1.0
         // and 0.7.
         Transparent(m, MATERIAL_WATER);
         m.transparency = 1.0f;
         Coeff(m, 512, 1, 0.7f);
         Define(m, {"TRANSPARENCY"});
     }},
    {{"jungle_water"},
     nullptr,
     [](Material& m, std::int32_t) {
         Transparent(m, MATERIAL_WATER);
         m.transparency = 0.45f;
         Coeff(m, 512, 1, 0.4f);
         Define(m, {"TRANSPARENCY"});
     }},
    {{"korrad"}, nullptr, [](Material& m, std::int32_t) { Coeff(m, 8, 0.75f, 1.0f); }},
    {{"motor"}, nullptr, [](Material& m, std::int32_t) { Coeff(m, 40, 3, 0.25f); }},
    {{"biker"}, nullptr, [](Material& m, std::int32_t) { Coeff(m, 64, 1, 0.4f); }},
    {{"floor", "plaza_wall"}, nullptr, [](Material& m, std::int32_t) { m.reflect_intensity = 0.7f; }},
    {{"cobra_2_mat", "cobra1_mat"},
     nullptr,
     [](Material& m, std::int32_t) {
         // Exponent and specular intensity are left as they were, unlike in rows that use Coeff.
         m.reflect_intensity = 0.85f;
         Define(m, {"REFLECTION"});
     }},
    {{"robot_Armor_mat_specular2"},
     nullptr,
     [](Material& m, std::int32_t) {
         // Must precede the robot_Armor row, which would also match and would leave out these two
         // defines. The capital A keeps such names away from the earlier armor row.
         Define(m, {"STIPPLE", "TRANSITION_EFFECT"});
         Coeff(m, 256, 128, 0.7f);
         // An intensity of 6 is above zero, so the material also ends up with FRESNEL.
         Fresnel(m, 6, 10, 1);
     }},
    {{"robot_Body_mat_specular2"},
     nullptr,
     [](Material& m, std::int32_t) {
         // Must likewise precede robot_Body, which matches the same names.
         Define(m, {"STIPPLE", "TRANSITION_EFFECT"});
         Coeff(m, 64, 4, 0.15f);
         Fresnel(m, 6, 10, 1);
     }},
    {{"robot_Armor"},
     nullptr,
     [](Material& m, std::int32_t) {
         Coeff(m, 256, 128, 0.7f);
         Fresnel(m, 6, 10, 1);
     }},
    {{"robot_Body"},
     nullptr,
     [](Material& m, std::int32_t) {
         Coeff(m, 64, 4, 0.15f);
         Fresnel(m, 6, 10, 1);
     }},
    {{"heli_mat_specular"}, nullptr, [](Material& m, std::int32_t) { Fresnel(m, 16, 10, 0); }},
    {{"ford_mat", "truck_Texture_mat", "kombi_mat", "taxi_mat", "greyCar_mat"},
     nullptr,
     [](Material& m, std::int32_t) { Coeff(m, 512, 16, 0.75f); }},
    {{"walkway"}, nullptr, [](Material& m, std::int32_t) { Coeff(m, 32, 16, 0.1f); }},
    {{"muzzle"},
     nullptr,
     [](Material& m, std::int32_t) {
         Transparent(m, MATERIAL_FLAME);
         Coeff(m, 512, 1, 0.5f);
     }},
    {{"parallax"},
     nullptr,
     [](Material& m, std::int32_t) {
         Coeff(m, 1024, 1, 0);
         Define(m, {"RELIEF", "DEP_TEXTURING"});
     }},
    {{"ground"}, nullptr, [](Material& m, std::int32_t) { Coeff(m, 1024, 4, 0); }},
    {{"scene_background_lambert110"},
     nullptr,
     [](Material& m, std::int32_t) {
         Transparent(m, MATERIAL_FLAME);
         Coeff(m, 512, 1, 0.5f);
     }},
    {{"ms_text"},
     nullptr,
     [](Material& m, std::int32_t) {
         // Cut out by alpha test only; the material is not marked transparent and its type is not
         // changed.
         Define(m, {"ALPHA_TEST"});
         Coeff(m, 512, 1, 0.5f);
     }},
    {{"plaza_pond"},
     nullptr,
     [](Material& m, std::int32_t) {
         Transparent(m, MATERIAL_WATER);
         // Transparency is not confined to the range 0 to 1: this row and heli_glass use 10.
         m.transparency = 10.0f;
         Coeff(m, 64, 10, 0.5f);
         Define(m, {"ANIMATE_NORMAL", "TRANSPARENCY"});
     }},
    {{"animatik_helicopter_heli_roto"},
     nullptr,
     [](Material& m, std::int32_t) {
         Glass(m, 0.5f, 256, 128, 0.7f);
         // Glass does not touch draw_late, so rows that want it set it afterwards.
         m.draw_late = true;
     }},
    {{"heli_glass"}, nullptr, [](Material& m, std::int32_t) { Glass(m, 10.0f, 1024, 4, 0.25f); }},
    {{"glass", "car_headlight", "car_red_light"},
     nullptr,
     [](Material& m, std::int32_t) { Glass(m, 0.25f, 1024, 4, 1.0f); }},
    {{"shadow_mat"},
     Version2Or3,
     [](Material& m, std::int32_t) {
         // Reached for versions 2 and 3 only. In other versions a shadow_mat name goes on to the
         // rows below and may end with no row at all.
         Glass(m, 1.0f, 1024, 4, 0);
         m.draw_late = true;
     }},
    {{"trash1"}, nullptr, [](Material& m, std::int32_t) { Define(m, {"ALPHA_TEST"}); }},
    {{"scrap"}, nullptr, [](Material& m, std::int32_t) { Define(m, {"ALPHA_TEST"}); }},
    {{"zebra"}, nullptr, [](Material& m, std::int32_t) { Define(m, {"ALPHA_TEST"}); }},
    {{"car_xray_light_mat"}, nullptr, [](Material& m, std::int32_t) { XRay(m, 3.8f); }},
    {{"car_xray_dark_mat"}, nullptr, [](Material& m, std::int32_t) { XRay(m, 3.8f); }},
    {{"car_xray_red_mat"}, nullptr, [](Material& m, std::int32_t) { XRay(m, 0.5f); }},
    {{"xray"}, nullptr, [](Material& m, std::int32_t) { XRay(m, 0.4f); }},
};

} // namespace

void SceneHandler::ApplyAssetRules(Material* material)
{
    if (!material)
        return;
    Material& m = *material;
    const std::string& name = m.GetName();
    // Rows are tried in table order, so a narrow fragment must stand before a wider one that it
    // contains: heli_glass before glass, car_xray_red_mat before xray. The last pair decides
    // between a reflection of 0.5 and 0.4.
    for (const Rule& rule : kRules) {
        if (rule.condition && !rule.condition(m_version))
            continue;
        bool match = false;
        for (const char* fragment : rule.fragments)
            match = match || (fragment && Has(name, fragment));
        if (match) {
            rule.apply(m, m_version);
            // Later rows must not add to or overwrite the first match.
            break;
        }
    }
    // Runs after the table and so overrides its coefficients. For robot_Body_mat_specular2 the row
    // gives 64, 4, 0.15 and this leaves 256, 8, 1.0, while the row's defines and fresnel stay.
    if (Has(name, "specular"))
        Coeff(m, 256, 8, 1.0f);
    if (Has(name, "alphatest"))
        Define(m, {"ALPHA_TEST"});
    // Comes last so that it sees a fresnel set by a row as well as one the material already had.
    // Exponent and boost alone do not switch it on.
    if (m.fresnel.x > 0.0f)
        Define(m, {"FRESNEL"});
}

} // namespace RHX
