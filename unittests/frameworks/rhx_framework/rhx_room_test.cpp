// Rooms, portals and connections: the portal plane and its rooms, instance
// groups of shared geometry, the breadth-first box walks and the
// portal-culling traversal over a row of rooms.

#include "rhx_test_support.h"

#include "world/rhx_camera2.h"
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_room.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Builds small rows of rooms in memory and checks how they are walked and culled. Row supplies the
// rooms, meshes and connections, LookingFrom makes a camera, and Visible turns the camera's planes
// round with Inward and starts the traversal in room 0, which is why the cameras stand at z = 5.
// The portal plane and instance group tests set up their own objects by hand. Portal clipping is a
// static switch shared by the tests, so a test that turns it off has to turn it on again.
RHX::AABB Box(RHX::Vector3D minimum, RHX::Vector3D maximum)
{
    RHX::AABB b;
    b.Merge(minimum);
    b.Merge(maximum);
    return b;
}

// Rooms along +z, each 10 deep and 10 wide (room i from z = 10 i to
// 10 i + 10), each holding one mesh node that fills it; neighbours meet at
// a square portal or, with open set, at an open connection.
struct Row {
    std::vector<std::unique_ptr<RHX::XRoom>> rooms;
    std::vector<std::unique_ptr<RHX::XPortal>> portals;
    // The three vectors own their objects, while rooms and connections refer to each other by raw
    // pointer. Members are destroyed in reverse order: connections first, then portals, then
    // rooms.
    std::vector<std::unique_ptr<RHX::XRoomConnection>> connections;

    Row(int n, bool open)
    {
        for (int i = 0; i < n; ++i) {
            rooms.push_back(std::make_unique<RHX::XRoom>("xRoom" + std::to_string(i)));
            RHX::XRoom& room = *rooms.back();
            room.m_index = i;
            room.m_box = Box({-5, -5, 10.0f * i}, {5, 5, 10.0f * i + 10});
            auto* mesh = new RHX::Mesh("mesh" + std::to_string(i), nullptr, nullptr);
            mesh->m_box = room.m_box;
            room.m_meshes.push_back(mesh);
        }
        // n rooms have n - 1 neighbouring pairs: Row(3, false) gets doorways at z = 10 and z = 20,
        // and a single room gets none.
        for (int i = 0; i + 1 < n; ++i) {
            // Stays null in an open row; the null portal is what makes the connection an open one.
            RHX::XPortal* portal = nullptr;
            if (!open) {
                portals.push_back(std::make_unique<RHX::XPortal>("portal" + std::to_string(i)));
                portal = portals.back().get();
                const float z = 10.0f * (i + 1);
                portal->m_points = {{-1, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}};
                // Has to follow the assignment of the points, since the plane is worked out from
                // them. The edges (2, 0, 0) and (0, 2, 0) give a normal along +z, towards the next
                // room.
                portal->ComputePlane();
            }
            connections.push_back(
                std::make_unique<RHX::XRoomConnection>(rooms[i].get(), rooms[i + 1].get(), portal));
            // Both rooms list the same connection, so a walk can go up or down the row.
            rooms[i]->m_connections.push_back(connections.back().get());
            rooms[i + 1]->m_connections.push_back(connections.back().get());
        }
    }
};

// The camera's frustum planes with the inside at values of at most 0.
std::vector<RHX::Vector4D> Inward(const RHX::Camera2& camera)
{
    std::vector<RHX::Vector4D> planes;
    for (int i = 0; i < 6; ++i)
        planes.push_back(-camera.GetPlane(i));
    return planes;
}

// Runs the traversal from room 0 with the camera's six planes. Without binsOf every mesh seen
// lands in bins[0]; without a pass it is an ordinary view.
RHX::VisibleSet Visible(Row& row, const RHX::Camera2& camera, RHX::MaterialBinsOf binsOf = nullptr,
                        RHX::VisibilityPass* pass = nullptr)
{
    const std::vector<RHX::Vector4D> planes = Inward(camera);
    RHX::VisibleSet out;
    RHX::XRoom::CollectVisible(row.rooms[0].get(), camera, planes.data(), 6, row.rooms[0].get(), nullptr,
                               pass, binsOf, out);
    return out;
}

// The projection and the view are both set before Update, so the planes read afterwards belong to
// this position and direction.
RHX::Camera2 LookingFrom(RHX::Vector3D eye, RHX::Vector3D centre)
{
    RHX::Camera2 camera;
    camera.Perspective(60.0f, 512, 512, 0.1f, 1000.0f);
    camera.LookAt(eye, centre, RHX::Vector3D(0, 1, 0));
    camera.Update(false, RHX::Vector4D());
    return camera;
}

} // namespace

TEST(RhxRoom, PortalPlaneFromItsFirstThreePoints)
{
    RHX::XPortal portal("p");
    // The fourth point lies off the plane z = 0 and must not matter: the edges (1, 0, 0) and (0,
    // 1, 0) alone give the normal (0, 0, 1).
    portal.m_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    portal.ComputePlane();
    EXPECT_EQ(RHX::Vector4D(0, 0, 1, 0), portal.m_plane);

    // The engine log is silent without an OS object, so one must exist before the warning can be
    // captured.
    rhxtest::EngineOS os;
    RHX::XPortal flat("flat");
    flat.m_points = {{0, 0, 0}, {1, 0, 0}};
    testing::internal::CaptureStderr();
    flat.ComputePlane();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(RHX::Vector4D(0, 0, 0, 1), flat.m_plane);
    EXPECT_NE(std::string::npos, log.find("portal flat has 2 points")) << log;
}

TEST(RhxRoom, PortalRoomsFollowTheSideOfTheirCentres)
{
    RHX::XRoom behind("xRoomA"), ahead("xRoomB");
    behind.m_box = Box({-1, -1, -4}, {1, 1, -2});
    ahead.m_box = Box({-1, -1, 2}, {1, 1, 4});
    RHX::XPortal portal("p");
    portal.m_points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    portal.ComputePlane();

    // The box centres lie at z = -3 and z = 3, and the plane z = 0 faces +z, so the second room is
    // in front. Swapping the arguments below must not change that.
    portal.AssignRooms(&behind, &ahead);
    EXPECT_EQ(&ahead, portal.m_frontRoom);
    EXPECT_EQ(&behind, portal.m_backRoom);
    portal.AssignRooms(&ahead, &behind);
    EXPECT_EQ(&ahead, portal.m_frontRoom);
    EXPECT_EQ(&behind, portal.m_backRoom);

    RHX::XPortal both("both");
    both.m_points = portal.m_points;
    both.ComputePlane();
    // This moves the centre to z = 2, on the same side as the other room. With no room on each
    // side, the portal gets neither. A new portal is used, so nothing is left over from the calls
    // above.
    behind.m_box = Box({-1, -1, 1}, {1, 1, 3});
    both.AssignRooms(&behind, &ahead);
    EXPECT_EQ(nullptr, both.m_frontRoom);
    EXPECT_EQ(nullptr, both.m_backRoom);
}

TEST(RhxRoom, SharedGeometryFormsInstanceGroupsByMaterial)
{
    RHX::Mesh3 shared("meshes/rock"), single("meshes/tree");
    // Set by hand to stand for the three meshes that use this geometry; the tree has one user, and
    // so its mesh d gets no group.
    shared.m_refCount = 3;
    // Made-up addresses that serve only to tell materials apart; they must not be dereferenced.
    auto* stone = reinterpret_cast<RHX::Material*>(0x10);
    auto* moss = reinterpret_cast<RHX::Material*>(0x20);
    RHX::Mesh a("a", nullptr, nullptr), b("b", nullptr, nullptr), c("c", nullptr, nullptr),
        d("d", nullptr, nullptr);
    for (RHX::Mesh* m : {&a, &b, &c})
        m->m_mesh = &shared;
    a.m_materials[0] = b.m_materials[0] = stone;
    c.m_materials[0] = moss;
    d.m_mesh = &single;

    std::vector<RHX::MeshInstanceOwner2*> groups;
    for (RHX::Mesh* m : {&a, &b, &c, &d})
        RHX::AddToInstanceGroup(groups, m);
    ASSERT_EQ(2u, groups.size());
    EXPECT_EQ((std::vector<RHX::Mesh*>{&a, &b}), groups[0]->m_members);
    EXPECT_EQ(stone, groups[0]->m_material);
    EXPECT_EQ((std::vector<RHX::Mesh*>{&c}), groups[1]->m_members);
    EXPECT_EQ(groups[0], b.m_instanceGroup);
    EXPECT_EQ(nullptr, d.m_instanceGroup);
    // The groups come back as raw pointers in the list, and the test has to free them.
    for (RHX::MeshInstanceOwner2* g : groups)
        delete g;
}

TEST(RhxRoom, BoxWalksCollectOverlappingRoomsAndMeshes)
{
    Row row(4, true);
    std::vector<RHX::XRoom*> rooms;
    // The box spans z = 15 to 25, so it meets rooms 1 and 2 but not the starting room. The walk
    // must go on through a room that does not overlap.
    RHX::XRoom::CollectRoomsInBox(rooms, row.rooms[0].get(), Box({0, 0, 15}, {1, 1, 25}));
    EXPECT_EQ((std::vector<RHX::XRoom*>{row.rooms[1].get(), row.rooms[2].get()}), rooms);

    std::vector<RHX::Mesh*> meshes;
    // Starts at the far end: the box lies in room 0, three connections down the row.
    RHX::XRoom::CollectMeshesInBox(meshes, row.rooms[3].get(), Box({0, 0, 2}, {1, 1, 3}));
    EXPECT_EQ((std::vector<RHX::Mesh*>{row.rooms[0]->m_meshes[0]}), meshes);

    rooms.clear();
    RHX::XRoom::CollectRoomsInBox(rooms, row.rooms[0].get(), Box({50, 50, 50}, {60, 60, 60}));
    EXPECT_TRUE(rooms.empty());
}

TEST(RhxRoom, TraversalSeesThroughPortalsInViewOnly)
{
    Row row(3, false);
    // At 60 degrees the view is about 2.9 to each side at the first doorway, 5 units ahead, so the
    // doorway's half width of 1 fits inside.
    const RHX::Camera2 ahead = LookingFrom({0, 0, 5}, {0, 0, 50});
    RHX::VisibleSet seen = Visible(row, ahead);
    EXPECT_EQ(3u, seen.rooms.size());
    EXPECT_EQ(3u, seen.bins[0].size());

    // Turned away from the doorway: only the camera's own room.
    const RHX::Camera2 away = LookingFrom({0, 0, 5}, {0, 0, -50});
    seen = Visible(row, away);
    EXPECT_EQ((std::vector<RHX::XRoom*>{row.rooms[0].get()}), seen.rooms);

    // Portals clipped off: open connections pass whatever box is in view.
    RHX::XRoom::SetPortalClipping(false);
    seen = Visible(row, ahead);
    // Restored before the check, so that later traversals clip by portals again.
    RHX::XRoom::SetPortalClipping(true);
    EXPECT_EQ(3u, seen.rooms.size());
}

TEST(RhxRoom, TraversalBinsByMaterialAndServesAReflectionPass)
{
    Row row(2, true);
    auto* glass = reinterpret_cast<RHX::Material*>(0x30);
    auto* shadow = reinterpret_cast<RHX::Material*>(0x40);
    row.rooms[1]->m_meshes[0]->m_material = glass;
    auto* caster = new RHX::Mesh("caster", nullptr, nullptr);
    // The caster fills the same box as the mesh beside it, so only its material can keep it out of
    // the bins checked below.
    caster->m_box = row.rooms[0]->m_box;
    caster->m_material = shadow;
    row.rooms[0]->m_meshes.push_back(caster);
    // The lambda captures nothing and repeats the addresses, which must stay equal to glass and
    // shadow above.
    const RHX::MaterialBinsOf bins = [](const RHX::Material* m) {
        RHX::MaterialBins b;
        b.transparent = m == reinterpret_cast<RHX::Material*>(0x30);
        b.shadowOnly = m == reinterpret_cast<RHX::Material*>(0x40);
        return b;
    };
    const RHX::Camera2 camera = LookingFrom({0, 0, 5}, {0, 0, 50});
    RHX::VisibleSet seen = Visible(row, camera, bins);
    EXPECT_EQ((std::vector<RHX::Mesh*>{row.rooms[0]->m_meshes[0]}), seen.bins[0]);
    EXPECT_EQ((std::vector<RHX::Mesh*>{row.rooms[1]->m_meshes[0]}), seen.bins[1]);

    // Reject turns no mesh away, so a mesh that goes missing in this pass was dropped by the
    // traversal itself.
    struct Reflection : RHX::VisibilityPass {
        bool Reject(const RHX::Camera2&, const RHX::Mesh&) override { return false; }
    } pass;
    pass.m_kind = 1;
    // Only this mesh gets the flag. The mesh of room 0 has none and leaves bins[0] empty, while
    // this one keeps its transparent bin.
    row.rooms[1]->m_meshes[0]->m_flags = 2;
    seen = Visible(row, camera, bins, &pass);
    EXPECT_TRUE(seen.bins[0].empty());
    EXPECT_EQ((std::vector<RHX::Mesh*>{row.rooms[1]->m_meshes[0]}), seen.bins[1]);
}
