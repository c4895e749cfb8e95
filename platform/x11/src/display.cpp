/*
 * Opens an X connection, taking the name from DISPLAY if needed and retrying refusals.
 */
#include <platform/x11display.h>

#include <cstdlib>
#include <ctime>

namespace platform {

Display* openX11Display(const char* name)
{
    if (!name || !*name) {
        name = std::getenv("DISPLAY");
        if (!name || !*name)
            return nullptr;
    }
    const int attempts = 5;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (Display* display = XOpenDisplay(name))
            return display;
        if (attempt + 1 < attempts) {
            // Five attempts leave four pauses, of 20, 40, 60 and 80 ms, about 200 ms in total.
            const timespec pause{0, 20 * 1000 * 1000 * (attempt + 1)};
            nanosleep(&pause, nullptr);
        }
    }
    return nullptr;
}

} // namespace platform
