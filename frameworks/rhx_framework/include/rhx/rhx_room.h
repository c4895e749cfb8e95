#pragma once
// Rooms, portals and their connections. A room owns the static mesh nodes
// placed in it and keeps the union of their boxes; rooms are joined by
// connections, open or through a portal (a flat polygon in a doorway whose
// plane has the front room on its positive side).
//
// The portal-culling traversal (XRoom::CollectVisible) walks from the
// camera's room through the connections, narrowing the clip planes to each
// portal seen, and bins the visible mesh nodes. Its planes keep the inside
// at values of at most 0. The box walks collect, breadth first over the
// connections, the rooms (or their mesh nodes) whose boxes overlap a box.
//
// Rooms visited in a frame are stamped with a module-wide frame number; the
// traversal's path list and the portal-clipping switch are module-wide too.
// A room is never entered twice on one path, and one traversal enters rooms
// at most kMaxRoomVisits times, so a densely connected scene cannot make it
// run away.
// No locks: one thread walks the rooms of a module at a time.

#include <rhx/rhx_mesh.h>
#include <rhx/rhx_node.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RHX {

class Camera2;
class Material;
class XRoom;
class XRoomConnection;

// A planar reflection map placed in a room (a renderer's object; the
// traversal reads its box and stamp).
struct PlanarMap {
    AABB m_box;
    std::uint32_t m_frameStamp = 0;
};

// Room meshes that share one geometry and one material. The first list is
// the visible members of the current frame, the second every member.
class MeshInstanceOwner2 {
public:
    MeshInstanceOwner2(Mesh3* geometry, Material* material) : m_geometry(geometry), m_material(material) {}

    Mesh3* m_geometry;
    Material* m_material;
    std::vector<Mesh*> m_visible;
    std::vector<Mesh*> m_members;
    std::uint32_t m_frameStamp = 0;
};

// Files the mesh node in the group of its geometry and first material,
// creating the group at the end of groups, when its current geometry is
// shared (reference count 2 or more); otherwise nothing.
void AddToInstanceGroup(std::vector<MeshInstanceOwner2*>& groups, Mesh* node);

class XPortal {
public:
    explicit XPortal(const std::string& name) : m_name(name) {}

    // The plane through the first three points, normal (p1 - p0) x (p2 - p0)
    // normalised. Fewer than three points keep (0, 0, 0, 1), with a log line.
    void ComputePlane();
    // Front room: the one whose box centre has a positive plane value (the
    // other is the back room). Both positive: nothing changes.
    void AssignRooms(XRoom* a, XRoom* b);
    float PlaneValue(const Vector3D& p) const;

    std::string m_name;
    std::vector<Vector3D> m_points;
    Vector4D m_plane{0.0f, 0.0f, 0.0f, 1.0f};
    XRoom* m_frontRoom = nullptr;
    XRoom* m_backRoom = nullptr;
};

class XRoomConnection {
public:
    XRoomConnection(XRoom* first, XRoom* second, XPortal* portal)
        : m_first(first), m_second(second), m_portal(portal)
    {
    }
    // The room across the connection from room.
    XRoom* Other(const XRoom* room) const { return room == m_first ? m_second : m_first; }

    XRoom* m_first;
    XRoom* m_second;
    XPortal* m_portal; // null for an open connection
};

// What the traversal needs of a mesh node's material: the renderer supplies
// it, since materials belong to the scene's material reader.
struct MaterialBins {
    bool shadowOnly = false;
    bool drawLate = false;
    bool transparent = false;
};
using MaterialBinsOf = MaterialBins (*)(const Material*);

// A render pass the traversal serves: kind 1 with the done flag clear is a
// reflection pass; Reject drops a mesh node.
class VisibilityPass {
public:
    virtual ~VisibilityPass() = default;
    virtual bool Reject(const Camera2& camera, const Mesh& mesh) = 0;
    std::int32_t m_kind = 0;
    bool m_done = false;
};

struct VisibleSet {
    std::vector<XRoom*> rooms;
    std::vector<PlanarMap*> planarMaps;
    std::vector<Mesh*> bins[3]; // opaque, transparent, drawn late
    std::vector<MeshInstanceOwner2*> instanceGroups;
    std::vector<std::vector<Mesh*>> instanceLists; // per group: its members
};

class XRoom : public Object {
public:
    static constexpr std::uint32_t kMaxRoomVisits = 4096;

    explicit XRoom(const std::string& name) : Object(ROOM, name) {}
    ~XRoom() override; // deletes the mesh nodes

    // The portal-culling traversal from start (see the header's note).
    // visibility, when given, is indexed [cameraRoom][room] for open
    // connections; pass may be null.
    static void CollectVisible(XRoom* start, const Camera2& camera, const Vector4D* planes, int planeCount,
                               const XRoom* cameraRoom, const std::uint8_t* const* visibility,
                               VisibilityPass* pass, MaterialBinsOf binsOf, VisibleSet& out);
    static void CollectRoomsInBox(std::vector<XRoom*>& out, XRoom* start, const AABB& box);
    static void CollectMeshesInBox(std::vector<Mesh*>& out, XRoom* start, const AABB& box);

    static void SetPortalClipping(bool on);
    static bool IsPortalClipping();
    // The module-wide frame number of the walks.
    static std::uint32_t& FrameNumber();

    std::int32_t m_index = 0;
    std::vector<Mesh*> m_meshes;
    std::vector<PlanarMap*> m_planarMaps;
    std::vector<XRoomConnection*> m_connections;
    AABB m_box;
    std::uint32_t m_frameStamp = 0;
};

} // namespace RHX
