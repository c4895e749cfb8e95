/*
 * Checks what the exceptions and the message keys promise each other. An exception carries a key
 * and a text, and both must survive copying, assignment and a trip through QVariant. A database
 * error is caught through its base class, so a handler written for the base still sees its key and
 * full text. The last test reads the key header as text and compares its declarations with the
 * list available at run time.
 */
#include "Common/MessageKeys.h"
#include "PersistenceLayer/DatabaseException.h"
#include "Common/BenchmarkException.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QVariant>

#include <set>
#include <string>
#include <vector>

TEST(BenchmarkException, DefaultIsUnknownErrorWithoutKey)
{
    const BenchmarkException e;
    EXPECT_STREQ("unknown error", e.what());
    EXPECT_EQ("", e.messageKey());
}

TEST(BenchmarkException, CopyKeepsKeyAndMessage)
{
    const BenchmarkException original(MessageKeys::NetworkError, "host unreachable");
    const BenchmarkException copy(original);
    EXPECT_EQ("NetworkError", copy.messageKey());
    EXPECT_STREQ("host unreachable", copy.what());

    BenchmarkException assigned;
    assigned = original;
    EXPECT_EQ("NetworkError", assigned.messageKey());
    EXPECT_STREQ("host unreachable", assigned.what());

    // An empty text stays empty; it does not fall back to the default "unknown error".
    const BenchmarkException empty(MessageKeys::FocusLost, "");
    EXPECT_STREQ("", empty.what());
}

TEST(BenchmarkException, TravelsAsRegisteredMetaType)
{
    const int id = qRegisterMetaType<BenchmarkException>("BenchmarkException");
    EXPECT_EQ(id, QMetaType::type("BenchmarkException"));
    const QVariant carried =
        QVariant::fromValue(BenchmarkException(MessageKeys::SyncErrorDialog, "bad manifest"));
    const BenchmarkException back = carried.value<BenchmarkException>();
    EXPECT_EQ("SyncErrorDialog", back.messageKey());
    EXPECT_STREQ("bad manifest", back.what());
}

TEST(DatabaseException, CaughtAsBenchmarkExceptionWithKeyAndFullText)
{
    try {
        throw DatabaseException("Could not execute query",
                                QSqlError(QStringLiteral("driver says"), QStringLiteral("database says")));
    } catch (const BenchmarkException& e) {
        EXPECT_EQ("DatabaseError", e.messageKey());
        // The database text comes before the driver text, the reverse of the order in which
        // QSqlError takes them.
        EXPECT_STREQ("Could not execute query (database says, driver says)", e.what());
    }
    const DatabaseException empty(QStringLiteral("Could not find query."), QSqlError());
    // A QSqlError without texts still leaves its brackets and comma.
    EXPECT_STREQ("Could not find query. (, )", empty.what());
}

// The dictionary check covers the keys that all() lists: every key the
// header declares must be among them, once.
TEST(MessageKeys, AllListsEveryDeclaredKeyOnce)
{
    QFile header(QStringLiteral(QCL_MESSAGE_KEYS_HEADER));
    ASSERT_TRUE(header.open(QIODevice::ReadOnly | QIODevice::Text));
    const QRegularExpression declaration(
        QString::fromLatin1("inline const std::string (\\w+) = \"([^\"]*)\";"));
    // A multiset keeps duplicates, so a key that all() lists twice differs from its single
    // declaration.
    std::multiset<std::string> declared;
    for (auto match = declaration.globalMatch(QString::fromUtf8(header.readAll())); match.hasNext();) {
        const QRegularExpressionMatch key = match.next();
        EXPECT_EQ(key.captured(1), key.captured(2)) << "a key is named as its value";
        declared.insert(key.captured(2).toStdString());
    }
    EXPECT_GE(declared.size(), 16u);
    const std::vector<std::string>& all = MessageKeys::all();
    EXPECT_EQ(declared, std::multiset<std::string>(all.begin(), all.end()));
}
