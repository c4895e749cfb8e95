#pragma once
// Setting a backlight's brightness through the login manager: its session
// object (org.freedesktop.login1, the caller's own session) writes the
// kernel's brightness attribute for a normal user, which the attribute's
// owner, root, would otherwise refuse. The call goes over the system bus
// (DBUS_SYSTEM_BUS_ADDRESS when set) and waits at most a few seconds.

#include <cstdint>
#include <string>

namespace platform {

// Asks the session object to set the backlight device (its folder name, such
// as "intel_backlight") to a raw value of its own range. False with the bus's
// error text when there is no system bus, no login manager or the call fails.
bool setBacklightThroughLoginManager(const std::string& device, std::uint32_t raw, std::string& error);

} // namespace platform
