/*
 * Checks what readSqliteFileHead tells about an SQLite file from its first bytes alone. A real
 * database supplies the head, and each case changes a few bytes of it and compares the four fields
 * of the result. At the end SQLite itself changes the journal mode, to confirm the hand-made case.
 */
#include "PersistenceLayer/SqliteFileHead.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

using testsupport::RawSql;
using testsupport::TempFolder;

namespace {

QByteArray headOf(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.read(SqliteFileHead::kBytes);
}

} // namespace

TEST(SqliteFileHead, CountsTheSchemaRowsOfTheFirstPageOfARollbackJournalFile)
{
    TempFolder folder;
    const std::string path = folder.file("a.sqlite");
    // The temporary RawSql closes its connection at the end of this statement, so the file is
    // complete when its head is read.
    RawSql(path).run({"CREATE TABLE t (v TEXT UNIQUE)", "CREATE INDEX t_v ON t (v)", "CREATE TABLE u (v)"});
    const QByteArray real = headOf(path);

    struct Case {
        const char* name;
        std::function<QByteArray(QByteArray)> change;
        bool isSqlite;
        bool rollbackJournal;
        bool schemaOnFirstPage;
        int schemaRows;
    };
    // Once a check fails, the fields after it stay false or 0. The last case shows that the two
    // count bytes are read as unsigned.
    const Case cases[] = {
        // Two tables, an index and the index of the UNIQUE constraint.
        {"as written", [](QByteArray b) { return b; }, true, true, true, 4},
        {"one byte short", [](QByteArray b) { return b.left(SqliteFileHead::kBytes - 1); }, false, false,
         false, 0},
        {"another magic text", [](QByteArray b) { return b.replace(0, 6, "SQLITE"); }, false, false, false,
         0},
        {"write-ahead log", [](QByteArray b) { return b.replace(18, 2, "\x02\x02"); }, true, false, false, 0},
        {"an interior first page", [](QByteArray b) { return b.replace(100, 1, "\x05"); }, true, true, false,
         0},
        {"65,535 rows", [](QByteArray b) { return b.replace(103, 2, "\xff\xff"); }, true, true, true, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each change takes its bytes by value, so the cases do not affect one another.
        const SqliteFileHead head = readSqliteFileHead(c.change(real));
        EXPECT_EQ(c.isSqlite, head.isSqlite);
        EXPECT_EQ(c.rollbackJournal, head.rollbackJournal);
        EXPECT_EQ(c.schemaOnFirstPage, head.schemaOnFirstPage);
        EXPECT_EQ(c.schemaRows, head.schemaRows);
    }

    // SQLite's own write-ahead-log mode writes what the head reads.
    RawSql(path).run({"PRAGMA journal_mode = WAL"});
    // The mode is kept in the file, so it is still there after the connection that set it has
    // closed.
    EXPECT_FALSE(readSqliteFileHead(headOf(path)).rollbackJournal);
}
