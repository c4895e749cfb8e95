// Selection rules, run order, grouping marks and the compare lists of the
// test repository, and the filters of the grouped results lists.

#include "ServiceLayer/testexec/ResultGrouping.h"
#include "ServiceLayer/testexec/TestRepository.h"
#include <qcltest/repository_support.h>

#include <tfw/grouping.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace testexec;

namespace {

// Three tests in group g (one run-alone), one in h; configuration selected.
TestRepository selectionRepository()
{
    // The third field of an entry is its run order, so t_b (1) runs before t_a (2) although it is
    // listed later. The run-alone test t_r starts unticked, while the other three start ticked.
    TestRepository repository = repositoryWith(
        {{"t_a", "g", 2}, {"t_b", "g", 1}, {"t_r", "g", 3, {"runalone"}}, {"t_h", "h", 1, {"battery"}}});
    // Availability is judged against the selected configuration. This device has no battery, so
    // t_h stays ticked but can't run, which keeps "ticked" and "runnable" apart in the tests
    // below.
    repository.addConfiguration(device("Dev"));
    return repository;
}

// The group flag is read through a member, since each test item carries the flag of its whole
// group. Asking an unticked or unavailable member is therefore valid and still answers for the
// group.
bool groupSelected(const TestRepository& repository, const std::string& id)
{
    return repository.test(id).isGroupSelected();
}

} // namespace

TEST(TestSelection, ARunAloneTestIsOnlyEverSelectedAlone)
{
    TestRepository repository = selectionRepository();
    // These are plain ticks: t_h counts although it is unavailable, and t_a comes before t_b,
    // which run order would reverse.
    EXPECT_EQ(selectedIds(repository), (std::vector<std::string>{"t_a", "t_b", "t_h"}));

    repository.setTestSelection("t_r", true);
    EXPECT_EQ(selectedIds(repository), std::vector<std::string>{"t_r"});
    // The exclusion works both ways: ticking an ordinary test drops a ticked run-alone test, just
    // as t_r dropped the other three.
    repository.setTestSelection("t_a", true);
    EXPECT_EQ(selectedIds(repository), std::vector<std::string>{"t_a"});

    repository.setTestSelection("t_r", true);
    // Unticking t_r does not bring back the tests it displaced, so the selection ends up empty.
    repository.setTestSelection("t_r", false);
    EXPECT_TRUE(selectedIds(repository).empty());

    // An unknown id: the run-alone test is dropped first, then the error.
    repository.setTestSelection("t_r", true);
    try {
        repository.setTestSelection("x", true);
        // Without this line a call that does not throw would pass unnoticed, because the
        // expectation on the text sits in the handler.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Test \"x\" not found.");
    }
    // The failed call is not rolled back: t_r has lost its tick although nothing took its place.
    EXPECT_TRUE(selectedIds(repository).empty());
}

// A group counts as selected when it has at least one available test and all its available tests
// are ticked. Every member shows the same answer, whatever its own tick.
TEST(TestSelection, GroupFlagsFollowTheAvailableTestsOfTheGroup)
{
    TestRepository repository =
        repositoryWith({{"t_1", "g"}, {"t_2", "g"}, {"t_3", "g"}, {"t_x", "h", 1, {"battery"}}});
    repository.addConfiguration(device("Dev")); // t_x unavailable: no battery
    for (const char* id : {"t_1", "t_2", "t_3"})
        EXPECT_TRUE(groupSelected(repository, id));
    EXPECT_FALSE(groupSelected(repository, "t_x")); // no available test in h, though ticked

    // One missing tick clears the flag on all three members, including t_1 and t_3, which are
    // still ticked themselves.
    repository.setTestSelection("t_2", false);
    for (const char* id : {"t_1", "t_2", "t_3"})
        EXPECT_FALSE(groupSelected(repository, id));
    repository.setTestSelection("t_2", true);
    for (const char* id : {"t_1", "t_2", "t_3"})
        EXPECT_TRUE(groupSelected(repository, id));

    // An unavailable, unticked member does not untick its group.
    TestRepository mixed = repositoryWith({{"t_ok", "g"}, {"t_no", "g", 1, {"battery"}}});
    mixed.addConfiguration(device("Dev"));
    mixed.setTestSelection("t_no", false);
    EXPECT_TRUE(groupSelected(mixed, "t_ok"));
    // t_no is neither available nor ticked, yet reads true: the flag describes group g, where t_ok
    // is the only test that counts.
    EXPECT_TRUE(groupSelected(mixed, "t_no"));
}

TEST(TestSelection, GroupSelectionTicksOneGroupAndKeepsTheOthers)
{
    TestRepository repository = shippedRepository();
    repository.addConfiguration(device("Dev"));
    // Shipped tests start ticked, so all are cleared first. What is selected afterwards then comes
    // only from the calls below.
    for (const tfw::TestItem& item : repository.testItems())
        repository.setTestSelection(item.testId(), false);
    repository.setTestSelection("ocl_hashminer", true);

    repository.setGroupSelection("group_physics", true);
    EXPECT_EQ(selectedIds(repository), (std::vector<std::string>{"cl_fft", "cl_fluid_64k", "ocl_hashminer"}));
    EXPECT_TRUE(groupSelected(repository, "cl_fft"));
    EXPECT_TRUE(groupSelected(repository, "cl_fluid_64k"));
    EXPECT_FALSE(groupSelected(repository, "ocl_facefinder"));

    // An unknown group is ignored without an exception and leaves the ticks alone, unlike an
    // unknown test id, which throws.
    repository.setGroupSelection("no_such_group", true);
    EXPECT_EQ(selectedIds(repository), (std::vector<std::string>{"cl_fft", "cl_fluid_64k", "ocl_hashminer"}));
}

TEST(TestSelection, GroupSelectionWithARunAloneMember)
{
    TestRepository repository = selectionRepository();
    repository.setGroupSelection("g", true);
    // t_a and t_b are ticked, then t_r, which deselects everything else.
    EXPECT_EQ(selectedIds(repository), std::vector<std::string>{"t_r"});
    // Ticking t_h, the only member of h, drops the run-alone t_r. That t_h is unavailable does not
    // prevent the tick.
    repository.setGroupSelection("h", true);
    EXPECT_EQ(selectedIds(repository), std::vector<std::string>{"t_h"});
}

TEST(TestSelection, RunListsAndTheirOrder)
{
    TestRepository repository = selectionRepository();
    // t_h needs a battery: unavailable though selected.
    EXPECT_EQ(ids(repository.runnableTests()), (std::vector<std::string>{"t_b", "t_a"}));
    // Unlike selectedIds, this list leaves out ticked tests that are unavailable, so t_h is
    // missing, and it follows the run order.
    EXPECT_EQ(ids(repository.selectedTests()), (std::vector<std::string>{"t_b", "t_a"}));
    for (const char* id : {"t_a", "t_b", "t_h"})
        repository.setTestSelection(id, false);
    // The runnable list ignores ticks: with everything unticked it still holds t_b and t_a.
    EXPECT_EQ(ids(repository.runnableTests()), (std::vector<std::string>{"t_b", "t_a"}));
    EXPECT_TRUE(repository.selectedTests().empty());
    repository.setTestSelection("t_r", true);
    // A ticked run-alone test is in the selected list although the runnable list above leaves it
    // out, so the selected list is not always a part of the runnable one.
    EXPECT_EQ(ids(repository.selectedTests()), std::vector<std::string>{"t_r"});

    // Orders may be negative or zero and sort as numbers: -4, 0, 1, 1, 2. The two tests sharing
    // order 1 are expected as listed, t_one first.
    TestRepository orders = repositoryWith({{"t_two", "g", 2},
                                            {"t_one", "g", 1},
                                            {"t_one_too", "g", 1},
                                            {"t_neg", "g", -4},
                                            {"t_zero", "g", 0}});
    orders.addConfiguration(device("Dev"));
    EXPECT_EQ(ids(orders.runnableTests()),
              (std::vector<std::string>{"t_neg", "t_zero", "t_one", "t_one_too", "t_two"}));

    TestRepository shipped = shippedRepository();
    shipped.addConfiguration(device("Dev"));
    EXPECT_EQ(ids(shipped.runnableTests()),
              (std::vector<std::string>{"ocl_facefinder", "ocl_motionfield", "ocl_pathtracer", "cl_fft",
                                        "cl_fluid_64k", "ocl_videofilter", "ocl_hashminer"}));
    // Right after loading, every runnable shipped test is ticked, so both lists agree in content
    // and order.
    EXPECT_EQ(ids(shipped.selectedTests()), ids(shipped.runnableTests()));
}

TEST(TestSelection, HiddenAndInvisibleTests)
{
    TestRepository repository;
    // The hidden ids are set before the list is loaded, and the loaded t_b comes out invisible.
    repository.setHiddenTests({"t_b"});
    repository.loadTestList(listJson({{"t_a", "g"}, {"t_b", "g"}}));
    EXPECT_TRUE(repository.test("t_a").isVisible());
    EXPECT_FALSE(repository.test("t_b").isVisible());

    repository.setTestVisible("t_a", false);
    EXPECT_FALSE(repository.test("t_a").isVisible());
    EXPECT_FALSE(repository.test("t_a").isSelected());
    // An invisible test still accepts a tick. Only the change from visible to invisible removes
    // it, which the repeated call below shows.
    repository.setTestSelection("t_a", true);
    repository.setTestVisible("t_a", false); // unchanged: selection stays
    EXPECT_TRUE(repository.test("t_a").isSelected());
}

// --- Grouping --------------------------------------------------------------------

TEST(ItemGrouping, TheShippedTestItemsFormSevenRowsWithTheirGroupStarts)
{
    const TestRepository repository = shippedRepository();
    // No shipped test has variants side by side, so both layouts must give the same seven rows of
    // one item.
    for (bool byVariant : {false, true}) {
        SCOPED_TRACE(byVariant);
        const tfw::TestItemRows rows = tfw::groupItems(repository.testItems(), byVariant);
        ASSERT_EQ(rows.size(), 7u);
        std::vector<std::string> starts;
        for (const std::vector<tfw::TestItem>& row : rows) {
            // This must stop the test on a wrong size, because front() on an empty row is
            // undefined.
            ASSERT_EQ(row.size(), 1u);
            if (row.front().isFirstInGroup())
                starts.push_back(row.front().testId());
        }
        // Seven rows give five starts: ocl_motionfield and cl_fluid_64k continue a group that an
        // earlier row opened.
        EXPECT_EQ(starts, (std::vector<std::string>{"ocl_facefinder", "cl_fft", "ocl_pathtracer",
                                                    "ocl_videofilter", "ocl_hashminer"}));
    }
}

TEST(ItemGrouping, RemoveEmptyResultGroups)
{
    Entry a{"t_a", "ga"};
    // Each variant is appended to the test id, so t_a yields the best results t_a1 and t_a2. Only
    // t_a2 gets a stored result below.
    a.variants = {"1", "2"};
    TestRepository repository = repositoryWith({a, {"t_b", "gb"}});
    repository.setBestResults(
        {group({result("t_a2", "t_a2", tfw::OK, 1.0)}), group({result("t_b", "t_b", tfw::OK, 2.0)})});

    // Rows of one item: [A1 start, no result] [A2 result] [B1 start, result].
    const tfw::ResultItemRows single =
        removeEmptyResultGroups(tfw::groupItems(repository.bestResults(), false));
    ASSERT_EQ(single.size(), 2u);
    EXPECT_EQ(single[0][0].resultId(), "t_a2");
    // The dropped row of t_a1 carried the start mark of ga. The mark has to move to t_a2, or the
    // group would lose its beginning.
    EXPECT_TRUE(single[0][0].isFirstInGroup());
    EXPECT_EQ(single[1][0].resultId(), "t_b");
    EXPECT_TRUE(single[1][0].isFirstInGroup());

    // Variants side by side: the row of t_a stays whole though only one
    // variant has a result.
    const tfw::ResultItemRows byVariant =
        removeEmptyResultGroups(tfw::groupItems(repository.bestResults(), true));
    ASSERT_EQ(byVariant.size(), 2u);
    ASSERT_EQ(byVariant[0].size(), 2u);
    // In a row of variants each cell carries the start mark, not just the first.
    EXPECT_TRUE(byVariant[0][0].isFirstInGroup() && byVariant[0][1].isFirstInGroup());

    // Nothing stored: nothing left.
    repository.setBestResults({});
    EXPECT_TRUE(removeEmptyResultGroups(tfw::groupItems(repository.bestResults(), true)).empty());
}

TEST(ItemGrouping, RemoveEmptyResultsPutsFreshHeaders)
{
    TestRepository repository = repositoryWith({{"t_a", "ga"}, {"t_b", "ga"}, {"t_c", "gc"}});
    repository.setBestResults(
        {group({result("t_b", "t_b", tfw::OK, 1.0)}), group({result("t_c", "t_c", tfw::OK, 2.0)})});
    // The header of ga was made for t_a, which has no result. Removing t_a must leave a header
    // that belongs to t_b, the first item remaining in the group.
    const tfw::ResultItemList flat = removeEmptyResults(tfw::markGroupStarts(repository.bestResults(), true));
    std::vector<std::string> shape;
    // A header is a separate item with the id of the item after it, so t_b appears twice and only
    // the first one is marked.
    for (const tfw::ResultItem& item : flat)
        shape.push_back((item.isFirstInGroup() ? "header " : "") + item.resultId());
    EXPECT_EQ(shape, (std::vector<std::string>{"header t_b", "t_b", "header t_c", "t_c"}));
}

// --- Compare lists ------------------------------------------------------------------

namespace {

tfw::CompareResult row(const std::string& testBase, double score, const std::string& subType = "")
{
    tfw::CompareResult r;
    r.setTestBase(testBase);
    r.setSubType(subType);
    r.setScore(score);
    return r;
}

} // namespace

TEST(CompareLists, DuelPairsEveryNonChartBestResultWithTheLastMatchingRow)
{
    Entry charted{"t_c", "g"};
    // The chart unit keeps t_c out of the duel, so three tests give two pairs.
    charted.unit = "chart";
    TestRepository repository = repositoryWith({{"t_a", "g"}, {"t_b", "g"}, charted});
    // With no compare rows the best results are still listed, each with the score -1.0 for "no
    // match".
    repository.setDuelResults({});
    ASSERT_EQ(repository.duelResults().size(), 2u);
    for (const tfw::CompareItem& item : repository.duelResults())
        EXPECT_EQ(item.compareScore(), -1.0);

    // Compare rows name the test by its base name ("a" of "t_a").
    repository.setDuelResults(
        {row("a", 1.0), row("b", 5.0), row("a", 2.0), row("c", 9.0), row("a", 3.0, "x")});
    const std::vector<tfw::CompareItem> duel = repository.duelResults();
    ASSERT_EQ(duel.size(), 2u);
    EXPECT_EQ(duel[0].resultId(), "t_a");
    EXPECT_EQ(duel[0].compareScore(), 2.0);
    EXPECT_EQ(duel[1].compareScore(), 5.0);
}

TEST(CompareLists, AnUnknownComparedResultKeepsTheRowsAndThePreviousItem)
{
    TestRepository repository = repositoryWith({{"t_a", "g"}});
    repository.setCompareResults("t_a", {row("a", 1.0)});
    EXPECT_EQ(repository.comparedItem().resultId(), "t_a");
    try {
        repository.setCompareResults("t_gone", {row("a", 2.0), row("a", 3.0)});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Best result \"t_gone\" not found.");
    }
    // The new rows are in place although the call threw, while the compared item is still t_a.
    // After such an error the rows and the item belong to different calls.
    EXPECT_EQ(repository.compareResults().size(), 2u);
    EXPECT_EQ(repository.comparedItem().resultId(), "t_a");
}
