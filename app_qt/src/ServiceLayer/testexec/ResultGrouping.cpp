/*
 * Removes entries without a result from grouped lists in one pass, carrying a pending mark forward
 * so that a group whose first entry is dropped still gets its heading on the next kept one.
 */
#include "ServiceLayer/testexec/ResultGrouping.h"

#include <string>

namespace {

bool hasResult(const tfw::ResultItem& item)
{
    return item.errorString() != "Results_NA";
}

} // namespace

tfw::ResultItemRows removeEmptyResultGroups(const tfw::ResultItemRows& rows)
{
    tfw::ResultItemRows kept;
    bool pendingStart = true;
    for (const std::vector<tfw::ResultItem>& row : rows) {
        bool anyResult = false;
        for (const tfw::ResultItem& item : row) {
            // Runs before the row can be skipped, so a dropped row passes its start on. With A
            // (start, result), B1 (start, no result) and B2 (result), B2 becomes the start of its
            // group.
            pendingStart = pendingStart || item.isFirstInGroup();
            anyResult = anyResult || hasResult(item);
        }
        if (!anyResult)
            continue;
        std::vector<tfw::ResultItem> copy = row;
        // Every item of a kept row gets the same mark, whichever item carried it before.
        for (tfw::ResultItem& item : copy)
            item.setIsFirstInGroup(pendingStart);
        kept.push_back(copy);
        pendingStart = false;
    }
    return kept;
}

tfw::ResultItemList removeEmptyResults(const tfw::ResultItemList& items)
{
    tfw::ResultItemList kept;
    std::string previousGroup;
    bool pendingHeader = true;
    for (const tfw::ResultItem& original : items) {
        if (original.isFirstInGroup() || !hasResult(original))
            continue;
        const std::string group = original.testGroupKey();
        // Compares neighbours only: kept items with keys A, A, B, A give three headers, the second
        // A run getting its own. An empty first key equals previousGroup, but pendingHeader starts
        // true, so the list still opens with a header.
        if (group != previousGroup) {
            pendingHeader = true;
            previousGroup = group;
        }
        if (pendingHeader) {
            tfw::ResultItem header = original;
            header.setIsFirstInGroup(true);
            kept.push_back(header);
            pendingHeader = false;
        }
        tfw::ResultItem item = original;
        item.setIsFirstInGroup(false);
        kept.push_back(item);
    }
    return kept;
}
