/*
 * Forwards the session operations to their backends: timeouts and power requests to the X screen
 * saver object, brightness to the backlight, and cursor visibility to the process-wide override
 * cursor.
 */
#include <platform/session/session_platform.h>

namespace platform {

SessionPlatform::~SessionPlatform() = default;

SystemSessionPlatform::SystemSessionPlatform() : SystemSessionPlatform(Options()) {}

// Without the login manager the setter is empty, and the backlight then writes straight to its
// attribute.
SystemSessionPlatform::SystemSessionPlatform(Options options)
    : m_screenSaver(std::move(options.displayName)),
      m_backlight(std::move(options.backlightRoot),
                  options.useLoginManager ? Backlight::loginManager() : Backlight::SessionSetter())
{
}

SystemSessionPlatform::~SystemSessionPlatform() = default;

bool SystemSessionPlatform::readTimeouts(ScreenTimeouts& timeouts)
{
    return m_screenSaver.readTimeouts(timeouts);
}

void SystemSessionPlatform::writeTimeouts(const ScreenTimeouts& timeouts)
{
    m_screenSaver.writeTimeouts(timeouts);
}

// Only checks that suspending is supported; nothing is held until setPowerRequest().
bool SystemSessionPlatform::createPowerRequest()
{
    return m_screenSaver.canSuspend();
}

void SystemSessionPlatform::setPowerRequest()
{
    m_screenSaver.suspend(true);
}

void SystemSessionPlatform::clearPowerRequest()
{
    m_screenSaver.suspend(false);
}

// Hides are counted, so each needs its own show before the cursor returns.
void SystemSessionPlatform::showCursor(bool show)
{
    if (show)
        OverrideCursor::show();
    else
        OverrideCursor::hide();
}

bool SystemSessionPlatform::readBrightness(int& level)
{
    return m_backlight.readLevel(level);
}

bool SystemSessionPlatform::writeBrightness(int level)
{
    return m_backlight.writeLevel(level);
}

} // namespace platform
