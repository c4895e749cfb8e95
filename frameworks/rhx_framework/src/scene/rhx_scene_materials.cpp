// Materials of a scene: the material and configuration files, texture lines,
// image-name resolution and the texture type.
//
// Every line of both files is read in its own error scope: a line that
// fails is dropped (the first few of a file logged, the rest counted in one
// line), and the next line goes on with what earlier lines set. A key line
// without the value its key reads is dropped as a line that cannot be
// parsed; nothing reads past the tokens. A file of more than
// kMaxMaterialFileLines lines is refused naming it.
#include "base/rhx_line_bounds.h"
#include "media/rhx_image2d.h"
#include <rhx/rhx_io.h>
#include <rhx/rhx_material.h>
#include <rhx/rhx_os.h>
#include <rhx/rhx_scene.h>
#include <rhx/rhx_texture.h>

#include <zo/strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace RHX {

namespace {

// One value for the whole process, not one per scene: the latest SetTextureType call on any
// SceneHandler decides it.
ETC1DecodeTarget g_etc1Target;

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which bytes above 127 would become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

float Real(const std::string& text)
{
    return static_cast<float>(zo::atof(text.c_str()));
}

int TextureSlot(const std::string& name)
{
    // The index in this table is the slot number, and "texture" plus that number works too:
    // "normal" and "texture3" both give slot 3. The names must fill every slot, since a null entry
    // could not be compared with a std::string. "specular" is a second name for slot 2.
    static const char* const kNames[Material::kTextureSlots] = {
        "color", "lightmap", "mask", "normal", "emission", "aux0", "aux1",
        "aux2",  "aux3",     "aux4", "aux5",   "aux6",     "aux7"};
    for (int slot = 0; slot < Material::kTextureSlots; ++slot) {
        if (name == kNames[slot] || name == "texture" + std::to_string(slot))
            return slot;
    }
    return name == "specular" ? 2 : -1;
}

} // namespace

ETC1DecodeTarget GetETC1DecodeTarget()
{
    return g_etc1Target;
}

void SceneHandler::SetTextureType(const std::string& type)
{
    // Both ETC1 variants store the type "ETC1" and differ only in the decode target. Any other
    // type clears the target, so that an earlier choice does not linger.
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

bool SceneHandler::ResolveImagePath(const std::string& name, const std::string& folder, std::string& resolved)
{
    // The last three characters are replaced first, so "wall.png" is tried as "wall.pvr" and then
    // as itself. A name of three characters or fewer is tried unchanged both times. When neither
    // is found, resolved keeps the caller's value.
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

Image2D* SceneHandler::LoadImageByName(const char* name)
{
    if (!name || std::string(name) == "-")
        return nullptr;
    const std::string full = m_dataPath + ImagesPath() + name;
    // Images are shared by full path. One that failed to load, or was not loaded because
    // loadTextures is off, is stored as well, so later requests get the same object without
    // another attempt or warning.
    for (Image2D* image : m_images) {
        if (image->m_name == full)
            return image;
    }
    auto* image = new Image2D;
    image->m_name = full;
    if (loadTextures && !image->Load(full.c_str()))
        EngineLog("!warning: cant read texture: %s", full.c_str());
    m_images.push_back(image);
    return image;
}

bool SceneHandler::ReadMaterialTexture(Material* material, const std::vector<std::string>& tokens)
{
    // False means only that the first token names no slot, which lets the caller report a parse
    // error. An image that cannot be loaded is logged here and still returns true.
    const int slot = TextureSlot(LineToken(tokens, 0));
    if (slot < 0)
        return false;
    // The first texture to fill a slot stays; later lines for that slot are accepted but change
    // nothing.
    if (material->textures[slot])
        return true;
    const std::string& image = LineToken(tokens, 1);
    const float uScale = Real(LineToken(tokens, 2));
    const float vScale = Real(LineToken(tokens, 3));
    const int repeatU = std::atoi(LineToken(tokens, 4).c_str());
    const int repeatV = std::atoi(LineToken(tokens, 5).c_str());

    std::string full;
    if (!ResolveImagePath(image, ImagesPath(), full))
        EngineLog("Warning!: Can not read texture: %s", image.c_str());

    Texture* texture = nullptr;
    // Textures are shared by resolved path, so the sRGB, anisotropic and clamp flags come from the
    // line that first loaded the image. Wrap and scale below are stored per material and follow
    // the current line.
    for (Texture* existing : m_textures) {
        if (existing->m_name == full) {
            texture = existing;
            break;
        }
    }
    if (!texture && loadTextures) {
        // These are defaults that the options from the seventh token on can override, read left to
        // right, so the last of "srgb" and "rgb" wins. For example, "normal n.png 1 1 1 0 sRGB"
        // loads slot 3 with the sRGB flag, and with the clamp flag because one repeat value is 0.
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
        const int flags = (srgb ? kTextureSRGB : 0) | (anisotropic ? kTextureAnisotropic : 0) |
                          (repeatU == 0 || repeatV == 0 ? kTextureClamp : 0);
        texture = GetTextureFactory()->LoadTexture(kImage2D, full.c_str(), flags);
        if (texture)
            m_textures.push_back(texture);
        else
            EngineLog("Warning!: Can not read texture: %s", full.c_str());
    }
    if (texture) {
        material->textures[slot] = texture;
        material->texture_wrap[slot][0] = repeatU != 0;
        material->texture_wrap[slot][1] = repeatV != 0;
        material->texture_uv_scale[slot].x = uScale;
        material->texture_uv_scale[slot].y = vScale;
    }
    return true;
}

void SceneHandler::ApplyMaterialLines(Material* material, const std::string& path, const char* text,
                                      std::int32_t length, bool config)
{
    // A null buffer or a length of zero or less counts as an empty file. The line limit is then
    // checked before SplitLines builds its strings, and its exception is thrown outside the
    // per-line handlers, so it reaches the caller.
    const std::size_t size = text && length > 0 ? std::size_t(length) : 0;
    // SplitLines also gives the empty text after a final line feed, which
    // is blank and no line of the file.
    if (!FeedLinesWithin(text, size, kMaxMaterialFileLines))
        throw std::runtime_error(File::GetDataPath() + path + ": more than " +
                                 std::to_string(kMaxMaterialFileLines) + " lines");
    const std::vector<std::string> lines = SplitLines(text, size);
    bool typeSeen = false;
    // Lines that failed; the first few are logged.
    std::size_t failed = 0;
    for (std::size_t number = 1; number <= lines.size(); ++number) {
        const std::string& line = lines[number - 1];
        const std::vector<std::string> tokens = SplitTokens(line);
        if (tokens.empty())
            continue;
        try {
            // In a configuration file ApplyMaterialConfigLine has the first say, and only a line
            // it declines is tried as a texture line.
            if (config) {
                if (!ApplyMaterialConfigLine(*material, tokens, path, line, m_displacementEnabled,
                                             typeSeen) &&
                    !ReadMaterialTexture(material, tokens))
                    throw std::runtime_error("Parse error");
                continue;
            }
            const std::string& key = tokens[0];
            if (key == "array") {
                std::string resolved;
                // The name is resolved through its first picture, then the nine characters of the
                // suffix are cut off: a path ending in "water_0001.pvr" is left ending in "water".
                // Both "_0001.png" and "_0001.pvr" have that length.
                ResolveImagePath(LineToken(tokens, 1) + "_0001.png", ImagesPath(), resolved);
                if (resolved.size() >= 9)
                    resolved.resize(resolved.size() - 9);
                delete material->texture_array;
                material->texture_array =
                    loadTextures ? GetTextureFactory()->LoadTexture(kImage3D, resolved.c_str(), 0) : nullptr;
            } else if (key == "u_animation") {
                LoadTrack(material->u_animation, LineToken(tokens, 1));
            } else if (key == "v_animation") {
                LoadTrack(material->v_animation, LineToken(tokens, 1));
            } else if (key == "theora") {
                std::string resolved;
                OpenSceneFile("videos/" + LineToken(tokens, 1), &resolved, true);
                material->SetVideoSource(resolved);
                m_videoMaterials.insert(material);
            } else if (!ReadMaterialTexture(material, tokens)) {
                throw std::runtime_error("Parse error");
            }
        } catch (const std::exception& e) {
            if (++failed <= LineTally::kNamedLines)
                EngineLog("Error in material %s in line: %s\n%s", path.c_str(), line.c_str(), e.what());
        } catch (...) {
            if (++failed <= LineTally::kNamedLines)
                EngineLog("Error in material %s can not parse line: %s", path.c_str(), line.c_str());
        }
    }
    if (failed > LineTally::kNamedLines)
        EngineLog("Error in material %s: %zu more lines that cannot be parsed", path.c_str(),
                  failed - LineTally::kNamedLines);
}

bool SceneHandler::ParseMaterialConfig(Material* material, const std::string& path)
{
    const std::string configPath = path + ".cfg";
    // False means only that there is no configuration file. A file with failed lines still returns
    // true, which keeps LoadMaterial from applying the asset rules.
    if (!File::Exists(configPath))
        return false;
    AssetFile file(configPath);
    ApplyMaterialLines(material, configPath, file.GetBuffer(), file.Length(), true);
    return true;
}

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
    // The configuration must be applied before the material file: ReadMaterialTexture keeps the
    // first texture of a slot, so this order gives the configuration's textures precedence.
    const bool config = ParseMaterialConfig(material, path);
    if (!file)
        return false;
    ApplyMaterialLines(material, path, file->GetBuffer(), file->Length(), false);
    if (!config) {
        // Only version 4 warns about the absent configuration; the asset rules stand in for it in
        // every version.
        if (m_version == 4)
            EngineLog("Warning! Can not find config file for material: %s", path.c_str());
        ApplyAssetRules(material);
    }
    file->Close();
    return true;
}

} // namespace RHX
