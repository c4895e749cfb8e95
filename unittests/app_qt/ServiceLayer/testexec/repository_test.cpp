// The test repository: the shipped test list, loading, result lists,
// sessions and the look-ups that throw.

#include "ServiceLayer/testexec/TestRepository.h"
#include <qcltest/repository_support.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace testexec;

namespace {

// Loading a three-entry list logs this text once, while selectConfiguration(-1) on the seven-entry
// shipped list logs it seven times, so an expected count depends on which of the two ran under the
// capture.
const char* const kNoConfiguration = "No configuration selected --> disable all tests!!!";

// Expects a std::exception of type E with exactly this text.
template <typename E, typename F> void expectError(F&& call, const std::string& text)
{
    // The catch also takes classes derived from E. An exception of an unrelated type leaves the
    // helper and GoogleTest reports it as a failure of the calling test. A missing exception is a
    // non-fatal failure, so the test goes on with its next check.
    try {
        call();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

} // namespace

// Checks the shipped list entry by entry and in order, then the values the repository derives from
// it: the featured test, the API masks and the number of result rows. Adding, removing or moving a
// shipped entry means changing the table here, and the counts of seven in the configuration tests
// below as well.
TEST(ShippedTestList, HasSevenEntriesWithTheirGroupsRunOrdersRequirementsAndUnits)
{
    struct Row {
        const char* name;
        const char* group;
        int runOrder;
        // Turned into the expected requirement list: {"single_context"} when true, an empty list
        // when false. The path tracer is the one row without it, which is what sets it apart in
        // the availability tests below.
        bool singleContext;
        const char* unit;
    };
    // The rows stand in the order of the shipped list, because row i is compared with
    // testInfos()[i].
    const Row rows[] = {
        {"ocl_facefinder", "group_computer_vision", 1, true, "MPixels/s"},
        {"ocl_motionfield", "group_computer_vision", 1, true, "MPixels/s"},
        {"cl_fft", "group_physics", 3, true, "Frames/s"},
        {"cl_fluid_64k", "group_physics", 3, true, "MInteractions/s"},
        {"ocl_pathtracer", "group_graphics", 2, false, "Frames/s"},
        {"ocl_videofilter", "group_video_processing", 4, true, "Frames/s"},
        {"ocl_hashminer", "group_throughput", 5, true, "MHash/s"},
    };
    const TestRepository repository = shippedRepository();
    const std::vector<tfw::TestInfo> infos = repository.testInfos();
    // Has to be an ASSERT: the loop indexes rows by the position in infos, so a longer list would
    // read past the end of the table.
    ASSERT_EQ(infos.size(), 7u);
    for (size_t i = 0; i < infos.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const tfw::TestInfo& info = infos[i];
        EXPECT_EQ(info.testName(), rows[i].name);
        EXPECT_EQ(info.groupName(), rows[i].group);
        EXPECT_EQ(info.runOrder(), rows[i].runOrder);
        // A single empty postfix gives one item per test, with the test's name as its id.
        EXPECT_EQ(info.variant_postfixes, std::vector<std::string>{""});
        EXPECT_EQ(info.minimum_api,
                  (std::vector<tfw::ApiDefinition>{tfw::ApiDefinition(tfw::ApiDefinition::GL, 2, 0),
                                                   tfw::ApiDefinition(tfw::ApiDefinition::ES, 2, 0)}));
        EXPECT_EQ(info.minimum_compute_api,
                  std::vector<tfw::ApiDefinition>{tfw::ApiDefinition(tfw::ApiDefinition::CL, 1, 1)});
        EXPECT_EQ(info.requirements, rows[i].singleContext ? std::vector<std::string>{"single_context"}
                                                           : std::vector<std::string>{});
        EXPECT_EQ(info.results, std::vector<tfw::ResultInfo>{tfw::ResultInfo("", rows[i].unit)});
    }
    EXPECT_EQ(repository.featuredTest(), "ocl_facefinder");
    EXPECT_TRUE(repository.hasOpenCLTests());
    // The masks combine one graphics bit with the compute bit. A list without compute APIs gives 1
    // for GL and 2 for ES, as ListsWithoutComputeApisUseTheGraphicsMasks shows, and OpenCL adds
    // 16: 1 + 16 = 17 and 2 + 16 = 18, in the order of minimum_api.
    EXPECT_EQ(repository.requiredApiMasks(), (std::vector<int32_t>{17, 18}));
    // One row per test variant and result type: seven tests with one of each give seven rows,
    // before any result has been set.
    EXPECT_EQ(repository.bestResults().size(), 7u);
    EXPECT_EQ(repository.sessionResults().size(), 7u);
}

TEST(TestRepositoryLoad, BeforeAnyConfigurationEveryItemIsUnavailableAndOrdinaryTestsAreSelected)
{
    // The capture has to exist before the repository is built, since the line counted below is
    // logged while the list loads.
    zo::ScopedLogCapture capture;
    const TestRepository repository =
        repositoryWith({{"t_plain", "g1"}, {"t_alone", "g1", 1, {"runalone"}}, {"t_other", "g2"}});
    EXPECT_EQ(countLines(capture, kNoConfiguration), 1);
    const std::vector<tfw::TestItem> items = repository.testItems();
    ASSERT_EQ(items.size(), 3u);
    for (const tfw::TestItem& item : items) {
        EXPECT_FALSE(item.isAvailable()) << item.testId();
        EXPECT_EQ(item.incompatibleText(), "NotSupported") << item.testId();
        EXPECT_TRUE(item.isVisible()) << item.testId();
    }
    // Selection does not follow availability at this point: no item is available, yet two are
    // selected. t_alone is left out because of its "runalone" requirement.
    EXPECT_EQ(selectedIds(repository), (std::vector<std::string>{"t_plain", "t_other"}));
    EXPECT_EQ(repository.selectedConfigurationIndex(), -1);
    EXPECT_EQ(repository.selectedSessionIndex(), -1);
}

// A failed load must not leave a half-replaced repository. Each bad list is loaded over a good
// one, and the checks at the end look at the items, the infos and the result rows, which all have
// to come from the old list still.
TEST(TestRepositoryLoad, BadListsThrowAndLeaveThePreviousListInPlace)
{
    TestRepository repository = repositoryWith({{"t_kept", "g"}});
    const std::string text = "Type of json object is incorrect: 'TestList[].tests";
    // A "tests" value that is an object and a list with no "tests" key at all end in the same
    // error text.
    expectError<std::runtime_error>([&] { repository.loadTestList("{\"tests\": {}}"); }, text);
    expectError<std::runtime_error>([&] { repository.loadTestList("{\"version\": 2}"); }, text);
    // Malformed JSON fails earlier, in the parser, so just the common base class is expected here
    // and no text.
    EXPECT_THROW(repository.loadTestList("{\"tests\": ["), std::exception);
    // An entry that the reader refuses: nothing of the list is taken.
    EXPECT_THROW(
        repository.loadTestList("{\"tests\": [" + entryJson({"t_new", "g"}) + ", {\"test_name\": 1}]}"),
        std::runtime_error);
    EXPECT_EQ(ids(repository.testItems()), std::vector<std::string>{"t_kept"});
    ASSERT_EQ(repository.testInfos().size(), 1u);
    EXPECT_EQ(repository.bestResults().size(), 1u);
}

// An empty array is a valid list, unlike a missing one: it loads without an exception and leaves
// every collection empty. The second load on the same object shows that a repository can be filled
// again afterwards.
TEST(TestRepositoryLoad, EmptyListAndFeaturedEntry)
{
    TestRepository repository;
    repository.loadTestList("{\"tests\": []}");
    EXPECT_TRUE(repository.testItems().empty());
    EXPECT_TRUE(repository.bestResults().empty());
    EXPECT_TRUE(repository.sessionResults().empty());
    // Without a featured entry in the list the id is an empty string, not an exception.
    EXPECT_EQ(repository.featuredTest(), "");
    EXPECT_FALSE(repository.hasOpenCLTests());

    repository.loadTestList(listJson({{"t_a", "g"}, {"t_b", "g"}}, "t_b"));
    EXPECT_EQ(repository.featuredTest(), "t_b");
}

TEST(TestRepositoryLoad, VariantsAndResultTypesGiveResultTypeMajorOrder)
{
    // Three variants and two result types. Test items exist per variant, so there are 3 of them;
    // result rows exist per variant and result type, so there are 3 * 2 = 6. A result id is the
    // test name, then the variant postfix, then the result postfix, as in "t_multi" + "_b" + "_y".
    Entry e{"t_multi", "g"};
    e.variants = {"_a", "_b", "_c"};
    e.resultPostfixes = {"_x", "_y"};
    const TestRepository repository = repositoryWith({e});
    EXPECT_EQ(ids(repository.testItems()), (std::vector<std::string>{"t_multi_a", "t_multi_b", "t_multi_c"}));
    std::vector<std::string> resultIds;
    for (const tfw::ResultItem& item : repository.bestResults()) {
        resultIds.push_back(item.resultId());
        EXPECT_FALSE(item.isFirstInGroup());
        EXPECT_EQ(item.errorString(), "Results_NA");
    }
    // The result type is the outer loop: all variants with "_x" come first, then all variants with
    // "_y". Code that takes rows by position relies on this order.
    EXPECT_EQ(resultIds, (std::vector<std::string>{"t_multi_a_x", "t_multi_b_x", "t_multi_c_x", "t_multi_a_y",
                                                   "t_multi_b_y", "t_multi_c_y"}));
    EXPECT_EQ(repository.sessionResults().size(), 6u);
}

// Each item first looks through the groups for its id as a result id, and only if that finds
// nothing looks for it as a test id. In result() the first argument is the test id and the second
// the result id.
TEST(TestRepositoryResults, GroupsAttachByResultIdThenTestIdAndTheFirstMatchWins)
{
    TestRepository repository = repositoryWith({{"t_a", "g"}, {"t_b", "g"}, {"t_c", "g"}, {"t_d", "g"}});
    repository.setSessionResults({
        group({}),                                               // no results: never attached
        group({result("other", "t_a", tfw::OK, 1.0)}, "first"),  // result id t_a
        group({result("t_a", "x", tfw::OK, 2.0)}, "by test id"), // test id t_a: second search only
        group({result("t_b", "x", tfw::OK, 3.0)}, "by test id"), // test id t_b
        group({result("t_c", "t_c", tfw::OK, 4.0)}, "earlier"),  // two groups with key t_c
        group({result("t_c", "t_c", tfw::OK, 5.0)}, "later"),
    });
    const std::vector<tfw::ResultItem> items = repository.sessionResults();
    // Traced: t_a finds "first" by result id, so the group that merely has t_a as test id is not
    // used. No result id is t_b, so the second search finds "by test id". t_c matches two groups
    // and takes the earlier one. t_d matches none and keeps an empty group.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].resultGroup().configuration(), "first");
    EXPECT_EQ(items[1].resultGroup().configuration(), "by test id");
    EXPECT_EQ(items[2].resultGroup().configuration(), "earlier");
    EXPECT_TRUE(items[3].resultGroup().results().empty());
    EXPECT_EQ(items[3].errorString(), "Results_NA");
}

// The same stored groups go to both setters, so the differences below come from how the repository
// treats each list. Session rows keep the real status and message, while a best result that is not
// OK is shown like one that does not exist.
TEST(TestRepositoryResults, BestResultsShowResultsThatAreNotOkAsNotAvailable)
{
    TestRepository repository = repositoryWith({{"t_a", "g"}, {"t_b", "g"}});
    const std::vector<tfw::ResultGroup> stored = {
        group({result("t_a", "t_a", tfw::CANCELLED, 3.0, "cancelled by user")}),
        group({result("t_b", "t_b", tfw::OK, 7.0, "")}),
    };
    repository.setBestResults(stored);
    repository.setSessionResults(stored);

    const std::vector<tfw::ResultItem> best = repository.bestResults();
    // The stored CANCELLED status and its message are both replaced, by FAILED and "Results_NA".
    EXPECT_EQ(best[0].status(), tfw::FAILED);
    EXPECT_EQ(best[0].errorString(), "Results_NA");
    EXPECT_EQ(best[1].status(), tfw::OK);
    EXPECT_EQ(best[1].score(), 7.0);

    const std::vector<tfw::ResultItem> session = repository.sessionResults();
    EXPECT_EQ(session[0].status(), tfw::CANCELLED);
    EXPECT_EQ(session[0].errorString(), "cancelled by user");

    EXPECT_EQ(repository.bestResultItem("t_b").score(), 7.0);
    expectError<std::runtime_error>([&] { repository.bestResultItem("t_x"); },
                                    "Best result \"t_x\" not found.");
}

// A test that this build cannot run has no best result: no N/A row on the
// results page, in the compare page's test list or in the duel, whether
// its plug-in is known missing before or after the results arrive.
TEST(TestRepositoryResults, TestsWithoutAPlugInHaveNoBestResults)
{
    auto bestIds = [](const TestRepository& repository) {
        std::vector<std::string> out;
        for (const tfw::ResultItem& item : repository.bestResults())
            out.push_back(item.resultId());
        return out;
    };
    auto duelIds = [](const TestRepository& repository) {
        std::vector<std::string> out;
        for (const tfw::CompareItem& item : repository.duelResults())
            out.push_back(item.resultId());
        return out;
    };
    // The test without a plug-in sits between the two others, so the checks also show that the
    // remaining rows keep their order.
    TestRepository repository = repositoryWith({{"t_a", "g"}, {"t_gone", "g"}, {"t_b", "g"}});
    const std::vector<tfw::ResultGroup> stored = {group({result("t_a", "t_a", tfw::OK, 2.0)}),
                                                  group({result("t_gone", "t_gone", tfw::OK, 5.0)})};
    repository.setBestResults(stored);
    // t_b has no stored result and still has a row. A missing result does not hide a test; a
    // missing plug-in does.
    ASSERT_EQ(bestIds(repository), (std::vector<std::string>{"t_a", "t_gone", "t_b"}));

    // Takes effect at once on the rows already built. The steps after it check each later call
    // that rebuilds rows: new best results, new duel results and a reloaded list. None of them may
    // bring t_gone back.
    repository.setTestsWithoutPlugin({"t_gone"});
    const std::vector<std::string> runnable = {"t_a", "t_b"};
    EXPECT_EQ(bestIds(repository), runnable);
    repository.setBestResults(stored);
    EXPECT_EQ(bestIds(repository), runnable);
    // Even with no duel results at all, there is one row for each test that can run.
    repository.setDuelResults({});
    EXPECT_EQ(duelIds(repository), runnable);
    repository.loadTestList(listJson({{"t_a", "g"}, {"t_gone", "g"}, {"t_b", "g"}}));
    EXPECT_EQ(bestIds(repository), runnable);
    // The look-up agrees with the list: the stored score of 5.0 cannot be reached by id either.
    expectError<std::runtime_error>([&] { repository.bestResultItem("t_gone"); },
                                    "Best result \"t_gone\" not found.");
}

// A session is chosen by its id but remembered as an index into the current list. shownResults()
// follows that index: the session results when one is selected, the best results when it is -1.
// The scores 2.0 and 1.0 tell the two apart.
TEST(TestRepositorySessions, SelectionPicksTheSessionOrTheBestResults)
{
    TestRepository repository = repositoryWith({{"t_a", "g"}});
    tfw::Session older, newer;
    older.setSessionId(100);
    newer.setSessionId(200);
    newer.setConfigurationName("device");
    repository.setSessions({newer, older});
    repository.setBestResults({group({result("t_a", "t_a", tfw::OK, 1.0)})});
    repository.setSessionResults({group({result("t_a", "t_a", tfw::OK, 2.0)})});

    // With no selection this returns a default session, whereas selectedConfiguration() throws in
    // the same state.
    EXPECT_EQ(repository.selectedSession(), tfw::Session());
    repository.selectSession(200);
    EXPECT_EQ(repository.selectedSessionIndex(), 0);
    EXPECT_EQ(repository.selectedSession().configurationName(), "device");
    EXPECT_EQ(repository.shownResults().front().score(), 2.0);

    // The index stays when the list changes under it.
    repository.setSessions({older});
    // Index 0 pointed to session 200 and now points to session 100, so whoever replaces the list
    // has to select again if the same session should stay selected.
    EXPECT_EQ(repository.selectedSessionIndex(), 0);
    EXPECT_EQ(repository.selectedSession().sessionId(), 100);
    repository.setSessions({});
    // Index 0 is kept here too, but the list is empty, so the access throws instead of returning
    // the default session that index -1 gives.
    EXPECT_THROW(repository.selectedSession(), std::out_of_range);

    // Both -1 and an id that is not in the list clear the selection without an exception. The
    // first round starts from the index 0 left above, so it shows the index being reset.
    for (int64_t id : {int64_t(-1), int64_t(999)}) {
        repository.setSessions({newer, older});
        repository.selectSession(id);
        EXPECT_EQ(repository.selectedSessionIndex(), -1);
        EXPECT_EQ(repository.shownResults().front().score(), 1.0);
    }
}

TEST(TestRepositoryLookups, UnknownIdsThrowWithTheIdInDoubleQuotes)
{
    TestRepository repository = repositoryWith({{"t_a", "g"}});
    expectError<std::runtime_error>([&] { repository.test("x"); }, "Test \"x\" not found.");
    expectError<std::runtime_error>([&] { repository.testItem("x"); }, "Test \"x\" not found.");
    // The setters look the id up as well, so they throw for an unknown one rather than ignoring
    // it. setTestsWithoutPlugin() differs: it accepts ids that are not in the list.
    expectError<std::runtime_error>([&] { repository.setTestSupported("x", true); }, "Test \"x\" not found.");
    expectError<std::runtime_error>([&] { repository.setTestVisible("x", false); }, "Test \"x\" not found.");
    expectError<std::runtime_error>([&] { repository.configurationByName("n"); },
                                    "Configuration \"n\" not found.");
    expectError<std::runtime_error>([&] { repository.selectedConfiguration(); },
                                    "No configuration selected.");
    EXPECT_EQ(repository.testItem("t_a").testId(), "t_a");
}

// --- Configurations and availability -------------------------------------------

TEST(TestRepositoryConfigurations, TheFirstEnabledConfigurationIsSelected)
{
    TestRepository repository = shippedRepository();
    // The last argument makes the configuration disabled. It is stored and takes up index 0, but
    // is not selected.
    repository.addConfiguration(device("A", true, false));
    EXPECT_EQ(repository.selectedConfigurationIndex(), -1);
    repository.addConfiguration(device("B"));
    repository.addConfiguration(device("C"));
    ASSERT_EQ(repository.configurations().size(), 3u);
    // Index 1 because the disabled A is counted too. C is enabled as well but does not take over,
    // since B is already selected.
    EXPECT_EQ(repository.selectedConfigurationIndex(), 1);
    EXPECT_EQ(repository.selectedConfiguration().name(), "B");
    for (const tfw::TestItem& item : repository.testItems())
        EXPECT_TRUE(item.isAvailable()) << item.testId();

    // An enabled configuration named like an earlier disabled one selects the
    // first of that name.
    TestRepository sameName = shippedRepository();
    sameName.addConfiguration(device("X", true, false));
    sameName.addConfiguration(device("X"));
    // The selection goes by name, so it lands on index 0, the disabled entry, although adding the
    // enabled one at index 1 triggered it.
    EXPECT_EQ(sameName.selectedConfigurationIndex(), 0);
    EXPECT_EQ(sameName.configurationByName("X").isEnabled(), false);

    TestRepository noneEnabled = shippedRepository();
    noneEnabled.addConfiguration(device("D", true, false));
    EXPECT_EQ(noneEnabled.selectedConfigurationIndex(), -1);
    for (const tfw::TestItem& item : noneEnabled.testItems())
        EXPECT_EQ(item.incompatibleText(), "NotSupported");
}

TEST(TestRepositoryConfigurations, AddingLogsTheMasksAndDropsAConfigurationWithoutASharedBit)
{
    // The repository is built before the capture starts, so the lines logged while loading do not
    // precede the expected ones.
    TestRepository repository = shippedRepository();
    zo::ScopedLogCapture capture;
    repository.addConfiguration(
        configuration("Metal only", {tfw::ApiDefinition(tfw::ApiDefinition::METAL, 2, 0)}, {}));
    // The configuration's mask is 8, and 8 & 17 and 8 & 18 are both 0, so it is dropped without an
    // exception. One shared bit is enough to be kept: the "GL 3.0 only" case below has no OpenCL
    // and is still added.
    EXPECT_TRUE(repository.configurations().empty());
    repository.addConfiguration(device("Dev"));
    const std::vector<std::string> expected = {
        "Trying to add configuration: name     - Metal only",
        "                             flags    - 8",
        "Comparing to configuration flags...",
        " - Flag: 17",
        " - Flag: 18",
        "No match found!",
        "Trying to add configuration: name     - Dev",
        "                             flags    - 17",
        "Comparing to configuration flags...",
        " - Flag: 17",
        " - Flag: 18",
        "Match found!",
        "Selecting configuration: Dev",
        "Selecting configuration: 0",
        "Updating test ocl_facefinder availability for config Dev",
        "Compatible",
    };
    const std::vector<std::string> lines = capture.sink().lines();
    // Only the start of the log is compared, up to the first test's availability, as the other
    // tests' lines may follow. The size check keeps begin() + expected.size() within the captured
    // lines.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
}

TEST(TestRepositoryConfigurations, AvailabilityOnTheShippedList)
{
    using A = tfw::ApiDefinition;
    struct Case {
        const char* name;
        std::vector<A> apis;
        std::vector<std::string> features;
        const char* expectedText;   // of every test but the path tracer
        const char* pathTracerText; // "" when available
        // Used for every test but the path tracer, whose availability follows from its text being
        // empty.
        bool othersAvailable;
    };
    // The first two cases fail on the compute level, since the tests need OpenCL 1.1 and get none
    // or 1.0. "GL 3.3 without ES" passes because GL and ES are alternatives. "combination" meets
    // the API levels but offers no features, so only the path tracer, which requires none, is
    // available.
    const Case cases[] = {
        {"GL 3.0 only", {A(A::GL, 3, 0)}, {"single_context"}, "NotSupported", "NotSupported", false},
        {"CL 1.0",
         {A(A::GL, 2, 0), A(A::CL, 1, 0)},
         {"single_context"},
         "NotSupported",
         "NotSupported",
         false},
        {"CL 1.2 single", {A(A::GL, 2, 0), A(A::CL, 1, 2)}, {"single_context"}, "", "", true},
        {"GL 3.3 without ES", {A(A::GL, 3, 3), A(A::CL, 2, 0)}, {"single_context"}, "", "", true},
        {"combination", {A(A::GL, 4, 5), A(A::CL, 1, 2)}, {}, "Missing_single_context", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRepository repository = shippedRepository();
        zo::ScopedLogCapture capture;
        repository.addConfiguration(configuration(c.name, c.apis, c.features));
        // Being selected does not depend on any test being able to run: the first two cases are
        // selected as well, with all tests unavailable.
        ASSERT_EQ(repository.selectedConfigurationIndex(), 0);
        for (const tfw::TestItem& item : repository.testItems()) {
            const bool pathTracer = item.testId() == "ocl_pathtracer";
            const std::string text = pathTracer ? c.pathTracerText : c.expectedText;
            EXPECT_EQ(item.isAvailable(), pathTracer ? text.empty() : c.othersAvailable) << item.testId();
            // The text is checked only for unavailable tests, because an available item may still
            // carry the text of an earlier state.
            if (!text.empty()) {
                EXPECT_EQ(item.incompatibleText(), text) << item.testId();
            }
        }
        if (std::string(c.expectedText) == "NotSupported") {
            // One line per test, so seven also shows that adding the configuration computes
            // availability once and not twice. The missing-feature count below is six because the
            // path tracer passes.
            EXPECT_EQ(countLines(capture, "Not compatible (different api level)!!!"), 7);
        }
        if (std::string(c.expectedText) == "Missing_single_context") {
            EXPECT_EQ(countLines(capture, "Not compatible (missing feature)!!!"), 6);
        }
    }
}

TEST(TestRepositoryConfigurations, RequirementsAgainstFeatures)
{
    // "runalone" is not looked for among the features of a configuration. On "Bare", which has
    // none, t_alone is reported as missing "single_context" although "runalone" stands first in
    // its list.
    TestRepository repository = repositoryWith({{"t_alone", "g", 1, {"runalone", "single_context"}},
                                                {"t_battery", "g", 1, {"single_context", "battery"}}});
    repository.addConfiguration(device("Dev"));
    EXPECT_TRUE(repository.test("t_alone").isAvailable());
    repository.addConfiguration(configuration(
        "Bare",
        {tfw::ApiDefinition(tfw::ApiDefinition::GL, 4, 5), tfw::ApiDefinition(tfw::ApiDefinition::CL, 1, 2)},
        {}));
    // Needed because Dev is already selected and adding another configuration does not change
    // that.
    repository.selectConfiguration(1);
    // Both requirements are missing here, and the text names just one of them, the later in the
    // list.
    EXPECT_EQ(repository.test("t_battery").incompatibleText(), "Missing_battery");
    EXPECT_EQ(repository.test("t_alone").incompatibleText(), "Missing_single_context");
}

TEST(TestRepositoryConfigurations, SelectingNoConfigurationDisablesAndDeselectsEveryTest)
{
    TestRepository repository = shippedRepository();
    repository.addConfiguration(device("Dev"));
    repository.setTestSelection("cl_fft", false);
    zo::ScopedLogCapture capture;
    repository.selectConfiguration(-1);
    // Seven lines, one for each test, where loading a list logs the text once.
    EXPECT_EQ(countLines(capture, kNoConfiguration), 7);
    for (const tfw::TestItem& item : repository.testItems()) {
        EXPECT_FALSE(item.isAvailable());
        EXPECT_FALSE(item.isSelected());
        EXPECT_EQ(item.incompatibleText(), "NotSupported");
    }
    EXPECT_TRUE(repository.runnableTests().empty());

    // Selecting it again recomputes availability but not the selection.
    repository.selectConfiguration(0);
    // runnableTests() goes by availability and not by selection: all seven are runnable again
    // while none is selected.
    EXPECT_EQ(repository.runnableTests().size(), 7u);
    EXPECT_TRUE(repository.selectedTests().empty());
    // An available item keeps the text it had.
    EXPECT_EQ(repository.test("cl_fft").incompatibleText(), "NotSupported");
}

TEST(TestRepositoryConfigurations, UnsupportedTestsUntilTheNextConfigurationChoice)
{
    TestRepository repository = shippedRepository();
    repository.addConfiguration(device("Dev"));
    ASSERT_TRUE(repository.test("ocl_hashminer").isSelected());
    // Going from available to unavailable also clears the selection.
    repository.setTestSupported("ocl_hashminer", false);
    EXPECT_FALSE(repository.test("ocl_hashminer").isAvailable());
    EXPECT_FALSE(repository.test("ocl_hashminer").isSelected());
    // A test that is merely unsupported can still be selected by hand, unlike one without a
    // plug-in, for which the same call has no effect.
    repository.setTestSelection("ocl_hashminer", true);
    repository.setTestSupported("ocl_hashminer", false); // unchanged availability: selection stays
    EXPECT_TRUE(repository.test("ocl_hashminer").isSelected());
    repository.setTestSelection("ocl_hashminer", false);

    // Choosing the same configuration again computes availability afresh, which drops the
    // unsupported mark. The selection is left as the line above set it.
    repository.selectConfiguration(0);
    EXPECT_TRUE(repository.test("ocl_hashminer").isAvailable());
    EXPECT_FALSE(repository.test("ocl_hashminer").isSelected());
}

// The listed tests that no plug-in of the build provides: not available on
// any configuration, with their own reason, and never selected by a box, a
// group, a stored selection or "Start all".
TEST(TestRepositoryConfigurations, TestsWithoutAPlugInAreNeverAvailableNorSelected)
{
    TestRepository repository = shippedRepository();
    // Set before any configuration exists, so the reason has to survive the availability pass that
    // adding one starts. "t_unknown" is not in the list and is accepted without an exception.
    repository.setTestsWithoutPlugin({"cl_fft", "cl_fluid_64k", "t_unknown"});
    EXPECT_EQ(repository.test("cl_fft").incompatibleText(), "NotInThisBuild");
    repository.addConfiguration(device("Dev"));
    for (const char* id : {"cl_fft", "cl_fluid_64k"}) {
        EXPECT_FALSE(repository.test(id).isAvailable()) << id;
        EXPECT_FALSE(repository.test(id).isSelected()) << id;
        EXPECT_EQ(repository.test(id).incompatibleText(), "NotInThisBuild") << id;
    }
    EXPECT_TRUE(repository.test("ocl_hashminer").isAvailable());

    // Neither call throws; for these two tests they simply have no effect.
    repository.setTestSelection("cl_fft", true);
    repository.setGroupSelection("group_physics", true);
    EXPECT_FALSE(repository.test("cl_fft").isSelected());
    EXPECT_FALSE(repository.test("cl_fluid_64k").isSelected());
    for (const tfw::TestItem& item : repository.runnableTests())
        EXPECT_TRUE(item.testId() != "cl_fft" && item.testId() != "cl_fluid_64k") << item.testId();
    // Seven listed tests less the two without a plug-in.
    EXPECT_EQ(repository.runnableTests().size(), 5u);

    repository.selectConfiguration(-1);
    // Its own reason takes precedence over the general "NotSupported" that the other tests get
    // when no configuration is selected.
    EXPECT_EQ(repository.test("cl_fft").incompatibleText(), "NotInThisBuild");
    EXPECT_EQ(repository.test("ocl_hashminer").incompatibleText(), "NotSupported");
    repository.selectConfiguration(0);
    EXPECT_FALSE(repository.test("cl_fft").isAvailable());
    EXPECT_EQ(repository.test("cl_fft").incompatibleText(), "NotInThisBuild");

    // A rebuilt list keeps them out.
    repository.loadTestList(TestDataGateway::compiledTestList());
    EXPECT_FALSE(repository.test("cl_fluid_64k").isSelected());
    EXPECT_FALSE(repository.test("cl_fluid_64k").isAvailable());
    // Selecting no configuration had deselected this test, and choosing index 0 again did not
    // bring the selection back. Reloading the list does, because it builds the initial selection
    // anew.
    EXPECT_TRUE(repository.test("ocl_hashminer").isSelected());
}

TEST(TestRepositoryConfigurations, AnIndexBeyondTheListThrowsOutOfRange)
{
    TestRepository repository = shippedRepository();
    repository.addConfiguration(device("Dev"));
    EXPECT_THROW(repository.selectConfiguration(5), std::out_of_range);
    // The index is stored before the access that throws, so after the exception the repository
    // still holds 5. A caller that catches it has to select a valid index before asking for the
    // selected configuration.
    EXPECT_EQ(repository.selectedConfigurationIndex(), 5);
    // A different type from the std::runtime_error thrown for index -1, where nothing is selected.
    EXPECT_THROW(repository.selectedConfiguration(), std::out_of_range);
    repository.selectConfiguration(0);
    EXPECT_EQ(repository.selectedConfiguration().name(), "Dev");
}

TEST(TestRepositoryConfigurations, ListsWithoutComputeApisUseTheGraphicsMasks)
{
    Entry e{"t_gl", "g"};
    // Leaves the entry without a compute API, so the masks are the plain graphics bits, 1 for GL
    // and 2 for ES, without the 16 that OpenCL adds.
    e.compute = false;
    const TestRepository repository = repositoryWith({e});
    EXPECT_FALSE(repository.hasOpenCLTests());
    EXPECT_EQ(repository.requiredApiMasks(), (std::vector<int32_t>{1, 2}));
}

TEST(TestRepositoryConfigurations, MeetsApiLevel)
{
    using A = tfw::ApiDefinition;
    // No requirement is met by anything, even by a configuration that offers no API.
    EXPECT_TRUE(TestRepository::meetsApiLevel({}, {}));
    // The required entries are alternatives: GL 3.3 covers GL 2.0, and the missing ES does not
    // matter.
    EXPECT_TRUE(TestRepository::meetsApiLevel({A(A::GL, 2, 0), A(A::ES, 2, 0)}, {A(A::GL, 3, 3)}));
    // The required version is itself enough; it need not be exceeded.
    EXPECT_TRUE(TestRepository::meetsApiLevel({A(A::CL, 1, 1)}, {A(A::CL, 1, 1)}));
    // Versions are compared within one API. CL 1.0 is below 1.1, and the higher number of GL 4.5
    // does not make up for it.
    EXPECT_FALSE(TestRepository::meetsApiLevel({A(A::CL, 1, 1)}, {A(A::CL, 1, 0), A(A::GL, 4, 5)}));
    EXPECT_FALSE(TestRepository::meetsApiLevel({A(A::CL, 1, 1)}, {}));
}
