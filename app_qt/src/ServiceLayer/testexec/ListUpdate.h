#pragma once
// The record that the worker sends to the views whenever a list they show has
// changed. It carries only the parts named by its flag bits; every other part
// keeps its empty default, and a receiver rebuilds a view only from the parts
// whose bits are set. It travels by value through queued signals, registered
// with the meta-type system as "ListUpdate"; a copy shares the session list
// rather than copying it, so that a long history costs nothing per copy.

#include "ServiceLayer/testexec/TestRepository.h"

#include <tfw/grouping.h>
#include <tfw/listrecords.h>

#include <QMetaType>

#include <cstdint>
#include <vector>

class ListUpdate {
public:
    enum Flag : int32_t {
        ConfigurationsChanged = 0x01,
        TestsChanged = 0x02,
        SelectionChanged = 0x04,
        SessionsChanged = 0x08,
        BestResultsChanged = 0x10,
        ResultsChanged = 0x20,
        CompareChanged = 0x40,
        DuelChanged = 0x80,
    };
    // The three test-list bits fill the same parts.
    static constexpr int32_t kTestListFlags = ConfigurationsChanged | TestsChanged | SelectionChanged;

    ListUpdate();

    // ORs the bits into the record's flags and replaces every part they name
    // with the repository's current content. byVariant puts the variants of
    // a test side by side in one row (the worker always passes true).
    void update(const TestRepository& repository, int32_t flags, bool byVariant = true);

    int32_t flags() const { return flags_; }
    int32_t selectedSession() const { return selectedSession_; }
    int32_t selectedConfiguration() const { return selectedConfiguration_; }
    bool hasRunnableTests() const { return hasRunnableTests_; }
    bool hasSelectedTests() const { return hasSelectedTests_; }
    const std::vector<tfw::Configuration>& configurations() const { return configurations_; }
    const tfw::TestItemRows& testGroups() const { return testGroups_; }
    const std::vector<tfw::Session>& sessions() const;
    // The repository's session list itself (shared, never changed), null
    // without the sessions bit: a receiver compares it with the list it holds
    // before it compares the sessions one by one.
    const SharedSessions& sharedSessions() const { return sessions_; }
    const tfw::ResultItemRows& resultGroups() const { return resultGroups_; }
    const std::vector<tfw::ResultItem>& bestResults() const { return bestResults_; }
    const std::vector<tfw::CompareResult>& compareResults() const { return compareResults_; }
    const std::vector<tfw::CompareItem>& duelResults() const { return duelResults_; }
    const tfw::ResultItem& compareItem() const { return compareItem_; }

private:
    std::vector<tfw::Configuration> configurations_;
    tfw::TestItemRows testGroups_;
    SharedSessions sessions_;
    tfw::ResultItemRows resultGroups_;
    std::vector<tfw::ResultItem> bestResults_;
    std::vector<tfw::CompareResult> compareResults_;
    std::vector<tfw::CompareItem> duelResults_;
    tfw::ResultItem compareItem_;
    int32_t flags_;
    int32_t selectedSession_;
    int32_t selectedConfiguration_;
    bool hasRunnableTests_;
    bool hasSelectedTests_;
};

Q_DECLARE_METATYPE(ListUpdate)
