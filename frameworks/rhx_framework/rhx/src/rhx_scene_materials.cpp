// Materials of a scene: the material and configuration files, texture lines,
// image-name resolution and the texture type.
//
// Every line of both files is read in its own error scope: a line that
// fails is logged and dropped, and the next line goes on with what earlier
// lines set. A key line without the value its key reads is dropped as a
// line that cannot be parsed; nothing reads past the tokens.
#include "rhx_io.h"
#include "rhx_material.h"
#include "rhx_os.h"
#include "rhx_scene.h"
#include "rhx_texture.h"

#include <zo/strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace RHX {

namespace {

// Written by SetTextureType alone and shared by all scenes, so the last call decides what
// GetETC1DecodeTarget returns.
ETC1DecodeTarget g_etc1Target;

// A line without the token its key reads.
struct MissingToken {};

// Bounds-checked access for line tokens. MissingToken does not derive from std::exception, so it
// lands in the catch-all of ApplyMaterialLines and is logged as a line that cannot be parsed.
const std::string& Token(const std::vector<std::string>& tokens, std::size_t index)
{
    if (index >= tokens.size())
        throw MissingToken();
    return tokens[index];
}

float Real(const std::string& text)
{
    return static_cast<float>(zo::atof(text.c_str()));
}

// Gives the slot for a texture key, or -1 for another word. Each slot answers to its name and its
// number: "aux0" and "texture5" both give 5. "specular" is a second name for the mask slot, 2.
int TextureSlot(const std::string& name)
{
    // The position in this list is the slot number, so the order must not change. Raising
    // kTextureSlots needs new names here too, or the loop would compare against null pointers.
    static const char* const kNames[Material::kTextureSlots] = {
        "color", "lightmap", "mask", "normal", "emission", "aux0", "aux1",
        "aux2",  "aux3",     "aux4", "aux5",   "aux6",     "aux7"};
    for (int slot = 0; slot < Material::kTextureSlots; ++slot) {
        if (name == kNames[slot] || name == "texture" + std::to_string(slot))
            return slot;
    }
    return name == "specular" ? 2 : -1;
}

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The lines of a loaded file, cut at line feeds.
std::vector<std::string> SplitLines(const char* text, std::int32_t length)
{
    std::vector<std::string> lines;
    if (!text || length <= 0)
        return lines;
    std::size_t start = 0;
    const std::size_t n = std::size_t(length);
    // The loop runs one step past the last character so that a final line without a line feed is
    // kept: "a\nb" gives "a" and "b". Text ending in a line feed adds an empty line, which
    // ApplyMaterialLines skips.
    for (std::size_t i = 0; i <= n; ++i) {
        if (i == n || text[i] == '\n') {
            lines.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    return lines;
}

// Ties an old define to the switch that replaces it. The warning is used as a format string with
// the file path and the line, so it must hold exactly two %s.
struct Deprecated {
    const char* define;
    const char* warning;
    bool Material::*flag;
};

const Deprecated kDeprecatedDefines[] = {
    {"HAS_CAR_AO", "!!!! WARNING: %s %s is DEPRECATED!. Use: has_car_ao [0|1] !!!!", &Material::has_car_ao},
    {"HAS_CAR_PAINT", "!!!! WARNING: %s %s is DEPRECATED!. Use: is_car_paint [0|1] !!!!",
     &Material::is_car_paint},
    {"IS_CAR", "!!!! WARNING: %s %s is DEPRECATED!. Use: use_world_ao [0|1] !!!!", &Material::use_world_ao},
    {"IS_BILLBOARD", "!!!! WARNING: %s %s is DEPRECATED!. Use: billboard [0|1] !!!!", &Material::billboard},
    {"USE_TESSELLATION", "!!!! WARNING: %s %s is DEPRECATED!. Use: tesselated [0|1] !!!!",
     &Material::tesselated},
};

// The switches set from an integer (value not 0) and from a text (value not
// "0").
struct NamedSwitch {
    const char* key;
    bool Material::*flag;
};
// Read with atoi, so "00" or a word that is no number switches the flag off.
const NamedSwitch kIntegerSwitches[] = {{"shadow_caster", &Material::shadow_caster},
                                        {"reflection_caster", &Material::reflection_caster},
                                        {"shadow_only", &Material::shadow_only},
                                        {"billboard", &Material::billboard},
                                        {"two_sided", &Material::two_sided}};
// Compared as text, so only the exact token "0" switches the flag off; "00" or "false" switches it
// on.
const NamedSwitch kTextSwitches[] = {{"is_car_paint", &Material::is_car_paint},
                                     {"use_world_ao", &Material::use_world_ao},
                                     {"has_car_ao", &Material::has_car_ao},
                                     {"is_occluder", &Material::is_occluder}};
// Read as a real number, so a fraction such as 0.5 switches the flag on, where atoi would have cut
// it to 0.
const NamedSwitch kRealSwitches[] = {{"is_transparent", &Material::is_transparent},
                                     {"is_reflective", &Material::is_reflective}};

struct NamedReal {
    const char* key;
    float Material::*field;
};
const NamedReal kReals[] = {{"translucent_lighting_strength", &Material::translucent_lighting_strength},
                            {"diffuse_intensity", &Material::diffuse_intensity},
                            {"specular_intensity", &Material::specular_intensity},
                            {"reflect_intensity", &Material::reflect_intensity},
                            {"specular_exponent", &Material::specular_exponent},
                            {"transparency", &Material::transparency}};

} // namespace

ETC1DecodeTarget GetETC1DecodeTarget()
{
    return g_etc1Target;
}

// Both ETC1 variants are stored under the plain name "ETC1"; what tells them apart is kept only in
// the decode target. Any other type clears the target, so no setting from an earlier ETC1 choice
// stays behind.
void SceneHandler::SetTextureType(const std::string& type)
{
    if (type == "ETC1to565") {
        m_textureType = "ETC1";
        g_etc1Target = {14, 8};
    } else if (type == "ETC1to888") {
        m_textureType = "ETC1";
        g_etc1Target = {14, 5};
    } else {
        m_textureType = type;
        g_etc1Target = {0, 0};
    }
    EngineLog("Texture type=%s", m_textureType.c_str());
}

// Looks for a "pvr" twin before the named file: "wall.png" is tried as "wall.pvr", then as
// "wall.png". The last three characters are replaced blindly, which expects a three-letter
// extension. When neither is found, resolved keeps the value the caller gave it.
bool SceneHandler::ResolveImagePath(const std::string& name, const std::string& folder, std::string& resolved)
{
    const std::string candidates[2] = {name.size() > 3 ? name.substr(0, name.size() - 3) + "pvr" : name,
                                       name};
    for (const std::string& candidate : candidates) {
        std::string found;
        OpenSceneFile(folder + candidate, &found, true);
        if (!found.empty()) {
            resolved = found;
            return true;
        }
    }
    return false;
}

// Returns one shared Image per full path; null or "-" means no image. An image that could not be
// read is still stored and returned, so a bad path is tried and logged once, and a non-null result
// does not prove that pixels were loaded.
Image* SceneHandler::LoadImageByName(const char* name)
{
    if (!name || std::string(name) == "-")
        return nullptr;
    const std::string full = m_dataPath + ImagesPath() + name;
    for (Image* image : m_images) {
        if (image->m_name == full)
            return image;
    }
    auto* image = new Image;
    image->m_name = full;
    if (loadTextures && !image->Load(full.c_str()))
        EngineLog("!warning: cant read texture: %s", full.c_str());
    m_images.push_back(image);
    return image;
}

// Handles a line of the form slot, image, u scale, v scale, repeat u, repeat v, then options.
// False means only that the first token names no slot, which lets callers report an unknown key.
// An image that cannot be read is logged and still gives true.
bool SceneHandler::ReadMaterialTexture(Material* material, const std::vector<std::string>& tokens)
{
    const int slot = TextureSlot(Token(tokens, 0));
    if (slot < 0)
        return false;
    // The first texture to fill a slot stays. As LoadMaterial reads the config file first, a
    // texture set there wins over the one in the material file.
    if (material->textures[slot])
        return true;
    // All required tokens are read before anything changes, so a line that is too short throws and
    // leaves the material as it was.
    const std::string& image = Token(tokens, 1);
    const float uScale = Real(Token(tokens, 2));
    const float vScale = Real(Token(tokens, 3));
    const int repeatU = std::atoi(Token(tokens, 4).c_str());
    const int repeatV = std::atoi(Token(tokens, 5).c_str());

    std::string full;
    if (!ResolveImagePath(image, ImagesPath(), full))
        EngineLog("Warning!: Can not read texture: %s", image.c_str());

    Texture* texture = nullptr;
    // Textures are shared between materials by resolved path. One that is already loaded is used
    // as it is, and the options on this line are then not looked at.
    for (Texture* existing : m_textures) {
        if (existing->m_name == full) {
            texture = existing;
            break;
        }
    }
    if (!texture && loadTextures) {
        // By default the color, lightmap and mask slots (0 to 2) follow the scene's sRGB setting,
        // and aniso reaches only the color slot. The options that follow override this, the last
        // one winning. An "aniso" line must come before the color texture to have an effect on it.
        bool srgb = slot <= 2 && m_colorTextureIsSRGB;
        bool anisotropic = material->aniso && slot == 0;
        for (std::size_t i = 6; i < tokens.size(); ++i) {
            const std::string option = Lower(tokens[i]);
            if (option == "srgb")
                srgb = true;
            else if (option == "rgb")
                srgb = false;
            else if (option == "aniso")
                anisotropic = true;
        }
        // The clamp flag covers the whole texture, so one axis without repeat is enough to set it.
        // With repeat values 1 and 0 the texture is loaded clamped, while texture_wrap below still
        // records true and false for each axis.
        const int flags = (srgb ? kTextureSRGB : 0) | (anisotropic ? kTextureAnisotropic : 0) |
                          (repeatU == 0 || repeatV == 0 ? kTextureClamp : 0);
        texture = GetTextureFactory()->LoadTexture(kImage2D, full.c_str(), flags);
        if (texture)
            m_textures.push_back(texture);
        else
            EngineLog("Warning!: Can not read texture: %s", full.c_str());
    }
    // Without a texture the slot stays empty, so a later line for the same slot can still fill it.
    if (texture) {
        material->textures[slot] = texture;
        material->texture_wrap[slot][0] = repeatU != 0;
        material->texture_wrap[slot][1] = repeatV != 0;
        material->texture_uv_scale[slot].x = uScale;
        material->texture_uv_scale[slot].y = vScale;
    }
    return true;
}

// Applies one config line by trying fixed keys, then the tables, and last a texture slot. It needs
// at least one token. Bad input is reported by throwing, which ApplyMaterialLines turns into a log
// entry. typeSeen belongs to that caller and lasts for one file.
void SceneHandler::ApplyConfigLine(Material* material, const std::string& path, const std::string& line,
                                   const std::vector<std::string>& tokens, bool& typeSeen)
{
    const std::string& key = tokens[0];
    if (key == "material_type") {
        const std::string& value = Token(tokens, 1);
        const std::int32_t code = MaterialTypeFromWord(value);
        const bool first = !typeSeen;
        // Marked before the word is checked: the first material_type line uses up the only chance,
        // even if its word is unknown. A second one is refused whatever it says.
        typeSeen = true;
        if (!first || code < 0)
            throw std::runtime_error("Unknown material type: " + value);
        material->type = code;
        return;
    }
    if (key == "shader" || key == "shader0" || key == "shader1" || key == "shader2") {
        const std::string& value = Token(tokens, 1);
        // "shader" and "shader0" both mean index 0; the defines below use the same numbering.
        material->shaders[key == "shader1" ? 1 : key == "shader2" ? 2 : 0] = value;
        return;
    }
    if (key == "define" || key == "define0" || key == "define1" || key == "define2") {
        const std::string& value = Token(tokens, 1);
        // The quotes must enclose at least one character: "A" in quotes has size 3 and passes, an
        // empty pair has size 2 and is refused.
        if (value.size() <= 2 || value.front() != '"' || value.back() != '"')
            throw std::runtime_error("Invalid define list");
        const std::string define = value.substr(1, value.size() - 2);
        material->defines[key == "define1" ? 1 : key == "define2" ? 2 : 0].insert(define);
        for (const Deprecated& old : kDeprecatedDefines) {
            if (define == old.define) {
                EngineLog(old.warning, path.c_str(), line.c_str());
                // The old define stays in the set as well; the flag is set in addition to it.
                material->*old.flag = true;
            }
        }
        return;
    }
    if (key == "aniso") {
        material->aniso = std::atoi(Token(tokens, 1).c_str()) != 0;
        return;
    }
    if (key == "has_emissive") {
        material->has_emissive = Token(tokens, 1) != "0";
        return;
    }
    if (key == "disp_opacity_mode") {
        const std::string& value = Token(tokens, 1);
        // One key serves opacity and displacement. Alpha blending also replaces the material type
        // with glass, so a material_type line further down can still change it. Displacement
        // values are ignored without a message while displacement is disabled, as are unknown
        // words.
        if (value == "alphatest" || value == "1") {
            material->opacity_mode = 1;
        } else if (value == "alphablend" || value == "2") {
            material->type = MATERIAL_GLASS;
            material->opacity_mode = 2;
            material->is_transparent = true;
        } else if ((value == "displacement_local" || value == "3") && m_displacementEnabled) {
            material->displacement_mode = 1;
            material->tesselated = true;
        } else if ((value == "displacement_abs" || value == "4") && m_displacementEnabled) {
            material->displacement_mode = 2;
            material->tesselated = true;
        }
        return;
    }
    if (key == "tesselated") {
        material->tesselated = Token(tokens, 1) != "0";
        return;
    }
    if (key == "tessellation_scale") {
        material->tessellation.y = Real(Token(tokens, 1));
        return;
    }
    if (key == "tessellation_bias") {
        material->tessellation.z = Real(Token(tokens, 1));
        return;
    }
    if (key == "tessellation_max_distance") {
        const float distance = Real(Token(tokens, 1));
        // A distance of 0 is stored as 1000000, so 0 in the file does not become a limit of zero.
        material->tessellation.w = distance == 0.0f ? 1000000.0f : distance;
        return;
    }
    for (const NamedSwitch& s : kIntegerSwitches) {
        if (key == s.key) {
            material->*s.flag = std::atoi(Token(tokens, 1).c_str()) != 0;
            return;
        }
    }
    for (const NamedReal& r : kReals) {
        if (key == r.key) {
            material->*r.field = Real(Token(tokens, 1));
            return;
        }
    }
    for (const NamedSwitch& s : kTextSwitches) {
        if (key == s.key) {
            material->*s.flag = Token(tokens, 1) != "0";
            return;
        }
    }
    if (key == "fresnel_intensity" || key == "fresnel_exponent" || key == "fresnel_colorboost") {
        const float value = Real(Token(tokens, 1));
        (key == "fresnel_intensity"  ? material->fresnel.x
         : key == "fresnel_exponent" ? material->fresnel.y
                                     : material->fresnel.z) = value;
        return;
    }
    for (const NamedSwitch& s : kRealSwitches) {
        if (key == s.key) {
            material->*s.flag = Real(Token(tokens, 1)) != 0.0f;
            return;
        }
    }
    // Reached when no config key matched: the line is either a texture line or an error.
    if (!ReadMaterialTexture(material, tokens))
        throw std::runtime_error("Parse error");
}

// Runs both kinds of file through one loop, with config choosing the key set. The try block sits
// inside the loop, so a throw ends only the current line.
void SceneHandler::ApplyMaterialLines(Material* material, const std::string& path, const char* text,
                                      std::int32_t length, bool config)
{
    bool typeSeen = false;
    for (const std::string& line : SplitLines(text, length)) {
        const std::vector<std::string> tokens = SplitTokens(line);
        if (tokens.empty())
            continue;
        try {
            if (config) {
                ApplyConfigLine(material, path, line, tokens, typeSeen);
                continue;
            }
            const std::string& key = tokens[0];
            if (key == "array") {
                std::string resolved;
                // An array is named by its stem, and its first frame is looked up to find the
                // folder and format. The 9 characters cut off are "_0001.png" or "_0001.pvr": a
                // result ending in "fire_0001.pvr" is passed on ending in "fire".
                ResolveImagePath(Token(tokens, 1) + "_0001.png", ImagesPath(), resolved);
                if (resolved.size() >= 9)
                    resolved.resize(resolved.size() - 9);
                // The material owns its array texture, unlike the slot textures shared through
                // m_textures, so a repeated "array" line must free the old one here.
                delete material->texture_array;
                material->texture_array =
                    loadTextures ? GetTextureFactory()->LoadTexture(kImage3D, resolved.c_str(), 0) : nullptr;
            } else if (key == "u_animation") {
                LoadTrack(material->u_animation, Token(tokens, 1));
            } else if (key == "v_animation") {
                LoadTrack(material->v_animation, Token(tokens, 1));
            } else if (key == "theora") {
                std::string resolved;
                OpenSceneFile("videos/" + Token(tokens, 1), &resolved, true);
                material->SetVideoSource(resolved);
                m_videoMaterials.insert(material);
            } else if (!ReadMaterialTexture(material, tokens)) {
                throw std::runtime_error("Parse error");
            }
        } catch (const std::exception& e) {
            EngineLog("Error in material %s in line: %s\n%s", path.c_str(), line.c_str(), e.what());
        } catch (...) {
            EngineLog("Error in material %s can not parse line: %s", path.c_str(), line.c_str());
        }
    }
}

// The result tells whether a config file exists, not whether its lines were valid; LoadMaterial
// uses it to decide on the fallback rules.
bool SceneHandler::ParseMaterialConfig(Material* material, const std::string& path)
{
    const std::string configPath = path + ".cfg";
    if (!File::Exists(configPath))
        return false;
    AssetFile file(configPath);
    ApplyMaterialLines(material, configPath, file.GetBuffer(), file.Length(), true);
    return true;
}

// Resets the material, then searches the scene's materials, the engine's materials and finally
// missing_mat. False means that not even the replacement could be opened; the material may then
// still carry settings from a config file.
bool SceneHandler::LoadMaterial(Material* material, const char* name)
{
    material->Reset();
    const std::string materialName = name ? name : "";
    std::string path;
    std::unique_ptr<AssetFile> file(OpenSceneFile("materials/" + materialName, &path));
    if (!file)
        file.reset(OpenSceneFile("engine_materials/" + materialName, &path));
    if (!file) {
        EngineLog("Material %s not found, replacing with missing_mat!\n", materialName.c_str());
        file.reset(OpenSceneFile("materials/missing_mat", &path));
    }
    // The config has to be applied first: its aniso switch must be known when the material file
    // loads the color texture, and the slots it fills are kept.
    const bool config = ParseMaterialConfig(material, path);
    if (!file)
        return false;
    ApplyMaterialLines(material, path, file->GetBuffer(), file->Length(), false);
    if (!config) {
        if (m_version == 4)
            EngineLog("Warning! Can not find config file for material: %s", path.c_str());
        // Runs after the material's own lines, and only when no config file describes the
        // material.
        ApplyAssetRules(material);
    }
    file->Close();
    return true;
}

} // namespace RHX
