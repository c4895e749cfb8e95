#pragma once
// The compare database ("compare/top-results.sqlite" of the synchronised
// folder): other devices' top results, opened read-only. Answers the ranking
// of every device for one result and the results of one device for one API.
// Worker thread only.

#include "PersistenceLayer/DatabaseHelper.h"
#include "ServiceLayer/CompareDataGateway.h"

#include <string>
#include <vector>

// Removes at most one "_" at the front and then at most one at the end.
std::string trimUnderscores(const std::string& text);

class DatabaseManager : public CompareDataGateway {
public:
    DatabaseManager();
    ~DatabaseManager() override;

    // A missing file opens nothing (every query then throws "Could not find query.").
    void open(const std::string& path) override;
    std::vector<tfw::CompareResult> compareResults(const tfw::ResultItem& item,
                                                   const std::string& deviceFilter) override;
    std::vector<tfw::CompareResult> duelResults(const std::string& api,
                                                const std::string& deviceName) override;

private:
    std::vector<tfw::CompareResult> readCompareResults(QSqlQuery& rows);

    DatabaseHelper m_database;
};
