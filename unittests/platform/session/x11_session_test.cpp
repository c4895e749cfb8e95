// The session environment against a real X server (the test command runs
// under a virtual X display).

#include "ServiceLayer/session/ScreenCheck.h"
#include "ServiceLayer/session/TestMode.h"

#include <platform/session/screens.h>
#include <platform/session/session_platform.h>
#include <platform/session/x11_screen_saver.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <algorithm>
#include <memory>

namespace {

// The server's settings as a second client sees them.
struct ServerSettings {
    // Timeouts in seconds, where 0 means switched off.
    int screenSaver = 0;
    // CARD16 because DPMSGetTimeouts writes through pointers of that type. The three stay 0 when
    // the server has no DPMS.
    CARD16 standby = 0, suspend = 0, off = 0;
};

ServerSettings readServer(Display* d)
{
    ServerSettings s;
    int interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(d, &s.screenSaver, &interval, &blanking, &exposures);
    int eventBase = 0, errorBase = 0;
    if (DPMSQueryExtension(d, &eventBase, &errorBase) && DPMSCapable(d))
        DPMSGetTimeouts(d, &s.standby, &s.suspend, &s.off);
    return s;
}

// XSetScreenSaver sets all four values at once, so the current ones are read first and everything
// but the timeout is handed back unchanged.
void writeServer(Display* d, const ServerSettings& s)
{
    int timeout = 0, interval = 0, blanking = 0, exposures = 0;
    XGetScreenSaver(d, &timeout, &interval, &blanking, &exposures);
    XSetScreenSaver(d, s.screenSaver, interval, blanking, exposures);
    int eventBase = 0, errorBase = 0;
    if (DPMSQueryExtension(d, &eventBase, &errorBase) && DPMSCapable(d))
        DPMSSetTimeouts(d, s.standby, s.suspend, s.off);
    // Requests wait in a client-side buffer. This sends them and waits until the server has
    // handled them, so that a session on another connection finds the new values.
    XSync(d, False);
}

} // namespace

// All changes of the shared server's settings are in this one test, so that
// no other test case sees them half-way.
TEST(X11Session, TimeoutsZeroWhileSessionRunsAndRestoredAfter)
{
    Display* probe = XOpenDisplay(nullptr);
    if (!probe)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    const ServerSettings original = readServer(probe);
    // Four different values, so that a mix-up between fields would show. DPMS wants standby,
    // suspend and off in rising order.
    const ServerSettings user{600, 900, 1200, 1500};
    writeServer(probe, user);

    {
        // The inner scope ends the session before the original settings are written back, so
        // nothing it does on its way out can override them.
        TestMode mode(std::make_unique<platform::SystemSessionPlatform>());
        mode.configure("", TestMode::Timeouts | TestMode::PowerRequest);
        mode.enter();
        EXPECT_TRUE(mode.holdsPowerRequest());
        // Read over the probe's own connection, so this is the server's state and not what the
        // session believes.
        ServerSettings during = readServer(probe);
        EXPECT_EQ(during.screenSaver, 0);
        EXPECT_EQ(during.standby, 0);
        EXPECT_EQ(during.suspend, 0);
        EXPECT_EQ(during.off, 0);

        mode.leave();
        ServerSettings after = readServer(probe);
        EXPECT_EQ(after.screenSaver, 600);
        EXPECT_FALSE(mode.holdsPowerRequest());
        // Without DPMS the three values read as 0 and there is nothing to compare, so their checks
        // are left out.
        const bool dpms = after.off != 0;
        if (dpms) {
            EXPECT_EQ(after.standby, 900);
            EXPECT_EQ(after.suspend, 1200);
            EXPECT_EQ(after.off, 1500);
        }

        // A change between tests is what the next session restores, also
        // when left twice.
        writeServer(probe, ServerSettings{300, 400, 500, 700});
        mode.enter();
        EXPECT_EQ(readServer(probe).screenSaver, 0);
        mode.leave();
        // The second call has no session to end and must leave the restored 300 alone.
        mode.leave();
        EXPECT_EQ(readServer(probe).screenSaver, 300);
        if (dpms) {
            EXPECT_EQ(readServer(probe).off, 700);
        }
        mode.shutdown();
    }
    // Reached even after a failed check, because the test uses EXPECT and not ASSERT once the
    // settings are changed.
    writeServer(probe, original);
    XCloseDisplay(probe);
}

TEST(X11Session, NoDisplayIsALoggedNoOp)
{
    // Set up before the saver so that its message is caught.
    zo::ScopedLogCapture capture;
    platform::X11ScreenSaver saver(":9999");
    platform::ScreenTimeouts timeouts{1, 2, 3, 4};
    EXPECT_FALSE(saver.readTimeouts(timeouts));
    EXPECT_FALSE(saver.writeTimeouts(timeouts));
    EXPECT_FALSE(saver.canSuspend());
    EXPECT_FALSE(saver.suspend(true));
    // The failed read must not touch the caller's values.
    EXPECT_EQ(timeouts, (platform::ScreenTimeouts{1, 2, 3, 4}));
    // Four failing calls, one line in the log: the missing display is reported once and not per
    // call.
    EXPECT_EQ(
        capture.sink().lines(),
        std::vector<std::string>{"[TestMode]: no X display, screen saver and power settings stay unchanged"});

    platform::SystemSessionPlatform::Options options;
    options.displayName = ":9999";
    // A folder that does not exist keeps the session away from the backlight of the machine
    // running the test.
    options.backlightRoot = "/nonexistent";
    TestMode mode(std::make_unique<platform::SystemSessionPlatform>(options));
    mode.configure("", 0xB);
    mode.enter();
    EXPECT_FALSE(mode.holdsPowerRequest());
    mode.leave();
    EXPECT_FALSE(mode.isActive());
}

TEST(X11Session, ScreensOfTheVirtualDisplay)
{
    Display* probe = XOpenDisplay(nullptr);
    if (!probe)
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    // The probe only decides whether to skip; listScreens is called without it.
    XCloseDisplay(probe);
    std::vector<platform::ScreenInfo> screens;
    ASSERT_TRUE(platform::listScreens(screens));
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(std::count_if(screens.begin(), screens.end(),
                            [](const platform::ScreenInfo& s) { return s.primary; }),
              1);
    // The virtual display is no built-in panel.
    EXPECT_FALSE(platform::isBuiltInPanelName(screens.front().name)) << screens.front().name;
    EXPECT_FALSE(isPrimaryScreenUsable());

    // A display that cannot be opened is reported through the return value, even when the list
    // passed in already holds screens.
    EXPECT_FALSE(platform::listScreens(screens, ":9999"));
}
