// The built-in effect materials and geometries a scene makes by version and
// settings before its data is read, and the glow billboards of lights.
// Built-in pictures load whatever the texture switch says: they are the
// engine's own, not the scene's material files.
#include <rhx/rhx_actor.h>
#include <rhx/rhx_lod.h>
#include <rhx/rhx_material.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_scene.h>
#include <rhx/rhx_texture.h>

namespace RHX {

// A picture that fails to load leaves its slot as Material::Create made it, and the material is
// still returned. The textures are listed in m_textures here, but listing the material in
// m_materials is left to the caller, as keep does in CreateBuiltIns.
Material* SceneHandler::MakeBuiltIn(const char* name, std::initializer_list<BuiltInPicture> pictures)
{
    Material* material = Material::Create(name);
    for (const BuiltInPicture& picture : pictures) {
        if (Texture* texture = GetTextureFactory()->LoadTexture(kImage2D, picture.name.c_str(), 0)) {
            material->textures[picture.slot] = texture;
            m_textures.push_back(texture);
        }
    }
    // Runs after the slots are filled, so the rules meet the material with its pictures in place.
    ApplyAssetRules(material);
    return material;
}

// The name picks the shape as well as naming the geometry. A name not tested below gets a square 3
// units wide, so a new built-in shape needs its own branch here.
Mesh3* SceneHandler::CreateBuiltInGeometry(const char* name, float threshold)
{
    Mesh3* geometry = GetMeshFactory()->Create(name);
    // Copied into a string so that the comparisons below are of text, not of pointers.
    const std::string n = name;
    if (n == "common/particle")
        geometry->BuildParticleQuads(100);
    else if (n == "common/lens_flare")
        geometry->BuildLensFlare();
    else if (n == "common/spark_geom")
        geometry->BuildSpark();
    else if (n == "common/billboard")
        geometry->BuildQuad(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f);
    else
        geometry->BuildQuad(-1.5f, 1.5f, -1.5f, 1.5f, 0.0f);
    m_geometries.push_back(geometry);
    // The quads must be built by now, since this step works on the finished geometry.
    PrepareLOD(*geometry, threshold);
    return geometry;
}

namespace {

struct ShadowNames {
    const char* method;
    const char* caster;
    const char* receiver;
};

// The method text is the key that m_shadowMethod is compared with, so a change to it here must be
// matched by the setting. The other two are material names.
const ShadowNames kShadowNames[] = {
    {"depth map(depth)", "shadow_caster_depth_depth", "shadow_receiver_depth_depth"},
    {"depth map(color)", "shadow_caster_depth_color", "shadow_receiver_depth_color"},
    {"simple projective", "shadow_caster_projective", "shadow_receiver_projective"},
};

// Needs an exact match, case and brackets included; otherwise the result is null and the scene
// gets neither a caster nor a receiver material. The pointer is into the static table and nobody
// frees it.
const ShadowNames* ShadowNamesOf(const std::string& method)
{
    for (const ShadowNames& names : kShadowNames) {
        if (method == names.method)
            return &names;
    }
    return nullptr;
}

} // namespace

Material* SceneHandler::CreateTorchMaterial()
{
    return MakeBuiltIn("torch", {{0, "common/torch.png"}, {1, "common/noise2d.png"}});
}

Material* SceneHandler::CreateGlowMaterial()
{
    // The same picture goes into all five slots, 0 to 4.
    return MakeBuiltIn("glow", {{0, "common/glow.png"},
                                {1, "common/glow.png"},
                                {2, "common/glow.png"},
                                {3, "common/glow.png"},
                                {4, "common/glow.png"}});
}

// Null for a shadow method that is not in the table, which keep accepts.
Material* SceneHandler::CreateShadowCasterMaterial()
{
    const ShadowNames* names = ShadowNamesOf(m_shadowMethod);
    return names ? MakeBuiltIn(names->caster, {}) : nullptr;
}

Material* SceneHandler::CreateShadowReceiverMaterial()
{
    const ShadowNames* names = ShadowNamesOf(m_shadowMethod);
    return names ? MakeBuiltIn(names->receiver, {}) : nullptr;
}

Material* SceneHandler::CreateOmniLightMaterial()
{
    return MakeBuiltIn("omni_light_material", {});
}

Material* SceneHandler::CreatePlanarReflectionMaterial(const char*)
{
    return MakeBuiltIn("planar_reflection", {});
}

Material* SceneHandler::CreateLensFlareMaterial()
{
    return MakeBuiltIn("lens_flare", {{0, "common/lensflaref.png"}});
}

Material* SceneHandler::CreateEnvMapGenMaterial()
{
    return MakeBuiltIn("env_map_gen", {});
}

Material* SceneHandler::CreateSmokeMaterial()
{
    // Slot 1 comes from the scene's own image folder, the other three from the common pictures, so
    // m_dataPath must be set before this runs.
    return MakeBuiltIn("smoke", {{0, "common/steam_sprite.png"},
                                 {1, m_dataPath + ImagesPath() + "world.png"},
                                 {2, "common/smoke_mask.png"},
                                 {3, "common/smoke_normal.png"}});
}

Material* SceneHandler::CreateSteamMaterial()
{
    return MakeBuiltIn("steam", {{0, "common/steam_sprite.png"}});
}

// Fills the m_builtIn slots that CreateTorches and CreateLightGlow read, so it has to run before
// them.
void SceneHandler::CreateBuiltIns()
{
    // Stores null in the slot too, but lists only real materials, so walks over m_materials meet
    // no null from here.
    const auto keep = [this](BuiltInMaterial slot, Material* material) {
        m_builtIn[slot] = material;
        if (material)
            m_materials.push_back(material);
    };
    // The glow depends on the torch setting alone, not on the version.
    if (m_torches)
        keep(kGlow, CreateGlowMaterial());
    keep(kShadowCaster, CreateShadowCasterMaterial());
    if (m_motionBlur && m_version == 1)
        keep(kMotionBlur, MakeBuiltIn("mblur", {}));
    // Each version gets just the effects of its own case, and 2 and 3 share one. The slots of
    // other effects are not touched here, and a version above 4 adds nothing more.
    switch (m_version) {
    case 0:
        keep(kTorch, CreateTorchMaterial());
        keep(kShadowReceiver, CreateShadowReceiverMaterial());
        keep(kPlanarReflection, CreatePlanarReflectionMaterial(m_dataPath.c_str()));
        break;
    case 1:
        keep(kShadowReceiver, CreateShadowReceiverMaterial());
        keep(kPlanarReflection, CreatePlanarReflectionMaterial(m_dataPath.c_str()));
        keep(kSmoke, CreateSmokeMaterial());
        keep(kSteam, CreateSteamMaterial());
        m_particleGeometry = CreateBuiltInGeometry("common/particle", 100.0f);
        break;
    case 2:
    case 3:
        keep(kLensFlare, CreateLensFlareMaterial());
        keep(kEnvMapGen, CreateEnvMapGenMaterial());
        keep(kInstancedFire, MakeBuiltIn("instanced_fire", {}));
        keep(kInstancedSmoke, MakeBuiltIn("instanced_smoke", {}));
        keep(kInstancedSpark, MakeBuiltIn("instanced_spark", {{0, "common/spark_sprite.png"}}));
        // This mesh has no parent and no actor, so no node tree holds it; m_lensFlareMesh is the
        // pointer to reach it by.
        m_lensFlareMesh = new Mesh("lens_flare_mesh", nullptr, nullptr);
        // Reads the slot that keep filled above, so the lens flare material has to be made first.
        m_lensFlareMesh->SetMaterials(m_builtIn[kLensFlare], m_builtIn[kLensFlare]);
        // The geometry is both level 0 and the current one, and it is also listed in m_geometries
        // by the call.
        m_lensFlareMesh->m_meshes[0] = m_lensFlareMesh->m_mesh =
            CreateBuiltInGeometry("common/lens_flare", 100.0f);
        m_sparkGeometry = CreateBuiltInGeometry("common/spark_geom", 100.0f);
        m_billboardGeometry = CreateBuiltInGeometry("common/billboard", 100.0f);
        break;
    case 4:
        keep(kSmoke, CreateSmokeMaterial());
        break;
    default:
        break;
    }
}

// The glow becomes a child of the light and so moves with it. Each light gets a geometry of its
// own, a square 3 units wide centred on the light.
void SceneHandler::CreateLightGlow(Light* light, Actor* actor)
{
    auto* glow = new Mesh("glow_mesh", light, actor);
    glow->SetMaterials(m_builtIn[kGlow], m_builtIn[kGlow]);
    Mesh3* geometry = GetMeshFactory()->Create("common/glow");
    m_geometries.push_back(geometry);
    glow->m_meshes[0] = glow->m_mesh = geometry;
    geometry->BuildQuad(-1.5f, 1.5f, -1.5f, 1.5f, 0.0f);
    PrepareLOD(*geometry, 1.0f);
    // Half the light's colour, worked out once here: (1.0, 0.8, 0.4) gives (0.5, 0.4, 0.2).
    glow->m_colour = light->m_colour * 0.5f;
    glow->CreateScaleFlicker(22600, 5, 0.0f);
}

} // namespace RHX
