/*
 * Reads and sets the X server's screen saver and DPMS timeouts, and suspends both on request.
 * Public operations take the object's mutex, then get the lazily opened connection from display().
 * Those that read or change settings also hold an ErrorTrap, which swaps Xlib's process-wide error
 * handler, so these run one at a time across all objects. The mutex is taken before the trap's
 * lock, and that order must stay the same everywhere.
 */
#include <platform/session/x11_screen_saver.h>

#include <zo/log.h>

#include <X11/Xlib.h>
#include <platform/x11display.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>

namespace platform {

namespace {

// Xlib's default error handler ends the process; while a request of ours is
// in flight, errors are only noted.
std::mutex g_trapMutex;
// Global because an Xlib error handler receives no user data; reset and checked while g_trapMutex
// is held.
int g_trappedError = 0;

int trapError(Display*, XErrorEvent* event)
{
    g_trappedError = event->error_code;
    return 0;
}

// Scoped replacement of the error handler. The lock is taken before the swap and released only
// after the destructor has restored the previous handler, so overlapping traps cannot restore the
// wrong one.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : m_lock(g_trapMutex), m_display(display)
    {
        g_trappedError = 0;
        m_previous = XSetErrorHandler(trapError);
    }
    ~ErrorTrap() { XSetErrorHandler(m_previous); }
    // Waits for the server's answer to everything sent so far.
    bool ok()
    {
        // Requests are buffered and their errors arrive later. Without this round trip an error
        // could go unnoticed here and reach the previous handler instead.
        XSync(m_display, False);
        return g_trappedError == 0;
    }

private:
    std::lock_guard<std::mutex> m_lock;
    Display* m_display;
    XErrorHandler m_previous = nullptr;
};

bool hasDpms(Display* display)
{
    int eventBase = 0;
    int errorBase = 0;
    return DPMSQueryExtension(display, &eventBase, &errorBase) && DPMSCapable(display);
}

CARD16 toCard16(int seconds)
{
    // DPMS timeouts are 16-bit on the wire: 70000 becomes 65535 and -5 becomes 0 instead of
    // wrapping.
    return static_cast<CARD16>(std::clamp(seconds, 0, 65535));
}

} // namespace

bool operator==(const ScreenTimeouts& a, const ScreenTimeouts& b)
{
    return a.lowPower == b.lowPower && a.suspend == b.suspend && a.powerOff == b.powerOff &&
           a.screenSaver == b.screenSaver;
}

X11ScreenSaver::X11ScreenSaver(std::string displayName) : m_displayName(std::move(displayName)) {}

X11ScreenSaver::~X11ScreenSaver()
{
    close();
}

_XDisplay* X11ScreenSaver::display()
{
    if (!m_opened) {
        // Set before the attempt, so a failed open is remembered and neither retried nor logged
        // again until close() resets it.
        m_opened = true;
        m_display = platform::openX11Display(m_displayName.c_str());
        if (!m_display)
            zo::log::Logger::log(zo::log::kWarning,
                                 "[TestMode]: no X display, screen saver and power settings stay unchanged");
    }
    return m_display;
}

bool X11ScreenSaver::readTimeouts(ScreenTimeouts& timeouts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Display* d = display();
    if (!d)
        return false;
    ErrorTrap trap(d);
    // Filled locally so that the caller's values stay untouched when the server reports an error.
    ScreenTimeouts read;
    int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
    XGetScreenSaver(d, &timeout, &interval, &preferBlanking, &allowExposures);
    read.screenSaver = timeout;
    if (hasDpms(d)) {
        CARD16 standby = 0, suspend = 0, off = 0;
        if (DPMSGetTimeouts(d, &standby, &suspend, &off)) {
            read.lowPower = standby;
            read.suspend = suspend;
            read.powerOff = off;
        }
    }
    if (!trap.ok())
        return false;
    timeouts = read;
    return true;
}

bool X11ScreenSaver::writeTimeouts(const ScreenTimeouts& timeouts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Display* d = display();
    if (!d)
        return false;
    ErrorTrap trap(d);
    int timeout = 0, interval = 0, preferBlanking = 0, allowExposures = 0;
    // XSetScreenSaver replaces all four settings at once, so the other three are read first and
    // passed back unchanged.
    XGetScreenSaver(d, &timeout, &interval, &preferBlanking, &allowExposures);
    // A negative timeout is raised to 0, since X takes -1 as a request to restore the default.
    XSetScreenSaver(d, std::max(timeouts.screenSaver, 0), interval, preferBlanking, allowExposures);
    if (hasDpms(d))
        DPMSSetTimeouts(d, toCard16(timeouts.lowPower), toCard16(timeouts.suspend),
                        toCard16(timeouts.powerOff));
    return trap.ok();
}

bool X11ScreenSaver::canSuspend()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Display* d = display();
    if (!d)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XScreenSaverQueryExtension(d, &eventBase, &errorBase) ||
        !XScreenSaverQueryVersion(d, &major, &minor))
        return false;
    // Versions 1.1 and 2.0 pass, 1.0 does not.
    return major > 1 || (major == 1 && minor >= 1);
}

bool X11ScreenSaver::suspend(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Display* d = display();
    if (!d)
        return false;
    // The server counts suspensions per client; hold at most one.
    if (on == m_suspended)
        return true;
    ErrorTrap trap(d);
    XScreenSaverSuspend(d, on ? True : False);
    if (!trap.ok())
        return false;
    // Recorded only after the server accepted the request, so a failed call can be repeated.
    m_suspended = on;
    return true;
}

void X11ScreenSaver::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_display) {
        if (m_suspended) {
            XScreenSaverSuspend(m_display, False);
            m_suspended = false;
        }
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
    // Lets the next operation open a new connection, also after an earlier failure to open one.
    m_opened = false;
}

} // namespace platform
