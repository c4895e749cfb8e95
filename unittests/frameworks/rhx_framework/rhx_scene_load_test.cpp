// The scene handler's readers on scene folders written per test: rooms,
// actors and cube-links files, mesh files shared and refused, emitter and
// light files, and the scene animated at a time. Meshes come from the
// mesh writer, tracks from the engine's own key-tree writer.

#include "rhx_scene_fixture.h"

#include <rhx/rhx_actor.h>
#include "world/rhx_camera2.h"
#include <rhx/rhx_emitter.h>
#include <rhx/rhx_globals.h>
#include <rhx/rhx_mesh.h>
#include <rhx_meshwriter.h>
#include <rhx/rhx_room.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

const char* const kIdentity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";

// An identity matrix moved by (x, y, z), as scene lines write it.
std::string At(float x, float y, float z)
{
    return "1 0 0 0 0 1 0 0 0 0 1 0 " + std::to_string(x) + " " + std::to_string(y) + " " +
           std::to_string(z) + " 1";
}

// Each "$M" becomes the local and the base matrix of an actors line.
std::string WithMatrices(std::string text)
{
    const std::string matrices = std::string(kIdentity) + " " + kIdentity;
    for (std::size_t at = text.find("$M"); at != std::string::npos; at = text.find("$M", at))
        text.replace(at, 2, matrices);
    return text;
}

RHX::MeshFileRecord Triangle(float size = 1.0f)
{
    RHX::MeshFileRecord r;
    r.indices = {0, 1, 2};
    r.positions = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}};
    r.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    r.tangents = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    r.texcoords0 = {{0, 0}, {1, 0}, {0, 1}};
    r.texcoords1 = r.texcoords0;
    return r;
}

// Every vertex bound to the joint named joint.
RHX::MeshFileRecord SkinnedTriangle(const std::string& joint)
{
    RHX::MeshFileRecord r = Triangle();
    r.texcoords1.clear();
    r.skinned = true;
    r.jointNames = {joint};
    r.influenceCounts = {1, 1, 1};
    r.influenceJoints.assign(12, 0);
    r.weights.assign(3, RHX::Vector4D(1, 0, 0, 0));
    return r;
}

class RhxSceneLoad : public rhxtest::SceneFolder {
protected:
    void WriteMesh(const std::string& relative, const RHX::MeshFileRecord& record) const
    {
        const std::vector<unsigned char> bytes = RHX::SerializeMeshFile(record);
        Write(relative, std::string(bytes.begin(), bytes.end()));
    }

    // A track of the given keys (kinds and times set by the caller),
    // written by the engine under "animations/".
    static void WriteTrack(const std::string& name, std::vector<RHX::_key_data> keys)
    {
        RHX::PrepareKeyData(keys);
        RHX::_key_node* root = nullptr;
        RHX::_key_node::Build(root, keys.data(), 0, int(keys.size()));
        RHX::AssetFile out("animations/" + name, 1, 0);
        RHX::_key_node::Save(root, out);
        out.Close();
        delete root;
    }

    static void WriteConstantTrack(const std::string& name, RHX::Vector4D value)
    {
        std::vector<RHX::_key_data> keys(1);
        keys[0].start = value;
        WriteTrack(name, keys);
    }

    // Materials "paint", "paint2" and the occluder "wall".
    void WriteMaterials() const
    {
        for (const char* name : {"paint", "paint2", "wall"})
            Write(std::string("materials/") + name, "");
        Write("materials/wall.cfg", "is_occluder true\n");
    }

    RHX::Actor* FindActor(const std::string& name) const
    {
        for (RHX::Actor* a : handler_->m_actors) {
            if (a->GetName() == name)
                return a;
        }
        return nullptr;
    }

    static std::string Stdout(const std::function<void()>& f)
    {
        ::testing::internal::CaptureStdout();
        f();
        return ::testing::internal::GetCapturedStdout();
    }
};

// ---- rooms

TEST_F(RhxSceneLoad, RoomsFilePlacesNodesByRoomName)
{
    WriteMaterials();
    WriteMesh("meshes/box", Triangle());
    WriteMesh("meshes/big", Triangle(4));
    WriteMesh("meshes/lod/big", Triangle(4));
    Write("rooms.txt", "n1 xRoom2 box paint " + At(0, 0, 0) + "\n" +         //
                           "n2 xRoom2b big paint " + At(10, 0, 0) + "\n" +   //
                           "n3 xSky_dome box paint " + At(0, 0, 0) + "\n" +  //
                           "n4 garden box paint " + At(0, 0, 0) + "\n" +     //
                           "n5 xRoom7 box wall " + At(0, 0, 0) + "\n" +      //
                           "n6 xRoom3 box unknown " + At(0, 5, 0) + "\n" +   //
                           "n7 xRoom2 missing paint " + At(0, 0, 0) + "\n" + //
                           "n8 xRoom2 box paint " + At(0, -3, 0) + "\n");
    std::string log;
    log = Logged([&] { EXPECT_EQ(0u, handler_->LoadRooms()); });

    const std::vector<RHX::XRoom*>& rooms = handler_->m_rooms;
    ASSERT_EQ(3u, rooms.size()); // xRoom7 holds only an occluder, so it is never made
    const char* names[] = {"xRoom2", "xRoom2b", "xRoom3"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(names[i], rooms[i]->GetName());
        EXPECT_EQ(std::int32_t(i), rooms[i]->m_index);
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_EQ(i == j ? 1 : 0, handler_->m_roomVisibility[i][j]) << i << "," << j;
    }
    ASSERT_EQ(2u, rooms[0]->m_meshes.size()); // n1 and n8; n7 has no geometry
    EXPECT_EQ("n1", rooms[0]->m_meshes[0]->GetName());
    EXPECT_EQ("n8", rooms[0]->m_meshes[1]->GetName());
    EXPECT_EQ(rooms[0], rooms[0]->m_meshes[1]->m_room);
    EXPECT_FLOAT_EQ(-3.0f, rooms[0]->m_meshes[1]->m_prevWorldMatrix[13]);
    EXPECT_FLOAT_EQ(-3.0f, rooms[0]->m_box.GetMinimum().y);
    ASSERT_EQ(1u, handler_->m_skyMeshes.size());
    EXPECT_EQ("n3", handler_->m_skyMeshes[0]->GetName());
    ASSERT_EQ(1u, handler_->m_occluders.size());
    EXPECT_EQ("n5", handler_->m_occluders[0]->GetName());
    EXPECT_EQ(nullptr, handler_->m_occluders[0]->m_room);

    const RHX::Mesh* big = rooms[1]->m_meshes[0];
    EXPECT_EQ(big->m_meshes[0], big->m_mesh);
    ASSERT_NE(nullptr, big->m_meshes[1]);
    EXPECT_EQ(nullptr, rooms[0]->m_meshes[0]->m_meshes[1]); // no lod/box
    EXPECT_FLOAT_EQ(14.0f, handler_->m_sceneBounds.GetMaximum().x);
    EXPECT_FLOAT_EQ(-3.0f, handler_->m_sceneBounds.GetMinimum().y);

    // box serves n1, n3, n4, n5, n6 and n8; the lost n4 keeps its reference.
    EXPECT_EQ(6, rooms[0]->m_meshes[0]->m_mesh->m_refCount);
    EXPECT_EQ(1u, Count(log, "material not found for box"));
    EXPECT_EQ(1u, Count(log, "mesh not found for meshes/missing"));
    EXPECT_EQ(1u, Count(log, "not found (pls check /meshes dir): missing"));
    EXPECT_EQ(0u, Count(log, "lod/"));
}

TEST_F(RhxSceneLoad, RoomsFileNamingMoreRoomsThanTheLimitIsRefused)
{
    WriteMaterials();
    WriteMesh("meshes/box", Triangle());
    const std::size_t limit = RHX::SceneHandler::kMaxRooms;
    for (const std::size_t rooms : {limit, limit + 1}) {
        SCOPED_TRACE(rooms);
        std::string text;
        for (std::size_t i = 0; i < rooms; ++i)
            text += "n xRoom" + std::to_string(i) + " box paint " + kIdentity + "\n";
        Write("rooms.txt", text);
        auto h = std::make_unique<qx::CLRHXSceneHandler>();
        if (rooms == limit) {
            EXPECT_EQ(0u, h->LoadRooms());
            EXPECT_EQ(limit, h->m_rooms.size());
            EXPECT_EQ(1, h->m_roomVisibility[limit - 1][limit - 1]);
            continue;
        }
        try {
            h->LoadRooms();
            ADD_FAILURE() << "no refusal";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(dir_.path() + "/rooms.txt: more than 4096 rooms", e.what());
        }
        // Refused before any line was used.
        EXPECT_TRUE(h->m_rooms.empty());
        EXPECT_TRUE(h->m_geometries.empty());
        EXPECT_EQ(nullptr, h->m_roomVisibility);
    }
}

// A line that lost or gained fields, or whose matrix holds a number out of
// range, is refused naming the rooms file and the line; blank lines are no
// damage.
TEST_F(RhxSceneLoad, ADamagedRoomsLineIsRefusedNamingTheFile)
{
    WriteMaterials();
    WriteMesh("meshes/box", Triangle());
    const std::string good = std::string("n1 xRoom1 box paint ") + kIdentity + "\n";
    const struct {
        const char* what;
        std::string line;
        const char* damaged;
    } cases[] = {
        {"cut short", "n2 xRoom1 box paint 1 0 0\n", "line 3 is"},
        {"two lines run together", std::string("n2 xRoom1 box paint ") + kIdentity + " " + good, "line 3 is"},
        {"a number out of range", "n2 xRoom1 box paint 1e39 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n", "line 3 is"},
        // Cut into two lines, both damaged.
        {"a number longer than a line", "n2 xRoom1 box paint " + std::string(5000, '1') + " 0 0\n",
         "lines 3, 4 are"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("rooms.txt", good + "\n" + c.line + good);
        auto h = std::make_unique<qx::CLRHXSceneHandler>();
        try {
            h->LoadRooms();
            ADD_FAILURE() << "no refusal";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(dir_.path() + "/rooms.txt: " + c.damaged +
                          " damaged: a node has 20 or 21 fields, from the fifth 16 finite numbers",
                      e.what());
        }
        EXPECT_TRUE(h->m_rooms.empty());
        EXPECT_TRUE(h->m_geometries.empty());
    }
    // Many damaged lines: the first few are named, the rest counted.
    std::string many = good;
    for (int k = 0; k < 7; ++k)
        many += "n2 xRoom1 box paint 1 0 0\n";
    Write("rooms.txt", many);
    try {
        std::make_unique<qx::CLRHXSceneHandler>()->LoadRooms();
        ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(dir_.path() +
                      "/rooms.txt: lines 2, 3, 4, 5, 6 and 2 more (7 lines) are damaged: a node has "
                      "20 or 21 fields, from the fifth 16 finite numbers",
                  e.what());
    }
    // Blank lines are no nodes: nothing is looked up or logged for them.
    Write("rooms.txt", good + "\n   \n" + std::string(1000, '\n') + good);
    const std::string log = Logged([&] { EXPECT_EQ(0u, handler_->LoadRooms()); });
    ASSERT_EQ(1u, handler_->m_rooms.size());
    EXPECT_EQ(2u, handler_->m_rooms[0]->m_meshes.size());
    EXPECT_EQ(0u, Count(log, "not found")) << log;
}

// Every scene line file holds at most its bound of lines, blank ones
// included, whether its last line ends with a line feed or not: one more
// refuses the file, naming it, before it is parsed.
TEST_F(RhxSceneLoad, EveryLineFileIsRefusedPastItsLineBound)
{
    using H = RHX::SceneHandler;
    const struct {
        const char* file;
        std::size_t bound;
        std::function<void(H&)> load;
    } cases[] = {
        {"rooms.txt", H::kMaxRoomsLines, [](H& h) { h.LoadRooms(); }},
        {"actors.txt", H::kMaxActorsLines, [](H& h) { h.LoadActors(); }},
        {"portals.txt", H::kMaxPortalsLines, [](H& h) { h.LoadPortals(); }},
        {"envmaps.txt", H::kMaxEnvMapsLines, [](H& h) { h.LoadEnvMaps(); }},
        {"cubelinks.txt", H::kMaxCubeLinksLines, [](H& h) { h.LoadCubeLinks(); }},
        {"cubemap_colors.txt", H::kMaxCubeMapColorsLines, [](H& h) { h.LoadCubeMapColors(); }},
        {"lights.txt", H::kMaxTorchLightsLines, [](H& h) { h.CreateTorches(); }},
        {"emitters/jet", H::kMaxSettingFileLines,
         [](H& h) { delete h.LoadEmitter("jet", nullptr, nullptr); }},
        {"lights/lamp", H::kMaxSettingFileLines, [](H& h) { delete h.LoadLight("lamp", nullptr, nullptr); }},
        {"materials/stone", H::kMaxMaterialFileLines, [](H& h) { h.GetMaterial("stone"); }},
        {"materials/stone.cfg", H::kMaxMaterialFileLines, [](H& h) { h.GetMaterial("stone"); }},
    };
    Write("materials/stone", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each line a space and a line feed; the last one's feed kept or
        // left off.
        for (const auto& [lines, lastFeed] : {std::pair<std::size_t, bool>{c.bound, false},
                                              {c.bound, true},
                                              {c.bound + 1, false},
                                              {c.bound + 1, true}}) {
            SCOPED_TRACE(std::to_string(lines) +
                         (lastFeed ? " lines, the last with its line feed" : " lines"));
            std::string text;
            for (std::size_t line = 0; line < lines; ++line)
                text += line + 1 < lines || lastFeed ? " \n" : " ";
            Write(c.file, text);
            qx::CLRHXSceneHandler h;
            h.m_version = 0;
            if (lines == c.bound) {
                Logged([&] { EXPECT_NO_THROW(c.load(h)); });
                continue;
            }
            std::string refusal = "no refusal";
            Logged([&] {
                try {
                    c.load(h);
                } catch (const std::runtime_error& e) {
                    refusal = e.what();
                }
            });
            EXPECT_EQ(dir_.path() + "/" + c.file + ": more than " + std::to_string(c.bound) + " lines",
                      refusal);
        }
        Write(c.file, "");
    }
}

// A reader writes at most its bound of log lines, whatever its lines name;
// one more line counts the rest. Every reader of a line file whose lines can
// each log: a hundred lines that each name what is not there.
TEST_F(RhxSceneLoad, AReaderLogsAtMostItsBoundOfLines)
{
    WriteMaterials();
    std::string rooms;
    std::string actors = WithMatrices("xActor_a _ _\nroot xActor_a _ $M\n");
    std::string colours;
    for (int k = 0; k < 100; ++k) {
        const std::string n = std::to_string(k);
        rooms += "n xRoom1 missing" + n + " paint " + kIdentity + "\n";
        actors += WithMatrices("m" + n + " root mesh missing" + n + " paint $M\n");
        colours += "ghost" + n + " 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n";
    }
    using H = RHX::SceneHandler;
    const struct {
        const char* file;
        std::string text;
        std::function<void(H&)> load;
        // Per line: the log lines it gives, and a text of the last line kept
        // and of the first line cut.
        std::size_t linesPerLine;
        std::string lastKept;
        std::string firstCut;
    } cases[] = {
        {"rooms.txt", rooms, [](H& h) { EXPECT_EQ(0u, h.LoadRooms()); }, 2, "meshes/missing7\n",
         "meshes/missing8\n"},
        {"actors.txt", actors, [](H& h) { EXPECT_EQ(0u, h.LoadActors()); }, 1, "meshes/missing15\n",
         "meshes/missing16\n"},
        {"cubemap_colors.txt", colours, [](H& h) { EXPECT_EQ(0u, h.LoadCubeMapColors()); }, 1,
         "envmap: ghost15\n", "envmap: ghost16\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Write(c.file, c.text);
        qx::CLRHXSceneHandler h;
        h.m_version = 0;
        const std::string log = Logged([&] { c.load(h); });
        EXPECT_EQ(H::kMaxReaderLogLines + 1, Count(log, "Log: ")) << log;
        EXPECT_EQ(1u, Count(log, std::string("Log: ") + c.file + ": " +
                                     std::to_string(100 * c.linesPerLine - H::kMaxReaderLogLines) +
                                     " more log lines skipped"))
            << log;
        EXPECT_EQ(1u, Count(log, c.lastKept)) << log;
        EXPECT_EQ(0u, Count(log, c.firstCut)) << log;
        Write(c.file, "");
    }
}

// Lines of a material file that cannot be read are logged a few and then
// counted in one line.
TEST_F(RhxSceneLoad, MaterialLinesThatFailAreLoggedAFewAndThenCounted)
{
    std::string lines;
    for (int k = 0; k < 200; ++k)
        lines += "nonsense " + std::to_string(k) + "\n";
    Write("materials/stone", lines);
    const std::string log = Logged([&] { handler_->GetMaterial("stone"); });
    EXPECT_EQ(5u, Count(log, "in line: nonsense")) << log;
    EXPECT_EQ(1u, Count(log, "materials/stone: 195 more lines that cannot be parsed"));
    EXPECT_EQ(1u, Count(log, "nonsense 4\n"));
    EXPECT_EQ(0u, Count(log, "nonsense 5\n"));
}

TEST_F(RhxSceneLoad, MissingRoomsFileLeavesNoVisibilityMatrix)
{
    EXPECT_EQ(0u, handler_->LoadRooms());
    EXPECT_EQ(nullptr, handler_->m_roomVisibility);
    EXPECT_TRUE(handler_->m_rooms.empty());
}

TEST_F(RhxSceneLoad, VersionsFourAndLaterReadTheExtraNumbers)
{
    WriteMaterials();
    WriteMesh("meshes/box", Triangle());
    Write("rooms.txt", std::string("n1 xRoom1 box paint ") + kIdentity + " 7\n");
    Write("actors.txt", WithMatrices("xActor_a _ _ 9\nroot xActor_a _ $M\n"));
    const struct {
        std::int32_t version;
        std::uint32_t number;
    } cases[] = {{3, 0}, {4, 1}, {6, 1}};
    for (const auto& c : cases) {
        qx::CLRHXSceneHandler h;
        h.m_version = c.version;
        h.LoadActors();
        h.LoadRooms();
        ASSERT_EQ(1u, h.m_rooms.size());
        EXPECT_EQ(7 * c.number, h.m_rooms[0]->m_meshes[0]->m_flags) << c.version;
        ASSERT_EQ(1u, h.m_actors.size());
        EXPECT_EQ(9 * c.number, h.m_actors[0]->m_number) << c.version;
    }
}

TEST_F(RhxSceneLoad, SharedGeometryIsCountedAndGroupedInVersionFour)
{
    WriteMaterials();
    WriteMesh("meshes/box", Triangle());
    WriteMesh("meshes/single", Triangle(2));
    Write("rooms.txt", "a xRoom1 box paint " + At(0, 0, 0) + "\nb xRoom2 box paint " + At(5, 0, 0) +
                           "\nc xRoom1 single paint " + At(0, 0, 0) + "\n");
    for (const std::int32_t version : {4, 6}) {
        qx::CLRHXSceneHandler h;
        h.m_version = version;
        h.LoadRooms();
        RHX::Mesh* a = h.m_rooms[0]->m_meshes[0];
        RHX::Mesh* b = h.m_rooms[1]->m_meshes[0];
        RHX::Mesh* c = h.m_rooms[0]->m_meshes[1];
        EXPECT_EQ(a->m_mesh, b->m_mesh);
        EXPECT_EQ(2, a->m_mesh->m_refCount);
        EXPECT_EQ(1, c->m_mesh->m_refCount);
        EXPECT_EQ(nullptr, c->m_instanceGroup);
        if (version != 4) {
            EXPECT_TRUE(h.m_instanceOwners.empty());
            continue;
        }
        ASSERT_EQ(1u, h.m_instanceOwners.size());
        const RHX::MeshInstanceOwner2* group = h.m_instanceOwners[0];
        EXPECT_EQ(a->m_mesh, group->m_geometry);
        EXPECT_EQ((std::vector<RHX::Mesh*>{a, b}), group->m_members);
        EXPECT_EQ(group, b->m_instanceGroup);
    }
}

TEST_F(RhxSceneLoad, VersionsTwoAndThreeOrderMeshesForTheVertexCache)
{
    WriteMaterials();
    RHX::MeshFileRecord backwards = Triangle();
    backwards.indices = {2, 1, 0};
    WriteMesh("meshes/tri", backwards);
    Write("rooms.txt", std::string("a xRoom1 tri paint ") + kIdentity + "\n");
    const struct {
        std::int32_t version;
        std::uint16_t first;
    } cases[] = {{2, 0}, {3, 0}, {4, 2}, {6, 2}};
    for (const auto& c : cases) {
        qx::CLRHXSceneHandler h;
        h.m_version = c.version;
        h.LoadRooms();
        const RHX::Mesh3* g = h.m_rooms.at(0)->m_meshes.at(0)->m_mesh;
        EXPECT_EQ(c.first, g->m_indices[0].at(0)) << c.version;
        EXPECT_EQ(3u, g->m_indices[1].size()) << c.version; // level of detail prepared
    }
}

TEST_F(RhxSceneLoad, RefusedMeshFilesGiveNoGeometryAndNameTheFile)
{
    WriteMaterials();
    RHX::MeshFileRecord badIndex = Triangle();
    badIndex.indices[2] = 3;
    WriteMesh("meshes/bad_index", badIndex);
    Write("meshes/short", "\x03\x00\x00\x00");
    WriteMesh("meshes/skin", SkinnedTriangle("joint")); // no actor to look joints up in
    Write("rooms.txt", "a xRoom1 bad_index paint " + At(0, 0, 0) + "\nb xRoom1 short paint " + At(0, 0, 0) +
                           "\nc xRoom1 skin paint " + At(0, 0, 0) + "\n");
    const std::string log = Logged([&] { handler_->LoadRooms(); });
    EXPECT_TRUE(handler_->m_rooms.empty());
    EXPECT_TRUE(handler_->m_geometries.empty());
    for (const char* name : {"meshes/bad_index refused", "meshes/short refused", "meshes/skin refused"})
        EXPECT_EQ(1u, Count(log, name)) << name << "\n" << log;
}

// ---- actors

TEST_F(RhxSceneLoad, ActorsFileBuildsActorsAndTheirTrees)
{
    WriteMaterials();
    WriteMesh("meshes/box", Triangle());
    WriteMesh("meshes/man", SkinnedTriangle("root"));
    RHX::BezierFileRecord patch;
    patch.indices.assign(16, 0);
    patch.controlPoints = {{0, 0, 0}};
    const std::vector<unsigned char> bezier = RHX::SerializeBezierMeshFile(patch);
    Write("bezier_meshes/curve", std::string(bezier.begin(), bezier.end()));
    WriteConstantTrack("xActor_shader_shader_track", RHX::Vector4D(0, 0, 0, 1));
    WriteConstantTrack("body_position_track", RHX::Vector4D(1, 2, 3, 1));

    std::string text = WithMatrices(R"(early xActor_x _ $M
stray nobody _ $M
xActor_steam_car _ _

root xActor_steam_car _ $M
body root mesh box paint $M
lost nowhere _ $M
skin nowhere skinned_mesh man paint $M
lamp root light absent_light $M
puff body emitter absent_emitter $M
xActor_twice _ _
first xActor_twice _ $M
under first _ $M
second xActor_twice _ $M
xActor_shader _ _
root xActor_shader _ $M
hull root mesh box paint $M
patch root bezier_mesh curve paint $M
xActor_crosshair _ _
xActor_rootless _ _
loose nobody mesh box paint $M
)");
    text += std::string(1, '\0') + WithMatrices("\nxActor_after _ _\nroot xActor_after _ $M\n");
    Write("actors.txt", text);

    std::string out;
    const std::string log = Logged([&] { out = Stdout([&] { EXPECT_EQ(0u, handler_->LoadActors()); }); });

    ASSERT_EQ(3u, handler_->m_actors.size()); // rootless actors are dropped, nothing after NUL is read
    EXPECT_EQ(nullptr, handler_->m_crosshairActor);
    EXPECT_EQ(1u, Count(log, "2 node lines before the first actor line skipped"));
    EXPECT_EQ(1u, Count(log, "parent nowhere for joint lost doesn't exist."));
    EXPECT_EQ(1u, Count(log, "multiple root joints of xActor_twice - second"));
    EXPECT_EQ(1u, Count(out, "!!!error: no light found - absent_light"));
    EXPECT_EQ(1u, Count(out, "!!!error: no emitter found - absent_emitter"));

    RHX::Actor* car = FindActor("xActor_steam_car");
    ASSERT_NE(nullptr, car);
    EXPECT_FALSE(car->m_flag);
    EXPECT_FLOAT_EQ(2.0f, car->m_boxScale.x);
    RHX::Node* root = car->m_root;
    ASSERT_NE(nullptr, root);
    EXPECT_EQ("root", root->GetName());
    EXPECT_EQ(nullptr, root->FindNode("lost")); // freed with its actor's finish
    RHX::Node* body = root->FindNode("body");
    ASSERT_NE(nullptr, body);
    ASSERT_EQ(RHX::MESH, body->GetType());
    EXPECT_EQ("box", static_cast<RHX::Mesh*>(body)->m_fileName);
    ASSERT_NE(nullptr, body->m_positionTrack);
    // A missing light or emitter file leaves a plain node in its place.
    for (const char* name : {"lamp", "puff"}) {
        RHX::Node* plain = root->FindNode(name);
        ASSERT_NE(nullptr, plain) << name;
        EXPECT_EQ(RHX::NODE, plain->GetType()) << name;
    }
    EXPECT_EQ(body, root->FindNode("puff")->m_parent);
    // The skinned mesh without a parent hangs under the root.
    RHX::Node* added = root->FindNode("added skinned mesh");
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(root, static_cast<RHX::Mesh*>(added)->m_mesh->m_joints.at(0));
    EXPECT_EQ(2u, car->m_meshes.size());

    RHX::Actor* twice = FindActor("xActor_twice");
    ASSERT_NE(nullptr, twice);
    EXPECT_EQ("second", twice->m_root->GetName());
    EXPECT_EQ(nullptr, twice->m_root->m_parent);

    RHX::Actor* shader = FindActor("xActor_shader");
    ASSERT_NE(nullptr, shader);
    ASSERT_NE(nullptr, shader->m_shaderTrack);
    auto* hull = static_cast<RHX::Mesh*>(shader->m_root->FindNode("hull"));
    EXPECT_EQ("paint", hull->m_materials[0]->GetName());
    EXPECT_EQ("paint2", hull->m_materials[1]->GetName());
    auto* curve = static_cast<RHX::Mesh*>(shader->m_root->FindNode("patch"));
    EXPECT_EQ(16, curve->m_mesh->m_primitiveSize);
    EXPECT_EQ(curve->m_mesh->m_indices[0], curve->m_mesh->m_indices[1]);
    auto* plainBody = static_cast<RHX::Mesh*>(body);
    EXPECT_EQ(plainBody->m_materials[0], plainBody->m_materials[1]);
}

TEST_F(RhxSceneLoad, NodeLinesDeeperThanTheLimitAreDroppedWithTheirSubtrees)
{
    // A chain ten levels deeper than the limit, a side branch under its
    // last kept node, and a node under the first dropped one.
    const std::size_t limit = RHX::kMaxNodeDepth;
    std::string text = "xActor_chain _ _\nn0 xActor_chain _ $M\n";
    for (std::size_t i = 1; i <= limit + 10; ++i)
        text += "n" + std::to_string(i) + " n" + std::to_string(i - 1) + " _ $M\n";
    text += "side n" + std::to_string(limit - 1) + " _ $M\n";
    text += "below n" + std::to_string(limit + 1) + " _ $M\n";
    Write("actors.txt", WithMatrices(text));
    const std::string log = Logged([&] { EXPECT_EQ(0u, handler_->LoadActors()); });

    ASSERT_EQ(1u, handler_->m_actors.size());
    RHX::Node* root = handler_->m_actors[0]->m_root;
    ASSERT_NE(nullptr, root);
    RHX::Node* deepest = root->FindNode("n" + std::to_string(limit));
    ASSERT_NE(nullptr, deepest);
    EXPECT_EQ(limit, deepest->Depth());
    EXPECT_TRUE(deepest->m_children.empty());
    ASSERT_NE(nullptr, root->FindNode("side"));
    EXPECT_EQ(limit, root->FindNode("side")->Depth());
    EXPECT_EQ(nullptr, root->FindNode("below"));
    EXPECT_EQ(1u,
              Count(log, "actors.txt: 11 node lines deeper than 256 levels below their actor's root skipped"))
        << log;
    EXPECT_EQ(0u, Count(log, "Memory Leak")) << log;
}

TEST_F(RhxSceneLoad, ParentsAreTheFirstNodeOfTheirNameInTreeOrder)
{
    // Two nodes named "x": the later line sits earlier in the tree, so it is
    // the parent a name search from the root finds. A second root starts a
    // new tree in which the old nodes are not found.
    Write("actors.txt", WithMatrices(R"(xActor_a _ _
r xActor_a _ $M
a r _ $M
b r _ $M
x b _ $M
x a _ $M
c x _ $M
xActor_b _ _
r xActor_b _ $M
a r _ $M
r2 xActor_b _ $M
d a _ $M
)"));
    const std::string log = Logged([&] { handler_->LoadActors(); });
    RHX::Actor* first = FindActor("xActor_a");
    ASSERT_NE(nullptr, first);
    RHX::Node* a = first->m_root->FindNode("a");
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(1u, a->m_children.size());
    RHX::Node* c = first->m_root->FindNode("c");
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(a->m_children[0], c->m_parent);

    RHX::Actor* second = FindActor("xActor_b");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("r2", second->m_root->GetName());
    EXPECT_EQ(nullptr, second->m_root->FindNode("d"));
    EXPECT_EQ(1u, Count(log, "parent a for joint d doesn't exist.")) << log;
}

TEST_F(RhxSceneLoad, MeshNodeWithoutGeometryStaysAsATransformOnly)
{
    WriteMaterials();
    Write("actors.txt",
          WithMatrices(
              "xActor_a _ _\nroot xActor_a _ $M\nghost root mesh absent paint $M\nchild ghost _ $M\n"));
    handler_->LoadActors();
    ASSERT_EQ(1u, handler_->m_actors.size());
    RHX::Actor* actor = handler_->m_actors[0];
    EXPECT_TRUE(actor->m_meshes.empty());
    ASSERT_NE(nullptr, actor->m_root->FindNode("child"));
    EXPECT_EQ("ghost", actor->m_root->FindNode("child")->m_parent->GetName());
}

TEST_F(RhxSceneLoad, EmittersAndLightsComeFromTheirFiles)
{
    Write("emitters/steam_jet", "type steam\nrate 200\nrate_track jet_rate\n");
    Write("lights/spot_pCone_02", "type spot\nintensity 2.5\nintensity_track lamp_intensity\n");
    WriteConstantTrack("jet_rate", RHX::Vector4D(5, 0, 0, 1));
    WriteConstantTrack("lamp_intensity", RHX::Vector4D(1, 0, 0, 1));
    Write("actors.txt", WithMatrices("xActor_a _ _\nroot xActor_a _ $M\njet root emitter steam_jet $M\n"
                                     "lamp root light spot_pCone_02 $M\n"));
    const struct {
        std::int32_t version;
        RHX::ObjectType type;
        std::size_t soot;
    } cases[] = {{1, RHX::EMITTER, 0}, {6, RHX::EMITTER2, 1}};
    for (const auto& c : cases) {
        qx::CLRHXSceneHandler h;
        h.m_version = c.version;
        h.LoadActors();
        ASSERT_EQ(1u, h.m_actors.size());
        RHX::Actor* actor = h.m_actors[0];
        auto* jet = dynamic_cast<RHX::AnimatedEmitter*>(actor->m_root->FindNode("jet"));
        ASSERT_NE(nullptr, jet) << c.version;
        EXPECT_EQ(c.type, jet->GetType());
        EXPECT_EQ("steam_jet", jet->m_fileName);
        EXPECT_EQ(3, jet->m_kind);
        EXPECT_TRUE(jet->HasRateTrack());
        EXPECT_EQ(1u + c.soot, actor->m_emitters.size()) << c.version; // soot only under EMITTER2
        auto* lamp = dynamic_cast<RHX::Light*>(actor->m_root->FindNode("lamp"));
        ASSERT_NE(nullptr, lamp);
        EXPECT_EQ(RHX::Light::LIGHT_TYPE_SPOT, lamp->m_lightType);
        EXPECT_NEAR(7.746f, lamp->m_radius, 1e-3f);
        EXPECT_TRUE(lamp->m_cone);
        EXPECT_NE(nullptr, lamp->m_intensityTrack);
    }
}

// ---- cube links

TEST_F(RhxSceneLoad, CubeLinksTakeTheLaterOfTwoSameNamedMaps)
{
    WriteMaterials();
    WriteMesh("meshes/box", Triangle());
    Write("rooms.txt", std::string("n1 xRoom1 box paint ") + kIdentity + "\n");
    Write("actors.txt", WithMatrices("xActor_a _ _\nroot xActor_a _ $M\nbody root mesh box paint $M\n"));
    Write("cubelinks.txt", "sky n1\nhall body\nnone n1\nsky nowhere\nsky root\n");
    handler_->LoadActors();
    handler_->LoadRooms();
    handler_->m_envMaps = {{"sky", {}}, {"hall", {}}, {"sky", {}}};
    EXPECT_EQ(0u, handler_->LoadCubeLinks());
    EXPECT_EQ(2, handler_->m_rooms[0]->m_meshes[0]->m_envMapIndex);
    EXPECT_EQ(1, static_cast<RHX::Mesh*>(handler_->m_actors[0]->m_root->FindNode("body"))->m_envMapIndex);
}

// ---- animation

TEST_F(RhxSceneLoad, AnimateMovesActorsAtTheCurrentAndThePreviousFrame)
{
    WriteMaterials();
    std::vector<RHX::_key_data> keys(2);
    keys[0].kind = RHX::KEY_VECTOR;
    keys[0].time = -1.0f;
    keys[0].start = RHX::Vector4D(-1000, 0, 0, 1);
    keys[1].time = 1.0f;
    keys[1].start = RHX::Vector4D(1000, 0, 0, 1);
    WriteTrack("root_position_track", keys);
    WriteConstantTrack("root_orientation_track", RHX::Vector4D(0, 0, 0, 1));
    WriteConstantTrack("xActor_a_shader_track", RHX::Vector4D(0, 0, 0, 1));
    WriteMesh("meshes/box", Triangle());
    Write("actors.txt", WithMatrices("xActor_a _ _\nroot xActor_a _ $M\nhull root mesh box paint $M\n"));
    handler_->LoadActors();
    handler_->m_currentTime = 3;
    handler_->Animate();

    RHX::Node* root = handler_->m_actors[0]->m_root;
    EXPECT_NEAR(3.0f, root->m_worldMatrix[12], 1e-3f);
    EXPECT_NEAR(-2.0f, root->m_prevWorldMatrix[12], 1e-3f);
    EXPECT_EQ(1u, handler_->m_frameCounter);
    // Without camera tracks the free camera is used.
    EXPECT_EQ(handler_->m_freeCameraObject, handler_->m_activeCamera);
    EXPECT_EQ(5.0f, handler_->m_focusDistance);
    // Shader track 0 selects the second material.
    auto* hull = static_cast<RHX::Mesh*>(root->FindNode("hull"));
    EXPECT_EQ(1, handler_->m_actors[0]->m_shaderIndex);
    EXPECT_EQ("paint2", hull->m_material->GetName());
}

TEST_F(RhxSceneLoad, CameraTracksDriveTheAnimatedCamera)
{
    WriteSettings("s_vellit.xml", "");
    WriteSettings("s_4.xml", "");
    WriteConstantTrack("xCam_control_active_index_track", RHX::Vector4D(2.9f, 0, 0, 1));
    for (int n : {0, 2}) {
        WriteConstantTrack("cam" + std::to_string(n) + "_position_track", RHX::Vector4D(float(n), 1, 5, 1));
        WriteConstantTrack("cam" + std::to_string(n) + "_orientation_track", RHX::Vector4D(0, 0, 0, 1));
    }
    WriteConstantTrack("cam0_focus_position_track", RHX::Vector4D(2, 1, 1, 1));
    const struct {
        const char* file;
        float fov;
    } cases[] = {{"s_vellit.xml", 47.333f}, {"s_4.xml", 45.0f}};
    for (const auto& c : cases) {
        qx::CLRHXSceneHandler h;
        ASSERT_EQ(0u, h.Process_Load(1024, c.file));
        RHX::Matrix4x4 matrix;
        float fov = 0.0f;
        RHX::Vector3D focus;
        h.AnimateCamera(1500, matrix, fov, focus);
        EXPECT_EQ(2.0f, matrix[12]) << c.file; // index 2.9 selects camera 2
        EXPECT_FLOAT_EQ(c.fov, fov) << c.file;
        EXPECT_EQ(2.0f, focus.x); // camera 2 has none: camera 0's focus

        h.Animate();
        EXPECT_EQ(h.m_animatedCamera, h.m_activeCamera);
        EXPECT_EQ(2.0f, h.m_activeCamera->GetEye().x);
        EXPECT_FLOAT_EQ(4.0f, h.m_focusDistance); // the focus lies 4 along the view
        h.ToggleFreeCamera();
        EXPECT_TRUE(h.m_freeCamera);
        EXPECT_EQ(2.0f, h.m_fpsCam.position.x);
        h.Animate();
        EXPECT_EQ(h.m_freeCameraObject, h.m_activeCamera);
    }
}

TEST_F(RhxSceneLoad, FreeCameraControls)
{
    handler_->MoveForward(0.0f);
    EXPECT_EQ(1.0f, handler_->m_fpsCam.target.x);
    EXPECT_EQ(0.0f, handler_->m_fpsCam.target.y);
    RHX::FreeCamera::PitchSum() = 0.0f;
    handler_->Pitch(50.0f);
    const RHX::Vector3D afterFirst = handler_->m_fpsCam.target;
    EXPECT_NE(1.0f, afterFirst.x);
    handler_->Pitch(50.0f); // the sum would reach 100: nothing changes
    EXPECT_EQ(afterFirst.x, handler_->m_fpsCam.target.x);
    EXPECT_EQ(afterFirst.y, handler_->m_fpsCam.target.y);
    RHX::FreeCamera::PitchSum() = 0.0f;
}

// ---- stops

// The engine OS object of the stop tests: counts the loader's polls and asks
// to stop from poll stopAt on, or from the poll after a log line that holds
// stopOnLog. It logs nothing.
class StopAtPoll : public RHX::OSImpl {
public:
    StopAtPoll(std::size_t stopAt, std::string stopOnLog)
        : RHX::OSImpl("OPENCL DEVICE", RHX::OSRoots()), m_stopAt(stopAt), m_stopOnLog(std::move(stopOnLog))
    {
    }
    int PollEvents(float) override { return ++polls >= m_stopAt ? 24 : 0; }
    void Log(const char* format, ...) override
    {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        if (!m_stopOnLog.empty() && std::strstr(text, m_stopOnLog.c_str()))
            m_stopAt = std::min(m_stopAt, polls + 1);
    }

    std::size_t polls = 0;

private:
    std::size_t m_stopAt;
    std::string m_stopOnLog;
};

class RhxSceneStop : public RhxSceneLoad {
protected:
    struct Load {
        unsigned result = 0;
        std::string error;
        std::size_t polls = 0;
    };

    // A korrad scene of every stage: an actor, the six rooms, the portal
    // between xRoom_02 and xRoom_03, two environment maps with their links
    // and colours; no tracks.
    void WriteScene() const
    {
        WriteSettings("scene_korrad.xml", "");
        WriteMaterials();
        WriteMesh("meshes/box", Triangle());
        std::string rooms;
        for (int i = 1; i <= 6; ++i)
            rooms += "n" + std::to_string(i) + " xRoom_0" + std::to_string(i) + " box paint " +
                     At(10.0f * float(i - 1), 0, 0) + "\n";
        Write("rooms.txt", rooms);
        Write("portals.txt", "p xPortal1 10 2 2\np xPortal1 10 8 2\np xPortal1 10 8 8\np xPortal1 10 2 8\n");
        Write("actors.txt", WithMatrices("xActor_a _ _\nroot xActor_a _ $M\nbody root mesh box paint $M\n"));
        Write("envmaps.txt", std::string("sky ") + kIdentity + "\nhall " + kIdentity + "\n");
        Write("cubelinks.txt", "sky n1\nhall body\n");
        Write("cubemap_colors.txt",
              "sky 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\nhall 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n");
    }

    // The whole load with the OS object asking to stop from poll stopAt on
    // (or after a log line holding stopOnLog).
    static Load LoadStoppingAt(std::size_t stopAt, const std::string& stopOnLog = "")
    {
        auto stopping = std::make_unique<StopAtPoll>(stopAt, stopOnLog);
        StopAtPoll& os = *stopping;
        const RHX::GlobalsScope scope{std::unique_ptr<RHX::OS>(std::move(stopping))};
        Load load;
        qx::CLRHXSceneHandler h;
        try {
            load.result = h.Process_Load(1024, "scene_korrad.xml");
        } catch (const std::exception& e) {
            load.error = e.what();
        }
        load.polls = os.polls;
        return load;
    }
};

// A stop at any poll of the load, whichever stage makes it, ends the load at
// once with the stop code: no later stage runs (the links would fail for the
// portals not read) and nothing polls again (the scene has no tracks, whose
// reader leaves a stop to the next poll).
TEST_F(RhxSceneStop, AStopAtAnyStageEndsTheLoadWithTheStopCode)
{
    WriteScene();
    const Load whole = LoadStoppingAt(SIZE_MAX);
    ASSERT_EQ("", whole.error);
    ASSERT_EQ(0u, whole.result);
    ASSERT_GE(whole.polls, 20u);
    for (std::size_t k = 1; k <= whole.polls; ++k) {
        const Load stopped = LoadStoppingAt(k);
        EXPECT_EQ("", stopped.error) << k;
        EXPECT_EQ(24u, stopped.result) << k;
        EXPECT_EQ(k, stopped.polls) << k;
    }
}

// An error raised after a stop gives the stop code: here the links fail for
// want of portals, and the stop arrives while the last colour line, after
// the last poll of its stage, is logged as naming no map.
TEST_F(RhxSceneStop, AStopWinsOverAnErrorRaisedAfterIt)
{
    WriteScene();
    Write("cubemap_colors.txt", "ghost 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n");
    std::remove((dir_.path() + "/portals.txt").c_str());
    EXPECT_EQ("Missing portals.txt", LoadStoppingAt(SIZE_MAX).error);
    const Load stopped = LoadStoppingAt(SIZE_MAX, "Can not find envmap: ghost");
    EXPECT_EQ("", stopped.error);
    EXPECT_EQ(24u, stopped.result);
}

} // namespace
