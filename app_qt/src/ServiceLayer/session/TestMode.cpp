#include "ServiceLayer/session/TestMode.h"

#include <platform/session/session_platform.h>

#include <zo/format.h>
#include <zo/log.h>

#include <exception>

TestMode& TestMode::instance()
{
    static TestMode mode(std::make_unique<platform::SystemSessionPlatform>());
    return mode;
}

TestMode::TestMode(std::unique_ptr<platform::SessionPlatform> platform) : m_platform(std::move(platform)) {}

TestMode::~TestMode()
{
    if (m_shutDown)
        return;
    try {
        leave();
    } catch (const std::exception& e) {
        zo::log::Logger::log(
            zo::log::kWarning,
            zo::format::str("[TestMode]: cannot restore the session settings: %s", e.what()));
    } catch (...) {
        zo::log::Logger::log(zo::log::kWarning, "[TestMode]: cannot restore the session settings");
    }
}

void TestMode::configure(std::string logPath, int options)
{
    m_logPath = std::move(logPath);
    m_options = options;
    // While a test runs the current settings are the benchmark's own.
    if (!m_active)
        saveSettings();
}

void TestMode::saveSettings()
{
    saveTimeouts();
    saveBrightness();
    setPowerRequest(true); // releases a power request still held
}

void TestMode::saveTimeouts()
{
    // Timeouts that cannot be read now are left alone until the next read:
    // a value saved earlier may no longer be the user's.
    platform::ScreenTimeouts timeouts;
    m_haveSavedTimeouts = m_platform->readTimeouts(timeouts);
    if (m_haveSavedTimeouts)
        m_savedTimeouts = timeouts;
}

void TestMode::setTimeouts(bool restore)
{
    // Without saved values there would be nothing to restore: leave them.
    if (!m_haveSavedTimeouts)
        return;
    m_platform->writeTimeouts(restore ? m_savedTimeouts : platform::ScreenTimeouts());
}

void TestMode::setPowerRequest(bool clear)
{
    if (clear) {
        if (m_powerRequest) {
            m_platform->clearPowerRequest();
            m_powerRequest = false;
        }
        return;
    }
    if (m_powerRequest)
        return;
    if (m_platform->createPowerRequest()) {
        m_powerRequest = true;
        m_platform->setPowerRequest();
    }
}

void TestMode::showCursor(bool show)
{
    m_platform->showCursor(show);
}

void TestMode::saveBrightness()
{
    platform::SessionPlatform& platform = *m_platform;
    runOnHelperThread(
        [&platform](BrightnessLevels& record) { return queryBrightnessLevels(platform, record); }, nullptr,
        &m_savedBrightness);
}

void TestMode::enter()
{
    if (m_active)
        return;
    const int options = m_options;
    if (options & PowerRequest)
        setPowerRequest(false);
    if (options & Timeouts) {
        saveTimeouts();
        setTimeouts(false);
    }
    if (options & HideCursor)
        showCursor(false);
    if (options & Brightness)
        saveBrightness();
    m_active = true;
}

void TestMode::leave()
{
    const int options = m_options;
    if (options & PowerRequest)
        setPowerRequest(true);
    if (options & Timeouts)
        setTimeouts(true);
    if (options & HideCursor)
        showCursor(true);
    if (options & Brightness)
        restoreDisplayBrightness();
    m_active = false;
}

void TestMode::shutdown()
{
    if (m_shutDown)
        return;
    leave();
    m_shutDown = true;
}

void TestMode::setDisplayBrightness(double fraction)
{
    if (!(m_options & Brightness))
        return;
    // A brightness that could not be read has no levels to choose from;
    // applying one would switch the panel to level 0.
    if (m_savedBrightness.maximum <= 0)
        return;
    BrightnessLevels levels = m_savedBrightness;
    levels.setFraction(fraction);
    platform::SessionPlatform& platform = *m_platform;
    int applied = 1;
    const bool notStarted = runOnHelperThread(
        [&platform, &applied](BrightnessLevels& record) {
            applied = applyBrightnessLevel(platform, record);
            return applied;
        },
        &levels, nullptr);
    // A level that was not applied (logged by the helper) changed nothing.
    if (notStarted || applied != 0)
        return;
    m_brightnessChanged = true;
}

void TestMode::restoreDisplayBrightness()
{
    if (!m_brightnessChanged || !(m_options & Brightness))
        return;
    setDisplayBrightness(m_savedBrightness.fraction());
    m_brightnessChanged = false;
}

double TestMode::currentDisplayBrightness()
{
    BrightnessLevels levels;
    platform::SessionPlatform& platform = *m_platform;
    runOnHelperThread(
        [&platform](BrightnessLevels& record) { return queryBrightnessLevels(platform, record); }, nullptr,
        &levels);
    return levels.maximum > 0 ? levels.fraction() : -1.0;
}
