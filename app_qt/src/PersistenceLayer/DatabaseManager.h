#pragma once
// The compare database ("compare/top-results.sqlite" of the synchronised
// folder): other devices' top results, opened read-only. Answers the ranking
// of every device for one result and the results of one device for one API.
// The file comes from the synchronised folder and is not trusted: it opens
// only when "result", "device" and "test" are plain tables (no views) whose
// columns are all stored as written (no generated or hidden columns), it
// holds no triggers, and no device or test row holds a text longer than
// kMaxTextLength. Every query is bounded in work, returns the texts of its
// result rows cut to kMaxTextLength and reads at most kMaxRows rows, so that
// no file can make a query run for ever or hold more than a few tens of MB.
// Worker thread only.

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
    // Characters of a device's name and picture name, a test's ids, and of
    // the result texts a query returns. The shipped database's longest text
    // is a picture name of 53 characters (device names up to 42). The device
    // and test texts are checked once on opening, as a query reads them again
    // for every result row that joins them.
    static constexpr int kMaxTextLength = 256;
    // Rows one query reads. The shipped database answers at most 5 rows per
    // query (4 devices); the compare benchmark ranks 5,000 devices.
    static constexpr int kMaxRows = 20000;

    explicit DatabaseManager(long long workLimit = kDefaultWorkLimit);
    ~DatabaseManager() override;

    // A missing file opens nothing (every query then throws "Could not find query.").
    // Throws DatabaseException when the file is no SQLite database, lacks the
    // tables, has one of them as a view, has a generated or hidden column in
    // one of them, holds a trigger, or holds a device or test text longer
    // than kMaxTextLength; the texts of the last four name the file.
    void open(const std::string& path) override;
    // Both throw DatabaseException when the query fails, exceeds the work
    // limit or has more than kMaxRows rows (naming the file).
    std::vector<tfw::CompareResult> compareResults(const tfw::ResultItem& item,
                                                   const std::string& deviceFilter) override;
    std::vector<tfw::CompareResult> duelResults(const std::string& api,
                                                const std::string& deviceName) override;

private:
    void checkSchema();
    // Binds kMaxTextLength to the first four placeholders, the lengths of the
    // result texts a query returns; the index of the next placeholder.
    static int bindTextBounds(QSqlQuery& statement);
    std::vector<tfw::CompareResult> readCompareResults(QSqlQuery& rows);

    // The error text of the open file: "<path>: <what>".
    std::string fileError(const std::string& what) const;

    long long m_workLimit;
    std::string m_path;
    DatabaseHelper m_database;
};
