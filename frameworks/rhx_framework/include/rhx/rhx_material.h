#pragma once
// Materials: how a surface looks to the renderer and the ray-tracing
// kernels. A material is a named scene object (type MATERIAL) with a type
// code, thirteen texture slots with their coordinate scale and wrap flags,
// an optional array texture, lighting coefficients, three shader names and
// three define lists, tessellation and a set of switches. The scene handler
// fills it from the material's files (rhx_scene.h) or in code for the
// built-in effects, and owns it.
//
// The slot textures belong to the scene handler's texture list: a material
// only points at them. The array texture and the two texture-scroll key
// trees are the material's own.
//
// Material::Create is the factory the scene loader makes every material
// with; the engine declares it and each deliverable that holds the loader
// defines it (a renderer may return a subclass).

#include <rhx/rhx_math.h>
#include <rhx/rhx_node.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace RHX {

class Texture;
struct _key_node;

// Type codes; MaterialTypeFromWord maps the configuration words.
enum MaterialType : std::int32_t {
    MATERIAL_DEFAULT = 0,
    MATERIAL_SKY = 1,
    MATERIAL_WATER = 2,
    MATERIAL_LIGHTSHAFT = 3,
    MATERIAL_FOLIAGE = 4,
    MATERIAL_FLAME = 5,
    MATERIAL_FIRE = 6,
    MATERIAL_OMNILIGHT = 7,
    MATERIAL_SHADOW_CASTER0 = 8,
    MATERIAL_SHADOW_RECEIVER0 = 9,
    MATERIAL_SHADOW_CASTER1 = 10,
    MATERIAL_SHADOW_RECEIVER1 = 11,
    MATERIAL_PLANAR_REFLECTION = 12,
    MATERIAL_SMOKE = 13,
    MATERIAL_DECAL = 14,
    MATERIAL_STEAM = 15,
    MATERIAL_GLASS = 16,
    MATERIAL_XRAY = 17,
};

// The code of a type word ("default" .. "xray"), or -1 for another word.
std::int32_t MaterialTypeFromWord(const std::string& word);

class Material : public Object {
public:
    static constexpr int kTextureSlots = 13;

    explicit Material(const char* name);
    ~Material() override; // deletes the array texture and both scroll trees

    // Defined by the deliverable that holds the scene loader.
    static Material* Create(const char* name);

    virtual void Hook1(void*, std::int32_t, std::int32_t) {}
    virtual void Hook2() {}
    // The resolved file name of a "theora" line.
    virtual void SetVideoSource(const std::string&) {}
    virtual void SetVideoTime(float) {}
    virtual void Hook5() {}
    // Back to the defaults, except the coordinate scales, the wrap flags and
    // the engine defines, which keep their values.
    virtual void Reset();

    // Commits every slot texture that is not marked m_noCommit, then the
    // array texture.
    void CommitTextures();

    std::int32_t type = MATERIAL_DEFAULT;
    Texture* textures[kTextureSlots] = {};
    Vector3D texture_uv_scale[kTextureSlots];
    bool texture_wrap[kTextureSlots][2] = {};
    Texture* texture_array = nullptr;
    float diffuse_intensity = 1.0f;
    float specular_intensity = 0.0f;
    float reflect_intensity = 0.0f;
    float specular_exponent = 1.0f;
    float transparency = 0.0f;
    // y scale, z bias, w maximum distance; x is set by no file.
    Vector4D tessellation{1.0f, 1.0f, 0.0f, 100000.0f};
    std::string shaders[3];
    std::set<std::string> defines[3];
    Vector3D fresnel; // intensity, exponent, colour boost
    bool billboard = false;
    float translucent_lighting_strength = 0.0f;
    bool two_sided = false;
    bool shadow_caster = false;
    bool reflection_caster = false;
    bool shadow_only = false;
    bool is_transparent = false;
    bool draw_late = false;
    bool is_reflective = false;
    bool aniso = false;
    bool tesselated = false;
    bool has_emissive = false;
    bool is_car_paint = false;
    bool use_world_ao = false;
    bool has_car_ao = false;
    bool is_occluder = false;
    std::int32_t displacement_mode = 0; // 0 none, 1 local, 2 absolute
    std::int32_t opacity_mode = 0;      // 0 opaque, 1 alpha test, 2 alpha blend
    _key_node* u_animation = nullptr;
    _key_node* v_animation = nullptr;
    std::set<std::string> engine_defines;
};

// Material and configuration files are read line by line (cut at line
// feeds), each line split at white space. A line that lacks the token its key
// reads throws MissingLineToken, which callers report as a line that cannot
// be parsed; nothing reads past the tokens.
struct MissingLineToken {};
const std::string& LineToken(const std::vector<std::string>& tokens, std::size_t index);
std::vector<std::string> SplitTokens(const std::string& line);
std::vector<std::string> SplitLines(const char* text, std::size_t length);

// Applies one configuration line (tokens not empty, path and line for the
// deprecation warnings). False when its first token is no configuration
// key: the caller tries it as a texture line. Throws std::runtime_error
// ("Unknown material type: " + word, "Invalid define list") or
// MissingLineToken. typeSeen carries the first "material_type" line across
// the lines of one file.
bool ApplyMaterialConfigLine(Material& material, const std::vector<std::string>& tokens,
                             const std::string& path, const std::string& line, bool displacementEnabled,
                             bool& typeSeen);

} // namespace RHX
