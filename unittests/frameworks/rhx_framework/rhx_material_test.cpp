// Materials of a scene folder: configuration keys and their failures, the
// material file's lines, texture lines with their flags, sharing and slot
// names, the texture switch, the missing_mat fallback, and the asset-name
// rules as one table.

#include "rhx_scene_fixture.h"

#include "media/rhx_image2d.h"
#include <rhx/rhx_material.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_texture.h>

#include <set>

namespace {

using RhxMaterial = rhxtest::SceneFolder;

// One configuration holds both valid and refused lines, so each check also shows that the lines
// around it were still read. Where two lines touch the same value the later one decides:
// material_type water is followed by disp_opacity_mode alphablend, and the type ends as
// MATERIAL_GLASS.
TEST_F(RhxMaterial, ConfigurationKeys)
{
    // The material file exists but has no lines, so whatever m holds below comes from the
    // configuration or from defaults.
    Write("materials/m", "");
    Write("materials/m.cfg", "material_type water\n"
                             "material_type sky\n"
                             "define0 \"FOG\"\n"
                             "define \"FOG\"\n"
                             "define0 FOG\n"
                             "define2 \"\"\n"
                             "define1 \"IS_CAR\"\n"
                             "shader1 lit\n"
                             "shader main\n"
                             "has_emissive false\n"
                             "aniso false\n"
                             "tessellation_max_distance 0\n"
                             "tessellation_scale 2.5\n"
                             "disp_opacity_mode alphablend\n"
                             "fresnel_exponent 4\n"
                             "is_reflective 0.5\n"
                             "two_sided 3\n"
                             "is_occluder false\n"
                             "specular_exponent 32\n");
    std::string log;
    RHX::Material* m = nullptr;
    // m is assigned inside the lambda and checked after it, because a failing ASSERT_NE only
    // returns from the function it stands in and would merely leave the lambda.
    log = Logged([&] { m = handler_->GetMaterial("m"); });
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(RHX::MATERIAL_GLASS, m->type); // alphablend after the type line
    EXPECT_EQ(2, m->opacity_mode);
    EXPECT_TRUE(m->is_transparent);
    EXPECT_NE(std::string::npos, log.find("Unknown material type: sky"));
    // Exactly one name must remain in set 0, so a refused list for the same slot neither adds to
    // it nor clears it.
    EXPECT_EQ(std::set<std::string>{"FOG"}, m->defines[0]);
    EXPECT_EQ(2u, Count(log, "Invalid define list"));
    EXPECT_EQ(std::set<std::string>{"IS_CAR"}, m->defines[1]);
    // The old IS_CAR define keeps its place in set 1, and use_world_ao is expected on beside it;
    // the warning names the key that replaces it.
    EXPECT_TRUE(m->use_world_ao);
    EXPECT_NE(
        std::string::npos,
        log.find(
            "!!!! WARNING: materials/m.cfg define1 \"IS_CAR\" is DEPRECATED!. Use: use_world_ao [0|1] !!!!"));
    EXPECT_TRUE(m->defines[2].empty());
    // The plain shader key fills slot 0 and shader1 fills slot 1, although shader1 comes first in
    // the file.
    EXPECT_EQ("main", m->shaders[0]);
    EXPECT_EQ("lit", m->shaders[1]);
    // The word false does not act alike on all flags: has_emissive and is_occluder are expected
    // true after it, aniso false.
    EXPECT_TRUE(m->has_emissive);
    EXPECT_FALSE(m->aniso);
    // A distance of 0 is stored as 1000000, ten times the 100000 a material without the key has,
    // so a written zero and a left-out key stay distinct.
    EXPECT_FLOAT_EQ(1000000.0f, m->tessellation.w);
    EXPECT_FLOAT_EQ(2.5f, m->tessellation.y);
    EXPECT_FLOAT_EQ(4.0f, m->fresnel.y);
    // A flag given as a number is on when it is not zero: 0.5 is not cut down to 0 first, and 3
    // counts like 1.
    EXPECT_TRUE(m->is_reflective);
    EXPECT_TRUE(m->two_sided);
    EXPECT_TRUE(m->is_occluder);
    EXPECT_FLOAT_EQ(32.0f, m->specular_exponent);

    // Without the key the distance keeps its default.
    Write("materials/plain", "");
    // An unrelated key gives the material a configuration that is read but never mentions the
    // distance.
    Write("materials/plain.cfg", "shadow_caster 1\n");
    EXPECT_FLOAT_EQ(100000.0f, handler_->GetMaterial("plain")->tessellation.w);
}

// There are two kinds of failure with different messages. A known key without its value gives "can
// not parse line", while an unknown key gives "in line" followed by "Parse error". Neither stops
// the reading of the file.
TEST_F(RhxMaterial, ABadLineIsDroppedAndTheOthersApply)
{
    Write("materials/m", "");
    Write("materials/m.cfg", "diffuse_intensity\n"
                             "specular_intensity 2,5\n"
                             "bogus_key 1\n"
                             "color\n"
                             "material_type\n"
                             "transparency 0.5\n");
    RHX::Material* m = nullptr;
    const std::string log = Logged([&] { m = handler_->GetMaterial("m"); });
    ASSERT_NE(nullptr, m);
    EXPECT_NE(std::string::npos,
              log.find("Error in material materials/m.cfg can not parse line: diffuse_intensity"));
    // The texture key color is recognised in a configuration too, so without a picture name it is
    // reported as incomplete and not as unknown.
    EXPECT_NE(std::string::npos, log.find("Error in material materials/m.cfg can not parse line: color"));
    EXPECT_NE(std::string::npos,
              log.find("Error in material materials/m.cfg can not parse line: material_type"));
    EXPECT_NE(std::string::npos,
              log.find("Error in material materials/m.cfg in line: bogus_key 1\nParse error"));
    // The key without a value must leave the member as it was, at 1, and not write a zero.
    EXPECT_FLOAT_EQ(1.0f, m->diffuse_intensity);
    EXPECT_FLOAT_EQ(2.0f, m->specular_intensity); // the classic locale stops at the comma
    // This key is the last line of the file, after all the failing ones, so its value shows that
    // reading went on to the end.
    EXPECT_FLOAT_EQ(0.5f, m->transparency);
}

TEST_F(RhxMaterial, GetMaterialLoadsOnceAndCopesWithMissingFiles)
{
    Write("materials/once", "");
    RHX::Material* first = handler_->GetMaterial("once");
    ASSERT_NE(nullptr, first);
    Write("materials/once", "garbage line here\n"); // a second load would log
    const std::string log = Logged([&] { EXPECT_EQ(first, handler_->GetMaterial("once")); });
    EXPECT_EQ(std::string::npos, log.find("Error"));
    // Two requests for the same name leave one entry, so the second was answered from the list.
    EXPECT_EQ(1u, handler_->m_materials.size());

    // Nothing found, no missing_mat: the first material of the list; null
    // while the list is empty.
    EXPECT_EQ(first, handler_->GetMaterial("absent"));
    // A second handler starts with its own empty list but reads the same folder, which is why it
    // can pick up the missing_mat files written further down.
    qx::CLRHXSceneHandler empty;
    const std::string missing = Logged([&] { EXPECT_EQ(nullptr, empty.GetMaterial("absent")); });
    EXPECT_NE(std::string::npos, missing.find("Material absent not found, replacing with missing_mat!"));
    EXPECT_TRUE(empty.m_materials.empty());

    // With missing_mat: its files, the material's own name.
    Write("materials/missing_mat", "");
    Write("materials/missing_mat.cfg", "material_type decal\n");
    // The same name failed on this handler a moment ago. That failure must not be remembered, or
    // the files written since would never be looked at.
    RHX::Material* replaced = empty.GetMaterial("absent");
    ASSERT_NE(nullptr, replaced);
    EXPECT_EQ("absent", replaced->GetName());
    EXPECT_EQ(RHX::MATERIAL_DECAL, replaced->type);
}

TEST_F(RhxMaterial, FoldersAndTheAssetRules)
{
    // Found only in engine_materials/: its configuration from there too.
    Write("engine_materials/eng_glass", "");
    // The name ends in _glass, as car_glass does, yet the type must be sky: the configuration
    // decides here and not the name.
    Write("engine_materials/eng_glass.cfg", "material_type sky\n");
    // No configuration: the asset rules run after the material file.
    Write("materials/car_glass", "");
    // The secondary data path comes first.
    Write("extra/materials/sky_dome", "");
    // This file must stay unused. The material itself is found under extra/, and its configuration
    // is looked for beside it, so the name rule gives sky where this line would give water.
    Write("materials/sky_dome.cfg", "material_type water\n");
    // The path is put in front as it stands, so it needs its closing slash: extra/ and
    // materials/sky_dome make extra/materials/sky_dome.
    handler_->m_secondaryDataPath = "extra/";
    // The version is an input of the asset rules, so it has to be set before the first material is
    // requested.
    handler_->m_version = 4;
    std::string log = Logged([&] {
        EXPECT_EQ(RHX::MATERIAL_SKY, handler_->GetMaterial("eng_glass")->type);
        RHX::Material* glass = handler_->GetMaterial("car_glass");
        EXPECT_EQ(RHX::MATERIAL_GLASS, glass->type);
        // Names added by the rules go to engine_defines, apart from the numbered define sets that
        // a configuration fills.
        EXPECT_EQ(std::set<std::string>{"TRANSPARENCY"}, glass->engine_defines);
        EXPECT_EQ(RHX::MATERIAL_SKY, handler_->GetMaterial("sky_dome")->type);
    });
    EXPECT_NE(std::string::npos,
              log.find("Warning! Can not find config file for material: materials/car_glass"));
    EXPECT_NE(std::string::npos,
              log.find("Warning! Can not find config file for material: extra/materials/sky_dome"));
    // eng_glass has a configuration next to its material file, so it must not appear in any
    // warning.
    EXPECT_EQ(std::string::npos, log.find("eng_glass"));
}

TEST_F(RhxMaterial, MaterialFileLines)
{
    // Only scroll_u gets an animation file. The v_animation line names one that does not exist,
    // which leaves that pointer null without harming the lines after it.
    Write("animations/scroll_u", KeyTreeBytes(2));
    // One byte is enough here, since the test asks only whether the material is entered in
    // m_videoMaterials.
    Write("videos/clip.ogv", "x");
    // No texture type has been set, so the folder is images_/; with the type ETC1 it would be
    // images_ETC1/.
    WritePicture("images_/vol_0001.png");
    WritePicture("images_/vol_0002.png");
    // The file begins with an empty line and a line of spaces, which must not keep the following
    // lines from applying.
    Write("materials/m", "\n   \n"
                         "array vol\n"
                         "u_animation scroll_u\n"
                         "v_animation absent\n"
                         "theora clip.ogv\n"
                         "unknown 1 2\n"
                         "theora\n");
    RHX::Material* m = nullptr;
    const std::string log = Logged([&] { m = handler_->GetMaterial("m"); });
    ASSERT_NE(nullptr, m);
    ASSERT_NE(nullptr, m->texture_array); // slices vol_0001.png, vol_0002.png
    EXPECT_EQ(RHX::kImage3D, m->texture_array->m_type);
    EXPECT_EQ(2u, m->texture_array->m_image->GetDepth());
    EXPECT_NE(nullptr, m->u_animation);
    EXPECT_EQ(nullptr, m->v_animation);
    EXPECT_EQ(1u, handler_->m_videoMaterials.count(m));
    // As in a configuration, an unknown word and a known word without its argument are reported
    // differently, here with the material file's own path.
    EXPECT_NE(std::string::npos, log.find("Error in material materials/m in line: unknown 1 2\nParse error"));
    EXPECT_NE(std::string::npos, log.find("Error in material materials/m can not parse line: theora"));
}

// ---- texture lines

TEST_F(RhxMaterial, ImageResolutionPrefersPvr)
{
    // rock exists in both formats, and the .pvr must win although the caller asks for the .png.
    Write("images_ETC1/rock.pvr", "x");
    Write("images_ETC1/rock.png", "x");
    Write("images_ETC1/wall.jpeg", "x");
    // ImagesPath depends on the texture type, so the type has to be set before the path is used.
    handler_->SetTextureType("ETC1");
    std::string resolved = "unchanged";
    EXPECT_TRUE(handler_->ResolveImagePath("rock.png", handler_->ImagesPath(), resolved));
    EXPECT_EQ("images_ETC1/rock.pvr", resolved);
    // The last three characters are exchanged for pvr, which turns wall.jpeg into wall.jpvr. As no
    // such file exists, the name is used as given.
    EXPECT_TRUE(handler_->ResolveImagePath("wall.jpeg", "images_ETC1/", resolved));
    EXPECT_EQ("images_ETC1/wall.jpeg", resolved); // wall.jpvr does not exist
    // The earlier calls wrote to this string, so it is set again to show that a failed search
    // leaves the caller's value alone.
    resolved = "unchanged";
    EXPECT_FALSE(handler_->ResolveImagePath("none.png", "images_ETC1/", resolved));
    EXPECT_EQ("unchanged", resolved);
}

TEST_F(RhxMaterial, TextureLinesFlagsScalesAndSharing)
{
    for (const char* picture : {"n.png", "c.png", "e.png", "s.png"})
        WritePicture(std::string("images_ETC1/") + picture);
    // A texture line gives the slot name, the picture, two scales, two wrap numbers and then
    // optional flags. The first line therefore means scale 2 by 4, wrap 1 and 0, anisotropic and
    // sRGB. The last two lines are there to fail.
    Write("materials/a", "normal n.png 2 4 1 0 aniso SRGB\n"
                         "color c.png 1 1 1 1 rgb\n"
                         "emission e.png 1 1 1 1\n"
                         "texture12 s.png 3 3 0 0 srgb\n"
                         "Color c.png 1 1 1 1\n"
                         "aux0 n.png\n");
    Write("materials/a.cfg", "shadow_caster 0\n");
    Write("materials/b", "color s.png 1 1 1 1\n");
    Write("materials/b.cfg", "shadow_caster 0\n");
    handler_->SetTextureType("ETC1");
    // This makes sRGB the default of slot 0 and must be set before the material is loaded, because
    // the flags are settled when the texture is made.
    handler_->m_colorTextureIsSRGB = true;
    RHX::Material* a = nullptr;
    const std::string log = Logged([&] { a = handler_->GetMaterial("a"); });
    ASSERT_NE(nullptr, a);

    // Slot names map to fixed indices: color is 0, lightmap 1, normal 3 and emission 4, while
    // textureN takes its number directly, as texture12 does.
    const RHX::Texture* normal = a->textures[3];
    ASSERT_NE(nullptr, normal);
    EXPECT_EQ("images_ETC1/n.png", normal->m_name);
    // Flags are accepted in either case, SRGB here and srgb on the texture12 line. Slot names are
    // not: Color is refused below.
    EXPECT_TRUE(normal->m_srgb);
    EXPECT_TRUE(normal->m_anisotropic);
    EXPECT_EQ(1, normal->m_wrapS); // clamped
    EXPECT_FLOAT_EQ(2.0f, a->texture_uv_scale[3].x);
    EXPECT_FLOAT_EQ(4.0f, a->texture_uv_scale[3].y);
    // The material keeps both wrap numbers as written, 1 and 0. The texture does not: a single 0
    // clamps it, even in the direction whose own number is 1.
    EXPECT_TRUE(a->texture_wrap[3][0]);
    EXPECT_FALSE(a->texture_wrap[3][1]);

    ASSERT_NE(nullptr, a->textures[0]);
    EXPECT_FALSE(a->textures[0]->m_srgb); // "rgb" clears the default
    EXPECT_EQ(2, a->textures[0]->m_wrapS);
    ASSERT_NE(nullptr, a->textures[4]);
    EXPECT_FALSE(a->textures[4]->m_srgb); // slot 4 is linear by default
    ASSERT_NE(nullptr, a->textures[12]);
    EXPECT_TRUE(a->textures[12]->m_srgb);
    EXPECT_NE(std::string::npos,
              log.find("Error in material materials/a in line: Color c.png 1 1 1 1\nParse error"));
    // A slot name and a picture are not enough: without the scales and wrap numbers the line is
    // dropped and slot 5 stays empty.
    EXPECT_NE(std::string::npos, log.find("Error in material materials/a can not parse line: aux0 n.png"));
    EXPECT_EQ(nullptr, a->textures[5]);

    // b names s.png in slot 0, which would be sRGB and repeated: it shares
    // a's texture with a's flags.
    RHX::Material* b = handler_->GetMaterial("b");
    EXPECT_EQ(a->textures[12], b->textures[0]);
    EXPECT_EQ(1, b->textures[0]->m_wrapS);
    // Five accepted lines, four in a and one in b, name four different pictures, so four textures
    // exist.
    EXPECT_EQ(4u, handler_->m_textures.size());
}

TEST_F(RhxMaterial, ConfigurationTexturesComeFirst)
{
    WritePicture("images_/first.png");
    WritePicture("images_/second.png");
    // color and texture0 are two names of slot 0, so both files compete for it. The configuration
    // is read first, and a filled slot is not replaced by the material file.
    Write("materials/m", "color second.png 1 1 1 1\n");
    Write("materials/m.cfg", "texture0 first.png 1 1 1 1\n");
    RHX::Material* m = handler_->GetMaterial("m");
    ASSERT_NE(nullptr, m->textures[0]);
    EXPECT_EQ("images_/first.png", m->textures[0]->m_name);
}

TEST_F(RhxMaterial, MissingPicturesAndTheTextureSwitch)
{
    WritePicture("images_/c.png");
    Write("materials/m", "color c.png 2 2 1 1\nnormal absent.png 1 1 1 1\n");
    // The switch is looked at while the material loads, so it has to be off before GetMaterial.
    handler_->loadTextures = false;
    RHX::Material* m = handler_->GetMaterial("m");
    EXPECT_EQ(nullptr, m->textures[0]);
    EXPECT_FLOAT_EQ(0.0f, m->texture_uv_scale[0].x); // no texture: nothing stored
    EXPECT_TRUE(handler_->m_textures.empty());

    // handler_ already keeps m without textures and would return it again, so a fresh handler,
    // whose switch is on by default, has to load it.
    qx::CLRHXSceneHandler on;
    RHX::Material* loaded = nullptr;
    const std::string log = Logged([&] { loaded = on.GetMaterial("m"); });
    EXPECT_NE(nullptr, loaded->textures[0]);
    EXPECT_EQ(nullptr, loaded->textures[3]);
    EXPECT_EQ(1u, Count(log, "Warning!: Can not read texture: absent.png"));
    // The missing picture is reported a second time with an empty name. The line break in the
    // searched text keeps this count from including the warning that names absent.png.
    EXPECT_EQ(1u, Count(log, "Warning!: Can not read texture: \n"));
}

TEST_F(RhxMaterial, TextureTypeNamesTheImagesFolder)
{
    // The order of the rows matters. ETC1 follows two types that set a decode pair, so its 0, 0
    // shows that SetTextureType also resets the pair; the last row leaves it at 0, 0.
    const struct {
        const char* type;
        const char* folder;
        std::int32_t first, second;
    } cases[] = {{"ETC1to565", "images_ETC1/", 14, 8},
                 {"ETC1to888", "images_ETC1/", 14, 5},
                 {"ETC1", "images_ETC1/", 0, 0},
                 {"ASTC", "images_ASTC/", 0, 0}};
    for (const auto& c : cases) {
        const std::string log = Logged([&] { handler_->SetTextureType(c.type); });
        EXPECT_EQ(c.folder, handler_->ImagesPath());
        EXPECT_EQ(std::string(c.folder) + "envmaps/", handler_->EnvMapsPath());
        EXPECT_EQ(c.first, RHX::GetETC1DecodeTarget().first);
        EXPECT_EQ(c.second, RHX::GetETC1DecodeTarget().second);
        // The log is compared with the type the handler stored, not with the name passed in.
        EXPECT_NE(std::string::npos, log.find("Texture type=" + handler_->m_textureType));
    }
}

TEST_F(RhxMaterial, ImagesByName)
{
    WritePicture("scene/images_ETC1/p.png");
    // The data path comes before the images folder: scene/, images_ETC1/ and p.png make the path
    // of the picture written above.
    handler_->m_dataPath = "scene/";
    handler_->SetTextureType("ETC1");
    // The name "-" asks for no picture and gives null.
    EXPECT_EQ(nullptr, handler_->LoadImageByName("-"));
    RHX::Image2D* image = handler_->LoadImageByName("p.png");
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(2u, image->m_width);
    EXPECT_EQ(image, handler_->LoadImageByName("p.png"));
    const std::string log = Logged([&] { handler_->LoadImageByName("q.png"); });
    EXPECT_NE(std::string::npos, log.find("!warning: cant read texture: scene/images_ETC1/q.png"));
    // The repeated request for p.png gave the same pointer and must not add a second entry.
    EXPECT_EQ(2u, handler_->m_images.size());
    for (RHX::Image2D* i : handler_->m_images) // the handler does not own them
        delete i;
}

TEST_F(RhxMaterial, CommitAndUnusedArrays)
{
    WritePicture("images_/c.png");
    Write("materials/m", "lightmap c.png 1 1 1 1\n");
    RHX::Material* m = handler_->GetMaterial("m");
    m->CommitTextures(); // the ray-tracing textures answer -1 and keep their picture
    ASSERT_NE(nullptr, m->textures[1]);
    EXPECT_NE(nullptr, m->textures[1]->m_image);

    RHX::Mesh3 geometry("g");
    // These arrays are the second texture coordinates, the normals and the tangents; three entries
    // each are enough to see which ones are emptied.
    geometry.m_texcoords[1].resize(3);
    geometry.m_vertexVectors[1].resize(3);
    geometry.m_vertexVectors[2].resize(3);
    RHX::Mesh node;
    node.m_mesh = &geometry;
    node.ReleaseUnusedArrays(); // no material: unchanged
    EXPECT_EQ(3u, geometry.m_vertexVectors[1].size());
    node.SetMaterials(m, m);
    node.ReleaseUnusedArrays();
    // m has a texture in slot 1, the light map, which needs the second coordinates. It has no
    // normal texture, and the normals and tangents are expected to go.
    EXPECT_EQ(3u, geometry.m_texcoords[1].size()); // light map present
    EXPECT_TRUE(geometry.m_vertexVectors[1].empty());
    EXPECT_TRUE(geometry.m_vertexVectors[2].empty());
}

// ---- asset-name rules

TEST_F(RhxMaterial, AssetRules)
{
    // The members stand in the order of the braces in the table. Empty braces mean a zero fresnel
    // or no defines.
    struct Expect {
        const char* name;
        std::int32_t version;
        std::int32_t type;
        bool transparent, late;
        float exponent, specular, reflect;
        RHX::Vector3D fresnel;
        std::set<std::string> defines;
    };
    // Rules add up along a name. robot_Armor alone gives exponent 256, specular 128 and reflection
    // 0.7; with _mat_specular2 behind it the specular becomes 8 and the reflection 1, while the
    // fresnel of the armour rule stays. Upper and lower case count, as ROBOT_ARMOR matches
    // nothing. The version counts too: shadow_mat_trash1 is alpha tested at 1 but transparent and
    // drawn late at 3.
    const Expect cases[] = {
        {"robot_Armor_mat_specular2",
         1,
         0,
         false,
         false,
         256,
         8,
         1.0f,
         {6, 10, 1},
         {"STIPPLE", "TRANSITION_EFFECT", "FRESNEL"}},
        {"big_heli_glass", 1, 16, true, false, 1024, 4, 0.25f, {}, {"TRANSPARENCY"}},
        {"jungle_waterfall_a", 1, 2, true, false, 512, 1, 0.7f, {}, {"TRANSPARENCY"}},
        {"ROBOT_ARMOR", 1, 0, false, false, 1, 0, 0, {}, {}},
        {"robot_Armor", 1, 0, false, false, 256, 128, 0.7f, {6, 10, 1}, {"FRESNEL"}},
        {"shadow_mat_trash1", 1, 0, false, false, 1, 0, 0, {}, {"ALPHA_TEST"}},
        {"shadow_mat_trash1", 3, 16, true, true, 1024, 4, 0, {}, {"TRANSPARENCY"}},
        {"decal_01", 1, 14, false, false, 1, 0, 0, {}, {}},
        {"decal_01", 2, 14, false, true, 1, 0, 0, {}, {}},
        {"nothing_here", 4, 0, false, false, 1, 0, 0, {}, {}},
        {"nothing_alphatest", 4, 0, false, false, 1, 0, 0, {}, {"ALPHA_TEST"}},
        {"torch", 0, 5, true, false, 1, 0, 0, {}, {"AALIGNED", "DEP_TEXTURING"}},
        {"glow", 1, 5, true, false, 1, 0, 0, {}, {}},
        {"lens_flare", 2, 5, true, false, 1, 0, 0, {}, {}},
        {"foliage_mat", 1, 1, false, false, 1, 0, 0, {}, {"ALPHA_TEST", "FOG", "MASK"}},
        {"armor_shield", 1, 0, false, false, 64, 2, 0.1f, {}, {}},
        {"warden_plating", 1, 0, false, false, 12, 3, 0.85f, {}, {}},
        {"plaza_pond", 1, 2, true, false, 64, 10, 0.5f, {}, {"ANIMATE_NORMAL", "TRANSPARENCY"}},
        {"car_xray_red_mat", 1, 17, true, false, 1, 0, 0.5f, {}, {"XRAY"}},
        {"sky_specular", 1, 1, false, false, 256, 8, 1.0f, {}, {}},
    };
    for (const Expect& c : cases) {
        handler_->m_version = c.version;
        // The material is built from its name alone, with no files, so the values checked come
        // from its defaults and the rules.
        RHX::Material m(c.name);
        handler_->ApplyAssetRules(&m);
        // The version is part of the message because shadow_mat_trash1 and decal_01 each appear
        // with two versions.
        EXPECT_EQ(c.type, m.type) << c.name << " v" << c.version;
        EXPECT_EQ(c.transparent, m.is_transparent) << c.name;
        EXPECT_EQ(c.late, m.draw_late) << c.name << " v" << c.version;
        EXPECT_FLOAT_EQ(c.exponent, m.specular_exponent) << c.name;
        EXPECT_FLOAT_EQ(c.specular, m.specular_intensity) << c.name;
        EXPECT_FLOAT_EQ(c.reflect, m.reflect_intensity) << c.name;
        // x is the component that decides about the FRESNEL define, as the material set up in code
        // below shows.
        EXPECT_FLOAT_EQ(c.fresnel.x, m.fresnel.x) << c.name;
        EXPECT_EQ(c.defines, m.engine_defines) << c.name;
    }
    // A positive fresnel set in code gets "FRESNEL"; null is ignored.
    RHX::Material coded("coded");
    coded.fresnel.x = 0.5f;
    handler_->ApplyAssetRules(&coded);
    EXPECT_EQ(std::set<std::string>{"FRESNEL"}, coded.engine_defines);
    handler_->ApplyAssetRules(nullptr);
}

} // namespace
