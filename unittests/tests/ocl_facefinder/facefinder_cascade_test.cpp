// The Haar cascade reader on small cascade texts built here, and on the
// cascade that the data build converts from the opencv-data package.

#include <ocl_facefinder/haar_cascade.h>
#include <qcltest/plugin_test_support.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------ small texts

std::string rect(const std::string& text)
{
    // List items are elements named "_", the form that trees, nodes and stages below use too.
    return "<_>" + text + "</_>";
}

// One tree: its first node with the given rect elements; `extraNode` adds a
// second node (a tree that is not a stump).
std::string tree(const std::vector<std::string>& rects, const std::string& threshold = "0.5",
                 bool extraNode = false, const std::string& tilted = "0")
{
    std::string rectsText;
    for (const std::string& r : rects)
        rectsText += rect(r);
    // The leaf values -1.5 and 2.25 are fixed, so tests can look for them without passing them in.
    // Both are exact in binary floating point.
    std::string node = "<feature><rects>" + rectsText + "</rects><tilted>" + tilted + "</tilted></feature>" +
                       "<threshold>" + threshold +
                       "</threshold><left_val>-1.5</left_val><right_val>2.25</right_val>";
    std::string text = "<_>" + node + "</_>";
    // The second node is filled with values unlike the first one's, so a reader that took the
    // wrong node would show a threshold of 9 instead of 0.5.
    if (extraNode)
        text += "<_><feature><rects>" + rect("9 9 1 1 7.") + rect("9 9 1 1 7.") +
                "</rects><tilted>0</tilted></feature><threshold>9</threshold><left_val>9</left_val>"
                "<right_val>9</right_val></_>";
    return "<_>" + text + "</_>";
}

// The trees come ready-made from tree(). An empty list still gives a well-formed stage with an
// empty trees element, which the limit test uses to make many cheap stages.
std::string stage(const std::vector<std::string>& trees, const std::string& threshold,
                  const std::string& parent = "-1", const std::string& next = "-1")
{
    std::string treesText;
    for (const std::string& t : trees)
        treesText += t;
    return "<_><trees>" + treesText + "</trees><stage_threshold>" + threshold + "</stage_threshold><parent>" +
           parent + "</parent><next>" + next + "</next></_>";
}

std::string cascade(const std::vector<std::string>& stages, const std::string& size = "20 20")
{
    std::string stagesText;
    for (const std::string& s : stages)
        stagesText += s;
    // Other tests lean on this exact text: the licence comment marks where padding goes in, and
    // type_id="x" is both replaced and counted as the one attribute of the cascade element.
    // Changing either means changing the limit test as well.
    return "<?xml version=\"1.0\"?>\n<!-- licence -->\n<opencv_storage><any_name type_id=\"x\"><size>" +
           size + "</size><stages>" + stagesText + "</stages></any_name></opencv_storage>";
}

// Two rectangles are the fewest a feature may have; the missing-element test shows that one is
// refused.
const std::vector<std::string> kTwoRects = {"1 2 10 4 -1.", "1 4 10 2 2."};

// Keeps the reader next to the outcome of its single parse() call, because the tables and the
// error text are asked for after parsing.
struct Parsed {
    bool ok;
    std::unique_ptr<HaarCascade> cascade;
};

Parsed parseText(const std::string& text)
{
    Parsed p{false, std::unique_ptr<HaarCascade>(new HaarCascade(text))};
    // parse() can succeed once per reader, so callers look at ok instead of calling it again.
    p.ok = p.cascade->parse();
    return p;
}

// A document of depth levels: deeper than the reader lets the parser go.
std::string deepNesting(int depth)
{
    // For a depth of 2 this gives "<a><a></a></a>". The tags are balanced, so depth is the one
    // thing to refuse.
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// Checks all the tables but neither the window size nor the outcome: a cascade without stages
// parses well and is empty too.
void expectEmpty(const HaarCascade& c)
{
    EXPECT_EQ(0, c.stageCount());
    EXPECT_TRUE(c.nodes().empty());
    EXPECT_TRUE(c.stageNodeCounts().empty());
    EXPECT_TRUE(c.stageThresholds().empty());
}

// The text is refused with the error, the tables left empty.
void expectRefused(const std::string& text, const std::string& error)
{
    const Parsed p = parseText(text);
    EXPECT_FALSE(p.ok);
    // The message is compared whole, so a refusal for another reason does not pass.
    EXPECT_EQ(error, p.cascade->error());
    expectEmpty(*p.cascade);
}

} // namespace

// Both conversions read the number at the start of the text and ignore what follows it, so "3abc"
// gives 3 and a text without a number gives 0. The integer form understands exponents, cuts
// towards zero (-7.9 becomes -7) and clamps to the 32-bit range instead of overflowing.
TEST(FacefinderCascadeTest, NumberConversions)
{
    const struct {
        const char* text;
        float asFloat;
        std::int32_t asInt;
    } cases[] = {
        {"7.9", 7.9f, 7},
        {"-1", -1.0f, -1},
        {"-1.", -1.0f, -1},
        {"2.", 2.0f, 2},
        {"1.5e1", 15.0f, 15},
        {"-7.9", -7.9f, -7},
        {"3abc", 3.0f, 3},
        {"abc", 0.0f, 0},
        {"", 0.0f, 0},
        {"1e30", 1e30f, INT32_MAX},
        {"-1e30", -1e30f, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(c.asFloat, textToFloat(c.text)) << c.text;
        EXPECT_EQ(c.asInt, textToInt(c.text)) << c.text;
    }
}

TEST(FacefinderCascadeTest, StumpStagesGiveOneNodePerTreeInDocumentOrder)
{
    // Three stages of 1, 2 and 3 trees; the links say the reverse order and
    // must not matter.
    const Parsed p = parseText(cascade(
        {stage({tree(kTwoRects, "0.1")}, "1.5", "-1", "5"),
         stage({tree(kTwoRects, "0.2"), tree(kTwoRects, "0.3")}, "2.5", "7", "0"),
         stage({tree(kTwoRects, "0.4"), tree(kTwoRects, "0.5"), tree(kTwoRects, "0.6")}, "3.5", "0", "-1")}));
    ASSERT_TRUE(p.ok);
    const HaarCascade& c = *p.cascade;
    EXPECT_EQ(3, c.stageCount());
    EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), c.stageNodeCounts());
    EXPECT_EQ((std::vector<float>{1.5f, 2.5f, 3.5f}), c.stageThresholds());
    ASSERT_EQ(6u, c.nodes().size());
    // The tree thresholds rise by 0.1 through the document, so node i must hold 0.1 * (i + 1).
    // Node 3, the first tree of the third stage, holds 0.4; any reordering by the parent and next
    // links would break the sequence.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(0.1f * float(i + 1), c.nodes()[i].threshold) << i;
    const HaarFeatureNode& n = c.nodes()[0];
    EXPECT_FLOAT_EQ(-1.5f, n.leftValue);
    EXPECT_FLOAT_EQ(2.25f, n.rightValue);
    // "1 2 10 4 -1." reads as x 1, y 2, width 10, height 4, weight -1.
    EXPECT_EQ(1, n.rects[0].x);
    EXPECT_EQ(2, n.rects[0].y);
    EXPECT_EQ(10, n.rects[0].width);
    EXPECT_EQ(4, n.rects[0].height);
    EXPECT_FLOAT_EQ(-1.0f, n.rects[0].weight);
    EXPECT_EQ(20, c.windowWidth());
    EXPECT_EQ(20, c.windowHeight());
}

// A node keeps at most three rectangles and takes its data from the first node of its tree. The
// tilted flag does not change the reading.
TEST(FacefinderCascadeTest, RectangleCountsTreesAndTilt)
{
    const struct {
        const char* what;
        std::string tree;
        std::int32_t rectCount;
    } cases[] = {
        {"two rects", tree(kTwoRects), 2},
        {"three rects", tree({"0 0 4 4 -1.", "1 1 2 2 2.", "2 2 1 1 3."}), 3},
        {"four rects, the fourth ignored", tree({"0 0 4 4 -1.", "1 1 2 2 2.", "2 2 1 1 3.", "3 3 1 1 4."}),
         3},
        {"a non-stump tree counts once", tree(kTwoRects, "0.5", true), 2},
        {"tilted 1 read upright", tree(kTwoRects, "0.5", false, "1"), 2},
        {"rect text short of fields", tree({"1 2", "1 4 10 2 2."}), 2},
    };
    for (const auto& c : cases) {
        const Parsed p = parseText(cascade({stage({c.tree}, "0")}));
        ASSERT_TRUE(p.ok) << c.what;
        ASSERT_EQ(1u, p.cascade->nodes().size()) << c.what;
        // One tree gives one node, also when the tree itself holds two.
        EXPECT_EQ((std::vector<std::int32_t>{1}), p.cascade->stageNodeCounts()) << c.what;
        const HaarFeatureNode& n = p.cascade->nodes()[0];
        EXPECT_EQ(c.rectCount, n.rectCount) << c.what;
        EXPECT_FLOAT_EQ(0.5f, n.threshold) << c.what; // the first node, never the second
        // With two rectangles the third slot must be all zero, not left unset, so code that walks
        // all three slots adds nothing for it.
        if (c.rectCount == 2) {
            const HaarRect& third = n.rects[2];
            EXPECT_TRUE(third.x == 0 && third.y == 0 && third.width == 0 && third.height == 0 &&
                        third.weight == 0.0f)
                << c.what;
        } else {
            EXPECT_EQ(2, n.rects[2].x) << c.what;
            EXPECT_FLOAT_EQ(3.0f, n.rects[2].weight) << c.what;
        }
    }
    // Missing rect fields read as 0.
    const Parsed shortRect = parseText(cascade({stage({tree({"1 2", "1 4 10 2 2."})}, "0")}));
    // The text "1 2" fills x and y; width, height and weight have no token left.
    EXPECT_EQ(0, shortRect.cascade->nodes()[0].rects[0].width);
    EXPECT_EQ(0.0f, shortRect.cascade->nodes()[0].rects[0].weight);
}

// The width is the first token and the height the last one after it, so "24 24 3" gives 24 by 3. A
// lone "24" leaves the height at 0 and is still accepted.
TEST(FacefinderCascadeTest, WindowSizeAndEmptyStages)
{
    const struct {
        const char* size;
        std::int32_t width;
        std::int32_t height;
    } cases[] = {{"20 20", 20, 20}, {"24 24 3", 24, 3}, {"24", 24, 0}};
    for (const auto& c : cases) {
        const Parsed p = parseText(cascade({stage({tree(kTwoRects)}, "0")}, c.size));
        ASSERT_TRUE(p.ok) << c.size;
        EXPECT_EQ(c.width, p.cascade->windowWidth()) << c.size;
        EXPECT_EQ(c.height, p.cascade->windowHeight()) << c.size;
    }
    // An empty stages element is no error: the parse succeeds and the tables stay empty.
    const Parsed empty = parseText(cascade({}));
    EXPECT_TRUE(empty.ok);
    expectEmpty(*empty.cascade);
}

// A rectangle or window-size text is read up to kMaxTextTokens tokens (the
// further ones of a rectangle ignored, the last one of a size the height);
// one token more refuses the cascade, however the tokens are spelt.
TEST(FacefinderCascadeTest, RectangleAndSizeTextsAreBoundedInTokens)
{
    // Pads head with copies of token until the text holds total tokens. The head's own tokens are
    // its spaces plus one: "1 2 10 4 -1." has 5, so a total of 16 adds 11.
    const auto spaced = [](const std::string& head, const std::string& token, int total) {
        std::string text = head;
        for (int i = int(std::count(head.begin(), head.end(), ' ')) + 1; i < total; ++i)
            text += " " + token;
        return text;
    };
    const int limit = HaarCascade::kMaxTextTokens;
    const std::string atLimitRect = spaced("1 2 10 4 -1.", "9", limit);
    const Parsed rectAtLimit = parseText(cascade({stage({tree({atLimitRect, "1 4 10 2 2."})}, "0")}));
    ASSERT_TRUE(rectAtLimit.ok) << rectAtLimit.cascade->error();
    const HaarRect& r = rectAtLimit.cascade->nodes()[0].rects[0];
    EXPECT_TRUE(r.x == 1 && r.y == 2 && r.width == 10 && r.height == 4 && r.weight == -1.0f);
    const Parsed sizeAtLimit =
        parseText(cascade({stage({tree(kTwoRects)}, "0")}, spaced("24 7", "7", limit - 1) + " 3"));
    ASSERT_TRUE(sizeAtLimit.ok) << sizeAtLimit.cascade->error();
    EXPECT_EQ(24, sizeAtLimit.cascade->windowWidth());
    EXPECT_EQ(3, sizeAtLimit.cascade->windowHeight());

    // The parser condenses runs of white space; spaces written as character
    // references stay, each ending an empty token.
    std::string spaces;
    // Sixteen separators between two numbers make 17 tokens, 15 of them empty, which is one over
    // the limit.
    for (int i = 0; i < limit; ++i)
        spaces += "&#32;";
    // The messages spell the limit out as 16, so they must change together with kMaxTextTokens.
    const std::string rectError = "a rectangle text holds more than 16 space-separated tokens";
    const std::string sizeError = "the window-size text holds more than 16 space-separated tokens";
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"first rectangle",
         cascade({stage({tree({spaced("1 2 10 4 -1.", "9", limit + 1), "1 4 10 2 2."})}, "0")}), rectError},
        {"third rectangle of a later stage",
         cascade({stage({tree(kTwoRects)}, "0"),
                  stage({tree({"1 2 10 4 -1.", "1 4 10 2 2.", spaced("1", "1", limit + 1)})}, "0")}),
         rectError},
        {"empty tokens", cascade({stage({tree({"1" + spaces + "1", "1 4 10 2 2."})}, "0")}), rectError},
        {"size", cascade({stage({tree(kTwoRects)}, "0")}, spaced("20 20", "20", limit + 1)), sizeError},
        {"size of empty tokens", cascade({stage({tree(kTwoRects)}, "0")}, "20" + spaces + "20"), sizeError},
    };
    // The later-stage case has a good stage in front, so this also checks that tables already
    // begun are cleared on a refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefused(c.text, c.error);
    }
}

TEST(FacefinderCascadeTest, EachMissingElementFailsWithEmptyTables)
{
    // The unchanged text must parse first; otherwise the failures below would say nothing about
    // the removed element.
    const std::string good = cascade({stage({tree(kTwoRects)}, "0.5"), stage({tree(kTwoRects)}, "0.7")});
    ASSERT_TRUE(parseText(good).ok);
    // Removes the first occurrence of the element (with its contents) from
    // the second stage, so that a first stage already read must not remain.
    auto without = [&](const std::string& name) {
        // Each stage opens with "<_><trees>", and searching from one character past the first
        // match finds the second stage. The angle bracket in the search for the name keeps
        // "threshold" from matching inside "stage_threshold".
        const std::size_t second = good.find("<_><trees>", good.find("<_><trees>") + 1);
        const std::size_t open = good.find("<" + name + ">", second);
        const std::string close = "</" + name + ">";
        const std::size_t end = good.find(close, open) + close.size();
        return good.substr(0, open) + good.substr(end);
    };
    // The tilted element must be present although its value has no effect on the node.
    for (const char* name : {"trees", "stage_threshold", "parent", "next", "feature", "threshold", "left_val",
                             "right_val", "rects", "tilted"}) {
        const Parsed p = parseText(without(name));
        EXPECT_FALSE(p.ok) << name;
        expectEmpty(*p.cascade);
    }
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"one rect", cascade({stage({tree({"1 2 10 4 -1."})}, "0")})},
        {"empty rect element", cascade({stage({tree({"1 2 10 4 -1.", ""})}, "0")})},
        {"empty threshold", cascade({stage({tree(kTwoRects, "")}, "0")})},
        {"tree without a node", cascade({"<_><trees><_></_></trees><stage_threshold>0</stage_threshold>"
                                         "<parent>-1</parent><next>-1</next></_>"})},
        {"no stages element", "<opencv_storage><c><size>20 20</size></c></opencv_storage>"},
        {"no size element", "<opencv_storage><c></c></opencv_storage>"},
        {"no cascade element", "<opencv_storage></opencv_storage>"},
        {"no root", "<!-- nothing -->"},
        {"empty text", ""},
        {"not XML", "<opencv_storage><c><size>20 20</size><stages></c>"},
        {"nested too deep", deepNesting(200)},
        // Ill-formed UTF-8 (the parser would step over the terminating zero
        // after a lead byte at the end).
        {"a three-byte lead cut short at the end", cascade({stage({tree(kTwoRects)}, "0")}) + "\xe1\xca"},
        {"a stray continuation byte", cascade({stage({tree(kTwoRects)}, "0")}) + "<!-- \x93 -->"},
        {"an overlong form", cascade({stage({tree(kTwoRects)}, "0")}) + "<!-- \xc0\xaf -->"},
        {"a surrogate", cascade({stage({tree(kTwoRects)}, "0")}) + "<!-- \xed\xa0\x80 -->"},
    };
    for (const auto& c : cases) {
        // Refusal and empty tables are what counts here; the reason is left unchecked because it
        // differs from case to case.
        const Parsed p = parseText(c.text);
        EXPECT_FALSE(p.ok) << c.what;
        expectEmpty(*p.cascade);
    }
}

// The limits are counted in one pass over the markup before a document is
// built: each text below passes a limit early and is broken XML after it,
// so only a refusal at the count gives the count's reason. Quoted attribute
// values are read as the parser reads them.
TEST(FacefinderCascadeTest, LimitsAreCountedBeforeTheDocumentIsBuilt)
{
    const auto repeat = [](const std::string& piece, int count) {
        std::string text;
        // Some texts need two million pieces and one more, about 14 MB for the comment case, so
        // the space is taken at once.
        text.reserve(piece.size() * std::size_t(count));
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    // Leaves the stages element open, so pieces added after it are counted as stages.
    const std::string head = "<?xml version=\"1.0\"?>\n<opencv_storage><c><size>20 20</size><stages>";
    const std::string broken = "<unclosed";
    std::string quotedNesting;
    // Each start tag has "/>" inside its quoted value. A count that ignored quotes would take
    // every tag as closed at once and miss the 100 levels.
    for (int i = 0; i < 100; ++i)
        quotedNesting += "<a x=\"/>\">";
    // Every count is one above its limit. The expected messages hold the limits as plain numbers
    // and must follow any change of the constants.
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"stages", head + repeat("<_/>", HaarCascade::kMaxStages + 1) + broken,
         "it holds more than 1000 stages"},
        {"trees", head + "<_><trees>" + repeat("<_/>", HaarCascade::kMaxNodes + 1) + broken,
         "it holds more than 100000 trees"},
        {"elements", "<r><c><size>" + repeat("<_/>", HaarCascade::kMaxMarkup + 1) + broken,
         "it holds more than 2000000 elements, attributes and other markup"},
        {"comments", repeat("<!---->", HaarCascade::kMaxMarkup + 1) + broken,
         "it holds more than 2000000 elements, attributes and other markup"},
        {"attributes", "<r " + repeat("a=\"1\" ", HaarCascade::kMaxAttributes + 1) + ">" + broken,
         "an element has more than 16 attributes"},
        {"nesting", deepNesting(HaarCascade::kMaxDepth + 1), "it nests deeper than 64 levels"},
        {"nesting behind quoted values", quotedNesting + broken, "it nests deeper than 64 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefused(c.text, c.error);
    }

    // At the limits, and with markup characters inside quoted values, a
    // cascade still reads.
    std::vector<std::string> stages(HaarCascade::kMaxStages, stage({}, "0"));
    stages[0] = stage({tree(kTwoRects)}, "0");
    std::string text = cascade(stages);
    // The 11 characters are the length of type_id="x". The new text has two attributes, one in
    // each quote style, and each value contains the other style's quote mark as well as markup
    // characters.
    text.replace(text.find("type_id=\"x\""), 11, "type_id=\"<a/> > '\" b='\"<'");
    const Parsed p = parseText(text);
    EXPECT_TRUE(p.ok) << p.cascade->error();
    EXPECT_EQ("", p.cascade->error());
    EXPECT_EQ(HaarCascade::kMaxStages, p.cascade->stageCount());
    EXPECT_EQ(1u, p.cascade->nodes().size());

    // Exactly kMaxMarkup pieces load, one more is refused. Each "<" that opens
    // no end tag is one piece, and so is the cascade element's one attribute.
    const std::string small = cascade({stage({tree(kTwoRects)}, "0")});
    const auto occurrences = [&](const std::string& what) {
        std::int32_t count = 0;
        for (std::size_t at = small.find(what); at != std::string::npos; at = small.find(what, at + 1))
            ++count;
        return count;
    };
    // Counting "<" also counts the end tags, so those are taken off; the 1 added is the type_id
    // attribute. The version in the XML declaration is not counted on its own.
    const std::int32_t pieces = occurrences("<") - occurrences("</") + 1;
    const std::size_t afterLicence = small.find("-->") + 3;
    const auto padded = [&](std::int32_t total) {
        // Each empty comment is one piece, so adding total - pieces of them brings the text to
        // exactly total. They go in behind the licence comment, ahead of the root element, where
        // they leave the cascade itself untouched.
        return small.substr(0, afterLicence) + repeat("<!---->", total - pieces) + small.substr(afterLicence);
    };
    const Parsed atMarkupLimit = parseText(padded(HaarCascade::kMaxMarkup));
    EXPECT_TRUE(atMarkupLimit.ok) << atMarkupLimit.cascade->error();
    EXPECT_EQ(1u, atMarkupLimit.cascade->nodes().size());
    expectRefused(padded(HaarCascade::kMaxMarkup + 1),
                  "it holds more than 2000000 elements, attributes and other markup");

    // The document is gone once read: a second read refuses.
    EXPECT_FALSE(p.cascade->parse());
    EXPECT_EQ("it was read before", p.cascade->error());
    expectEmpty(*p.cascade);
}

// ------------------------------------------------------ converted cascade

namespace {

// An absolute path: the test needs the package installed and fails, rather than skips, when the
// file is not there.
const char* const kPackagedCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";
const char* const kConvertedCascade = "media/common/facedetect/haarcascade_frontalface_alt.xml";

} // namespace

// Compares the converted file with its source in two ways: fixed totals for the whole cascade,
// then the counts and thresholds of each stage taken from the package's text.
TEST(FacefinderCascadeTest, ConvertedCascadeMatchesThePackage)
{
    const std::string converted = plugtest::readFile(plugtest::dataReadPath() + kConvertedCascade);
    ASSERT_FALSE(converted.empty()) << "the data build writes " << kConvertedCascade;
    const std::string packaged = plugtest::readFile(kPackagedCascade);
    ASSERT_FALSE(packaged.empty()) << kPackagedCascade << " (opencv-data)";

    HaarCascade c(converted);
    ASSERT_TRUE(c.parse());
    EXPECT_EQ(22, c.stageCount());
    EXPECT_EQ(2135u, c.nodes().size());
    EXPECT_EQ(20, c.windowWidth());
    EXPECT_EQ(20, c.windowHeight());

    // The package's own per-stage counts and thresholds.
    std::vector<std::int32_t> counts;
    std::vector<float> thresholds;
    // The package names its elements differently from the converted form, so HaarCascade is not
    // used on it. The pattern relies on the threshold following the count directly, with nothing
    // but white space between.
    const std::regex stageRe(
        "<maxWeakCount>(\\d+)</maxWeakCount>\\s*<stageThreshold>([^<]+)</stageThreshold>");
    for (std::sregex_iterator it(packaged.begin(), packaged.end(), stageRe), end; it != end; ++it) {
        counts.push_back(std::stoi((*it)[1]));
        // The vectors are compared for exact equality, so the package's numbers go through
        // textToFloat instead of a second conversion that might round differently.
        thresholds.push_back(textToFloat((*it)[2]));
    }
    EXPECT_EQ(counts, c.stageNodeCounts());
    EXPECT_EQ(thresholds, c.stageThresholds());

    // The licence comment is kept word for word.
    const std::size_t start = packaged.find("<!--");
    const std::size_t end = packaged.find("-->");
    ASSERT_NE(std::string::npos, end);
    // Adding 3 takes in the closing "-->", so the whole first comment, markers included, must
    // appear in the converted text.
    EXPECT_NE(std::string::npos, converted.find(packaged.substr(start, end + 3 - start)));
}

TEST(FacefinderCascadeTest, ManifestListsTheCascadeAndTheMedia)
{
    // The manifest lies one level above the test data folder, and its entries are named from
    // there, hence the "data/qx/" in front.
    const std::string manifest = plugtest::readFile(std::string(QCL_TEST_DATA) + "/../manifest.json");
    for (const char* name :
         {"data/qx/media/common/facedetect/haarcascade_frontalface_alt.xml",
          "data/qx/media/common/facedetect/stuttgart_facedetect1fps_720.ogg",
          "data/qx/media/common/facedetect/stuttgart_facedetect1fps_720.png",
          "data/qx/src_cl/common/image_filters/oggdecode.cl", "data/qx/src_cl/common/facedetect/sat.cl",
          "data/qx/src_cl/common/facedetect/createintensity.cl"})
        EXPECT_NE(std::string::npos, manifest.find(std::string("\"") + name + "\"")) << name;
}
