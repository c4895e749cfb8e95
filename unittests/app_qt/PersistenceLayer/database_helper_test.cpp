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

int connectionNumber(const DatabaseHelper& helper)
{
    const QString name = helper.connectionName();
    return name.mid(name.lastIndexOf('_') + 1).toInt();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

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
    const int n = connectionNumber(first);
    EXPECT_EQ(path + "_" + QString::number(n), first.connectionName());
    EXPECT_EQ(path + "_" + QString::number(n + 1), second.connectionName());
    EXPECT_TRUE(QFile::exists(path)); // folder and file created

    // A failed open (a folder is no database file) still takes its number and
    // leaves no connection registered.
    DatabaseHelper failed;
    const std::string text = exceptionText([&] { failed.open(folder.path()); });
    EXPECT_EQ(0u, text.rfind("Could not execute query (", 0)) << text;
    EXPECT_FALSE(QSqlDatabase::contains(failed.connectionName()));
    EXPECT_EQ(n + 2, connectionNumber(failed));

    DatabaseHelper next;
    next.open(path);
    EXPECT_EQ(n + 3, connectionNumber(next));

    const QString name = next.connectionName();
    next.close();
    EXPECT_FALSE(QSqlDatabase::contains(name));
}

TEST(DatabaseHelper, PlaceholdersBecomePositional)
{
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
    EXPECT_EQ("Could not load string: " + missing.toStdString() + ". (, )",
              exceptionText([&] { DatabaseHelper::loadString(missing); }));

    DatabaseHelper helper;
    helper.open(folder.path() + "/db.sqlite");
    EXPECT_EQ("Could not find query. (, )", exceptionText([&] { helper.query("insert_result"); }));

    QSqlQuery statement;
    const std::string text = exceptionText([&] { helper.prepare(statement, "SELECT * FROM nowhere"); });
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
    writeFile(queries + "/insert_person.sql", "INSERT INTO People VALUES(@0, @2, @1);");
    writeFile(queries + "/select_people.v2.sql", "SELECT * FROM People WHERE name = @1 OR note = @1;");

    DatabaseHelper helper;
    helper.open(folder.path() + "/db.sqlite");
    // Statements naming a table that does not exist yet do not prepare; the
    // ones before the failing file stay loaded.
    exceptionText([&] { helper.loadQueries(queries); });
    EXPECT_FALSE(helper.hasQuery("select_people"));

    helper.loadQueries(tables);
    helper.execNamed("create_people");
    helper.loadQueries(queries);
    ASSERT_TRUE(helper.hasQuery("insert_person"));
    ASSERT_TRUE(helper.hasQuery("select_people")); // base name: up to the first dot

    // Values with quotes and SQL text stay values. The numbers written after
    // "@" play no part: values go to the placeholders in the order they stand.
    const QString hostile = "O'Brien\"); DROP TABLE People; --";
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
    EXPECT_EQ(2, all.value(0).toInt());
}

class DatabaseTransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        helper.open(folder.path() + "/db.sqlite");
        helper.exec("CREATE TABLE Parent (id INTEGER PRIMARY KEY)");
        helper.exec(
            "CREATE TABLE Child (parent INTEGER REFERENCES Parent(id) DEFERRABLE INITIALLY DEFERRED)");
    }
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
            inner.commit();
        }
        {
            DatabaseTransaction undone(helper); // left without commit
            helper.exec("INSERT INTO Parent VALUES (3)");
        }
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
        helper.exec("INSERT INTO Child VALUES (99)");
        transaction.commit();
    });
    EXPECT_EQ(0u, text.rfind("Could not commit transaction (", 0)) << text;
    EXPECT_EQ(0, count("Child"));
    EXPECT_EQ(0, helper.transactionDepth());
}

TEST(DatabaseHelper, WorkLimitInterruptsEndlessStatements)
{
    TempFolder folder;
    DatabaseHelper helper;
    helper.open(folder.path() + "/a.sqlite");
    helper.setWorkLimit(100000);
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
    EXPECT_TRUE(rows.lastError().isValid());
    EXPECT_GT(read, 0);

    // Bounded statements that stay within the limit still run, each afresh.
    for (int i = 0; i < 3; ++i) {
        QSqlQuery small = helper.exec(endless + "SELECT sum(x) FROM (SELECT x FROM r LIMIT 1000)");
        ASSERT_TRUE(small.next());
        EXPECT_EQ(500500, small.value(0).toLongLong());
    }
}

TEST(DatabaseHelper, UntrustedFilesOpenDefensiveReadOnlyAndLengthBounded)
{
    TempFolder folder;
    const std::string path = folder.file("outside.sqlite");
    const int limit = 100;
    RawSql(path).run({"CREATE TABLE t (v)", "INSERT INTO t VALUES (zeroblob(100)), (zeroblob(101)), ('" +
                                                std::string(101, 'x') + "')"});
    DatabaseHelper helper;
    helper.openUntrusted(QString::fromStdString(path), limit);

    // The settings hold on the connection that runs the statements.
    const std::vector<std::pair<QString, int>> pragmas = {
        {"PRAGMA cell_size_check", 1}, {"PRAGMA trusted_schema", 0}, {"PRAGMA mmap_size", 0}};
    for (const auto& pragma : pragmas) {
        QSqlQuery answer = helper.exec(pragma.first);
        ASSERT_TRUE(answer.next()) << pragma.first.toStdString();
        EXPECT_EQ(pragma.second, answer.value(0).toInt()) << pragma.first.toStdString();
    }
    const QVariant handle = QSqlDatabase::database(helper.connectionName(), false).driver()->handle();
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
    int defensive = 0;
    sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    EXPECT_EQ(1, defensive);

    // A value at the limit is read; one past it, blob or text, fails its statement.
    QSqlQuery atLimit = helper.exec("SELECT v FROM t WHERE rowid = 1");
    ASSERT_TRUE(atLimit.next());
    EXPECT_EQ(limit, atLimit.value(0).toByteArray().size());
    for (const char* row : {"2", "3"}) {
        const std::string text =
            exceptionText([&] { helper.exec(QStringLiteral("SELECT v FROM t WHERE rowid = ") + row); });
        EXPECT_NE(std::string::npos, text.find("too big")) << text;
    }
    EXPECT_THROW(helper.exec("INSERT INTO t VALUES (1)"), DatabaseException);
}
