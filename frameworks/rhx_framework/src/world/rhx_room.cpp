/*
 * Finds what a camera can see by walking depth first from a start room through its connections,
 * narrowing the view planes at each portal, and also answers box queries breadth first. Both kinds
 * of walk take a new number from one shared counter and stamp what they reach, which keeps
 * duplicates out of the results. The path and the clipping switch are shared too, so walks must
 * not run at the same time. Portal planes have to be computed before rooms are assigned to their
 * sides, and instance groups filled before visibility is collected.
 */
#include <rhx/rhx_room.h>

#include "world/rhx_camera2.h"
#include <rhx/rhx_os.h>

#include <algorithm>
#include <deque>

namespace RHX {

namespace {

bool g_portalClipping = true;
// The rooms between the start and the one being visited, in order; Traversal pushes on entry and
// pops on exit.
std::vector<XRoom*> g_path;

// Signed distance when the normal has unit length. Throughout the culling code a positive value
// means outside.
float Value(const Vector4D& plane, const Vector3D& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// Outside as soon as the corner with the smallest value for one plane has a
// positive value for it.
bool BoxOutside(const AABB& box, const std::vector<Vector4D>& planes)
{
    for (const Vector4D& plane : planes) {
        const Vector3D corner(plane.x > 0.0f ? box.m_minimum.x : box.m_maximum.x,
                              plane.y > 0.0f ? box.m_minimum.y : box.m_maximum.y,
                              plane.z > 0.0f ? box.m_minimum.z : box.m_maximum.z);
        if (Value(plane, corner) > 0.0f)
            return true;
    }
    return false;
}

// Boxes that merely touch count as overlapping.
bool Overlap(const AABB& a, const AABB& b)
{
    return a.m_minimum.x <= b.m_maximum.x && a.m_maximum.x >= b.m_minimum.x &&
           a.m_minimum.y <= b.m_maximum.y && a.m_maximum.y >= b.m_minimum.y &&
           a.m_minimum.z <= b.m_maximum.z && a.m_maximum.z >= b.m_minimum.z;
}

// The part of the polygon where the plane's value is at most 0.
std::vector<Vector3D> ClipPolygon(const std::vector<Vector3D>& polygon, const Vector4D& plane)
{
    std::vector<Vector3D> out;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vector3D& a = polygon[i];
        const Vector3D& b = polygon[(i + 1) % n];
        const float va = Value(plane, a);
        const float vb = Value(plane, b);
        if (va <= 0.0f)
            out.push_back(a);
        if ((va <= 0.0f) != (vb <= 0.0f)) {
            // The ends lie on different sides, so the divisor is not zero. With va = 1 and vb =
            // -3, t is 0.25, a quarter of the way from a to b.
            const float t = va / (va - vb);
            out.push_back(a + (b - a) * t);
        }
    }
    return out;
}

// One plane through the eye and every edge of the polygon, each holding the
// polygon's centre on its inside.
std::vector<Vector4D> PlanesThrough(const Vector3D& eye, const std::vector<Vector3D>& polygon)
{
    Vector3D centre;
    for (const Vector3D& p : polygon)
        centre = centre + p;
    centre = centre * (1.0f / static_cast<float>(polygon.size()));
    std::vector<Vector4D> planes;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vector3D& a = polygon[i];
        const Vector3D& b = polygon[(i + 1) % polygon.size()];
        Vector3D n = Vector3D::Cross(a - eye, b - eye);
        const float length = n.Length();
        // An edge that is very short or in line with the eye spans no usable plane and is left
        // out, so the result can have fewer planes than edges, or none.
        if (!(length > 1e-7f))
            continue;
        n = n * (1.0f / length);
        // With w = -n.Dot(eye) the plane's value at the eye is 0.
        Vector4D plane(n.x, n.y, n.z, -n.Dot(eye));
        // The winding of the polygon is unknown here, so the sign is settled by testing the
        // centre.
        if (Value(plane, centre) > 0.0f)
            plane = -plane;
        planes.push_back(plane);
    }
    return planes;
}

// The inputs and the running state of one CollectVisible call, kept together so that the recursion
// passes just the room and its planes.
struct Traversal {
    const Camera2& camera;
    const XRoom* cameraRoom;
    const std::uint8_t* const* visibility;
    VisibilityPass* pass;
    MaterialBinsOf binsOf;
    VisibleSet& out;
    std::uint32_t frame;
    std::uint32_t visits = 0;

    bool OnPath(const XRoom* room) const
    {
        return std::find(g_path.begin(), g_path.end(), room) != g_path.end();
    }

    void Visit(XRoom* room, const std::vector<Vector4D>& planes)
    {
        // A room can be entered again by another path with other planes, so the number of paths
        // can grow far faster than the number of rooms; this bounds the work. Returning before the
        // push keeps g_path balanced.
        if (++visits > XRoom::kMaxRoomVisits)
            return;
        g_path.push_back(room);
        if (room->m_frameStamp != frame) {
            room->m_frameStamp = frame;
            out.rooms.push_back(room);
        }
        const bool reflection = pass && pass->m_kind == 1 && !pass->m_done;
        for (Mesh* mesh : room->m_meshes) {
            // Without a callback the default bins apply.
            const MaterialBins bins = binsOf ? binsOf(mesh->m_material) : MaterialBins();
            if (bins.shadowOnly || (reflection && (mesh->m_flags & 2u) == 0) || mesh->m_frameStamp == frame)
                continue;
            mesh->m_frameStamp = frame;
            if (BoxOutside(mesh->m_box, planes) || (pass && pass->Reject(camera, *mesh)))
                continue;
            if (MeshInstanceOwner2* group = mesh->m_instanceGroup) {
                // The first visible member of a frame empties the list left from an earlier one
                // and enters the group once.
                if (group->m_frameStamp != frame) {
                    group->m_frameStamp = frame;
                    group->m_visible.clear();
                    out.instanceGroups.push_back(group);
                }
                group->m_visible.push_back(mesh);
            } else {
                // Late drawing wins over transparency: bin 2 is late, 1 transparent and 0 the
                // rest.
                out.bins[bins.drawLate ? 2 : (bins.transparent ? 1 : 0)].push_back(mesh);
            }
        }
        for (PlanarMap* map : room->m_planarMaps) {
            if (map->m_frameStamp == frame)
                continue;
            map->m_frameStamp = frame;
            if (!BoxOutside(map->m_box, planes))
                out.planarMaps.push_back(map);
        }
        for (XRoomConnection* connection : room->m_connections) {
            XRoom* other = connection->Other(room);
            // Rooms on the current path are skipped, which stops cycles of connections; a room off
            // the path may be entered again.
            if (!other || OnPath(other))
                continue;
            if (g_portalClipping && connection->m_portal) {
                // A copy, because clipping must not alter the portal's own points.
                std::vector<Vector3D> polygon = connection->m_portal->m_points;
                for (const Vector4D& plane : planes) {
                    if (polygon.empty())
                        break;
                    polygon = ClipPolygon(polygon, plane);
                }
                if (polygon.size() >= 3) {
                    const std::vector<Vector4D> narrowed = PlanesThrough(camera.GetEye(), polygon);
                    // An empty plane list would cull nothing and show the whole room, so such a
                    // portal is not entered.
                    if (!narrowed.empty())
                        Visit(other, narrowed);
                }
            } else {
                // A missing table or camera room counts as seen. The planes are passed on
                // unnarrowed, as there is no opening to clip.
                const bool seen =
                    !visibility || !cameraRoom || visibility[cameraRoom->m_index][other->m_index] == 1;
                if (seen && !BoxOutside(other->m_box, planes))
                    Visit(other, planes);
            }
        }
        g_path.pop_back();
    }
};

// Breadth first over the connections from start; each room once.
template <typename Each> void WalkRooms(XRoom* start, Each each)
{
    if (!start)
        return;
    const std::uint32_t frame = ++XRoom::FrameNumber();
    std::deque<XRoom*> queue{start};
    start->m_frameStamp = frame;
    while (!queue.empty()) {
        XRoom* room = queue.front();
        queue.pop_front();
        each(room);
        for (XRoomConnection* connection : room->m_connections) {
            XRoom* other = connection->Other(room);
            if (other && other->m_frameStamp != frame) {
                // Stamped when queued, not when taken out, so a room reached by two connections is
                // not queued twice.
                other->m_frameStamp = frame;
                queue.push_back(other);
            }
        }
    }
}

} // namespace

// Groups meshes that share both geometry and first material. Geometry with fewer than two
// references is left ungrouped. New groups stay in the caller's list, and the node must have at
// least one material. Adding a node twice would list it twice.
void AddToInstanceGroup(std::vector<MeshInstanceOwner2*>& groups, Mesh* node)
{
    Mesh3* geometry = node->m_mesh;
    if (!geometry || geometry->m_refCount < 2)
        return;
    Material* material = node->m_materials[0];
    auto found = std::find_if(groups.begin(), groups.end(), [&](const MeshInstanceOwner2* g) {
        return g->m_geometry == geometry && g->m_material == material;
    });
    MeshInstanceOwner2* group = nullptr;
    if (found != groups.end()) {
        group = *found;
    } else {
        group = new MeshInstanceOwner2(geometry, material);
        groups.push_back(group);
    }
    group->m_members.push_back(node);
    node->m_instanceGroup = group;
}

float XPortal::PlaneValue(const Vector3D& p) const
{
    return Value(m_plane, p);
}

// The first three points alone fix the plane, and their order fixes its positive side: (0,0,0),
// (1,0,0), (0,1,0) give the normal (0,0,1).
void XPortal::ComputePlane()
{
    if (m_points.size() < 3) {
        EngineLog("portal %s has %u points, too few for a plane; it keeps (0, 0, 0, 1)", m_name.c_str(),
                  static_cast<unsigned>(m_points.size()));
        return;
    }
    const Vector3D u = (m_points[1] - m_points[0]).Normalized();
    const Vector3D v = (m_points[2] - m_points[0]).Normalized();
    const Vector3D n = Vector3D::Cross(u, v).Normalized();
    m_plane = Vector4D(n.x, n.y, n.z, -n.Dot(m_points[0]));
}

// Sorts the rooms by the sign of their box centres, so it needs ComputePlane first. With the plane
// (0, 0, 0, 1) both values are 1, and the rooms stay unassigned.
void XPortal::AssignRooms(XRoom* a, XRoom* b)
{
    if (!a || !b)
        return;
    Vector3D half, centreA, centreB;
    a->m_box.GetHalfExtentAndCenter(half, centreA);
    b->m_box.GetHalfExtentAndCenter(half, centreB);
    const float va = PlaneValue(centreA);
    const float vb = PlaneValue(centreB);
    if (va > 0.0f && vb > 0.0f)
        return;
    if (va > 0.0f) {
        m_frontRoom = a;
        m_backRoom = b;
    } else {
        m_frontRoom = b;
        m_backRoom = a;
    }
}

// The room owns its meshes; connections and planar maps are not deleted here.
XRoom::~XRoom()
{
    for (Mesh* mesh : m_meshes)
        delete mesh;
}

// Applies to all rooms. When off, connections with a portal are treated like those without one.
void XRoom::SetPortalClipping(bool on)
{
    g_portalClipping = on;
}

bool XRoom::IsPortalClipping()
{
    return g_portalClipping;
}

std::uint32_t& XRoom::FrameNumber()
{
    static std::uint32_t frame = 0;
    return frame;
}

// Appends to out without clearing it, so pass an empty set; instanceLists then matches
// instanceGroups index by index. Those lists hold all members of a group, while its m_visible
// holds the ones that passed.
void XRoom::CollectVisible(XRoom* start, const Camera2& camera, const Vector4D* planes, int planeCount,
                           const XRoom* cameraRoom, const std::uint8_t* const* visibility,
                           VisibilityPass* pass, MaterialBinsOf binsOf, VisibleSet& out)
{
    const std::uint32_t frame = ++FrameNumber();
    g_path.clear();
    if (!start)
        return;
    Traversal traversal{camera, cameraRoom, visibility, pass, binsOf, out, frame};
    traversal.Visit(start, std::vector<Vector4D>(planes, planes + (planeCount > 0 ? planeCount : 0)));
    for (MeshInstanceOwner2* group : out.instanceGroups)
        out.instanceLists.push_back(group->m_members);
}

// Walks all connected rooms, not just overlapping ones, so a matching room behind one that misses
// the box is still found.
void XRoom::CollectRoomsInBox(std::vector<XRoom*>& out, XRoom* start, const AABB& box)
{
    WalkRooms(start, [&](XRoom* room) {
        if (Overlap(room->m_box, box))
            out.push_back(room);
    });
}

void XRoom::CollectMeshesInBox(std::vector<Mesh*>& out, XRoom* start, const AABB& box)
{
    WalkRooms(start, [&](XRoom* room) {
        // A mesh is not tested when its room's box misses the query box.
        if (!Overlap(room->m_box, box))
            return;
        for (Mesh* mesh : room->m_meshes)
            if (Overlap(mesh->m_box, box))
                out.push_back(mesh);
    });
}

} // namespace RHX
