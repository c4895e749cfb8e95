#pragma once
// Filters of the grouped results lists: drop the rows (or items) that hold no
// result at all, keeping the group-start marks where the views draw a group
// heading. A result item has a result when its error text is not
// "Results_NA". Both work on copies and cannot fail.

#include <tfw/grouping.h>

// Keeps every row in which at least one item has a result, whole. A kept row
// is marked as a group start when it is the first kept row, or when it or a
// dropped row since the previous kept row started a group.
tfw::ResultItemRows removeEmptyResultGroups(const tfw::ResultItemRows& rows);

// On a flat list with header entries: drops the old header entries and the
// items without a result, and puts a fresh header copy before the first kept
// item of each group (and before the first kept item of the list).
tfw::ResultItemList removeEmptyResults(const tfw::ResultItemList& items);
