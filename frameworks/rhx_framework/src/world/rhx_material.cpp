/*
 * Maps type words to codes and manages the state of a material. Reset serves both as the
 * constructor's initialiser and as a way back to defaults, releasing the objects the material
 * owns. CommitTextures passes the commit on to the textures that are set.
 */
#include <rhx/rhx_material.h>

#include <rhx/rhx_keytree.h>
#include <rhx/rhx_texture.h>

namespace RHX {

namespace {

// A word's position is its type code, so the order must not change: "default" is 0 and "water" is
// 2.
const char* const kTypeWords[] = {"default",
                                  "sky",
                                  "water",
                                  "lightshaft",
                                  "foliage",
                                  "flame",
                                  "fire",
                                  "omilight",
                                  "shadow_caster0",
                                  "shadow_receiver0",
                                  "shadow_caster1",
                                  "shadow_receiver1",
                                  "planar_reflection",
                                  "smoke",
                                  "decal",
                                  "steam",
                                  "glass",
                                  "xray"};

} // namespace

// Matches the whole word with case; an unknown word gives -1, which the configuration parser turns
// into an exception.
std::int32_t MaterialTypeFromWord(const std::string& word)
{
    for (std::int32_t code = 0; code < std::int32_t(sizeof kTypeWords / sizeof kTypeWords[0]); ++code) {
        if (word == kTypeWords[code])
            return code;
    }
    return -1;
}

// Reset deletes the texture array and both animations, so these pointers must already be null or
// valid when it runs here.
Material::Material(const char* name) : Object(MATERIAL, name ? name : "")
{
    Reset();
}

// The entries of textures are not deleted, because the material does not own them.
Material::~Material()
{
    delete texture_array;
    delete u_animation;
    delete v_animation;
}

void Material::Reset()
{
    type = MATERIAL_DEFAULT;
    for (Texture*& texture : textures)
        texture = nullptr;
    diffuse_intensity = 1.0f;
    specular_intensity = 0.0f;
    reflect_intensity = 0.0f;
    specular_exponent = 1.0f;
    transparency = 0.0f;
    // The configuration keys set y as the scale, z as the bias and w as the maximum distance.
    tessellation = Vector4D(1.0f, 1.0f, 0.0f, 100000.0f);
    fresnel = Vector3D();
    billboard = false;
    translucent_lighting_strength = 0.0f;
    two_sided = false;
    shadow_caster = false;
    reflection_caster = false;
    shadow_only = false;
    is_transparent = false;
    draw_late = false;
    is_reflective = false;
    aniso = false;
    tesselated = false;
    has_emissive = false;
    is_car_paint = false;
    use_world_ao = false;
    has_car_ao = false;
    is_occluder = false;
    displacement_mode = 0;
    opacity_mode = 0;
    for (std::string& shader : shaders)
        shader.clear();
    for (std::set<std::string>& list : defines)
        list.clear();
    // Each pointer is nulled after its delete, so that a second Reset or the destructor does not
    // free it again.
    delete texture_array;
    texture_array = nullptr;
    delete u_animation;
    u_animation = nullptr;
    delete v_animation;
    v_animation = nullptr;
}

void Material::CommitTextures()
{
    for (Texture* texture : textures) {
        // m_noCommit exempts a single texture; the texture array has no such test.
        if (texture && !texture->m_noCommit)
            texture->Commit();
    }
    if (texture_array)
        texture_array->Commit();
}

} // namespace RHX
