/*
 * Gives the persistence tests their Qt environment, a second route to the database file and
 * ready-made records. RawSql registers a named Qt connection in its constructor, looks it up by
 * that name in each call and removes it in its destructor. Its errors are recorded as test
 * failures and not thrown, so a test goes on after one.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <qcltest/qt_environment.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace {

// The SQL driver plug-in is loaded only while a QCoreApplication exists.
[[maybe_unused]] const ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new qcltest::QtCoreEnvironment("persistence_test"));

// Numbers the connections, since adding one under a name already in use would replace the first.
std::atomic<int> g_rawCounter{0};

} // namespace

namespace testsupport {

TempFolder::TempFolder()
{
    EXPECT_TRUE(m_dir.isValid());
}

RawSql::RawSql(const std::string& path) : m_name(QStringLiteral("raw_%1").arg(g_rawCounter++))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(QString::fromStdString(path));
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
}

RawSql::~RawSql()
{
    {
        // This handle must be gone before removeDatabase, which expects no use of the connection
        // to remain; hence the inner block. The false keeps the lookup from opening a closed
        // connection.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

void RawSql::run(const std::vector<std::string>& statements)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    for (const std::string& text : statements) {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QString::fromStdString(text)))
            << text << ": " << q.lastError().text().toStdString();
    }
}

std::vector<std::vector<QVariant>> RawSql::rows(const std::string& query)
{
    std::vector<std::vector<QVariant>> result;
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    EXPECT_TRUE(q.exec(QString::fromStdString(query))) << query << ": " << q.lastError().text().toStdString();
    while (q.next()) {
        std::vector<QVariant> row;
        for (int i = 0; i < q.record().count(); ++i)
            row.push_back(q.value(i));
        result.push_back(row);
    }
    return result;
}

// First column of the first row, or a null variant without rows. Its toInt() is 0, so a check for
// 0 does not prove that a row was found.
QVariant RawSql::scalar(const std::string& query)
{
    const auto all = rows(query);
    return all.empty() || all.front().empty() ? QVariant() : all.front().front();
}

std::vector<std::string> RawSql::tables()
{
    std::vector<std::string> names;
    for (const auto& row : rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
        names.push_back(row.front().toString().toStdString());
    return names;
}

// Uses one id for both the test and the result, and status OK, so the result counts as completed
// unless a test changes the status.
tfw::Result makeResult(const std::string& resultId, double score)
{
    tfw::Result result;
    result.setTestId(resultId);
    result.setResultId(resultId);
    result.setStatus(tfw::OK);
    result.setScore(score);
    result.setUnit("frames/sec");
    return result;
}

tfw::ResultGroup makeGroup(const std::string& configuration, const std::vector<tfw::Result>& results)
{
    tfw::ResultGroup group;
    group.setConfiguration(configuration);
    for (const tfw::Result& result : results)
        group.addResult(result);
    return group;
}

tfw::Session makeSession(qint64 id, const std::string& configurationName, bool finished)
{
    tfw::Session session;
    session.setSessionId(id);
    session.setConfigurationName(configurationName);
    session.setFinished(finished);
    return session;
}

} // namespace testsupport
