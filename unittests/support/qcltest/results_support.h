#pragma once
// Helpers of the results-tab tests: result groups written as the plug-ins
// write them (JSON text), and list updates made as the worker makes them,
// from a real TestRepository (the shipped test list, or a fixture list for
// what the shipped one lacks: variants, the "Frames" unit, an empty unit and
// the battery-diagram test).

#include "Widgets/Text/Dictionary.h"
#include "ServiceLayer/testexec/ListUpdate.h"
#include "ServiceLayer/testexec/TestDataGateway.h"
#include "ServiceLayer/testexec/TestRepository.h"

#include "repository_support.h"

#include <tfw/listrecords.h>
#include <tfw/result.h>
#include <tfw/serializable.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <string>
#include <vector>

namespace resultstest {

// A number as JSON writes it, whatever the locale.
inline std::string jsonNumber(double value)
{
    return QString::number(value, 'g', 17).toStdString();
}

// One result of a group as JSON; fps < 0 writes no graphics details.
inline std::string resultJson(const std::string& resultId, const std::string& status, double score,
                              const std::string& error = "", double fps = -1,
                              const std::string& unit = "result-unit")
{
    std::string json = "{\"version\": 1, \"test_id\": \"" + resultId + "\", \"result_id\": \"" + resultId +
                       "\", \"status\": \"" + status + "\", \"error_string\": \"" + error +
                       "\", \"score\": " + jsonNumber(score) + ", \"unit\": \"" + unit + "\"";
    if (fps >= 0)
        json += ", \"gfx_result\": {\"fps\": " + jsonNumber(fps) + "}";
    return json + "}";
}

// A result group from its parts (results, flags and charts as JSON arrays'
// contents).
inline tfw::ResultGroup group(const std::string& configuration, const std::string& results,
                              const std::string& flags = "", const std::string& charts = "")
{
    const std::string json = "{\"configuration\": \"" + configuration + "\", \"results\": [" + results +
                             "], \"flags\": [" + flags + "], \"charts\": [" + charts + "]}";
    tfw::ResultGroup g;
    std::string error;
    EXPECT_TRUE(tfw::fromJsonString(json, g, &error)) << error << "\n" << json;
    return g;
}

// Two test groups: group_a holds a test with an offscreen variant and a
// test scored in frames; group_b the battery diagram and a test without a
// unit.
inline std::string fixtureTestList()
{
    std::vector<testexec::Entry> entries = {{"t_var", "group_a", 1},
                                            {"t_frames", "group_a", 2},
                                            {"gl_korrad_battery_diagram", "group_b", 3},
                                            {"t_plain", "group_b", 4}};
    entries[0].variants = {"", "_off"};
    entries[0].unit = "MPixels/s";
    entries[1].unit = "Frames";
    entries[2].unit = "mAh";
    entries[3].unit = "";
    return testexec::listJson(entries);
}

inline tfw::Session session(int64_t id, const std::string& configuration)
{
    tfw::Session s;
    s.setSessionId(id);
    s.setConfigurationName(configuration);
    return s;
}

// The worker's state: a test list, the stored sessions, the best results and
// the selected session (-1: the best results) with its results.
struct Stored {
    std::string testList = fixtureTestList();
    std::vector<tfw::Session> sessions;
    std::vector<tfw::ResultGroup> best;
    int64_t selected = -1;
    std::vector<tfw::ResultGroup> sessionResults;
};

inline ListUpdate listUpdate(const Stored& stored, int32_t flags)
{
    TestRepository repository;
    repository.loadTestList(stored.testList);
    repository.setSessions(stored.sessions);
    repository.selectSession(stored.selected);
    repository.setBestResults(stored.best);
    repository.setSessionResults(stored.sessionResults);
    ListUpdate update;
    update.update(repository, flags);
    return update;
}

inline void settle(QWidget* top)
{
    top->show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

} // namespace resultstest
