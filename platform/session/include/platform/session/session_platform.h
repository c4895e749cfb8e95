#pragma once
// What the benchmark-session environment changes on the machine while a test
// runs: the screen-saver and power timeouts, a request that keeps the display
// awake, the mouse cursor and the display brightness. TestMode talks only to
// this interface, so tests can put a recording stand-in behind it.

#include <platform/session/backlight.h>
#include <platform/session/override_cursor.h>
#include <platform/session/x11_screen_saver.h>

#include <string>

namespace platform {

class SessionPlatform {
public:
    virtual ~SessionPlatform();

    // Reads the current timeouts; false when they cannot be read.
    virtual bool readTimeouts(ScreenTimeouts& timeouts) = 0;
    virtual void writeTimeouts(const ScreenTimeouts& timeouts) = 0;

    // Prepares a request that keeps the display awake; false when the system
    // cannot hold one (then neither set nor clear is called).
    virtual bool createPowerRequest() = 0;
    virtual void setPowerRequest() = 0;
    // Clears and releases the request made by createPowerRequest.
    virtual void clearPowerRequest() = 0;

    // Hides (false) or shows (true) the mouse cursor by one step.
    virtual void showCursor(bool show) = 0;

    // Display brightness as a level 0..100. Both are called on short helper
    // threads and must not rely on the caller's thread.
    virtual bool readBrightness(int& level) = 0;
    virtual bool writeBrightness(int level) = 0;
};

// The machine's own settings: the X server named by the display name (empty:
// the DISPLAY variable), the application's cursor and the backlight devices
// below the backlight folder, set through the login manager where it answers.
class SystemSessionPlatform : public SessionPlatform {
public:
    struct Options {
        std::string displayName;
        std::string backlightRoot = "/sys/class/backlight";
        // Whether a brightness is applied through the login manager before
        // the backlight attribute is written directly.
        bool useLoginManager = true;
    };

    SystemSessionPlatform();
    explicit SystemSessionPlatform(Options options);
    ~SystemSessionPlatform() override;

    bool readTimeouts(ScreenTimeouts& timeouts) override;
    void writeTimeouts(const ScreenTimeouts& timeouts) override;
    bool createPowerRequest() override;
    void setPowerRequest() override;
    void clearPowerRequest() override;
    void showCursor(bool show) override;
    bool readBrightness(int& level) override;
    bool writeBrightness(int level) override;

private:
    X11ScreenSaver m_screenSaver;
    Backlight m_backlight;
};

} // namespace platform
