/*
 * Lists connected monitors with their rectangles, either through RandR or from the DRM connector
 * entries in sysfs. SystemMonitorSource chooses: RandR first when the root is the live system, and
 * the DRM entries when that fails or the root is another tree. RandR supplies position and EDID
 * too, while the DRM path fills in only the connector name and a size.
 */
#include <platform/sysinfo/monitors.h>

#include <platform/sysinfo/linux_records.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>

#include <platform/randr_monitors.h>

namespace platform {

using namespace sysfs;

MonitorSource::~MonitorSource() = default;

DrmMonitorSource::DrmMonitorSource(std::string root) : root_(std::move(root)) {}

std::vector<MonitorInfo> DrmMonitorSource::monitors() const
{
    std::vector<MonitorInfo> result;
    const std::string drm = rootedPath(root_, "/sys/class/drm");
    for (const std::string& entry : listFolder(drm)) {
        // Connector entries look like "card0-HDMI-A-1"; the plain "card0" device has no dash.
        // Cutting at the first dash keeps "HDMI-A-1" whole.
        const size_t dash = entry.find('-');
        if (!startsWith(entry, "card") || dash == std::string::npos) {
            continue;
        }
        const std::string dir = drm + "/" + entry;
        std::string status, enabled;
        readText(dir + "/status", status);
        if (status != "connected") {
            continue;
        }
        // Only a readable "disabled" drops the connector; a missing file keeps it.
        if (readText(dir + "/enabled", enabled) && enabled == "disabled") {
            continue;
        }
        MonitorInfo monitor;
        monitor.connector = entry.substr(dash + 1);
        std::string mode;
        // The first listed mode gives the size, which need not be the mode in use. If it cannot be
        // parsed, the monitor is still listed without a size.
        if (readFirstLine(dir + "/modes", mode)) {
            const size_t x = mode.find('x');
            uint64_t width = 0, height = 0;
            if (x != std::string::npos) {
                std::string h = mode.substr(x + 1);
                size_t digits = 0;
                // Keeps only the leading digits, so "1920x1080i" gives a height of 1080.
                while (digits < h.size() && h[digits] >= '0' && h[digits] <= '9') {
                    ++digits;
                }
                if (parseUnsigned(mode.substr(0, x), width) && parseUnsigned(h.substr(0, digits), height)) {
                    monitor.right = static_cast<int64_t>(width);
                    monitor.bottom = static_cast<int64_t>(height);
                }
            }
        }
        result.push_back(monitor);
    }
    return result;
}

bool RandrMonitorSource::list(std::vector<MonitorInfo>& out) const
{
    out.clear();
    std::vector<RandrMonitor> monitors;
    if (!listRandrMonitors(std::string(), monitors)) {
        return false;
    }
    for (RandrMonitor& monitor : monitors) {
        MonitorInfo info;
        info.connector = std::move(monitor.output);
        info.left = monitor.left;
        info.top = monitor.top;
        info.right = monitor.right;
        info.bottom = monitor.bottom;
        info.edid = std::move(monitor.edid);
        out.push_back(std::move(info));
    }
    return true;
}

std::vector<MonitorInfo> RandrMonitorSource::monitors() const
{
    std::vector<MonitorInfo> result;
    list(result);
    return result;
}

SystemMonitorSource::SystemMonitorSource(std::string root) : root_(std::move(root)) {}

std::vector<MonitorInfo> SystemMonitorSource::monitors() const
{
    if (isSystemRoot(root_)) {
        std::vector<MonitorInfo> result;
        // Success with an empty list is final; only a failed RandR query falls through to DRM.
        if (RandrMonitorSource().list(result)) {
            return result;
        }
    }
    return DrmMonitorSource(root_).monitors();
}

} // namespace platform
