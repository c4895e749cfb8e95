// The korrad scene generator: two runs write the same bytes, and every file
// reads with the engine's own parsers as the description says (rooms,
// actors, cube links, portals, environment maps and colours, settings,
// light and emitter files, meshes, key trees), and every material loads
// from its files with its picture.

#include <korrad_scene.h>

#include <ocl_pathtracer/scene/cl_rhx_scene.h>
#include <ocl_pathtracer/scene/scene_file_names.h>
#include <ocl_pathtracer/scene/scene_load.h>

#include "world/rhx_emitter_file.h"
#include <rhx/rhx_io.h>
#include <rhx/rhx_keytree.h>
#include <rhx/rhx_material.h>
#include <rhx/rhx_meshfile.h>
#include "scene/rhx_scene_lines.h"
#include "scene/rhx_scene_map_lines.h"
#include "scene/rhx_scene_xml.h"

#include <qcltest/tempdir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

// Keys are paths relative to root, so trees in two different temporary folders can be compared
// name by name. The map sorts them, which matters because the directory iterator gives its entries
// in no specified order. Folders themselves leave no entry.
std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = qcltest::readFile(entry.path().string());
    }
    return files;
}

// The scene is written once for the whole suite and shared by its tests, so a test must only read
// below dir_. A test that changed a file there would make the others depend on the order they run
// in.
class KorradFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Assigned before the scene is written: a failing assertion below returns from this
        // function, and TearDownTestSuite still has the folder to delete.
        dir_ = new qcltest::TempDir("korradgen");
        std::string error;
        ASSERT_TRUE(korrad::WriteScene(dir_->path(), error)) << error;
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Read(const std::string& relative)
    {
        return qcltest::readFile(dir_->path() + "/" + relative);
    }
    // Static because GoogleTest builds a new fixture object for each test, while the folder has to
    // outlive them all.
    static qcltest::TempDir* dir_;
};

qcltest::TempDir* KorradFiles::dir_ = nullptr;

// Checks that m moves by p and nothing else, with the translation in elements 12 to 14. The
// comparison is exact, so a coordinate has to survive being written as text and parsed again
// without rounding.
void ExpectTranslation(const RHX::Matrix4x4& m, const RHX::Vector3D& p, const std::string& what)
{
    EXPECT_EQ(p.x, m[12]) << what;
    EXPECT_EQ(p.y, m[13]) << what;
    EXPECT_EQ(p.z, m[14]) << what;
    // The diagonal of a pure translation is all ones. A scale of 2 on one axis would make the
    // product 2, and a quarter turn about an axis would make it 0.
    EXPECT_EQ(1.0f, m[0] * m[5] * m[10] * m[15]) << what;
}

TEST_F(KorradFiles, TwoRunsWriteTheSameBytes)
{
    // Both folders exist at the same time and so have different paths; an output that contained
    // its own folder's path would differ here too.
    qcltest::TempDir again("korradgen");
    std::string error;
    ASSERT_TRUE(korrad::WriteScene(again.path(), error)) << error;
    const auto first = Tree(dir_->path());
    const auto second = Tree(again.path());
    // With equal sizes, finding each name of the first tree in the second proves that both hold
    // the same names. The loop alone would miss an extra file in the second.
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [name, bytes] : first) {
        ASSERT_TRUE(second.count(name)) << name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not the
        // contents of both files.
        EXPECT_TRUE(bytes == second.at(name)) << name;
    }
    // Two empty trees would also be equal, so one file that has to exist is looked up.
    EXPECT_TRUE(first.count(qx::rt::kSceneFileName));
}

TEST_F(KorradFiles, RoomsPortalsAndMapsReadAsDescribed)
{
    const std::vector<RHX::RoomLine> rooms = RHX::ParseRoomsFile(Read("rooms.txt"), false);
    const std::vector<korrad::RoomMesh>& expected = korrad::RoomMeshes();
    // The loop indexes both lists with i, so the sizes must agree first. Lines must also come in
    // the order of RoomMeshes().
    ASSERT_EQ(expected.size(), rooms.size());
    std::vector<std::string> roomNames;
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        EXPECT_EQ(expected[i].node, rooms[i].node);
        EXPECT_EQ(expected[i].room, rooms[i].room);
        EXPECT_EQ(expected[i].geometry, rooms[i].geometry);
        EXPECT_EQ(expected[i].material, rooms[i].material);
        ExpectTranslation(rooms[i].local, expected[i].position, rooms[i].node);
        // Gathers each xRoom name once, at its first appearance, since several meshes can share a
        // room. The list below therefore checks the order of the rooms as well as their names.
        if (rooms[i].room.find("xRoom") != std::string::npos &&
            std::find(roomNames.begin(), roomNames.end(), rooms[i].room) == roomNames.end())
            roomNames.push_back(rooms[i].room);
        EXPECT_TRUE(fs::is_regular_file(dir_->path() + "/meshes/" + rooms[i].geometry)) << rooms[i].geometry;
    }
    EXPECT_EQ(
        (std::vector<std::string>{"xRoom_01", "xRoom_02", "xRoom_03", "xRoom_04", "xRoom_05", "xRoom_06"}),
        roomNames);
    const auto count = [&](auto pred) { return std::count_if(rooms.begin(), rooms.end(), pred); };
    // Counts lines, not distinct rooms: two meshes in one sky room give 2 as well.
    EXPECT_EQ(2, count([](const RHX::RoomLine& r) { return r.room.find("xSky") != std::string::npos; }));
    EXPECT_EQ(1, count([](const RHX::RoomLine& r) { return r.geometry.find("decal") != std::string::npos; }));
    EXPECT_EQ(
        1, count([](const RHX::RoomLine& r) { return r.geometry.find("vollight1") != std::string::npos; }));

    const auto portals = RHX::ParsePortalsFile(Read("portals.txt"));
    EXPECT_TRUE(portals.shortLines.Empty());
    // One record holds one point, so four records with the same portal name are the four points of
    // a single portal.
    ASSERT_EQ(4u, portals.records.size());
    for (const RHX::PortalPointLine& p : portals.records) {
        EXPECT_EQ("xPortal1", p.portal);
        EXPECT_EQ(20.0f, p.point.x); // the wall between xRoom_02 and xRoom_03
    }

    const auto maps = RHX::ParseEnvMapsFile(Read("envmaps.txt"));
    const auto colours = RHX::ParseCubeMapColorsFile(Read("cubemap_colors.txt"));
    const auto links = RHX::ParseCubeLinksFile(Read("cubelinks.txt"));
    const std::vector<korrad::EnvMap>& envMaps = korrad::EnvMaps();
    // The three files are matched by position: record i of each must belong to envMaps[i]. All
    // sizes are asserted before the loop indexes them.
    ASSERT_EQ(envMaps.size(), maps.records.size());
    ASSERT_EQ(envMaps.size(), colours.records.size());
    ASSERT_EQ(envMaps.size(), links.size());
    for (std::size_t i = 0; i < envMaps.size(); ++i) {
        EXPECT_EQ(envMaps[i].name, maps.records[i].name);
        EXPECT_EQ(envMaps[i].position.x, maps.records[i].position.x);
        EXPECT_EQ(envMaps[i].position.y, maps.records[i].position.y);
        EXPECT_EQ(envMaps[i].name, colours.records[i].name);
        EXPECT_EQ(envMaps[i].colours[5].y, colours.records[i].colours[5].y);
        EXPECT_EQ(envMaps[i].name, links[i].envMap);
        EXPECT_EQ(envMaps[i].linkedNode, links[i].node);
    }
}

TEST_F(KorradFiles, ActorsAndTheirFilesReadAsDescribed)
{
    const std::vector<RHX::ActorFileLine> lines = RHX::ParseActorsFile(Read("actors.txt"), false);
    // Cursor into the flat list of lines, where an actor line is followed by the lines of its
    // nodes. An actor with two nodes moves it on by three.
    std::size_t at = 0;
    for (const korrad::ActorDef& actor : korrad::Actors()) {
        ASSERT_LT(at, lines.size());
        EXPECT_TRUE(lines[at].actor);
        EXPECT_EQ(actor.name, lines[at++].name);
        for (const korrad::ActorNode& node : actor.nodes) {
            ASSERT_LT(at, lines.size());
            const RHX::ActorFileLine& line = lines[at++];
            EXPECT_FALSE(line.actor);
            EXPECT_EQ(node.name, line.name);
            EXPECT_EQ(node.parent, line.parent);
            EXPECT_EQ(node.file, line.file);
            EXPECT_EQ(node.material, line.material);
            ExpectTranslation(line.local, node.offset, node.name);
            // The equality works both ways: a tracked node needs both files, and an untracked node
            // must have neither.
            for (const char* track : {"_position_track", "_orientation_track"})
                EXPECT_EQ(node.tracked, fs::exists(dir_->path() + "/animations/" + node.name + track))
                    << node.name;
        }
    }
    // The cursor has to end exactly at the last line; a larger size means lines that no described
    // actor accounts for.
    EXPECT_EQ(lines.size(), at);
    EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [](const RHX::ActorFileLine& l) {
                  return l.actor && l.name == "xActor_korrad_decals";
              }));

    const RHX::LightSettings lamp = RHX::ParseLightFile(Read("lights/korrad_lamp"));
    EXPECT_TRUE(lamp.hasGlow && lamp.glow);
    const std::vector<RHX::EmitterSetting> steam = RHX::ParseEmitterFile(Read("emitters/korrad_steam"));
    // The emitter's rate track is a reference by file name, so the entry counts only if that file
    // exists among the animations.
    EXPECT_NE(steam.end(), std::find_if(steam.begin(), steam.end(), [](const RHX::EmitterSetting& s) {
                  return s.key == RHX::EmitterSetting::kRateTrack &&
                         fs::exists(dir_->path() + "/animations/" + s.word);
              }));

    RHX::SceneSettings settings;
    std::string error;
    ASSERT_TRUE(RHX::ParseSceneSettings(Read(qx::rt::kSceneFileName), settings, error)) << error;
    // Settings are kept as text, so the value must match character for character; "56000.0" would
    // not do.
    EXPECT_NE(settings.end(), std::find(settings.begin(), settings.end(),
                                        std::pair<std::string, std::string>("play_time", "56000")));
}

TEST_F(KorradFiles, MeshesAndTracksReadWhole)
{
    std::size_t meshes = 0, tracks = 0;
    // The walk is recursive, so the meshes in the lod folder are parsed and counted too.
    for (const auto& entry : fs::recursive_directory_iterator(dir_->path() + "/meshes")) {
        if (!entry.is_regular_file())
            continue;
        ++meshes;
        const std::vector<std::uint8_t> bytes = qcltest::readBytes(entry.path().string());
        RHX::MeshFileRecord record;
        std::string error;
        // Stops at the first mesh that does not parse, so the checks below never look at a
        // half-filled record.
        ASSERT_TRUE(RHX::ParseMeshFile(bytes.data(), bytes.size(), record, error))
            << entry.path() << ": " << error;
        EXPECT_GT(record.indices.size(), 0u);
        if (record.skinned) {
            // The comparison includes the order of the joints, not just their names.
            EXPECT_EQ(korrad::SkinJoints(), record.jointNames);
            EXPECT_LE(record.jointNames.size(), 32u);
        }
    }
    for (const std::string& lod : korrad::LodGeometries())
        EXPECT_TRUE(fs::is_regular_file(dir_->path() + "/meshes/lod/" + lod)) << lod;
    // A lower bound, so the scene can gain meshes without a change here, while an almost empty
    // folder still fails.
    EXPECT_GE(meshes, 12u);

    // Not recursive, unlike the mesh walk: each entry directly in this folder has to be a key tree
    // file.
    for (const auto& entry : fs::directory_iterator(dir_->path() + "/animations")) {
        ++tracks;
        const std::vector<std::uint8_t> bytes = qcltest::readBytes(entry.path().string());
        std::size_t used = 0;
        std::string error;
        EXPECT_NE(nullptr, RHX::ParseKeyTree(bytes.data(), bytes.size(), used, error))
            << entry.path() << error;
        // The parser reports how many bytes it consumed. Equality shows that nothing follows the
        // tree, which a successful parse alone would not.
        EXPECT_EQ(bytes.size(), used) << entry.path();
    }
    // Camera 0 needs cam0_position_track, cam0_orientation_track and cam0Shape_fov_track; the last
    // has no underscore after the number.
    for (int camera = 0; camera < korrad::kCameras; ++camera)
        for (const char* kind : {"_position_track", "_orientation_track", "Shape_fov_track"})
            EXPECT_TRUE(fs::exists(dir_->path() + "/animations/cam" + std::to_string(camera) + kind));
    EXPECT_GE(tracks, 22u);
}

TEST_F(KorradFiles, MaterialsLoadFromTheirFilesWithTheirPictures)
{
    {
        qx::rt::SceneLoad load(dir_->path(), true);
        qx::CLRHXSceneHandler& handler = load.handler();
        ::testing::internal::CaptureStderr();
        // Standard error is already being captured here, so the log checked at the end covers
        // these loads as well as the unlisted one.
        for (const korrad::MaterialDef& def : korrad::Materials()) {
            RHX::Material* m = handler.GetMaterial(def.name.c_str());
            ASSERT_NE(nullptr, m);
            EXPECT_EQ(def.name, m->GetName());
            EXPECT_EQ(def.occluder, m->is_occluder) << def.name;
            EXPECT_NE(nullptr, m->textures[0]) << def.name;
        }
        // A name without a material still yields an object: it carries the requested name, and the
        // replacement shows only in the log. The log is fetched after this call so that it
        // includes that message.
        RHX::Material* unlisted = handler.GetMaterial(korrad::kUnlistedMaterial);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(korrad::kUnlistedMaterial, unlisted->GetName());
        EXPECT_NE(std::string::npos, log.find(std::string("Material ") + korrad::kUnlistedMaterial +
                                              " not found, replacing with missing_mat!"));
        // These two messages must be absent from the whole captured log, so a complaint about any
        // of the listed materials fails the test even if its checks in the loop passed.
        EXPECT_EQ(std::string::npos, log.find("Can not read texture"));
        EXPECT_EQ(std::string::npos, log.find("Error in material"));
    }
}

} // namespace
