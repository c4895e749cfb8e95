#pragma once

#include <X11/Xlib.h>

namespace platform {

// Opens a connection of its own to the named X display (null or empty: the
// DISPLAY variable). A server busy accepting other clients can refuse a
// connection for a moment, so a refused attempt is repeated a few times
// before giving up; without any display name it gives up at once.
Display* openX11Display(const char* name);

} // namespace platform
