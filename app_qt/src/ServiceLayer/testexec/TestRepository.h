#pragma once
// The worker's in-memory model of everything the test-selection, results and
// compare views show: the test list with one item per test variant, the
// device configurations and the selected one, the sessions and the selected
// session, one result item per test, result type and variant for the best
// results and for the selected session, and the compare and duel lists.
//
// A plain value type: copied member-wise, no locks. Only the worker thread
// creates, changes and reads it; the views receive copies of its lists in a
// ListUpdate. Look-ups by id throw std::runtime_error with the id between
// double quotes. Log lines of the class are written at severity 3.

#include <tfw/listrecords.h>
#include <tfw/testinfo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// An unchanging list of sessions, shared by whoever holds it.
using SharedSessions = std::shared_ptr<const std::vector<tfw::Session>>;

class TestRepository {
public:
    TestRepository();

    // --- Test list -------------------------------------------------------

    // Reads the test list (JSON text with a "tests" array and an optional
    // "featured" text) and rebuilds the test items and both result lists.
    // On any error nothing changes.
    void loadTestList(const std::string& text);
    std::vector<tfw::TestInfo> testInfos() const { return m_testInfos; }
    std::vector<tfw::TestItem> testItems() const { return m_testItems; }
    // The first item with that test id; throws "Test \"<id>\" not found.".
    tfw::TestItem& test(const std::string& id);
    const tfw::TestItem& test(const std::string& id) const;
    tfw::TestItem testItem(const std::string& id) const;
    // The list's "featured" entry, else the first item's test id.
    std::string featuredTest() const { return m_featuredTest; }

    // --- Sessions and results -------------------------------------------

    // Selects the first session with that id; any other id (-1 included)
    // selects the best results.
    void selectSession(int64_t sessionId);
    int32_t selectedSessionIndex() const { return m_selectedSession; }
    std::vector<tfw::Session> sessions() const { return *m_sessions; }
    // The list itself, shared and never changed: a copy of the repository or
    // of a ListUpdate shares it. setSessions with an equal list keeps it, so
    // that whoever holds it sees at once that the sessions did not change.
    SharedSessions sharedSessions() const { return m_sessions; }
    // Replaces the list; the selected index stays as it is.
    void setSessions(std::vector<tfw::Session> sessions);
    // A default session when none is selected; std::out_of_range for an
    // index beyond the list.
    tfw::Session selectedSession() const;

    // One best group per stored result id. Results that are not OK are shown
    // as FAILED "Results_NA".
    void setBestResults(const std::vector<tfw::ResultGroup>& groups);
    std::vector<tfw::ResultItem> bestResults() const { return m_bestResults; }
    // Throws "Best result \"<id>\" not found.".
    tfw::ResultItem bestResultItem(const std::string& resultId) const;
    // The groups of the selected session, statuses untouched.
    void setSessionResults(const std::vector<tfw::ResultGroup>& groups);
    std::vector<tfw::ResultItem> sessionResults() const { return m_sessionResults; }
    // The session results when a session is selected, else the best results.
    std::vector<tfw::ResultItem> shownResults() const;

    // --- Configurations and availability --------------------------------

    // Whether some test needs OpenCL (a minimum compute API of type CL).
    bool hasOpenCLTests() const;
    // Appends the configuration when it shares an API bit with the required
    // masks; the first enabled one added is selected.
    void addConfiguration(const tfw::Configuration& configuration);
    std::vector<tfw::Configuration> configurations() const { return m_configurations; }
    int32_t selectedConfigurationIndex() const { return m_selectedConfiguration; }
    // -1 for none. Recomputes every test item's availability.
    void selectConfiguration(int32_t index);
    void selectConfigurationByName(const std::string& name);
    // Throws "No configuration selected." without a selection and
    // std::out_of_range for an index beyond the list.
    tfw::Configuration selectedConfiguration() const;
    // Throws "Configuration \"<name>\" not found.".
    tfw::Configuration configurationByName(const std::string& name) const;
    // Forces an item's availability; a change deselects it.
    void setTestSupported(const std::string& id, bool supported);
    // The listed tests that no plug-in of this build provides: on every
    // configuration they are not available ("NotInThisBuild"), no
    // selection, of the test or of its group, ever selects them, and they
    // have no best results (so no row on the results page's best results,
    // the compare page's test list or the duel). Unknown ids are ignored.
    void setTestsWithoutPlugin(const std::vector<std::string>& ids);
    void updateTestAvailability(tfw::TestItem& item, const tfw::Configuration& configuration) const;
    // Ascending, distinct: for every minimum API A of every test, A's type OR
    // each minimum compute API's type (A's type alone without any).
    std::vector<int32_t> requiredApiMasks() const;
    // Some available definition is at least some required one; an empty
    // requirement list is always met.
    static bool meetsApiLevel(const std::vector<tfw::ApiDefinition>& required,
                              const std::vector<tfw::ApiDefinition>& available);

    // --- Selection rules --------------------------------------------------

    // A run-alone test is only ever selected alone; selecting any other test
    // drops it. Throws for an unknown id after the run-alone tests were
    // deselected.
    void setTestSelection(const std::string& id, bool selected);
    void setGroupSelection(const std::string& group, bool selected);
    // Every available test except run-alone tests, in run order.
    std::vector<tfw::TestItem> runnableTests() const;
    // Every available selected test, in run order.
    std::vector<tfw::TestItem> selectedTests() const;
    // Group-selected: the group has an available test and all its available
    // tests are selected.
    void refreshGroupFlags();
    void setTestVisible(const std::string& id, bool visible);
    // Used at the next build of the test items.
    void setHiddenTests(const std::vector<std::string>& ids) { m_hiddenTests = ids; }
    std::vector<std::string> hiddenTests() const { return m_hiddenTests; }

    // --- Compare lists ----------------------------------------------------

    // Stores the rows, then looks up the compared item (throws
    // "Best result \"<id>\" not found." with the rows already stored).
    void setCompareResults(const std::string& resultId, const std::vector<tfw::CompareResult>& rows);
    std::vector<tfw::CompareResult> compareResults() const { return m_compareResults; }
    tfw::ResultItem comparedItem() const { return m_comparedItem; }
    // One entry per best result whose unit is not "chart", paired with the
    // last row of the same base result id (an empty row when none). The rows
    // are kept: each later change of the best results pairs them again, so
    // that an open duel shows the user's new scores.
    void setDuelResults(const std::vector<tfw::CompareResult>& rows);
    std::vector<tfw::CompareItem> duelResults() const { return m_duelResults; }

private:
    void rebuildTestItems();
    bool hasPlugin(const tfw::TestItem& item) const;
    bool hasPlugin(const std::string& testId) const;
    void dropBestResultsWithoutPlugin();
    // Deselects the tests without a plug-in.
    void dropSelectionsWithoutPlugin();
    std::vector<tfw::ResultItem> buildResultItems(const std::vector<tfw::ResultGroup>& groups) const;
    // Pairs the best results with the duel device's rows, once a duel
    // device was chosen.
    void pairDuelResults();

    std::vector<tfw::Configuration> m_configurations;
    std::vector<tfw::TestInfo> m_testInfos;
    std::vector<tfw::TestItem> m_testItems;
    SharedSessions m_sessions;
    std::vector<tfw::ResultItem> m_bestResults;
    std::vector<tfw::ResultItem> m_sessionResults;
    std::vector<tfw::CompareResult> m_compareResults;
    std::vector<tfw::CompareItem> m_duelResults;
    // The other device's rows of the duel; none before a duel was chosen.
    std::vector<tfw::CompareResult> m_duelRows;
    bool m_duelChosen = false;
    int32_t m_selectedConfiguration;
    int32_t m_selectedSession;
    std::string m_featuredTest;
    tfw::ResultItem m_comparedItem;
    std::vector<std::string> m_hiddenTests;
    std::vector<std::string> m_testsWithoutPlugin;
};

// Run order: a's run_order is less than b's (used with a stable sort, so
// equal run orders keep the list order).
bool runOrderLess(const tfw::TestItem& a, const tfw::TestItem& b);
