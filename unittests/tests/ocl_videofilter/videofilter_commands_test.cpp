// The graph-building commands of the scene script: what each makes, its
// error texts, the order in which arguments are read and checked, and the
// names of files that scripts may not use. No OpenCL: every case fails or
// finishes before a node or attribute would touch a device.

#include <ocl_videofilter/graph_commands.h>
#include <ocl_videofilter/image_commands.h>
#include <ocl_videofilter/image_nodes.h>
#include <ocl_videofilter/node.h>
#include <ocl_videofilter/spline.h>
#include "videofilter_script_support.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vftest::held;

// A session with the test's full command set.
struct GraphScript : vftest::Script {
    // Commands are registered for each object anew, so variables, node counts and refusals of one
    // script never reach the next.
    GraphScript() { registerGraphCommands(registry, imageGraphKinds()); }

    // Returns a reference, so a test can also plant a value under a name before it runs a script.
    Variant& var(const std::string& name) { return session.variable(name); }
    // A null result means that the variable holds a Node* that is null, as a creator leaves it
    // when its arguments don't fit.
    Node* node(const std::string& name) { return held<Node*>(var(name)); }
    NodeAttribute* attribute(const std::string& name) { return held<NodeAttribute*>(var(name)); }
};

// Builds the whole expected output: each text gets the prefix "parse error " and a line end, so
// two texts make two lines and an empty list makes "".
std::string parseErrors(std::initializer_list<const char*> texts)
{
    std::string out;
    for (const char* text : texts)
        out += std::string("parse error ") + text + "\n";
    return out;
}

// Gives null both for a null attribute and for one of another type, so a single check against null
// covers kind and presence.
template <typename A> A* as(NodeAttribute* attribute)
{
    return dynamic_cast<A*>(attribute);
}

// One script with what it must print and leave behind. The printed text is compared in full, so ""
// demands a silent run, and the check receives the values that the run left over.
struct Case {
    const char* script;
    std::string printed;
    std::function<void(GraphScript&, const std::vector<Variant>&)> check;
};

void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // A fresh session for each case: names such as $n or $a recur throughout the tables and
        // must start out unset.
        GraphScript script;
        std::string printed;
        const std::vector<Variant> values = script.run(c.script, &printed);
        EXPECT_EQ(c.printed, printed);
        // The check is optional; without one, only the printed text counts.
        if (c.check)
            c.check(script, values);
    }
}

// Two outcomes of a failed creation are kept apart: an unknown kind, a name that is no string or a
// kind in the wrong case gives the bool false, while a known kind with unsuitable arguments gives
// a null Node*. Neither prints anything here.
TEST(VideofilterCommands, CreatorsMakeTheirKindsOrFalseOrNull)
{
    runCases({
        {"#setVariable $n #createNode \"blur\"", "",
         [](GraphScript& s, auto&) { EXPECT_FALSE(held<bool>(s.var("n"))); }},
        {"#setVariable $n #createNode 3", "",
         [](GraphScript& s, auto&) { EXPECT_FALSE(held<bool>(s.var("n"))); }},
        {"#setVariable $n #createAttribute \"Valueattribute\" \"int\"", "",
         [](GraphScript& s, auto& values) {
             // The two values are the result of #setVariable and the string "int", which nobody
             // took as an argument.
             EXPECT_FALSE(held<bool>(s.var("n")));
             // The creator's argument was not read: it is a value of its own.
             EXPECT_EQ(2u, values.size());
         }},
        {"#setVariable $n #createNode \"dummy\"", "",
         [](GraphScript& s, auto&) { EXPECT_EQ("dummy", s.node("n")->kind()); }},
        {"#setVariable $n #createNode \"interpolate\" 1 \"int\" [ 0 1 ] [ 1 2 ]", "",
         [](GraphScript& s, auto&) { EXPECT_EQ(nullptr, s.node("n")); }},
        {"#setVariable $n #createNode \"interpolate\" 3 \"float\" [ 0.0 ] [ 1.0 2.0 3.0 ]", "",
         [](GraphScript& s, auto&) { EXPECT_EQ(nullptr, s.node("n")); }},
        {"#setVariable $n #createNode \"interpolate\" 1 \"int\" [ 0.0 ] [ 1.0 ]", "",
         [](GraphScript& s, auto&) { EXPECT_EQ(nullptr, s.node("n")) << "float values for int keys"; }},
        {"#setVariable $n #createNode \"interpolate\" 2 \"float\" [ 0.0 1.0 2.0 ] [ 1.0 2.0 3.0 4.0 5.0 ]",
         "",
         [](GraphScript& s, auto&) {
             // Five floats at two per key make two whole values; the fifth float and the third
             // key, 2.0, are left out, so two keys remain.
             auto* n = dynamic_cast<InterpolateNode<VectorAttribute<2, float>>*>(s.node("n"));
             ASSERT_NE(nullptr, n);
             EXPECT_EQ(2u, n->keyCount());
         }},
        {"#setVariable $n #createNode \"interpolate\" 1 \"int\" [ 0.0 1.0 ] [ 4 5 6 ]", "",
         [](GraphScript& s, auto&) {
             // Here the values outnumber the keys: two keys and three ints give two keys, and the
             // 6 is unused.
             auto* n = dynamic_cast<InterpolateNode<ValueAttribute<int>>*>(s.node("n"));
             ASSERT_NE(nullptr, n);
             EXPECT_EQ(2u, n->keyCount());
         }},
        {"#setVariable $n #createNode \"interpolate\" 2 \"int\" [ ] [ ]", "",
         [](GraphScript& s, auto&) { EXPECT_EQ(nullptr, s.node("n")) << "[ ] is no float vector"; }},
        {"#setVariable $n #createNode \"attributeOperationNode\" \"multiple\" 2 \"int\"", "",
         [](GraphScript& s, auto&) { EXPECT_EQ(nullptr, s.node("n")); }},
        {"#setVariable $n #createNode \"attributeOperationNode\" \"multiple\" 1 \"float\"", "",
         [](GraphScript& s, auto&) {
             // The operation, the size and the type must all match: "multiple" with 2 "int" above
             // and "add" with 1 "int" below both give null.
             EXPECT_NE(nullptr, dynamic_cast<MultAttrib<ValueAttribute<float>>*>(s.node("n")));
         }},
        {"#setVariable $n #createNode \"attributeOperationNode\" \"add\" 1 \"int\"", "",
         [](GraphScript& s, auto&) { EXPECT_EQ(nullptr, s.node("n")); }},
        {"#setVariable $n #createNode \"splineNode\" [ 0.0 0.0 1.0 0.0 2.0 0.0 3.0 0.0 ]", "",
         [](GraphScript& s, auto&) {
             // Eight floats are read as x, y pairs: (0,0), (1,0), (2,0) and (3,0). On this
             // straight line the total length is 3, compared with a tolerance because it is
             // computed in floats.
             auto* n = dynamic_cast<SplineNode*>(s.node("n"));
             ASSERT_NE(nullptr, n);
             EXPECT_EQ(4u, n->spline.points.size());
             EXPECT_NEAR(3.0f, n->spline.totalLength(), 1e-4f);
         }},
        {"#setVariable $n #createNode \"splineNode\" [ 0.0 0.0 1.0 ]", "",
         [](GraphScript& s, auto&) {
             // Unlike the interpolate node, a spline with unusable numbers is still created; it
             // just has no points.
             auto* n = dynamic_cast<SplineNode*>(s.node("n"));
             ASSERT_NE(nullptr, n);
             EXPECT_TRUE(n->spline.points.empty()) << "an odd count adds no point";
         }},
        {"#setVariable $a #createAttribute \"valueAttribute\" \"int\" "
         "#setVariable $b #createAttribute \"vectorAttribute\" 3 \"float\"",
         "",
         [](GraphScript& s, auto&) {
             // Both creators run in one script, which also shows that each reads exactly its own
             // arguments: one type name for the value, a count and a type name for the vector.
             EXPECT_NE(nullptr, as<ValueAttribute<int>>(s.attribute("a")));
             EXPECT_NE(nullptr, (as<VectorAttribute<3, float>>(s.attribute("b"))));
         }},
    });
}

// Scalars are converted to the attribute's type, vectors are taken only if type and length fit. A
// value that doesn't fit is dropped without an error, and the command still returns its attribute,
// which lets calls be nested.
TEST(VideofilterCommands, ValuesAreConvertedOrDropped)
{
    runCases({
        {"#setVariable $a #createAttribute \"valueAttribute\" \"int\" "
         "#setVariable $r #setAttributeValue $a 2.9 #setVariable $g1 #getAttributeValue $a "
         "#setAttributeValue $a -2.9 #setVariable $g2 #getAttributeValue $a "
         "#setAttributeValue $a \"text\" #setVariable $g3 #getAttributeValue $a",
         "",
         [](GraphScript& s, auto&) {
             EXPECT_EQ(s.attribute("a"), held<NodeAttribute*>(s.var("r")));
             // Conversion to int cuts towards zero: 2.9 becomes 2 and -2.9 becomes -2, where
             // rounding down would give -3.
             EXPECT_EQ(2, held<int>(s.var("g1")));
             EXPECT_EQ(-2, held<int>(s.var("g2")));
             // A string is not dropped but sets 0; had it been ignored, the -2 from the step
             // before would still be here.
             EXPECT_EQ(0, held<int>(s.var("g3")));
         }},
        {"#setVariable $f #setAttributeValue #createAttribute \"valueAttribute\" \"float\" 3 "
         "#setVariable $g #getAttributeValue $f",
         "", [](GraphScript& s, auto&) { EXPECT_EQ(3.0f, held<float>(s.var("g"))); }},
        {"#setVariable $v #setAttributeValue #createAttribute \"vectorAttribute\" 3 \"float\" [ 1.0 2.0 3.0 "
         "] "
         "#setVariable $r #setAttributeValue $v [ 7.0 8.0 ] #setAttributeValue $v [ 4 5 6 ]",
         "",
         [](GraphScript& s, auto&) {
             auto* v = as<VectorAttribute<3, float>>(s.attribute("v"));
             ASSERT_NE(nullptr, v);
             // The values are those given at creation: [ 7.0 8.0 ] has two elements where three
             // are needed, and [ 4 5 6 ] holds ints where floats are needed.
             EXPECT_EQ((std::array<float, 3>{1.0f, 2.0f, 3.0f}), v->values)
                 << "short and int vectors dropped";
             EXPECT_EQ(s.attribute("v"), held<NodeAttribute*>(s.var("r")));
         }},
        {"#setVariable $v #setAttributeValue #createAttribute \"vectorAttribute\" 2 \"int\" [ 4 5 ] "
         "#getAttributeValue $v",
         parseErrors({"getAttributeValue error"}),
         [](GraphScript& s, auto&) {
             // Setting an int vector works although reading one back through #getAttributeValue is
             // an error, so the check looks at the attribute directly.
             EXPECT_EQ((std::array<int, 2>{4, 5}), (as<VectorAttribute<2, int>>(s.attribute("v"))->values));
         }},
        // An empty slot yields a null attribute, which no handler takes: the
        // value is not read and stands as a value of its own.
        {"#setVariable $e #getNodeAttribute #createNode \"dummy\" 5 #setAttributeValue $e #setVariable $x 1",
         parseErrors({"setAttributeValue error"}),
         [](GraphScript& s, auto& values) {
             // The variable holds a value of the attribute pointer type whose pointer is null;
             // that differs from an empty variable, which holds no type at all.
             EXPECT_TRUE(s.var("e").holds<NodeAttribute*>());
             EXPECT_EQ(nullptr, s.attribute("e"));
             // The two values come from the two #setVariable commands; the failed
             // #setAttributeValue between them leaves none, and the run goes on after it.
             EXPECT_EQ(2u, values.size());
         }},
    });
}

TEST(VideofilterCommands, WiringChainsAndRefusals)
{
    // #connectNode and #setNodeAttribute return the node they changed, so they can stand where a
    // node is expected. In the cycle case $b is already an input of $a, so $a as an input of $b
    // would close a loop, and so would $a as its own input; both are refused and $b stays without
    // inputs.
    runCases({
        {"#setVariable $a #createNode \"dummy\" #setVariable $b #createNode \"dummy\" "
         "#setVariable $c #createNode \"dummy\" "
         "#setVariable $r #connectNode #connectNode $a $b $c #connectNode $a $b",
         "",
         [](GraphScript& s, auto&) {
             // The inner #connectNode adds $b and returns $a, to which the outer one adds $c. The
             // last command names $b again, and the list still has it once, in the order of
             // connection.
             EXPECT_EQ((std::vector<Node*>{s.node("b"), s.node("c")}), s.node("a")->inputs());
             EXPECT_EQ(s.node("a"), s.node("r"));
         }},
        {"#setVariable $a #createNode \"dummy\" #setVariable $b #createNode \"dummy\" "
         "#connectNode $a $b #connectNode $b $a #connectNode $a $a",
         parseErrors({"connectNode 2nd attribute(Node*) would close a cycle",
                      "connectNode 2nd attribute(Node*) would close a cycle"}),
         [](GraphScript& s, auto&) { EXPECT_TRUE(s.node("b")->inputs().empty()); }},
        {"#setVariable $a #createAttribute \"valueAttribute\" \"float\" "
         "#setVariable $n #setNodeAttribute #createNode \"dummy\" 3 $a "
         "#setVariable $g #getNodeAttribute $n 3 #setNodeAttribute $n 3 $unset",
         parseErrors({"setNodeAttribute 3rd attribute type must be NodeAttribute*"}),
         [](GraphScript& s, auto&) {
             // $unset is empty and therefore no NodeAttribute*, so the second write to slot 3 is
             // refused and $a stays there. In the next case the argument is a null pointer of the
             // right type, taken from the empty slot 9: that is accepted without an error and
             // leaves slot 1 null.
             EXPECT_EQ(s.attribute("a"), s.attribute("g"));
             EXPECT_EQ(s.attribute("a"), s.node("n")->getAttribute(3));
         }},
        {"#setVariable $n #createNode \"dummy\" #setNodeAttribute $n 1 #getNodeAttribute $n 9", "",
         [](GraphScript& s, auto&) { EXPECT_EQ(nullptr, s.node("n")->getAttribute(1)); }},
        {"#setVariable $i #createNode \"interpolate\" 1 \"float\" [ 0.0 ] [ 1.0 ] "
         "#setVariable $o #getNodeAttribute $i 1",
         "", [](GraphScript& s, auto&) { EXPECT_NE(nullptr, as<ValueAttribute<float>>(s.attribute("o"))); }},
    });
}

// Every check's text, from a table; the first failing check of a command is
// the one reported, and every argument was read before it.
TEST(VideofilterCommands, ErrorTextsAfterAllArgumentsWereRead)
{
    // The last argument of each script is wrapped in #setVariable $side, which passes its value on
    // and leaves a trace. In "#getNodeAttribute 1 #setVariable $side 1" the first argument is
    // already wrong, yet $side must be set, because checks start after the last argument was read.
    const struct {
        const char* script;
        // The exact message without its prefix. A wrong type and a null node have different texts:
        // interpolate with size 3 and the single int [ 1 ] yields a Node* that is null, so the
        // type check passes and the null check reports.
        const char* text;
    } cases[] = {
        {"#setVariable 5 #setVariable $side 1", "variant don't exist"},
        {"#getNodeAttribute 1 #setVariable $side 1", "getNodeAttribute 1th attribute type must be Node*"},
        {"#getNodeAttribute $unset #setVariable $side 0",
         "getNodeAttribute 1th attribute type must be Node*"},
        {"#getNodeAttribute #createNode \"dummy\" #setVariable $side 1.5",
         "getNodeAttribute 2nd attribute type must be int"},
        {"#getNodeAttribute #createNode \"interpolate\" 3 \"int\" [ 0.0 ] [ 1 ] #setVariable $side 1",
         "getNodeAttribute 1th attribute(Node*) is null"},
        {"#setNodeAttribute 1 2.0 #setVariable $side 3", "setNodeAttribute 1th attribute type must be Node*"},
        {"#setNodeAttribute #createNode \"dummy\" 2.0 #setVariable $side 3",
         "setNodeAttribute 2nd attribute type must be int"},
        {"#setNodeAttribute #createNode \"dummy\" 2 #setVariable $side 3",
         "setNodeAttribute 3rd attribute type must be NodeAttribute*"},
        {"#setNodeAttribute #createNode \"interpolate\" 3 \"int\" [ 0.0 ] [ 1 ] 0 "
         "#setVariable $side #createAttribute \"valueAttribute\" \"int\"",
         "setNodeAttribute 1th attribute(Node*) is null"},
        {"#connectNode 1 #setVariable $side 1", "connectNode 1th attribute type must be Node*"},
        {"#connectNode #createNode \"dummy\" #setVariable $side 1",
         "connectNode 2nd attribute type must be Node*"},
        {"#connectNode #createNode \"attributeOperationNode\" \"x\" 1 \"int\" #setVariable $side #createNode "
         "\"dummy\"",
         "connectNode 1th attribute(Node*) is null"},
        {"#connectNode #createNode \"dummy\" #setVariable $side #createNode \"interpolate\" 1 \"int\" [ 0 ] "
         "[ 1 ]",
         "connectNode 2nd attribute(Node*) is null"},
        {"#setAttributeValue #setVariable $side 1",
         "setAttributeValue 1th attribute type must be NodeAttribute*"},
        {"#getAttributeValue #setVariable $side 1",
         "getAttributeValue 1th attribute type must be NodeAttribute*"},
        {"#createNode \"videoNode\" #setVariable $side 1",
         "videoNodeCreator 1th attribute type must be string"},
        {"#createNode \"videoNode\" #setVariable $side \"../../outside.ogg\"",
         "videoNodeCreator 1th attribute leaves the media folder: ../../outside.ogg"},
        {"#createNode \"videoNode\" #setVariable $side \"/tmp/outside.ogg\"",
         "videoNodeCreator 1th attribute leaves the media folder: /tmp/outside.ogg"},
        {"#createNode \"transformNode\" 1.0 #setVariable $side 1",
         "transformNodeCreator 1th attribute type must be int"},
        {"#createNode \"transformNode\" 64 #setVariable $side \"x\"",
         "transformNodeCreator 2nd attribute type must be int"},
        {"#createAttribute \"valueAttribute\" #setVariable $side 1",
         "ValueAttribute 1th attribute type must be string"},
        {"#createAttribute \"valueAttribute\" #setVariable $side \"double\"",
         "ValueAttribute 1th attribute unknown: double"},
        {"#createAttribute \"vectorAttribute\" 2.0 #setVariable $side 1",
         "VectorAttribute::create 1th attribute type must be int"},
        {"#createAttribute \"vectorAttribute\" 2 #setVariable $side 1",
         "VectorAttribute::create 2nd attribute type must be string"},
        {"#createAttribute \"vectorAttribute\" 4 #setVariable $side \"int\"",
         "VectorAttribute::create unsupported type"},
        {"#createAttribute \"imageAttribute\" 1.0 #setVariable $side 1",
         "imageAttribute 1th attribute type must be int"},
        {"#createAttribute \"imageAttribute\" 1 #setVariable $side 1.0",
         "imageAttribute 2nd attribute type must be int"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // A new session matters here: a $side left by an earlier case would hide a command that
        // stopped reading early.
        GraphScript script;
        std::string printed;
        const std::vector<Variant> values = script.run(c.script, &printed);
        EXPECT_EQ(parseErrors({c.text}), printed);
        // Also shows that no argument was left unread, since it would stand here as a value of its
        // own.
        EXPECT_TRUE(values.empty()) << "a failed command leaves no value";
        EXPECT_FALSE(script.var("side").empty()) << "the last argument was read before the check";
    }
}

TEST(VideofilterCommands, EmptyValuesAndVariables)
{
    GraphScript script;
    std::string printed;
    // Reading a name that was never set is no error and gives an empty value; assigning from a
    // filled variable passes its value on.
    script.run("#setVariable $b $neverSet #setVariable $c 4 #setVariable $d $c", &printed);
    EXPECT_EQ("", printed);
    // Existence and content are separate: assigning an empty value still makes the variable, so
    // hasVariable is true while the value is empty.
    EXPECT_TRUE(script.session.hasVariable("b"));
    EXPECT_TRUE(script.var("b").empty());
    EXPECT_EQ(4, held<int>(script.var("d")));
}

TEST(VideofilterCommands, PictureNamesStayBelowTheReadPath)
{
    // An attribute without an image: the name is refused before any file or
    // device is touched.
    ImageAttribute image;
    // Four ways to miss the folder: a climb at the start, a climb after going down one level
    // ("media/../../" ends one above the start), an absolute path, and no name at all.
    for (const char* name : {"../secret.png", "media/../../secret.png", "/etc/passwd", ""}) {
        SCOPED_TRACE(name);
        GraphScript script;
        // The type is spelled out because the commands look for a NodeAttribute*; deduced from
        // &image it would be an ImageAttribute*, another type to a variant. The script only
        // borrows the image, which outlives it.
        script.var("image") = makeVariant<NodeAttribute*>(&image);
        std::string printed;
        script.run(std::string("#setAttributeValue $image \"") + name + "\"", &printed);
        EXPECT_EQ(std::string("parse error imageAttribute picture name leaves the read path: ") + name + "\n",
                  printed);
    }
    EXPECT_TRUE(staysInFolder("media/desktop/videoProc/tile.png"));
    // Two dots inside a longer name are no step to the parent folder, so this one is allowed.
    EXPECT_TRUE(staysInFolder("a..b/c.png"));
    // Refused although it would resolve to b.png inside the folder: a parent step is not accepted
    // even where the path stays inside.
    EXPECT_FALSE(staysInFolder("a/../b.png"));
}

// A spline node of that many points on a line.
std::string splineOf(std::size_t points)
{
    // Point p lies at (p, 0). For two points the result is #createNode "splineNode" [ 0.0 0.0 1.0
    // 0.0 ]; the ".0" makes each number a float, which the node needs.
    std::string script = "#createNode \"splineNode\" [";
    for (std::size_t p = 0; p < points; ++p)
        script += " " + std::to_string(p) + ".0 0.0";
    return script + " ]";
}

// Sizes past the bounds are refused before any device is touched: the
// refusal names the node and ends the script's run.
TEST(VideofilterCommands, SizesPastTheBoundsEndTheRun)
{
    // Kept in a named string because the table below stores only its c_str() pointer. It has one
    // point more than allowed, 1025 against 1024.
    const std::string longSpline = splineOf(kMaxSplinePoints + 1);
    // Each side is checked on its own: 2147483647 is the largest 32-bit int, so a product with
    // 1024 would overflow that type. 8193 is the first size above the limit, 0 and -1 lie below
    // the smallest size of 1, and in the last image case the width of 8192 is itself allowed.
    const struct {
        const char* script;
        const char* refusal;
    } cases[] = {
        {"#createNode \"transformNode\" 2147483647 1024",
         "transform node: the size 2147483647 x 1024 is above 8192 pixels a side"},
        {"#createNode \"transformNode\" 1024 8193",
         "transform node: the size 1024 x 8193 is above 8192 pixels a side"},
        {"#createNode \"transformNode\" 0 1", "transform node: the size 0 x 1 is not positive"},
        {"#createAttribute \"imageAttribute\" 16384 16384",
         "image attribute: the size 16384 x 16384 is above 8192 pixels a side"},
        {"#createAttribute \"imageAttribute\" 8192 -1",
         "image attribute: the size 8192 x -1 is not positive"},
        {longSpline.c_str(), "spline node: 1025 points, more than 1024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        GraphScript script;
        std::string printed;
        // The appended #setVariable shows the difference from an ordinary error: after an error
        // the next command still runs, after a refusal it doesn't.
        const std::vector<Variant> values =
            script.run(std::string(c.script) + " #setVariable $after 1", &printed);
        EXPECT_EQ(std::string("parse error ") + c.refusal + "\n", printed);
        // The session keeps the same text as was printed, but without the "parse error " prefix
        // and the line end.
        EXPECT_EQ(c.refusal, script.session.refusal());
        EXPECT_TRUE(values.empty()) << "the run went on";
        EXPECT_FALSE(script.session.hasVariable("after"));
        // Any further run will do here; it only has to start, because starting is what resets the
        // refusal.
        script.run("1");
        EXPECT_EQ("", script.session.refusal()) << "the next run starts without a refusal";
    }
    GraphScript script;
    // The bound is inclusive: exactly 1024 points are accepted and all of them arrive in the
    // spline.
    script.run("#setVariable $n " + splineOf(kMaxSplinePoints));
    auto* spline = dynamic_cast<SplineNode*>(script.node("n"));
    ASSERT_NE(nullptr, spline);
    EXPECT_EQ(kMaxSplinePoints, spline->spline.points.size());
}

// A scene makes at most kMaxSceneNodes nodes of every kind together: a
// script of colour conversions up to the bound, then one node more of each
// kind, is refused at that node, naming its kind, before its creator reads
// its arguments or opens a file; the run ends there.
TEST(VideofilterCommands, EveryKindOfNodeCountsInTheScenesBoundOfNodes)
{
    std::string conversions;
    // Fills the scene to its last allowed node; this kind needs no arguments, so the name alone is
    // enough.
    for (std::size_t n = 0; n < kMaxSceneNodes; ++n)
        conversions += "#createNode \"convertColor\"\n";
    // Each kind is tried as the node past the bound, so a kind whose creation went round the count
    // would show up under its own name.
    for (const char* kind :
         {"dummy", "interpolate", "attributeOperationNode", "splineNode", "gaussFilter", "videoNode",
          "transformNode", "targetMatching", "mask", "mosaic", "convertColor", "fade"}) {
        SCOPED_TRACE(kind);
        GraphScript script;
        std::string printed;
        // "missing.ogg" is no fitting argument for most of these kinds and names no media for the
        // video node; were a creator to read it, its own message would be printed in place of the
        // refusal.
        script.run(conversions + "#createNode \"" + kind + "\" \"missing.ogg\" #setVariable $after 1",
                   &printed);
        const std::string refusal = std::string("createNode \"") + kind + "\": the scene has " +
                                    std::to_string(kMaxSceneNodes) + " nodes already, the most it may have";
        EXPECT_EQ("parse error " + refusal + "\n", printed);
        EXPECT_EQ(refusal, script.session.refusal());
        // The refused node is not counted, so the number stays at the bound.
        EXPECT_EQ(kMaxSceneNodes, script.session.nodeCount());
        EXPECT_FALSE(script.session.hasVariable("after"));
    }
}

// The images and transform nodes of one scene share one count of pixels: up
// to the limit they fit, one pixel more is refused and not counted.
TEST(VideofilterCommands, ThePixelBudgetHoldsExactlyAtItsLimit)
{
    // 8192 x 2048 is 16777216 pixels, and two of them are 33554432, exactly the limit. The two
    // takes use different names to show that both draw on one count.
    PixelBudget budget;
    budget.take("image attribute", 8192, 2048);
    budget.take("transform node", 8192, 2048);
    EXPECT_EQ(kMaxScenePixels, budget.taken());
    // Caught by hand because the message is compared too; the failure line is reached only if the
    // take did not throw.
    try {
        budget.take("transform node", 1, 1);
        ADD_FAILURE() << "one pixel past the limit was taken";
    } catch (const SceneRefusal& e) {
        EXPECT_STREQ("transform node: the size 1 x 1 takes the scene's images, transforms and videos past "
                     "33554432 pixels",
                     e.what());
    }
    // The failed take left the count as it was, so a caller may catch the refusal and still rely
    // on the sum.
    EXPECT_EQ(kMaxScenePixels, budget.taken());
    EXPECT_THROW(budget.take("image attribute", 8193, 1), SceneRefusal);
}

} // namespace
