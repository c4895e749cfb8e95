#pragma once
// The compare database ("compare/top-results.sqlite" of the synchronised
// folder): other devices' top results, opened read-only. Answers the ranking
// of every device for one result and the results of one device for one API.
// The file comes from the synchronised folder and is not trusted: it opens
// only when "result", "device" and "test" are plain tables (no views) and it
// holds no triggers, and every query is bounded in work, so that no file can
// make a query run for ever. Worker thread only.

#include "PersistenceLayer/DatabaseHelper.h"
#include "Common/CompareDataGateway.h"

#include <string>
#include <vector>

// Removes at most one "_" at the front and then at most one at the end.
std::string trimUnderscores(const std::string& text);

class DatabaseManager : public CompareDataGateway {
public:
    // SQLite instructions one query may run, reading its rows included: far
    // above what the largest real compare database needs.
    static constexpr long long kDefaultWorkLimit = 500LL * 1000 * 1000;

    explicit DatabaseManager(long long workLimit = kDefaultWorkLimit);
    ~DatabaseManager() override;

    // A missing file opens nothing (every query then throws "Could not find query.").
    // Throws DatabaseException when the file is no SQLite database, lacks the
    // tables, has one of them as a view or holds a trigger.
    void open(const std::string& path) override;
    // Both throw DatabaseException when the query fails or exceeds the work limit.
    std::vector<tfw::CompareResult> compareResults(const tfw::ResultItem& item,
                                                   const std::string& deviceFilter) override;
    std::vector<tfw::CompareResult> duelResults(const std::string& api,
                                                const std::string& deviceName) override;

private:
    void checkSchema();
    std::vector<tfw::CompareResult> readCompareResults(QSqlQuery& rows);

    long long m_workLimit;
    DatabaseHelper m_database;
};
