#pragma once
// Hides the mouse cursor of the application with a blank override cursor.
// The override cursor belongs to the GUI thread: from any other thread the
// change is posted to it and takes effect when its event loop runs. Without a
// GUI application nothing happens.

namespace platform {

class OverrideCursor {
public:
    // hide: pushes a blank override cursor. show: removes one blank cursor
    // pushed here; when none is left, other override cursors stay untouched.
    static void hide();
    static void show();
    // Blank cursors pushed here and not yet removed (GUI thread).
    static int hiddenDepth();
};

} // namespace platform
