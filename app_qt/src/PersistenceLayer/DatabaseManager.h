#pragma once
// The compare database ("compare/top-results.sqlite" of the synchronised
// folder): other devices' top results, opened read-only. Answers the ranking
// of every device for one result and the results of one device for one API.
// The file comes from the synchronised folder and is not trusted. Before
// SQLite opens it, its size and the rows of its schema (counted in its first
// page) are bounded; its connection is made defensive and bounded
// (DatabaseHelper::openUntrusted, the limits below) before the schema is
// read, so that SQLite parses at most kMaxSchemaRows statements of at most
// kMaxStatementBytes each and resolves none. Then a plain reading of the
// schema's rows, before any statement that resolves a name, accepts the file
// only when it holds the tables "result", "device" and "test", written as
// plain tables, and indexes on them, nothing else; their columns must be
// stored as written (no generated or hidden columns, no default longer than
// kMaxTextBytes), and every device and test text is a text (or NULL) of at
// most kMaxTextBytes bytes. The queries then read no text, blob or row longer
// than kMaxValueBytes; each is bounded in work, returns the texts of its
// result rows cut to kMaxTextBytes bytes, reads a score or frame rate only
// when it is a number (NULL otherwise; the ranking sorts on that number
// alone) and reads at most kMaxRows rows, so that no file can make a query
// run for more than a fraction of a second or hold more than a few tens of MB.
// Every failure of an opened file names the file. Worker thread only.

#include "PersistenceLayer/DatabaseHelper.h"
#include "Common/CompareDataGateway.h"

#include <string>
#include <vector>

// Removes at most one "_" at the front and then at most one at the end.
std::string trimUnderscores(const std::string& text);

class DatabaseManager : public CompareDataGateway {
public:
    // SQLite instructions one statement may run, reading its rows included.
    // The largest file of real records within kMaxFileBytes (5,491 devices
    // with the shipped devices' five results each) needs 307,531 for a
    // ranking of every device and 104,454 for the text check on opening; a
    // file made to need more is stopped in about half a second (some 50
    // million instructions a second on one core).
    static constexpr long long kDefaultWorkLimit = 20LL * 1000 * 1000;
    // Bytes of any text, blob or row the queries read or make
    // (SQLITE_LIMIT_LENGTH). While the file is checked on opening the bound
    // is kMaxFileBytes, so that a schema row too long to parse is refused by
    // its name.
    static constexpr int kMaxValueBytes = 4096;
    // Bytes of a device's name and picture name, a test's ids, a column's
    // default, and of the result texts a query returns. The shipped
    // database's longest text is a picture name of 60 bytes (device names up
    // to 49); it has no defaults. The device and test texts are checked once on opening, as a
    // query reads them again for every result row that joins them.
    static constexpr int kMaxTextBytes = 256;
    // Bytes of the whole file, checked before SQLite opens it. The shipped
    // database is 36,864 bytes; the compare benchmark's file of 5,000 devices
    // opens within it.
    static constexpr long long kMaxFileBytes = 4LL * 1024 * 1024;
    // Rows one query reads. The shipped database answers at most 5 rows per
    // query (4 devices); the compare benchmark ranks 5,000 devices.
    static constexpr int kMaxRows = 20000;
    // Rows of the schema, counted on the file's first page before SQLite
    // opens it (a schema larger than that page is refused as well): SQLite
    // parses every row before the first statement, in time that grows with
    // the square of their number (70,000 short views within kMaxFileBytes
    // take it about 5 s). The shipped database has 8: 3 tables, 5 indexes.
    static constexpr int kMaxSchemaRows = 32;

    // SQLite's own limits on the connection (sqlite3_limit), each set from
    // what the shipped statements and schema need.
    // Bytes of a statement, each of the schema's included: the shipped
    // statements have at most 698, the shipped schema's longest 336.
    static constexpr int kMaxStatementBytes = 4096;
    // Columns of a table, an index, a result or an ORDER BY: the shipped
    // result table has 10.
    static constexpr int kMaxColumns = 32;
    // Depth of an expression tree: the shipped statements need 8.
    static constexpr int kMaxExpressionDepth = 32;
    // Terms of a compound SELECT: the shipped statements have 2 at most.
    static constexpr int kMaxCompoundSelects = 4;
    // Instructions of a prepared statement's program: the shipped statements
    // have 96 at most.
    static constexpr int kMaxProgramOps = 2000;
    // Arguments of a function: the shipped statements pass 3 at most.
    static constexpr int kMaxFunctionArgs = 8;
    // Bytes of a LIKE pattern: the device filter (longer ones match no name
    // and are not run) between two "%".
    static constexpr int kMaxLikePatternBytes = kMaxTextBytes + 2;
    // The highest placeholder number: the shipped statements use 9.
    static constexpr int kMaxVariables = 16;
    // Attached databases, trigger depth and helper threads: none is used.
    static constexpr int kMaxAttached = 0;
    static constexpr int kMaxTriggerDepth = 0;
    static constexpr int kMaxWorkerThreads = 0;

    explicit DatabaseManager(long long workLimit = kDefaultWorkLimit);
    ~DatabaseManager() override;

    // A missing file opens nothing (every query then throws "Could not find query.").
    // Throws DatabaseException naming the file when the file is larger than
    // kMaxFileBytes, no SQLite database in rollback-journal mode, has more
    // than kMaxSchemaRows schema rows or more than its first page of them,
    // holds a schema statement SQLite cannot parse within the limits (SQLite's
    // text names it), lacks the tables, holds anything beside them and
    // indexes on them, has one of them as a view or virtual table, has a
    // generated or hidden column or a default longer than kMaxTextBytes in
    // one of them (naming table and column), or holds a device or test text
    // that is no text of at most kMaxTextBytes bytes.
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
    // The limits of the connection while the file is checked and while it is
    // queried (those differ in the length alone).
    static SqliteLimits checkingLimits();
    static SqliteLimits queryLimits();
    // Throws DatabaseException unless the file's first bytes show an SQLite
    // file whose schema fits the bounds.
    static void checkFileHead(const QString& file);
    // Each throws DatabaseException naming what it refuses; they run in this
    // order, each relying on the ones before.
    void checkSchemaRows();
    void checkColumns();
    void checkTexts();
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
