/*
 * Turns the JSON test list into one item per test variant and keeps availability, selection and
 * group flags in step as configurations and choices change. Stored result groups are matched to
 * the same list, so a test has its rows even where no result is stored. The test list has to be
 * loaded before configurations are added or results are set, because both are matched against its
 * tests. Group flags and duel rows are derived data: refreshGroupFlags() and pairDuelResults()
 * recompute them after the items or the best results have changed.
 */
#include "ServiceLayer/testexec/TestRepository.h"

#include <zo/format.h>
#include <zo/json.h>
#include <zo/log.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <stdexcept>

namespace {

// A requirement that restricts selection, not devices: updateTestAvailability() adds it to the
// configuration's features so that it does not count as missing.
const char* const kRunAlone = "runalone";
// Reasons stored as a test item's incompatible text. This one covers both a missing configuration
// and an API level that is too low, the next one a test without a plug-in; a missing feature gets
// "Missing_" plus its name.
const char* const kNotSupported = "NotSupported";
const char* const kNotInThisBuild = "NotInThisBuild";
const char* const kResultsNotAvailable = "Results_NA";
const char* const kNoConfigurationLine = "No configuration selected --> disable all tests!!!";

void logInfo(const std::string& text)
{
    zo::log::Logger::log(zo::log::kInfo, text);
}

bool isRunAlone(const tfw::TestItem& item)
{
    return item.hasRequirement(kRunAlone);
}

// A listed test that no plug-in of this build provides: not available, and
// never selected.
void markNotInThisBuild(tfw::TestItem& item)
{
    // Group flags are not touched here, so refreshGroupFlags() has to run once the items are
    // marked.
    item.setIsAvailable(false);
    item.setIncompatibleText(kNotInThisBuild);
    item.setIsSelected(false);
}

std::runtime_error testNotFound(const std::string& id)
{
    // Returned rather than thrown, so that both test() overloads end in a visible throw and need
    // no dummy return value.
    return std::runtime_error("Test \"" + id + "\" not found.");
}

// The key a stored group is attached by: its first result's result id, or
// failing that its test id. A group without results has no key.
const tfw::ResultGroup* findGroup(const std::vector<tfw::ResultGroup>& groups, const std::string& key)
{
    // Two full passes, so that a result id match anywhere beats a test id match earlier in the
    // list. With first results (result id p, test id k) and (result id k, test id q), key k gives
    // the second group. The returned pointer points into the caller's vector and is valid only as
    // long as that vector is unchanged.
    for (const tfw::ResultGroup& group : groups) {
        if (!group.results().empty() && group.results().front().resultId() == key)
            return &group;
    }
    for (const tfw::ResultGroup& group : groups) {
        if (!group.results().empty() && group.results().front().testId() == key)
            return &group;
    }
    return nullptr;
}

} // namespace

bool runOrderLess(const tfw::TestItem& a, const tfw::TestItem& b)
{
    return a.testInfo().runOrder() < b.testInfo().runOrder();
}

// The session list starts as an empty vector, not as a null pointer, because the session methods
// dereference it without a check. Both indexes start at -1, which stands for no selection.
TestRepository::TestRepository()
    : m_sessions(std::make_shared<const std::vector<tfw::Session>>()), m_selectedConfiguration(-1),
      m_selectedSession(-1)
{
}

// --- Test list ---------------------------------------------------------------

void TestRepository::loadTestList(const std::string& text)
{
    zo::JsonValue root;
    root.fromString(text, zo::Result::s_throwingResult);

    const zo::JsonValue tests = root.find("tests");
    if (!tests.isArray())
        throw std::runtime_error("Type of json object is incorrect: 'TestList[].tests");

    // Filled apart from the member, so that an entry that fails to convert leaves the current test
    // list in place.
    std::vector<tfw::TestInfo> infos;
    infos.reserve(tests.size());
    for (size_t i = 0; i < tests.size(); ++i)
        infos.push_back(tfw::TestInfo::fromJson(tests[i]));

    m_testInfos = std::move(infos);
    rebuildTestItems();
    // Without groups this still builds one row per test, result type and variant, each without a
    // stored result. The session results start as a copy of these rows.
    setBestResults(std::vector<tfw::ResultGroup>());
    m_sessionResults = m_bestResults;

    // Read after the items were rebuilt, because the fallback takes the first item's id.
    const zo::JsonValue& featured = root.find("featured");
    if (featured.isString())
        m_featuredTest = featured.string();
    else if (m_testItems.empty())
        m_featuredTest.clear();
    else
        m_featuredTest = m_testItems.front().testId();
}

// Builds fresh items, so earlier selections are lost: every test starts selected except the
// run-alone tests and those without a plug-in. A test without variant postfixes yields no item at
// all.
void TestRepository::rebuildTestItems()
{
    m_testItems.clear();
    const bool noConfiguration = m_selectedConfiguration < 0;
    if (noConfiguration)
        logInfo(kNoConfigurationLine);

    std::vector<tfw::TestItem> items;
    for (const tfw::TestInfo& info : m_testInfos) {
        for (size_t variant = 0; variant < info.variant_postfixes.size(); ++variant) {
            tfw::TestItem item;
            item.setTestInfo(info);
            item.setVariantIndex(static_cast<int32_t>(variant));
            // Availability plays no part here. An item can be selected and unavailable at once,
            // which is why selectedTests() checks both flags.
            item.setIsSelected(!isRunAlone(item));
            // Provisional; refreshGroupFlags() below sets the real value once all items exist.
            item.setIsGroupSelected(true);
            if (noConfiguration) {
                item.setIsAvailable(false);
                item.setIncompatibleText(hasPlugin(item) ? kNotSupported : kNotInThisBuild);
            } else {
                updateTestAvailability(item, selectedConfiguration());
            }
            const std::string id = item.testId();
            item.setIsVisible(std::find(m_hiddenTests.begin(), m_hiddenTests.end(), id) ==
                              m_hiddenTests.end());
            items.push_back(item);
        }
    }
    m_testItems = std::move(items);
    // Comes before the group flags, which are computed from the selection.
    dropSelectionsWithoutPlugin();
    refreshGroupFlags();
}

bool TestRepository::hasPlugin(const tfw::TestItem& item) const
{
    return hasPlugin(item.testId());
}

// The member lists the tests that lack a plug-in, so until setTestsWithoutPlugin() has been called
// every test counts as having one.
bool TestRepository::hasPlugin(const std::string& testId) const
{
    return std::find(m_testsWithoutPlugin.begin(), m_testsWithoutPlugin.end(), testId) ==
           m_testsWithoutPlugin.end();
}

void TestRepository::dropBestResultsWithoutPlugin()
{
    // A result row is matched by its test name with variant, which therefore has to have the same
    // form as the test ids in the list.
    m_bestResults.erase(std::remove_if(m_bestResults.begin(), m_bestResults.end(),
                                       [this](const tfw::ResultItem& item) {
                                           return !hasPlugin(item.testNameWithVariant());
                                       }),
                        m_bestResults.end());
}

void TestRepository::dropSelectionsWithoutPlugin()
{
    for (tfw::TestItem& item : m_testItems) {
        if (!hasPlugin(item))
            item.setIsSelected(false);
    }
}

void TestRepository::setTestsWithoutPlugin(const std::vector<std::string>& ids)
{
    m_testsWithoutPlugin = ids;
    // Items are only marked here, not restored. A test that is no longer on the list becomes
    // available again when its availability is next computed, and its best results return with the
    // next setBestResults().
    for (tfw::TestItem& item : m_testItems) {
        if (!hasPlugin(item))
            markNotInThisBuild(item);
    }
    refreshGroupFlags();
    // Has to precede the pairing, which makes one duel entry per remaining best result.
    dropBestResultsWithoutPlugin();
    pairDuelResults();
}

tfw::TestItem& TestRepository::test(const std::string& id)
{
    // The reference handed out points into m_testItems and becomes invalid when rebuildTestItems()
    // replaces the vector.
    for (tfw::TestItem& item : m_testItems) {
        if (item.testId() == id)
            return item;
    }
    throw testNotFound(id);
}

const tfw::TestItem& TestRepository::test(const std::string& id) const
{
    for (const tfw::TestItem& item : m_testItems) {
        if (item.testId() == id)
            return item;
    }
    throw testNotFound(id);
}

tfw::TestItem TestRepository::testItem(const std::string& id) const
{
    return test(id);
}

// --- Sessions and results ----------------------------------------------------

void TestRepository::selectSession(int64_t sessionId)
{
    m_selectedSession = -1;
    const std::vector<tfw::Session>& sessions = *m_sessions;
    for (size_t i = 0; i < sessions.size(); ++i) {
        if (sessions[i].sessionId() == sessionId) {
            // The position in the list is kept, not the id; selectedSession() uses it directly as
            // an index.
            m_selectedSession = static_cast<int32_t>(i);
            return;
        }
    }
}

void TestRepository::setSessions(std::vector<tfw::Session> sessions)
{
    // A changed list goes into a new vector instead of the shared one, so earlier holders keep the
    // sessions they were given.
    if (sessions != *m_sessions)
        m_sessions = std::make_shared<const std::vector<tfw::Session>>(std::move(sessions));
}

tfw::Session TestRepository::selectedSession() const
{
    if (m_selectedSession < 0)
        return tfw::Session();
    // The checked access matters because setSessions() can shorten the list without moving the
    // index: index 2 with two sessions left throws.
    return m_sessions->at(static_cast<size_t>(m_selectedSession));
}

std::vector<tfw::ResultItem>
TestRepository::buildResultItems(const std::vector<tfw::ResultGroup>& groups) const
{
    // The rows are ordered by test, then result type, then variant: a test with 2 result types and
    // 3 variants gives 6 rows, the first 3 for the first type.
    std::vector<tfw::ResultItem> items;
    for (const tfw::TestInfo& info : m_testInfos) {
        for (size_t type = 0; type < info.results.size(); ++type) {
            for (size_t variant = 0; variant < info.variant_postfixes.size(); ++variant) {
                tfw::ResultItem item;
                item.setTestInfo(info);
                item.setResultTypeIndex(static_cast<int32_t>(type));
                item.setVariantIndex(static_cast<int32_t>(variant));
                item.setIsFirstInGroup(false);
                // Looked up after the test info and variant are set, since the name is formed from
                // them. Without a matching group the row stays in the list, just without results.
                if (const tfw::ResultGroup* group = findGroup(groups, item.testNameWithVariant()))
                    item.setResultGroup(*group);
                items.push_back(item);
            }
        }
    }
    return items;
}

void TestRepository::setBestResults(const std::vector<tfw::ResultGroup>& groups)
{
    // A copy, because the statuses are rewritten for display while the caller's groups keep their
    // own status and error text.
    std::vector<tfw::ResultGroup> shown = groups;
    for (tfw::ResultGroup& group : shown) {
        for (tfw::Result& result : group.results()) {
            if (result.status() != tfw::OK) {
                result.setStatus(tfw::FAILED);
                result.setErrorString(kResultsNotAvailable);
            }
        }
    }
    // The order matters: the rows are built, those without a plug-in removed, and the duel paired
    // with what is left.
    m_bestResults = buildResultItems(shown);
    dropBestResultsWithoutPlugin();
    pairDuelResults();
}

tfw::ResultItem TestRepository::bestResultItem(const std::string& resultId) const
{
    for (const tfw::ResultItem& item : m_bestResults) {
        if (item.resultId() == resultId)
            return item;
    }
    throw std::runtime_error("Best result \"" + resultId + "\" not found.");
}

void TestRepository::setSessionResults(const std::vector<tfw::ResultGroup>& groups)
{
    // Unlike the best results, these rows are not filtered by plug-in, so a session still shows
    // results of tests this build cannot run.
    m_sessionResults = buildResultItems(groups);
}

std::vector<tfw::ResultItem> TestRepository::shownResults() const
{
    return m_selectedSession < 0 ? m_bestResults : m_sessionResults;
}

// --- Configurations and availability -------------------------------------------

bool TestRepository::hasOpenCLTests() const
{
    for (const tfw::TestInfo& info : m_testInfos) {
        for (const tfw::ApiDefinition& api : info.minimum_compute_api) {
            if (api.type() == tfw::ApiDefinition::CL)
                return true;
        }
    }
    return false;
}

std::vector<int32_t> TestRepository::requiredApiMasks() const
{
    // The set makes the masks distinct and ascending. With type bits 1 and 2 as minimum APIs and 4
    // as compute API, a test adds 5 and 6; without a compute API it adds 1 and 2. A test without a
    // minimum API adds nothing, whatever its compute APIs are.
    std::set<int32_t> masks;
    for (const tfw::TestInfo& info : m_testInfos) {
        for (const tfw::ApiDefinition& api : info.minimum_api) {
            if (info.minimum_compute_api.empty()) {
                masks.insert(api.type());
                continue;
            }
            for (const tfw::ApiDefinition& compute : info.minimum_compute_api)
                masks.insert(api.type() | compute.type());
        }
    }
    return std::vector<int32_t>(masks.begin(), masks.end());
}

bool TestRepository::meetsApiLevel(const std::vector<tfw::ApiDefinition>& required,
                                   const std::vector<tfw::ApiDefinition>& available)
{
    // One fitting pair is enough, so the required definitions are alternatives and not a list to
    // be met in full.
    for (const tfw::ApiDefinition& have : available) {
        for (const tfw::ApiDefinition& need : required) {
            if (have.isAtLeast(need))
                return true;
        }
    }
    // Reached when no pair fits. An empty requirement list gives true even if nothing is
    // available; a non-empty one gives false.
    return required.empty();
}

void TestRepository::addConfiguration(const tfw::Configuration& configuration)
{
    const int32_t mask = configuration.apiTypeMask();
    logInfo(zo::format::str("Trying to add configuration: name     - %s", configuration.name()));
    logInfo(zo::format::str("                             flags    - %s", mask));
    logInfo("Comparing to configuration flags...");

    bool matched = false;
    for (int32_t required : requiredApiMasks()) {
        logInfo(zo::format::str(" - Flag: %s", required));
        // One shared bit is enough: required 5 and mask 4 give 4, a match, while 5 and 2 give 0.
        // This is a coarse filter; the levels are compared per test in updateTestAvailability().
        // The loop runs on after a match so that the log shows each flag.
        if ((required & mask) != 0)
            matched = true;
    }
    // With no tests loaded there are no masks, so every configuration ends here and is not added.
    if (!matched) {
        logInfo("No match found!");
        return;
    }
    logInfo("Match found!");
    m_configurations.push_back(configuration);
    // A disabled configuration is still listed but not selected automatically, and a later one
    // does not replace an existing selection.
    if (m_selectedConfiguration < 0 && configuration.isEnabled())
        selectConfigurationByName(configuration.name());
}

void TestRepository::selectConfigurationByName(const std::string& name)
{
    logInfo(zo::format::str("Selecting configuration: %s", name));
    // Stays -1 for an unknown name, which clears the selection and makes all tests unavailable.
    int32_t index = -1;
    for (size_t i = 0; i < m_configurations.size(); ++i) {
        if (m_configurations[i].name() == name) {
            index = static_cast<int32_t>(i);
            break;
        }
    }
    selectConfiguration(index);
}

void TestRepository::selectConfiguration(int32_t index)
{
    logInfo(zo::format::str("Selecting configuration: %d", index));
    // Stored before the walk because selectedConfiguration() reads it. The index has to be
    // negative or a valid position in m_configurations.
    m_selectedConfiguration = index;
    // Indexed walk: setTestSupported looks the item up again by its id.
    for (size_t i = 0; i < m_testItems.size(); ++i) {
        if (index < 0) {
            logInfo(kNoConfigurationLine);
            setTestSupported(m_testItems[i].testId(), false);
            // Set separately, as setTestSupported() changes only availability and selection, not
            // the reason shown.
            m_testItems[i].setIncompatibleText(hasPlugin(m_testItems[i]) ? kNotSupported : kNotInThisBuild);
        } else {
            // The selection flag survives a change of configuration, so a test that becomes
            // available again is still selected if it was before. Only tests without a plug-in are
            // deselected.
            updateTestAvailability(m_testItems[i], selectedConfiguration());
        }
    }
    refreshGroupFlags();
}

tfw::Configuration TestRepository::selectedConfiguration() const
{
    if (m_selectedConfiguration < 0)
        throw std::runtime_error("No configuration selected.");
    if (static_cast<size_t>(m_selectedConfiguration) >= m_configurations.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return m_configurations[static_cast<size_t>(m_selectedConfiguration)];
}

tfw::Configuration TestRepository::configurationByName(const std::string& name) const
{
    for (const tfw::Configuration& configuration : m_configurations) {
        if (configuration.name() == name)
            return configuration;
    }
    throw std::runtime_error("Configuration \"" + name + "\" not found.");
}

void TestRepository::updateTestAvailability(tfw::TestItem& item,
                                            const tfw::Configuration& configuration) const
{
    logInfo(
        zo::format::str("Updating test %s availability for config %s", item.testId(), configuration.name()));

    // The checks run from plug-in to API level to features, and the first that fails decides the
    // text. Only the passed item changes; the caller has to refresh the group flags afterwards.
    if (!hasPlugin(item)) {
        logInfo("Not available (no plug-in in this build)");
        markNotInThisBuild(item);
        return;
    }

    const std::vector<tfw::ApiDefinition> available = configuration.apiDefinitions();
    const tfw::TestInfo& info = item.testInfo();
    // The graphics and the compute requirement both have to be met; an empty one counts as met.
    const bool apiCompatible =
        meetsApiLevel(info.minimum_api, available) && meetsApiLevel(info.minimum_compute_api, available);
    if (!apiCompatible) {
        logInfo("Not compatible (different api level)!!!");
        item.setIncompatibleText(kNotSupported);
        item.setIsAvailable(false);
        return;
    }

    // Both lists are copied and sorted because std::set_difference needs sorted ranges.
    // Requirements "b", "a" and "runalone" against the feature "a" leave "b", so the text becomes
    // "Missing_b". Of several missing features the alphabetically first is named.
    std::vector<std::string> features = configuration.features();
    features.push_back(kRunAlone);
    std::sort(features.begin(), features.end());
    std::vector<std::string> requirements = info.requirements;
    std::sort(requirements.begin(), requirements.end());
    std::vector<std::string> missing;
    std::set_difference(requirements.begin(), requirements.end(), features.begin(), features.end(),
                        std::back_inserter(missing));
    if (!missing.empty()) {
        logInfo("Not compatible (missing feature)!!!");
        item.setIsAvailable(false);
        item.setIncompatibleText("Missing_" + missing.front());
        return;
    }
    logInfo("Compatible");
    item.setIsAvailable(true);
}

void TestRepository::setTestSupported(const std::string& id, bool supported)
{
    tfw::TestItem& item = test(id);
    // Setting the value an item already has keeps its selection, and making a test available again
    // does not select it.
    if (item.isAvailable() != supported) {
        item.setIsAvailable(supported);
        item.setIsSelected(false);
    }
    refreshGroupFlags();
}

// --- Selection rules -----------------------------------------------------------

void TestRepository::setTestSelection(const std::string& id, bool selected)
{
    // Done for deselecting too, so any change to the selection ends a run-alone choice.
    for (tfw::TestItem& item : m_testItems) {
        if (isRunAlone(item))
            item.setIsSelected(false);
    }
    tfw::TestItem& chosen = test(id);
    // Choosing run-alone test R while A and B are selected clears all three, and the line below
    // then selects R. Choosing A afterwards drops R and selects A, while B stays off.
    if (selected && isRunAlone(chosen)) {
        for (tfw::TestItem& item : m_testItems)
            item.setIsSelected(false);
    }
    chosen.setIsSelected(selected);
    // Takes back the selection just made if the chosen test has no plug-in.
    dropSelectionsWithoutPlugin();
    refreshGroupFlags();
}

void TestRepository::setGroupSelection(const std::string& group, bool selected)
{
    // The same rule as in setTestSelection(): a selected run-alone test gives way to any group
    // change.
    for (tfw::TestItem& item : m_testItems) {
        if (isRunAlone(item))
            item.setIsSelected(false);
    }
    for (size_t i = 0; i < m_testItems.size(); ++i) {
        if (m_testItems[i].groupName() != group)
            continue;
        m_testItems[i].setIsSelected(selected);
        m_testItems[i].setIsGroupSelected(selected);
        if (selected && isRunAlone(m_testItems[i]))
            setTestSelection(m_testItems[i].testId(), true);
    }
    dropSelectionsWithoutPlugin();
    refreshGroupFlags();
}

void TestRepository::refreshGroupFlags()
{
    // Two passes, since the flag of a group's first item can depend on its last. Unavailable items
    // are ignored: a group with one selected available test and one unselected unavailable test
    // counts as selected, a group without available tests does not.
    std::set<std::string> withAvailable;
    std::set<std::string> withUnselected;
    for (tfw::TestItem& item : m_testItems) {
        if (item.isAvailable()) {
            withAvailable.insert(item.groupName());
            if (!item.isSelected())
                withUnselected.insert(item.groupName());
        }
    }
    for (tfw::TestItem& item : m_testItems) {
        const std::string group = item.groupName();
        item.setIsGroupSelected(withAvailable.count(group) != 0 && withUnselected.count(group) == 0);
    }
}

std::vector<tfw::TestItem> TestRepository::runnableTests() const
{
    // Neither selection nor visibility is looked at, so deselected and hidden tests are included.
    std::vector<tfw::TestItem> tests;
    for (const tfw::TestItem& item : m_testItems) {
        if (item.isAvailable() && !isRunAlone(item))
            tests.push_back(item);
    }
    std::stable_sort(tests.begin(), tests.end(), runOrderLess);
    return tests;
}

std::vector<tfw::TestItem> TestRepository::selectedTests() const
{
    std::vector<tfw::TestItem> tests;
    for (const tfw::TestItem& item : m_testItems) {
        if (item.isAvailable() && item.isSelected())
            tests.push_back(item);
    }
    std::stable_sort(tests.begin(), tests.end(), runOrderLess);
    return tests;
}

void TestRepository::setTestVisible(const std::string& id, bool visible)
{
    tfw::TestItem& item = test(id);
    // A change in either direction deselects the test, so one that is shown again has to be
    // selected anew.
    if (item.isVisible() != visible) {
        item.setIsVisible(visible);
        item.setIsSelected(false);
    }
    refreshGroupFlags();
}

// --- Compare lists ---------------------------------------------------------------

void TestRepository::setCompareResults(const std::string& resultId,
                                       const std::vector<tfw::CompareResult>& rows)
{
    m_compareResults = rows;
    // A copy taken now; later changes of the best results do not reach it.
    m_comparedItem = bestResultItem(resultId);
}

void TestRepository::setDuelResults(const std::vector<tfw::CompareResult>& rows)
{
    m_duelRows = rows;
    // A flag of its own, because an empty row list is also a valid duel: it still gives entries,
    // just without a counterpart.
    m_duelChosen = true;
    pairDuelResults();
}

void TestRepository::pairDuelResults()
{
    if (!m_duelChosen)
        return;
    m_duelResults.clear();
    for (const tfw::ResultItem& best : m_bestResults) {
        if (best.unit() == "chart")
            continue;
        tfw::CompareItem item(best);
        const std::string key = best.baseResultId();
        // Runs through all rows without stopping, so of two rows with the same id the later one is
        // kept.
        for (const tfw::CompareResult& row : m_duelRows) {
            if (row.resultId() == key)
                item.setCompareResult(row);
        }
        m_duelResults.push_back(item);
    }
}
