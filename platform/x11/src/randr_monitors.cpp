/*
 * Lists the monitors of all screens over a connection opened for this one call. listRandrMonitors
 * checks the RandR version and lets addScreenMonitors append to the shared output vector, screen
 * by screen; outputEdid adds the EDID bytes. Errors raised by these queries go to a handler that
 * ignores them, so results are checked for null instead.
 */
#include <platform/randr_monitors.h>

#include <platform/x11display.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform {

namespace {

// An X error of these queries (an output unplugged meanwhile) must not end
// the process, which Xlib's default handler would do.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

std::vector<std::uint8_t> outputEdid(Display* display, RROutput output)
{
    std::vector<std::uint8_t> edid;
    // True asks for an existing atom; None means that nothing on the server has created the
    // property name.
    const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == None)
        return edid;
    unsigned char* data = nullptr;
    int format = 0;
    unsigned long items = 0, remaining = 0;
    Atom type = None;
    // The length counts 32-bit units, so 256 allows 1024 bytes, or eight EDID blocks of 128.
    if (XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType, &type, &format,
                             &items, &remaining, &data) == Success &&
        data) {
        // Format 8 means one byte per item, which makes items the byte count.
        if (format == 8 && type == XA_INTEGER)
            edid.assign(data, data + items);
        XFree(data);
    }
    return edid;
}

void addScreenMonitors(Display* display, int screen, bool randr, std::vector<RandrMonitor>& out)
{
    const Window root = RootWindow(display, screen);
    int count = 0;
    XRRMonitorInfo* monitors = randr ? XRRGetMonitors(display, root, True, &count) : nullptr;
    // An empty list may still be allocated, so it is freed before the fallback.
    if (!monitors || count <= 0) {
        if (monitors)
            XRRFreeMonitors(monitors);
        RandrMonitor whole;
        whole.primary = screen == DefaultScreen(display);
        whole.right = DisplayWidth(display, screen);
        whole.bottom = DisplayHeight(display, screen);
        out.push_back(whole);
        return;
    }
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    for (int i = 0; i < count; ++i) {
        RandrMonitor monitor;
        monitor.primary = monitors[i].primary != 0;
        monitor.left = monitors[i].x;
        monitor.top = monitors[i].y;
        // Widened before adding, so the sum is formed in 64 bits.
        monitor.right = static_cast<std::int64_t>(monitors[i].x) + monitors[i].width;
        monitor.bottom = static_cast<std::int64_t>(monitors[i].y) + monitors[i].height;
        // A monitor can span several outputs; the first supplies name and EDID.
        if (resources && monitors[i].noutput > 0) {
            if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, monitors[i].outputs[0])) {
                monitor.output.assign(output->name, static_cast<std::size_t>(output->nameLen));
                XRRFreeOutputInfo(output);
            }
            monitor.edid = outputEdid(display, monitors[i].outputs[0]);
        }
        out.push_back(monitor);
    }
    if (resources)
        XRRFreeScreenResources(resources);
    XRRFreeMonitors(monitors);
}

} // namespace

bool listRandrMonitors(const std::string& displayName, std::vector<RandrMonitor>& monitors)
{
    monitors.clear();
    Display* display = openX11Display(displayName.c_str());
    if (!display)
        return false;
    int (*previousHandler)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreXError);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool randr = XRRQueryExtension(display, &eventBase, &errorBase) &&
                       XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    for (int screen = 0; screen < ScreenCount(display); ++screen)
        addScreenMonitors(display, screen, randr, monitors);
    // Waits for the server, so late errors arrive while the ignoring handler is still set. The
    // handler is process-wide and has to be restored afterwards.
    XSync(display, False);
    XSetErrorHandler(previousHandler);
    XCloseDisplay(display);
    return true;
}

} // namespace platform
