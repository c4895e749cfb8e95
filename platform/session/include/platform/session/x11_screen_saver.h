#pragma once
// The X server's screen saver and display power management (DPMS), on a
// connection of this object's own, so that it can be used from any one thread
// at a time independently of the GUI toolkit's connection. Without an X
// display every operation logs once and then does nothing.

#include <mutex>
#include <string>

struct _XDisplay;

namespace platform {

// Timeouts in seconds; 0 switches the stage off.
struct ScreenTimeouts {
    int lowPower = 0;    // display power management: standby
    int suspend = 0;     // display power management: suspend
    int powerOff = 0;    // display power management: off
    int screenSaver = 0; // the X screen saver
};

bool operator==(const ScreenTimeouts& a, const ScreenTimeouts& b);
inline bool operator!=(const ScreenTimeouts& a, const ScreenTimeouts& b)
{
    return !(a == b);
}

class X11ScreenSaver {
public:
    // An empty display name means the DISPLAY environment variable. The
    // connection is opened on first use.
    explicit X11ScreenSaver(std::string displayName = {});
    ~X11ScreenSaver();
    X11ScreenSaver(const X11ScreenSaver&) = delete;
    X11ScreenSaver& operator=(const X11ScreenSaver&) = delete;

    // False without a display. Without the power-management extension the
    // three power stages read as 0 and are not written.
    bool readTimeouts(ScreenTimeouts& timeouts);
    bool writeTimeouts(const ScreenTimeouts& timeouts);

    // Whether the server can suspend its screen saver and power management
    // for this client (screen-saver extension 1.1 or later).
    bool canSuspend();
    // Suspends (true) or resumes (false) the screen saver and the display
    // power management for as long as this connection lives.
    bool suspend(bool on);

    // Closes the connection; the server drops a suspension with it.
    void close();

private:
    _XDisplay* display(); // with m_mutex held

    std::mutex m_mutex;
    std::string m_displayName;
    _XDisplay* m_display = nullptr;
    bool m_opened = false;
    bool m_suspended = false;
};

} // namespace platform
