#pragma once
// Display brightness through the kernel's backlight devices
// (<root>/<device>/{type,brightness,max_brightness}). Levels are reported as
// 0..100 whatever the device's own range. Of several devices the first by type
// ("firmware", "platform", "raw", others) and then by name is used.

#include <string>

namespace platform {

class Backlight {
public:
    explicit Backlight(std::string root = "/sys/class/backlight");

    // The device folder used, empty when there is none.
    std::string devicePath() const;
    // The current level 0..100; false without a device or when it cannot be read.
    bool readLevel(int& level) const;
    // Sets a level 0..100; false for a level outside that range, without a
    // device, or when it cannot be written. A device already at that value is
    // not written again.
    bool writeLevel(int level) const;

private:
    std::string m_root;
};

} // namespace platform
