/*
 * Reads from a file's first bytes, without SQLite, whether it is a database in rollback-journal
 * mode and how many rows its schema has; each check runs only when the one before it passed.
 */
#include "PersistenceLayer/SqliteFileHead.h"

namespace {

// The file format's fields (offsets from the start of the file).
const char kMagic[] = "SQLite format 3"; // and its terminating NUL
const int kWriteVersion = 18;
const int kReadVersion = 19;
const int kRollbackVersion = 1;
const int kFirstPageType = 100;
const int kFirstPageCells = 103;
const unsigned char kTableLeafPage = 0x0d;

int byteAt(const QByteArray& bytes, int offset)
{
    // The cast keeps bytes from 0x80 up positive where char is signed.
    return static_cast<unsigned char>(bytes[offset]);
}

} // namespace

SqliteFileHead readSqliteFileHead(const QByteArray& bytes)
{
    SqliteFileHead head;
    if (bytes.size() < SqliteFileHead::kBytes || !bytes.startsWith(QByteArray(kMagic, sizeof(kMagic))))
        return head;
    head.isSqlite = true;
    head.rollbackJournal =
        byteAt(bytes, kWriteVersion) == kRollbackVersion && byteAt(bytes, kReadVersion) == kRollbackVersion;
    if (!head.rollbackJournal)
        return head;
    head.schemaOnFirstPage = byteAt(bytes, kFirstPageType) == kTableLeafPage;
    // The count is big-endian: bytes 1 and 2 give 258.
    if (head.schemaOnFirstPage)
        head.schemaRows = byteAt(bytes, kFirstPageCells) << 8 | byteAt(bytes, kFirstPageCells + 1);
    return head;
}
