// Files of the older schema versions, built here from the create statements of
// those versions, are upgraded in place when they are opened.

#include "PersistenceLayer/LocalDatabase.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <locale>
#include <sstream>

using namespace testsupport;

namespace {

// Makes the helper's list of loaded statements visible to the tests. They look for create_sessions
// in it as the sign that open() went through creating or upgrading tables.
class InspectableDatabase : public LocalDatabase {
public:
    bool hasStatement(const char* name) { return helper().hasQuery(name); }
};

// Later versions are built by adding tables to these. The inserts below name no columns, so the
// column order here must match the order of their values.
const std::vector<std::string> kVersion1Tables = {
    "CREATE TABLE Metadata (key TEXT PRIMARY KEY NOT NULL, number INTEGER, text TEXT)",
    "CREATE TABLE Sessions (session_id INTEGER PRIMARY KEY NOT NULL, is_finished BOOLEAN NOT NULL, "
    "configuration_name TEXT NOT NULL)",
    "CREATE TABLE Results (result_id TEXT NOT NULL, session_id INTEGER NOT NULL, score DOUBLE NOT NULL, "
    "raw TEXT NOT NULL, PRIMARY KEY(result_id, session_id), FOREIGN KEY(session_id) REFERENCES "
    "Sessions(session_id))",
};
const std::string kSelectionsTable = "CREATE TABLE TestSelections (test_id TEXT PRIMARY KEY NOT NULL, "
                                     "is_selected INTEGER)";
const std::string kMessagesTable =
    "CREATE TABLE ServerMessages (message_timestamp TEXT PRIMARY KEY NOT NULL, "
    "message TEXT)";

// SQL text literal of a JSON text.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c;
        // A quote inside a literal is written twice: it's becomes 'it''s'. Without this, a quote
        // in the JSON would end the literal early.
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Writes a file as the given version would have left it: its tables, its version row, session 1
// and then the caller's rows. The connection closes on return, before the test opens the file.
// Versions 2 and 3 have the same tables and differ only in whether a row's text is one result or a
// group, which the caller has to get right.
void buildFile(const std::string& path, int version, const std::vector<std::string>& rows)
{
    RawSql raw(path);
    std::vector<std::string> statements = kVersion1Tables;
    if (version >= 2)
        statements.push_back(kSelectionsTable);
    if (version >= 4)
        statements.push_back(kMessagesTable);
    statements.push_back("INSERT INTO Metadata VALUES ('version', " + std::to_string(version) + ", NULL)");
    statements.push_back("INSERT INTO Sessions VALUES (1, 1, 'GPU')");
    // The caller's statements run last, so they can rely on the tables and on session 1.
    statements.insert(statements.end(), rows.begin(), rows.end());
    raw.run(statements);
}

// Builds an insert for session 1 with the four columns the older Results table has, without the
// completed flag.
std::string resultRow(const std::string& id, double score, const std::string& raw)
{
    std::ostringstream text;
    // The classic locale writes 12.5 with a point and without digit grouping; a decimal comma
    // would split the score into two values.
    text.imbue(std::locale::classic());
    text << "INSERT INTO Results VALUES (" << quoted(id) << ", 1, " << score << ", " << quoted(raw) << ")";
    return text.str();
}

int version(const std::string& path)
{
    RawSql raw(path);
    return raw.scalar("SELECT number FROM Metadata WHERE key = 'version'").toInt();
}

} // namespace

// Versions 1 and 2 hold one result per row; they become one-result groups.
// A row whose text does not read stays as it was, and no row is added for it.
TEST(LocalDatabaseUpgrade, SingleResultRowsBecomeGroups)
{
    for (int from : {1, 2}) {
        SCOPED_TRACE(from);
        TempFolder folder;
        const std::string path = folder.file("results.sqlite");
        const tfw::Result a = makeResult("ocl_a", 10.0);
        const tfw::Result b = makeResult("ocl_b", 20.0);
        buildFile(path, from,
                  {resultRow("ocl_a", 10.0, a.toJsonString(false)),
                   resultRow("ocl_b", 20.0, b.toJsonString(false)), resultRow("broken", 1.0, "{ not json")});

        InspectableDatabase db;
        db.open(path);
        // An older file needs create statements, so they must have been loaded.
        EXPECT_TRUE(db.hasStatement("create_sessions"));

        std::vector<tfw::ResultGroup> groups = db.results(1);
        ASSERT_EQ(3u, groups.size());
        std::vector<tfw::ResultGroup> migrated;
        // The broken row reads as an empty group. It is set aside here, leaving the two migrated
        // ones, whose order is not fixed.
        for (const tfw::ResultGroup& g : groups)
            if (!g.results().empty())
                migrated.push_back(g);
        ASSERT_EQ(2u, migrated.size());
        // The old text of a single result names no configuration, so the new group has an empty
        // one, although the session is called GPU.
        const tfw::ResultGroup expectedA = makeGroup("", {a});
        const tfw::ResultGroup expectedB = makeGroup("", {b});
        EXPECT_TRUE((migrated[0] == expectedA && migrated[1] == expectedB) ||
                    (migrated[0] == expectedB && migrated[1] == expectedA));

        RawSql raw(path);
        EXPECT_EQ("{ not json", raw.scalar("SELECT raw FROM Results WHERE result_id = 'broken'").toString());
        EXPECT_EQ(3, raw.scalar("SELECT COUNT(*) FROM Results").toInt());
        EXPECT_EQ(
            (std::vector<std::string>{"Metadata", "Results", "ServerMessages", "Sessions", "TestSelections"}),
            raw.tables());
        EXPECT_EQ(5, version(path));
    }
}

// Version 3 rows hold groups already: only ServerMessages is added (and, as
// for version 4, the completed flag). Current files are opened without any
// create statement.
TEST(LocalDatabaseUpgrade, GroupRowsStayAndCurrentFilesNeedNoCreate)
{
    for (int from : {3, 4}) {
        SCOPED_TRACE(from);
        TempFolder folder;
        const std::string path = folder.file("results.sqlite");
        const tfw::ResultGroup group =
            makeGroup("GPU", {makeResult("ocl_a", 10.0), makeResult("ocl_b", 20.0)});
        const std::string json = group.toJsonString(false);
        // Both rows carry the same text, since a row holds the whole group its result belongs to.
        buildFile(path, from, {resultRow("ocl_a", 10.0, json), resultRow("ocl_b", 20.0, json)});

        {
            InspectableDatabase db;
            db.open(path);
            EXPECT_TRUE(db.hasStatement("create_sessions"));
            EXPECT_EQ((std::vector<tfw::ResultGroup>{group, group}), db.results(1));
            EXPECT_EQ((std::vector<tfw::Session>{makeSession(1, "GPU")}), db.sessions());
            // Storing a message works only if ServerMessages exists, which for version 3 means
            // that the upgrade created it. False means the stamp is new.
            EXPECT_FALSE(db.storeServerMessage("t", "m"));
            EXPECT_EQ(5, version(path));
        }
        InspectableDatabase reopened;
        // The first database is gone by now, so this one reads the version from the file, finds it
        // current and loads no create statements.
        reopened.open(path);
        EXPECT_FALSE(reopened.hasStatement("create_sessions"));
        // One entry for ocl_a and one for ocl_b, both from the same group. They appear only
        // because the upgrade marked their rows as completed.
        EXPECT_EQ((std::vector<tfw::ResultGroup>{group, group}), reopened.bestResults());
    }
}

// The best results of a version 4 file, as its own statement gave them
// (reading every row's group), are those the upgraded file gives from the
// flags written once at the upgrade.
TEST(LocalDatabaseUpgrade, Version4FilesGetTheCompletedFlagOnce)
{
    // A row counts as completed if its group has at least one entry with the row's own result id
    // and all such entries have status OK. The CASE keeps json_each away from invalid text, on
    // which it would raise an error. IS makes a missing status compare as false; with = it would
    // be NULL, which MIN skips. In SQLite, the columns beside MAX(score) come from the row that
    // holds the maximum.
    const std::string kVersion4BestResults =
        "SELECT result_id, raw FROM (SELECT MAX(score), * FROM Results "
        "WHERE CASE WHEN json_valid(Results.raw) THEN ("
        "  SELECT COUNT(*) > 0 AND MIN(json_extract(Results.raw, entry.fullkey || '.status') IS 'OK')"
        "  FROM json_each(Results.raw, '$.results') AS entry"
        "  WHERE json_extract(Results.raw, entry.fullkey || '.result_id') IS Results.result_id)"
        "  ELSE 0 END GROUP BY result_id)";
    const auto withStatus = [](const std::string& id, double score, tfw::ResultStatus status) {
        tfw::Result result = makeResult(id, score);
        result.setStatus(status);
        return result;
    };
    struct Row {
        const char* id;
        int session;
        double score;
        std::string raw;
        bool completed;
    };
    const std::string both =
        makeGroup("A", {makeResult("ocl_video", 3.6), makeResult("ocl_trace", 0.3)}).toJsonString(false);
    // The expected winners are 3.6 for ocl_video, 0.3 for ocl_trace, 12 for ocl_face (over 9) and
    // 1 for ocl_flow, whose rows with 900 and 800 hold no readable results.
    const std::vector<Row> rows = {
        {"ocl_video", 1, 3.6, both, true},
        {"ocl_trace", 1, 0.3, both, true},
        // A stopped run kept the score it had reached.
        {"ocl_video", 2, 325.7,
         makeGroup("B", {withStatus("ocl_video", 325.7, tfw::CANCELLED)}).toJsonString(false), false},
        // One context completed, the other failed.
        {"ocl_trace", 2, 0.47,
         makeGroup("C", {makeResult("ocl_trace", 0.47), withStatus("ocl_trace", 0.46, tfw::FAILED)})
             .toJsonString(false),
         false},
        // Another result of the group failed: this row's own result completed.
        {"ocl_face", 2, 9.0,
         makeGroup("D", {makeResult("ocl_face", 9.0), withStatus("ocl_flow", 1.0, tfw::FAILED)})
             .toJsonString(false),
         true},
        {"ocl_face", 3, 12.0, makeGroup("E", {makeResult("ocl_face", 12.0)}).toJsonString(false), true},
        {"ocl_flow", 3, 900.0, "not json {", false},
        {"ocl_flow", 4, 800.0, "{\"results\": \"none\"}", false},
        {"ocl_flow", 5, 1.0, makeGroup("F", {makeResult("ocl_flow", 1.0)}).toJsonString(false), true},
    };
    TempFolder folder;
    const std::string path = folder.file("results.sqlite");
    std::vector<std::string> statements;
    // buildFile adds only session 1, and the rows refer to sessions 1 to 5.
    for (int session = 2; session <= 5; ++session)
        statements.push_back("INSERT INTO Sessions VALUES (" + std::to_string(session) + ", 1, 'GPU')");
    for (const Row& row : rows) {
        std::string insert = resultRow(row.id, row.score, row.raw);
        // Puts the row's session in place of the 1 that resultRow writes. The first match is the
        // session even where the score 1.0 is printed as 1, because the session stands before the
        // score.
        insert.replace(insert.find(", 1, "), 5, ", " + std::to_string(row.session) + ", ");
        statements.push_back(insert);
    }
    buildFile(path, 4, statements);
    std::vector<std::vector<QVariant>> before;
    {
        // The old statement must run before open() upgrades the file, and on a connection closed
        // by then.
        RawSql raw(path);
        before = raw.rows(kVersion4BestResults);
    }
    // One row for each of the four result ids; this also keeps the comparison below from passing
    // on two empty lists.
    ASSERT_EQ(4u, before.size());

    LocalDatabase db;
    db.open(path);
    const std::vector<tfw::ResultGroup> best = db.bestResults();
    ASSERT_EQ(before.size(), best.size());
    // The lists are compared by position, so both must come in the order of the result ids.
    for (size_t i = 0; i < best.size(); ++i) {
        SCOPED_TRACE(before[i][0].toString().toStdString());
        tfw::ResultGroup expected;
        ASSERT_TRUE(expected.fromJsonString(before[i][1].toString().toStdString()));
        EXPECT_EQ(expected, best[i]);
    }

    RawSql raw(path);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " of session " + std::to_string(row.session));
        EXPECT_EQ(row.completed ? 1 : 0,
                  raw.scalar("SELECT is_completed FROM Results WHERE result_id = '" + std::string(row.id) +
                             "' AND session_id = " + std::to_string(row.session))
                      .toInt());
    }
    EXPECT_EQ(2, raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                            "('ResultsBest', 'ResultsSession')")
                     .toInt());
    EXPECT_EQ(5, version(path));
}

// A failure inside the upgrade undoes all of it: the migration's own group
// transactions must not commit the upgrade early.
TEST(LocalDatabaseUpgrade, FailedUpgradeLeavesTheFileAsItWas)
{
    TempFolder folder;
    const std::string path = folder.file("results.sqlite");
    // The row for the absent session 5 can be planted because SQLite checks foreign keys only on
    // connections that switch this on, and RawSql does not.
    const std::string single = makeResult("ocl_a", 10.0).toJsonString(false);
    // The second row names a session without a row: rewriting it breaks the foreign key.
    buildFile(path, 2,
              {resultRow("ocl_a", 10.0, single), "INSERT INTO Results VALUES ('ocl_z', 5, 1.0, " +
                                                     quoted(makeResult("ocl_z", 1.0).toJsonString(false)) +
                                                     ")"});

    {
        LocalDatabase db;
        EXPECT_THROW(db.open(path), DatabaseException);
    }
    RawSql raw(path);
    // All three traces of a partial upgrade are ruled out: a raised version, a new ServerMessages
    // table and a first row already rewritten as a group.
    EXPECT_EQ(2, version(path));
    EXPECT_EQ((std::vector<std::string>{"Metadata", "Results", "Sessions", "TestSelections"}), raw.tables());
    EXPECT_EQ(single,
              raw.scalar("SELECT raw FROM Results WHERE result_id = 'ocl_a'").toString().toStdString());
}
