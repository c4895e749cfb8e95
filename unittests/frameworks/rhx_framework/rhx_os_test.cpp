// The engine OS layer: log lines, the battery over power-supply fixture
// trees, free memory over meminfo fixtures, clock and sleep.

#include "rhx_test_support.h"

#include <platform/text.h>
#include <zo/log.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

using rhxtest::EngineOS;

namespace {

TEST(RhxOS, LogWritesOnePrefixedLine)
{
    EngineOS os;
    struct Case {
        const char* format;
        const char* argument;
        const char* line;
    } const cases[] = {
        {"Texture type=%s", "ETC1", "Log: Texture type=ETC1\n"},
        {"%s\n", "ends in a newline", "Log: ends in a newline\n"},
        {"%s\n\n", "two lines\n\nthe second", "Log: two lines\nthe second\n"},
        {"%s", "\n", ""},
        {"100%% %s", "done", "Log: 100% done\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        RHX::g_pOS->Log(c.format, c.argument);
        EXPECT_EQ(c.line, testing::internal::GetCapturedStderr()) << c.format;
        testing::internal::CaptureStderr();
        RHX::EngineLog(c.format, c.argument);
        EXPECT_EQ(c.line, testing::internal::GetCapturedStderr()) << c.format;
    }
}

// Inside the application the engine's lines reach the process-wide logger
// (and so its terminal and file sinks), not standard error a second time.
TEST(RhxOS, LogGoesToTheProcessWideLoggerWhenThereIsOne)
{
    EngineOS os;
    zo::ScopedLogCapture capture;
    testing::internal::CaptureStderr();
    RHX::g_pOS->Log("Texture type=%s", "ETC1");
    RHX::EngineLog("%d files", 3);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    const std::vector<zo::log::Message> messages = capture.sink().messages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ("Log: Texture type=ETC1", messages[0].full());
    EXPECT_EQ(zo::log::kInfo, messages[0].severity());
    EXPECT_EQ("Log: 3 files", messages[1].full());
}

// The engine's messages name their kind in their words. One row per word
// that marks an error or a warning, in a line the engine writes: the line
// reaches the logger at the severity of its strongest word (an error word
// wins), without the empty line of a text that ends in a newline; from the
// word on, the line holds no other such word, so that part alone pins the
// word's own severity. A line without one is information.
TEST(RhxOS, WarningsAndErrorsReachTheLoggerAtTheirSeverity)
{
    EngineOS os;
    const int error = zo::log::kError, warning = zo::log::kWarning, info = zo::log::kInfo;
    struct Case {
        const char* word; // lower case; "" for a line without a marker
        int wordSeverity;
        const char* line;
        int lineSeverity;
    } const cases[] = {
        {"error", error, "!!!error: multiple root joints of car - wheel\n", error},
        {"failed", error, "Failed to open file for write: shots/frame.tga", error},
        {"couldn't", error, "couldn't write a shots/frame.png", error},
        {"invalid", error, "Process_Load: invalid scene!", error},
        {"warning", warning,
         "!!!! WARNING: materials/car.txt define \"HAS_CAR_AO\" is DEPRECATED!. Use: has_car_ao [0|1] !!!!",
         warning},
        {"not found", warning, "!!!error: mesh not found for meshes/car.mesh\n", error},
        {"missing", warning, "Missing file: tracks/camera.track", warning},
        {"can not", warning, "Warning!: Can not read texture: car.pvr", warning},
        {"cannot", warning, "ERROR: cannot read image=sky.png: file shorter than its header", error},
        {"cant ", warning, "!warning: cant read texture: textures/car.pvr", warning},
        {"skipped", warning, "portals.txt: line 3 has fewer than 5 fields, skipped", warning},
        {"damaged", warning,
         "Animation track camera.track is damaged: key tree ends inside a node at byte 12", warning},
        {"ignored", warning, "Level-of-detail cache car.lod ignored: count 7 is not a multiple of 3",
         warning},
        {"refused", warning, "!!!error: mesh file meshes/car.mesh refused: shorter than its two counts",
         error},
        {"too few", warning, "portal p0 has 2 points, too few for a plane; it keeps (0, 0, 0, 1)", warning},
        {"leak", warning, "WARNING! Animation node not null. Possible memory leak or uninitialized pointer!",
         warning},
        {"defaults kept", warning, "Scene settings scene.xml: not UTF-8 text; defaults kept", warning},
        {"not recognized", warning, "File sky.astc not recognized 4 4 1\n", warning},
        {"", info, "Texture type=ETC1", info},
        {"", info, "PROGRESS: 0.50", info},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::size_t at = platform::toLower(c.line).find(c.word);
        ASSERT_NE(std::string::npos, at) << c.word;
        zo::ScopedLogCapture capture;
        RHX::EngineLog("%s", c.line);
        RHX::EngineLog("%s", c.line + at);
        const std::vector<zo::log::Message> messages = capture.sink().messages();
        ASSERT_EQ(2u, messages.size());
        EXPECT_EQ(c.lineSeverity, messages[0].severity());
        std::string line = std::string("Log: ") + c.line;
        while (line.back() == '\n')
            line.pop_back();
        EXPECT_EQ(line, messages[0].full());
        EXPECT_EQ(c.wordSeverity, messages[1].severity())
            << "\"" << c.word << "\" alone: " << messages[1].full();
    }
}

TEST(RhxOS, EngineIsSilentWithoutAnOSObject)
{
    ASSERT_EQ(nullptr, RHX::g_pOS);
    rhxtest::EngineFolders folders;
    testing::internal::CaptureStderr();
    RHX::EngineLog("dropped %s", "line");
    {
        RHX::AssetFile created("deep/er/file.bin", 1, 0);
    }
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST(RhxOS, CreateAndDestroyPairUp)
{
    RHX::OS* os = RHX::OS::Create(std::string(3000, 't').c_str());
    ASSERT_NE(nullptr, os);
    EXPECT_EQ(2047u, std::strlen(os->GetTitle()));
    EXPECT_EQ(0, os->PollEvents(0.0f));
    EXPECT_EQ(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), os->GetNumberOfCores());
    EXPECT_EQ(-1, os->ReservedState());
    EXPECT_STREQ("", os->ReservedText());
    RHX::OS::Destroy(&os);
    EXPECT_EQ(nullptr, os);
    RHX::OS::Destroy(&os); // a null pointer is left alone
}

TEST(RhxOS, ClockIsMonotonicAndSleepWaitsAtLeastItsTime)
{
    EngineOS os;
    const double start = RHX::g_pOS->GetTimeMs();
    RHX::g_pOS->Sleep(20);
    const double end = RHX::g_pOS->GetTimeMs();
    EXPECT_GE(end - start, 20.0);
}

TEST(RhxOS, BatteryFromPowerSupplyTrees)
{
    struct Case {
        const char* tree;
        double level;
        bool powerConnected;
    } const cases[] = {
        // No battery: full and on mains, as on a desktop.
        {"power_supply/none", 1.0, true},
        {"power_supply/missing", 1.0, true},
        {"power_supply/mains_charging", 0.75, true},
        // The last system battery by name wins; one not present is skipped.
        {"power_supply/two_batteries", 0.25, false},
        // A mouse's charging battery is not the machine's.
        {"power_supply/peripheral", 0.64, false},
    };
    for (const Case& c : cases) {
        RHX::OSRoots roots;
        roots.powerSupply = std::string(RHX_SESSION_FIXTURES) + "/" + c.tree;
        EngineOS os(roots);
        EXPECT_DOUBLE_EQ(c.level, RHX::g_pOS->GetBatteryLevel()) << c.tree;
        EXPECT_EQ(c.powerConnected, RHX::g_pOS->IsPowerConnected()) << c.tree;
        const RHX::BatteryState state = RHX::QueryBatteryState(roots.powerSupply);
        EXPECT_FALSE(state.reservedA || state.reservedB) << c.tree;
    }
    // The base interface answers as a machine without a battery query.
    struct Bare : RHX::OS {
        void Sleep(int) override {}
        double GetTimeMs() override { return 0.0; }
        const char* GetTitle() override { return ""; }
        void ReservedUpdate() override {}
        void Log(const char*, ...) override {}
    } bare;
    EXPECT_EQ(-1.0, bare.GetBatteryLevel());
    EXPECT_TRUE(bare.IsPowerConnected());
    EXPECT_EQ(-1, bare.GetFreeMemoryMB());
}

TEST(RhxOS, FreeMemoryIsMemAvailable)
{
    struct Case {
        const char* tree;
        int megabytes;
        const char* log;
    } const cases[] = {
        {"laptop/proc", 5003, "Log: Total free memory in MB: 5003\n"},
        {"bare_vm/proc", -1, ""}, // no MemAvailable line
        {"missing/proc", -1, ""},
    };
    for (const Case& c : cases) {
        RHX::OSRoots roots;
        roots.proc = std::string(RHX_PLATFORM_FIXTURES) + "/" + c.tree;
        EngineOS os(roots);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.megabytes, RHX::g_pOS->GetFreeMemoryMB()) << c.tree;
        EXPECT_EQ(c.log, testing::internal::GetCapturedStderr()) << c.tree;
    }
}

TEST(RhxOS, MemAvailableParser)
{
    struct Case {
        const char* text;
        bool ok;
        int megabytes;
    } const cases[] = {
        {"MemTotal: 100 kB\nMemAvailable:    2048 kB\n", true, 2},
        {"MemAvailable:\t1023 kB", true, 0},
        {"MemAvailable: 8796093022208 kB\n", true, 0}, // 2^43 kB: MiB truncated to 32 bits
        {"MemAvailable: lots\n", false, 0},
        {"MemAvailable: 99999999999999999999999 kB\n", false, 0},
        {"MemFree: 10 kB\n", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int megabytes = -7;
        EXPECT_EQ(c.ok, RHX::ParseMemAvailableMB(c.text, megabytes)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.megabytes, megabytes) << c.text;
        }
    }
}

} // namespace
