#include "Common/MessageKeys.h"
#include "PersistenceLayer/DatabaseException.h"
#include "Common/BenchmarkException.h"

#include <gtest/gtest.h>

#include <QVariant>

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
        EXPECT_STREQ("Could not execute query (database says, driver says)", e.what());
    }
    const DatabaseException empty(QStringLiteral("Could not find query."), QSqlError());
    EXPECT_STREQ("Could not find query. (, )", empty.what());
}

TEST(MessageKeys, SixteenKeysNamedAsTheirValues)
{
    const std::vector<std::string> expected = {
        "AlreadyRunning",     "BatteryConnected",   "BenchmarkError",      "STATUS_CANNOT_CREATE_TEST",
        "DatabaseError",      "EmailTakenDialog",   "FocusLost",           "InternalError",
        "InvalidCredentials", "InvalidEmailDialog", "NetworkError",        "OutdatedDialog",
        "PrimaryScreen",      "SyncErrorDialog",    "UsernameTakenDialog", "DataNotUpdated",
    };
    EXPECT_EQ(expected, MessageKeys::all());
    EXPECT_EQ("DatabaseErrorTitle", MessageKeys::titleEntry(MessageKeys::DatabaseError));
    EXPECT_EQ("DatabaseErrorBody", MessageKeys::bodyEntry(MessageKeys::DatabaseError));
}
