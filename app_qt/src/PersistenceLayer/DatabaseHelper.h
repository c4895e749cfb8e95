#pragma once
// SQLite access over Qt's "QSQLITE" driver: one named connection per helper,
// folders of SQL statement files prepared once and addressed by name, and
// transactions bracketed by DatabaseTransaction. Every failure is thrown as
// DatabaseException. Statement texts write their placeholders "@N"; each
// becomes "?" and values are bound purely by position. Worker thread only.

#include "PersistenceLayer/DatabaseException.h"

#include <zo/scoped_ptr.h>

#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <string>

// The bounds SQLite applies to the statements of one connection
// (sqlite3_limit), the reading of the file's schema included. A statement
// past one fails; none is lifted by 0 here (SQLite reads 0 as "no bound" for
// compound selects alone, so compoundSelects is at least 1).
struct SqliteLimits {
    int length;           // bytes of a text, blob or row read or made (SQLITE_LIMIT_LENGTH)
    int sqlLength;        // bytes of a statement's text, each of the schema's too
    int columns;          // columns of a table, an index, a result, an ORDER BY
    int expressionDepth;  // depth of an expression tree
    int compoundSelects;  // terms of a compound SELECT
    int programOps;       // instructions of a prepared statement's program
    int functionArgs;     // arguments of a function
    int attached;         // databases attached
    int likePatternBytes; // bytes of a LIKE or GLOB pattern
    int variables;        // the highest placeholder number
    int triggerDepth;     // depth of nested triggers
    int workerThreads;    // helper threads of a statement
};

class DatabaseHelper {
public:
    DatabaseHelper();
    ~DatabaseHelper();
    DatabaseHelper(const DatabaseHelper&) = delete;
    DatabaseHelper& operator=(const DatabaseHelper&) = delete;

    // Opens (creates, with its folders) the SQLite file under a new
    // connection named "<path>_<n>", n counting every open of the process, and
    // switches foreign keys on. On failure the connection is removed again.
    void open(const QString& path);
    // Opens a file from outside as SQLite's guidance for such files asks:
    // read-only, and before its schema is read the connection is made
    // defensive (SQLITE_DBCONFIG_DEFENSIVE), trusts no function in the schema
    // (trusted_schema off), uses no view and runs no trigger (both disabled:
    // a statement naming a view fails), checks the size of every cell it reads
    // (cell_size_check), maps no memory (mmap_size 0) and applies the limits
    // (see setLimits): a statement meeting a longer value, the reading of the
    // schema included, fails with "string or blob too big". Otherwise as open.
    void openUntrusted(const QString& path, const SqliteLimits& limits);
    // Replaces the limits of the open connection; throws DatabaseException
    // when SQLite does not take one of them.
    void setLimits(const SqliteLimits& limits);
    // Makes SQLite read the file's schema now (it parses every statement of
    // it before the first statement that names a table, without resolving
    // them); throws DatabaseException with SQLite's text, which names the
    // schema row it could not read.
    void readSchema();
    // Drops the statements, closes the connection and unregisters it.
    void close();
    // Empty until open.
    QString connectionName() const;

    // Bounds the work of every statement executed from now on, reading of its
    // rows included: once it has run more than that many SQLite virtual-machine
    // instructions it is interrupted, and the execution or the reading of the
    // next row fails (DatabaseException from exec). 0 removes the bound.
    // Only on an open connection.
    void setWorkLimit(long long instructions);

    // The whole file (or compiled-in resource) as UTF-8 text.
    static QString loadString(const QString& path);
    // The text with every "@" followed by decimal digits (or none) replaced by "?".
    static QString positionalPlaceholders(const QString& text);

    // A text value to bind; never NULL, also for an empty text (a null QString
    // would be bound as NULL).
    static QVariant textValue(const std::string& text);

    // Prepares every file of the folder under its base name (up to the first dot).
    void loadQueries(const QString& folder);
    // Replaces the statement by a new one on this connection, prepared from the text.
    void prepare(QSqlQuery& statement, const QString& text);
    // The prepared statement of that name.
    QSqlQuery& query(const QString& name);
    bool hasQuery(const QString& name) const;

    // Executes the text at once; the returned statement stands before its first row.
    QSqlQuery exec(const QString& text);
    // Executes a prepared statement with the values bound to it. Both forms
    // start a new work budget (see setWorkLimit).
    QSqlQuery& exec(QSqlQuery& statement);
    QSqlQuery& execNamed(const QString& name);

    // Transactions nest: the outermost level is a real transaction, inner
    // levels are savepoints, so inner work never commits the outer level.
    // Beginning and committing throw when the database refuses; rolling back
    // only logs a failure.
    void transaction();
    void commit();
    void rollback();
    int transactionDepth() const;

private:
    // Opens as open does; with limits, the connection is as openUntrusted describes.
    void openConnection(const QString& path, const SqliteLimits* untrustedLimits);
    void makeDefensive(const SqliteLimits& limits);

    struct Private;
    zo::scoped_ptr<Private> d;
};

// Scope guard: begins a transaction; rolls it back on leaving the scope
// unless it was committed.
class DatabaseTransaction {
public:
    explicit DatabaseTransaction(DatabaseHelper& helper);
    ~DatabaseTransaction();
    DatabaseTransaction(const DatabaseTransaction&) = delete;
    DatabaseTransaction& operator=(const DatabaseTransaction&) = delete;

    // Throws DatabaseException when the commit fails; the guard then still
    // rolls back on leaving.
    void commit();

private:
    DatabaseHelper& m_helper;
    bool m_isCommited;
};
