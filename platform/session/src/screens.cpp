#include <platform/session/screens.h>

#include "sysfs_text.h"

#include <X11/Xlib.h>
#include <platform/x11display.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

void addRandrOutputs(Display* display, int screen, std::vector<ScreenInfo>& screens)
{
    Window root = RootWindow(display, screen);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources)
        return;
    RROutput primary = XRRGetOutputPrimary(display, root);
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (!info)
            continue;
        if (info->connection == RR_Connected && info->crtc != 0) {
            ScreenInfo screenInfo;
            screenInfo.name.assign(info->name, static_cast<std::size_t>(std::max(info->nameLen, 0)));
            screenInfo.primary = resources->outputs[i] == primary;
            screens.push_back(screenInfo);
        }
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(resources);
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

} // namespace

bool listScreens(std::vector<ScreenInfo>& screens, const std::string& displayName)
{
    screens.clear();
    Display* display = openX11Display(displayName.c_str());
    if (!display)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    bool randr = XRRQueryExtension(display, &eventBase, &errorBase) &&
                 XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 3));
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        if (randr) {
            addRandrOutputs(display, screen, screens);
        } else {
            ScreenInfo screenInfo;
            screenInfo.primary = screen == DefaultScreen(display);
            screens.push_back(screenInfo);
        }
    }
    XCloseDisplay(display);

    // Exactly one primary: the first one named, else the first monitor.
    bool seen = false;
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
    return startsWithNoCase(name, "eDP") || startsWithNoCase(name, "LVDS") || startsWithNoCase(name, "DSI");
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
        if (!sysfs::readText(folder + "/status", status) || status != "connected")
            continue;
        ConnectedDisplay display;
        display.connector = name;
        std::string edid;
        if (sysfs::readFile(folder + "/edid", edid, 32768))
            display.edid.assign(edid.begin(), edid.end());
        displays.push_back(std::move(display));
    }
    return true;
}

int edidMonitorNameLength(const std::vector<std::uint8_t>& edid)
{
    static const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128 || !std::equal(header, header + 8, edid.begin()))
        return 0;
    for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
        const std::uint8_t* d = edid.data() + offset;
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC)
            continue;
        int length = 0;
        while (length < 13 && d[5 + length] != 0x0A && d[5 + length] != 0x00)
            ++length;
        while (length > 0 && d[5 + length - 1] == ' ')
            --length;
        return length;
    }
    return 0;
}

} // namespace platform
