#pragma once
// The monitors the X server shows the desktop on (its RandR monitors, on a
// short-lived connection of its own) and the displays the kernel reports as
// connected, with their EDID (platform/edid.h names them).

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ScreenInfo {
    std::string name; // the output name, such as "eDP-1" or "HDMI-1"
    bool primary = false;
};

// Fills the active monitors; exactly one is primary (the first when the
// server names none). False when the display cannot be opened.
bool listScreens(std::vector<ScreenInfo>& screens, const std::string& displayName = {});

// Whether an output name names a built-in panel (eDP, LVDS or DSI).
bool isBuiltInPanelName(const std::string& name);

struct ConnectedDisplay {
    std::string connector; // folder name, such as "card0-eDP-1"
    std::vector<std::uint8_t> edid;
};

// Connectors below root (such as /sys/class/drm) whose status is "connected",
// sorted by name. False when root cannot be read.
bool listConnectedDisplays(const std::string& root, std::vector<ConnectedDisplay>& displays);

} // namespace platform
