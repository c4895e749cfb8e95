/*
 * Asks the login manager over the system bus to set a backlight's raw brightness for the caller's
 * own session, so the process needs no write access to the attribute file. Each call opens and
 * closes its own bus connection.
 */
#include <platform/session/logind_brightness.h>

#include <systemd/sd-bus.h>

#include <cstring>

namespace platform {

namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kOwnSession = "/org/freedesktop/login1/session/auto";
const char* const kSessionInterface = "org.freedesktop.login1.Session";
const std::uint64_t kCallTimeoutMicroseconds = 5 * 1000 * 1000;

} // namespace

bool setBacklightThroughLoginManager(const std::string& device, std::uint32_t raw, std::string& error)
{
    error.clear();
    sd_bus* bus = nullptr;
    int result = sd_bus_open_system(&bus);
    if (result < 0) {
        error = std::string("no system bus: ") + std::strerror(-result);
        return false;
    }
    // Bounds the wait for an unresponsive service to five seconds.
    sd_bus_set_method_call_timeout(bus, kCallTimeoutMicroseconds);
    sd_bus_error callError = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    result = sd_bus_call_method(bus, kService, kOwnSession, kSessionInterface, "SetBrightness", &callError,
                                &reply, "ssu", "backlight", device.c_str(), raw);
    // Failures without a bus error message fall back to the negated errno in result.
    if (result < 0)
        error = callError.message ? callError.message : std::strerror(-result);
    // These calls accept an unset error and a null reply, so both outcomes share one cleanup.
    sd_bus_error_free(&callError);
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(bus);
    return result >= 0;
}

} // namespace platform
