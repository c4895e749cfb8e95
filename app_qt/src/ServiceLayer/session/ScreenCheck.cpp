/*
 * Decides in two stages whether the screen setup is usable. The desktop's screen list is checked
 * first and can reject at once; only then are the kernel's connectors read on a helper thread.
 * Their result comes back in a ten-entry array, with the count in entry 0 and the name lengths
 * after it.
 */
#include "ServiceLayer/session/ScreenCheck.h"

#include <platform/edid.h>

#include <algorithm>
#include <system_error>
#include <thread>

ScreenCheckSources defaultScreenCheckSources()
{
    ScreenCheckSources sources;
    sources.listScreens = [](std::vector<platform::ScreenInfo>& screens) {
        return platform::listScreens(screens);
    };
    return sources;
}

bool isPrimaryScreenUsable()
{
    return isPrimaryScreenUsable(defaultScreenCheckSources());
}

bool isPrimaryScreenUsable(const ScreenCheckSources& sources)
{
    bool primaryFound = false;
    int monitorCount = 0;

    std::vector<platform::ScreenInfo> screens;
    // An empty function object is treated like a failed listing, which also avoids calling it.
    if (!sources.listScreens || !sources.listScreens(screens))
        return false;
    for (const platform::ScreenInfo& screen : screens) {
        ++monitorCount;
        if (screen.primary && platform::isBuiltInPanelName(screen.name))
            primaryFound = true;
    }
    if (!primaryFound)
        return false;
    // An external monitor shows part of the desktop.
    if (monitorCount > 1)
        return false;

    int list[10];
    // The -1 entries remain when no display is connected, the connectors cannot be read or the
    // thread does not start; neither check below rejects in those cases.
    std::fill(list, list + 10, -1);
    const std::string drmRoot = sources.drmRoot;
    runMonitorListOnHelperThread(
        [&drmRoot](int* entries) { return queryMonitorNameLengths(drmRoot, entries); }, list);
    // More than one display connected (a mirrored external one), or the only
    // one names itself as monitors do.
    if (list[0] > 1)
        return false;
    // Entry 1 is enough, because a count above 1 has already returned.
    if (list[1] > 0)
        return false;
    return true;
}

int queryMonitorNameLengths(const std::string& drmRoot, int list[10])
{
    std::vector<platform::ConnectedDisplay> displays;
    if (!platform::listConnectedDisplays(drmRoot, displays))
        return 1;
    int index = 1;
    for (const platform::ConnectedDisplay& display : displays) {
        // Entry 0 holds the count, which leaves indices 1 to 9 for displays.
        if (index > 9)
            break;
        std::string name;
        // A display without a monitor name gets 0, which differs from the -1 of an entry not
        // reached.
        list[index] = platform::edidMonitorName(display.edid, name) ? static_cast<int>(name.size()) : 0;
        // Updated on each pass, so two displays end with 2 here and their lengths in entries 1 and
        // 2.
        list[0] = index;
        ++index;
    }
    return 0;
}

bool runMonitorListOnHelperThread(const std::function<int(int*)>& procedure, int list[10])
{
    int copy[10];
    std::copy(list, list + 10, copy);
    try {
        std::thread helper([&procedure, &copy] {
            try {
                procedure(copy);
            } catch (...) {
                // The list stays as the procedure left it.
            }
        });
        helper.join();
    } catch (const std::system_error&) {
        // The caller's list is untouched in this case, as the copy back comes later.
        return true;
    }
    std::copy(copy, copy + 10, list);
    return false;
}
