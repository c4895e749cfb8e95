#pragma once
// Graphics contexts the runner hands to a test: an OpenGL context on an X
// window (for runs under a real or virtual display) and one that reports no
// drawable surface (headless runs).

#include <testfw/graphicscontext.h>

#include <memory>
#include <string>

namespace runner {

// An X window of the given size with a double-buffered GLX context, made
// current on the creating thread. create() returns null, with the reason in
// error, when there is no display or no suitable visual.
class GlxContext : public GraphicsContext {
public:
    static std::unique_ptr<GlxContext> create(int width, int height, std::string& error);
    ~GlxContext() override;

    bool isValid() override { return true; }
    bool makeCurrent() override;
    bool doneCurrent() override;
    bool swapBuffers() override;
    bool isAvailable() override { return true; }
    int majorVersion() override { return major_; }
    int minorVersion() override { return minor_; }
    bool hasProfile(int profile) override;

private:
    GlxContext() = default;
    struct Handles;
    std::unique_ptr<Handles> handles_;
    int major_ = 0;
    int minor_ = 0;
};

// What the application lends when its surface cannot be drawn on: the test
// then runs without graphics.
class NoSurfaceContext : public GraphicsContext {
public:
    bool makeCurrent() override { return true; }
    bool doneCurrent() override { return true; }
    bool swapBuffers() override { return true; }
    bool isAvailable() override { return false; }
    int majorVersion() override { return 0; }
    int minorVersion() override { return 0; }
    bool hasProfile(int) override { return false; }
};

} // namespace runner
