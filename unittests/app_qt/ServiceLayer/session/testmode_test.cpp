// TestMode's order of changes and restores, on a recording platform.

#include "recording_platform.h"

#include "ServiceLayer/session/TestMode.h"

#include <zo/log.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Calls = std::vector<std::string>;

namespace {

class TestModeOrder : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so fake must stay declared before mode, which
    // wraps the pointer. The raw pointer is valid only as long as mode lives.
    TestModeOrder() : fake(new RecordingPlatform), mode(std::unique_ptr<platform::SessionPlatform>(fake)) {}
    RecordingPlatform* fake; // owned by mode
    TestMode mode;
};

} // namespace

TEST_F(TestModeOrder, AllOptionsEnterAndLeaveInOrder)
{
    // 0xF switches on all four options seen in the calls below: power request, timeouts, cursor
    // and brightness. Configuring only reads; nothing on the platform is changed yet.
    mode.configure("/tmp/app.log", 0xF);
    EXPECT_EQ(mode.logPath(), "/tmp/app.log");
    EXPECT_EQ(fake->calls(), (Calls{"readTimeouts", "readBrightness"}));

    fake->clearCalls();
    // The timeouts are read again right before the zeros are written, so the values restored later
    // are those found at enter.
    mode.enter();
    EXPECT_TRUE(mode.isActive());
    EXPECT_EQ(fake->calls(), (Calls{"createPowerRequest", "setPowerRequest", "readTimeouts",
                                    "writeTimeouts 0 0 0 0", "showCursor 0", "readBrightness"}));

    fake->clearCalls();
    // The fraction 0.5 reaches the platform as level 50. The 40 restored on leaving is the
    // recording platform's initial brightness.
    mode.setDisplayBrightness(0.5);
    EXPECT_TRUE(mode.isBrightnessChanged());
    EXPECT_EQ(fake->calls(), (Calls{"writeBrightness 50"}));

    fake->clearCalls();
    mode.leave();
    EXPECT_FALSE(mode.isActive());
    EXPECT_FALSE(mode.isBrightnessChanged());
    EXPECT_EQ(fake->calls(), (Calls{"clearPowerRequest", "writeTimeouts 300 400 500 600", "showCursor 1",
                                    "writeBrightness 40"}));

    // A second leave sets the saved timeouts again and leaves the power
    // request and the brightness alone.
    fake->clearCalls();
    mode.leave();
    // The cursor is also shown again, since only the power request and the brightness depend on
    // something still being held or changed.
    EXPECT_EQ(fake->calls(), (Calls{"writeTimeouts 300 400 500 600", "showCursor 1"}));
}

TEST_F(TestModeOrder, WorkerOptionsRestoreTimeoutsReadAtEnterAndNeverTouchTheCursor)
{
    mode.configure("", TestMode::Timeouts | TestMode::PowerRequest | TestMode::Brightness);
    // The user changes the settings between start-up and the test.
    fake->timeouts = platform::ScreenTimeouts{10, 20, 30, 40};
    // The timeouts read at configure were 300 400 500 600, so ending with 10 20 30 40 proves that
    // enter took a fresh reading. The second leave must write the same values, not zeros.
    mode.enter();
    mode.leave();
    mode.leave();
    // The calls were not cleared after configure, so this covers the whole sequence.
    for (const std::string& call : fake->calls())
        EXPECT_EQ(call.find("showCursor"), std::string::npos) << call;
    EXPECT_EQ(fake->timeouts, (platform::ScreenTimeouts{10, 20, 30, 40}));
    EXPECT_FALSE(mode.holdsPowerRequest());
}

TEST_F(TestModeOrder, FailedPowerRequestStillChangesAndRestoresTimeouts)
{
    fake->powerRequestWorks = false;
    mode.configure("", TestMode::Timeouts | TestMode::PowerRequest);
    fake->clearCalls();
    mode.enter();
    // After the failed creation there is no setPowerRequest, and the leave below has no
    // clearPowerRequest to match it.
    EXPECT_EQ(fake->calls(), (Calls{"createPowerRequest", "readTimeouts", "writeTimeouts 0 0 0 0"}));
    EXPECT_FALSE(mode.holdsPowerRequest());
    fake->clearCalls();
    mode.leave();
    EXPECT_EQ(fake->calls(), (Calls{"writeTimeouts 300 400 500 600"}));
}

TEST_F(TestModeOrder, TimeoutsThatCannotBeReadAreNeverWritten)
{
    // Whether the read works at configure, then at enter: zeros written
    // without a saved value would stay on the machine after the session,
    // and a value saved earlier may no longer be the user's.
    const struct {
        const char* name;
        bool readableAtConfigure;
        bool readableAtEnter;
    } cases[] = {
        {"never readable", false, false},
        {"readable at start-up only", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The platform is declared before the session and so destroyed after it; the forwarder
        // keeps a reference to it throughout.
        RecordingPlatform platform;
        TestMode session(std::make_unique<ForwardingPlatform>(platform));
        platform.timeoutsReadable = c.readableAtConfigure;
        session.configure("", TestMode::Timeouts | TestMode::PowerRequest);
        platform.timeoutsReadable = c.readableAtEnter;
        session.enter();
        session.leave();
        // The shutdown runs before the calls are inspected, so a write made while shutting down
        // would be caught too.
        session.shutdown();
        for (const std::string& call : platform.calls())
            EXPECT_EQ(call.find("writeTimeouts"), std::string::npos) << call;
        EXPECT_EQ(platform.timeouts, (platform::ScreenTimeouts{300, 400, 500, 600}));
    }
}

TEST_F(TestModeOrder, SecondEnterDoesNotSaveTheBenchmarksOwnSettings)
{
    mode.configure("", TestMode::Timeouts | TestMode::PowerRequest);
    mode.enter();
    fake->clearCalls();
    mode.enter();
    // Reading again here would save the zeros written by the first enter, and leave would then
    // write 0 0 0 0 instead of 300 400 500 600.
    EXPECT_TRUE(fake->calls().empty());
    mode.leave();
    EXPECT_EQ(fake->timeouts, (platform::ScreenTimeouts{300, 400, 500, 600}));
}

TEST_F(TestModeOrder, BrightnessThatCannotBeReadIsNeverApplied)
{
    fake->brightnessReadable = false;
    mode.configure("", TestMode::Brightness);
    mode.enter();
    // A maximum of 0 and an empty list mark that no brightness was saved. With nothing to go back
    // to, the request for 0.7 below doesn't reach the platform.
    EXPECT_EQ(mode.savedBrightness().maximum, 0);
    EXPECT_EQ(mode.savedBrightness().count(), 0u);
    fake->clearCalls();
    mode.setDisplayBrightness(0.7);
    mode.leave();
    EXPECT_TRUE(fake->calls().empty());
    EXPECT_FALSE(mode.isBrightnessChanged());
}

TEST_F(TestModeOrder, BrightnessThatCannotBeAppliedIsLoggedAndNotMarkedChanged)
{
    zo::ScopedLogCapture capture;
    fake->brightnessWritable = false;
    mode.configure("", TestMode::Brightness);
    mode.enter();
    fake->clearCalls();
    mode.setDisplayBrightness(0.5);
    // The write is attempted once and refused. The recording platform keeps its 40 in that case,
    // which is why the mode must not count the brightness as changed.
    EXPECT_EQ(fake->calls(), (Calls{"writeBrightness 50"}));
    EXPECT_FALSE(mode.isBrightnessChanged());
    EXPECT_EQ(capture.sink().lines(), std::vector<std::string>{"Cannot set the display brightness to 50"});

    // Nothing changed, so leaving restores nothing.
    fake->clearCalls();
    mode.leave();
    EXPECT_TRUE(fake->calls().empty());
}

TEST_F(TestModeOrder, WithoutBrightnessOptionBrightnessIsLeftAlone)
{
    mode.configure("", TestMode::Timeouts);
    mode.enter();
    fake->clearCalls();
    // Both setting and restoring are called directly, and without the option neither may reach the
    // platform.
    mode.setDisplayBrightness(0.5);
    mode.restoreDisplayBrightness();
    EXPECT_TRUE(fake->calls().empty());
    EXPECT_FALSE(mode.isBrightnessChanged());
}

TEST(TestModeLifetime, DestructorLeavesUnlessShutDown)
{
    RecordingPlatform fake;
    {
        TestMode mode(std::make_unique<ForwardingPlatform>(fake));
        mode.configure("", TestMode::Timeouts | TestMode::PowerRequest);
        mode.enter();
        // Clearing just before the scope ends leaves only the destructor's calls in the record.
        fake.clearCalls();
    }
    EXPECT_EQ(fake.calls(), (Calls{"clearPowerRequest", "writeTimeouts 300 400 500 600"}));

    fake.clearCalls();
    {
        TestMode mode(std::make_unique<ForwardingPlatform>(fake));
        mode.configure("", TestMode::Timeouts | TestMode::PowerRequest);
        mode.enter();
        fake.clearCalls();
        mode.shutdown();
        EXPECT_EQ(fake.calls(), (Calls{"clearPowerRequest", "writeTimeouts 300 400 500 600"}));
        fake.clearCalls();
    }
    // A repeated leave would write the timeouts again, as the first test shows. The empty record
    // therefore proves that the destructor doesn't leave once shutdown has run.
    EXPECT_TRUE(fake.calls().empty());
}
