#pragma once
// The results database ("results.sqlite"): sessions, one row per measured
// result holding the whole result group of its test run as JSON text, the
// test selections, the server messages already shown, and the schema version
// with its upgrade path. Worker thread only.

#include "PersistenceLayer/DatabaseHelper.h"

#include <tfw/listrecords.h>
#include <tfw/result.h>

#include <QVariant>
#include <QtGlobal>

#include <map>
#include <string>
#include <utility>
#include <vector>

class LocalDatabase {
public:
    static constexpr int kSchemaVersion = 5;

    LocalDatabase();
    virtual ~LocalDatabase();
    LocalDatabase(const LocalDatabase&) = delete;
    LocalDatabase& operator=(const LocalDatabase&) = delete;

    // Opens (or creates) the file and brings its schema to the current version.
    void open(const std::string& path);
    // Deletes all results and sessions, both or neither.
    void clear();
    // One row per result of the group, each holding the whole group and
    // whether the row is completed (every result of the group with the row's
    // result id has status OK); the rows of one group are written in one
    // transaction.
    void insertResults(const tfw::Session& session, const tfw::ResultGroup& group);
    // Inserts or replaces the session's row. An empty configuration name is
    // stored as an empty text.
    void insertSession(const tfw::Session& session);
    void setTestSelection(const std::string& testId, bool selected);
    // Stores the message; returns whether the timestamp was stored before.
    // Only the kMaxServerMessages messages stored last are kept: older rows
    // go in the same transaction.
    virtual bool storeServerMessage(const std::string& timestamp, const std::string& message);
    static constexpr int kMaxServerMessages = 32;
    // Newest session first.
    std::vector<tfw::Session> sessions();
    // The groups stored for the session, one per stored row: a group of k
    // results comes back k times. The rows are found through an index of
    // their session.
    std::vector<tfw::ResultGroup> results(qint64 sessionId);
    // The group of the best-scoring completed row of every result id: a
    // cancelled, failed or incompatible result is never a best result,
    // whatever score an earlier version stored for it. Result ids without
    // such a row are left out. The best row of each id is found through the
    // index of the flag and the score, so no row is read but the best ones
    // (ties: one of them), in the order of the result ids; files of earlier versions
    // get the flag once, when they are opened (a row whose group does not
    // read as JSON is not completed).
    std::vector<tfw::ResultGroup> bestResults();
    std::vector<std::pair<std::string, bool>> testSelections();

protected:
    DatabaseHelper& helper() { return m_database; }

private:
    std::map<QString, QVariant> readMetadata();
    void upgrade(int from, int to);
    void execUpgradeStep(const QString& name);
    void migrateRawResultsToGroups();
    std::vector<tfw::ResultGroup> readResultGroups(QSqlQuery& statement);

    DatabaseHelper m_database;
};
