/*
 * Turns flat lists of test or result items into rows, or into a flat list with group-start
 * markers. The named functions fix a flag and call the groupItems or markGroupStarts overloads,
 * which forward to one template each. Only the groupNameOf overloads know where each item type
 * keeps its group name. Both templates skip invisible items and compare neighbouring names, so
 * items of one group must stand next to each other in the input.
 */
#include <tfw/grouping.h>

namespace tfw {

namespace {

std::string groupNameOf(const TestItem& item)
{
    return item.groupName();
}
std::string groupNameOf(const ResultItem& item)
{
    return item.testGroupKey();
}

template <typename Item>
std::vector<std::vector<Item>> groupItemsImpl(const std::vector<Item>& input, bool byVariant)
{
    const std::vector<Item> items = input; // works on a copy
    std::vector<std::vector<Item>> rows;
    std::vector<Item> row;
    // Starts empty, so a leading item with an empty group name does not count as the start of a
    // group.
    std::string previousGroup;
    for (const Item& original : items) {
        if (!original.isVisible())
            continue;
        const size_t variantCount = original.testInfo().variant_postfixes.size();
        const uint64_t index = original.variantIndex64();
        // An out-of-range (or negative, i.e. huge 64-bit) variant index is
        // skipped like an invisible item, so that nothing is written past the
        // row and no empty row is closed.
        if (byVariant && index >= variantCount)
            continue;

        Item item = original;
        const std::string group = groupNameOf(item);
        item.setIsFirstInGroup(group != previousGroup);
        previousGroup = group;

        if (!byVariant) {
            rows.push_back(std::vector<Item>{item});
            continue;
        }
        // Within a row this keeps the slots already filled; after a clear it creates default-built
        // items.
        row.resize(variantCount);
        row[static_cast<size_t>(index)] = item;
        // The highest index closes the row. With three variants, indexes 0, 1 and 2 fill the slots
        // and the row is pushed at 2.
        if (index + 1 == variantCount) {
            rows.push_back(row);
            row.clear();
        }
    }
    return rows;
}

// With groupStarts, groups A, A, B give marker A, A, A, marker B, B. Markers are extra copies of
// the first item; the real items all have the flag cleared. Without it, the list is only filtered
// and cleared.
template <typename Item>
std::vector<Item> markGroupStartsImpl(const std::vector<Item>& input, bool groupStarts)
{
    const std::vector<Item> items = input; // works on a copy
    std::vector<Item> out;
    std::string previousGroup;
    for (const Item& original : items) {
        if (!original.isVisible())
            continue;
        const std::string group = groupNameOf(original);
        if (groupStarts && group != previousGroup) {
            Item marker = original;
            marker.setIsFirstInGroup(true);
            out.push_back(marker);
        }
        previousGroup = group;
        Item item = original;
        item.setIsFirstInGroup(false);
        out.push_back(item);
    }
    return out;
}

} // namespace

TestItemRows groupItems(const TestItemList& items, bool byVariant)
{
    return groupItemsImpl(items, byVariant);
}
ResultItemRows groupItems(const ResultItemList& items, bool byVariant)
{
    return groupItemsImpl(items, byVariant);
}

TestItemList markGroupStarts(const TestItemList& items, bool groupStarts)
{
    return markGroupStartsImpl(items, groupStarts);
}
ResultItemList markGroupStarts(const ResultItemList& items, bool groupStarts)
{
    return markGroupStartsImpl(items, groupStarts);
}

TestItemRows groupTestItems(const TestItemList& items)
{
    return groupItems(items, false);
}
TestItemRows groupTestItemsByVariant(const TestItemList& items)
{
    return groupItems(items, true);
}
ResultItemRows groupResultItems(const ResultItemList& items)
{
    return groupItems(items, false);
}
ResultItemRows groupResultItemsByVariant(const ResultItemList& items)
{
    return groupItems(items, true);
}
TestItemList flattenTestItemsWithGroupStarts(const TestItemList& items)
{
    return markGroupStarts(items, true);
}
ResultItemList flattenResultItemsWithGroupStarts(const ResultItemList& items)
{
    return markGroupStarts(items, true);
}
ResultItemList flattenResultItems(const ResultItemList& items)
{
    return markGroupStarts(items, false);
}

} // namespace tfw
