/*
 * Exercises the wirebox service client against a temporary folder: handshake settings, accounts
 * and log-in, file permissions, the test journal and switched faults. The client is one
 * process-wide object, so the fixture resets and initializes it around each test, and a restart in
 * mid-test shows what was kept on disk rather than in memory. Several tests read or rewrite the
 * client's JSON files directly to check or provoke its behaviour. Two scope guards change the
 * umask and the file size limit, which belong to the whole process, and put them back when they
 * end.
 */
#include <wirebox/services.h>

#include <zo/json.h>
#include <zo/log.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Returns an empty string when the file cannot be opened.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Permission bits of a path; -1 when it does not exist.
int modeOf(const std::string& path)
{
    // The mask keeps the permission bits together with set-uid, set-gid and sticky, and drops the
    // file type, so results compare directly with values such as 0600.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The names in a folder that start with the prefix.
std::vector<std::string> entriesStartingWith(const std::string& dir, const std::string& prefix)
{
    // Stays empty when the folder cannot be opened. The search below is anchored at position 0, so
    // a name that merely contains the prefix further on does not count.
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0)
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// A permissive umask for the scope, so that any file created without an
// explicit private mode is readable by everyone.
class PermissiveUmask {
public:
    // Setting the umask returns the previous one, which the destructor puts back.
    PermissiveUmask() : old_(::umask(0)) {}
    ~PermissiveUmask() { ::umask(old_); }

private:
    mode_t old_;
};

// Writes beyond a few bytes fail for the scope, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // lets the write fail with an error instead, so it has to be set before the limit.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        // Only the soft limit is lowered; an unprivileged process could not raise the hard limit
        // again in the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        // Restored after the limit, so the signal stays ignored for as long as the small limit
        // holds.
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_;
    void (*oldHandler_)(int);
};

// Each test gets an empty folder of its own, used for both folder arguments of the client.
class WireboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be a writable array: mkdtemp replaces the six X characters in place with the name
        // it made.
        char tmpl[] = "/tmp/wirebox_test_XXXXXX";
        dir_ = mkdtemp(tmpl);
        // The client object outlives each test, so state from the previous one is dropped before
        // it gets its new folder.
        services().reset();
        ASSERT_TRUE(services().initialize(dir_, dir_, wirebox::Proxy()).good());
    }
    void TearDown() override
    {
        // The client lets go of the folder before it is deleted. The quotes keep the path one word
        // for the shell.
        services().reset();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    static wirebox::Services& services() { return wirebox::Services::instance(); }
    // Fills the arguments the tests do not care about; only the three outputs and the status
    // matter to them.
    static wirebox::Status handshake(std::string& message, std::string& stamp,
                                     std::vector<std::string>& sources)
    {
        return services().handshake("linux", "quintor_cl", "1.0", "dev", "en", "s", "s", "b", message, stamp,
                                    sources);
    }
    // A new process: state forgotten, files kept.
    void restart()
    {
        services().reset();
        ASSERT_TRUE(services().initialize(dir_, dir_, wirebox::Proxy()).good());
    }
    std::string dir_;
};

TEST_F(WireboxTest, HandshakeAnswersFromTheSettingsFile)
{
    std::string message, stamp;
    std::vector<std::string> sources;
    ASSERT_TRUE(handshake(message, stamp, sources).good());
    ASSERT_EQ(1u, sources.size());
    // Without a settings file the handshake still succeeds and offers one source on the local
    // host.
    EXPECT_EQ(0u, sources[0].rfind("http://127.0.0.1:", 0));

    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next handshake. There is no restart in between: the running client has to pick the new file
    // up.
    std::ofstream(dir_ + "/wirebox.json")
        << R"({"message":"Hello","message_timestamp":"42","sync_urls":["http://a/m","http://b/m"]})";
    ASSERT_TRUE(handshake(message, stamp, sources).good());
    EXPECT_EQ("Hello", message);
    EXPECT_EQ("42", stamp);
    EXPECT_EQ((std::vector<std::string>{"http://a/m", "http://b/m"}), sources);
}

// A settings file over the bound is refused unread, with an error naming it,
// and replaced by the default settings; one at the bound is read.
TEST_F(WireboxTest, SettingsFileOverItsBoundIsRefused)
{
    const std::string path = dir_ + "/wirebox.json";
    const std::string head = R"({"message":"big","message_timestamp":"1","sync_urls":[],"pad":")";
    const std::string tail = "\"}";
    // Exactly at the bound, and one byte over it.
    for (const std::size_t size :
         {wirebox::Services::kMaxSettingsBytes, wirebox::Services::kMaxSettingsBytes + 1}) {
        // The filler makes up the difference, so that head, filler and tail together come to
        // exactly the wanted size and the text stays valid JSON.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << head << std::string(size - head.size() - tail.size(), 'x') << tail;
        // Starts before the restart, so the refusal is caught whether the client reads the file on
        // initializing or at the handshake.
        zo::ScopedLogCapture log;
        restart();
        std::string message, stamp;
        std::vector<std::string> sources;
        ASSERT_TRUE(handshake(message, stamp, sources).good());
        // The source count tells the outcomes apart: the file lists no sources, while the default
        // settings offer one.
        const bool over = size > wirebox::Services::kMaxSettingsBytes;
        EXPECT_EQ(message, over ? "" : "big") << size;
        EXPECT_EQ(sources.size(), over ? 1u : 0u) << size;
        EXPECT_EQ(log.sink().contains("Settings file larger than " +
                                      std::to_string(wirebox::Services::kMaxSettingsBytes) +
                                      " bytes, refused: " + path),
                  over)
            << size;
    }
}

TEST_F(WireboxTest, DeviceInformationIsEchoed)
{
    std::string reply;
    ASSERT_TRUE(services().getDeviceInfo(R"({"cpu/count":"8","device/name":"x"})", reply).good());
    EXPECT_EQ(R"({"cpu/count":"8","device/name":"x"})", reply);
    // The device information must be a JSON object; an array is refused although it is valid JSON.
    EXPECT_TRUE(services().getDeviceInfo("[1]", reply).error());
}

TEST_F(WireboxTest, AccountsKeepOnlySaltedHashesAndTheUserName)
{
    const std::string password = "s3cret-Passw0rd";
    ASSERT_TRUE(services().registerUser("ann@example.org", wirebox::Credentials("ann", password)).good());
    EXPECT_EQ(std::string::npos, readFile(dir_ + "/wirebox_accounts.json").find(password));

    // A wrong password and an unknown name give the same code, so the answer does not tell which
    // names exist.
    EXPECT_EQ(wirebox::Status::kInvalidCredentials,
              services().login(wirebox::Credentials("ann", "wrong")).code);
    EXPECT_EQ(wirebox::Status::kInvalidCredentials,
              services().login(wirebox::Credentials("bob", password)).code);
    // Failed log-ins must not leave a user name behind.
    EXPECT_EQ("", services().getStoredUserName());

    ASSERT_TRUE(services().login(wirebox::Credentials("ann", password)).good());
    // After this the name can only come from the user file; the log-out below is checked the same
    // way, so it has to clear the stored name as well.
    restart();
    EXPECT_EQ("ann", services().getStoredUserName());
    EXPECT_EQ(std::string::npos, readFile(dir_ + "/wirebox_user.json").find(password));

    ASSERT_TRUE(services().logout().good());
    restart();
    EXPECT_EQ("", services().getStoredUserName());
}

TEST_F(WireboxTest, AccountFilesAreOwnerOnlyFromTheirCreation)
{
    // With no umask to take bits away, 0700 and 0600 can only come from modes the client asks for
    // itself.
    PermissiveUmask umask0;
    // A folder that does not exist yet, so the client has to create it; the fixture's own folder
    // is already private through mkdtemp.
    const std::string data = dir_ + "/fresh";
    services().reset();
    ASSERT_TRUE(services().initialize(data, data, wirebox::Proxy()).good());
    EXPECT_EQ(0700, modeOf(data));

    ASSERT_TRUE(services().registerUser("ann@example.org", wirebox::Credentials("ann", "pw")).good());
    EXPECT_EQ(0600, modeOf(data + "/wirebox_accounts.json"));
    ASSERT_TRUE(services().login(wirebox::Credentials("ann", "pw")).good());
    EXPECT_EQ(0600, modeOf(data + "/wirebox_user.json"));

    // A write that fails part-way leaves neither a readable side file nor a
    // changed accounts file.
    const std::string before = readFile(data + "/wirebox_accounts.json");
    {
        // Sixteen bytes are too few for the accounts, so saving the second user breaks off. The
        // inner scope lifts the limit before the folder is inspected.
        FileSizeLimit limit(16);
        EXPECT_TRUE(services().registerUser("bob@example.org", wirebox::Credentials("bob", "pw")).error());
    }
    // The prefix matches the accounts file and any side file named after it. The mask 077 picks
    // the rights of group and others: 0600 gives 0, 0644 would give 044.
    for (const std::string& name : entriesStartingWith(data, "wirebox_accounts"))
        EXPECT_EQ(0, modeOf(data + "/" + name) & 077) << name;
    EXPECT_EQ(before, readFile(data + "/wirebox_accounts.json"));
}

TEST_F(WireboxTest, LogInAcceptsOnlyTheRoundCountTheClientWrites)
{
    ASSERT_TRUE(services().registerUser("ann@example.org", wirebox::Credentials("ann", "pw")).good());
    const std::string accountsPath = dir_ + "/wirebox_accounts.json";
    zo::JsonValue accounts;
    ASSERT_TRUE(accounts.fromString(readFile(accountsPath)));
    ASSERT_EQ(100000, accounts["users"][0]["iterations"].number()) << "the written round count";

    // The count is JSON text, so a case can also vary its type.
    struct Case {
        const char* iterations; // JSON text
        bool accepted;
    };
    // The first case shows that rewriting the file does not itself spoil the log-in. The others
    // sit where a loose check would slip: 99999 is one below, 4294967296 is 2^32 and becomes 0 in
    // 32 bits, 100000.5 truncates to the right count, and the quoted and bracketed ones hold it in
    // the wrong type.
    const Case cases[] = {
        {"100000", true},   {"-1", false},         {"0", false},        {"99999", false},
        {"1000001", false}, {"4294967296", false}, {"100000.5", false}, {"\"100000\"", false},
        {"null", false},    {"[100000]", false},
    };
    for (const Case& c : cases) {
        zo::JsonValue value;
        ASSERT_TRUE(value.fromString(c.iterations)) << c.iterations;
        accounts["users"][0]["iterations"] = value;
        // The file changes under the running client, so a log-in has to go by the stored count and
        // not by one remembered from the sign-up.
        std::ofstream(accountsPath, std::ios::trunc) << accounts.toString(true);
        EXPECT_EQ(c.accepted, services().login(wirebox::Credentials("ann", "pw")).good()) << c.iterations;
    }
}

TEST_F(WireboxTest, SignUpReportsEachProblemAsABit)
{
    ASSERT_TRUE(services().registerUser("ann@example.org", wirebox::Credentials("ann", "pw")).good());
    struct Case {
        std::string email, user, password;
        int bits;
    };
    // Codes are compared whole, so each case must report its own problems and no others. "ANN"
    // clashes with "ann", so names match regardless of case. As "zed" is tried repeatedly and
    // never reported as taken, a refused sign-up must leave no account.
    const Case cases[] = {
        {"other@example.org", "ANN", "pw", wirebox::Status::kUsernameTaken},
        {"ann@example.org", "zed", "pw", wirebox::Status::kEmailTaken},
        {"ann@example.org", "ann", "pw", wirebox::Status::kUsernameTaken | wirebox::Status::kEmailTaken},
        {"not-an-address", "zed", "pw", wirebox::Status::kInvalidEmail},
        {"zed@example.org", "zed", "", wirebox::Status::kInvalidCredentials},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bits, services().registerUser(c.email, wirebox::Credentials(c.user, c.password)).code)
            << c.email << " " << c.user;
}

TEST_F(WireboxTest, TestSessionsAreJournaled)
{
    ASSERT_TRUE(services().testBegin(R"({"test_id":"t1"})").good());
    ASSERT_TRUE(services().endTest(R"({"results":[]})").good());
    EXPECT_TRUE(services().endTest(R"({"results":[]})").error()) << "a second end without a begin";

    // The journal holds one JSON value per line, so each line is parsed by itself. The refused
    // second end must not appear in it.
    std::istringstream journal(readFile(services().journalPath()));
    std::vector<std::string> events;
    for (std::string line; std::getline(journal, line);) {
        zo::JsonValue v;
        ASSERT_TRUE(v.fromString(line));
        events.push_back(v["event"].string());
    }
    EXPECT_EQ((std::vector<std::string>{"begin", "end"}), events);
}

TEST_F(WireboxTest, FaultsSwitchEachCall)
{
    // Each call replaces the whole set of faults, so the set starts from its defaults again before
    // the next fault is chosen.
    wirebox::Faults f;
    f.refuseBegin = true;
    services().setFaults(f);
    EXPECT_TRUE(services().testBegin("{}").error());

    f = wirebox::Faults();
    f.refuseEnd = true;
    services().setFaults(f);
    // The begin has to succeed, so that the end is refused by the fault and not for want of an
    // open session.
    ASSERT_TRUE(services().testBegin("{}").good());
    EXPECT_TRUE(services().endTest("{}").error());

    f = wirebox::Faults();
    // Both faults are set together; once the first is cleared, the handshake must report exactly
    // the chosen code.
    f.notInitialized = true;
    f.handshakeCode = 2;
    services().setFaults(f);
    EXPECT_FALSE(services().initialized());
    f.notInitialized = false;
    services().setFaults(f);
    std::string m, s;
    std::vector<std::string> src;
    EXPECT_EQ(2, services().handshake("", "", "", "", "", "", "", "", m, s, src).code);
}

} // namespace
