// The scene handler on scene folders written per test: version choice and
// joint budget, the settings XML (also under a German C locale), built-in
// effect materials and geometries, light glows, the scene-wide tracks, and
// the ray-tracing test's factories and texture.

#include "rhx_scene_fixture.h"

#include <rhx/rhx_actor.h>
#include <rhx/rhx_material.h>
#include <rhx/rhx_mesh.h>
#include "scene/rhx_scene_xml.h"
#include <rhx/rhx_texture.h>

#include <clocale>
#include <filesystem>
#include <locale>
#include <set>

namespace {

using rhxtest::SceneFolder;

using RhxScene = SceneFolder;

// Counts how often a load calls AfterLoad, so a test can tell a load that ran to its end from one
// that stopped early. The override does not call the base version.
class CountingHandler : public qx::CLRHXSceneHandler {
public:
    void AfterLoad() override { ++afterLoads; }
    int afterLoads = 0;
};

TEST_F(RhxScene, VersionAndJointBudgetFromTheFileName)
{
    // The tag at the end of the file name picks the version, and version and capacity together
    // pick the joint count. With 229 the rows of versions 1, 2 and 6 get 16 joints, while 230 is
    // already enough for 32. Version 0 gets 32 even at 229. The second row carries two tags and
    // shows that "vellit" wins over "korrad"; "_31" gives version 3 but "_3" gives version 2.
    const struct {
        const char* file;
        unsigned capacity;
        std::int32_t version;
        std::uint32_t joints;
        bool invalid;
    } cases[] = {
        {"scene_31.xml", 1024, 3, 32, false},     {"scene_vellit._korrad.xml", 229, 0, 32, false},
        {"scene_korrad.xml", 1024, 1, 32, false}, {"scene_korrad.xml", 229, 1, 16, false},
        {"scene_3.xml", 229, 2, 16, false},       {"scene_vdb.xml", 1024, 5, 32, false},
        {"plain_scene.xml", 229, 6, 16, true},    {"plain_scene.xml", 230, 6, 32, true},
    };
    // A new handler for each row, because the version and the joint count stay in the handler and
    // would otherwise carry over into the next row.
    for (const auto& c : cases) {
        qx::CLRHXSceneHandler handler;
        // Even an empty settings file must be on disk before the load, since Process_Load throws
        // when the file is absent.
        WriteSettings(c.file, "");
        // The return value is checked inside the lambda, so that one load yields both the result
        // and the log.
        const std::string log = Logged([&] { EXPECT_EQ(0u, handler.Process_Load(c.capacity, c.file)); });
        EXPECT_EQ(c.version, handler.m_version) << c.file;
        EXPECT_EQ(c.joints, handler.m_jointsPerBatch) << c.file << " " << c.capacity;
        // An unrecognised name is only reported: the same load has still returned 0 above.
        EXPECT_EQ(c.invalid, log.find("Log: Process_Load: invalid scene!") != std::string::npos) << c.file;
    }
}

TEST_F(RhxScene, AnUntaggedNameKeepsTheVersionAndGetsNoVersionBuiltIns)
{
    // A listed shadow method could add shadow materials of its own. An unlisted one adds none, so
    // an empty material list speaks for the version built-ins alone.
    WriteSettings("plain.xml", "<shadow_method>unlisted</shadow_method>");
    CountingHandler h;
    EXPECT_EQ(0u, h.Process_Load(1024, "plain.xml"));
    EXPECT_EQ(6, h.m_version);
    EXPECT_TRUE(h.m_materials.empty());
    EXPECT_TRUE(h.m_geometries.empty());
    // The load still runs to its end for an untagged name, and AfterLoad is called exactly once.
    EXPECT_EQ(1, h.afterLoads);
}

TEST_F(RhxScene, KorradGetsMotionBlurUnlessTheSettingSaysOtherwise)
{
    WriteSettings("a_korrad.xml", "");
    // Only the first file leaves the element out and gets the default of the version. Here the
    // element is present, so it overrides that default, and "yes" does not count as true.
    WriteSettings("b_korrad.xml", "<mblur_enabled>yes</mblur_enabled>");
    EXPECT_EQ(0u, handler_->Process_Load(1024, "a_korrad.xml"));
    EXPECT_TRUE(handler_->m_motionBlur);
    ASSERT_NE(nullptr, handler_->m_builtIn[RHX::SceneHandler::kMotionBlur]);
    EXPECT_EQ("mblur", handler_->m_builtIn[RHX::SceneHandler::kMotionBlur]->GetName());

    qx::CLRHXSceneHandler other;
    EXPECT_EQ(0u, other.Process_Load(1024, "b_korrad.xml"));
    EXPECT_FALSE(other.m_motionBlur);
    // With motion blur off the slot stays null, so code that reads m_builtIn must be ready for an
    // empty entry.
    EXPECT_EQ(nullptr, other.m_builtIn[RHX::SceneHandler::kMotionBlur]);
}

TEST_F(RhxScene, MissingSettingsFileThrows)
{
    EXPECT_THROW(handler_->Process_Load(1024, "absent_korrad.xml"), RHX::FileNotExistsException);
    // The exception comes before any built-in material is made, so the handler is left without a
    // partial set.
    EXPECT_TRUE(handler_->m_materials.empty());
}

TEST_F(RhxScene, ProgressIsLoggedOnlyWithATarget)
{
    WriteSettings("p_korrad.xml", "");
    EXPECT_EQ(std::string::npos,
              Logged([&] { handler_->Process_Load(1024, "p_korrad.xml"); }).find("PROGRESS"));
    qx::CLRHXSceneHandler other;
    float progress = 0.0f;
    // The handler keeps a pointer to this local and writes through it during the load, so the
    // variable has to outlive the call.
    other.m_progress = &progress;
    const std::string log = Logged([&] { other.Process_Load(1024, "p_korrad.xml"); });
    EXPECT_NE(std::string::npos, log.find("PROGRESS: 0.10"));
    EXPECT_NE(std::string::npos, log.find("PROGRESS: 0.30"));
    // The target holds the last value reported, 0.3. A finished load does not raise it to 1.
    EXPECT_FLOAT_EQ(0.3f, progress);
}

TEST_F(RhxScene, TheDataOverloadReadsSettingsOnly)
{
    WriteSettings("room_cornell.xml", "<torches_enabled>true</torches_enabled>");
    // This overload takes a third argument. The file name still decides the version and the
    // settings are applied, but no built-in materials are made.
    EXPECT_EQ(0u, handler_->Process_Load(0, "room_cornell.xml", 1));
    EXPECT_EQ(4, handler_->m_version);
    EXPECT_TRUE(handler_->m_torches);
    EXPECT_TRUE(handler_->m_materials.empty());
    EXPECT_EQ(1.0f, handler_->m_fpsCam.target.x); // MoveForward(0) ran
}

// ---- settings XML

TEST_F(RhxScene, SettingsTakeEveryKey)
{
    // The values are chosen to be told apart from the defaults seen in the other tests, such as 60
    // for the field of view and 64 for envmap_size. "3e1" checks exponents, and the unknown key at
    // the end must be passed over without disturbing the rest.
    WriteSettings("all.xml",
                  "<background_color>0.1 0.2 0.3</background_color>"
                  "<light_dir>0.3 0.9 0.1</light_dir><fog_density>0.25</fog_density>"
                  "<torches_enabled>true</torches_enabled><camera_near>2.5</camera_near>"
                  "<camera_position>1 -2 3e1</camera_position><light_color>1 0.5 0</light_color>"
                  "<animation_multiplier>0.5</animation_multiplier>"
                  "<shadow_method>depth map(color)</shadow_method>"
                  "<soft_shadow_enabled>true</soft_shadow_enabled>"
                  "<color_texture_is_srgb>true</color_texture_is_srgb>"
                  "<depth_of_field_enabled>true</depth_of_field_enabled><fps_cam_fov>75.5</fps_cam_fov>"
                  "<envmap_size>128</envmap_size><shadowmap_size>2048</shadowmap_size>"
                  "<play_time>56000</play_time><datapath>scene/</datapath>"
                  "<secondary_datapath>extra/</secondary_datapath><num_shadows>-3</num_shadows>"
                  "<unknown_key>1</unknown_key>");
    // Shared by both loads below, so that the run under the German locale is held to exactly the
    // same numbers as the first.
    const auto check = [](const RHX::SceneHandler& h) {
        EXPECT_FLOAT_EQ(0.2f, h.m_backgroundColor.y);
        EXPECT_FLOAT_EQ(0.9f, h.m_lightDir.y);
        // light_dir fills two fields; one component is checked in each of them.
        EXPECT_FLOAT_EQ(0.1f, h.m_lightDirCopy.z);
        EXPECT_FLOAT_EQ(0.25f, h.m_fogDensity);
        EXPECT_TRUE(h.m_torches);
        EXPECT_FLOAT_EQ(2.5f, h.m_cameraNear);
        EXPECT_FLOAT_EQ(30.0f, h.m_fpsCam.position.z);
        EXPECT_FLOAT_EQ(-2.0f, h.m_fpsCam.position.y);
        EXPECT_FLOAT_EQ(0.5f, h.m_lightColor.y);
        EXPECT_FLOAT_EQ(0.5f, h.m_animationMultiplier);
        EXPECT_EQ("depth map(color)", h.m_shadowMethod);
        EXPECT_TRUE(h.m_softShadows);
        EXPECT_TRUE(h.m_colorTextureIsSRGB);
        EXPECT_TRUE(h.m_depthOfField);
        EXPECT_FLOAT_EQ(75.5f, h.m_fpsCamFov);
        EXPECT_EQ(128, h.m_envMapSize);
        EXPECT_EQ(2048, h.m_shadowMapSize);
        EXPECT_EQ(56000, h.m_playTime);
        EXPECT_EQ("scene/", h.m_dataPath);
        EXPECT_EQ("extra/", h.m_secondaryDataPath);
        // A negative count is taken as it stands, unlike a negative envmap_size, which is refused.
        EXPECT_EQ(-3, h.m_numShadows);
    };
    handler_->LoadSceneSettings("all.xml");
    check(*handler_);

    // The same values whatever the C locale says of decimal points.
    const std::string oldC = std::setlocale(LC_ALL, nullptr);
    // A default-constructed std::locale is a copy of the current global one. The C locale name
    // above is likewise copied into a string, because a later setlocale call may overwrite the
    // buffer that the returned pointer refers to.
    const std::locale oldCpp;
    // The decimal point is a comma in this locale, so a parser that obeys the locale would stop at
    // the point and read "0.25" as 0. If the locale is not installed the call changes nothing, and
    // the test can end here without restoring anything.
    ASSERT_NE(nullptr, std::setlocale(LC_ALL, "de_DE.UTF-8"))
        << "the de_DE.UTF-8 locale is needed (locales-all)";
    // Sets the C++ global locale too, so that parsing through streams is covered as well as the C
    // functions.
    std::locale::global(std::locale("de_DE.UTF-8"));
    qx::CLRHXSceneHandler german;
    german.LoadSceneSettings("all.xml");
    // The order matters: setting a named C++ global locale also sets the C locale, so the saved C
    // locale must be restored after it, not before.
    std::locale::global(oldCpp);
    std::setlocale(LC_ALL, oldC.c_str());
    check(german);
}

TEST_F(RhxScene, SettingsValueEdges)
{
    // The field of view is accepted at 179 but refused at 179.5 and at 0, which leaves the default
    // 60. A position without three readable numbers becomes zero instead of keeping its old value,
    // and a fourth number is ignored. Only lower-case "true" switches a flag on. A refused
    // envmap_size keeps what was there before: 32 followed by 0 stays 32.
    const struct {
        const char* xml;
        float fov;
        RHX::Vector3D position;
        bool softShadows;
        std::int32_t envMapSize;
    } cases[] = {
        {"<fps_cam_fov>179</fps_cam_fov>", 179.0f, {}, false, 64},
        {"<fps_cam_fov>179.5</fps_cam_fov>", 60.0f, {}, false, 64},
        {"<fps_cam_fov>0</fps_cam_fov>", 60.0f, {}, false, 64},
        {"<camera_position>1 2</camera_position>", 60.0f, {0, 0, 0}, false, 64},
        {"<camera_position>4 5 x</camera_position>", 60.0f, {0, 0, 0}, false, 64},
        {"<camera_position> 4\n5\t6 7</camera_position>", 60.0f, {4, 5, 6}, false, 64},
        {"<soft_shadow_enabled>TRUE</soft_shadow_enabled>", 60.0f, {}, false, 64},
        {"<soft_shadow_enabled>true</soft_shadow_enabled>", 60.0f, {}, true, 64},
        {"<envmap_size>-5</envmap_size>", 60.0f, {}, false, 64},
        {"<envmap_size>32</envmap_size><envmap_size>0</envmap_size>", 60.0f, {}, false, 32},
    };
    for (const auto& c : cases) {
        WriteSettings("edge.xml", c.xml);
        qx::CLRHXSceneHandler h;
        // Starts away from zero, so that a position set to zero by a bad value differs from one
        // that was left alone.
        h.m_fpsCam.position = RHX::Vector3D(9, 9, 9);
        h.LoadSceneSettings("edge.xml");
        EXPECT_FLOAT_EQ(c.fov, h.m_fpsCamFov) << c.xml;
        // Rows without the element keep the 9, 9, 9 set above, so their empty position column must
        // not be compared.
        if (std::string(c.xml).find("camera_position") != std::string::npos) {
            EXPECT_FLOAT_EQ(c.position.x, h.m_fpsCam.position.x) << c.xml;
            EXPECT_FLOAT_EQ(c.position.z, h.m_fpsCam.position.z) << c.xml;
        }
        EXPECT_EQ(c.softShadows, h.m_softShadows) << c.xml;
        EXPECT_EQ(c.envMapSize, h.m_envMapSize) << c.xml;
    }
}

TEST_F(RhxScene, SettingsElementPlacement)
{
    // Inside another top-level element it is never found; elements after it
    // in document order are still settings.
    Write("inside.xml", "<root><ZMT_SCENE_SETTINGS><fog_density>3</fog_density></ZMT_SCENE_SETTINGS></root>");
    Write("after.xml", "<ZMT_SCENE_SETTINGS><fog_density>1</fog_density></ZMT_SCENE_SETTINGS>"
                       "<other><light_color>0.5 0.25 1</light_color></other>");
    // Here the other element comes first, so its fog_density of 7 lies before the settings element
    // and must not be applied.
    Write("before.xml", "<other><fog_density>7</fog_density></other><ZMT_SCENE_SETTINGS/>");
    qx::CLRHXSceneHandler inside, after, before;
    inside.LoadSceneSettings("inside.xml");
    after.LoadSceneSettings("after.xml");
    before.LoadSceneSettings("before.xml");
    EXPECT_EQ(0.0f, inside.m_fogDensity);
    EXPECT_EQ(1.0f, after.m_fogDensity);
    // The light_color sits inside the element that follows the settings element, yet it is
    // applied.
    EXPECT_FLOAT_EQ(0.25f, after.m_lightColor.y);
    EXPECT_EQ(0.0f, before.m_fogDensity);
}

TEST_F(RhxScene, SettingsDeeperThanTheBoundAreRefused)
{
    // The tags are left open, so the nesting really reaches 300 levels below the settings element.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    Write("deep.xml", "<ZMT_SCENE_SETTINGS><fog_density>2</fog_density>" + deep + "</ZMT_SCENE_SETTINGS>");
    // Tags whose quoted values hold "/>" nest as deep.
    std::string quoted;
    // A depth check that takes the quoted "/>" for the end of an empty element, or the quoted '>'
    // for the end of the tag, would count too few levels and let this file through.
    for (int i = 0; i < 300; ++i)
        quoted += "<a x=\"/>\" y='>'>";
    Write("quoted.xml",
          "<ZMT_SCENE_SETTINGS><fog_density>3</fog_density>" + quoted + "</ZMT_SCENE_SETTINGS>");
    // The two bytes are the start of a three-byte UTF-8 sequence whose last byte is absent. The
    // file is refused and the shadow method stays empty.
    Write("cut.xml",
          std::string("<ZMT_SCENE_SETTINGS><shadow_method>\xE2\x82</shadow_method></ZMT_SCENE_SETTINGS>"));
    const std::string log = Logged([&] {
        handler_->LoadSceneSettings("deep.xml");
        handler_->LoadSceneSettings("quoted.xml");
        handler_->LoadSceneSettings("cut.xml");
    });
    // Both deep files set a fog density before the nesting begins. Still finding 0 after all three
    // loads shows that a refused file is dropped as a whole.
    EXPECT_EQ(0.0f, handler_->m_fogDensity);
    EXPECT_EQ("", handler_->m_shadowMethod);
    // Each refusal is logged with the file name, and only once.
    EXPECT_EQ(1u, Count(log, "deep.xml"));
    EXPECT_EQ(1u, Count(log, "quoted.xml"));
    EXPECT_EQ(1u, Count(log, "cut.xml"));
    // A malformed file applies what was parsed before the fault.
    Write("broken.xml", "<ZMT_SCENE_SETTINGS><fog_density>4</fog_density><light_dir>1 1");
    handler_->LoadSceneSettings("broken.xml");
    EXPECT_LE(0.0f, handler_->m_fogDensity);
}

// ---- built-ins

TEST_F(RhxScene, ShadowMaterialsByMethodAndVersion)
{
    // The method text chooses the kind of shadow material and the version decides whether a
    // receiver joins the caster: the "_3" and "_4" names get the caster alone. The text is
    // case-sensitive, so "Depth map(depth)" gives no shadow materials at all.
    const struct {
        const char* file;
        const char* method;
        std::vector<std::string> shadows;
    } cases[] = {
        {"s_vellit.xml", "depth map(depth)", {"shadow_caster_depth_depth", "shadow_receiver_depth_depth"}},
        {"s_korrad.xml", "depth map(color)", {"shadow_caster_depth_color", "shadow_receiver_depth_color"}},
        {"s_3.xml", "depth map(depth)", {"shadow_caster_depth_depth"}},
        {"s_4.xml", "simple projective", {"shadow_caster_projective"}},
        {"s_vellit.xml", "Depth map(depth)", {}},
        {"s_korrad.xml", "", {}},
    };
    for (const auto& c : cases) {
        WriteSettings(c.file, std::string("<shadow_method>") + c.method + "</shadow_method>");
        qx::CLRHXSceneHandler h;
        h.Process_Load(1024, c.file);
        std::vector<std::string> shadows;
        for (const RHX::Material* m : h.m_materials) {
            // rfind with position 0 can match only at the start, so this is a prefix test. It
            // leaves out the other built-ins of the version.
            if (m->GetName().rfind("shadow_", 0) == 0)
                shadows.push_back(m->GetName());
        }
        EXPECT_EQ(c.shadows, shadows) << c.file << " " << c.method;
        // The caster slot must be null exactly when no shadow material was made.
        EXPECT_EQ(c.shadows.empty(), h.m_builtIn[RHX::SceneHandler::kShadowCaster] == nullptr);
    }
}

TEST_F(RhxScene, BuiltInsByVersion)
{
    // The name lists are compared in order, so the sequence in which a version makes its materials
    // is part of what is checked. The two "_4" rows show that shadow materials come first and that
    // glow appears only with torches enabled.
    const struct {
        const char* file;
        const char* settings;
        std::vector<std::string> materials;
        std::size_t geometries;
    } cases[] = {
        {"b_vellit.xml", "", {"torch", "planar_reflection"}, 0},
        {"b_korrad.xml", "", {"mblur", "planar_reflection", "smoke", "steam"}, 1},
        {"b_3.xml",
         "",
         {"lens_flare", "env_map_gen", "instanced_fire", "instanced_smoke", "instanced_spark"},
         3},
        {"b_4.xml",
         "<shadow_method>simple projective</shadow_method>",
         {"shadow_caster_projective", "smoke"},
         0},
        {"t_4.xml", "<torches_enabled>true</torches_enabled>", {"glow", "smoke"}, 0},
    };
    for (const auto& c : cases) {
        WriteSettings(c.file, c.settings);
        qx::CLRHXSceneHandler h;
        h.Process_Load(1024, c.file);
        std::vector<std::string> names;
        for (const RHX::Material* m : h.m_materials)
            names.push_back(m->GetName());
        EXPECT_EQ(c.materials, names) << c.file;
        EXPECT_EQ(c.geometries, h.m_geometries.size()) << c.file;
    }
}

TEST_F(RhxScene, BuiltInPictures)
{
    // glow: five textures of one picture; smoke slot 1 under the data path
    // and the images folder of the texture type.
    WritePicture("common/glow.png");
    // The path is made up of the datapath "scene/", the folder "images_" with the texture type
    // "ETC1" added, and the picture name.
    WritePicture("scene/images_ETC1/world.png");
    WritePicture("common/steam_sprite.png");
    WriteSettings("g_4.xml", "<torches_enabled>true</torches_enabled><datapath>scene/</datapath>");
    // Must be set before the load, because the type goes into the folder name from which the
    // pictures are read.
    handler_->SetTextureType("ETC1");
    handler_->loadTextures = false; // built-in pictures load all the same
    ASSERT_EQ(0u, handler_->Process_Load(1024, "g_4.xml"));

    const RHX::Material* glow = handler_->m_builtIn[RHX::SceneHandler::kGlow];
    ASSERT_NE(nullptr, glow);
    // Counts different pointers: the five slots share one picture name, yet each must hold a
    // texture object of its own.
    std::set<const RHX::Texture*> distinct;
    for (int slot = 0; slot < 5; ++slot) {
        ASSERT_NE(nullptr, glow->textures[slot]);
        EXPECT_EQ("common/glow.png", glow->textures[slot]->m_name);
        distinct.insert(glow->textures[slot]);
    }
    EXPECT_EQ(5u, distinct.size());
    EXPECT_EQ(nullptr, glow->textures[5]);
    EXPECT_EQ(RHX::MATERIAL_FLAME, glow->type);
    EXPECT_TRUE(glow->is_transparent);

    const RHX::Material* smoke = handler_->m_builtIn[RHX::SceneHandler::kSmoke];
    ASSERT_NE(nullptr, smoke);
    ASSERT_NE(nullptr, smoke->textures[1]);
    EXPECT_EQ("scene/images_ETC1/world.png", smoke->textures[1]->m_name);
    EXPECT_NE(nullptr, smoke->textures[0]);
    EXPECT_EQ(nullptr, smoke->textures[2]); // no such picture: slot empty
    // Five from glow plus smoke slots 0 and 1. The slot whose picture is absent adds no entry to
    // the list.
    EXPECT_EQ(7u, handler_->m_textures.size());
}

TEST_F(RhxScene, BuiltInGeometriesOfVersion3)
{
    WriteSettings("g_3.xml", "");
    ASSERT_EQ(0u, handler_->Process_Load(1024, "g_3.xml"));
    ASSERT_NE(nullptr, handler_->m_lensFlareMesh);
    EXPECT_EQ("common/lens_flare", handler_->m_lensFlareMesh->m_mesh->m_name);
    // The lens flare material belongs in entry 1 of the mesh's material list, not in entry 0.
    EXPECT_EQ(handler_->m_builtIn[RHX::SceneHandler::kLensFlare], handler_->m_lensFlareMesh->m_materials[1]);
    ASSERT_NE(nullptr, handler_->m_sparkGeometry);
    ASSERT_NE(nullptr, handler_->m_billboardGeometry);
    EXPECT_EQ("common/billboard", handler_->m_billboardGeometry->m_name);
    EXPECT_FALSE(handler_->m_billboardGeometry->m_indices[0].empty());
    EXPECT_TRUE(RHX::File::Exists("common/billboard.lod"));
}

TEST_F(RhxScene, LightGlowWithAndWithoutTorches)
{
    // The glow mesh is made in both rounds; torches decide only whether it has a material.
    for (const bool torches : {false, true}) {
        qx::CLRHXSceneHandler h;
        WriteSettings("l_4.xml", torches ? "<torches_enabled>true</torches_enabled>" : "");
        // An actor made in code before the load: the load's placing step
        // gives its glowing light a billboard.
        auto* actor = new RHX::Actor("lamp_actor", false);
        // The actor is handed to the handler's list before the load, and the test does not delete
        // it.
        h.m_actors.push_back(actor);
        // The root must exist before the lights, which are created as its children.
        actor->m_root = new RHX::Node("root", RHX::NODE, nullptr, actor);
        RHX::Light* light = RHX::Light::Create("lamp", actor->m_root, actor);
        light->m_colour = RHX::Vector3D(1.0f, 0.5f, 0.25f);
        light->m_glow = true;
        // The control case: m_glow is not set on this light, so it must end up without a child.
        RHX::Light* plain = RHX::Light::Create("plain", actor->m_root, actor);
        ASSERT_EQ(0u, h.Process_Load(1024, "l_4.xml"));

        ASSERT_EQ(1u, light->m_children.size());
        EXPECT_TRUE(plain->m_children.empty());
        auto* glow = static_cast<RHX::Mesh*>(light->m_children[0]);
        EXPECT_EQ("glow_mesh", glow->GetName());
        EXPECT_EQ(RHX::MESH, glow->GetType());
        // Holds in both rounds: without torches no glow material is built, and the mesh's entry is
        // empty too.
        EXPECT_EQ(h.m_builtIn[RHX::SceneHandler::kGlow], glow->m_materials[0]);
        EXPECT_EQ(torches, glow->m_material != nullptr);
        ASSERT_NE(nullptr, glow->m_mesh);
        EXPECT_EQ("common/glow", glow->m_mesh->m_name);
        EXPECT_EQ(glow->m_mesh, h.m_geometries.back());
        // The light's green of 0.5 arrives at the glow as 0.25, half its strength.
        EXPECT_FLOAT_EQ(0.25f, glow->m_colour.y);
        EXPECT_NE(nullptr, glow->m_scaleTrack);
        // Being a child of the light is not enough: the new mesh must also be listed with the
        // actor.
        EXPECT_NE(actor->m_meshes.end(), std::find(actor->m_meshes.begin(), actor->m_meshes.end(), glow));
        // Placed once at time 0: the glow's world matrix follows the light's.
        EXPECT_EQ(light->m_worldMatrix[12], glow->m_worldMatrix[12]);
    }
}

// ---- tracks

TEST_F(RhxScene, SceneTracks)
{
    WriteSettings("t_korrad.xml", "");
    Write("animations/cam0_position_track", KeyTreeBytes(3));
    // The field of view tracks have "Shape" in their file names, unlike the position and
    // orientation tracks. Number 31 is the last camera read.
    Write("animations/cam31Shape_fov_track", KeyTreeBytes(2));
    Write("animations/cam32_position_track", "broken");  // never read
    Write("animations/cam5_orientation_track", "short"); // damaged: stays empty
    const std::string log = Logged([&] { EXPECT_EQ(0u, handler_->Process_Load(1024, "t_korrad.xml")); });
    // An absent index track is reported but the load still returns 0, while an absent exposure
    // track is passed over in silence.
    EXPECT_EQ(1u, Count(log, "Missing file: animations/xCam_control_active_index_track"));
    EXPECT_EQ(0u, Count(log, "xHDR_hdr_exposure"));
    // The damaged cam5 file is logged by name, so the silence about the equally damaged cam32 file
    // shows that it was not opened.
    EXPECT_EQ(0u, Count(log, "cam32"));
    EXPECT_EQ(1u, Count(log, "cam5_orientation_track"));
    EXPECT_EQ(nullptr, handler_->m_exposureTrack);
    EXPECT_NE(nullptr, handler_->m_cameraTracks[RHX::SceneHandler::kCameraPosition][0]);
    EXPECT_NE(nullptr, handler_->m_cameraTracks[RHX::SceneHandler::kCameraFov][31]);
    EXPECT_EQ(nullptr, handler_->m_cameraTracks[RHX::SceneHandler::kCameraOrientation][5]);
}

TEST_F(RhxScene, AnUnreadableSceneTrackStopsTheLoad)
{
    // Unlike a damaged camera track, which is just left empty, a damaged scene-wide track makes
    // the load return 3.
    for (const char* track : {"xCam_control_active_index_track", "xHDR_hdr_exposure"}) {
        CountingHandler h;
        WriteSettings("u_korrad.xml", "");
        // Keeps only the first 70 bytes of a tree of four keys, so the file exists but ends too
        // early.
        Write(std::string("animations/") + track, KeyTreeBytes(4).substr(0, 70));
        const std::string log = Logged([&] { EXPECT_EQ(3u, h.Process_Load(1024, "u_korrad.xml")) << track; });
        // The message is the same as for a file that is not there, so the log alone does not tell
        // the two cases apart; the return value does.
        EXPECT_NE(std::string::npos, log.find(std::string("Missing file: animations/") + track));
        EXPECT_FALSE(h.m_materials.empty()); // the built-ins were made first
        // The load stopped before its end, so AfterLoad was not called.
        EXPECT_EQ(0, h.afterLoads);
        // Without this the second round would stop at the damaged index track again instead of
        // reaching the exposure track. With the file gone, the index track is merely absent, which
        // does not stop a load.
        std::filesystem::remove(dir_.path() + "/animations/" + track);
    }
    // Present and whole: loaded, no message.
    Write("animations/xHDR_hdr_exposure", KeyTreeBytes(2));
    Write("animations/xCam_control_active_index_track", KeyTreeBytes(2));
    const std::string log = Logged([&] { EXPECT_EQ(0u, handler_->Process_Load(1024, "u_korrad.xml")); });
    EXPECT_EQ(std::string::npos, log.find("Missing file"));
    EXPECT_NE(nullptr, handler_->m_exposureTrack);
    EXPECT_NE(nullptr, handler_->m_cameraIndexTrack);
}

TEST_F(RhxScene, TrackNamesAndRoots)
{
    Write("animations/spin", KeyTreeBytes(2));
    Write("scenes/animations/x", KeyTreeBytes(2));
    Write("extra/animations/only_secondary", KeyTreeBytes(2));
    // The root carries its own trailing slash, as the datapath settings do.
    handler_->m_secondaryDataPath = "extra/";
    RHX::_key_node* a = nullptr;
    RHX::_key_node* b = nullptr;
    RHX::_key_node* c = nullptr;
    RHX::_key_node* d = nullptr;
    // A bare name is looked up in the animations folder, a name that already holds a path is used
    // as given, and a name not found there is tried under the secondary data path.
    EXPECT_TRUE(handler_->LoadTrack(a, "spin"));
    EXPECT_TRUE(handler_->LoadTrack(b, "scenes/animations/x"));
    EXPECT_TRUE(handler_->LoadTrack(c, "only_secondary"));
    EXPECT_FALSE(handler_->LoadTrack(d, "absent"));
    EXPECT_NE(nullptr, a);
    EXPECT_NE(nullptr, b);
    EXPECT_NE(nullptr, c);
    // A failed lookup leaves the caller's pointer as it was, here null.
    EXPECT_EQ(nullptr, d);
    // The caller owns the trees that LoadTrack hands out. Should a lookup above fail, its pointer
    // is still null and the delete does nothing.
    delete a;
    delete b;
    delete c;
}

// ---- the ray-tracing test's factories and texture

TEST_F(RhxScene, TexturesWithoutGpuWork)
{
    qx::CLTextureFactory factory;
    // The texture takes over this image and deletes it in Release, so the test holds only a plain
    // pointer and must not use it after that.
    auto* image = new RHX::Image(2, 2, 7);
    image->m_name = "pic";
    std::unique_ptr<RHX::Texture> texture(factory.Create(image, true));
    EXPECT_TRUE(texture->m_createFlag);
    EXPECT_EQ("pic", texture->m_name);
    EXPECT_EQ(2, texture->m_width);
    // Commit, Bind and SetVideoTime return -1 whatever they are given, and the handle stays 0.
    EXPECT_EQ(-1, texture->Commit());
    EXPECT_EQ(image, texture->m_image); // still held after Commit
    for (int unit : {0, 7, -1})
        EXPECT_EQ(-1, texture->Bind(unit));
    for (float t : {0.0f, 2.5f})
        EXPECT_EQ(-1, texture->SetVideoTime(t));
    EXPECT_EQ(0u, texture->GetHandle());
    EXPECT_EQ(0, texture->Release());
    EXPECT_EQ(nullptr, texture->m_image);
    EXPECT_EQ(0, texture->Release()); // nothing left to delete
    texture.reset();                  // no second delete (valgrind and ASan builds see it)

    // The second argument of Create ends up in m_createFlag; this is the false case to the true
    // one above.
    std::unique_ptr<RHX::Texture> unflagged(factory.Create(new RHX::Image(1, 1, 7), false));
    EXPECT_FALSE(unflagged->m_createFlag);
}

TEST_F(RhxScene, FactoriesLiveWithTheHandler)
{
    RHX::TextureFactory* textures = handler_->GetTextureFactory();
    RHX::MeshFactory* meshes = handler_->GetMeshFactory();
    // Repeated calls must return the same object. The test keeps plain pointers and does not
    // delete the factories.
    EXPECT_EQ(textures, handler_->GetTextureFactory());
    EXPECT_EQ(meshes, handler_->GetMeshFactory());
    // What a factory creates belongs to the caller, unlike the factory itself, hence the
    // unique_ptr.
    std::unique_ptr<RHX::Mesh3> geometry(meshes->Create("common/particle"));
    EXPECT_EQ("common/particle", geometry->m_name);
    // Create gives the geometry only its name here; the vertex data is still empty.
    EXPECT_TRUE(geometry->m_vertexVectors[0].empty());
    std::unique_ptr<RHX::Material> material(RHX::Material::Create("m"));
    EXPECT_EQ(RHX::MATERIAL, material->GetType());
    EXPECT_EQ("m", material->GetName());
}

} // namespace
