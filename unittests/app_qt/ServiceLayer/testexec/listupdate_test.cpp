// The list-update record: which parts each flag fills.

#include "ServiceLayer/testexec/ListUpdate.h"
#include "ServiceLayer/testexec/TestRepository.h"
#include <qcltest/repository_support.h>

#include <gtest/gtest.h>

#include <QMetaType>

using namespace testexec;

namespace {

// The shipped list with a configuration, two sessions (the newer selected),
// best and session results, compare and duel data.
TestRepository fullRepository()
{
    // The ids, scores and rows set below are the numbers that the cases check, so changing one
    // here changes what they must expect.
    TestRepository repository = shippedRepository();
    repository.addConfiguration(device("Dev"));
    tfw::Session a, b;
    a.setSessionId(2);
    b.setSessionId(1);
    repository.setSessions({a, b});
    // The best result and the session result have the same ids but different scores, 10.0 and 4.0,
    // so a score alone tells which of the two lists an update took its result groups from.
    repository.setBestResults({group({result("ocl_hashminer", "ocl_hashminer", tfw::OK, 10.0)})});
    repository.setSessionResults({group({result("ocl_hashminer", "ocl_hashminer", tfw::OK, 4.0)})});
    // This takes a session id, while ListUpdate::selectedSession() gives a position in the list:
    // id 2 stands first in {2, 1}, so updates report 0.
    repository.selectSession(2);
    tfw::CompareResult row;
    row.setTestBase("hashminer");
    row.setScore(3.0);
    repository.setCompareResults("ocl_hashminer", {row});
    repository.setDuelResults({row});
    return repository;
}

// Covers the configurations and the test list together. No selection is -1, because 0 is already
// the position of the first configuration.
bool testListEmpty(const ListUpdate& u)
{
    return u.configurations().empty() && u.testGroups().empty() && u.selectedConfiguration() == -1 &&
           !u.hasRunnableTests() && !u.hasSelectedTests();
}

} // namespace

TEST(ListUpdate, AFreshRecordIsEmpty)
{
    const ListUpdate u;
    EXPECT_EQ(u.flags(), 0);
    EXPECT_EQ(u.selectedSession(), -1);
    EXPECT_TRUE(testListEmpty(u));
    EXPECT_TRUE(u.sessions().empty());
    EXPECT_TRUE(u.resultGroups().empty());
    EXPECT_TRUE(u.bestResults().empty());
    EXPECT_TRUE(u.compareResults().empty());
    EXPECT_TRUE(u.duelResults().empty());
    EXPECT_EQ(u.compareItem(), tfw::ResultItem());
}

// Each block starts with a fresh record, because flags add up over updates and parts filled by an
// earlier call would hide what a single flag does.
TEST(ListUpdate, EachFlagFillsOnlyItsParts)
{
    const TestRepository repository = fullRepository();

    ListUpdate configurationSelected;
    configurationSelected.update(repository, ListUpdate::ConfigurationsChanged | ListUpdate::TestsChanged);
    EXPECT_EQ(configurationSelected.flags(), 0x03);
    EXPECT_EQ(configurationSelected.configurations().size(), 1u);
    EXPECT_EQ(configurationSelected.selectedConfiguration(), 0);
    EXPECT_EQ(configurationSelected.testGroups().size(), 7u);
    EXPECT_TRUE(configurationSelected.hasRunnableTests());
    EXPECT_TRUE(configurationSelected.hasSelectedTests());
    EXPECT_TRUE(configurationSelected.sessions().empty());
    EXPECT_TRUE(configurationSelected.bestResults().empty());
    EXPECT_TRUE(configurationSelected.resultGroups().empty());
    EXPECT_TRUE(configurationSelected.compareResults().empty());
    EXPECT_TRUE(configurationSelected.duelResults().empty());
    // Session 2 is selected in the repository, but neither flag covers sessions, so the record
    // keeps its initial -1.
    EXPECT_EQ(configurationSelected.selectedSession(), -1);

    ListUpdate best;
    best.update(repository, ListUpdate::BestResultsChanged);
    EXPECT_EQ(best.bestResults().size(), 7u);
    // The best-results flag brings the duel results along, while the duel flag further down fills
    // the duel results alone. One duel row was set, yet there are 7 entries, as many as test
    // groups.
    EXPECT_EQ(best.duelResults().size(), 7u);
    EXPECT_TRUE(testListEmpty(best));
    EXPECT_TRUE(best.sessions().empty());
    EXPECT_TRUE(best.compareResults().empty());

    ListUpdate duel;
    duel.update(repository, ListUpdate::DuelChanged);
    EXPECT_EQ(duel.duelResults().size(), 7u);
    EXPECT_TRUE(duel.bestResults().empty());

    ListUpdate sessions;
    sessions.update(repository, ListUpdate::SessionsChanged);
    EXPECT_EQ(sessions.sessions().size(), 2u);
    EXPECT_EQ(sessions.selectedSession(), 0);
    EXPECT_TRUE(sessions.resultGroups().empty());

    ListUpdate compare;
    compare.update(repository, ListUpdate::CompareChanged);
    EXPECT_EQ(compare.compareItem().resultId(), "ocl_hashminer");
    EXPECT_EQ(compare.compareResults().size(), 1u);
    EXPECT_TRUE(compare.duelResults().empty());

    ListUpdate results;
    results.update(repository, ListUpdate::ResultsChanged);
    // The results flag also sets the session position, since the groups shown depend on the
    // selected session.
    EXPECT_EQ(results.selectedSession(), 0);
    // Stops the case unless there are 7 groups, as the next check reads index 6, the last one.
    ASSERT_EQ(results.resultGroups().size(), 7u);
    EXPECT_EQ(results.resultGroups()[6][0].score(), 4.0); // the selected session's result
}

TEST(ListUpdate, AllBitsFillEveryPart)
{
    ListUpdate all;
    // -1 has every bit set, and flags() returns it unchanged. The repository is a temporary that
    // is gone after this statement, so the record must not depend on it for the checks below.
    all.update(fullRepository(), -1);
    EXPECT_EQ(all.flags(), -1);
    EXPECT_FALSE(testListEmpty(all));
    EXPECT_EQ(all.sessions().size(), 2u);
    EXPECT_EQ(all.bestResults().size(), 7u);
    EXPECT_EQ(all.resultGroups().size(), 7u);
    EXPECT_EQ(all.compareResults().size(), 1u);
    EXPECT_EQ(all.duelResults().size(), 7u);
}

TEST(ListUpdate, UpdatesOrTheirFlagsAndReplaceTheNamedParts)
{
    TestRepository repository = fullRepository();
    ListUpdate u;
    u.update(repository, ListUpdate::SelectionChanged);
    repository.setTestSelection("cl_fft", false);
    // Drops the selection of session 2, so the second update has to replace the test list and also
    // switch the source of the results.
    repository.selectSession(-1);
    u.update(repository, ListUpdate::SelectionChanged | ListUpdate::ResultsChanged);
    EXPECT_EQ(u.flags(), 0x24);
    EXPECT_FALSE(u.testGroups()[2][0].isSelected());
    // The best results are shown: no session index, best results by test.
    EXPECT_EQ(u.selectedSession(), -1);
    // 10.0 is the best score from fullRepository(); 4.0 here would mean that the session's results
    // were still shown.
    EXPECT_EQ(u.resultGroups()[6][0].score(), 10.0);
}

TEST(ListUpdate, NoSelectedConfigurationWithConfigurationsListed)
{
    TestRepository repository = shippedRepository();
    repository.addConfiguration(device("Off", true, false));
    ListUpdate u;
    u.update(repository, ListUpdate::ConfigurationsChanged);
    // The only configuration would have position 0, so a listed but unselected one must still give
    // -1.
    EXPECT_EQ(u.selectedConfiguration(), -1);
    EXPECT_EQ(u.configurations().size(), 1u);
    EXPECT_FALSE(u.hasRunnableTests());
}

TEST(ListUpdate, TravelsThroughTheMetaTypeSystem)
{
    // Registers the type under its name, which is how Qt finds it for queued signal arguments. The
    // lookup by name must return the same id.
    const int type = qRegisterMetaType<ListUpdate>("ListUpdate");
    EXPECT_EQ(QMetaType::type("ListUpdate"), type);
    ListUpdate u;
    u.update(fullRepository(), ListUpdate::SessionsChanged);
    const QVariant copy = QVariant::fromValue(u);
    EXPECT_EQ(copy.value<ListUpdate>().sessions().size(), 2u);
}

// The session list travels shared: copies of an update, and the updates of
// a repository whose sessions were set to an equal list, hold the very list
// the repository holds; a changed list is a new one.
TEST(ListUpdate, CopiesShareTheSessionList)
{
    TestRepository repository = fullRepository();
    ListUpdate first;
    first.update(repository, ListUpdate::SessionsChanged);
    // Without this check, two null pointers would pass as a shared list in the comparisons below.
    ASSERT_NE(first.sharedSessions(), nullptr);
    EXPECT_EQ(first.sharedSessions(), repository.sharedSessions());
    const QVariant copy = QVariant::fromValue(first);
    EXPECT_EQ(copy.value<ListUpdate>().sharedSessions(), first.sharedSessions());

    // Sets the list to its own contents. The repository must keep the list it holds, or the
    // pointer comparison below fails.
    repository.setSessions(repository.sessions());
    ListUpdate equal;
    equal.update(repository, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    EXPECT_EQ(equal.sharedSessions(), first.sharedSessions());

    // A copy, so the edits leave the repository's list alone until setSessions. The added session
    // gets id 2 + 1 = 3, which makes the ids 2, 1, 3.
    std::vector<tfw::Session> more = repository.sessions();
    more.push_back(more.front());
    more.back().setSessionId(more.front().sessionId() + 1);
    repository.setSessions(more);
    ListUpdate changed;
    changed.update(repository, ListUpdate::SessionsChanged);
    EXPECT_NE(changed.sharedSessions(), first.sharedSessions());
    EXPECT_EQ(changed.sessions(), more);
    // The earlier record still sees its two sessions while the repository has three: a shared list
    // is replaced, not changed in place.
    EXPECT_EQ(first.sessions().size(), 2u);

    ListUpdate without;
    without.update(repository, ListUpdate::ResultsChanged);
    // Without the sessions flag the pointer stays null, yet sessions() still gives an empty list,
    // so callers of sessions() need no null check.
    EXPECT_EQ(without.sharedSessions(), nullptr);
    EXPECT_TRUE(without.sessions().empty());
}
