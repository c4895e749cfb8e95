/*
 * Copies the parts of a repository that the flag bits name into a record for the views. Repeated
 * update calls accumulate bits in the record, while each call refreshes only the parts named by
 * its own argument.
 */
#include "ServiceLayer/testexec/ListUpdate.h"

#include "ServiceLayer/testexec/TestRepository.h"

ListUpdate::ListUpdate()
    : flags_(0), selectedSession_(-1), selectedConfiguration_(-1), hasRunnableTests_(false),
      hasSelectedTests_(false)
{
}

const std::vector<tfw::Session>& ListUpdate::sessions() const
{
    static const std::vector<tfw::Session> none;
    // The list pointer is null until an update with SessionsChanged, so a shared empty list stands
    // in and callers always get a valid reference.
    return sessions_ ? *sessions_ : none;
}

void ListUpdate::update(const TestRepository& repository, int32_t flags, bool byVariant)
{
    flags_ |= flags;
    if (flags & kTestListFlags) {
        selectedConfiguration_ = repository.selectedConfigurationIndex();
        configurations_ = repository.configurations();
        testGroups_ = tfw::groupItems(repository.testItems(), byVariant);
        hasRunnableTests_ = !repository.runnableTests().empty();
        hasSelectedTests_ = !repository.selectedTests().empty();
    }
    if (flags & SessionsChanged) {
        selectedSession_ = repository.selectedSessionIndex();
        sessions_ = repository.sharedSessions();
    }
    if (flags & BestResultsChanged)
        bestResults_ = repository.bestResults();
    if (flags & ResultsChanged) {
        // Also set under SessionsChanged, since either bit can arrive alone and both need the
        // index.
        selectedSession_ = repository.selectedSessionIndex();
        resultGroups_ = tfw::groupItems(repository.shownResults(), byVariant);
    }
    if (flags & CompareChanged) {
        compareItem_ = repository.comparedItem();
        compareResults_ = repository.compareResults();
    }
    // Duel results are refilled with the best results too: flags 0x10 fills both lists, yet
    // flags() reports only 0x10.
    if (flags & (BestResultsChanged | DuelChanged))
        duelResults_ = repository.duelResults();
}
