// The korrad scene end to end: writable copies of the data build's scene
// folder (or a fresh generator run) loaded as the ray-tracing test loads
// them, compared with the generator's description: rooms and their links,
// sky meshes, occluders, actors, materials, shared geometries, the camera
// path and the skinned pose; the caches a load writes and a second load
// reads; the same values under a German locale; textures on; the scene
// without its portal.

#include "file_times.h"

#include <korrad_scene.h>
#include <ocl_pathtracer/scene/scene_load.h>

#include <rhx/rhx_actor.h>
#include <rhx/rhx_material.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_room.h>

#include <qcltest/tempdir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <locale>
#include <set>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// Gives each test a private copy of the built scene folder, since a load may write caches into it
// and one test overwrites portals.txt. The copy is removed with the fixture.
class KorradLoad : public ::testing::Test {
protected:
    KorradLoad() : copy_("korrad_load")
    {
        // Copies the contents into the temporary folder that copy_ has already created. A failed
        // copy throws, so the test does not run on half a scene.
        fs::copy(KORRAD_SCENE_DIR, copy_.path(), fs::copy_options::recursive);
    }
    const std::string& Folder() const { return copy_.path(); }

    qcltest::TempDir copy_;
};

// Keeps the order of the meshes, so comparing two results checks their sequence as well as their
// names.
std::vector<std::string> NamesOf(const std::vector<RHX::Mesh*>& meshes)
{
    std::vector<std::string> names;
    for (const RHX::Mesh* m : meshes)
        names.push_back(m->GetName());
    return names;
}

// Whether a mesh occludes is decided by its material, not by its room. A material missing from the
// generator's list counts as no occluder.
bool IsOccluder(const korrad::RoomMesh& m)
{
    for (const korrad::MaterialDef& def : korrad::Materials())
        if (def.name == m.material)
            return def.occluder;
    return false;
}

// Finds a geometry by its path without extension: "lod/korrad_floor" is looked up as
// "meshes/lod/korrad_floor". Returns null if none matches, which callers must check.
const RHX::Mesh3* Geometry(const RHX::SceneHandler& h, const std::string& file)
{
    for (const RHX::Mesh3* g : h.m_geometries)
        if (g->m_name == "meshes/" + file)
            return g;
    return nullptr;
}

// Compares the 16 elements one by one with an absolute tolerance of 1e-4, because the two sides
// compute their matrices separately and may round differently.
void ExpectNear(const RHX::Matrix4x4& expected, const RHX::Matrix4x4& actual, const std::string& what)
{
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(expected[k], actual[k], 1e-4) << what << " element " << k;
}

TEST_F(KorradLoad, TheSceneIsWhatTheGeneratorWrote)
{
    qx::rt::SceneLoad load(Folder());
    ASSERT_EQ(0u, load.run());
    const qx::CLRHXSceneHandler& h = load.handler();

    // Rooms in order of first mention with their meshes in file order.
    std::vector<std::string> rooms;
    std::vector<std::string> sky, occluders;
    // The order of the tests matters: an occluder is taken out first even if its room is a sky
    // room, then sky meshes, and what is left adds its room at first mention. A room that holds
    // only occluders is therefore not expected among the loaded rooms.
    for (const korrad::RoomMesh& m : korrad::RoomMeshes()) {
        if (IsOccluder(m))
            occluders.push_back(m.node);
        else if (m.room.find("xSky") != std::string::npos)
            sky.push_back(m.node);
        else if (std::find(rooms.begin(), rooms.end(), m.room) == rooms.end())
            rooms.push_back(m.room);
    }
    // Stops the test on a mismatch, because the loop below indexes the loaded rooms with the
    // expected count.
    ASSERT_EQ(rooms.size(), h.m_rooms.size());
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        const RHX::XRoom& room = *h.m_rooms[i];
        EXPECT_EQ(rooms[i], room.GetName());
        EXPECT_EQ(std::int32_t(i), room.m_index);
        std::vector<std::string> expected;
        // Repeats the filter for one room. Sky meshes need no test here, since no name in rooms
        // came from a sky mesh.
        for (const korrad::RoomMesh& m : korrad::RoomMeshes())
            if (m.room == rooms[i] && !IsOccluder(m))
                expected.push_back(m.node);
        EXPECT_EQ(expected, NamesOf(room.m_meshes)) << rooms[i];
        for (const RHX::Mesh* mesh : room.m_meshes)
            EXPECT_NE(nullptr, mesh->m_mesh) << mesh->GetName();
    }
    EXPECT_EQ(sky, NamesOf(h.m_skyMeshes));
    EXPECT_EQ(occluders, NamesOf(h.m_occluders));
    for (const RHX::Mesh* mesh : h.m_skyMeshes)
        EXPECT_NE(nullptr, mesh->m_mesh) << mesh->GetName();

    // Links: five connections, one through xPortal1, 21 sights.
    ASSERT_EQ(5u, h.m_roomConnections.size());
    std::size_t throughPortal = 0, sights = 0;
    for (const RHX::XRoomConnection* c : h.m_roomConnections) {
        if (c->m_portal) {
            ++throughPortal;
            EXPECT_EQ("xPortal1", c->m_portal->m_name);
            EXPECT_EQ("xRoom_03", c->m_portal->m_frontRoom->GetName());
        }
    }
    // Counts ordered pairs, so two rooms that see each other add two. The expected 21 is odd, so
    // at least one pair sees in one direction only.
    for (std::size_t a = 0; a < h.m_rooms.size(); ++a)
        for (std::size_t b = 0; b < h.m_rooms.size(); ++b)
            sights += a != b && h.m_roomVisibility[a][b] ? 1 : 0;
    EXPECT_EQ(1u, throughPortal);
    EXPECT_EQ(21u, sights);

    // Actors with their nodes; every mesh node has a geometry.
    ASSERT_EQ(korrad::Actors().size(), h.m_actors.size());
    for (std::size_t i = 0; i < h.m_actors.size(); ++i) {
        const korrad::ActorDef& def = korrad::Actors()[i];
        RHX::Actor& actor = *h.m_actors[i];
        EXPECT_EQ(def.name, actor.GetName());
        ASSERT_NE(nullptr, actor.m_root);
        for (const korrad::ActorNode& node : def.nodes) {
            RHX::Node* found = actor.m_root->FindNode(node.name);
            ASSERT_NE(nullptr, found) << node.name;
            // A korrad scene's emitters are of type EMITTER.
            const RHX::ObjectType type = node.kind == "light"     ? RHX::LIGHT
                                         : node.kind == "emitter" ? RHX::EMITTER
                                         : node.kind == "_"       ? RHX::NODE
                                                                  : RHX::MESH;
            EXPECT_EQ(type, found->GetType()) << node.name;
        }
        for (RHX::Node* node : actor.m_meshes) {
            const RHX::Mesh3* geometry = static_cast<RHX::Mesh*>(node)->m_mesh;
            ASSERT_NE(nullptr, geometry) << node->GetName();
            // Joint indices mark a skinned geometry; rigid ones skip the joint checks.
            if (!geometry->m_jointIndices.empty()) {
                EXPECT_LE(geometry->m_joints.size(), 32u);
                std::vector<std::string> joints;
                // A joint that was not resolved becomes an empty name, so it shows up as a
                // difference in the list instead of being dereferenced.
                for (const RHX::Node* joint : geometry->m_joints)
                    joints.push_back(joint ? joint->GetName() : "");
                EXPECT_EQ(korrad::SkinJoints(), joints);
            }
        }
    }
    // These actors are addressed by their position in korrad::Actors(), so a change of order there
    // must be followed here.
    EXPECT_EQ(1u, h.m_actors[1]->m_lights.size());
    EXPECT_EQ(1u, h.m_actors[1]->m_emitters.size());
    EXPECT_FALSE(h.m_actors[2]->m_flag); // the decals actor's name rule

    // Materials by name; geometries shared by file.
    std::set<std::string> materials;
    for (const RHX::Material* m : h.m_materials)
        materials.insert(m->GetName());
    // Checks one direction only: the handler may hold further materials that no room mesh uses.
    for (const korrad::RoomMesh& m : korrad::RoomMeshes())
        EXPECT_TRUE(materials.count(m.material)) << m.material;
    // The number of references each geometry should have when meshes that name the same file share
    // one object. Loading a file twice would split the count over two objects and miss it.
    const struct {
        const char* file;
        int references;
    } shared[] = {{"korrad_floor", 6}, {"lod/korrad_floor", 6}, {"korrad_pillar", 6}, {"korrad_box", 2}};
    for (const auto& s : shared) {
        const RHX::Mesh3* g = Geometry(h, s.file);
        ASSERT_NE(nullptr, g) << s.file;
        EXPECT_EQ(s.references, g->m_refCount) << s.file;
    }
    for (const std::string& lod : korrad::LodGeometries())
        EXPECT_NE(nullptr, Geometry(h, "lod/" + lod)) << lod;

    // Environment maps with colours, linked to their nodes.
    ASSERT_EQ(korrad::EnvMaps().size(), h.m_envMaps.size());
    // Samples one coordinate and one colour component per map. The comparison is exact, so the
    // value must survive the way through the text unchanged.
    for (std::size_t e = 0; e < h.m_envMaps.size(); ++e) {
        const korrad::EnvMap& def = korrad::EnvMaps()[e];
        EXPECT_EQ(def.name, h.m_envMaps[e].name);
        EXPECT_EQ(def.position.x, h.m_envMaps[e].position.x);
        EXPECT_EQ(def.colours[3].y, h.m_envMaps[e].colours[3].y);
    }
}

// Compares the animated camera with the generator's own pose. The times lie on both sides of the
// switches at 20000 and 40000, where an error of one step would pick the wrong camera.
TEST_F(KorradLoad, TheCameraFollowsTheGeneratorsPath)
{
    qx::rt::SceneLoad load(Folder());
    ASSERT_EQ(0u, load.run());
    for (const std::uint32_t t : {0u, 19999u, 20000u, 26000u, 39999u, 40000u, 55999u}) {
        RHX::Matrix4x4 matrix;
        float fov = 0.0f;
        RHX::Vector3D focus;
        // The call needs the focus as an output, but the test does not compare it.
        load.handler().AnimateCamera(t, matrix, fov, focus);
        const korrad::CameraPose pose = korrad::CameraAt(korrad::ActiveCameraAt(t), t);
        ExpectNear(korrad::CameraMatrix(pose), matrix, "camera at " + std::to_string(t));
        EXPECT_NEAR(pose.fov, fov, 1e-4) << t;
    }
    // Pins the generator's own schedule. If the switches moved, the times above would no longer
    // straddle them and the loop could pass without testing a switch.
    EXPECT_EQ(0, korrad::ActiveCameraAt(19999));
    EXPECT_EQ(1, korrad::ActiveCameraAt(20000));
    EXPECT_EQ(0, korrad::ActiveCameraAt(40000));
}

TEST_F(KorradLoad, JointMatricesFollowTheGeneratorsPose)
{
    qx::rt::SceneLoad load(Folder());
    ASSERT_EQ(0u, load.run());
    const std::uint32_t t = 26000;
    RHX::Mesh3* skinned = nullptr;
    for (RHX::Actor* actor : load.handler().m_actors) {
        // Each actor is animated from its root to the same time, so its joint nodes stand in their
        // pose at t before any joint matrix is computed.
        RHX::AnimationFrame frame{RHX::Matrix4x4(), std::int32_t(t)};
        RHX::Node::Animate(actor->m_root, false, frame);
        for (RHX::Node* node : actor->m_meshes)
            if (!static_cast<RHX::Mesh*>(node)->m_mesh->m_jointIndices.empty())
                skinned = static_cast<RHX::Mesh*>(node)->m_mesh;
    }
    ASSERT_NE(nullptr, skinned);
    // Must follow the animation above, because the joint matrices are expected to match the world
    // matrices at t.
    skinned->UpdateJointMatrices();
    ASSERT_EQ(korrad::SkinJoints().size(), skinned->m_joints.size());
    for (std::size_t k = 0; k < skinned->m_joints.size(); ++k) {
        const std::string& name = skinned->m_joints[k]->GetName();
        // The product is base times world; matrix multiplication does not commute, so the order is
        // part of what is checked. Index k pairs each joint with its matrix.
        ExpectNear(korrad::JointBase(name) * korrad::JointWorldAt(name, t), skinned->m_jointMatrices[k],
                   name);
    }
}

TEST_F(KorradLoad, AFirstLoadWritesTheCachesAndASecondReadsThem)
{
    // Generates a new scene instead of using the fixture's copy, which may already contain caches
    // from the data build.
    qcltest::TempDir fresh("korrad_fresh");
    std::string error;
    ASSERT_TRUE(korrad::WriteScene(fresh.path(), error)) << error;
    const auto written = korradtest::FileTimes(fresh.path());
    {
        qx::rt::SceneLoad load(fresh.path());
        ASSERT_EQ(0u, load.run());
    }
    const auto cached = korradtest::FileTimes(fresh.path());
    std::size_t caches = 0;
    for (const auto& [name, time] : cached)
        caches += fs::path(name).extension() == ".lod" ? 1 : 0;
    // Holds only if the load added nothing but .lod files and the generator wrote none itself:
    // with 40 files written and 9 caches found, 49 must be there.
    EXPECT_EQ(written.size() + caches, cached.size());
    EXPECT_GE(caches, 1u + korrad::LodGeometries().size());
    EXPECT_TRUE(fs::exists(fresh.path() + "/meshes/korrad_floor.lod"));
    {
        qx::rt::SceneLoad load(fresh.path());
        ASSERT_EQ(0u, load.run());
    }
    // Compares names and modification times, so a cache that was rewritten with the same content
    // would also be noticed.
    EXPECT_TRUE(cached == korradtest::FileTimes(fresh.path()));
}

TEST_F(KorradLoad, AGermanLocaleReadsTheSameValues)
{
    // Loads the scene anew on each call, so the text is parsed under the locale then in force. A
    // failed load is reported with EXPECT because ASSERT returns without a value and cannot be
    // used in a lambda that returns one.
    const auto sample = [this] {
        qx::rt::SceneLoad load(Folder());
        EXPECT_EQ(0u, load.run());
        std::vector<float> values;
        for (const RHX::XRoom* room : load.handler().m_rooms)
            values.insert(values.end(),
                          {room->m_box.m_minimum.x, room->m_box.m_maximum.y, room->m_box.m_maximum.z});
        for (const RHX::CubeEnvMapDescriptor& map : load.handler().m_envMaps)
            values.insert(values.end(), {map.position.y, map.colours[1].x, map.colours[5].z});
        for (const std::uint32_t t : {0u, 26000u, 55999u}) {
            RHX::Matrix4x4 matrix;
            float fov = 0.0f;
            RHX::Vector3D focus;
            load.handler().AnimateCamera(t, matrix, fov, focus);
            values.insert(values.end(), matrix.m, matrix.m + 16);
            values.push_back(fov);
        }
        // Must stay the last value, as the final check of the test reads it through back().
        values.push_back(load.handler().m_backgroundColor.y);
        return values;
    };
    const std::vector<float> classic = sample();
    // German writes a decimal comma, so a locale-dependent parser would stop at the point and read
    // 0.5 as 0. This call switches the C functions; the C++ global locale below governs newly
    // created streams.
    ASSERT_NE(nullptr, std::setlocale(LC_ALL, "de_DE.UTF-8"))
        << "the de_DE.UTF-8 locale is needed (locales-all)";
    const std::locale saved = std::locale::global(std::locale("de_DE.UTF-8"));
    const std::vector<float> german = sample();
    // Both locales are set back before the comparisons, so the tests that follow in this process
    // do not run under the German one.
    std::locale::global(saved);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(classic, german);
    // Guards against a comparison that agrees only because the background colour was read as zero
    // both times.
    EXPECT_NE(0.0f, classic.back());
}

// The second constructor argument turns texture loading on, which the other tests leave at its
// default.
TEST_F(KorradLoad, WithTexturesEveryMaterialGetsItsPicture)
{
    qx::rt::SceneLoad load(Folder(), true);
    ASSERT_EQ(0u, load.run());
    // Collects distinct pictures, so two materials with the same picture count once and the
    // texture count below need not reach the number of materials.
    std::set<std::string> named;
    for (const korrad::MaterialDef& def : korrad::Materials()) {
        for (const RHX::Material* m : load.handler().m_materials) {
            if (m->GetName() != def.name)
                continue;
            EXPECT_NE(nullptr, m->textures[0]) << def.name;
            named.insert(def.picture);
        }
    }
    // A definition without a loaded material of that name is passed over in the loop, so this
    // minimum keeps the test from succeeding with hardly any match.
    EXPECT_GE(named.size(), 6u);
    EXPECT_GE(load.handler().m_textures.size(), named.size());
}

TEST_F(KorradLoad, WithoutItsPortalTheLoadFails)
{
    // Replaces the file with a single line for xPortal2, so xPortal1 is no longer defined. The
    // temporary stream is closed at the end of the statement, which puts the text on disk before
    // the load reads it.
    std::ofstream(Folder() + "/portals.txt", std::ios::trunc) << "pt0 xPortal2 20 0.5 3\n";
    qx::rt::SceneLoad load(Folder());
    try {
        load.run();
        // Reached when run() returns at all, whatever its result: the missing portal must end in
        // an exception, not in an error code.
        ADD_FAILURE() << "the load went on";
    } catch (const std::runtime_error& e) {
        // The whole message is compared, including the folder, so rewording it in the loader means
        // changing it here too.
        EXPECT_EQ(Folder() + "/portals.txt defines no portal xPortal1", std::string(e.what()));
    }
}

} // namespace
