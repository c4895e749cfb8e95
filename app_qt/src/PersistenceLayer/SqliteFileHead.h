#pragma once
// The first bytes of an SQLite database file, read without SQLite: the
// 100-byte file header and the b-tree header of the first page, which is the
// root of the schema table (sqlite_schema). SQLite parses every row of the
// schema table before the first statement that names a table, in time that
// grows faster than their number, so a reader of a file from outside counts
// those rows here before SQLite opens the file. Pure: the caller reads the
// bytes.

#include <QByteArray>

struct SqliteFileHead {
    // The bytes to read from the start of the file.
    static constexpr int kBytes = 108;

    // The bytes start with SQLite's magic text and hold both headers.
    bool isSqlite = false;
    // Written and read with a rollback journal, as SQLite writes a file by
    // default; a file in write-ahead-log mode would have SQLite read pages
    // from a second file.
    bool rollbackJournal = false;
    // The first page is a leaf of the schema table: every schema row lies on
    // it (their texts may continue on overflow pages).
    bool schemaOnFirstPage = false;
    // The rows on the first page.
    int schemaRows = 0;
};

// Fields stay at their defaults past the first fact the bytes do not show.
SqliteFileHead readSqliteFileHead(const QByteArray& bytes);
