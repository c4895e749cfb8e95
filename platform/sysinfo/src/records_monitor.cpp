/*
 * Finds an EDID for each monitor passed in and records the name decoded from it. The DRM connector
 * folder is tried first, then the EDID bytes the caller supplied. Monitors without a decodable
 * EDID are skipped, so results must be matched by InstanceName and not by position.
 */
#include <platform/sysinfo/linux_records.h>

#include <platform/sysfs_text.h>
#include <platform/text.h>
#include <platform/edid.h>

namespace platform {

using namespace sysfs;

// ---------------------------------------------------------------------------
// Monitor names

std::vector<Record> readMonitorIds(const std::string& root, const std::vector<MonitorInfo>& monitors)
{
    std::vector<Record> records;
    const std::string drm = rootedPath(root, "/sys/class/drm");
    const std::vector<std::string> connectors = listFolder(drm);
    for (const MonitorInfo& monitor : monitors) {
        std::vector<uint8_t> edid;
        bool found = false;
        if (!monitor.connector.empty()) {
            for (const std::string& entry : connectors) {
                // Splitting at the first dash turns card0-HDMI-A-1 into HDMI-A-1; a plain card0
                // has no connector part. An empty edid file does not end the search, as another
                // card may have the same connector name.
                size_t dash = entry.find('-');
                if (startsWith(entry, "card") && dash != std::string::npos &&
                    entry.substr(dash + 1) == monitor.connector &&
                    readBytes(drm + "/" + entry + "/edid", edid) && !edid.empty()) {
                    found = true;
                    break;
                }
            }
        }
        if (!found && !monitor.edid.empty()) {
            edid = monitor.edid;
            found = true;
        }
        std::string name;
        if (!found || !edidMonitorName(edid, name)) {
            continue;
        }
        Record record;
        record.setText("InstanceName", monitor.connector);
        record.setUInt("UserFriendlyNameLength", static_cast<uint32_t>(name.size()));
        if (!name.empty()) {
            record.setText("UserFriendlyName", name);
        }
        records.push_back(record);
    }
    return records;
}

} // namespace platform
