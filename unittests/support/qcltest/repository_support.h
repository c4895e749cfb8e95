/*
 * Writes test lists as JSON text from a few fields per test and has TestRepository parse them, so
 * a repository built here goes through the same loadTestList call as the compiled-in list. Text
 * flows one way, from an entry to its JSON object, then to the whole list, then into the
 * repository. The other builders fill configurations, items and results through their setters,
 * without JSON. The last helpers reduce a repository, an item list or a log capture to plain
 * strings or a count that a test can compare directly.
 */
#pragma once
// Builders of small test lists, configurations and result groups for the
// test-repository and list-update tests.

#include "ServiceLayer/testexec/TestDataGateway.h"
#include "ServiceLayer/testexec/TestRepository.h"

#include <tfw/listrecords.h>
#include <tfw/result.h>

#include <zo/log.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace testexec {

// One test of a list, with defaults that leave a test to name only what it cares about. The
// strings go into the JSON unescaped, so they must not contain a double quote or a backslash.
struct Entry {
    Entry(std::string testName, std::string groupName, int order = 1, std::vector<std::string> required = {})
        : name(std::move(testName)), group(std::move(groupName)), runOrder(order),
          requirements(std::move(required))
    {
    }

    std::string name;
    std::string group;
    int runOrder = 1;
    std::vector<std::string> requirements;
    // This and resultPostfixes start with one element, so an untouched entry still lists one
    // variant and one result; clearing either writes an empty array.
    std::vector<std::string> variants{""};
    std::vector<std::string> resultPostfixes{""};
    std::string unit = "Frames/s";
    bool compute = true; // minimum compute API CL 1.1
};

// The texts a and b give ["a", "b"], and no texts give []. An empty out marks the first element
// reliably, because even an empty text adds its two quotes.
inline std::string quoted(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& t : texts)
        out += (out.empty() ? "\"" : ", \"") + t + "\"";
    return "[" + out + "]";
}

inline std::string entryJson(const Entry& e)
{
    std::string results;
    // Each postfix becomes a result object of its own, and all of them share the entry's unit.
    for (const std::string& postfix : e.resultPostfixes)
        results += (results.empty() ? "" : ", ") + std::string("{\"result_postfix\": \"") + postfix +
                   "\", \"unit\": \"" + e.unit + "\"}";
    // The graphics minimum is fixed at GL 2.0 and ES 2.0. When compute is false the
    // minimum_compute_api key is left out altogether rather than written as an empty array.
    return "{\"test_name\": \"" + e.name + "\", \"group_name\": \"" + e.group +
           "\", \"run_order\": " + std::to_string(e.runOrder) +
           ", \"variant_postfixes\": " + quoted(e.variants) +
           ", \"minimum_api\": [{\"type\": \"GL\", \"major\": 2, \"minor\": 0}, {\"type\": \"ES\", "
           "\"major\": 2, "
           "\"minor\": 0}]" +
           (e.compute ? ", \"minimum_compute_api\": [{\"type\": \"CL\", \"major\": 1, \"minor\": 1}]" : "") +
           ", \"requirements\": " + quoted(e.requirements) + ", \"results\": [" + results + "]}";
}

// Keeps the entries in the given order; without a featured text the key is absent.
inline std::string listJson(const std::vector<Entry>& entries, const std::string& featured = "")
{
    std::string tests;
    for (const Entry& e : entries)
        tests += (tests.empty() ? "" : ", ") + entryJson(e);
    return "{\"version\": 2, \"tests\": [" + tests + "]" +
           (featured.empty() ? "" : ", \"featured\": \"" + featured + "\"") + "}";
}

inline TestRepository repositoryWith(const std::vector<Entry>& entries)
{
    TestRepository repository;
    repository.loadTestList(listJson(entries));
    return repository;
}

// A repository of the compiled-in test list.
inline TestRepository shippedRepository()
{
    TestRepository repository;
    repository.loadTestList(TestDataGateway::compiledTestList());
    return repository;
}

inline tfw::Configuration configuration(const std::string& name, const std::vector<tfw::ApiDefinition>& apis,
                                        const std::vector<std::string>& features, bool enabled = true)
{
    tfw::Configuration c;
    c.setName(name);
    c.setApiDefinitions(apis);
    c.setFeatures(features);
    c.setEnabled(enabled);
    // An enabled configuration keeps the status it was constructed with.
    if (!enabled)
        c.setStatus("STATUS_TEST");
    return c;
}

// A test item of that test name and nothing else, as a page is handed one.
inline tfw::TestItem testItem(const std::string& testName)
{
    tfw::TestInfo info;
    info.setTestName(testName);
    tfw::TestItem item;
    item.setTestInfo(info);
    return item;
}

// An OpenCL device as the detection describes it: GL 4.5 and CL 1.2.
inline tfw::Configuration device(const std::string& name, bool singleContext = true, bool enabled = true)
{
    return configuration(
        name,
        {tfw::ApiDefinition(tfw::ApiDefinition::GL, 4, 5), tfw::ApiDefinition(tfw::ApiDefinition::CL, 1, 2)},
        singleContext ? std::vector<std::string>{"single_context"} : std::vector<std::string>{}, enabled);
}

inline tfw::Result result(const std::string& testId, const std::string& resultId, tfw::ResultStatus status,
                          double score, const std::string& error = "")
{
    tfw::Result r;
    r.setTestId(testId);
    r.setResultId(resultId);
    r.setStatus(status);
    r.setScore(score);
    r.setErrorString(error);
    return r;
}

inline tfw::ResultGroup group(const std::vector<tfw::Result>& results, const std::string& configuration = "")
{
    tfw::ResultGroup g;
    g.setConfiguration(configuration);
    for (const tfw::Result& r : results)
        g.addResult(r);
    return g;
}

inline std::vector<std::string> ids(const std::vector<tfw::TestItem>& items)
{
    std::vector<std::string> out;
    for (const tfw::TestItem& item : items)
        out.push_back(item.testId());
    return out;
}

inline std::vector<std::string> selectedIds(const TestRepository& repository)
{
    std::vector<std::string> out;
    for (const tfw::TestItem& item : repository.testItems())
        if (item.isSelected())
            out.push_back(item.testId());
    return out;
}

inline int countLines(zo::ScopedLogCapture& capture, const std::string& line)
{
    const std::vector<std::string> lines = capture.sink().lines();
    // Counts lines equal to the whole text; a line that merely contains it does not count.
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

} // namespace testexec
