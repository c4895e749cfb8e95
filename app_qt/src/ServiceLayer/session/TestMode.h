#pragma once
// The benchmark-session environment: while a test runs the machine must not
// dim, blank or start its screen saver, and a battery test's display
// brightness must stay where the benchmark put it. TestMode holds which
// measures are wanted and the machine's settings from before, and changes
// and restores them through the session platform.
//
// The worker calls configure once, enter before and leave after every test's
// run; shutdown restores the settings once more when the application ends.

#include "ServiceLayer/session/DisplayBrightness.h"

#include <platform/session/x11_screen_saver.h>

#include <atomic>
#include <memory>
#include <string>

namespace platform {
class SessionPlatform;
}

class TestMode {
public:
    enum Option {
        Timeouts = 0x1,     // screen-saver and power timeouts at 0 while a test runs
        PowerRequest = 0x2, // the display is kept awake while a test runs
        HideCursor = 0x4,   // the mouse cursor is hidden while a test runs
        Brightness = 0x8,   // the brightness is saved before a test and restored when changed
    };

    // The process-wide record, over the machine's own settings; built on
    // first use, destroyed at program exit.
    static TestMode& instance();

    explicit TestMode(std::unique_ptr<platform::SessionPlatform> platform);
    // Runs leave unless shutdown has run.
    ~TestMode();
    TestMode(const TestMode&) = delete;
    TestMode& operator=(const TestMode&) = delete;

    // Stores the log path and the options, then saves the current settings.
    void configure(std::string logPath, int options);
    // Before a test's run: each measure of the options, in the order power
    // request, timeouts, cursor, brightness. Ignored while already active.
    void enter();
    // After a test's run (also a failed or cancelled one), and again when
    // the application ends: releases the power request, restores the saved
    // timeouts, shows the cursor, restores a changed brightness.
    void leave();
    // leave, at the application's end, while the display connection, the GUI
    // and the logger still exist; the destructor then leaves things alone.
    void shutdown();

    void saveSettings();
    void saveTimeouts();
    void setTimeouts(bool restore);
    void setPowerRequest(bool clear);
    void showCursor(bool show);
    void saveBrightness();

    // With the Brightness option and a brightness that could be read: applies
    // the fraction to a copy of the saved levels, sets it on a helper thread
    // and, when it was set, marks the brightness as changed. Called from the GUI thread while
    // the worker waits in a test's run.
    void setDisplayBrightness(double fraction);
    // With the Brightness option and a changed brightness: applies the saved
    // level again and clears the mark.
    void restoreDisplayBrightness();
    // The display's brightness 0..1 read now; -1 when it cannot be read.
    double currentDisplayBrightness();

    bool isActive() const { return m_active; }
    bool isBrightnessChanged() const { return m_brightnessChanged; }
    int options() const { return m_options; }
    const std::string& logPath() const { return m_logPath; }
    const BrightnessLevels& savedBrightness() const { return m_savedBrightness; }
    const platform::ScreenTimeouts& savedTimeouts() const { return m_savedTimeouts; }
    bool holdsPowerRequest() const { return m_powerRequest; }

private:
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_brightnessChanged{false};
    std::atomic<int> m_options{0};
    std::string m_logPath;

    std::unique_ptr<platform::SessionPlatform> m_platform;
    platform::ScreenTimeouts m_savedTimeouts;
    bool m_haveSavedTimeouts = false;
    bool m_powerRequest = false;
    BrightnessLevels m_savedBrightness;
    bool m_shutDown = false;
};
