// The rooms, actors and cube-links file lines as records, blank lines and
// line bounds of every scene line file, and the actor name rules.

#include <rhx/rhx_actor.h>
#include "scene/rhx_scene_lines.h"
#include "scene/rhx_scene_map_lines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Feeds short texts to the scene line parsers and checks the records, the tally of damaged lines
// and the line bound. Matrix writes sixteen consecutive numbers, so a value tells its own place:
// after Matrix(0), local[13] must be 13, and a matrix read one token too early or late shows up.
// Each number has a space before it, so the text can follow a name directly. The last test parses
// nothing and applies the name rules to newly made actors.
std::string Matrix(int first)
{
    std::string m;
    for (int k = 0; k < 16; ++k)
        m += " " + std::to_string(first + k);
    return m;
}

} // namespace

TEST(RhxSceneLines, RoomsLinesCarryTheFlagWordFromVersionFour)
{
    // The first line has four names, sixteen numbers and the flag word 2; the second stops after
    // two tokens and must still give a record.
    const std::string text = "floor xRoom2b floor_mesh stone" + Matrix(0) + " 2\nshort xRoom1\n";
    for (const bool four : {false, true}) {
        const std::vector<RHX::RoomLine> lines = RHX::ParseRoomsFile(text, four);
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ("floor", lines[0].node);
        EXPECT_EQ("xRoom2b", lines[0].room);
        EXPECT_EQ("floor_mesh", lines[0].geometry);
        EXPECT_EQ("stone", lines[0].material);
        EXPECT_EQ(13.0f, lines[0].local[13]);
        // The same text is read both ways: without the version flag the trailing 2 is left unread
        // and flags stays 0.
        EXPECT_EQ(four ? 2u : 0u, lines[0].flags);
        // Missing tokens read as empty text and 0.
        EXPECT_EQ("", lines[1].geometry);
        EXPECT_EQ(0.0f, lines[1].local[0]);
    }
}

// Lines that hold a token but not a node's 20 fields (21 with the flag
// word), or a matrix number outside the float range, are counted as damaged
// (from 1), whatever the version; they still give their records. A blank
// line gives none.
TEST(RhxSceneLines, RoomsLinesWithoutANodesFieldsAreDamaged)
{
    // Four names and sixteen numbers make exactly the 20 fields of a node. Below,
    // Matrix(0).substr(2) cuts off the leading " 0", so that -1e39 or nan takes the place of the
    // first number and the count stays at 20.
    const std::string whole = "n xRoom1 mesh paint" + Matrix(0);
    const std::string text = whole + "\n" +                                             // 1
                             "\n" +                                                     // 2: blank
                             whole + " 2\n" +                                           // 3: the flag word
                             "n xRoom1 mesh paint 1 2\n" +                              // 4
                             "n xRoom1 mesh paint -1e39" + Matrix(0).substr(2) + "\n" + // 5
                             "n xRoom1 mesh paint nan" + Matrix(0).substr(2) + "\n" +   // 6
                             whole;                                                     // 7
    for (const bool four : {false, true}) {
        RHX::LineTally damaged;
        // Seven lines less the blank one give six records. The blank line still counts in the
        // numbering, so the damaged lines are 4, 5 and 6 and not 3, 4 and 5.
        EXPECT_EQ(6u, RHX::ParseRoomsFile(text, four, &damaged).size());
        EXPECT_EQ((std::vector<std::size_t>{4, 5, 6}), damaged.First());
        EXPECT_EQ("4, 5, 6", damaged.Text());
    }
    // Past the first few, the damaged lines are only counted.
    std::string many;
    for (int k = 0; k < 1000; ++k)
        many += "n xRoom1 mesh paint 1 2\n";
    RHX::LineTally damaged;
    EXPECT_EQ(1000u, RHX::ParseRoomsFile(many, false, &damaged).size());
    EXPECT_EQ(1000u, damaged.Count());
    // Five line numbers are spelled out and the other 995 are only counted, which keeps the text
    // short however many lines are damaged.
    EXPECT_EQ("1, 2, 3, 4, 5 and 995 more (1000 lines)", damaged.Text());
}

// Lines of white space only are never records, in any scene line file; a
// file's lines are counted to its bound with them (a line is cut at 4095
// bytes).
TEST(RhxSceneLines, BlankLinesAreNeverRecords)
{
    // Three lines: a space, nothing at all, and a tab and a space before a carriage return.
    const std::string blank = " \n\n\t \r\n";
    const std::string node = "n xRoom1 mesh paint" + Matrix(0);
    const std::string colours = " 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1";
    // Some parsers return a plain vector and others a struct with records, so each row wraps its
    // parser in a function that gives just the number of records.
    const struct {
        const char* file;
        std::string line;
        std::function<std::size_t(const std::string&)> records;
    } cases[] = {
        {"rooms.txt", node, [](const std::string& t) { return RHX::ParseRoomsFile(t, true).size(); }},
        {"actors.txt", "xActor_a _ _ 1",
         [](const std::string& t) { return RHX::ParseActorsFile(t, true).size(); }},
        {"cubelinks.txt", "map node", [](const std::string& t) { return RHX::ParseCubeLinksFile(t).size(); }},
        {"portals.txt", "p xPortal1 1 2 3",
         [](const std::string& t) { return RHX::ParsePortalsFile(t).records.size(); }},
        {"envmaps.txt", "map" + Matrix(0),
         [](const std::string& t) { return RHX::ParseEnvMapsFile(t).records.size(); }},
        {"cubemap_colors.txt", "map" + colours,
         [](const std::string& t) { return RHX::ParseCubeMapColorsFile(t).records.size(); }},
        {"lights.txt", "t" + Matrix(0) + " 1 1 1",
         [](const std::string& t) { return RHX::ParseTorchLightsFile(t).records.size(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Blank lines stand before and after the one real line, so neither a leading nor a
        // trailing one may add a record.
        EXPECT_EQ(1u, c.records(blank + c.line + "\n" + blank));
        EXPECT_EQ(0u, c.records(std::string(53000, '\n')));
    }
    const std::string text = blank + "a";
    // The three blank lines and the unterminated "a" make four lines, so a bound of 4 holds and 3
    // does not.
    EXPECT_TRUE(RHX::SceneLinesWithin(text, 4));
    EXPECT_FALSE(RHX::SceneLinesWithin(text, 3));
    EXPECT_TRUE(RHX::SceneLinesWithin("", 0));
    // No newline is needed to go over the bound: 5000 bytes are cut into pieces of 4095 and 905,
    // which count as two lines.
    EXPECT_FALSE(RHX::SceneLinesWithin(std::string(5000, 'x'), 1));
}

TEST(RhxSceneLines, ActorsFileLinesAndTheirEnd)
{
    // The zero byte is added as a std::string of length 1, because a literal appended as a C
    // string would end at it.
    const std::string text = "xActor_car _ _ 7\n"
                             "\n"
                             "body xActor_car mesh car_body paint" +
                             Matrix(0) + Matrix(100) +
                             "\n"
                             "lamp body light lamp_file" +
                             Matrix(0) + Matrix(0) +
                             "\n"
                             "xActor_joint body _" +
                             Matrix(0) + Matrix(0) +
                             "\n"
                             "hinge body spring" +
                             Matrix(0) + Matrix(0) + "\n" + std::string(1, '\0') + "ignored xActor_car _\n";
    const std::vector<RHX::ActorFileLine> lines = RHX::ParseActorsFile(text, true);
    // The blank line gives no record, and reading ends at the zero byte, so the line after it is
    // missing from the result.
    ASSERT_EQ(5u, lines.size());
    EXPECT_TRUE(lines[0].actor);
    EXPECT_EQ(7u, lines[0].number);
    // With the second argument false, the number 7 on the actor line is not taken over.
    EXPECT_EQ(0u, RHX::ParseActorsFile(text, false)[0].number);

    EXPECT_FALSE(lines[1].actor);
    EXPECT_EQ("body", lines[1].name); // the node is named by token 1
    EXPECT_EQ(RHX::ActorFileLine::kMesh, lines[1].kind);
    EXPECT_EQ("car_body", lines[1].file);
    EXPECT_EQ("paint", lines[1].material);
    // The last number of the first matrix and, below, the first of the second show that the two
    // matrices are split in the right place.
    EXPECT_EQ(15.0f, lines[1].local[15]);
    EXPECT_EQ(100.0f, lines[1].base[0]);

    EXPECT_EQ(RHX::ActorFileLine::kLight, lines[2].kind);
    EXPECT_EQ("lamp_file", lines[2].file);
    // A light line has no material, so its matrix starts one token earlier than on a mesh line.
    EXPECT_EQ(1.0f, lines[2].local[1]);
    // "xActor" without "_" after it is a node line.
    EXPECT_FALSE(lines[3].actor);
    // This line and the first both begin with "xActor_"; they differ in the second token, which is
    // "body" here and "_" there.
    EXPECT_EQ(RHX::ActorFileLine::kPlain, lines[3].kind);
    EXPECT_EQ(RHX::ActorFileLine::kPlain, lines[4].kind); // another word
    // After an unknown word the matrix follows at once, with no file name between them; skipping a
    // token would make this 2.
    EXPECT_EQ(1.0f, lines[4].local[1]);
}

TEST(RhxSceneLines, CubeLinksKeepBothNames)
{
    // The blank line gives no record, and the third token of the last line is passed over.
    const std::vector<RHX::CubeLinkLine> links =
        RHX::ParseCubeLinksFile("sky_map floor\n\nwater_map pool extra\n");
    ASSERT_EQ(2u, links.size());
    EXPECT_EQ("sky_map", links[0].envMap);
    EXPECT_EQ("floor", links[0].node);
    EXPECT_EQ("pool", links[1].node);
}

TEST(RhxSceneLines, ActorNameRules)
{
    struct Case {
        std::string name;
        RHX::Vector3D minimum, scale;
        bool flag;
    } cases[] = {
        {"xActor_plain", {0.1f, 0.1f, 0.1f}, {1.2f, 1.2f, 1.2f}, true},
        {RHX::kSiblingSceneActorName, {0.5f, 0.5f, 0.5f}, {1.2f, 1.2f, 1.2f}, true},
        {"xActor_cave_shadow_1", {20, 4, 20}, {1, 1, 1}, true},
        {"xActor_tracks_decals", {200, 200, 200}, {1.2f, 1.2f, 1.2f}, false},
        {"xActor_korrad_decals", {200, 200, 200}, {1.2f, 1.2f, 1.2f}, false},
        {"xActor_dust", {0.1f, 0.1f, 0.1f}, {1.2f, 1.2f, 1.2f}, false},
        {"xActor_steam_car", {0.1f, 0.1f, 0.1f}, {2, 2, 2}, false},
    };
    for (const Case& c : cases) {
        // A new actor for each row, so one name's rule cannot carry over to the next. The plain
        // name shows the values an actor has when its name asks for nothing special.
        RHX::Actor actor(c.name, true);
        RHX::ApplyActorNameRules(actor);
        EXPECT_EQ(c.minimum.x, actor.m_boxMinimum.x) << c.name;
        // Checked as well as x because the two can differ: the cave shadow's minimum is 20 in x
        // but 4 in y.
        EXPECT_EQ(c.minimum.y, actor.m_boxMinimum.y) << c.name;
        EXPECT_EQ(c.scale.x, actor.m_boxScale.x) << c.name;
        EXPECT_EQ(c.flag, actor.m_flag) << c.name;
    }
}
