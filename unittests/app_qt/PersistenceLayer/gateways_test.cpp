#include "ServiceLayer/gateways/CorporateNetworkGateway.h"
#include "ServiceLayer/testexec/CorporateResultFiles.h"
#include "ServiceLayer/gateways/NullCrashReporter.h"

#include "test_support.h"

#include <sysinf/properties.h>

#include <gtest/gtest.h>
#include <zo/log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

using namespace testsupport;

TEST(NullCrashReporter, StartDoesNothing)
{
    std::unique_ptr<CrashReporter> reporter(new NullCrashReporter);
    reporter->start();
}

TEST(CorporateNetworkGateway, ConnectedWithNothingToSynchroniseAndNoUser)
{
    std::unique_ptr<NetworkGateway> gateway(new CorporateNetworkGateway);
    int emitted = 0;
    // Connected before the first call, so an init message from any step below raises the count
    // that is checked at the end.
    QObject::connect(gateway.get(), &NetworkGateway::updateInitMessage, [&](std::string) { ++emitted; });

    EXPECT_TRUE(gateway->isConnected());
    sysinf::Properties info;
    // The non-empty stamp and non-zero byte count tell the two outcomes apart: initialize must set
    // bytes to 0 but leave deviceStamp alone.
    std::string message, timestamp, deviceMessage, deviceStamp = "kept";
    qint64 bytes = 12345;
    gateway->initialize(info, message, timestamp, deviceMessage, deviceStamp, bytes);
    EXPECT_EQ(0, bytes);
    EXPECT_EQ("", message);
    EXPECT_EQ("", timestamp);
    EXPECT_EQ("", deviceMessage);
    EXPECT_EQ("kept", deviceStamp);

    // Distinct non-zero values, so that resetting them would be noticed as well as changing them.
    float progress = 0.25f;
    qint64 needed = 7, written = 3;
    gateway->synchronizationProgress(progress, needed, written);
    EXPECT_EQ(0.25f, progress);
    EXPECT_EQ(7, needed);
    EXPECT_EQ(3, written);

    gateway->login("anyone", "any password");
    gateway->registerUser("a@b.c", "anyone", "secret");
    EXPECT_EQ("", gateway->storedUserName());
    gateway->synchronize();
    gateway->cancelSynchronization();
    gateway->logout();
    EXPECT_EQ(0, emitted);
}

namespace {

// A file that can't be opened reads as empty, so a missing result file shows up as a mismatch with
// the expected JSON.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CorporateResultFiles, GroupsOfOneSessionGoToOneFolderNamedAfterItsStart)
{
    TempFolder folder;
    // The folder name uses Latin digits whatever the user's locale (CTest runs
    // this suite under a locale with other digits).
    CorporateResultFiles files;
    EXPECT_FALSE(files.write(makeGroup("GPU", {makeResult("ocl_a", 1.0)}))); // no session yet
    files.startSession(folder.path(), QDateTime(QDate(2015, 3, 1), QTime(14, 5, 9)));
    const QString sessionFolder = folder.path() + "/results/2015_03_01_14_05_09";
    EXPECT_EQ(sessionFolder, files.sessionFolder());

    // The file is named after the first result only: this group goes to ocl_a.json, and ocl_a_fps
    // gets no file of its own.
    const tfw::ResultGroup a = makeGroup("GPU", {makeResult("ocl_a", 1.0), makeResult("ocl_a_fps", 2.0)});
    const tfw::ResultGroup b = makeGroup("GPU", {makeResult("ocl_b", 3.0)});
    const tfw::ResultGroup a2 = makeGroup("GPU", {makeResult("ocl_a", 4.0)});
    EXPECT_TRUE(files.write(a));
    EXPECT_TRUE(files.write(b));
    EXPECT_EQ(QByteArray::fromStdString(a.toJsonString(false)), readAll(sessionFolder + "/ocl_a.json"));
    EXPECT_TRUE(files.write(a2)); // same first id: replaces the file
    EXPECT_EQ(QByteArray::fromStdString(a2.toJsonString(false)), readAll(sessionFolder + "/ocl_a.json"));
    // Read after ocl_a.json was replaced, to show that the other group's file survives.
    EXPECT_EQ(QByteArray::fromStdString(b.toJsonString(false)), readAll(sessionFolder + "/ocl_b.json"));

    EXPECT_FALSE(files.write(tfw::ResultGroup())); // no result, no file
    EXPECT_EQ((QStringList{"ocl_a.json", "ocl_b.json"}),
              QDir(sessionFolder).entryList(QDir::Files, QDir::Name));
}

TEST(CorporateResultFiles, ResultIdCannotLeaveTheSessionFolder)
{
    // An empty name means the id is refused. Two dots alone pass because the suffix turns them
    // into an ordinary file name. The explicit length 3 keeps the embedded NUL, which would
    // otherwise cut the id to "a".
    const std::vector<std::pair<std::string, QString>> cases = {
        {"ocl_face", "ocl_face.json"},
        {"..", "...json"},
        {"", ""},
        {"../evil", ""},
        {"a/b", ""},
        {"..\\evil", ""},
        {std::string("a\0b", 3), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, CorporateResultFiles::fileNameFor(c.first)) << c.first;

    TempFolder folder;
    CorporateResultFiles files;
    // The session folder is app/results/2020_01_02_03_04_05, so "../../escaped" would resolve to
    // app/escaped.json.
    files.startSession(folder.path() + "/app", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    zo::ScopedLogCapture capture;
    EXPECT_FALSE(files.write(makeGroup("GPU", {makeResult("../../escaped", 1.0)})));
    EXPECT_TRUE(capture.sink().contains("Result file not written, unusable result id: \"../../escaped\""));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/escaped.json"));
    EXPECT_FALSE(QFileInfo::exists(folder.path() + "/app/escaped.json"));
}

TEST(CorporateResultFiles, UnwritableFolderIsLoggedNotThrown)
{
    TempFolder folder;
    // The application data "folder" is a file: nothing can be created below it.
    const QString blocker = folder.path() + "/blocker";
    {
        // Opening for writing creates the file, and the enclosing block closes it before the
        // session starts.
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    CorporateResultFiles files;
    files.startSession(blocker, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    zo::ScopedLogCapture capture;
    EXPECT_FALSE(files.write(makeGroup("GPU", {makeResult("ocl_a", 1.0)})));
    // Matches only the start of the message, leaving the reason after it free to vary.
    EXPECT_TRUE(capture.sink().containsPart("Result file not written: "));
}
