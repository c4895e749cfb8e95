/*
 * Runs SQL on one SQLite connection per helper, through Qt for statements and through the raw
 * sqlite3 handle for settings Qt does not offer. Opening registers the connection under its own
 * name; statements are then prepared into a map and executed through exec, which restarts the work
 * count that the progress handler checks. A depth counter decides whether a transaction call acts
 * on the real transaction or on a savepoint. All this state sits in Private, and close takes it
 * down in an order that Qt and SQLite depend on.
 */
#include "PersistenceLayer/DatabaseHelper.h"

#include <zo/format.h>
#include <zo/log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <atomic>
#include <cassert>
#include <map>
#include <utility>

namespace {

// Shared by every helper of the process and never reset, so no two
// connections share a name.
std::atomic<int> g_connectionCounter{0};

// Instructions between two calls of the progress handler.
const int kProgressStep = 1000;

// The level is the depth before the savepoint opens: the second nested transaction() call uses
// "nested_1", the third "nested_2".
QString savepointName(int level)
{
    return QStringLiteral("nested_%1").arg(level);
}

} // namespace

struct DatabaseHelper::Private {
    QString connectionName;
    QSqlDatabase database;
    // A std::map keeps its elements in place, so a reference from query() survives the loading of
    // further folders; close() ends it.
    std::map<QString, QSqlQuery> statements;
    int transactionDepth = 0;
    // Progress-handler calls allowed per execution (0: unbounded) and used so far.
    long long stepLimit = 0;
    long long stepsUsed = 0;

    // The variant holds the pointer itself, so data() points to a pointer. Its type name is
    // compared first because another driver's handle must not be cast; callers have to deal with
    // the null result.
    sqlite3* handle() const
    {
        const QVariant value = database.driver()->handle();
        if (!value.isValid() || qstrcmp(value.typeName(), "sqlite3*") != 0)
            return nullptr;
        return *static_cast<sqlite3* const*>(value.data());
    }

    // Non-zero interrupts the running statement.
    static int progress(void* self)
    {
        Private* p = static_cast<Private*>(self);
        // Counts before comparing: with stepLimit 3 the first three calls return 0 and the fourth
        // interrupts the statement.
        return p->stepLimit != 0 && ++p->stepsUsed > p->stepLimit ? 1 : 0;
    }

    void startBudget() { stepsUsed = 0; }
};

DatabaseHelper::DatabaseHelper() : d(new Private) {}

DatabaseHelper::~DatabaseHelper()
{
    close();
}

void DatabaseHelper::open(const QString& path)
{
    openConnection(path, nullptr);
}

void DatabaseHelper::openUntrusted(const QString& path, const SqliteLimits& limits)
{
    openConnection(path, &limits);
}

void DatabaseHelper::openConnection(const QString& path, const SqliteLimits* untrustedLimits)
{
    const bool untrusted = untrustedLimits != nullptr;
    // SQLite creates a missing file but not its folders. The read-only form creates nothing, so it
    // skips this.
    if (!untrusted)
        QDir().mkpath(QFileInfo(path).absolutePath());

    // Both markers in one call: a path holding "%2" must not take the number.
    d->connectionName = QStringLiteral("%1_%2").arg(path, QString::number(g_connectionCounter++));
    try {
        d->database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connectionName);
        d->database.setDatabaseName(path);
        if (untrusted)
            d->database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!d->database.open())
            throw DatabaseException("Could not execute query", d->database.lastError());
        // Must precede the first statement, so that whatever reads the schema later already runs
        // under these settings.
        if (untrusted)
            makeDefensive(*untrustedLimits);
        // SQLite keeps this setting per connection and ignores a change inside a transaction, so
        // it is made here, before any can begin.
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    } catch (...) {
        // Also unregisters the name when only a later step failed; the rethrow then passes on the
        // original error.
        close();
        throw;
    }
}

void DatabaseHelper::makeDefensive(const SqliteLimits& limits)
{
    // Nothing here reads the schema, so every setting holds from its first row on.
    sqlite3* connection = d->handle();
    // Each setting with the value it must hold.
    const std::pair<int, int> settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
    };
    for (const auto& setting : settings) {
        // Matches neither 0 nor 1, so a setting whose value SQLite did not report back counts as
        // refused.
        int now = -1;
        if (!connection || sqlite3_db_config(connection, setting.first, setting.second, &now) != SQLITE_OK ||
            now != setting.second)
            throw DatabaseException("Could not make the SQLite connection defensive", QSqlError());
    }
    setLimits(limits);
    exec(QStringLiteral("PRAGMA cell_size_check = ON"));
    exec(QStringLiteral("PRAGMA mmap_size = 0"));
}

void DatabaseHelper::setLimits(const SqliteLimits& limits)
{
    // Null on a closed connection, which makes the first pass of the loop below throw.
    sqlite3* connection = d->database.isOpen() ? d->handle() : nullptr;
    const std::pair<int, int> bounds[] = {
        {SQLITE_LIMIT_LENGTH, limits.length},
        {SQLITE_LIMIT_SQL_LENGTH, limits.sqlLength},
        {SQLITE_LIMIT_COLUMN, limits.columns},
        {SQLITE_LIMIT_EXPR_DEPTH, limits.expressionDepth},
        {SQLITE_LIMIT_COMPOUND_SELECT, limits.compoundSelects},
        {SQLITE_LIMIT_VDBE_OP, limits.programOps},
        {SQLITE_LIMIT_FUNCTION_ARG, limits.functionArgs},
        {SQLITE_LIMIT_ATTACHED, limits.attached},
        {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, limits.likePatternBytes},
        {SQLITE_LIMIT_VARIABLE_NUMBER, limits.variables},
        {SQLITE_LIMIT_TRIGGER_DEPTH, limits.triggerDepth},
        {SQLITE_LIMIT_WORKER_THREADS, limits.workerThreads},
    };
    for (const auto& bound : bounds) {
        // A negative value would read the limit instead of setting it.
        if (!connection || bound.second < 0 ||
            (bound.first == SQLITE_LIMIT_COMPOUND_SELECT && bound.second == 0))
            throw DatabaseException("Could not bound the SQLite connection", QSqlError());
        sqlite3_limit(connection, bound.first, bound.second);
        // SQLite silently lowers a value above its compiled-in maximum: asking for 20 where 10 is
        // the maximum stores 10. Reading it back with -1 turns that into an error. Bounds set in
        // earlier passes stay in force.
        if (sqlite3_limit(connection, bound.first, -1) != bound.second)
            throw DatabaseException("Could not bound the SQLite connection", QSqlError());
    }
}

void DatabaseHelper::readSchema()
{
    sqlite3* connection = d->database.isOpen() ? d->handle() : nullptr;
    if (!connection)
        throw DatabaseException("Could not read the schema: no open SQLite connection", QSqlError());
    // Naming no column, this asks whether the table exists, which reads the schema first.
    d->startBudget();
    if (sqlite3_table_column_metadata(connection, "main", "sqlite_schema", nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr) != SQLITE_OK)
        throw DatabaseException("Could not read the schema",
                                QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(connection))));
}

void DatabaseHelper::setWorkLimit(long long instructions)
{
    sqlite3* connection = d->database.isOpen() ? d->handle() : nullptr;
    if (!connection)
        throw DatabaseException("Could not bound the statements: no open SQLite connection", QSqlError());
    // Rounds up to whole handler calls: 1 and 1000 give 1, 1001 gives 2, and 2500 gives 3, which
    // interrupts at the fourth call, after about 4000 instructions.
    d->stepLimit = instructions <= 0 ? 0 : (instructions + kProgressStep - 1) / kProgressStep;
    d->startBudget();
    // SQLite keeps the raw pointer to Private, so the handler has to be removed before Private is
    // destroyed; close() does that.
    sqlite3_progress_handler(connection, d->stepLimit == 0 ? 0 : kProgressStep,
                             d->stepLimit == 0 ? nullptr : &Private::progress, d.get());
}

void DatabaseHelper::close()
{
    // Prepared statements belong to the connection and must be gone before it is closed and
    // removed. With the depth at 0, a DatabaseTransaction that outlives this call finds nothing to
    // roll back.
    d->statements.clear();
    d->transactionDepth = 0;
    if (d->stepLimit != 0 && d->database.isOpen())
        if (sqlite3* connection = d->handle())
            sqlite3_progress_handler(connection, 0, nullptr, nullptr);
    d->stepLimit = 0;
    if (d->database.isValid())
        d->database.close();
    // Qt expects no QSqlDatabase object to refer to a connection when it is removed, so the member
    // lets go of it first.
    d->database = QSqlDatabase();
    // The name is kept after closing, so the contains check is what lets a second close(), such as
    // the destructor's, pass without effect.
    if (!d->connectionName.isEmpty() && QSqlDatabase::contains(d->connectionName))
        QSqlDatabase::removeDatabase(d->connectionName);
}

QString DatabaseHelper::connectionName() const
{
    return d->connectionName;
}

QString DatabaseHelper::loadString(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseException(QStringLiteral("Could not load string: ") + path + QStringLiteral("."),
                                QSqlError());
    return QString::fromUtf8(file.readAll());
}

QString DatabaseHelper::positionalPlaceholders(const QString& text)
{
    // Numbers are dropped, not matched: "a = @1 OR b = @1" becomes "a = ? OR b = ?", and the value
    // must be bound at both positions. An "@" inside a literal or a comment is replaced too.
    static const QRegularExpression placeholder(QStringLiteral("@\\d*"));
    QString result = text;
    result.replace(placeholder, QStringLiteral("?"));
    return result;
}

QVariant DatabaseHelper::textValue(const std::string& text)
{
    QString value = QString::fromStdString(text);
    if (value.isNull())
        value = QLatin1String("");
    return QVariant(value);
}

void DatabaseHelper::loadQueries(const QString& folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString text = positionalPlaceholders(loadString(entry.filePath()));
        // Files that share the part before the first dot share one entry; the later one in name
        // order replaces the earlier.
        prepare(d->statements[entry.baseName()], text);
    }
}

void DatabaseHelper::prepare(QSqlQuery& statement, const QString& text)
{
    statement = QSqlQuery(d->database);
    // Has to be set before preparing to take effect; Qt then need not cache rows, and callers can
    // only step forward.
    statement.setForwardOnly(true);
    if (!statement.prepare(text))
        throw DatabaseException(QStringLiteral("Could not prepare statement:\n ") + text +
                                    QStringLiteral("\n"),
                                statement.lastError());
}

QSqlQuery& DatabaseHelper::query(const QString& name)
{
    auto it = d->statements.find(name);
    if (it == d->statements.end())
        throw DatabaseException("Could not find query.", QSqlError());
    return it->second;
}

bool DatabaseHelper::hasQuery(const QString& name) const
{
    return d->statements.count(name) != 0;
}

QSqlQuery DatabaseHelper::exec(const QString& text)
{
    QSqlQuery statement(d->database);
    statement.setForwardOnly(true);
    // The count belongs to the connection, not to the statement: executing here while another
    // statement's rows are still being read restarts the count for that reading as well.
    d->startBudget();
    if (!statement.exec(text))
        throw DatabaseException("Could not execute query", statement.lastError());
    return statement;
}

QSqlQuery& DatabaseHelper::exec(QSqlQuery& statement)
{
    d->startBudget();
    if (!statement.exec())
        throw DatabaseException("Could not execute query", statement.lastError());
    return statement;
}

QSqlQuery& DatabaseHelper::execNamed(const QString& name)
{
    return exec(query(name));
}

void DatabaseHelper::transaction()
{
    if (d->transactionDepth == 0) {
        if (!d->database.transaction())
            throw DatabaseException("Could not begin transaction", d->database.lastError());
    } else {
        exec(QStringLiteral("SAVEPOINT ") + savepointName(d->transactionDepth));
    }
    // Raised only after the database accepted the new level, so a refused begin leaves the depth
    // matching what is really open.
    ++d->transactionDepth;
}

void DatabaseHelper::commit()
{
    if (d->transactionDepth == 0)
        return;
    if (d->transactionDepth == 1) {
        // A refused commit leaves the transaction open for the rollback of its guard.
        if (!d->database.commit())
            throw DatabaseException("Could not commit transaction", d->database.lastError());
    } else {
        // Depth 2 releases "nested_1", the savepoint opened when the depth was 1.
        exec(QStringLiteral("RELEASE SAVEPOINT ") + savepointName(d->transactionDepth - 1));
    }
    // Not reached when the commit throws, so the level still counts and a following rollback()
    // acts on it.
    --d->transactionDepth;
}

void DatabaseHelper::rollback()
{
    if (d->transactionDepth == 0)
        return;
    // Lowered first, unlike in commit(): the level counts as ended even if the database refuses
    // the rollback. From depth 2 this gives 1, hence "nested_1" below.
    --d->transactionDepth;
    if (d->transactionDepth == 0) {
        if (!d->database.rollback())
            zo::log::Logger::log(zo::log::kError,
                                 zo::format::str("Could not roll back transaction: %s",
                                                 d->database.lastError().text().toStdString()));
        return;
    }
    const QString name = savepointName(d->transactionDepth);
    // Bypasses exec(), which throws: this also runs from the destructor of DatabaseTransaction,
    // where an exception would end the process.
    QSqlQuery statement(d->database);
    // Rolling back to a savepoint undoes its work but leaves it on SQLite's stack; the release
    // removes it, so the name can be used again at this level.
    if (!statement.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name) ||
        !statement.exec(QStringLiteral("RELEASE SAVEPOINT ") + name))
        zo::log::Logger::log(zo::log::kError, zo::format::str("Could not roll back to savepoint: %s",
                                                              statement.lastError().text().toStdString()));
}

int DatabaseHelper::transactionDepth() const
{
    return d->transactionDepth;
}

// Guards on one helper must end in reverse order of their creation, because commit and rollback
// act on the innermost level, whichever guard calls them.
DatabaseTransaction::DatabaseTransaction(DatabaseHelper& helper) : m_helper(helper), m_isCommited(false)
{
    // If this throws, the guard was never constructed and its destructor does not run, so no outer
    // level is rolled back by mistake.
    m_helper.transaction();
}

DatabaseTransaction::~DatabaseTransaction()
{
    if (!m_isCommited)
        m_helper.rollback();
}

void DatabaseTransaction::commit()
{
    // A second commit would act on the enclosing level, which belongs to another guard. Builds
    // with assertions stop here; others ignore the call.
    assert(!m_isCommited);
    if (m_isCommited)
        return;
    m_helper.commit();
    m_isCommited = true;
}
