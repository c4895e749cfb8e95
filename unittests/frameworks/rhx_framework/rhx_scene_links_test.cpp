// The scene handler's last load steps on scene folders written per test:
// the portals file, room connections and visibility entries with the fixed
// links of each version, the room queries and the version names; then the
// environment maps and their face colours, torch actors, the texture scale
// pass and the top-view projection. Rooms are placed by the tests as the
// rooms reader leaves them (indices in order, a visibility matrix with its
// diagonal set).

#include "rhx_scene_fixture.h"

#include <rhx/rhx_actor.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_room.h>
#include "scene/rhx_scene_map_lines.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace {

using RhxSceneLinks = rhxtest::SceneFolder;

// Both corners are merged into a default box, so this relies on that box starting empty: if it
// began as a point at the origin, Box({22, 2, 2}, {24, 4, 4}) would reach back to 0.
RHX::AABB Box(RHX::Vector3D minimum, RHX::Vector3D maximum)
{
    RHX::AABB b;
    b.Merge(minimum);
    b.Merge(maximum);
    return b;
}

// Rooms named as given, each 10 wide along x from x = 10 i, then the
// visibility matrix with ones on its diagonal.
void PlaceRooms(RHX::SceneHandler& h, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        auto* room = new RHX::XRoom(name);
        const float x = 10.0f * float(h.m_rooms.size());
        // Index and x are taken before push_back, while size() is still the position this room is
        // about to get; the third room gets index 2 and spans x = 20 to 30.
        room->m_index = std::int32_t(h.m_rooms.size());
        room->m_box = Box({x, 0, 0}, {x + 10, 10, 10});
        h.m_rooms.push_back(room);
    }
    const std::size_t n = h.m_rooms.size();
    // Sized from all rooms now in the handler, so call this once per handler and after nothing
    // else has made a matrix: the old pointer would simply be overwritten. The tests never delete
    // rooms or rows themselves.
    h.m_roomVisibility = new std::uint8_t*[n];
    for (std::size_t row = 0; row < n; ++row) {
        // The trailing () zeroes the row. Without it the entries off the diagonal would be
        // indeterminate, and both Sees and OffDiagonalEntries would read garbage.
        h.m_roomVisibility[row] = new std::uint8_t[n]();
        h.m_roomVisibility[row][row] = 1;
    }
}

// Counts directed entries, so two rooms that see each other add 2 and three rooms that all see
// each other add 6. The diagonal is left out because PlaceRooms has already set it.
std::size_t OffDiagonalEntries(const RHX::SceneHandler& h)
{
    std::size_t n = 0;
    for (std::size_t a = 0; a < h.m_rooms.size(); ++a)
        for (std::size_t b = 0; b < h.m_rooms.size(); ++b)
            n += a != b && h.m_roomVisibility[a][b] ? 1 : 0;
    return n;
}

// The row is the room looking and the column the room looked at. The order of the arguments
// matters, as visibility can hold one way only. Both are zero-based indices, so xRoom_04 is 3.
bool Sees(const RHX::SceneHandler& h, int from, int to)
{
    return h.m_roomVisibility[from][to] != 0;
}

// Links made with a null portal are plain connections; only those that carry a portal are counted
// here, so the result is at most m_roomConnections.size().
std::size_t PortalLinks(const RHX::SceneHandler& h)
{
    std::size_t n = 0;
    for (const RHX::XRoomConnection* c : h.m_roomConnections)
        n += c->m_portal ? 1 : 0;
    return n;
}

// After PlaceRooms, index i holds the room numbered i + 1, from x = 10 i to 10 i + 10. The plane x
// = 20 is therefore the wall between indices 1 and 2.
const std::vector<std::string> kKorradRooms = {"xRoom_01", "xRoom_02", "xRoom_03",
                                               "xRoom_04", "xRoom_05", "xRoom_06"};

// A square portal in the wall between xRoom_02 and xRoom_03 (x = 20).
const char* const kKorradPortal = "p xPortal1 20 2 2\n"
                                  "p xPortal1 20 8 2\n"
                                  "p xPortal1 20 8 8\n"
                                  "p xPortal1 20 2 8\n";

// The six rooms form a chain, which gives five links, one of them through the portal. LoadPortals
// has to run before ConnectFixedRooms, which looks the portal up by name and throws when it is not
// there.
TEST_F(RhxSceneLinks, KorradRoomsAreLinkedOnceThroughThePortal)
{
    Write("portals.txt", kKorradPortal);
    handler_->m_version = 1;
    PlaceRooms(*handler_, kKorradRooms);
    EXPECT_EQ(0u, handler_->LoadPortals());
    handler_->ConnectFixedRooms();

    ASSERT_EQ(5u, handler_->m_roomConnections.size());
    EXPECT_EQ(1u, PortalLinks(*handler_));
    const RHX::XRoomConnection* through = handler_->m_roomConnections[1];
    ASSERT_NE(nullptr, through->m_portal);
    EXPECT_EQ("xPortal1", through->m_portal->m_name);
    EXPECT_EQ("xRoom_02", through->m_first->GetName());
    EXPECT_EQ("xRoom_03", through->m_second->GetName());
    // The plane's normal points at +x: xRoom_03 lies on its positive side.
    EXPECT_EQ(handler_->m_rooms[2], through->m_portal->m_frontRoom);
    // The order of the points decides front and back: the first edge runs along +y and the second
    // along +z, and their cross product is +x. Listing the points the other way round would turn
    // the normal.
    EXPECT_EQ(handler_->m_rooms[1], through->m_portal->m_backRoom);
    // Each link is entered in both of its rooms: the chain's ends have one, the inner rooms two,
    // and the sum is 10 for five links.
    const std::size_t perRoom[] = {1, 2, 2, 2, 2, 1};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(perRoom[i], handler_->m_rooms[i]->m_connections.size()) << i;

    // Six rooms have 30 ordered pairs, of which 21 are set. The table is not symmetric: index 3
    // sees 0, but 0 does not see 3.
    EXPECT_EQ(21u, OffDiagonalEntries(*handler_));
    EXPECT_TRUE(Sees(*handler_, 5, 2));
    EXPECT_FALSE(Sees(*handler_, 0, 3));
    EXPECT_FALSE(Sees(*handler_, 4, 0));
    EXPECT_TRUE(Sees(*handler_, 3, 0));
}

TEST_F(RhxSceneLinks, KorradWithoutItsPortalFailsTheLinks)
{
    // Without the file; with one that lacks xPortal1; with one whose xPortal1
    // lines were damaged (a number longer than a line cuts each in two).
    const std::string file = dir_.path() + "/portals.txt";
    std::string damaged = "p xPortal2 0 0 0\n";
    for (int k = 0; k < 2; ++k)
        damaged += "pt" + std::to_string(k) + " xPortal1 " + std::string(5000, '2') + " 0.5 3\n";
    // Past the first few the damaged lines are counted, not listed.
    std::string manyDamaged;
    // Three fields where five are needed, so all 4000 lines are damaged: five are listed and 4000
    // - 5 = 3995 are counted.
    for (int k = 0; k < 4000; ++k)
        manyDamaged += "pt xPortal1 1\n";
    // The case without a file has to stay first. All cases share one folder and nothing removes
    // portals.txt, so after the first Write it could no longer be missing.
    const struct {
        bool written;
        std::string content;
        std::string text;
    } cases[] = {
        {false, "", "Missing portals.txt"},
        {true, "p xPortal2 0 0 0\n", file + " defines no portal xPortal1"},
        {true, damaged, file + " defines no portal xPortal1; lines skipped as damaged: 2, 3, 4, 5"},
        {true, manyDamaged,
         file + " defines no portal xPortal1; lines skipped as damaged: 1, 2, 3, 4, 5 and 3995 more (4000 "
                "lines)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.written)
            Write("portals.txt", c.content);
        qx::CLRHXSceneHandler h;
        h.m_version = 1;
        PlaceRooms(h, kKorradRooms);
        // Reading reports success in all four cases, even with no file at all. The failure comes
        // later, from ConnectFixedRooms, when the link that needs xPortal1 is made.
        Logged([&] { EXPECT_EQ(0u, h.LoadPortals()); });
        try {
            h.ConnectFixedRooms();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.text, e.what());
        }
    }
}

// A file of many short lines logs the first few of them one by one and the
// rest in one line with their count.
TEST_F(RhxSceneLinks, ShortLinesAreLoggedAFewAndThenCounted)
{
    // The field counts are the least each reader accepts: two names and a point make 5, a name and
    // a matrix 17, a name and six face colours 19, a name, a matrix and one colour 20.
    const struct {
        const char* file;
        unsigned fields;
        std::function<unsigned(RHX::SceneHandler&)> load;
    } cases[] = {
        {"portals.txt", 5, [](RHX::SceneHandler& h) { return h.LoadPortals(); }},
        {"envmaps.txt", 17, [](RHX::SceneHandler& h) { return h.LoadEnvMaps(); }},
        {"cubemap_colors.txt", 19, [](RHX::SceneHandler& h) { return h.LoadCubeMapColors(); }},
        {"lights.txt", 20, [](RHX::SceneHandler& h) { return h.CreateTorches(); }},
    };
    // Four fields are below the smallest of the minimums, 5, so the same text is short for every
    // reader in the table.
    std::string shortLines;
    for (int k = 0; k < 4000; ++k)
        shortLines += "a b c d\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Write(c.file, shortLines);
        qx::CLRHXSceneHandler h;
        h.m_version = 0;
        const std::string log = Logged([&] { EXPECT_EQ(0u, c.load(h)); });
        const std::string fields = std::to_string(c.fields) + " fields";
        EXPECT_EQ(5u, Count(log, "fewer than " + fields + ", skipped"));
        EXPECT_NE(std::string::npos,
                  log.find(std::string("Log: ") + c.file + ": line 5 has fewer than " + fields));
        EXPECT_EQ(1u, Count(log, std::string("Log: ") + c.file + ": 3995 more lines with fewer than " +
                                     fields + " skipped"));
        // Five single reports and one count make six lines, so this also shows that the reader
        // logs nothing else.
        EXPECT_EQ(6u, Count(log, "\n"));
    }
}

TEST_F(RhxSceneLinks, TablesWithoutTheirRoomsAddNothing)
{
    for (const std::int32_t version : {0, 1, 2, 3, 4, 5, 6}) {
        qx::CLRHXSceneHandler h;
        h.m_version = version;
        PlaceRooms(h, {"xRoom_07", "elsewhere"});
        // Version 1 throws for a missing xPortal1 when its rooms exist. Here no portals are loaded
        // either, yet it must not throw, because rooms that are absent leave nothing to link.
        EXPECT_NO_THROW(h.ConnectFixedRooms()) << version;
        EXPECT_TRUE(h.m_roomConnections.empty()) << version;
        EXPECT_EQ(0u, OffDiagonalEntries(h)) << version;
    }
}

TEST_F(RhxSceneLinks, PortalPointsByNameInFileOrder)
{
    Write("portals.txt", "first xPortal1 0 0 0\n"
                         "second xPortal1 1 0 0\n"
                         "short xPortal1 5 5\n"
                         "\n"
                         "x xPortal9 0 0 0\n"
                         "x xPortal9 1 0 0\n"
                         "x xPortal9 0 1 0\n");
    const std::string log = Logged([&] { EXPECT_EQ(0u, handler_->LoadPortals()); });
    ASSERT_EQ(2u, handler_->m_portals.size());
    const RHX::XPortal& two = *handler_->m_portals[0];
    EXPECT_EQ("xPortal1", two.m_name);
    ASSERT_EQ(2u, two.m_points.size());
    EXPECT_EQ(1.0f, two.m_points[1].x);
    EXPECT_EQ(1.0f, two.m_plane.w); // too few points for a plane
    const RHX::XPortal& three = *handler_->m_portals[1];
    // The points (0, 0, 0), (1, 0, 0) and (0, 1, 0) have edges along +x and +y, whose cross
    // product is +z. Three points are enough for a plane.
    EXPECT_FLOAT_EQ(1.0f, three.m_plane.z);
    EXPECT_NE(std::string::npos, log.find("Log: portals.txt: line 3 has fewer than 5 fields, skipped"));
    EXPECT_EQ(1u, Count(log, "fields, skipped")); // the blank line is no report
}

TEST_F(RhxSceneLinks, ConnectionsAndVisibilityByName)
{
    PlaceRooms(*handler_, {"a", "b", "a", "c"});
    // Of these four calls only the first adds a link. The second is the same pair reversed, the
    // third names a room that does not exist and the fourth passes null; none of them throws.
    handler_->ConnectRooms("a", "b", nullptr);
    handler_->ConnectRooms("b", "a", nullptr);
    handler_->ConnectRooms("a", "missing", nullptr);
    handler_->ConnectRooms(nullptr, "b", nullptr);
    ASSERT_EQ(1u, handler_->m_roomConnections.size());
    // The last room of a repeated name counts.
    EXPECT_EQ(handler_->m_rooms[2], handler_->m_roomConnections[0]->m_first);
    EXPECT_TRUE(handler_->m_rooms[0]->m_connections.empty());
    EXPECT_EQ(1u, handler_->m_rooms[1]->m_connections.size());

    handler_->SetRoomVisible("a", "c");
    handler_->SetRoomVisible("c", "nowhere");
    handler_->SetRoomVisible("c", "c");
    EXPECT_TRUE(Sees(*handler_, 2, 3));
    EXPECT_FALSE(Sees(*handler_, 0, 3));
    EXPECT_TRUE(Sees(*handler_, 3, 3));
    // Only a to c counts, as entry [2][3]. The unknown name changed nothing, and c to c set a
    // diagonal entry that was already 1.
    EXPECT_EQ(1u, OffDiagonalEntries(*handler_));
}

TEST_F(RhxSceneLinks, FixedLinksOfTheOtherVersions)
{
    const std::vector<std::string> rooms3 = {"xRoom1",  "xRoom2", "xRoom2b", "xRoom3", "xRoom4",
                                             "xRoom4b", "xRoom5", "xRoom6",  "xRoom7"};
    const std::vector<std::string> halls = {"xRoom_gate",  "xRoom_yard",  "xRoom_well",
                                            "xRoom_hall",  "xRoom_stair", "xRoom_crypt",
                                            "xRoom_forge", "xRoom_vault", "xRoom_tower"};
    std::string portals;
    // One point per portal is enough here, since linking finds portals by name and this test
    // checks no planes or sides.
    for (int p = 1; p <= 6; ++p)
        portals += "p xPortal" + std::to_string(p) + " 0 0 0\n";
    Write("portals.txt", portals);
    // Version and room names together decide the result. Versions 3 and 4 get the same rooms, but
    // 4 links none of them; version 0 comes three times with different rooms and yields 15, 2 or 6
    // links. Two links and six sights mean three rooms in a row that all see each other.
    const struct {
        std::int32_t version;
        std::vector<std::string> rooms;
        std::size_t links, throughPortals, sights;
    } cases[] = {
        // 22 pairs, ten of them a reversed pair; 64 entries, one of them
        // xRoom2b -> xRoom2b on the diagonal.
        {2, rooms3, 12, 0, 63},
        {3, rooms3, 12, 0, 63},
        {4, rooms3, 0, 0, 0},
        {0, halls, 15, 3, 34},
        {0, {"xRoom_01", "xRoom_02", "xRoom_03"}, 2, 0, 6},
        {0, {"xRoom1", "xRoom2", "xRoom3", "xRoom4", "xRoom5", "xRoom6"}, 6, 6, 0},
    };
    for (const auto& c : cases) {
        qx::CLRHXSceneHandler h;
        h.m_version = c.version;
        PlaceRooms(h, c.rooms);
        ASSERT_EQ(0u, h.LoadPortals());
        h.ConnectFixedRooms();
        EXPECT_EQ(c.links, h.m_roomConnections.size()) << c.version << " " << c.rooms[0];
        EXPECT_EQ(c.throughPortals, PortalLinks(h)) << c.version << " " << c.rooms[0];
        EXPECT_EQ(c.sights, OffDiagonalEntries(h)) << c.version << " " << c.rooms[0];
        for (std::size_t i = 0; i < c.rooms.size(); ++i)
            EXPECT_TRUE(Sees(h, int(i), int(i)));
    }
}

TEST_F(RhxSceneLinks, RoomQueries)
{
    PlaceRooms(*handler_, {"r0", "r1", "r2", "wide"});
    RHX::XRoom* wide = handler_->m_rooms[3]; // overlaps r0 and r1, listed last
    // PlaceRooms put this room at x = 30 to 40; it is moved over r0 and r1 so that a point can lie
    // in two rooms. At x = 8 both r0 and wide hold the point, and the room listed last is
    // returned.
    wide->m_box = Box({5, 0, 0}, {15, 10, 10});
    handler_->ConnectRooms("r0", "r1", nullptr);
    handler_->ConnectRooms("r1", "r2", nullptr);

    EXPECT_EQ(handler_->m_rooms[0], handler_->FindRoomAt({2, 5, 5}));
    EXPECT_EQ(wide, handler_->FindRoomAt({8, 5, 5}));
    // x = 10 is a face of r0 and r1, and y = 0 is a face of wide as well, so a null result needs
    // strict comparisons on the bounds.
    EXPECT_EQ(nullptr, handler_->FindRoomAt({10, 0, 5})); // on faces only
    EXPECT_EQ(nullptr, handler_->FindRoomAt({-1, 5, 5}));

    const RHX::AABB inR2 = Box({22, 2, 2}, {24, 4, 4});
    EXPECT_TRUE(handler_->IsBoxVisibleFromRoom(nullptr, inR2));
    EXPECT_TRUE(handler_->IsBoxVisibleFromRoom(handler_->m_rooms[0], Box({-9, 2, 2}, {-8, 4, 4})));
    // r0 is linked to r2 by way of r1, but links do not count here: the answer follows the
    // visibility matrix and changes only after SetRoomVisible. The two calls above show what
    // passes without it: a null room, and a box that lies in no room.
    EXPECT_FALSE(handler_->IsBoxVisibleFromRoom(handler_->m_rooms[0], inR2));
    handler_->SetRoomVisible("r0", "r2");
    EXPECT_TRUE(handler_->IsBoxVisibleFromRoom(handler_->m_rooms[0], inR2));
}

TEST_F(RhxSceneLinks, VersionNames)
{
    const char* const names[] = {"vellit", "korrad", "v3.0", "v3.1", "v4.0", "vdb"};
    for (std::int32_t v = 0; v < 6; ++v) {
        handler_->m_version = v;
        EXPECT_EQ(names[v], handler_->GetVersionStr());
    }
    // One value past each end of the range: the call still returns a usable name and logs the
    // problem instead of throwing.
    for (const std::int32_t v : {6, -1}) {
        handler_->m_version = v;
        std::string name;
        const std::string log = Logged([&] { name = handler_->GetVersionStr(); });
        EXPECT_EQ("invalid", name);
        EXPECT_NE(std::string::npos, log.find("Log: GetVersionStr: invalid scene!"));
    }
}

// Environment maps, face colours, torches, texture scales, top view.

std::string MatrixText(const float (&m)[16])
{
    // Each number gets a leading space, so the result can be put directly after a name and
    // followed by more fields.
    std::string text;
    for (const float v : m)
        text += " " + std::to_string(v);
    return text;
}

TEST_F(RhxSceneLinks, EnvironmentMapsAndTheirColours)
{
    WriteSettings("bare_4.xml", "");
    WriteSettings("bare_korrad.xml", "");
    {
        qx::CLRHXSceneHandler h;
        ASSERT_EQ(0u, h.Process_Load(1024, "bare_4.xml"));
        ASSERT_EQ(1u, h.m_envMaps.size());
        EXPECT_EQ("default_skyonly", h.m_envMaps[0].name);
        EXPECT_EQ(0.0f, h.m_envMaps[0].position.x + h.m_envMaps[0].position.y + h.m_envMaps[0].position.z);
    }

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The position is in elements 12 to 14. The 7s, 2s and the 9 elsewhere make a read from any
    // wrong element show in the position checks.
    const float moved[16] = {2, 7, 7, 7, 7, 2, 7, 7, 7, 7, 2, 7, 1.5f, -2, 3, 9};
    // The third line has four fields and is skipped, so three maps remain: envA, envB and a second
    // envB at the origin.
    Write("envmaps.txt", "envA" + MatrixText(identity) + "\nenvB" + MatrixText(moved) + "\nenvA 1 2 3\nenvB" +
                             MatrixText(identity) + "\n");
    std::string colours;
    for (const char* name : {"envB", "envA", "envB", "ghost"}) {
        colours += name;
        // The values depend on the length of the text so far, which makes the two envB lines
        // differ: the first starts with 4 % 7 + 0 = 4, the second with 107 % 7 + 0 = 2.
        for (int k = 0; k < 18; ++k)
            colours += " " + std::to_string(colours.size() % 7 + k);
        colours += "\n";
    }
    colours += "envA 1 2\n";
    Write("cubemap_colors.txt", colours);

    qx::CLRHXSceneHandler h;
    std::string log;
    log = Logged([&] { ASSERT_EQ(0u, h.Process_Load(1024, "bare_korrad.xml")); });
    ASSERT_EQ(3u, h.m_envMaps.size());
    EXPECT_EQ("envA", h.m_envMaps[0].name);
    EXPECT_EQ(0.0f, h.m_envMaps[0].position.x);
    EXPECT_EQ(1.5f, h.m_envMaps[1].position.x);
    EXPECT_EQ(-2.0f, h.m_envMaps[1].position.y);
    EXPECT_EQ(3.0f, h.m_envMaps[1].position.z);

    // Splits the text so that one line at a time can be parsed for the expected colours. The
    // checks below are thus about which map receives which line, not about how the numbers are
    // read. A last line without its line feed would be dropped.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t end; (end = colours.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(colours.substr(start, end - start));
        return out;
    }();
    const RHX::CubeMapColorLine second = RHX::ParseCubeMapColorsFile(lines[2]).records.at(0);
    const RHX::CubeMapColorLine forA = RHX::ParseCubeMapColorsFile(lines[1]).records.at(0);
    // envB is named twice among the maps: the last one takes the colours,
    // and the second colour line for it wins.
    EXPECT_EQ(0.0f, h.m_envMaps[1].colours[5].z);
    for (int face = 0; face < 6; ++face) {
        EXPECT_EQ(second.colours[face].x, h.m_envMaps[2].colours[face].x);
        EXPECT_EQ(second.colours[face].z, h.m_envMaps[2].colours[face].z);
        EXPECT_EQ(forA.colours[face].y, h.m_envMaps[0].colours[face].y);
    }
    EXPECT_NE(std::string::npos, log.find("Log: Error in cubemap_colors.txt! Can not find envmap: ghost"));
    EXPECT_NE(std::string::npos, log.find("Log: envmaps.txt: line 3 has fewer than 17 fields, skipped"));
    EXPECT_NE(std::string::npos,
              log.find("Log: cubemap_colors.txt: line 5 has fewer than 19 fields, skipped"));
}

TEST_F(RhxSceneLinks, TorchesOfTheCastleScene)
{
    const float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    Write("lights.txt", "dark" + MatrixText(at) + " 0 0 0\nlit" + MatrixText(at) + " 1 0.5 0\nshort 1 2 3\n");
    WriteSettings("castle_vellit.xml", "<torches_enabled>true</torches_enabled>");
    WriteSettings("plain_vellit.xml", "");
    WriteSettings("lit_korrad.xml", "<torches_enabled>true</torches_enabled>");

    const auto torches = [](const RHX::SceneHandler& h) {
        std::vector<RHX::Actor*> out;
        for (RHX::Actor* a : h.m_actors)
            if (a->GetName() == "torch")
                out.push_back(a);
        return out;
    };
    // lights.txt is there for both scenes, so each lacks just one condition: the first the
    // torches_enabled setting, the second the vellit version. Torches need both.
    for (const char* scene : {"plain_vellit.xml", "lit_korrad.xml"}) {
        qx::CLRHXSceneHandler h;
        ASSERT_EQ(0u, h.Process_Load(1024, scene));
        EXPECT_TRUE(torches(h).empty()) << scene;
    }

    qx::CLRHXSceneHandler h;
    std::string log;
    log = Logged([&] { ASSERT_EQ(0u, h.Process_Load(1024, "castle_vellit.xml")); });
    EXPECT_NE(std::string::npos, log.find("Log: lights.txt: line 3 has fewer than 20 fields, skipped"));
    const std::vector<RHX::Actor*> found = torches(h);
    // Three lines give one torch: "short" has too few fields, and "dark" has the colour 0 0 0, for
    // which no torch is made.
    ASSERT_EQ(1u, found.size());
    const RHX::Actor& torch = *found[0];
    ASSERT_NE(nullptr, torch.m_root);
    EXPECT_EQ("torch", torch.m_root->GetName());
    EXPECT_EQ(RHX::NODE, torch.m_root->GetType());
    EXPECT_EQ(4.0f, torch.m_root->m_localMatrix[12]);
    EXPECT_EQ(6.0f, torch.m_root->m_localMatrix[14]);
    EXPECT_FLOAT_EQ(0.45f, torch.m_boxMinimum.y);
    EXPECT_FLOAT_EQ(0.15f, torch.m_boxMinimum.z);

    ASSERT_EQ(1u, torch.m_root->m_children.size());
    auto* flame = dynamic_cast<RHX::Mesh*>(torch.m_root->m_children[0]);
    ASSERT_NE(nullptr, flame);
    EXPECT_EQ("flame_mesh", flame->GetName());
    EXPECT_EQ(h.m_builtIn[RHX::SceneHandler::kTorch], flame->m_material);
    ASSERT_NE(nullptr, flame->m_mesh);
    EXPECT_EQ("common/flame", flame->m_mesh->m_name);
    EXPECT_FLOAT_EQ(0.5f, flame->m_colour.y);
    float top = 0.0f;
    for (const RHX::Vector3D& p : flame->m_mesh->m_vertexVectors[0])
        top = std::max(top, p.y);
    EXPECT_FLOAT_EQ(0.9f, top);

    ASSERT_EQ(1u, flame->m_children.size());
    auto* glow = dynamic_cast<RHX::Mesh*>(flame->m_children[0]);
    ASSERT_NE(nullptr, glow);
    EXPECT_EQ("glow_mesh", glow->GetName());
    EXPECT_EQ(h.m_builtIn[RHX::SceneHandler::kGlow], glow->m_material);
    // The glow has four times the light's colour: 1, 0.5, 0 from the file becomes 4, 2, 0.
    EXPECT_EQ(4.0f, glow->m_colour.x);
    EXPECT_EQ(2.0f, glow->m_colour.y);
    EXPECT_EQ(0.0f, glow->m_colour.z);
    EXPECT_NE(nullptr, glow->m_scaleTrack);
    ASSERT_NE(nullptr, glow->m_mesh);
    EXPECT_EQ("common/glow", glow->m_mesh->m_name);
    // The absolute value leaves open on which side the first corner lies.
    EXPECT_FLOAT_EQ(0.375f, std::abs(glow->m_mesh->m_vertexVectors[0].at(0).x));
    EXPECT_FLOAT_EQ(-0.4f, glow->m_mesh->m_vertexVectors[0].at(0).z);
    // Both geometries are the scene's.
    EXPECT_NE(h.m_geometries.end(), std::find(h.m_geometries.begin(), h.m_geometries.end(), flame->m_mesh));
    EXPECT_NE(h.m_geometries.end(), std::find(h.m_geometries.begin(), h.m_geometries.end(), glow->m_mesh));
}

TEST_F(RhxSceneLinks, TextureScaleAppliedOncePerLoad)
{
    WriteSettings("scaled_korrad.xml", "");
    RHX::Mesh3* geometry = handler_->GetMeshFactory()->Create("room_geometry");
    geometry->m_texcoords[0] = {{1.0f, 1.0f}, {0.5f, -2.0f}};
    geometry->m_textureScale = RHX::Vector3D(2.0f, 3.0f, 1.0f);
    // The geometry is added before the load, because the scale pass runs inside Process_Load over
    // the handler's list. With scale (2, 3), (0.5, -2) becomes (1, -6); a second pass would give
    // (2, -18).
    handler_->m_geometries.push_back(geometry);
    RHX::Mesh3* untextured = handler_->GetMeshFactory()->Create("untextured");
    untextured->m_texcoords[0] = {{0.25f, 4.0f}};
    untextured->m_textureScale = RHX::Vector3D();
    handler_->m_geometries.push_back(untextured);

    ASSERT_EQ(0u, handler_->Process_Load(1024, "scaled_korrad.xml"));
    EXPECT_EQ(2.0f, geometry->m_texcoords[0][0].x);
    EXPECT_EQ(3.0f, geometry->m_texcoords[0][0].y);
    EXPECT_EQ(1.0f, geometry->m_texcoords[0][1].x);
    EXPECT_EQ(-6.0f, geometry->m_texcoords[0][1].y);
    EXPECT_EQ(0.0f, untextured->m_texcoords[0][0].x);
    EXPECT_EQ(0.0f, untextured->m_texcoords[0][0].y);
}

TEST_F(RhxSceneLinks, TopViewMapsTheSceneBoundsOntoTheUnitSquare)
{
    handler_->m_sceneBounds = Box({-2, -1, -4}, {6, 3, 4});
    // The bounds are 8 x 4 x 8 in size. For (6, -1, 0), x is 8 / 8 = 1, y is 0 and z is 4 / 8 - 1
    // = -0.5; the turn then gives (1, 0.5, 0).
    const struct {
        RHX::Vector3D point, expected;
    } cases[] = {
        // x and y to 0..1, z to -1..0, then turned about x: (x, y, z) ->
        // (x, -z, y).
        {{6, 3, 4}, {1, 0, 1}},
        {{-2, -1, -4}, {0, 1, 0}},
        {{2, 1, 0}, {0.5f, 0.5f, 0.5f}},
        {{6, -1, 0}, {1, 0.5f, 0}},
    };
    for (const bool zeroToOne : {false, true}) {
        // This setting is global, so it is put back right after the matrix is computed, before any
        // check. Both settings share one table of expected points: the projection must not depend
        // on it.
        RHX::SetZeroToOneClipDepth(zeroToOne);
        handler_->ComputeTopViewProjection();
        RHX::SetZeroToOneClipDepth(false);
        for (const auto& c : cases) {
            const RHX::Vector3D p = handler_->m_topViewProjection.TransformPoint(c.point);
            EXPECT_NEAR(c.expected.x, p.x, 1e-6) << zeroToOne;
            EXPECT_NEAR(c.expected.y, p.y, 1e-6) << zeroToOne;
            EXPECT_NEAR(c.expected.z, p.z, 1e-6) << zeroToOne;
        }
        EXPECT_EQ(1.0f, handler_->m_topViewProjection[15]);
    }
}

TEST(RhxSceneMapLines, FieldsAndShortLines)
{
    const RHX::SceneLines<RHX::PortalPointLine> portals =
        RHX::ParsePortalsFile("a xPortal1 1,5 2 3\r\nb c\n   \nc xPortal1 4 5 6 extra");
    ASSERT_EQ(2u, portals.records.size());
    EXPECT_EQ(1.0f, portals.records[0].point.x); // a decimal comma is no decimal point
    EXPECT_EQ(6.0f, portals.records[1].point.z);
    EXPECT_EQ(std::vector<std::size_t>{2}, portals.shortLines.First());

    // Element k has the value k, so a position read from elements 12 to 14 shows as 12, 13, 14.
    std::string longLine = "envC";
    for (int k = 0; k < 16; ++k)
        longLine += " " + std::to_string(k);
    // The first 4095 spaces make a blank line of their own; the other 905 lead into the envC line,
    // which still parses whole.
    const RHX::SceneLines<RHX::EnvMapLine> maps = RHX::ParseEnvMapsFile(std::string(5000, ' ') + longLine);
    // A line past 4095 bytes reads on as the next line.
    ASSERT_EQ(1u, maps.records.size());
    EXPECT_EQ(12.0f, maps.records[0].position.x);
    EXPECT_EQ(14.0f, maps.records[0].position.z);

    // The sixteenth matrix number is the 1 after 9, so the colour starts at 0.25; reading one
    // field off would show in both checks.
    const RHX::SceneLines<RHX::TorchLightLine> lights =
        RHX::ParseTorchLightsFile("t 1 0 0 0 0 1 0 0 0 0 1 0 7 8 9 1 0.25 0.5 1\n");
    ASSERT_EQ(1u, lights.records.size());
    EXPECT_EQ(8.0f, lights.records[0].local[13]);
    EXPECT_EQ(0.25f, lights.records[0].colour.x);
    EXPECT_TRUE(RHX::ParseCubeMapColorsFile("").records.empty());
}

} // namespace
