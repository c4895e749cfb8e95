/*
 * Keeps sessions, result groups, test selections and server messages in one SQLite file. open must
 * run before the other methods: it reads the stored schema version, runs the upgrade steps the
 * file still needs and loads the named statements the rest of the class asks m_database for.
 * Writers bind values by position and group related statements in a transaction. Readers look
 * columns up by name, copy the rows into tfw objects and finish the shared statement. Result
 * groups travel as JSON text in the `raw` column.
 */
#include "PersistenceLayer/LocalDatabase.h"

#include "PersistenceLayer/SqlResources.h"

#include <QSqlRecord>

namespace {

// The tables folder is loaded only when an upgrade is due, the queries folder at every open, and
// the upgrades folder one file at a time.
const QString kTablesFolder = QStringLiteral(":/sql/tables");
const QString kQueriesFolder = QStringLiteral(":/sql/queries");
const QString kUpgradesFolder = QStringLiteral(":/sql/upgrades");

// A NULL column reads as an empty string.
std::string readText(const QSqlQuery& row, int column)
{
    return row.value(column).toString().toStdString();
}

// Whether every result of the group with that id has status OK: the rows of
// such a result compete for the best results.
bool isCompleted(const tfw::ResultGroup& group, const std::string& resultId)
{
    // Stays false when no result has the id, so an unknown id does not count as completed. With
    // results A OK, A failed and B OK, A gives false and B gives true.
    bool any = false;
    for (const tfw::Result& result : group.results()) {
        if (result.resultId() != resultId)
            continue;
        if (result.status() != tfw::OK)
            return false;
        any = true;
    }
    return any;
}

} // namespace

LocalDatabase::LocalDatabase()
{
    // The SQL folders must be registered before open, which reads the statements from them.
    initPersistenceSqlResources();
}

LocalDatabase::~LocalDatabase() = default;

void LocalDatabase::open(const std::string& path)
{
    m_database.open(QString::fromStdString(path));
    // A new file has no version entry and counts as version 0, so the creation steps run.
    const std::map<QString, QVariant> metadata = readMetadata();
    const auto version = metadata.find(QStringLiteral("version"));
    const int from = version == metadata.end() ? 0 : version->second.toInt();
    // Also prepares the statements of the queries folder.
    upgrade(from, kSchemaVersion);
}

std::map<QString, QVariant> LocalDatabase::readMetadata()
{
    std::map<QString, QVariant> values;
    try {
        QSqlQuery rows = m_database.exec(QStringLiteral("SELECT * FROM Metadata"));
        const QSqlRecord record = rows.record();
        const int keyColumn = record.indexOf(QStringLiteral("key"));
        const int numberColumn = record.indexOf(QStringLiteral("number"));
        const int textColumn = record.indexOf(QStringLiteral("text"));
        while (rows.next()) {
            const QVariant number = rows.value(numberColumn);
            // The number wins over the text; the text is used only for a row whose number is NULL.
            values[rows.value(keyColumn).toString()] = number.isNull() ? rows.value(textColumn) : number;
        }
    } catch (const DatabaseException&) {
        // A new file has no Metadata table yet.
    }
    return values;
}

// Runs the steps a file at version `from` lacks, in one transaction with the new version number,
// so that a half-upgraded schema is not recorded as current. From 0 the tables and indexes are
// created; from 2 the server messages, the completed flag and the indexes are added, then the raw
// texts are migrated and the flag is filled in; from 4 only the flag and the indexes are added and
// the flag is filled in.
void LocalDatabase::upgrade(int from, int to)
{
    DatabaseTransaction transaction(m_database);
    if (from < to)
        m_database.loadQueries(kTablesFolder);
    if (from < 1) {
        m_database.execNamed(QStringLiteral("create_metadata"));
        m_database.execNamed(QStringLiteral("create_sessions"));
        m_database.execNamed(QStringLiteral("create_results"));
    }
    if (from <= 1)
        m_database.execNamed(QStringLiteral("create_test_selections"));
    if (from <= 3)
        m_database.execNamed(QStringLiteral("create_server_messages"));
    // Files before version 5 lack the completed flag of their result rows.
    const bool addsCompletedFlag = from >= 1 && from < 5;
    // The flag's column has to exist before the index steps below and before the queries that
    // write it are prepared.
    if (addsCompletedFlag)
        execUpgradeStep(QStringLiteral("add_results_completed"));
    if (from < 5) {
        execUpgradeStep(QStringLiteral("create_results_best_index"));
        execUpgradeStep(QStringLiteral("create_results_session_index"));
    }
    // Comes after the schema steps because these statements name the tables and columns made
    // there, and before the migration, which needs insert_result.
    m_database.loadQueries(kQueriesFolder);
    if (from < 3)
        migrateRawResultsToGroups();
    // Runs after the migration, so that it finds groups in `raw` and not the single results of
    // older files.
    if (addsCompletedFlag)
        execUpgradeStep(QStringLiteral("mark_completed_results"));

    // Written at every open, also when `from` is already 5 and no step was due.
    QSqlQuery& metadata = m_database.query(QStringLiteral("insert_metadata"));
    metadata.bindValue(0, QStringLiteral("version"));
    metadata.bindValue(1, to);
    metadata.bindValue(2, QVariant());
    m_database.exec(metadata);
    transaction.commit();
}

// An upgrade step names columns that exist only after the steps before it,
// so each is prepared when it runs.
void LocalDatabase::execUpgradeStep(const QString& name)
{
    // The name add_results_completed, for example, reads
    // ":/sql/upgrades/add_results_completed.sql".
    m_database.exec(
        DatabaseHelper::loadString(kUpgradesFolder + QLatin1Char('/') + name + QStringLiteral(".sql")));
}

// Files before version 3 hold a single result in `raw`; it becomes a group of
// that one result. Rows that do not read are left as they are.
void LocalDatabase::migrateRawResultsToGroups()
{
    // The rows are collected first and written once the SELECT has gone out of scope, so that the
    // loop never reads a table it is changing.
    std::vector<std::pair<tfw::Session, tfw::ResultGroup>> rewritten;
    {
        QSqlQuery rows = m_database.exec(QStringLiteral("SELECT * FROM RESULTS"));
        const QSqlRecord record = rows.record();
        const int sessionColumn = record.indexOf(QStringLiteral("session_id"));
        const int rawColumn = record.indexOf(QStringLiteral("raw"));
        while (rows.next()) {
            bool isNumber = false;
            // The id is parsed from its text so that a NULL or non-numeric value is noticed and
            // the row skipped, where a plain conversion would give session 0.
            const qint64 sessionId = rows.value(sessionColumn).toString().toLongLong(&isNumber, 10);
            tfw::Result result;
            if (!isNumber || !result.fromJsonString(readText(rows, rawColumn)))
                continue;
            // The id is enough here, as insertResults reads nothing else from the session.
            tfw::Session session;
            session.setSessionId(sessionId);
            tfw::ResultGroup group;
            group.addResult(result);
            rewritten.emplace_back(session, group);
        }
    }
    // insertResults opens a transaction of its own inside the one of upgrade, so
    // DatabaseTransaction has to allow nesting.
    for (const auto& entry : rewritten)
        insertResults(entry.first, entry.second);
}

void LocalDatabase::clear()
{
    // Test selections, server messages and the schema version stay.
    DatabaseTransaction transaction(m_database);
    m_database.execNamed(QStringLiteral("clear_results"));
    m_database.execNamed(QStringLiteral("clear_sessions"));
    transaction.commit();
}

void LocalDatabase::insertResults(const tfw::Session& session, const tfw::ResultGroup& group)
{
    if (group.results().empty())
        return;
    // Serialised once and bound to every row of the group.
    const QVariant raw = DatabaseHelper::textValue(group.toJsonString(false));
    const QVariant sessionId = QVariant(static_cast<qlonglong>(session.sessionId()));
    DatabaseTransaction transaction(m_database);
    QSqlQuery& statement = m_database.query(QStringLiteral("insert_result"));
    for (const tfw::Result& result : group.results()) {
        // The positions 0 to 4 must match the placeholders of insert_result; a change to that
        // statement needs the same change here.
        statement.bindValue(0, DatabaseHelper::textValue(result.resultId()));
        statement.bindValue(1, sessionId);
        statement.bindValue(2, result.score());
        statement.bindValue(3, raw);
        // The flag depends on the id, not on this one result: if two results share an id and one
        // failed, both rows get 0.
        statement.bindValue(4, isCompleted(group, result.resultId()) ? 1 : 0);
        m_database.exec(statement);
    }
    transaction.commit();
}

void LocalDatabase::insertSession(const tfw::Session& session)
{
    QSqlQuery& statement = m_database.query(QStringLiteral("insert_session"));
    statement.bindValue(0, static_cast<qlonglong>(session.sessionId()));
    statement.bindValue(1, session.isFinished());
    statement.bindValue(2, DatabaseHelper::textValue(session.configurationName()));
    m_database.exec(statement);
}

void LocalDatabase::setTestSelection(const std::string& testId, bool selected)
{
    QSqlQuery& statement = m_database.query(QStringLiteral("insert_test_selection"));
    statement.bindValue(0, DatabaseHelper::textValue(testId));
    statement.bindValue(1, selected);
    m_database.exec(statement);
}

bool LocalDatabase::storeServerMessage(const std::string& timestamp, const std::string& message)
{
    DatabaseTransaction transaction(m_database);
    QSqlQuery& select = m_database.query(QStringLiteral("select_server_message_by_timestamp"));
    select.bindValue(0, DatabaseHelper::textValue(timestamp));
    // The lookup has to come before the insert, after which the timestamp would always be found.
    const bool storedBefore = m_database.exec(select).next();
    // Only the first row was fetched, so the statement is still active; it is reset before the
    // writes.
    select.finish();

    QSqlQuery& insert = m_database.query(QStringLiteral("insert_server_message"));
    insert.bindValue(0, DatabaseHelper::textValue(timestamp));
    insert.bindValue(1, DatabaseHelper::textValue(message));
    m_database.exec(insert);

    // The replaced or inserted row has the highest row id.
    QSqlQuery& prune = m_database.query(QStringLiteral("delete_old_server_messages"));
    // With 32 rows stored, a new timestamp makes 33 and the oldest goes; a repeated timestamp
    // leaves 32 and becomes the newest.
    prune.bindValue(0, kMaxServerMessages);
    m_database.exec(prune);
    transaction.commit();
    return storedBefore;
}

std::vector<tfw::Session> LocalDatabase::sessions()
{
    std::vector<tfw::Session> list;
    QSqlQuery& rows = m_database.execNamed(QStringLiteral("select_sessions"));
    const QSqlRecord record = rows.record();
    const int idColumn = record.indexOf(QStringLiteral("session_id"));
    const int nameColumn = record.indexOf(QStringLiteral("configuration_name"));
    const int finishedColumn = record.indexOf(QStringLiteral("is_finished"));
    while (rows.next()) {
        tfw::Session session;
        session.setSessionId(rows.value(idColumn).toLongLong());
        session.setConfigurationName(readText(rows, nameColumn));
        session.setFinished(rows.value(finishedColumn).toBool());
        list.push_back(session);
    }
    // The statement is shared and outlives this call, so it is released here and not by a
    // destructor.
    rows.finish();
    return list;
}

std::vector<tfw::ResultGroup> LocalDatabase::results(qint64 sessionId)
{
    QSqlQuery& statement = m_database.query(QStringLiteral("select_results"));
    statement.bindValue(0, static_cast<qlonglong>(sessionId));
    return readResultGroups(m_database.exec(statement));
}

std::vector<tfw::ResultGroup> LocalDatabase::bestResults()
{
    return readResultGroups(m_database.execNamed(QStringLiteral("select_best_results")));
}

std::vector<std::pair<std::string, bool>> LocalDatabase::testSelections()
{
    std::vector<std::pair<std::string, bool>> list;
    QSqlQuery& rows = m_database.execNamed(QStringLiteral("select_test_selections"));
    const QSqlRecord record = rows.record();
    const int idColumn = record.indexOf(QStringLiteral("test_id"));
    const int selectedColumn = record.indexOf(QStringLiteral("is_selected"));
    while (rows.next())
        list.emplace_back(readText(rows, idColumn), rows.value(selectedColumn).toBool());
    rows.finish();
    return list;
}

// Each row's `raw` text read into a group; a text that does not read gives
// the group as far as it was read (an empty group for a text that is not JSON).
std::vector<tfw::ResultGroup> LocalDatabase::readResultGroups(QSqlQuery& rows)
{
    std::vector<tfw::ResultGroup> groups;
    const int rawColumn = rows.record().indexOf(QStringLiteral("raw"));
    while (rows.next()) {
        tfw::ResultGroup group;
        // The outcome is not checked, so the list keeps one group per row.
        group.fromJsonString(readText(rows, rawColumn));
        groups.push_back(std::move(group));
    }
    // Releases the statement for both callers, results and bestResults.
    rows.finish();
    return groups;
}
