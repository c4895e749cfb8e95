#include <sysinf/linux/linux_records.h>
#include <sysinf/linux/monitors.h>

#include "file_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <platform/x11display.h>
#include <X11/extensions/Xrandr.h>

namespace sysinf {

using namespace fileutil;

MonitorSource::~MonitorSource() = default;

DrmMonitorSource::DrmMonitorSource(std::string root) : root_(std::move(root)) {}

std::vector<MonitorInfo> DrmMonitorSource::monitors() const
{
    std::vector<MonitorInfo> result;
    const std::string drm = rootedPath(root_, "/sys/class/drm");
    for (const std::string& entry : listFolder(drm)) {
        const size_t dash = entry.find('-');
        if (!startsWith(entry, "card") || dash == std::string::npos) {
            continue;
        }
        const std::string dir = drm + "/" + entry;
        std::string status, enabled;
        readTrimmed(dir + "/status", status);
        if (status != "connected") {
            continue;
        }
        if (readTrimmed(dir + "/enabled", enabled) && enabled == "disabled") {
            continue;
        }
        MonitorInfo monitor;
        monitor.connector = entry.substr(dash + 1);
        std::string mode;
        if (readFirstLine(dir + "/modes", mode)) {
            const size_t x = mode.find('x');
            uint64_t width = 0, height = 0;
            if (x != std::string::npos) {
                std::string h = mode.substr(x + 1);
                size_t digits = 0;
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

namespace {

// An X error of these queries (an output unplugged meanwhile) must not end
// the process, which Xlib's default handler would do.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

std::vector<uint8_t> outputEdid(Display* display, RROutput output)
{
    std::vector<uint8_t> edid;
    Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == None) {
        return edid;
    }
    unsigned char* data = nullptr;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    Atom type = None;
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType, &type, &format,
                             &items, &remaining, &data) == Success &&
        data) {
        if (format == 8 && type == XA_INTEGER) {
            edid.assign(data, data + items);
        }
        XFree(data);
    }
    return edid;
}

} // namespace

bool RandrMonitorSource::list(std::vector<MonitorInfo>& out) const
{
    out.clear();
    Display* display = platform::openX11Display(nullptr);
    if (!display) {
        return false;
    }
    int (*previousHandler)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreXError);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool randr = XRRQueryExtension(display, &eventBase, &errorBase) &&
                       XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        Window root = RootWindow(display, screen);
        int count = 0;
        XRRMonitorInfo* monitors = randr ? XRRGetMonitors(display, root, True, &count) : nullptr;
        if (!monitors || count <= 0) {
            if (monitors) {
                XRRFreeMonitors(monitors);
            }
            MonitorInfo whole;
            whole.right = DisplayWidth(display, screen);
            whole.bottom = DisplayHeight(display, screen);
            out.push_back(whole);
            continue;
        }
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
        for (int i = 0; i < count; ++i) {
            MonitorInfo info;
            info.left = monitors[i].x;
            info.top = monitors[i].y;
            info.right = static_cast<int64_t>(monitors[i].x) + monitors[i].width;
            info.bottom = static_cast<int64_t>(monitors[i].y) + monitors[i].height;
            if (resources && monitors[i].noutput > 0) {
                if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, monitors[i].outputs[0])) {
                    info.connector.assign(output->name, static_cast<size_t>(output->nameLen));
                    XRRFreeOutputInfo(output);
                }
                info.edid = outputEdid(display, monitors[i].outputs[0]);
            }
            out.push_back(info);
        }
        if (resources) {
            XRRFreeScreenResources(resources);
        }
        XRRFreeMonitors(monitors);
    }
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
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
        if (RandrMonitorSource().list(result)) {
            return result;
        }
    }
    return DrmMonitorSource(root_).monitors();
}

} // namespace sysinf
