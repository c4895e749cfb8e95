// The result-service session wrapper with the real wirebox client and its
// fault switches: every row of the wrapper's failure table, and the good
// session.

#include "probe_test.h"

#include <qx/communitizer.h>
#include <wirebox/services.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using probe::ProbeTest;

namespace {

// The events ("begin", "end") that the client recorded in its journal.
std::vector<std::string> journalEvents()
{
    // A client with an empty journal path, or a file that cannot be opened, gives an empty list,
    // which is what the rows with kNoEvents compare against.
    std::vector<std::string> events;
    const std::string path = wirebox::Services::instance().journalPath();
    if (path.empty())
        return events;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Lines that do not parse as JSON are skipped without failing the test, so the caller sees
        // only well-formed entries, in file order.
        zo::JsonValue entry;
        if (entry.fromString(line))
            events.push_back(entry["event"].stringD(""));
    }
    return events;
}

// Becomes the descriptor's configuration index in the test body: Single is 0, NoSuch is
// kNoSuchConfig, and TwoDevices is looked up at run time because its position depends on the
// machine.
enum class Config { Single, NoSuch, TwoDevices };

struct SessionCase {
    const char* name;
    bool initializeClient;      // the application initialised the client
    // Applied after the client's own initialize() call, so that call still succeeds.
    wirebox::Faults beforeInit; // faults switched on before init
    // Takes effect only when init() answers true; a row whose init fails never gets this far.
    wirebox::Faults beforeRun;  // faults switched on between init and run
    Config config;
    bool initAnswer;
    // Status, error and score are expected of every result in the group, not just of the first.
    tfw::ResultStatus status;
    const char* error;
    double score;
    size_t resultCount;
    // Compared as a whole and in order, so an extra or repeated event fails the row too.
    std::vector<std::string> journal;
    const char* logLine; // a line the wrapper logs, or null for none
};

// Test names in CTest show the case name.
void PrintTo(const SessionCase& c, std::ostream* os)
{
    *os << c.name;
}

// The rows pass bare booleans, so the order of the arguments matters: faults(false, true, false)
// refuses begin and nothing else.
wirebox::Faults faults(bool notInitialized, bool refuseBegin, bool refuseEnd)
{
    wirebox::Faults f;
    f.notInitialized = notInitialized;
    f.refuseBegin = refuseBegin;
    f.refuseEnd = refuseEnd;
    return f;
}

const wirebox::Faults kNone = faults(false, false, false);

// The client is one instance for the whole process. Resetting it before and after each row keeps
// faults, initialisation and journal of one row out of the next.
class CommunitizerSessionTest : public ::testing::TestWithParam<SessionCase> {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qx_communitizer_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
        services().reset();
    }
    void TearDown() override
    {
        // The client was pointed at this directory by initialize(), so it is reset before the
        // directory goes away.
        services().reset();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    static wirebox::Services& services() { return wirebox::Services::instance(); }

    std::string dir_;
};

TEST_P(CommunitizerSessionTest, SessionAroundTheTest)
{
    const SessionCase& c = GetParam();
    // Skipping this leaves the client as SetUp's reset() left it, which is the condition the
    // ClientNeverInitialized row tests.
    if (c.initializeClient) {
        ASSERT_TRUE(services().initialize(dir_, dir_, wirebox::Proxy()).good());
    }
    services().setFaults(c.beforeInit);

    int config = 0;
    if (c.config == Config::NoSuch)
        config = probe::kNoSuchConfig;
    if (c.config == Config::TwoDevices)
        config = probe::twoDeviceConfig();
    // A negative index means the two-device group was not found; stopping here gives a clear
    // message instead of a confusing result mismatch.
    ASSERT_GE(config, 0) << "needs POCL_DEVICES=\"pthread pthread\"";

    // Starts after the client is set up, so the log checks below see what the wrapper and its test
    // write, not the preparation.
    zo::ScopedLogCapture capture;
    Communitizer<ProbeTest> test;
    test.setTestId("probe");
    test.setConfig(probe::descriptorJson(config));
    const bool ready = test.init();
    EXPECT_EQ(c.initAnswer, ready);
    // When init() fails, the results checked below are the ones it left behind; run() is not
    // called.
    if (ready) {
        services().setFaults(c.beforeRun);
        test.run();
    }

    const tfw::ResultGroup group = probe::parseResults(test.result());
    // The count must be fatal: with an empty group the loop below would check nothing and pass.
    ASSERT_EQ(c.resultCount, group.results().size());
    for (const tfw::Result& result : group.results()) {
        EXPECT_EQ("probe", result.testId());
        EXPECT_EQ("probe", result.resultId());
        EXPECT_EQ(c.status, result.status());
        EXPECT_EQ(c.error, result.errorString());
        EXPECT_EQ(c.score, result.score());
    }
    EXPECT_EQ(c.journal, journalEvents());

    // Looks for the word in any line, so a row without a log line proves that the wrapper wrote
    // none of its messages.
    const bool logged = capture.sink().containsPart("COMMUNITIZER");
    if (c.logLine) {
        EXPECT_TRUE(capture.sink().contains(c.logLine));
    } else {
        EXPECT_FALSE(logged);
    }
    // Without a session the test never starts: no OpenCL work at all.
    if (c.status == tfw::FAILED && std::string(c.error) == "NETWORK_ERROR" && !c.logLine) {
        // Three rows get here: the two with an uninitialised client and BeginRefused.
        // InitFailedEndRefused also ends in NETWORK_ERROR, but its session had begun, so it has a
        // log line and is left out.
        EXPECT_EQ(0, test.initCalls);
        EXPECT_FALSE(capture.sink().contains("TestBaseCL::init"));
    }
}

const std::vector<std::string> kNoEvents;
// A lone begin is what the rows with a failing end leave: the refused call makes no journal entry.
const std::vector<std::string> kBegin = {"begin"};
const std::vector<std::string> kBeginEnd = {"begin", "end"};

// A failed init still closes the session, so InitFailedEndAccepted journals both events and keeps
// ERROR_NO_CONTEXT. When the end is refused, NETWORK_ERROR replaces the test's own outcome, even
// after a good run: RunEndRefused differs from Accepted only in that fault, and its score goes
// from 12.5 to -1.0.
INSTANTIATE_TEST_SUITE_P(
    Communitizer, CommunitizerSessionTest,
    ::testing::Values(
        SessionCase{"Accepted", true, kNone, kNone, Config::Single, true, tfw::OK, "", 12.5, 1, kBeginEnd,
                    "COMMUNITIZER POST RUN"},
        SessionCase{"ClientNeverInitialized", false, kNone, kNone, Config::Single, false, tfw::FAILED,
                    "NETWORK_ERROR", -1.0, 1, kNoEvents, nullptr},
        SessionCase{"ClientReportsNotInitialized", true, faults(true, false, false), kNone, Config::Single,
                    false, tfw::FAILED, "NETWORK_ERROR", -1.0, 1, kNoEvents, nullptr},
        SessionCase{"BeginRefused", true, faults(false, true, false), kNone, Config::Single, false,
                    tfw::FAILED, "NETWORK_ERROR", -1.0, 1, kNoEvents, nullptr},
        SessionCase{"InitFailedEndAccepted", true, kNone, kNone, Config::NoSuch, false, tfw::FAILED,
                    "ERROR_NO_CONTEXT", -1.0, 1, kBeginEnd, "COMMUNITIZER POST INIT"},
        SessionCase{"IncompatibleEndAccepted", true, kNone, kNone, Config::TwoDevices, false,
                    tfw::INCOMPATIBLE, "STATUS_NO_MULTICONTEXT_SUPPORT", 0.0, 2, kBeginEnd,
                    "COMMUNITIZER POST INIT"},
        SessionCase{"InitFailedEndRefused", true, faults(false, false, true), kNone, Config::NoSuch, false,
                    tfw::FAILED, "NETWORK_ERROR", -1.0, 1, kBegin, "COMMUNITIZER POST INIT"},
        SessionCase{"RunEndRefused", true, kNone, faults(false, false, true), Config::Single, true,
                    tfw::FAILED, "NETWORK_ERROR", -1.0, 1, kBegin, "COMMUNITIZER POST RUN"},
        SessionCase{"ClientGoneBeforeEnd", true, kNone, faults(true, false, false), Config::Single, true,
                    tfw::FAILED, "NETWORK_ERROR", -1.0, 1, kBegin, "COMMUNITIZER POST RUN"}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return info.param.name; });

// Checks what the events carry, where the table above checks only their names and order.
TEST(CommunitizerJournalTest, ServiceReceivesTheDescriptorAndTheResults)
{
    char pattern[] = "/tmp/qx_communitizer_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    const std::string dir = pattern;
    // There is no fixture here, so the test resets the shared client and removes its directory
    // itself.
    wirebox::Services& services = wirebox::Services::instance();
    services.reset();
    ASSERT_TRUE(services.initialize(dir, dir, wirebox::Proxy()).good());

    Communitizer<ProbeTest> test;
    test.setTestId("probe");
    test.setConfig(probe::descriptorJson(0));
    ASSERT_TRUE(test.init());
    test.run();

    std::ifstream in(services.journalPath());
    std::string begin, end;
    // The first journal line belongs to the begin event and the second to the end event, as in the
    // Accepted row.
    std::getline(in, begin);
    std::getline(in, end);
    zo::JsonValue beginEntry, endEntry;
    ASSERT_TRUE(beginEntry.fromString(begin));
    ASSERT_TRUE(endEntry.fromString(end));
    EXPECT_EQ("probe", beginEntry["data"]["test_id"].stringD(""));
    // The cast selects the array index; a bare 0 can also convert to a null pointer and so compete
    // with lookup by key.
    EXPECT_EQ("OK", endEntry["data"]["results"][size_t(0)]["status"].stringD(""));

    services.reset();
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
