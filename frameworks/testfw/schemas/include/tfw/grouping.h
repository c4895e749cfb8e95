#pragma once
// List grouping: cut a flat item list into
// rows, or copy it as a flat list with the group starts marked. Every function
// works on a copy; the input is not changed.

#include <tfw/listrecords.h>

#include <vector>

namespace tfw {

using TestItemList = std::vector<TestItem>;
using TestItemRows = std::vector<std::vector<TestItem>>;
using ResultItemList = std::vector<ResultItem>;
using ResultItemRows = std::vector<std::vector<ResultItem>>;

// Items in list order; invisible items skipped; isFirstInGroup_ set when the
// group name (TestItem::groupName, ResultItem::testGroupKey) differs from the
// previous kept item's (the first compares with ""). Without byVariant every
// kept item is a row of its own. With byVariant the current row is sized to the
// entry's variant count, the item stored at its variant index, and the row
// appended when the last variant arrives.
//
// Variant indices come from outside and are untrusted: with byVariant, an
// item whose variant index is not below its entry's variant count (a negative
// index set through the 32-bit setter is a huge 64-bit value) is skipped like
// an invisible item: it is not stored, closes no row and does not count as the
// previous item for the group-start comparison. Nothing is ever written out of
// bounds.
TestItemRows groupItems(const TestItemList& items, bool byVariant);
ResultItemRows groupItems(const ResultItemList& items, bool byVariant);

// Items in list order; invisible items skipped. With groupStarts on, a kept
// item whose group name differs from the previous kept item's (the first
// compares with "") is first appended as a copy with isFirstInGroup_ true;
// then every kept item is appended with isFirstInGroup_ false.
TestItemList markGroupStarts(const TestItemList& items, bool groupStarts);
ResultItemList markGroupStarts(const ResultItemList& items, bool groupStarts);

// Named forms used by the views.
TestItemRows groupTestItems(const TestItemList& items);
TestItemRows groupTestItemsByVariant(const TestItemList& items);
ResultItemRows groupResultItems(const ResultItemList& items);
ResultItemRows groupResultItemsByVariant(const ResultItemList& items);
TestItemList flattenTestItemsWithGroupStarts(const TestItemList& items);
ResultItemList flattenResultItemsWithGroupStarts(const ResultItemList& items);
ResultItemList flattenResultItems(const ResultItemList& items);

} // namespace tfw
