#pragma once
// The compare database ("compare/top-results.sqlite" of the synchronised
// folder): other devices' top results, opened read-only. Answers the ranking
// of every device for one result and the results of one device for one API.
// The file comes from the synchronised folder and is not trusted: its
// connection is made defensive before the schema is read
// (DatabaseHelper::openUntrusted), so that no text, blob or row longer than
// kMaxValueBytes is read or made, the schema included. The file opens only
// when "result", "device" and "test" are plain tables (no views, no virtual
// tables) whose columns are all stored as written (no generated or hidden
// columns, no default longer than kMaxTextBytes), it holds no triggers, and
// every device and test text is a text (or NULL) of at most kMaxTextBytes
// bytes. Every query is bounded in work, returns the texts of its result rows
// cut to kMaxTextBytes bytes, reads a score or frame rate only when it is a
// number (NULL otherwise; the ranking sorts on that number alone) and reads
// at most kMaxRows rows, so that no file can make a query run for ever or
// hold more than a few tens of MB. Every failure of an opened file names the
// file. Worker thread only.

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
    // Bytes of any text, blob or row the connection reads or makes, the rows
    // of the schema included (SQLITE_LIMIT_LENGTH). The shipped database's
    // longest is the statement of its result table, 336 bytes.
    static constexpr int kMaxValueBytes = 4096;
    // Bytes of a device's name and picture name, a test's ids, a column's
    // default, and of the result texts a query returns. The shipped
    // database's longest text is a picture name of 60 bytes (device names up
    // to 49); it has no defaults. The device and test texts are checked once on opening, as a
    // query reads them again for every result row that joins them.
    static constexpr int kMaxTextBytes = 256;
    // Bytes of the whole file, checked before SQLite opens it: the schema
    // SQLite reads at once is within it (50,000 views, about 3.5 MB, take
    // SQLite a second to read). The shipped database is 36,864 bytes; the
    // compare benchmark's file of 5,000 devices opens within it.
    static constexpr long long kMaxFileBytes = 4LL * 1024 * 1024;
    // Rows one query reads. The shipped database answers at most 5 rows per
    // query (4 devices); the compare benchmark ranks 5,000 devices.
    static constexpr int kMaxRows = 20000;

    explicit DatabaseManager(long long workLimit = kDefaultWorkLimit);
    ~DatabaseManager() override;

    // A missing file opens nothing (every query then throws "Could not find query.").
    // Throws DatabaseException naming the file when the file is larger than
    // kMaxFileBytes or no SQLite database, holds a value longer than kMaxValueBytes in its schema, lacks
    // the tables, has one of them as a view or virtual table, has a generated
    // or hidden column or a default longer than kMaxTextBytes in one of them,
    // holds a trigger, or holds a device or test text that is no text of at
    // most kMaxTextBytes bytes.
    void open(const std::string& path) override;
    // Both throw DatabaseException naming the file when the query fails,
    // meets a value longer than kMaxValueBytes, exceeds the work limit or has
    // more than kMaxRows rows. A device filter longer than kMaxTextBytes
    // matches no device name.
    std::vector<tfw::CompareResult> compareResults(const tfw::ResultItem& item,
                                                   const std::string& deviceFilter) override;
    std::vector<tfw::CompareResult> duelResults(const std::string& api,
                                                const std::string& deviceName) override;

private:
    void checkSchema();
    // Binds kMaxTextBytes to the first four placeholders, the lengths of the
    // result texts a query returns; the index of the next placeholder.
    static int bindTextBounds(QSqlQuery& statement);
    std::vector<tfw::CompareResult> readCompareResults(QSqlQuery& rows);
    // Runs the step; a DatabaseException from it is thrown again naming the
    // open file: "<path>: <what>".
    template <typename Step> auto namingFile(const Step& step) -> decltype(step());

    long long m_workLimit;
    std::string m_path;
    DatabaseHelper m_database;
};
