#pragma once
// Whether a battery test may run on the current screen setup: the desktop is
// shown on one monitor only, that monitor is the primary one and a built-in
// panel (eDP, LVDS or DSI output), and the kernel reports at most one
// connected display, which gives no monitor name in its EDID (external
// monitors do).

#include <platform/session/screens.h>

#include <functional>
#include <string>
#include <vector>

struct ScreenCheckSources {
    // The monitors the desktop is shown on; false when they cannot be listed.
    std::function<bool(std::vector<platform::ScreenInfo>&)> listScreens;
    // The kernel's display connectors.
    std::string drmRoot = "/sys/class/drm";
};

// The X server of the DISPLAY variable and /sys/class/drm.
ScreenCheckSources defaultScreenCheckSources();

bool isPrimaryScreenUsable();
bool isPrimaryScreenUsable(const ScreenCheckSources& sources);

// Helper-thread procedure: entry 0 = how many connected displays were listed
// (at most 9), entries 1..9 their monitor-name lengths; entries not reached
// stay as they were. 0 on success, 1 when the connectors cannot be read.
int queryMonitorNameLengths(const std::string& drmRoot, int list[10]);

// Runs the procedure on a new thread over a private copy of the list, copied
// in before and out after; waits without a time limit. False when the thread
// ran, true when it could not be started.
bool runMonitorListOnHelperThread(const std::function<int(int*)>& procedure, int list[10]);
