#pragma once
// The monitors an X server shows the desktop on, read through RandR on a
// short-lived connection of its own. Free of any toolkit.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct RandrMonitor {
    std::string output; // the first output's name ("eDP-1"); empty when none is named
    bool primary = false;
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    std::vector<std::uint8_t> edid; // the output's EDID property, when it has one
};

// The active monitors of every screen of the named display (empty: the
// DISPLAY variable), as RandR 1.5 lists them; a screen without them counts as
// one monitor over the whole screen, primary when it is the default screen.
// False (and no monitors) when the display cannot be opened.
bool listRandrMonitors(const std::string& displayName, std::vector<RandrMonitor>& monitors);

} // namespace platform
