/*
 * Converts between a brightness percentage and the raw range of one backlight device below a root
 * folder. Reading and writing both call devicePath() anew, so the device can change between calls,
 * and both give up when no device has a usable maximum. A write offers the raw value to the
 * session setter first and falls back to the brightness attribute itself.
 */
#include <platform/session/backlight.h>

#include <platform/session/logind_brightness.h>
#include <platform/sysfs_text.h>

#include <cstdint>
#include <vector>

namespace platform {

namespace {

// Lower ranks win. An unknown or unreadable type ranks 3, so such a device is still used when
// nothing better exists.
int typeRank(const std::string& type)
{
    if (type == "firmware")
        return 0;
    if (type == "platform")
        return 1;
    if (type == "raw")
        return 2;
    return 3;
}

// The device's raw range; false when it has no usable maximum.
bool readMaximum(const std::string& device, std::int64_t& maximum)
{
    return sysfs::readInt(device + "/max_brightness", maximum) && maximum > 0;
}

} // namespace

Backlight::Backlight(std::string root, SessionSetter sessionSetter)
    : m_root(std::move(root)), m_sessionSetter(std::move(sessionSetter))
{
}

Backlight::SessionSetter Backlight::loginManager()
{
    return setBacklightThroughLoginManager;
}

std::string Backlight::devicePath() const
{
    std::vector<std::string> names;
    if (!sysfs::listFolder(m_root, names))
        return {};
    std::string best;
    int bestRank = 0;
    for (const std::string& name : names) {
        std::string device = m_root + "/" + name;
        std::int64_t maximum = 0;
        // Skipping devices without a positive maximum also keeps the divisor in readLevel above
        // zero.
        if (!readMaximum(device, maximum))
            continue;
        std::string type;
        sysfs::readText(device + "/type", type);
        int rank = typeRank(type);
        // Names are sorted, so the first of a rank wins.
        if (best.empty() || rank < bestRank) {
            best = device;
            bestRank = rank;
        }
    }
    return best;
}

bool Backlight::readLevel(int& level) const
{
    std::string device = devicePath();
    std::int64_t maximum = 0;
    std::int64_t raw = 0;
    if (device.empty() || !readMaximum(device, maximum) || !sysfs::readInt(device + "/brightness", raw))
        return false;
    // Clamping the raw value to 0..maximum keeps the reported level within 0..100.
    if (raw < 0)
        raw = 0;
    if (raw > maximum)
        raw = maximum;
    // Adding half the divisor rounds to the nearest percent: raw 2 of 3 gives (200 + 1) / 3 = 67,
    // not 66.
    level = static_cast<int>((raw * 100 + maximum / 2) / maximum);
    return true;
}

bool Backlight::writeLevel(int level) const
{
    if (level < 0 || level > 100)
        return false;
    std::string device = devicePath();
    std::int64_t maximum = 0;
    if (device.empty() || !readMaximum(device, maximum))
        return false;
    // Rounded the same way: level 50 of 255 gives (12750 + 50) / 100 = 128.
    std::int64_t raw = (static_cast<std::int64_t>(level) * maximum + 50) / 100;
    std::int64_t current = -1;
    // A device already at the target value needs neither a bus call nor a write.
    if (sysfs::readInt(device + "/brightness", current) && current == raw)
        return true;
    std::string error;
    const std::string name = device.substr(device.rfind('/') + 1);
    // The setter takes the bare device name, not the path. Its error text is dropped, because a
    // failure only leads on to the direct write.
    if (m_sessionSetter && m_sessionSetter(name, static_cast<std::uint32_t>(raw), error))
        return true;
    const std::string attribute = device + "/brightness";
    return sysfs::isWritable(attribute) && sysfs::writeInt(attribute, raw);
}

} // namespace platform
