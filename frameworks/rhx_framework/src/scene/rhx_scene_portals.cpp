// Portals and room links: the portals file, connections and visibility
// entries, the fixed links of the scene versions that have them, and the
// room queries.
#include <rhx/rhx_io.h>
#include <rhx/rhx_os.h>
#include <rhx/rhx_room.h>
#include <rhx/rhx_scene.h>
#include "scene/rhx_scene_map_lines.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace RHX {

namespace {

// A pair of rooms to connect, with a null portal when they join without one. The order of the two
// does not matter to ConnectRooms.
struct Link {
    const char* first;
    const char* second;
    const char* portal;
};

// A from-room and its to-rooms, the list ending at the first null.
struct Sight {
    const char* from;
    // At most eight names fit, because the ninth place must stay null to end the loop in
    // ConnectFixedRooms. Shorter lists get their nulls from aggregate initialisation.
    const char* to[9];
};

// Version 1.
const Link kKorradLinks[] = {{"xRoom_01", "xRoom_02", nullptr},
                             {"xRoom_02", "xRoom_03", "xPortal1"},
                             {"xRoom_03", "xRoom_04", nullptr},
                             {"xRoom_04", "xRoom_05", nullptr},
                             {"xRoom_05", "xRoom_06", nullptr}};
// Each row works in one direction only: xRoom_04 lists xRoom_01, but xRoom_01 does not list
// xRoom_04.
const Sight kKorradSights[] = {
    {"xRoom_01", {"xRoom_02", "xRoom_03"}},
    {"xRoom_02", {"xRoom_01", "xRoom_03", "xRoom_04"}},
    {"xRoom_03", {"xRoom_01", "xRoom_02", "xRoom_04", "xRoom_05"}},
    {"xRoom_04", {"xRoom_01", "xRoom_02", "xRoom_03", "xRoom_05", "xRoom_06"}},
    {"xRoom_05", {"xRoom_02", "xRoom_03", "xRoom_04", "xRoom_06"}},
    {"xRoom_06", {"xRoom_05", "xRoom_04", "xRoom_03"}},
};

// Versions 2 and 3.
const Link kLinks3[] = {
    {"xRoom1", "xRoom2b", nullptr}, {"xRoom1", "xRoom2", nullptr},  {"xRoom1", "xRoom4", nullptr},
    {"xRoom2", "xRoom1", nullptr},  {"xRoom2", "xRoom2b", nullptr}, {"xRoom2", "xRoom3", nullptr},
    {"xRoom2", "xRoom5", nullptr},  {"xRoom2b", "xRoom2", nullptr}, {"xRoom3", "xRoom2b", nullptr},
    {"xRoom3", "xRoom2", nullptr},  {"xRoom3", "xRoom6", nullptr},  {"xRoom4", "xRoom1", nullptr},
    {"xRoom4", "xRoom5", nullptr},  {"xRoom4", "xRoom4b", nullptr}, {"xRoom4b", "xRoom4", nullptr},
    {"xRoom5", "xRoom4", nullptr},  {"xRoom5", "xRoom2", nullptr},  {"xRoom5", "xRoom6", nullptr},
    {"xRoom5", "xRoom7", nullptr},  {"xRoom6", "xRoom5", nullptr},  {"xRoom6", "xRoom3", nullptr},
    {"xRoom7", "xRoom5", nullptr}};
const Sight kSights3[] = {
    {"xRoom1", {"xRoom2b", "xRoom2", "xRoom3", "xRoom4", "xRoom5", "xRoom6", "xRoom7"}},
    {"xRoom2", {"xRoom1", "xRoom2b", "xRoom3", "xRoom4", "xRoom5", "xRoom6", "xRoom7"}},
    {"xRoom2b", {"xRoom1", "xRoom2b", "xRoom3", "xRoom4", "xRoom5", "xRoom6", "xRoom7"}},
    {"xRoom3", {"xRoom1", "xRoom2", "xRoom2b", "xRoom4", "xRoom4b", "xRoom5", "xRoom6", "xRoom7"}},
    {"xRoom4", {"xRoom1", "xRoom2", "xRoom2b", "xRoom3", "xRoom4b", "xRoom5", "xRoom6", "xRoom7"}},
    {"xRoom4b", {"xRoom4", "xRoom5", "xRoom6"}},
    {"xRoom5", {"xRoom1", "xRoom2", "xRoom2b", "xRoom3", "xRoom4", "xRoom4b", "xRoom6", "xRoom7"}},
    {"xRoom6", {"xRoom1", "xRoom2", "xRoom2b", "xRoom3", "xRoom4", "xRoom4b", "xRoom5", "xRoom7"}},
    {"xRoom7", {"xRoom1", "xRoom2", "xRoom2b", "xRoom3", "xRoom4", "xRoom4b", "xRoom5", "xRoom6"}},
};

// Version 0, first group: the nine halls of the castle scene, fifteen
// links (three through portals) and 34 sights, each link seen both ways
// plus the gate and stair, and the yard and forge, across the hall.
const Link kVellitHalls[] = {
    {"xRoom_gate", "xRoom_yard", nullptr},      {"xRoom_yard", "xRoom_well", nullptr},
    {"xRoom_yard", "xRoom_hall", "xPortal1"},   {"xRoom_hall", "xRoom_stair", nullptr},
    {"xRoom_stair", "xRoom_crypt", nullptr},    {"xRoom_crypt", "xRoom_forge", "xPortal3"},
    {"xRoom_forge", "xRoom_vault", nullptr},    {"xRoom_vault", "xRoom_tower", nullptr},
    {"xRoom_gate", "xRoom_well", nullptr},      {"xRoom_hall", "xRoom_forge", nullptr},
    {"xRoom_stair", "xRoom_vault", nullptr},    {"xRoom_well", "xRoom_hall", nullptr},
    {"xRoom_tower", "xRoom_stair", "xPortal2"}, {"xRoom_crypt", "xRoom_vault", nullptr},
    {"xRoom_gate", "xRoom_hall", nullptr}};
const Sight kVellitHallSights[] = {
    {"xRoom_gate", {"xRoom_yard", "xRoom_well", "xRoom_hall", "xRoom_stair"}},
    {"xRoom_yard", {"xRoom_gate", "xRoom_well", "xRoom_hall", "xRoom_forge"}},
    {"xRoom_well", {"xRoom_yard", "xRoom_gate", "xRoom_hall"}},
    {"xRoom_hall", {"xRoom_yard", "xRoom_stair", "xRoom_forge", "xRoom_well", "xRoom_gate"}},
    {"xRoom_stair", {"xRoom_hall", "xRoom_crypt", "xRoom_vault", "xRoom_tower", "xRoom_gate"}},
    {"xRoom_crypt", {"xRoom_stair", "xRoom_forge", "xRoom_vault"}},
    {"xRoom_forge", {"xRoom_crypt", "xRoom_vault", "xRoom_hall", "xRoom_yard"}},
    {"xRoom_vault", {"xRoom_forge", "xRoom_tower", "xRoom_stair", "xRoom_crypt"}},
    {"xRoom_tower", {"xRoom_vault", "xRoom_stair"}},
};
// Version 0, second and third groups.
const Link kVellitLinks2[] = {{"xRoom_01", "xRoom_02", nullptr},
                              {"xRoom_02", "xRoom_01", nullptr},
                              {"xRoom_02", "xRoom_03", nullptr},
                              {"xRoom_03", "xRoom_02", nullptr}};
const Sight kVellitSights2[] = {{"xRoom_01", {"xRoom_02", "xRoom_03"}},
                                {"xRoom_02", {"xRoom_01", "xRoom_03"}},
                                {"xRoom_03", {"xRoom_01", "xRoom_02"}}};
const Link kVellitLinks3[] = {{"xRoom1", "xRoom2", "xPortal1"}, {"xRoom2", "xRoom3", "xPortal2"},
                              {"xRoom3", "xRoom4", "xPortal3"}, {"xRoom4", "xRoom5", "xPortal4"},
                              {"xRoom4", "xRoom6", "xPortal5"}, {"xRoom5", "xRoom6", "xPortal6"}};

// Indexed by m_version, so the order is fixed and the number of entries must agree with the range
// test in GetVersionStr.
const char* const kVersionNames[] = {"vellit", "korrad", "v3.0", "v3.1", "v4.0", "vdb"};

} // namespace

// Returns 0 when the portals are loaded and also when the file cannot be read; otherwise the
// non-zero value with which EnginePoll asked to stop. After a stop, the portals made so far stay
// in m_portals, and some or all of them have had no ComputePlane call.
unsigned SceneHandler::LoadPortals()
{
    std::string text;
    std::string path;
    if (!ReadSceneText("portals.txt", kMaxPortalsLines, text, &path))
        return 0;
    const EngineLogLimit logLimit("portals.txt", kMaxReaderLogLines);
    const SceneLines<PortalPointLine> lines = ParsePortalsFile(text);
    // ConnectRooms uses this path and the skipped lines in its error text. An empty m_portalsFile
    // tells it that no portals file was read.
    m_portalsFile = File::GetDataPath() + path;
    m_skippedPortalLines = lines.shortLines.Text();
    LogShortLines("portals.txt", lines.shortLines, 5);
    for (const PortalPointLine& line : lines.records) {
        if (const int stop = EnginePoll())
            return unsigned(stop);
        // Points are gathered by portal name in file order, so the lines of one portal need not be
        // adjacent.
        auto found = std::find_if(m_portals.begin(), m_portals.end(),
                                  [&](const XPortal* p) { return p->m_name == line.portal; });
        XPortal* portal = found != m_portals.end() ? *found : nullptr;
        if (!portal) {
            portal = new XPortal(line.portal);
            m_portals.push_back(portal);
        }
        portal->m_points.push_back(line.point);
    }
    // Planes wait for a second pass because a portal's points are complete only after the last
    // record.
    for (XPortal* portal : m_portals) {
        if (const int stop = EnginePoll())
            return unsigned(stop);
        portal->ComputePlane();
    }
    return 0;
}

namespace {

XRoom* LastRoomNamed(const std::vector<XRoom*>& rooms, const char* name)
{
    if (!name)
        return nullptr;
    // Searches from the back, so among rooms of the same name the last one in the list is used.
    for (auto it = rooms.rbegin(); it != rooms.rend(); ++it) {
        if ((*it)->GetName() == name)
            return *it;
    }
    return nullptr;
}

} // namespace

void SceneHandler::ConnectRooms(const char* first, const char* second, const char* portal)
{
    XRoom* a = LastRoomNamed(m_rooms, first);
    XRoom* b = LastRoomNamed(m_rooms, second);
    // An unknown room is no error. The fixed tables rely on this, as they may name rooms that the
    // loaded scene does not have.
    if (!a || !b)
        return;
    // A pair is connected once, whichever way round it is given: kLinks3 has xRoom1 to xRoom2 and
    // later xRoom2 to xRoom1, and the second is dropped here, together with any portal it names.
    for (const XRoomConnection* c : m_roomConnections) {
        if ((c->m_first == a && c->m_second == b) || (c->m_first == b && c->m_second == a))
            return;
    }
    // The scene's list and both rooms hold the same connection object. It is registered before the
    // portal is looked up, so it stays in place without a portal if the lookup below throws.
    auto* connection = new XRoomConnection(a, b, nullptr);
    m_roomConnections.push_back(connection);
    a->m_connections.push_back(connection);
    b->m_connections.push_back(connection);
    if (!portal)
        return;
    auto found = std::find_if(m_portals.begin(), m_portals.end(),
                              [&](const XPortal* p) { return p->m_name == portal; });
    if (found == m_portals.end()) {
        // Separates two causes: no portals file was read at all, or the file was read but lacks
        // this portal. In the second case the skipped lines are named, since the missing portal
        // may have been on one of them.
        if (m_portalsFile.empty())
            throw std::runtime_error("Missing portals.txt");
        const std::string skipped =
            m_skippedPortalLines.empty() ? "" : "; lines skipped as damaged: " + m_skippedPortalLines;
        throw std::runtime_error(m_portalsFile + " defines no portal " + portal + skipped);
    }
    connection->m_portal = *found;
    (*found)->AssignRooms(a, b);
}

void SceneHandler::SetRoomVisible(const char* from, const char* to)
{
    const XRoom* a = LastRoomNamed(m_rooms, from);
    const XRoom* b = LastRoomNamed(m_rooms, to);
    if (!a || !b || !m_roomVisibility)
        return;
    // Both indices are checked against the room count before they address the table; an entry
    // outside it is dropped silently.
    const auto n = static_cast<std::int32_t>(m_rooms.size());
    if (a->m_index < 0 || a->m_index >= n || b->m_index < 0 || b->m_index >= n)
        return;
    // Sets one direction only. Sight both ways takes a second call with the names swapped.
    m_roomVisibility[a->m_index][b->m_index] = 1;
}

void SceneHandler::ConnectFixedRooms()
{
    const auto links = [this](const auto& table) {
        for (const Link& link : table)
            ConnectRooms(link.first, link.second, link.portal);
    };
    const auto sights = [this](const auto& table) {
        for (const Sight& sight : table) {
            for (const char* const* to = sight.to; *to; ++to)
                SetRoomVisible(sight.from, *to);
        }
    };
    // Version 0 applies all three groups without knowing which one fits; a group whose rooms are
    // absent has no effect, because ConnectRooms and SetRoomVisible return on unknown names. The
    // third group has links but no sights. Versions above 3 have no fixed links.
    switch (m_version) {
    case 0:
        links(kVellitHalls);
        sights(kVellitHallSights);
        links(kVellitLinks2);
        sights(kVellitSights2);
        links(kVellitLinks3);
        break;
    case 1:
        links(kKorradLinks);
        sights(kKorradSights);
        break;
    case 2:
    case 3:
        links(kLinks3);
        sights(kSights3);
        break;
    default:
        break;
    }
}

XRoom* SceneHandler::FindRoomAt(const Vector3D& point) const
{
    // Where room boxes overlap, the last matching room in the list is returned, the same
    // preference as in LastRoomNamed.
    for (auto it = m_rooms.rbegin(); it != m_rooms.rend(); ++it) {
        if ((*it)->m_box.ContainsStrict(point))
            return *it;
    }
    return nullptr;
}

bool SceneHandler::IsBoxVisibleFromRoom(const XRoom* room, const AABB& box) const
{
    // Without a viewing room, or with the box centre in no room, there is nothing to test against,
    // so the box counts as visible. A missing visibility table or a room index out of range gives
    // the opposite answer, false.
    if (!room)
        return true;
    Vector3D half, centre;
    box.GetHalfExtentAndCenter(half, centre);
    XRoom* start = FindRoomAt(centre);
    if (!start)
        return true;
    // Starts from the room at the box centre and collects the rooms the box reaches, as it may
    // extend beyond that one.
    std::vector<XRoom*> reached;
    XRoom::CollectRoomsInBox(reached, start, box);
    const auto n = static_cast<std::int32_t>(m_rooms.size());
    if (!m_roomVisibility || room->m_index < 0 || room->m_index >= n)
        return false;
    const std::uint8_t* row = m_roomVisibility[room->m_index];
    // One visible room is enough. With only kKorradSights applied, a box reaching xRoom_01 and
    // xRoom_02 is visible from xRoom_04, whose row lists both, while a box reaching only xRoom_04
    // is not visible from xRoom_01.
    return std::any_of(reached.begin(), reached.end(), [&](const XRoom* r) {
        return r->m_index >= 0 && r->m_index < n && row[r->m_index] != 0;
    });
}

std::string SceneHandler::GetVersionStr() const
{
    if (m_version >= 0 && m_version <= 5)
        return kVersionNames[m_version];
    EngineLog("GetVersionStr: invalid scene!");
    return "invalid";
}

} // namespace RHX
