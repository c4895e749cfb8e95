/*
 * Opens an X window with an OpenGL context and keeps both in one object that owns them. create
 * fills the handle set step by step, makes the context current and reads its version; when a step
 * fails it returns null with a reason in error. The destructor then releases whatever had been
 * made by that point.
 */
#include "glx_context.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>

namespace runner {

struct GlxContext::Handles {
    // Null or 0 marks a handle as not created, which the destructor relies on after a create that
    // stopped halfway.
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;
};

std::unique_ptr<GlxContext> GlxContext::create(int width, int height, std::string& error)
{
    std::unique_ptr<GlxContext> result(new GlxContext);
    result->handles_.reset(new Handles);
    Handles& h = *result->handles_;
    h.display = XOpenDisplay(nullptr);
    if (!h.display) {
        error = "cannot open the X display (set DISPLAY or run under xvfb-run)";
        return nullptr;
    }
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
                        8,        GLX_DEPTH_SIZE,   16,           None};
    XVisualInfo* visual = glXChooseVisual(h.display, DefaultScreen(h.display), attributes);
    if (!visual) {
        error = "no double-buffered RGB visual";
        return nullptr;
    }
    const Window root = RootWindow(h.display, visual->screen);
    XSetWindowAttributes windowAttributes{};
    h.colormap = XCreateColormap(h.display, root, visual->visual, AllocNone);
    windowAttributes.colormap = h.colormap;
    // The visual's depth may differ from the root window's; without its own border pixel and
    // colormap, XCreateWindow could then fail with BadMatch.
    windowAttributes.border_pixel = 0;
    h.window = XCreateWindow(h.display, root, 0, 0, unsigned(width > 0 ? width : 1),
                             unsigned(height > 0 ? height : 1), 0, visual->depth, InputOutput, visual->visual,
                             CWColormap | CWBorderPixel, &windowAttributes);
    XStoreName(h.display, h.window, "testrunner");
    XMapWindow(h.display, h.window);
    h.context = glXCreateContext(h.display, visual, nullptr, True);
    XFree(visual);
    if (!h.context) {
        error = "glXCreateContext failed";
        return nullptr;
    }
    if (!result->makeCurrent()) {
        error = "glXMakeCurrent failed";
        return nullptr;
    }
    // glGetString needs a current context, so this comes after makeCurrent. A version text that
    // starts with "4.6" gives major_ 4 and minor_ 6.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version)
        std::sscanf(version, "%d.%d", &result->major_, &result->minor_);
    return result;
}

GlxContext::~GlxContext()
{
    if (!handles_ || !handles_->display)
        return;
    Handles& h = *handles_;
    // The context is released before it is destroyed, and the display is closed last because the
    // other calls need the connection.
    glXMakeCurrent(h.display, None, nullptr);
    if (h.context)
        glXDestroyContext(h.display, h.context);
    if (h.window)
        XDestroyWindow(h.display, h.window);
    if (h.colormap)
        XFreeColormap(h.display, h.colormap);
    XCloseDisplay(h.display);
}

bool GlxContext::makeCurrent()
{
    return glXMakeCurrent(handles_->display, handles_->window, handles_->context) == True;
}

bool GlxContext::doneCurrent()
{
    return glXMakeCurrent(handles_->display, None, nullptr) == True;
}

bool GlxContext::swapBuffers()
{
    // glXSwapBuffers returns nothing, so the result tells only whether the context could be made
    // current again.
    glXSwapBuffers(handles_->display, handles_->window);
    return makeCurrent();
}

bool GlxContext::hasProfile(int profile)
{
    // A context made by glXCreateContext is a compatibility context.
    return profile == 2;
}

} // namespace runner
