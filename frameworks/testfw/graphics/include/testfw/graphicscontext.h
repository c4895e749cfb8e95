#pragma once
// The OpenGL context that the application lends to a test. Plug-ins call it
// only through its virtual table, so the order of the virtual operations
// below is part of the plug-in contract: do not reorder, insert or remove.

class GraphicsContext {
public:
    virtual ~GraphicsContext() {}
    // Whether the context wraps a usable surface.
    virtual bool isValid() { return false; }
    // Makes the surface's context current on the calling thread.
    virtual bool makeCurrent() = 0;
    virtual bool doneCurrent() = 0;
    // Shows the frame just drawn and makes the context current again.
    virtual bool swapBuffers() = 0;
    // Whether the surface can be drawn on; false makes a test run without graphics.
    virtual bool isAvailable() = 0;
    virtual int majorVersion() = 0;
    virtual int minorVersion() = 0;
    // 1 core profile, 2 compatibility profile.
    virtual bool hasProfile(int profile) = 0;
};
