// The test-data gateway over a real SQLite results database and the
// compiled-in test list and descriptors, with the application's own
// configurations: the offline edition pointed at a temporary base folder,
// and the networked edition for its compiled-in descriptors.

#include "Common/BenchmarkException.h"
#include "Common/MessageKeys.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/editions/CommunityApplicationConfig.h"
#include "ServiceLayer/testexec/CorporateTestDataGateway.h"
#include "ServiceLayer/testexec/TestDataGateway.h"
#include <qcltest/repository_support.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <string>

using namespace testexec;

namespace {

// The path needs a slash, since the part before the last one is created as the parent folder. A
// failed assertion returns only from this helper, so the calling test goes on. The file is closed
// on return, which makes the text readable for the gateway.
void writeFile(const QString& path, const std::string& text)
{
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
}

// The offline edition with its base folder (and so its configuration folder
// and application data folder) in a temporary folder.
class DataGatewayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        std::string base = m_dir.path().toStdString();
        // The argument vector takes non-const char pointers, so the strings live in writable
        // arrays and the path is copied with its own terminator. The count of 3 leaves out the
        // closing null pointer.
        char program[] = "app";
        char option[] = "--basepath";
        std::vector<char> value(base.begin(), base.end());
        value.push_back('\0');
        char* argv[] = {program, option, value.data(), nullptr};
        m_config.parseCommandLine(3, argv);
        // Checked here because a base folder that was not taken over would let the tests work
        // outside the temporary folder.
        ASSERT_EQ(m_config.appDataPath(), base);
    }

    TestDataGateway& openedGateway()
    {
        // The fixture owns the gateway. A second call replaces it and leaves references from the
        // first call dangling, so call it once per test.
        m_gateway = std::make_unique<TestDataGateway>(&m_config);
        m_gateway->open();
        return *m_gateway;
    }

    QString configFile(const std::string& name) const
    {
        return QString::fromStdString(m_config.configPath() + "/" + name);
    }

    // Members are destroyed in reverse order: the gateway goes first, then the configuration it
    // points to, then the folder with the database. Keep this order when adding members.
    QTemporaryDir m_dir;
    ApplicationConfig m_config;
    std::unique_ptr<TestDataGateway> m_gateway;
};

tfw::Session session(qint64 id, const std::string& configuration)
{
    tfw::Session s;
    s.setSessionId(id);
    s.setConfigurationName(configuration);
    s.setFinished(true);
    return s;
}

} // namespace

TEST_F(DataGatewayTest, AnEmptyDatabaseGivesTheCompiledInTestsWithDefaultSelections)
{
    TestDataGateway& gateway = openedGateway();
    // Opening alone creates the database file, before anything is loaded or stored.
    EXPECT_TRUE(QFile::exists(m_dir.path() + "/results.sqlite"));
    const TestRepository repository = gateway.loadTestRepository();
    EXPECT_EQ(repository.testItems().size(), 7u);
    EXPECT_TRUE(repository.sessions().empty());
    EXPECT_EQ(repository.selectedSessionIndex(), -1);
    // Each of the seven tests has a best-result entry even without stored results; the error text
    // "Results_NA" marks it as a placeholder.
    EXPECT_EQ(repository.bestResults().size(), 7u);
    for (const tfw::ResultItem& item : repository.bestResults())
        EXPECT_EQ(item.errorString(), "Results_NA");
    for (const tfw::TestItem& item : repository.testItems()) {
        EXPECT_TRUE(item.isSelected());
        EXPECT_FALSE(item.isAvailable());
    }
}

TEST_F(DataGatewayTest, StoredStateReachesTheRepositoryAndAStaleSelectionIsSkipped)
{
    TestDataGateway& gateway = openedGateway();
    gateway.setTestSelection("ocl_hashminer", false);
    // The unknown id is stored between two known ones. A loader that gave up at it could miss the
    // deselection of ocl_pathtracer, and the list of five selected ids below would not match.
    gateway.setTestSelection("a_test_that_is_gone", false);
    gateway.setTestSelection("ocl_pathtracer", false);

    tfw::Session older = session(1000, "Device A");
    tfw::Session newer = session(2000, "Device B");
    gateway.insertSession(older);
    gateway.insertSession(newer);
    gateway.insertResult(older, group({result("ocl_hashminer", "ocl_hashminer", tfw::OK, 5.0)}));
    gateway.insertResult(newer, group({result("ocl_hashminer", "ocl_hashminer", tfw::OK, 9.0)}));
    gateway.insertResult(newer, group({result("cl_fft", "cl_fft", tfw::CANCELLED, 50.0, "cancelled")}));

    const std::vector<tfw::Session> sessions = gateway.sessions();
    ASSERT_EQ(sessions.size(), 2u);
    // Sessions come back newest first, although the older one was inserted first.
    EXPECT_EQ(sessions[0].sessionId(), 2000);
    EXPECT_EQ(gateway.sessionResults(1000).size(), 1u);

    const TestRepository repository = gateway.loadTestRepository();
    EXPECT_EQ(repository.sessions(), sessions);
    EXPECT_EQ(repository.selectedSessionIndex(), -1);
    EXPECT_EQ(selectedIds(repository),
              (std::vector<std::string>{"ocl_facefinder", "ocl_motionfield", "cl_fft", "cl_fluid_64k",
                                        "ocl_videofilter"}));
    // The better of the two stored scores, 5.0 and 9.0, wins. The cancelled cl_fft result is left
    // out despite its score of 50, so that test still shows the placeholder.
    EXPECT_EQ(repository.bestResultItem("ocl_hashminer").score(), 9.0);
    EXPECT_EQ(repository.bestResultItem("cl_fft").errorString(), "Results_NA");

    gateway.clearResults();
    EXPECT_TRUE(gateway.sessions().empty());
    // The gateway's own best results are really empty here; the placeholders appear only in a
    // loaded repository.
    EXPECT_TRUE(gateway.bestResults().empty());
}

TEST_F(DataGatewayTest, ServerMessagesAreStoredOncePerTimestamp)
{
    TestDataGateway& gateway = openedGateway();
    // The return value tells whether the timestamp was already stored: false for a new one, true
    // for the repeated one, whose text is then replaced by "second".
    EXPECT_FALSE(gateway.storeServerMessage("2024-01-01", "first"));
    EXPECT_TRUE(gateway.storeServerMessage("2024-01-01", "second"));
    EXPECT_FALSE(gateway.storeServerMessage("2024-01-02", "other"));

    // The check reads the database through a connection of its own name, so the gateway's
    // connection is not replaced. The inner scope destroys the query and the database handle
    // first, because Qt requires that no handle still uses a connection when it is removed.
    const QString connection = QStringLiteral("server_messages_check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(m_dir.path() + "/results.sqlite");
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("SELECT message FROM ServerMessages WHERE message_timestamp = '2024-01-01'"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), QStringLiteral("second"));
    }
    QSqlDatabase::removeDatabase(connection);
}

TEST_F(DataGatewayTest, DescriptorsComeFromTheConfigurationFolderFirst)
{
    // The gateway is not opened, as loading descriptors needs no database.
    TestDataGateway gateway(&m_config);
    // The factory method differs from the compiled-in "ocl_hashminer", so the value returned shows
    // which of the two sources was read.
    writeFile(configFile("ocl_hashminer.json"),
              "{\"version\": 1, \"test_id\": \"ocl_hashminer\", \"factory_method\": \"from_config_folder\"}");
    zo::ScopedLogCapture capture;
    EXPECT_EQ(gateway.loadDescriptor("ocl_hashminer").factoryMethod(), "from_config_folder");
    EXPECT_TRUE(capture.sink().lines().empty());

    // Not in the folder: one severity-2 line, then the compiled-in descriptor.
    const tfw::Descriptor selfcheck = gateway.loadDescriptor("ocl_selfcheck");
    EXPECT_EQ(selfcheck.testId(), "ocl_selfcheck");
    EXPECT_EQ(selfcheck.factoryMethod(), "ocl_selfcheck");
    const std::vector<zo::log::Message> messages = capture.sink().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].severity(), 2);
    EXPECT_EQ(messages[0].full(), "Could not load descriptor \"" + m_config.configPath() +
                                      "/ocl_selfcheck.json\" trying from resource.");
}

TEST_F(DataGatewayTest, MissingAndUnreadableDescriptors)
{
    TestDataGateway gateway(&m_config);
    zo::ScopedLogCapture capture;
    // Neither in the folder nor compiled in: a text that names no resource.
    try {
        gateway.loadDescriptor("ocl_nowhere");
        ADD_FAILURE() << "no exception";
    } catch (const BenchmarkException& e) {
        // The caller gets the general database message key, and the text gives the test id but no
        // path.
        EXPECT_EQ(e.messageKey(), MessageKeys::DatabaseError);
        EXPECT_STREQ(e.what(), "This build has no descriptor of the test \"ocl_nowhere\".");
    }
    // The fallback to the resources was logged before the exception, which accounts for the one
    // line.
    EXPECT_EQ(capture.sink().lines().size(), 1u);

    // Text that is not JSON: a default descriptor. A folder of the name is no
    // file: the compiled-in descriptor is used.
    writeFile(configFile("garbled.json"), "this is not json");
    // A file that exists but can't be parsed neither throws nor falls back to the resources; the
    // result equals a default-constructed descriptor.
    EXPECT_EQ(gateway.loadDescriptor("garbled"), tfw::Descriptor());
    // This creates a folder named like the descriptor file, so the path exists but can't be read
    // as a file.
    QDir().mkpath(configFile("ocl_hashminer.json"));
    EXPECT_EQ(gateway.loadDescriptor("ocl_hashminer").factoryMethod(), "ocl_hashminer");
}

TEST_F(DataGatewayTest, ATestIdCannotLeaveTheDescriptorFolder)
{
    TestDataGateway gateway(&m_config);
    // A readable descriptor is placed in the base folder, so following an id out of the
    // configuration folder could find something real to load.
    writeFile(m_dir.path() + "/outside.json", "{\"test_id\": \"outside\", \"factory_method\": \"x\"}");
    // The explicit length of 3 keeps the embedded null character; built from the literal alone,
    // the string would end after "a".
    const std::vector<std::string> ids = {"../outside", "sub/x", "..", ".", "", std::string("a\0b", 3)};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        try {
            gateway.loadDescriptor(id);
            ADD_FAILURE() << "no exception";
        } catch (const BenchmarkException& e) {
            EXPECT_EQ(e.messageKey(), MessageKeys::DatabaseError);
            // The text tells a refused id from one that merely has no descriptor, which reports
            // the same message key.
            EXPECT_NE(std::string(e.what()).find("invalid test id"), std::string::npos);
        }
    }
}

TEST(CommunityDataGateway, ReadsTheCompiledInDescriptorsWithoutAFallback)
{
    CommunityApplicationConfig config;
    // ":" is the root of Qt's resource system, so the configuration folder is itself compiled in.
    // The first lookup succeeds and no fallback line is logged.
    ASSERT_EQ(config.configPath(), ":");
    TestDataGateway gateway(&config);
    zo::ScopedLogCapture capture;
    const tfw::Descriptor descriptor = gateway.loadDescriptor("ocl_hashminer");
    EXPECT_EQ(descriptor.testId(), "ocl_hashminer");
    EXPECT_EQ(descriptor.factoryMethod(), "ocl_hashminer");
    EXPECT_EQ(descriptor.dataPrefix(), "qx");
    EXPECT_TRUE(capture.sink().lines().empty());
}

// The networked configuration's descriptor folder lies among the
// compiled-in resources: neither a missing descriptor's text nor the log
// names one of them.
TEST(CommunityDataGateway, TheNetworkedConfigurationNamesNoResourceOfAMissingDescriptor)
{
    CommunityApplicationConfig networked;
    TestDataGateway gateway(&networked);
    zo::ScopedLogCapture capture;
    try {
        // The id is one of the compiled-in tests, yet this build carries no descriptor for it, so
        // being listed doesn't guarantee that a descriptor loads.
        gateway.loadDescriptor("cl_fluid_64k");
        ADD_FAILURE() << "no exception";
    } catch (const BenchmarkException& e) {
        EXPECT_STREQ(e.what(), "This build has no descriptor of the test \"cl_fluid_64k\".");
    }
    EXPECT_EQ(gateway.loadDescriptor("cl_fft").testId(), "cl_fft");
    // The capture spans both loads. Unlike the offline edition, which logs one line for a missing
    // descriptor, this configuration logs nothing even for the failed one.
    EXPECT_TRUE(capture.sink().lines().empty());
}

TEST_F(DataGatewayTest, TheOfflineEditionAlsoWritesEachGroupIntoTheSessionFolder)
{
    CorporateTestDataGateway gateway(&m_config);
    gateway.open();
    tfw::Session s = session(3000, "Device");
    gateway.insertSession(s);
    // The folder is asked for after the session has been inserted and before any result is stored.
    const QString folder = gateway.sessionFolder();
    EXPECT_TRUE(folder.startsWith(m_dir.path() + "/results/"));
    const tfw::ResultGroup stored = group({result("ocl_hashminer", "ocl_hashminer", tfw::OK, 2.0)});
    gateway.insertResult(s, stored);
    // An empty group must leave no trace: below, the folder still holds one file and the session
    // one result.
    gateway.insertResult(s, tfw::ResultGroup());

    QFile file(folder + "/ocl_hashminer.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds exactly the group's own JSON text, so a change to that format changes the
    // session files as well.
    EXPECT_EQ(file.readAll().toStdString(), stored.toJsonString(false));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(gateway.sessionResults(3000).size(), 1u);
}
