/*
 * Runs DatabaseHelper and DatabaseTransaction against real SQLite files in temporary folders,
 * covering connection names, statement files and binding, error texts, nested transactions and the
 * limits on files opened with openUntrusted(). Tests of that last kind build their file through
 * RawSql first and then open it through the helper, so the helper meets content it did not write.
 * exceptionText() turns an expected DatabaseException into text to compare, and connectionOf()
 * reaches the SQLite handle beneath Qt's driver for settings Qt does not show. Connection numbers
 * come from a counter shared by the whole process, so they are compared only with one another.
 */
#include "PersistenceLayer/DatabaseHelper.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <functional>

using testsupport::RawSql;
using testsupport::TempFolder;

namespace {

// Reads the digits after the last underscore, since the path in front may hold underscores too:
// "/tmp/a_b.sqlite_7" gives 7. toInt() gives 0 when no number stands there.
int connectionNumber(const DatabaseHelper& helper)
{
    const QString name = helper.connectionName();
    return name.mid(name.lastIndexOf('_') + 1).toInt();
}

// The ASSERT leaves only this function when the file cannot be opened; the calling test goes on
// with the failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // Its destructor closes the file, so the bytes are written out before the caller loads the
    // folder.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Limits far above what the tests' statements need, but for the length.
SqliteLimits roomyLimits(int length)
{
    SqliteLimits limits;
    limits.length = length;
    limits.sqlLength = 100000;
    limits.columns = 100;
    limits.expressionDepth = 100;
    limits.compoundSelects = 100;
    limits.programOps = 100000;
    limits.functionArgs = 100;
    // Here 0 is a real bound and not "no limit": no database may be attached, and below no trigger
    // may nest and no worker thread may start.
    limits.attached = 0;
    limits.likePatternBytes = 1000;
    limits.variables = 100;
    limits.triggerDepth = 0;
    limits.workerThreads = 0;
    return limits;
}

// Gives the SQLite handle that Qt's driver works on. The driver keeps owning it: callers must not
// close it, and it is of use only while the helper is open.
sqlite3* connectionOf(const DatabaseHelper& helper)
{
    // The false keeps Qt from opening the connection as a side effect of looking it up.
    const QVariant handle = QSqlDatabase::database(helper.connectionName(), false).driver()->handle();
    // The variant holds a pointer to the connection, so data() points at that pointer and needs
    // one more dereference.
    return *static_cast<sqlite3* const*>(handle.data());
}

// Runs the action, which has to throw a DatabaseException, and returns the exception's text.
// Without an exception it records a failure and returns an empty string, so the test continues; an
// exception of another type passes through to the test.
std::string exceptionText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const DatabaseException& e) {
        EXPECT_EQ("DatabaseError", e.messageKey());
        return e.what();
    }
    ADD_FAILURE() << "no DatabaseException";
    return std::string();
}

} // namespace

TEST(DatabaseHelper, ConnectionsAreNamedAfterPathAndProcessWideCounter)
{
    TempFolder folder;
    // A path holding "%2" keeps it: the number goes only into the format's marker.
    const QString path = folder.path() + "/sub%2/a.sqlite";
    DatabaseHelper first;
    DatabaseHelper second;
    first.open(path);
    second.open(path);
    // Other tests may have opened connections before, so the first number is read from the name
    // and the later ones are expected relative to it: n, n + 1, n + 2 for the failed open, n + 3.
    const int n = connectionNumber(first);
    EXPECT_EQ(path + "_" + QString::number(n), first.connectionName());
    EXPECT_EQ(path + "_" + QString::number(n + 1), second.connectionName());
    EXPECT_TRUE(QFile::exists(path)); // folder and file created

    // A failed open (a folder is no database file) still takes its number and
    // leaves no connection registered.
    DatabaseHelper failed;
    const std::string text = exceptionText([&] { failed.open(folder.path()); });
    // rfind() with position 0 matches only at the very start, so this asks for a prefix; the rest
    // of the text comes from the database and is left open.
    EXPECT_EQ(0u, text.rfind("Could not execute query (", 0)) << text;
    EXPECT_FALSE(QSqlDatabase::contains(failed.connectionName()));
    EXPECT_EQ(n + 2, connectionNumber(failed));

    DatabaseHelper next;
    next.open(path);
    EXPECT_EQ(n + 3, connectionNumber(next));

    // Taken before close(), so that the check below does not depend on what connectionName() gives
    // for a closed helper.
    const QString name = next.connectionName();
    next.close();
    EXPECT_FALSE(QSqlDatabase::contains(name));
}

TEST(DatabaseHelper, PlaceholdersBecomePositional)
{
    // The digits after "@" are dropped and may be absent, and a number written twice becomes two
    // separate markers, so "x = @2 OR y = @2" needs two values.
    const std::vector<std::pair<QString, QString>> cases = {
        {"SELECT 1", "SELECT 1"},
        {"VALUES(@0, @1, @2)", "VALUES(?, ?, ?)"},
        {"a = @ AND b = @123", "a = ? AND b = ?"},
        {"x = @2 OR y = @2", "x = ? OR y = ?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, DatabaseHelper::positionalPlaceholders(c.first)) << c.first.toStdString();
}

TEST(DatabaseHelper, FailureTextsWithEmptyDatabaseError)
{
    TempFolder folder;
    const QString missing = folder.path() + "/nothing.sql";
    // The brackets hold two database error texts. Both are empty here because the file is missing
    // and no database took part; the unknown query name below fails in the same way.
    EXPECT_EQ("Could not load string: " + missing.toStdString() + ". (, )",
              exceptionText([&] { DatabaseHelper::loadString(missing); }));

    DatabaseHelper helper;
    helper.open(folder.path() + "/db.sqlite");
    EXPECT_EQ("Could not find query. (, )", exceptionText([&] { helper.query("insert_result"); }));

    QSqlQuery statement;
    const std::string text = exceptionText([&] { helper.prepare(statement, "SELECT * FROM nowhere"); });
    // SQLite looks up tables while preparing, so the missing table is reported here and not at
    // execution. The text carries the statement first and SQLite's own reason after it.
    EXPECT_EQ(0u, text.rfind("Could not prepare statement:\n SELECT * FROM nowhere\n (", 0)) << text;
    EXPECT_NE(std::string::npos, text.find("no such table")) << text;
}

TEST(DatabaseHelper, LoadsStatementFoldersAndBindsEveryValueByPosition)
{
    TempFolder folder;
    const QString tables = folder.path() + "/tables";
    const QString queries = folder.path() + "/queries";
    QDir().mkpath(tables);
    QDir().mkpath(queries);
    writeFile(tables + "/create_people.sql", "CREATE TABLE People (name TEXT, note TEXT, age INTEGER);");
    // The second and third numbers are swapped on purpose: by position, value 1 goes to note and
    // value 2 to age, although "@2" stands in the place of note.
    writeFile(queries + "/insert_person.sql", "INSERT INTO People VALUES(@0, @2, @1);");
    writeFile(queries + "/select_people.v2.sql", "SELECT * FROM People WHERE name = @1 OR note = @1;");

    DatabaseHelper helper;
    helper.open(folder.path() + "/db.sqlite");
    // Statements naming a table that does not exist yet do not prepare; the
    // ones before the failing file stay loaded.
    exceptionText([&] { helper.loadQueries(queries); });
    // The table is still missing at this point, so a statement that did not prepare must not be
    // found by name either.
    EXPECT_FALSE(helper.hasQuery("select_people"));

    helper.loadQueries(tables);
    // The table has to exist before the queries folder is loaded again, because loading prepares
    // the statements. The CREATE statement itself needs no table and so loads first.
    helper.execNamed("create_people");
    helper.loadQueries(queries);
    ASSERT_TRUE(helper.hasQuery("insert_person"));
    ASSERT_TRUE(helper.hasQuery("select_people")); // base name: up to the first dot

    // Values with quotes and SQL text stay values. The numbers written after
    // "@" play no part: values go to the placeholders in the order they stand.
    const QString hostile = "O'Brien\"); DROP TABLE People; --";
    // A reference to the stored statement, not a new one: the second insert below binds new values
    // to the same prepared statement and runs it again.
    QSqlQuery& insert = helper.query("insert_person");
    insert.bindValue(0, hostile);
    insert.bindValue(1, "note");
    insert.bindValue(2, 42);
    helper.exec(insert);
    insert.bindValue(0, "second");
    insert.bindValue(1, hostile);
    insert.bindValue(2, 7);
    helper.exec(insert);

    // "@1" written twice takes two separate values.
    QSqlQuery& select = helper.query("select_people");
    // The second row holds the same text as its note. If one value filled both places, that row
    // would match too and the final next() would succeed; with "no such note" in the second place
    // only the first row is found.
    select.bindValue(0, hostile);
    select.bindValue(1, "no such note");
    helper.exec(select);
    ASSERT_TRUE(select.next());
    EXPECT_EQ(hostile, select.value("name").toString());
    EXPECT_EQ("note", select.value("note").toString());
    EXPECT_EQ(42, select.value("age").toInt());
    EXPECT_FALSE(select.next());

    QSqlQuery all = helper.exec("SELECT COUNT(*) FROM People");
    ASSERT_TRUE(all.next());
    // Two rows also show that the DROP TABLE inside the bound text was stored and not run.
    EXPECT_EQ(2, all.value(0).toInt());
}

// Gives each test a fresh database with a parent table and a child table whose foreign key is
// checked at commit. The helper is declared after the folder and is therefore destroyed first,
// before the folder its file lies in.
class DatabaseTransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        helper.open(folder.path() + "/db.sqlite");
        helper.exec("CREATE TABLE Parent (id INTEGER PRIMARY KEY)");
        helper.exec(
            "CREATE TABLE Child (parent INTEGER REFERENCES Parent(id) DEFERRABLE INITIALLY DEFERRED)");
    }
    // Counts on the helper's own connection, so it also sees rows that are not yet committed. The
    // table name is pasted into the statement, which is fine only for the fixed names used here;
    // -1 stands for a count that gave no row.
    int count(const QString& table)
    {
        QSqlQuery q = helper.exec("SELECT COUNT(*) FROM " + table);
        return q.next() ? q.value(0).toInt() : -1;
    }

    TempFolder folder;
    DatabaseHelper helper;
};

TEST_F(DatabaseTransactionTest, LeavingByExceptionRollsBackAndCommittedWorkStays)
{
    try {
        DatabaseTransaction transaction(helper);
        helper.exec("INSERT INTO Parent VALUES (1)");
        // Leaving the block destroys the transaction before the handler runs; without a commit()
        // its destructor takes the insert back.
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(0, count("Parent"));
    {
        DatabaseTransaction transaction(helper);
        helper.exec("INSERT INTO Parent VALUES (2)");
        transaction.commit();
    }
    EXPECT_EQ(1, count("Parent"));
    // A depth above 0 would mean that a finished transaction is still counted, and the next one
    // would be treated as nested.
    EXPECT_EQ(0, helper.transactionDepth());
}

TEST_F(DatabaseTransactionTest, InnerCommitDoesNotCommitTheOuterTransaction)
{
    {
        DatabaseTransaction outer(helper);
        helper.exec("INSERT INTO Parent VALUES (1)");
        {
            DatabaseTransaction inner(helper);
            helper.exec("INSERT INTO Parent VALUES (2)");
            // Ends only the inner level. Row 2 now belongs to the outer transaction and shares its
            // fate.
            inner.commit();
        }
        {
            DatabaseTransaction undone(helper); // left without commit
            helper.exec("INSERT INTO Parent VALUES (3)");
        }
        // Rows 1 and 2 are left: leaving the uncommitted inner block removed row 3 alone. The
        // outer rollback then removes both, which gives the 0 below.
        EXPECT_EQ(2, count("Parent"));
        // outer left without commit
    }
    EXPECT_EQ(0, count("Parent"));
    EXPECT_EQ(0, helper.transactionDepth());
}

TEST_F(DatabaseTransactionTest, RefusedCommitThrowsAndRollsBack)
{
    // The deferred foreign key is checked only when the transaction commits.
    const std::string text = exceptionText([&] {
        DatabaseTransaction transaction(helper);
        // No parent 99 exists, yet the insert succeeds because the key is deferred. The refusal at
        // commit() also shows that foreign keys are enforced on this connection, which SQLite by
        // default does not do.
        helper.exec("INSERT INTO Child VALUES (99)");
        transaction.commit();
    });
    EXPECT_EQ(0u, text.rfind("Could not commit transaction (", 0)) << text;
    // SQLite keeps a transaction open when its COMMIT fails on a deferred key. The missing row and
    // the depth of 0 show that it was rolled back all the same.
    EXPECT_EQ(0, count("Child"));
    EXPECT_EQ(0, helper.transactionDepth());
}

TEST(DatabaseHelper, WorkLimitInterruptsEndlessStatements)
{
    TempFolder folder;
    DatabaseHelper helper;
    helper.open(folder.path() + "/a.sqlite");
    helper.setWorkLimit(100000);
    // Counts 1, 2, 3 and so on without an end: UNION ALL drops no duplicates and no LIMIT stops
    // it, so only the work limit or an outer LIMIT can.
    const QString endless =
        QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) ");

    // Ends inside the execution.
    EXPECT_THROW(helper.exec(endless + "SELECT count(*) FROM r"), DatabaseException);

    // Ends while its rows are read: each execution has its own budget, which
    // the reading of its rows uses up.
    QSqlQuery rows = helper.exec(endless + "SELECT x FROM r");
    long long read = 0;
    while (rows.next())
        ++read;
    // next() returns false at the end of the rows and on an error alike, so only lastError() tells
    // that the reading was cut off.
    EXPECT_TRUE(rows.lastError().isValid());
    EXPECT_GT(read, 0);

    // Bounded statements that stay within the limit still run, each afresh.
    for (int i = 0; i < 3; ++i) {
        QSqlQuery small = helper.exec(endless + "SELECT sum(x) FROM (SELECT x FROM r LIMIT 1000)");
        ASSERT_TRUE(small.next());
        // The sum of 1 to 1000 is 1000 * 1001 / 2 = 500500. SQLite produces the recursive rows on
        // demand, so the inner LIMIT ends the series.
        EXPECT_EQ(500500, small.value(0).toLongLong());
    }
}

TEST(DatabaseHelper, UntrustedFilesOpenDefensiveReadOnlyAndLengthBounded)
{
    TempFolder folder;
    const std::string path = folder.file("outside.sqlite");
    const int limit = 100;
    // Row 1 is a blob exactly at the limit of 100 bytes, row 2 a blob and row 3 a text of 101
    // bytes. The RawSql object is a temporary and is gone before the helper opens the file.
    RawSql(path).run({"CREATE TABLE t (v)", "INSERT INTO t VALUES (zeroblob(100)), (zeroblob(101)), ('" +
                                                std::string(101, 'x') + "')"});
    DatabaseHelper helper;
    helper.openUntrusted(QString::fromStdString(path), roomyLimits(limit));

    // The settings hold on the connection that runs the statements.
    const std::vector<std::pair<QString, int>> pragmas = {
        {"PRAGMA cell_size_check", 1}, {"PRAGMA trusted_schema", 0}, {"PRAGMA mmap_size", 0}};
    for (const auto& pragma : pragmas) {
        QSqlQuery answer = helper.exec(pragma.first);
        ASSERT_TRUE(answer.next()) << pragma.first.toStdString();
        EXPECT_EQ(pragma.second, answer.value(0).toInt()) << pragma.first.toStdString();
    }
    sqlite3* connection = connectionOf(helper);
    const std::pair<int, int> settings[] = {{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                            {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
                                            {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0}};
    for (const auto& setting : settings) {
        // Starts at -1, so that a call that writes nothing cannot pass for a setting of 0.
        int now = -1;
        // A negative value asks for the present setting without changing it.
        sqlite3_db_config(connection, setting.first, -1, &now);
        EXPECT_EQ(setting.second, now) << setting.first;
    }

    // A value at the limit is read; one past it, blob or text, fails its statement.
    QSqlQuery atLimit = helper.exec("SELECT v FROM t WHERE rowid = 1");
    ASSERT_TRUE(atLimit.next());
    EXPECT_EQ(limit, atLimit.value(0).toByteArray().size());
    for (const char* row : {"2", "3"}) {
        const std::string text =
            exceptionText([&] { helper.exec(QStringLiteral("SELECT v FROM t WHERE rowid = ") + row); });
        EXPECT_NE(std::string::npos, text.find("too big")) << text;
    }
    // The value is tiny, so no length limit plays a part: the insert fails because the connection
    // is read-only.
    EXPECT_THROW(helper.exec("INSERT INTO t VALUES (1)"), DatabaseException);
}

TEST(DatabaseHelper, UntrustedConnectionsRunStatementsWithinEachLimitAndRefuseOnePast)
{
    TempFolder folder;
    const std::string path = folder.file("outside.sqlite");
    RawSql(path).run({"CREATE TABLE t (v)"});
    const auto repeat = [](const std::string& text, int times) {
        std::string all;
        for (int i = 0; i < times; ++i)
            all += text;
        return all;
    };
    // Pairs one limit, named by a pointer to its field, with a maker of statements that need
    // exactly n of it, so one loop can test both sides of each bound.
    struct Case {
        const char* name;
        int SqliteLimits::*field;
        int limit;
        std::function<std::string(int)> statement; // a statement needing n of the limit
    };
    // The makers count the leading "SELECT 1" as the first unit. For 200 bytes its 8 bytes are
    // followed by 192 spaces; for 5 columns four ", 1" follow; a depth of 6 takes five " + 1",
    // each wrapping the sum before it. A placeholder is judged by its number, so "?8" alone is
    // past a limit of 7.
    const Case cases[] = {
        {"statement bytes", &SqliteLimits::sqlLength, 200,
         [&](int n) { return "SELECT 1" + std::string(std::size_t(n) - 8, ' '); }},
        {"result columns", &SqliteLimits::columns, 5,
         [&](int n) { return "SELECT 1" + repeat(", 1", n - 1); }},
        {"expression depth", &SqliteLimits::expressionDepth, 6,
         [&](int n) { return "SELECT 1" + repeat(" + 1", n - 1); }},
        {"compound terms", &SqliteLimits::compoundSelects, 3,
         [&](int n) { return "SELECT 1" + repeat(" UNION ALL SELECT 1", n - 1); }},
        {"function arguments", &SqliteLimits::functionArgs, 4,
         [&](int n) { return "SELECT max(1" + repeat(", 1", n - 1) + ")"; }},
        {"like pattern", &SqliteLimits::likePatternBytes, 10,
         [&](int n) { return "SELECT 'a' LIKE '" + std::string(std::size_t(n), '%') + "'"; }},
        {"placeholder number", &SqliteLimits::variables, 7,
         [&](int n) { return "SELECT ?" + std::to_string(n); }},
    };
    // The limits are all set on one connection, so each statement must stay within the others'
    // bounds, or a refusal would not show which limit caused it.
    SqliteLimits limits = roomyLimits(1000);
    for (const Case& c : cases)
        limits.*c.field = c.limit;
    DatabaseHelper helper;
    helper.openUntrusted(QString::fromStdString(path), limits);
    sqlite3* connection = connectionOf(helper);
    // Prepared and run on the connection itself: the driver would ask for
    // values for the placeholders.
    const auto runs = [connection](const std::string& text) {
        sqlite3_stmt* statement = nullptr;
        const bool prepared =
            sqlite3_prepare_v2(connection, text.c_str(), -1, &statement, nullptr) == SQLITE_OK;
        // Stepping is needed as well as preparing: the pattern length of LIKE is checked only when
        // the statement runs. Each statement gives one row, so anything but SQLITE_ROW means a
        // refusal.
        const bool ran = prepared && sqlite3_step(statement) == SQLITE_ROW;
        // Also runs after a failed prepare, where the statement is null; SQLite accepts that and
        // does nothing.
        sqlite3_finalize(statement);
        return ran;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(runs(c.statement(c.limit)));
        EXPECT_FALSE(runs(c.statement(c.limit + 1)));
    }
    // None of these may be used at all.
    EXPECT_NE(std::string::npos,
              exceptionText([&] { helper.exec("ATTACH ':memory:' AS other"); }).find("too many attached"));
    // Passing -1 reads a limit and leaves it as it is.
    EXPECT_EQ(0, sqlite3_limit(connection, SQLITE_LIMIT_TRIGGER_DEPTH, -1));
    EXPECT_EQ(0, sqlite3_limit(connection, SQLITE_LIMIT_WORKER_THREADS, -1));
    EXPECT_EQ(limits.programOps, sqlite3_limit(connection, SQLITE_LIMIT_VDBE_OP, -1));

    // Replaced on the open connection; 0 would lift SQLite's bound on
    // compound terms and is refused.
    limits.expressionDepth = 3;
    helper.setLimits(limits);
    EXPECT_THROW(helper.exec("SELECT 1 + 1 + 1 + 1"), DatabaseException);
    limits.compoundSelects = 0;
    EXPECT_THROW(helper.setLimits(limits), DatabaseException);
}

// SQLite parses every statement of the schema before the first statement on
// a connection, but resolves no view then: a plain reading of the schema
// table's rows is safe on a chain of views that resolving would follow to
// the end of the stack.
TEST(DatabaseHelper, ReadingTheSchemaResolvesNoView)
{
    TempFolder folder;
    const std::string path = folder.file("views.sqlite");
    const int views = 20000;
    RawSql(path).run({"CREATE TABLE t (v)", "CREATE VIEW v0 AS SELECT * FROM t",
                      "PRAGMA writable_schema = ON",
                      "INSERT INTO sqlite_schema (type, name, tbl_name, rootpage, sql) "
                      "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r LIMIT " +
                          std::to_string(views) +
                          ") SELECT 'view', 'v' || i, 'v' || i, 0, "
                          "'CREATE VIEW v' || i || ' AS SELECT * FROM v' || (i - 1) FROM r"});
    DatabaseHelper helper;
    helper.openUntrusted(QString::fromStdString(path), roomyLimits(1000));
    helper.readSchema();
    QSqlQuery rows = helper.exec("SELECT type, name FROM sqlite_schema");
    int read = 0;
    while (rows.next())
        ++read;
    EXPECT_FALSE(rows.lastError().isValid());
    // The 20,000 added views, the table t and the view v0.
    EXPECT_EQ(views + 2, read);
}

TEST(DatabaseHelper, ReadingAnUnparsableSchemaNamesItsRow)
{
    TempFolder folder;
    const std::string path = folder.file("deep.sqlite");
    // The default is a sum of eight ones and so has depth 8. The file is made under other limits;
    // only the helper's bound of 4 makes its schema unreadable, and the message must name this
    // table and not t.
    RawSql(path).run({"CREATE TABLE t (v)", "CREATE TABLE deep (v DEFAULT (1 + 1 + 1 + 1 + 1 + 1 + 1 + 1))"});
    SqliteLimits limits = roomyLimits(1000);
    limits.expressionDepth = 4;
    DatabaseHelper helper;
    helper.openUntrusted(QString::fromStdString(path), limits);
    const std::string text = exceptionText([&] { helper.readSchema(); });
    EXPECT_EQ(0u, text.rfind("Could not read the schema (malformed database schema (deep)", 0)) << text;
}
