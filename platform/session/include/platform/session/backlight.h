#pragma once
// Display brightness through the kernel's backlight devices
// (<root>/<device>/{type,brightness,max_brightness}). Levels are reported as
// 0..100 whatever the device's own range. Of several devices the first by type
// ("firmware", "platform", "raw", others) and then by name is used.
//
// The kernel's brightness attribute belongs to root on most machines, so a
// level is applied through the login manager first (which writes it for the
// user's session) and written directly only where that fails and the
// attribute is writable by this process.

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class Backlight {
public:
    // Applies a raw value to the named device for the session; false with an
    // error text when it cannot.
    using SessionSetter =
        std::function<bool(const std::string& device, std::uint32_t raw, std::string& error)>;

    // The default setter is the login manager on the system bus; an empty
    // one writes the attribute directly only.
    explicit Backlight(std::string root = "/sys/class/backlight",
                       SessionSetter sessionSetter = loginManager());
    static SessionSetter loginManager();

    // The device folder used, empty when there is none.
    std::string devicePath() const;
    // The current level 0..100; false without a device or when it cannot be read.
    bool readLevel(int& level) const;
    // Sets a level 0..100 through the session setter, else by writing the
    // attribute when it is writable; false for a level outside that range,
    // without a device, or when neither way works (nothing is written then).
    // A device already at that value is not written again.
    bool writeLevel(int level) const;

private:
    std::string m_root;
    SessionSetter m_sessionSetter;
};

} // namespace platform
