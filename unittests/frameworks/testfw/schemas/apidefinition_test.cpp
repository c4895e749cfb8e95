// API definitions, framebuffer configuration, graphics requirements.
#include "test_helpers.h"

#include <tfw/apidefinition.h>

using namespace schemas_test;
using tfw::ApiDefinition;

// Checks how API definitions, framebuffer configurations and graphics requirements start out, read
// JSON and write it back. The larger tests keep a local table of inputs and expected values, loop
// over it and stream the input, so a failing row names itself. Each test builds its own records,
// so the tests can run in any order. They pin exact error texts, key order and which members
// survive a read, so changing one of these in the schema classes means changing the expectation
// here too.
TEST(ApiDefinition, Defaults)
{
    ApiDefinition a;
    EXPECT_EQ(a.type(), 1);
    EXPECT_EQ(a.major(), -1);
    EXPECT_EQ(a.minor(), -1);
    ApiDefinition b(16, 1, 2);
    EXPECT_EQ(b.type(), ApiDefinition::CL);
    EXPECT_EQ(b.major(), 1);
    EXPECT_EQ(b.minor(), 2);
}

TEST(ApiDefinition, ParseVersionTable)
{
    // A number that cannot be read leaves the old value in place, which is why "4" gives 4 and 8.
    // Text before the first digit is skipped, the minus sign included, so "-2.5" gives 2 and 5.
    const struct {
        std::string text;
        int32_t major, minor; // starting from 7 / 8
    } cases[] = {
        {"", 7, 8},
        {"no digits here", 7, 8},
        {"11.0", 11, 0},
        {"OpenCL 1.2 AMD-APP (1800.11)", 1, 2},
        {"4", 4, 8},
        {"  3 ", 3, 8},
        {"-2.5", 2, 5},
        {"OpenGL ES 3.1 Mesa 22.3.6", 3, 1},
        {"99999999999999999999 1", 7, 8}, // overflowing first number: nothing read
        {"1.99999999999999999999", 1, 8}, // overflowing second number: only major
    };
    for (const auto& c : cases) {
        ApiDefinition a(ApiDefinition::CL, 7, 8);
        a.parseVersion(c.text);
        EXPECT_EQ(a.major(), c.major) << c.text;
        EXPECT_EQ(a.minor(), c.minor) << c.text;
        EXPECT_EQ(a.type(), ApiDefinition::CL) << c.text;
    }
}

TEST(ApiDefinition, IsAtLeastTable)
{
    // The types must be equal before versions count at all: 2.0 of type 2 does not satisfy 2.0 of
    // type 1. After that the major number decides, so 2.0 satisfies 1.2 although its minor is
    // smaller. An unset version of -1, -1 ranks below 1.0.
    const struct {
        ApiDefinition have, need;
        bool result;
    } cases[] = {
        {{16, 1, 2}, {16, 1, 1}, true}, {{16, 2, 0}, {16, 1, 2}, true}, {{16, 1, 1}, {16, 1, 2}, false},
        {{1, 4, 6}, {16, 1, 0}, false}, {{16, 1, 2}, {16, 1, 2}, true}, {{16, 0, 9}, {16, 1, 0}, false},
        {{1, 3, 0}, {1, 2, 0}, true},   {{2, 2, 0}, {1, 2, 0}, false},  {{16, -1, -1}, {16, 1, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.have.isAtLeast(c.need), c.result) << c.have.toString() << " vs " << c.need.toString();
}

TEST(ApiDefinition, NamesAndDisplay)
{
    // The known types are single bits. 3 has two bits set and 0 has none, so both get an empty
    // JSON name but still a readable display text.
    const struct {
        int32_t type;
        std::string json, display;
    } cases[] = {
        {1, "GL", "OpenGL 1.2"},   {2, "ES", "OpenGL ES 1.2"}, {4, "DX", "DirectX 1.2"},
        {8, "METAL", "Metal 1.2"}, {16, "CL", "OpenCL 1.2"},   {32, "RS", "RenderScript 1.2"},
        {64, "CUDA", "CUDA 1.2"},  {3, "", "Unknown API 1.2"}, {0, "", "Unknown API 1.2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApiDefinition::typeName(c.type), c.json);
        EXPECT_EQ(ApiDefinition(c.type, 1, 2).toString(), c.display);
        // An empty name stands for no type, so only the known types are parsed back.
        if (!c.json.empty()) {
            EXPECT_EQ(ApiDefinition::parseType(c.json), c.type);
        }
    }
    // Names are matched with their case.
    EXPECT_EQ(errorOf([] { ApiDefinition::parseType("gl"); }), "Incorrect api type string");
}

TEST(ApiDefinition, JsonReadTable)
{
    // The last three columns are compared only when the read succeeds. In the third row 3.7 is cut
    // to 3, and the minor of the wrong kind becomes -1 without an error.
    const struct {
        std::string text;
        std::string error;
        int32_t type, major, minor;
    } cases[] = {
        {R"({"type":"CL","major":1,"minor":2})", "", 16, 1, 2},
        {R"({"type":"GL"})", "", 1, -1, -1},
        {R"({"type":"ES","major":3.7,"minor":"x"})", "", 2, 3, -1},
        {R"({"type":"gl","major":1})", "Incorrect api type string", 0, 0, 0},
        {R"({"major":1})", "Type of required field is incorrect: 'type'", 0, 0, 0},
        {R"({"type":null})", "Type of required field is incorrect: 'type'", 0, 0, 0},
        {R"({"type":16})", "Type of required field is incorrect: 'type'", 0, 0, 0},
        {R"({"type":""})", "Incorrect api type string", 0, 0, 0},
    };
    for (const auto& c : cases) {
        ApiDefinition a;
        std::string error;
        const bool ok = a.fromJsonString(c.text, &error);
        EXPECT_EQ(ok, c.error.empty()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        if (ok) {
            EXPECT_EQ(a, ApiDefinition(c.type, c.major, c.minor)) << c.text;
        }
    }
}

TEST(ApiDefinition, WriterKeyOrderAndUnknownType)
{
    const zo::JsonValue v = ApiDefinition(16, 1, 2).toJson();
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"type", "major", "minor"}));
    EXPECT_EQ(v["type"].string(), "CL");

    // 5 is no known type. Writing it does not fail but gives an empty name, which the reader then
    // refuses, so such a definition cannot make the round trip.
    const zo::JsonValue bad = ApiDefinition(5, 1, 0).toJson();
    EXPECT_EQ(bad["type"].string(), "");
    ApiDefinition back;
    EXPECT_FALSE(back.fromJsonString(ApiDefinition(5, 1, 0).toJsonString()));
}

TEST(Config, DefaultsReadWrite)
{
    tfw::Config c;
    // These values differ from the defaults, so the comparison below shows that a read resets
    // absent members instead of keeping them.
    c.setRedSize(1);
    c.setExact(true);
    c.fromJson(parse("{}"));
    EXPECT_EQ(c, tfw::Config()) << "empty object gives exactly the defaults";
    EXPECT_EQ(c.redSize(), 5);
    EXPECT_EQ(c.greenSize(), 6);
    EXPECT_EQ(c.blueSize(), 5);
    EXPECT_EQ(c.depthSize(), 16);
    EXPECT_EQ(c.alphaSize(), -1);
    EXPECT_EQ(c.stencilSize(), -1);
    EXPECT_EQ(c.samples(), -1);
    EXPECT_FALSE(c.exact());

    tfw::Config r;
    // A null and a text in place of a bool both fall back to the default without an error, which
    // leaves red_size as the one difference.
    r.fromJson(parse(R"({"red_size":8,"green_size":null,"exact":"yes"})"));
    tfw::Config expected;
    expected.setRedSize(8);
    EXPECT_EQ(r, expected);

    EXPECT_EQ(keysOf(tfw::Config().toJson()),
              (std::vector<std::string>{"red_size", "green_size", "blue_size", "depth_size", "alpha_size",
                                        "samples", "stencil_size", "exact"}));
    tfw::Config back;
    back.setSamples(4);
    ASSERT_TRUE(back.fromJsonString(tfw::Config().toJsonString()));
    EXPECT_EQ(back, tfw::Config());

    tfw::Config all;
    // Each member gets a value other than its default, so one that the writer or the reader
    // forgets breaks the equality.
    all.setRedSize(8), all.setGreenSize(8), all.setBlueSize(8), all.setDepthSize(24), all.setAlphaSize(8);
    all.setStencilSize(8), all.setSamples(4), all.setExact(true);
    tfw::Config all2;
    ASSERT_TRUE(all2.fromJsonString(all.toJsonString()));
    EXPECT_EQ(all2, all);
}

TEST(Graphics, ReadWrite)
{
    tfw::Graphics g;
    g.versions().push_back(ApiDefinition(1, 4, 5));
    g.config().setDepthSize(24);
    g.setFullscreen(true);
    const zo::JsonValue v = g.toJson();
    EXPECT_EQ(keysOf(v), (std::vector<std::string>{"versions", "config", "fullscreen"}));
    tfw::Graphics back;
    ASSERT_TRUE(back.fromJsonString(g.toJsonString()));
    EXPECT_EQ(back, g);

    // No versions, versions as a number: emptied. Config missing: kept.
    for (const char* text : {R"({})", R"({"versions":3})", R"({"versions":null})"}) {
        tfw::Graphics r = g;
        r.fromJson(parse(text));
        EXPECT_TRUE(r.versions().empty()) << text;
        EXPECT_EQ(r.config().depthSize(), 24) << text;
        EXPECT_FALSE(r.fullscreen()) << text;
    }
}

TEST(Graphics, VersionsFailingPartWayKeepNewLength)
{
    tfw::Graphics g;
    // Starting with one entry shows the list growing to the length of the JSON array before its
    // elements are read. The failure in the second element does not shrink it again.
    g.versions().assign(1, ApiDefinition(64, 9, 9));
    std::string error;
    EXPECT_FALSE(g.fromJsonString(
        R"({"versions":[{"type":"CL","major":1,"minor":2},{"type":"xx"},{"type":"GL"}]})", &error));
    EXPECT_EQ(error, "Incorrect api type string");
    ASSERT_EQ(g.versions().size(), 3u);
    EXPECT_EQ(g.versions()[0], ApiDefinition(16, 1, 2));
    EXPECT_EQ(g.versions()[2], ApiDefinition()); // not read: new default
}
