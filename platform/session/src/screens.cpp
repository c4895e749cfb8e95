/*
 * Lists the screens of an X display and, separately, the connected display connectors below a
 * folder with their EDID bytes. Both lists are cleared first; false means the source could not be
 * read, while true with an empty list means nothing was found.
 */
#include <platform/session/screens.h>

#include <platform/randr_monitors.h>
#include <platform/sysfs_text.h>
#include <platform/text.h>

namespace platform {

bool listScreens(std::vector<ScreenInfo>& screens, const std::string& displayName)
{
    screens.clear();
    std::vector<RandrMonitor> monitors;
    if (!listRandrMonitors(displayName, monitors))
        return false;
    for (const RandrMonitor& monitor : monitors)
        screens.push_back(ScreenInfo{monitor.output, monitor.primary});

    // Exactly one primary: the first one named, else the first monitor.
    bool seen = false;
    // Primary flags of no, yes, yes become no, yes, no.
    for (ScreenInfo& screen : screens) {
        if (screen.primary && seen)
            screen.primary = false;
        seen = seen || screen.primary;
    }
    if (!seen && !screens.empty())
        screens.front().primary = true;
    return true;
}

bool isBuiltInPanelName(const std::string& name)
{
    const std::string lower = toLower(name);
    // Only the start of the name counts, in any letter case: "eDP-1" matches, "card0-eDP-1" does
    // not.
    return startsWith(lower, "edp") || startsWith(lower, "lvds") || startsWith(lower, "dsi");
}

bool listConnectedDisplays(const std::string& root, std::vector<ConnectedDisplay>& displays)
{
    displays.clear();
    std::vector<std::string> names;
    if (!sysfs::listFolder(root, names))
        return false;
    for (const std::string& name : names) {
        std::string folder = root + "/" + name;
        std::string status;
        // Also drops entries that have no status file at all.
        if (!sysfs::readText(folder + "/status", status) || status != "connected")
            continue;
        ConnectedDisplay display;
        display.connector = name;
        // The result is not checked, so a connector without a readable EDID is still listed.
        sysfs::readBytes(folder + "/edid", display.edid, 32768);
        displays.push_back(std::move(display));
    }
    return true;
}

} // namespace platform
