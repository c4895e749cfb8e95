// list grouping and flat listing.
#include "test_helpers.h"

#include <tfw/grouping.h>

using namespace schemas_test;

namespace {

// Builds the record as JSON and runs it through the TestInfo reader. The first postfix is empty
// and later ones carry their index, so variants = 3 gives "", "_v1", "_v2". With variants = 0 the
// postfix list is empty and no variant index is in range.
tfw::TestInfo entry(const std::string& name, const std::string& group, size_t variants)
{
    zo::JsonValue j;
    j["test_name"] = name;
    j["group_name"] = group;
    j["run_order"] = 1;
    // Resizing to zero keeps the member present as an empty list, even when the loop below adds
    // nothing.
    j["variant_postfixes"].resize(0);
    for (size_t i = 0; i < variants; ++i)
        j["variant_postfixes"].push_back(zo::JsonValue(i == 0 ? std::string() : "_v" + std::to_string(i)));
    j["minimum_api"].resize(0);
    j["requirements"].resize(0);
    j["results"].resize(0);
    return tfw::TestInfo::fromJson(j);
}

// The first-in-group flag is cleared here because a default item has it set. A true flag in a
// grouped row of these items was therefore put there by the grouping.
tfw::TestItem testItem(const std::string& name, const std::string& group, bool visible = true,
                       size_t variants = 1, int32_t variantIndex = 0)
{
    tfw::TestItem t;
    t.setTestInfo(entry(name, group, variants));
    t.setIsVisible(visible);
    t.setVariantIndex(variantIndex);
    t.setIsFirstInGroup(false);
    return t;
}

// Unlike testItem, this sets the flag, so a false flag in the output shows that the grouping
// cleared it.
tfw::ResultItem resultItem(const std::string& name, const std::string& group, size_t variants = 1,
                           int32_t variantIndex = 0)
{
    tfw::ResultItem r;
    r.setTestInfo(entry(name, group, variants));
    r.setVariantIndex(variantIndex);
    r.setIsFirstInGroup(true);
    return r;
}

// Collects the full ids, postfix included: item "a" with variant index 1 gives "a_v1", and a
// default item gives an empty string.
std::vector<std::string> names(const std::vector<tfw::TestItem>& items)
{
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.testId());
    return out;
}

} // namespace

TEST(Grouping, AAB_WithInvisibleItem)
{
    const std::vector<tfw::TestItem> input = {testItem("a1", "A"), testItem("a2", "A"), testItem("b1", "B")};
    const std::vector<tfw::TestItem> copy = input;
    const auto rows = tfw::groupItems(input, false);
    ASSERT_EQ(rows.size(), 3u);
    // a1 differs from the empty starting group, a2 repeats group A, and b1 changes from A to B.
    const bool firsts[] = {true, false, true};
    for (size_t i = 0; i < 3; ++i) {
        // Without the by-variant switch, a row holds exactly one item.
        ASSERT_EQ(rows[i].size(), 1u);
        EXPECT_EQ(rows[i][0].testId(), input[i].testId());
        EXPECT_EQ(rows[i][0].isFirstInGroup(), firsts[i]) << i;
    }
    EXPECT_EQ(input, copy) << "the input is not changed";
    EXPECT_EQ(tfw::groupTestItems(input), rows);

    // An invisible item in the middle (of another group) is absent and does not
    // change its neighbours' flags.
    for (const char* hiddenGroup : {"A", "B", "C"}) {
        // The hidden item shares the group of the item before it, of the one after it, or of
        // neither. Group B is the telling case: if the hidden item counted as the previous group,
        // b1 would lose its flag.
        const std::vector<tfw::TestItem> with = {testItem("a1", "A"), testItem("a2", "A"),
                                                 testItem("h", hiddenGroup, false), testItem("b1", "B")};
        const auto r2 = tfw::groupItems(with, false);
        ASSERT_EQ(r2.size(), 3u) << hiddenGroup;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r2[i][0].isFirstInGroup(), firsts[i]) << hiddenGroup << i;
            EXPECT_NE(r2[i][0].testId(), "h");
        }
    }
    // Here the hidden item splits group A. If its group C were remembered, a2 would wrongly look
    // like the start of a new group.
    const std::vector<tfw::TestItem> midA = {testItem("a1", "A"), testItem("h", "C", false),
                                             testItem("a2", "A"), testItem("b1", "B")};
    const auto r3 = tfw::groupItems(midA, false);
    ASSERT_EQ(r3.size(), 3u);
    EXPECT_TRUE(r3[0][0].isFirstInGroup());
    EXPECT_FALSE(r3[1][0].isFirstInGroup());
    EXPECT_TRUE(r3[2][0].isFirstInGroup());
}

TEST(Grouping, FirstItemComparesWithEmptyText)
{
    // The remembered group starts as empty text, so a leading item with an empty group name sees
    // no change and is not flagged. "G" then differs from it and is.
    const auto rows =
        tfw::groupItems(std::vector<tfw::TestItem>{testItem("x", ""), testItem("y", "G")}, false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0][0].isFirstInGroup());
    EXPECT_TRUE(rows[1][0].isFirstInGroup());
}

TEST(Grouping, ByVariant)
{
    // A row closes when the last variant of an item arrives, so the order of the two "b" items
    // matters: index 1 comes before index 0.
    const std::vector<tfw::TestItem> input = {testItem("a", "A", true, 2, 0), testItem("a", "A", true, 2, 1),
                                              testItem("b", "A", true, 2, 1), testItem("b", "A", true, 2, 0),
                                              testItem("c", "B", true, 1, 0)};
    const auto rows = tfw::groupTestItemsByVariant(input);
    // Taken literally: "b" variant 1 arrives first and closes a row
    // whose slot 0 is still a default item; "b" variant 0 then starts a row
    // that "c" (one variant) resizes to one slot, overwrites and closes.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(names(rows[0]), (std::vector<std::string>{"a", "a_v1"}));
    EXPECT_TRUE(rows[0][0].isFirstInGroup());
    EXPECT_FALSE(rows[0][1].isFirstInGroup());
    EXPECT_EQ(names(rows[1]), (std::vector<std::string>{"", "b_v1"}));
    // The group is still A, carried over from the row before, so starting a new row does not by
    // itself set the flag.
    EXPECT_FALSE(rows[1][1].isFirstInGroup());
    ASSERT_EQ(rows[2].size(), 1u);
    EXPECT_EQ(rows[2][0].testId(), "c");
    EXPECT_TRUE(rows[2][0].isFirstInGroup());
}

TEST(Grouping, ByVariantOutOfRangeIndexDoesNoHarm)
{
    // An item whose variant index is out of range or negative is skipped;
    // nothing is written out of bounds, no row is closed.
    for (int32_t bad : {1, 2, 5, 1000000, -1, -2147483647 - 1}) {
        // One bad item comes before the row and one while the row is half filled. The second must
        // leave slot 0 alone, so that "a" variant 1 can still complete the row.
        const std::vector<tfw::TestItem> input = {
            testItem("bad", "Z", true, 1, bad), testItem("a", "A", true, 2, 0),
            testItem("bad", "Z", true, 2, bad), testItem("a", "A", true, 2, 1)};
        const auto rows = tfw::groupItems(input, true);
        if (bad == 1) {
            // index 1 is in range for the 2-variant "bad" item: it closes a row.
            ASSERT_GE(rows.size(), 1u);
            continue;
        }
        ASSERT_EQ(rows.size(), 1u) << bad;
        EXPECT_EQ(names(rows[0]), (std::vector<std::string>{"a", "a_v1"})) << bad;
        EXPECT_TRUE(rows[0][0].isFirstInGroup()) << bad;
        // A skipped item must not touch the remembered group either. If Z were recorded between
        // the two "a" items, variant 1 would be flagged as a group start.
        EXPECT_FALSE(rows[0][1].isFirstInGroup()) << bad;
    }
    // An entry without variants: nothing can be placed, nothing closes.
    EXPECT_TRUE(tfw::groupItems(std::vector<tfw::TestItem>{testItem("n", "A", true, 0, 0)}, true).empty());
    EXPECT_TRUE(tfw::groupItems(std::vector<tfw::TestItem>{testItem("n", "A", true, 0, -1)}, true).empty());
    // Without the by-variant switch the item is kept with an empty postfix.
    const auto plain = tfw::groupItems(std::vector<tfw::TestItem>{testItem("n", "A", true, 1, -1)}, false);
    ASSERT_EQ(plain.size(), 1u);
    // Index -1 selects no postfix, so the id is the bare test name.
    EXPECT_EQ(plain[0][0].testId(), "n");
}

TEST(Grouping, ResultItems)
{
    const std::vector<tfw::ResultItem> input = {resultItem("a1", "A"), resultItem("a2", "A"),
                                                resultItem("b1", "B")};
    const auto rows = tfw::groupResultItems(input);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0][0].isFirstInGroup());
    EXPECT_FALSE(rows[1][0].isFirstInGroup());
    EXPECT_TRUE(rows[2][0].isFirstInGroup());
    EXPECT_TRUE(input[1].isFirstInGroup()) << "input unchanged";

    // The "x" item has index -1 and is skipped. Only the two variants of "a" are left, and they
    // fill a single row.
    const auto byVariant = tfw::groupResultItemsByVariant(
        {resultItem("a", "A", 2, 0), resultItem("a", "A", 2, 1), resultItem("x", "A", 2, -1)});
    ASSERT_EQ(byVariant.size(), 1u);
    EXPECT_EQ(byVariant[0].size(), 2u);
}

TEST(FlatListing, GroupStarts)
{
    const std::vector<tfw::TestItem> input = {testItem("a1", "A"), testItem("a2", "A"),
                                              testItem("h", "C", false), testItem("b1", "B")};
    // Each group start adds an extra entry flagged true ahead of the item itself, which follows
    // flagged false. Three visible items in two groups give 3 + 2 = 5 entries, and the hidden item
    // adds none.
    const auto flat = tfw::flattenTestItemsWithGroupStarts(input);
    ASSERT_EQ(flat.size(), 5u);
    const struct {
        std::string id;
        bool first;
    } expected[] = {{"a1", true}, {"a1", false}, {"a2", false}, {"b1", true}, {"b1", false}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(flat[i].testId(), expected[i].id) << i;
        EXPECT_EQ(flat[i].isFirstInGroup(), expected[i].first) << i;
    }
    EXPECT_EQ(tfw::markGroupStarts(input, true), flat);

    // With the switch off no extra entries are added, but hidden items are still dropped.
    const auto off = tfw::markGroupStarts(input, false);
    EXPECT_EQ(names(off), (std::vector<std::string>{"a1", "a2", "b1"}));
    for (const auto& i : off)
        EXPECT_FALSE(i.isFirstInGroup());
}

TEST(FlatListing, ResultItems)
{
    const std::vector<tfw::ResultItem> input = {resultItem("a1", "A"), resultItem("a2", "A"),
                                                resultItem("b1", "B")};
    const auto flat = tfw::flattenResultItems(input);
    ASSERT_EQ(flat.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(flat[i].resultId(), input[i].resultId());
        // The inputs were built with the flag set, so the flat listing has to clear it.
        EXPECT_FALSE(flat[i].isFirstInGroup());
    }
    const auto starts = tfw::flattenResultItemsWithGroupStarts(input);
    // The order is a1 (start), a1, a2, b1 (start), b1, which puts the second group start at index
    // 3.
    ASSERT_EQ(starts.size(), 5u);
    EXPECT_TRUE(starts[0].isFirstInGroup());
    EXPECT_TRUE(starts[3].isFirstInGroup());
    EXPECT_EQ(starts[3].resultId(), "b1");
}
