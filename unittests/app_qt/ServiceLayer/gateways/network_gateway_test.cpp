// The result-service gateway against the local result-service client (its
// settings file, accounts and fault switches) and the real loopback data
// server, serving the built data folder and small folders made per test.

#include <qcltest/app_test_support.h>
#include <qcltest/syncdir_support.h>

#include "Common/BenchmarkException.h"
#include "ServiceLayer/editions/CommunityApplicationConfig.h"
#include "ServiceLayer/gateways/CommunityNetworkGateway.h"

#include <dataserver/data_server.h>
#include <sysinf/properties.h>
#include <wirebox/services.h>
#include <zo/json.h>
#include <zo/log.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Drives the network gateway through a program start and checks the dialogs, outputs, log lines
// and files that result. A test writes the client's settings file, optionally sets faults, and
// calls initialize, which connects, sends the device store, and tries the synchronisation sources
// in order. Downloads and the remembered user name depend on the synchronisation object that this
// last step creates, so they are tested after initialize. The client is one shared instance, so
// the fixture resets it around each test. Failures are compared as "dialog key: text" strings made
// by failureOf.
const std::set<std::string> kBaseTags = {"dxt1", "dxt5", "es2_etc1"};

// The box of a start that no source serves and no earlier synchronisation
// carries.
const char* const kNoSourceNoData =
    "SyncErrorDialog: All sync hosts failed. Check the network connection, or "
    "start the data server, then start the program again.";

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string. Binary mode keeps the bytes unchanged
    // for the comparisons with served files.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    // The parent folders are created first, because an output stream does not create them. The
    // stream closes on return, so the text is on disk before the caller goes on.
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The bytes a check of an empty folder reports for a manifest and a set of
// accepted tags.
int64_t transferBytes(const std::string& manifestPath, const std::set<std::string>& tags)
{
    zo::JsonValue manifest;
    EXPECT_TRUE(manifest.fromString(readFile(manifestPath)));
    const zo::JsonValue& files = manifest["files"]["required"];
    int64_t total = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string tag = files[i]["properties"].string();
        // Files without a tag count for every machine. The tag string is looked up as a whole, so
        // a combined tag such as "es3,es31" would count only if the set held exactly that text.
        if (!tag.empty() && !tags.count(tag))
            continue;
        // A compressed size of at least 1 is what gets transferred; a missing or zero one falls
        // back to the plain size. With size 100, a zsize of 40 adds 40 and a zsize of 0 adds 100.
        const double zsize = files[i]["zsize"].numberD(-1);
        total += static_cast<int64_t>(zsize >= 1 ? zsize : files[i]["size"].number());
    }
    return total;
}

// The "last_update" of the built data folder's manifest.
std::string manifestLastUpdate()
{
    zo::JsonValue manifest;
    EXPECT_TRUE(manifest.fromString(readFile(std::string(QCL_DATAFOLDER_DIR) + "/manifest.json")));
    return manifest["last_update"].string();
}

// A collected store as the gateway receives it (never empty: the
// collection always writes the identity keys).
sysinf::Properties deviceStore()
{
    sysinf::Properties store;
    store.setString("device/name", "Test box");
    store.setString("appinfo/locale", "en_GB");
    return store;
}

// What initialize hands back.
struct Outputs {
    // The starting values are markers. A test that finds "caller message" or -1 afterwards knows
    // that initialize left that output alone, which an empty string or 0 could not show.
    std::string message = "caller message";
    std::string messageTimestamp = "caller stamp";
    std::string deviceInfoMessage = "caller device message";
    std::string deviceInfoMessageStamp = "caller device stamp";
    qint64 bytes = -1;
};

// The key and text of the BenchmarkException that the call throws.
std::string failureOf(const std::function<void()>& call)
{
    // Returns text in each case, so one string comparison checks the dialog key, the message and
    // the fact that something was thrown. A call that succeeds gives "no exception", which then
    // shows up in the failed comparison.
    try {
        call();
    } catch (const BenchmarkException& e) {
        return e.messageKey() + ": " + e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no exception";
}

// The data server is started once per suite, while config, folders and gateway are new for each
// test. The suites derived from this fixture inherit the static set-up, so each starts and stops a
// server of its own; suites run one after another, so the shared pointer holds one server at a
// time.
class NetworkGatewayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dataserver::DataServer::Options options;
        options.root = QCL_DATAFOLDER_DIR;
        s_server = new dataserver::DataServer(options);
        s_server->start();
    }
    static void TearDownTestSuite()
    {
        s_server->stop();
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        // The client is a single instance for the process, so state and faults left by an earlier
        // test would otherwise reach this one.
        wirebox::Services::instance().reset();
        wirebox::Services::instance().setFaults(wirebox::Faults());
        m_config.reset(new CommunityApplicationConfig);
        // The program's start-up creates the application data folder.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(m_config->appDataPath())));
        m_gateway = newGateway();
    }
    void TearDown() override
    {
        // The gateway is destroyed before the client underneath it is reset.
        m_gateway.reset();
        wirebox::Services::instance().reset();
    }

    std::unique_ptr<CommunityNetworkGateway> newGateway()
    {
        auto gateway = std::make_unique<CommunityNetworkGateway>(m_config.get());
        // Each gateway made here appends its steps to the same m_steps. A test that starts a
        // second gateway therefore checks the steps before that, or it would find those of both
        // starts. The lambda captures the fixture, which outlives the gateways because they are
        // members or locals of the test body.
        QObject::connect(gateway.get(), &NetworkGateway::updateInitMessage,
                         [this](std::string message) { m_steps.push_back(message); });
        return gateway;
    }

    // Built on demand, since the address is known only once the suite's server has started.
    static std::string manifestUrl() { return s_server->baseUrl() + "/manifest.json"; }

    // The client's settings file: server message and synchronisation sources.
    void serverSettings(const std::vector<std::string>& sources, const std::string& message = "",
                        const std::string& timestamp = "")
    {
        zo::JsonValue settings;
        settings["message"] = message;
        settings["message_timestamp"] = timestamp;
        // Makes the value an array up front, so a call without sources still writes an empty list
        // instead of leaving the entry undefined.
        settings["sync_urls"].resize(0);
        for (const std::string& source : sources)
            settings["sync_urls"].push_back(source);
        // The file has to be written before initialize is called. Tests rewrite it between two
        // starts to give the second gateway other sources or messages.
        writeFile(m_config->appDataPath() + "/wirebox.json", settings.toString(true));
    }

    // The outputs are passed by reference, so an exception leaves out with whatever had been
    // assigned by then. Without a gateway argument the fixture's own is used.
    void initialize(sysinf::Properties& store, Outputs& out, CommunityNetworkGateway* gateway = nullptr)
    {
        (gateway ? gateway : m_gateway.get())
            ->initialize(store, out.message, out.messageTimestamp, out.deviceInfoMessage,
                         out.deviceInfoMessageStamp, out.bytes);
    }

    // Remembers a user as an earlier run of the program would have.
    void rememberUser(const std::string& name)
    {
        wirebox::Services& client = wirebox::Services::instance();
        client.initialize(m_config->appDataPath(), m_config->appDataPath(), wirebox::Proxy());
        ASSERT_FALSE(
            client.registerUser(name + "@example.org", wirebox::Credentials(name, "pw-" + name)).error());
        ASSERT_FALSE(client.login(wirebox::Credentials(name, "pw-" + name)).error());
        // Ends the client's session in memory, while the remembered user stays in the data folder
        // for the next start.
        client.reset();
    }

    // The gateway holds no synchronisation object: no remembered user shows,
    // progress leaves the caller's values, a download is refused.
    void expectNoSynchronisationObject()
    {
        // Says most after rememberUser: the name is on disk, so an empty answer shows that it is
        // withheld until the synchronisation object exists.
        EXPECT_EQ(m_gateway->storedUserName(), "");
        // Values that a real progress report is unlikely to give, so an overwritten output shows.
        float progress = 0.25f;
        qint64 needed = 7, written = 9;
        m_gateway->synchronizationProgress(progress, needed, written);
        EXPECT_EQ(progress, 0.25f);
        EXPECT_EQ(needed, 7);
        EXPECT_EQ(written, 9);
        // Cancelling with nothing to cancel must not throw; the refusal is expected from the
        // download call that follows.
        m_gateway->cancelSynchronization();
        EXPECT_EQ(failureOf([this] { m_gateway->synchronize(); }), "SyncErrorDialog: No syncdir instance.");
    }

    static std::vector<std::string> synchronizationLines(zo::ScopedLogCapture& capture)
    {
        std::vector<std::string> lines;
        // The test is for the start of the line. "Synchroniz" covers both "Synchronizing from:
        // ..." and "Synchronization failed", in the order they were logged, so the result shows
        // which sources were tried and which of them failed.
        for (const std::string& line : capture.sink().lines())
            if (line.rfind("Synchroniz", 0) == 0)
                lines.push_back(line);
        return lines;
    }

    static dataserver::DataServer* s_server;
    apptest::StandardFolders m_folders;
    std::unique_ptr<CommunityApplicationConfig> m_config;
    std::unique_ptr<CommunityNetworkGateway> m_gateway;
    std::vector<std::string> m_steps;
};

dataserver::DataServer* NetworkGatewayTest::s_server = nullptr;

TEST_F(NetworkGatewayTest, BeforeTheSourceLoopThereIsNoSynchronisationObject)
{
    rememberUser("ada");
    expectNoSynchronisationObject();
    // The connection state is already true for a gateway that was never initialised, so it does
    // not tell whether a start has succeeded.
    EXPECT_TRUE(m_gateway->isConnected());
    // Nobody can be logged in before the client was obtained.
    EXPECT_NO_THROW(m_gateway->logout());
}

// One way for the handshake to fail. With notInitialized set, the failure comes from the client
// itself and carries -1, whatever code says.
struct HandshakeCase {
    int code;
    bool notInitialized;
    const char* failure;
};

class HandshakeFailure : public NetworkGatewayTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(HandshakeFailure, MapsToItsDialogAndSendsNothing)
{
    rememberUser("ada");
    serverSettings({manifestUrl()});
    wirebox::Faults faults;
    faults.handshakeCode = GetParam().code;
    faults.notInitialized = GetParam().notInitialized;
    faults.deviceInfoCode = 9; // would show if the device information were sent
    wirebox::Services::instance().setFaults(faults);

    sysinf::Properties store = deviceStore();
    // Had the store been merged or read back, this text would replace the caller's device message,
    // which is checked to be untouched below.
    store.setString("message", "from the store");
    Outputs out;
    EXPECT_EQ(failureOf([&] { initialize(store, out); }), GetParam().failure);
    // The start stops in its first step: the checksum step is never announced and no source is
    // tried.
    EXPECT_EQ(m_steps, std::vector<std::string>{"ConnectingToServer"});
    EXPECT_EQ(out.deviceInfoMessage, "caller device message");
    EXPECT_EQ(out.bytes, -1);
    expectNoSynchronisationObject();
}

// The handshake code is compared as a number, not as bits: 3 contains the bit of 2 but still gives
// NetworkError, and only 2 itself leads to OutdatedDialog. The status codes of the account calls,
// tested further down, are bit sets.
INSTANTIATE_TEST_SUITE_P(
    Codes, HandshakeFailure,
    ::testing::Values(HandshakeCase{2, false, "OutdatedDialog: Client version is outdated (2)"},
                      HandshakeCase{7, false, "NetworkError: Handshake refused (7)"},
                      HandshakeCase{3, false, "NetworkError: Handshake refused (3)"},
                      HandshakeCase{0, true, "NetworkError: Service client is not initialized (-1)"}));

TEST_F(NetworkGatewayTest, RefusedDeviceInformationIsANetworkError)
{
    serverSettings({manifestUrl()});
    wirebox::Faults faults;
    faults.deviceInfoCode = 9;
    wirebox::Services::instance().setFaults(faults);
    sysinf::Properties store = deviceStore();
    Outputs out;
    // The handshake succeeds here and the next exchange fails, still within the first step, so the
    // step list is the same as after a refused handshake.
    EXPECT_EQ(failureOf([&] { initialize(store, out); }), "NetworkError: Device information refused (9)");
    EXPECT_EQ(m_steps, std::vector<std::string>{"ConnectingToServer"});
    expectNoSynchronisationObject();
}

TEST_F(NetworkGatewayTest, MessagesAndTheMergedReply)
{
    serverSettings({manifestUrl()}, "Welcome back", "1700000000");
    sysinf::Properties store = deviceStore();
    // The server message comes from the settings file, the device message from the store's
    // "message" key. The timestamp keys are spelled differently: "message_timestamp" in the
    // settings, "message-timestamp" in the store.
    store.setString("message", "Driver notice");
    store.setString("message-timestamp", "42");
    Outputs out;
    initialize(store, out);
    EXPECT_EQ(out.message, "Welcome back");
    EXPECT_EQ(out.messageTimestamp, "1700000000");
    EXPECT_EQ(out.deviceInfoMessage, "Driver notice");
    EXPECT_EQ(out.deviceInfoMessageStamp, "42");
    // The reply stays merged in the caller's store.
    EXPECT_EQ(store.getString("message", ""), "Driver notice");
    EXPECT_EQ(store.getString("device/name", ""), "Test box");
    EXPECT_EQ(m_steps, (std::vector<std::string>{"ConnectingToServer", "SyncronizingChecksum"}));

    // A reply without "message" leaves the caller's values.
    sysinf::Properties plain = deviceStore();
    Outputs kept;
    // A second start in the same test needs a gateway of its own. The settings file is unchanged,
    // so the server message arrives again although the reply has none for the device.
    initialize(plain, kept, newGateway().get());
    EXPECT_EQ(kept.deviceInfoMessage, "caller device message");
    EXPECT_EQ(kept.deviceInfoMessageStamp, "caller device stamp");
    EXPECT_EQ(kept.message, "Welcome back");
}

// Both messages leave the gateway within their byte bound, the mark
// included, cut before a character and never inside one.
TEST_F(NetworkGatewayTest, MessagesOverTheirBoundAreCutWithAMark)
{
    const std::size_t bound = CommunityNetworkGateway::kMaxServerMessageBytes;
    const std::string mark = CommunityNetworkGateway::kServerMessageCutMark;
    // The mark counts towards the bound, so a cut message keeps at most bound minus mark bytes of
    // its own text.
    const std::size_t kept = bound - mark.size();
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    struct Case {
        const char* what;
        std::string message;
        std::string expected;
    };
    // With K for kept: at bound + 1 bytes the result is K letters plus the mark, exactly the
    // bound. A euro sign starting at byte K - 1 would run to K + 1, across the cut, so it is
    // dropped and the result is one byte short of the bound. One starting at K - 3 ends at the cut
    // and stays. The 32 letters of padding push both texts over the bound, which holds as long as
    // the mark is shorter than that.
    const std::vector<Case> cases = {
        {"at the bound", std::string(bound, 'a'), std::string(bound, 'a')},
        {"one byte over", std::string(bound + 1, 'b'), std::string(kept, 'b') + mark},
        {"a character across the cut", std::string(kept - 1, 'c') + euro + std::string(32, 'c'),
         std::string(kept - 1, 'c') + mark},
        {"a character ending at the cut", std::string(kept - 3, 'd') + euro + std::string(32, 'd'),
         std::string(kept - 3, 'd') + euro + mark},
    };
    for (const Case& c : cases) {
        serverSettings({manifestUrl()}, c.message, "7");
        sysinf::Properties store = deviceStore();
        // The same text goes through both channels, so the server message and the device message
        // are held to one rule.
        store.setString("message", c.message);
        store.setString("message-timestamp", "8");
        Outputs out;
        initialize(store, out, newGateway().get());
        EXPECT_EQ(out.message, c.expected) << c.what;
        EXPECT_EQ(out.deviceInfoMessage, c.expected) << c.what;
        EXPECT_LE(out.message.size(), bound) << c.what;
    }
}

TEST_F(NetworkGatewayTest, FailingSourceIsSkippedForTheNextOne)
{
    // The first address reaches the running server but names a file it does not have, so the
    // source fails by its answer and not by a refused connection.
    serverSettings({s_server->baseUrl() + "/missing/manifest.json", manifestUrl()});
    zo::ScopedLogCapture capture;
    sysinf::Properties store = deviceStore();
    Outputs out;
    initialize(store, out);
    // Each source tried is named, so a log of a failed start tells which.
    EXPECT_EQ(
        synchronizationLines(capture),
        (std::vector<std::string>{"Synchronizing from: " + s_server->baseUrl() + "/missing/manifest.json",
                                  "Synchronization failed", "Synchronizing from: " + manifestUrl()}));
    // The store has no OpenGL version, so only the base tags are accepted, and the size is that of
    // the second source's manifest.
    EXPECT_EQ(out.bytes, transferBytes(std::string(QCL_DATAFOLDER_DIR) + "/manifest.json", kBaseTags));
    EXPECT_GT(out.bytes, 0);
}

TEST_F(NetworkGatewayTest, NoWorkingSource)
{
    // With an empty source list nothing is tried: no "Synchronizing from" line appears, although
    // the checksum step is still announced. The second half has one source that fails and must end
    // in the same box.
    serverSettings({});
    zo::ScopedLogCapture capture;
    sysinf::Properties store = deviceStore();
    Outputs out;
    EXPECT_EQ(failureOf([&] { initialize(store, out); }), kNoSourceNoData);
    EXPECT_EQ(m_steps, (std::vector<std::string>{"ConnectingToServer", "SyncronizingChecksum"}));
    EXPECT_TRUE(synchronizationLines(capture).empty());
    EXPECT_TRUE(capture.sink().contains("No data to start with: No complete synchronization is kept."));

    serverSettings({s_server->baseUrl() + "/missing/manifest.json"});
    EXPECT_EQ(failureOf([&] { initialize(store, out, newGateway().get()); }), kNoSourceNoData);
}

// After a complete synchronisation the program starts without its data
// server, once told so, against the manifest kept beside the folder; a
// folder that no longer matches it ends the start with the box.
TEST_F(NetworkGatewayTest, StartsWithTheDataItHasWhenTheDataServerIsGone)
{
    rememberUser("ada");
    dataserver::DataServer::Options options;
    options.root = QCL_DATAFOLDER_DIR;
    // A server of its own, because the test stops it and the suite's shared one has to keep
    // running for the other tests.
    dataserver::DataServer own(options);
    own.start();
    serverSettings({own.baseUrl() + "/manifest.json"});
    sysinf::Properties store = deviceStore();
    Outputs first;
    initialize(store, first);
    ASSERT_GT(first.bytes, 0);
    m_gateway->synchronize();
    // The manifest lies beside the synchronised folder, not inside it, and is a byte-for-byte copy
    // of the served one. Its modification time is what a later start reports as the time of
    // completion.
    const std::string kept = m_config->synchronizationPath() + ".manifest";
    EXPECT_EQ(readFile(kept), readFile(std::string(QCL_DATAFOLDER_DIR) + "/manifest.json"));
    own.stop();
    // As if the synchronisation had completed at 2026-03-04T05:06:07Z.
    const struct timespec completed[2] = {{1772600767, 0}, {1772600767, 0}};
    // The second element of the array is the modification time. 1772600767 seconds are 2026-03-04
    // 00:00:00 UTC (1772582400) plus 18367, which is 5 h 6 min 7 s.
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, kept.c_str(), completed, 0));

    int notices = 0;
    std::string keptAt;
    std::unique_ptr<CommunityNetworkGateway> offline = newGateway();
    QObject::connect(offline.get(), &NetworkGateway::dataNotUpdated, [&](const std::string& time) {
        ++notices;
        keptAt = time;
    });
    // Opened after the first synchronisation, so the lines checked below come from the starts
    // without the server.
    zo::ScopedLogCapture capture;
    sysinf::Properties again = deviceStore();
    Outputs second;
    initialize(again, second, offline.get());
    // The folder matches the kept manifest, so nothing is left to download and the start succeeds.
    EXPECT_EQ(second.bytes, 0);
    EXPECT_EQ(notices, 1);
    // The notice carries the time too, for the user's box.
    EXPECT_EQ(keptAt, "2026-03-04T05:06:07Z");
    EXPECT_EQ(synchronizationLines(capture),
              (std::vector<std::string>{"Synchronizing from: " + own.baseUrl() + "/manifest.json",
                                        "Synchronization failed"}));
    // The time is when this synchronisation completed (the kept manifest was
    // written), not when the server built the folder.
    EXPECT_TRUE(capture.sink().contains(
        "Working with the data of the last complete synchronization (2026-03-04T05:06:07Z)"));
    EXPECT_FALSE(capture.sink().contains(manifestLastUpdate()));
    EXPECT_EQ(offline->storedUserName(), "ada");
    // Unlike after a failed start, a synchronisation object exists here, so the user name is
    // shown. It has no source, hence a different refusal from "No syncdir instance."
    EXPECT_EQ(failureOf([&] { offline->synchronize(); }),
              "SyncErrorDialog: Nothing can be downloaded without a source.");

    // A file changed since: the data cannot be trusted without the server.
    const std::string file = m_config->synchronizationPath() + "/compare/top-results.sqlite";
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(file)));
    writeFile(file, "changed");
    // The counter is shared with the second gateway's handler. Zeroed here, it shows that the
    // damaged start sends no notice before it fails.
    notices = 0;
    std::unique_ptr<CommunityNetworkGateway> damaged = newGateway();
    QObject::connect(damaged.get(), &NetworkGateway::dataNotUpdated,
                     [&notices](const std::string&) { ++notices; });
    Outputs third;
    EXPECT_EQ(failureOf([&] { initialize(again, third, damaged.get()); }),
              "SyncErrorDialog: All sync hosts failed. The data folder no longer matches its last complete "
              "synchronization: 1 file differs (compare/top-results.sqlite). A start with the data server "
              "answering repairs them: check the network connection, or start the data server, then start "
              "the program again.");
    EXPECT_EQ(notices, 0);
    EXPECT_TRUE(
        capture.sink().contains("The data folder no longer matches its last complete synchronization: "
                                "1 file differs (compare/top-results.sqlite)"));

    // More files than are named: the first few, and how many in all.
    const std::vector<std::string> more = {"data/qx/media/desktop/bitcoin/bitcoin_frame.png",
                                           "data/qx/media/desktop/diag/logo_frame.png",
                                           "compare/top-results.sqlite"};
    // The last name in the list was already changed above, so this adds two damaged files to one
    // and the refusal has to speak of 3, not 4.
    for (const std::string& name : more) {
        ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(m_config->synchronizationPath() + "/" + name)))
            << name;
        writeFile(m_config->synchronizationPath() + "/" + name, "changed");
    }
    std::unique_ptr<CommunityNetworkGateway> worse = newGateway();
    Outputs fourth;
    const std::string refusal = failureOf([&] { initialize(again, fourth, worse.get()); });
    // The names are searched one by one, so the test does not depend on the order in which the
    // refusal lists them.
    EXPECT_NE(refusal.find(": 3 files differ ("), std::string::npos) << refusal;
    for (const std::string& name : more)
        EXPECT_NE(refusal.find(name), std::string::npos) << refusal;
}

TEST_F(NetworkGatewayTest, SourceThatIsNotHttpEndsTheSearch)
{
    rememberUser("ada");
    // The second source works and would be used after an ordinary failure. The foreign scheme ends
    // the search instead, so the log shows one attempt and no "Synchronization failed" line.
    serverSettings({"ftp://127.0.0.1/manifest.json", manifestUrl()});
    zo::ScopedLogCapture capture;
    sysinf::Properties store = deviceStore();
    Outputs out;
    EXPECT_EQ(failureOf([&] { initialize(store, out); }), "SyncErrorDialog: Cannot create syncdir.");
    EXPECT_EQ(synchronizationLines(capture),
              std::vector<std::string>{"Synchronizing from: ftp://127.0.0.1/manifest.json"});
    expectNoSynchronisationObject();
}

// A folder whose manifest gives every texture variant a file of its own
// size, so the bytes to download tell which variants were asked for.
class TextureTags : public NetworkGatewayTest,
                    public ::testing::WithParamInterface<std::pair<const char*, int64_t>> {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since it resets the client and creates the gateway that
        // the test uses.
        NetworkGatewayTest::SetUp();
        // Each size is a power of two, so the sum of bytes is a bit mask of the variants asked
        // for: 63 can only be the first six. "astc" (256) and the combined "es3,es31" (512) appear
        // in no expected sum. A machine that accepts both es3 and es31 still expects 255, so the
        // combined tag is not split at its comma.
        const std::vector<std::pair<std::string, int64_t>> entries = {
            {"", 1},          {"dxt1", 2},  {"dxt5", 4},        {"es2_etc1", 8}, {"es3", 16},
            {"es3_dxt1", 32}, {"es31", 64}, {"es31_dxt1", 128}, {"astc", 256},   {"es3,es31", 512}};
        std::vector<synctest::Entry> files;
        for (size_t i = 0; i < entries.size(); ++i)
            files.emplace_back("textures/file" + std::to_string(i) + ".bin",
                               std::string(static_cast<size_t>(entries[i].second), 'x'), false,
                               entries[i].first);
        m_folder = std::make_unique<synctest::Published>();
        m_folder->publish(files, "manifest.json");
    }
    void TearDown() override
    {
        // The published folder is released before the base fixture destroys the gateway and resets
        // the client.
        m_folder.reset();
        NetworkGatewayTest::TearDown();
    }

    std::unique_ptr<synctest::Published> m_folder;
};

// The versions sit on both sides of the two steps: 4.0 gives 15 and 4.1 gives 63, 4.2 gives 63 and
// 4.3 gives 255. Text after the number, such as "Mesa 22.3.6", must not change the result.
TEST_P(TextureTags, FollowTheOpenGLVersion)
{
    serverSettings({m_folder->url("manifest.json")});
    sysinf::Properties store = deviceStore();
    // An empty parameter leaves the key out of the store, which has to act like an old version.
    if (*GetParam().first)
        store.setString("api/gl/features/GL_VERSION", GetParam().first);
    Outputs out;
    initialize(store, out);
    EXPECT_EQ(out.bytes, GetParam().second);
}

// 1 + dxt1, dxt5, es2_etc1 = 15; + es3, es3_dxt1 = 63; + es31, es31_dxt1 = 255.
INSTANTIATE_TEST_SUITE_P(
    GLVersions, TextureTags,
    ::testing::Values(std::make_pair("", int64_t{15}), std::make_pair("3.3", int64_t{15}),
                      std::make_pair("4.0.0 Mesa", int64_t{15}), std::make_pair("4.1", int64_t{63}),
                      std::make_pair("4.2.0 Mesa 22.3.6", int64_t{63}), std::make_pair("4.3", int64_t{255}),
                      std::make_pair("4.5.0 NVIDIA 353.62", int64_t{255})));

TEST_F(NetworkGatewayTest, SynchronisesTheDataFolderOnce)
{
    serverSettings({manifestUrl()});
    sysinf::Properties store = deviceStore();
    Outputs out;
    initialize(store, out);
    const std::string manifest = std::string(QCL_DATAFOLDER_DIR) + "/manifest.json";
    EXPECT_EQ(out.bytes, transferBytes(manifest, kBaseTags));
    // With nothing to transfer, the progress checks below would hold without a download.
    ASSERT_GT(out.bytes, 0);

    m_gateway->synchronize();
    float progress = 0;
    qint64 needed = 0, written = 0;
    m_gateway->synchronizationProgress(progress, needed, written);
    EXPECT_EQ(progress, 1.0f);
    // The bytes announced by initialize are the ones the download needs and writes, so the figure
    // shown before the download can be compared with its progress.
    EXPECT_EQ(needed, out.bytes);
    EXPECT_EQ(written, out.bytes);

    // Every file of the manifest is in the synchronised folder, as served.
    zo::JsonValue list;
    ASSERT_TRUE(list.fromString(readFile(manifest)));
    const zo::JsonValue& files = list["files"]["required"];
    // Guards the loop below, which would pass without a single comparison on an empty manifest.
    ASSERT_GT(files.size(), 0u);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = files[i]["path"].string();
        // The server keeps its files under content/, while the synchronised folder has them
        // directly at the manifest's path.
        EXPECT_EQ(readFile(m_config->synchronizationPath() + "/" + path),
                  readFile(std::string(QCL_DATAFOLDER_DIR) + "/content/" + path))
            << path;
    }
    EXPECT_EQ(m_config->dataPath(), m_config->synchronizationPath() + "/data");

    // The next start finds nothing to download.
    std::unique_ptr<CommunityNetworkGateway> restarted = newGateway();
    sysinf::Properties again = deviceStore();
    Outputs second;
    initialize(again, second, restarted.get());
    EXPECT_EQ(second.bytes, 0);
}

TEST_F(NetworkGatewayTest, CancelledDownloadIsASynchronisationError)
{
    serverSettings({manifestUrl()});
    sysinf::Properties store = deviceStore();
    Outputs out;
    initialize(store, out);
    ASSERT_GT(out.bytes, 0);
    m_gateway->cancelSynchronization(); // the request sticks to this download
    const std::string failure = failureOf([this] { m_gateway->synchronize(); });
    // The key is fixed and the text is merely required to be non-empty, so the wording of a
    // cancelled download may change without breaking the test.
    EXPECT_EQ(failure.rfind("SyncErrorDialog: ", 0), 0u) << failure;
    EXPECT_GT(failure.size(), std::string("SyncErrorDialog: ").size());
}

TEST_F(NetworkGatewayTest, AccountsThroughTheClient)
{
    serverSettings({manifestUrl()});
    sysinf::Properties store = deviceStore();
    Outputs out;
    initialize(store, out);
    EXPECT_EQ(m_gateway->storedUserName(), "");

    // Signing up does not log the user in; the name is expected to show after the separate login
    // call.
    m_gateway->registerUser("grace@example.org", "grace", "hopper-1906");
    // "Grace" collides with "grace", so names are compared without regard to case. The e-mail
    // address is taken too: the status is 12, which is 4 plus 8, and of the two dialogs the one
    // for the user name wins.
    EXPECT_EQ(failureOf([this] { m_gateway->registerUser("grace@example.org", "Grace", "x"); }),
              "UsernameTakenDialog: Sign-up refused (12)");
    EXPECT_EQ(failureOf([this] { m_gateway->registerUser("other@example.org", "other", ""); }),
              "InvalidCredentials: Sign-up refused (1)");
    EXPECT_EQ(failureOf([this] { m_gateway->login("grace", "wrong"); }),
              "InvalidCredentials: Invalid user name or password (1)");
    m_gateway->login("grace", "hopper-1906");
    EXPECT_EQ(m_gateway->storedUserName(), "grace");

    // The next start remembers the user once its sources are reached.
    wirebox::Services::instance().reset();
    std::unique_ptr<CommunityNetworkGateway> restarted = newGateway();
    // The name is on disk, but a gateway that has not been initialised has no synchronisation
    // object and so reports none.
    EXPECT_EQ(restarted->storedUserName(), "");
    Outputs again;
    initialize(store, again, restarted.get());
    EXPECT_EQ(restarted->storedUserName(), "grace");
    restarted->logout();
    EXPECT_EQ(restarted->storedUserName(), "");
}

// One status code and the dialogs expected from it. They differ between the two calls because the
// sign-up dialogs for a taken name or address do not apply to a log-in.
struct StatusCase {
    int code;
    const char* signUp;
    const char* logIn;
};

class StatusBits : public NetworkGatewayTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusBits, ChooseTheDialog)
{
    serverSettings({manifestUrl()});
    sysinf::Properties store = deviceStore();
    Outputs out;
    // The start has to succeed before the faults are set. The fresh Faults object changes the
    // three account codes alone.
    initialize(store, out);
    wirebox::Faults faults;
    faults.registerCode = GetParam().code;
    faults.loginCode = GetParam().code;
    faults.logoutCode = GetParam().code;
    wirebox::Services::instance().setFaults(faults);
    // The code appears in decimal in the message: 0x8 | 0x10 | 0x1 reads " (25)".
    const std::string suffix = " (" + std::to_string(GetParam().code) + ")";
    EXPECT_EQ(failureOf([this] { m_gateway->registerUser("a@example.org", "a", "b"); }),
              std::string(GetParam().signUp) + ": Sign-up refused" + suffix);
    EXPECT_EQ(failureOf([this] { m_gateway->login("a", "b"); }),
              std::string(GetParam().logIn) + ": Log-in refused" + suffix);
    // A refused log-out is a NetworkError for each code in the table, even where the bits choose
    // another dialog at sign-up and log-in.
    EXPECT_EQ(failureOf([this] { m_gateway->logout(); }), "NetworkError: Log-out refused" + suffix);
}

// At sign-up the first set bit in the order 0x4, 0x8, 0x10, 0x1 picks the dialog: 25 has 0x8, 0x10
// and 0x1 and gives EmailTakenDialog, 17 has 0x10 and 0x1 and gives InvalidEmailDialog. At log-in
// only 0x1 matters, so 12 is a NetworkError there and 5 is InvalidCredentials. Codes without a
// known bit, 2 and 32, end as NetworkError in both calls.
INSTANTIATE_TEST_SUITE_P(Bits, StatusBits,
                         ::testing::Values(StatusCase{0x4 | 0x8, "UsernameTakenDialog", "NetworkError"},
                                           StatusCase{0x8 | 0x10 | 0x1, "EmailTakenDialog",
                                                      "InvalidCredentials"},
                                           StatusCase{0x10 | 0x1, "InvalidEmailDialog", "InvalidCredentials"},
                                           StatusCase{0x1, "InvalidCredentials", "InvalidCredentials"},
                                           StatusCase{0x1 | 0x4, "UsernameTakenDialog", "InvalidCredentials"},
                                           StatusCase{0x2, "NetworkError", "NetworkError"},
                                           StatusCase{0x20, "NetworkError", "NetworkError"}));

TEST_F(NetworkGatewayTest, NoPasswordInFilesOrLog)
{
    // An unusual text, so a match in a file or log line can only come from this test.
    const std::string password = "Zq7-unique-Passw0rd";
    zo::ScopedLogCapture capture;
    // A small folder serves: the password could only reach what the program
    // writes (settings, accounts, the synchronised folder and its manifest),
    // whatever the data's size.
    synctest::Published folder;
    folder.publish({{"compare/results.txt", "results"}, {"media/a.bin", "abc"}}, "manifest.json");
    serverSettings({folder.url("manifest.json")});
    sysinf::Properties store = deviceStore();
    Outputs out;
    initialize(store, out);
    m_gateway->registerUser("lin@example.org", "lin", password);
    m_gateway->login("lin", password);
    // The failed log-in is part of the check: a refused password must not be written out either.
    // It contains the right one, so the log search at the end covers both.
    EXPECT_EQ(failureOf([&] { m_gateway->login("lin", password + "x"); }).rfind("InvalidCredentials", 0), 0u);
    m_gateway->synchronize();
    ASSERT_EQ(readFile(m_config->synchronizationPath() + "/media/a.bin"), "abc");

    int files = 0;
    // Hidden files and subfolders are included, and the walk starts at the root of the test's
    // folders, so settings, accounts and downloaded data are all read.
    QDirIterator it(QString::fromStdString(m_folders.root()), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::string path = it.next().toStdString();
        ++files;
        EXPECT_EQ(readFile(path).find(password), std::string::npos) << path;
        EXPECT_EQ(readFile(path).find(password + "x"), std::string::npos) << path;
    }
    EXPECT_GT(files, 3); // settings, accounts, user and the synchronised files
    // Shows that the capture did receive lines, without which the last check would prove nothing.
    EXPECT_FALSE(capture.sink().lines().empty());
    EXPECT_FALSE(capture.sink().containsPart(password));
}

} // namespace
