// Brightness levels, the helper-thread runner and the backlight devices
// (fixture trees standing in for /sys/class/backlight).

#include <qcltest/session_test_helpers.h>

#include "ServiceLayer/session/TestMode.h"

#include <platform/session/backlight.h>
#include <platform/session/session_platform.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

using sessiontest::copyFixture;
using sessiontest::fixture;
using sessiontest::readText;
using sessiontest::TempDir;

namespace {

// Checks brightness from the arithmetic on a level record up to a whole session. The first tests
// build records in memory with percentLevels() and withLevels() and run setFraction() and the
// helper-thread runner on them. The Backlight tests read and write levels from 0 to 100 through a
// device folder. The DisplayBrightness tests drive TestMode over a platform from
// backlightPlatform(), where enter() comes before a change so that leave() has a saved level to
// restore. Tests that write work in a temporary folder, and readText() shows the raw value stored
// there.
BrightnessLevels percentLevels()
{
    BrightnessLevels levels;
    levels.current = 30;
    levels.minimum = 0;
    levels.maximum = 100;
    for (std::uint32_t i = 0; i <= 100; ++i)
        levels.levels.push_back(i);
    return levels;
}

struct FractionCase {
    const char* name;
    BrightnessLevels levels;
    double fraction;
    int expected;
};

// The minimum is taken from the first entry, so the list has to be in ascending order; an empty
// list gives 0.
BrightnessLevels withLevels(std::vector<std::uint32_t> supported, int maximum)
{
    BrightnessLevels levels;
    levels.current = 0;
    levels.minimum = supported.empty() ? 0 : static_cast<int>(supported.front());
    levels.maximum = maximum;
    // The move comes last because the minimum is read from the list's first entry above.
    levels.levels = std::move(supported);
    return levels;
}

// A platform over the machine's backlight folder given, and an X display that
// does not exist, so that only the brightness is real here.
std::unique_ptr<platform::SessionPlatform> backlightPlatform(const std::string& root)
{
    platform::SystemSessionPlatform::Options options;
    options.displayName = ":9999";
    options.backlightRoot = root;
    options.useLoginManager = false; // the fixture's attribute is written directly
    return std::make_unique<platform::SystemSessionPlatform>(options);
}

// Writes the backlight attribute only, never asking the machine's login
// manager (which would set the machine's own backlight).
const platform::Backlight::SessionSetter sysfsOnly;

} // namespace

// With a maximum of 100, 0.504 aims at 50.4 and gives 50, while 0.505 aims at 50.5 and gives 51.
// In the row with steps of 25, 0.3 gives 30 and not the next step, 50. An empty list has no level
// at or above the target, so the maximum is the result.
TEST(BrightnessLevels, SetFractionTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FractionCase cases[] = {
        {"half", percentLevels(), 0.5, 50},
        {"rounds down below the half", percentLevels(), 0.504, 50},
        {"rounds up at the half", percentLevels(), 0.505, 51},
        {"clamped above", percentLevels(), 1.7, 100},
        {"clamped below", percentLevels(), -3.0, 0},
        {"not a number", percentLevels(), nan, 0},
        {"target itself when a level is at or above it", withLevels({0, 25, 50, 75, 100}, 100), 0.3, 30},
        {"no supported levels gives the maximum", withLevels({}, 100), 0.3, 100},
        {"a failed read gives level 0", BrightnessLevels::zeroed(), 0.5, 0},
    };
    for (const FractionCase& c : cases) {
        BrightnessLevels levels = c.levels;
        levels.setFraction(c.fraction);
        EXPECT_EQ(levels.current, c.expected) << c.name;
    }
}

TEST(BrightnessLevels, FractionAndDeepCopy)
{
    BrightnessLevels levels = percentLevels();
    EXPECT_DOUBLE_EQ(levels.fraction(), 0.3);
    BrightnessLevels copy = levels;
    // Changing the copy's first level must leave the original's at 0, which fails if the two
    // records share one list.
    copy.levels[0] = 7;
    EXPECT_EQ(levels.levels[0], 0u);
    EXPECT_EQ(BrightnessLevels::zeroed().fraction(), 0.0);
    // A record nobody has filled has the current level -1, which keeps it distinct from the 0 of a
    // zeroed record.
    EXPECT_EQ(BrightnessLevels().current, -1);
}

TEST(BrightnessHelperThread, RunsElsewhereOverPrivateCopy)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ran;
    BrightnessLevels input = percentLevels();
    BrightnessLevels output;
    // The procedure writes to locals captured by reference and they are read right after the call,
    // so the runner must have finished the procedure before it returns. The input stays at 30;
    // only the output receives the 100.
    EXPECT_FALSE(runOnHelperThread(
        [&](BrightnessLevels& record) {
            ran = std::this_thread::get_id();
            record.current = record.maximum;
            return 0;
        },
        &input, &output));
    EXPECT_NE(ran, caller);
    EXPECT_EQ(input.current, 30);
    EXPECT_EQ(output.current, 100);
    EXPECT_EQ(output.count(), 101u);

    // A procedure that fails hands back the zeroed record.
    BrightnessLevels failed = percentLevels();
    // The call returns false here as it does for the successful run above, so the output record is
    // what tells them apart. It starts out filled so that the zeros prove it was overwritten; the
    // input may be null.
    EXPECT_FALSE(runOnHelperThread([](BrightnessLevels&) { return 1; }, nullptr, &failed));
    EXPECT_EQ(failed.current, 0);
    EXPECT_EQ(failed.minimum, 0);
    EXPECT_EQ(failed.maximum, 0);
    EXPECT_EQ(failed.count(), 0u);
}

TEST(Backlight, ReadsLevelsZeroToHundred)
{
    struct Case {
        const char* tree;
        bool readable;
        int level;
        const char* device;
    } cases[] = {
        {"backlight/one", true, 25, "intel_backlight"},
        {"backlight/two", true, 40, "acpi_video0"}, // firmware before raw
        {"backlight/unreadable", false, 0, "panel"},
        {"backlight/missing", false, 0, ""},
    };
    for (const Case& c : cases) {
        platform::Backlight backlight(fixture(c.tree));
        int level = -1;
        EXPECT_EQ(backlight.readLevel(level), c.readable) << c.tree;
        if (c.readable) {
            EXPECT_EQ(level, c.level) << c.tree;
        }
        // The device is checked even where reading fails: an unreadable one is still chosen by
        // name, while a missing folder gives an empty path.
        EXPECT_EQ(std::filesystem::path(backlight.devicePath()).filename().string(), c.device) << c.tree;
    }
}

TEST(Backlight, WritesScaledLevelOnly)
{
    TempDir dir;
    const std::string root = copyFixture(dir, "backlight/one");
    const std::string file = root + "/intel_backlight/brightness";
    platform::Backlight backlight(root, sysfsOnly);
    EXPECT_TRUE(backlight.writeLevel(51));
    // The device takes 192 raw units per level, so 51 is stored as 51 * 192 = 9792.
    EXPECT_EQ(readText(file), "9792");
    // Levels outside 0 to 100 are refused rather than clamped, and the file keeps its earlier
    // value.
    EXPECT_FALSE(backlight.writeLevel(101));
    EXPECT_FALSE(backlight.writeLevel(-1));
    EXPECT_EQ(readText(file), "9792");
    EXPECT_FALSE(platform::Backlight(dir.path() + "/none", sysfsOnly).writeLevel(50));
}

TEST(DisplayBrightness, SessionAppliesAndRestoresThroughTheBacklight)
{
    zo::ScopedLogCapture capture;
    TempDir dir;
    const std::string root = copyFixture(dir, "backlight/one");
    const std::string file = root + "/intel_backlight/brightness";
    TestMode mode(backlightPlatform(root));
    mode.configure("", TestMode::Brightness);
    mode.enter();
    EXPECT_EQ(mode.savedBrightness().current, 25);
    EXPECT_EQ(mode.savedBrightness().maximum, 100);
    EXPECT_DOUBLE_EQ(mode.currentDisplayBrightness(), 0.25);

    mode.setDisplayBrightness(0.5);
    // The fraction 0.5 becomes level 50, stored as 50 * 192 = 9600; leaving goes back to the saved
    // level 25, which is 4800.
    EXPECT_EQ(readText(file), "9600");
    EXPECT_TRUE(mode.isBrightnessChanged());

    mode.leave();
    EXPECT_EQ(readText(file), "4800");
    EXPECT_FALSE(mode.isBrightnessChanged());

    // Nothing was changed since, so a second leave writes nothing.
    sessiontest::writeText(file, "1234");
    mode.leave();
    // Another restore would have put 4800 over this marker value.
    EXPECT_EQ(readText(file), "1234");
}

TEST(DisplayBrightness, NoDeviceOrUnreadableDeviceIsNeverWritten)
{
    zo::ScopedLogCapture capture;
    TempDir dir;
    const std::string unreadable = copyFixture(dir, "backlight/unreadable");
    const std::string empty = dir.path() + "/empty";
    std::filesystem::create_directories(empty);
    // Two ways to have no usable level: a device whose brightness is not a number, and a folder
    // with no device at all. Both report -1.0 as the current brightness.
    for (const std::string& root : {unreadable, empty}) {
        TestMode mode(backlightPlatform(root));
        mode.configure("", TestMode::Brightness);
        mode.enter();
        mode.setDisplayBrightness(0.3);
        EXPECT_FALSE(mode.isBrightnessChanged()) << root;
        EXPECT_EQ(mode.currentDisplayBrightness(), -1.0) << root;
        mode.leave();
    }
    // The unparsable text must survive the session, and no file may appear in the empty folder.
    EXPECT_EQ(readText(unreadable + "/panel/brightness"), "abc");
    EXPECT_TRUE(std::filesystem::is_empty(empty));
}
