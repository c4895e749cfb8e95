// QGraphicsContext over a real QGLWidget on the X display (Xvfb with Mesa in
// the test command): the widget's context is moved to a worker thread, and
// the worker makes it current, clears, swaps and reads the pixels back, as a
// test plug-in does through the context it borrows. The plug-in host lends
// it to a fake plug-in built here and releases it again.

#include "host_support.h"

#include <qgraphicscontext.h>
#include <zo/log.h>

#include <zo/require.h>

#include <gtest/gtest.h>
#include <qcltest/wait.h>

#include <QApplication>
#include <QColor>
#include <QGLWidget>
#include <QOpenGLContext>
#include <QThread>
#include <QtTest/QTest>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

QApplication* g_app = nullptr;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            return; // no X display: the GL cases skip themselves
        static int argc = 1;
        static char name[] = "testexec_gl_test";
        static char* argv[] = {name, nullptr};
        g_app = new QApplication(argc, argv);
    }
    void TearDown() override
    {
        delete g_app;
        g_app = nullptr;
    }
};

[[maybe_unused]] const ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The benchmark page's surface: no OpenGL work of its own on the GUI thread,
// so that the worker can own its context.
class Surface : public QGLWidget {
public:
    explicit Surface(const QGLFormat& format) : QGLWidget(format) { setAutoBufferSwap(false); }

protected:
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent*) override {}
};

// Runs the call on the thread and waits for it.
void runOn(QThread& thread, const std::function<void()>& call)
{
    QThread* caller = QThread::currentThread();
    QObject target;
    target.moveToThread(&thread);
    QMetaObject::invokeMethod(&target, call, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        &target, [&target, caller] { target.moveToThread(caller); }, Qt::BlockingQueuedConnection);
}

std::unique_ptr<Surface> shownSurface(const QGLFormat& format)
{
    auto surface = std::make_unique<Surface>(format);
    surface->resize(64, 64);
    surface->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(surface.get()));
    return surface;
}

// A double-buffered shown surface whose context the page makes current once
// on the GUI thread, releases and hands to the worker, which it starts.
std::unique_ptr<Surface> surfaceLentTo(QThread& worker)
{
    QGLFormat format;
    format.setDoubleBuffer(true);
    std::unique_ptr<Surface> surface = shownSurface(format);
    surface->makeCurrent();
    surface->doneCurrent();
    worker.start();
    surface->context()->moveToThread(&worker);
    return surface;
}

#define REQUIRE_DISPLAY()                                                                                    \
    if (!g_app)                                                                                              \
    GTEST_SKIP() << "no X display"

} // namespace

TEST(QGraphicsContext, ANullWidgetFailsTheRequirement)
{
    try {
        QGraphicsContext context(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const zo::RequireException& e) {
        EXPECT_EQ(e.expression(), "widget");
        EXPECT_NE(std::string(e.what()).find("QGraphicsContext::QGraphicsContext"), std::string::npos);
    }
}

TEST(QGraphicsContext, TheWorkerDrawsSwapsAndReadsBackThroughTheMovedContext)
{
    REQUIRE_DISPLAY();
    QThread worker;
    std::unique_ptr<Surface> surface = surfaceLentTo(worker);
    ASSERT_TRUE(surface->isValid());
    QGraphicsContext context(surface.get());

    bool available = false;
    bool currentAfterSwap = false;
    unsigned char first[4] = {0, 0, 0, 0};
    unsigned char second[4] = {0, 0, 0, 0};
    unsigned long shown = 0;
    int major = -1;
    QThread* gui = QThread::currentThread();
    runOn(worker, [&] {
        available = context.isAvailable();
        major = context.majorVersion();
        EXPECT_TRUE(context.makeCurrent());
        // The window's own contents, kept off screen by the X server, so that
        // other windows on the shared display cannot cover what is read.
        Display* display = glXGetCurrentDisplay();
        const GLXDrawable window = glXGetCurrentDrawable();
        XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
        glViewport(0, 0, 64, 64);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, first);
        EXPECT_TRUE(context.swapBuffers());
        // The swapped frame is in the window (read on the connection that
        // drew it, so after the frame).
        if (XImage* image = XGetImage(display, window, 32, 32, 1, 1, AllPlanes, ZPixmap)) {
            shown = XGetPixel(image, 0, 0) & 0xffffff;
            XDestroyImage(image);
        }
        // Still current after the swap: the next frame draws at once.
        currentAfterSwap = QOpenGLContext::currentContext() == surface->context()->contextHandle();
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, second);
        EXPECT_TRUE(context.doneCurrent());
        surface->context()->moveToThread(gui); // back to the page for its deletion
    });
    worker.quit();
    ASSERT_TRUE(worker.wait(static_cast<unsigned long>(qcltest::kWaitLimit.count())));

    EXPECT_TRUE(available);
    EXPECT_GE(major, 2);
    EXPECT_TRUE(currentAfterSwap);
    EXPECT_EQ(QColor(first[0], first[1], first[2]).name().toStdString(), "#00ff00");
    EXPECT_EQ(QColor(second[0], second[1], second[2]).name().toStdString(), "#0000ff");
    EXPECT_EQ(QColor(QRgb(shown)).name().toStdString(), "#00ff00");
}

TEST(QGraphicsContext, VersionAndProfileOfTheWidgetsFormat)
{
    REQUIRE_DISPLAY();
    QGLFormat format;
    format.setVersion(3, 3);
    format.setProfile(QGLFormat::CoreProfile);
    std::unique_ptr<Surface> surface = shownSurface(format);
    ASSERT_TRUE(surface->isValid());
    QGraphicsContext context(surface.get());
    EXPECT_TRUE(context.isValid());
    EXPECT_EQ(context.majorVersion(), surface->format().majorVersion());
    EXPECT_EQ(context.minorVersion(), surface->format().minorVersion());
    EXPECT_GE(context.majorVersion() * 10 + context.minorVersion(), 33);
    EXPECT_TRUE(context.hasProfile(1));
    EXPECT_FALSE(context.hasProfile(2));
    EXPECT_FALSE(context.hasProfile(0));
    EXPECT_FALSE(context.hasProfile(3));
}

TEST(QGraphicsContext, AGoneWidgetMakesTheContextInvalid)
{
    REQUIRE_DISPLAY();
    std::unique_ptr<Surface> surface = shownSurface(QGLFormat());
    QGraphicsContext context(surface.get());
    ASSERT_TRUE(context.isValid());
    surface.reset();
    EXPECT_FALSE(context.isValid());
    EXPECT_FALSE(context.isAvailable());
    EXPECT_EQ(context.majorVersion(), -1);
    EXPECT_EQ(context.minorVersion(), -1);
    EXPECT_FALSE(context.hasProfile(1));
    EXPECT_FALSE(context.hasProfile(2));
    EXPECT_TRUE(context.makeCurrent());
    EXPECT_TRUE(context.swapBuffers());
    EXPECT_TRUE(context.doneCurrent());
}

namespace {

// The real context, with each make-current and release written to the log.
class LoggedContext : public GraphicsContext {
public:
    explicit LoggedContext(GraphicsContext& real) : m_real(real) {}
    bool makeCurrent() override
    {
        zo::log::Logger::log(zo::log::kInfo, "context made current");
        return m_real.makeCurrent();
    }
    bool doneCurrent() override
    {
        zo::log::Logger::log(zo::log::kInfo, "context released");
        return m_real.doneCurrent();
    }
    bool swapBuffers() override { return m_real.swapBuffers(); }
    bool isAvailable() override { return m_real.isAvailable(); }
    int majorVersion() override { return m_real.majorVersion(); }
    int minorVersion() override { return m_real.minorVersion(); }
    bool hasProfile(int profile) override { return m_real.hasProfile(profile); }

private:
    GraphicsContext& m_real;
};

// Whether each deletion of a fake test came between making the context
// current and releasing it.
bool deletedWithTheContextCurrent(const std::vector<std::string>& lines)
{
    int deletions = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("fake test destroyed:", 0) != 0)
            continue;
        ++deletions;
        if (i == 0 || i + 1 == lines.size() || lines[i - 1] != "context made current" ||
            lines[i + 1] != "context released")
            return false;
    }
    return deletions > 0;
}

} // namespace

TEST(PluginHostContext, IsReleasedAfterARunAndAFailedInitAndCurrentWhileATestIsDeleted)
{
    REQUIRE_DISPLAY();
    ASSERT_EQ(loadPluginLibraries(testexec::fakeFolder("a")), 1);
    QThread worker;
    std::unique_ptr<Surface> surface = surfaceLentTo(worker);
    ASSERT_TRUE(surface->isValid());
    QGraphicsContext real(surface.get());
    LoggedContext context(real);

    zo::ScopedLogCapture capture;
    bool currentWhileHeld = false;
    bool currentAfterRun = true;
    bool currentAfterFailedInit = true;
    bool currentAfterRelease = true;
    QThread* gui = QThread::currentThread();
    runOn(worker, [&] {
        TestFwGateway gateway;
        gateway.createTest(testexec::descriptorFor("t_run", "testexec_fake_a"), &context);
        currentWhileHeld = glXGetCurrentContext() != nullptr;
        gateway.run();
        currentAfterRun = glXGetCurrentContext() != nullptr;
        EXPECT_EQ(gateway.resultGroup().results().at(0).status(), tfw::OK);

        // Replaces the test that ran: deleted with the context current.
        testexec::expectCannotCreate(
            [&] {
                gateway.createTest(testexec::descriptorFor("t_init", "testexec_fake_a", "initfail"),
                                   &context);
            },
            "Could not initialize test.");
        currentAfterFailedInit = glXGetCurrentContext() != nullptr;

        gateway.releaseTest();
        currentAfterRelease = glXGetCurrentContext() != nullptr;
        EXPECT_EQ(gateway.resultGroup().results().at(0).errorString(), "fake init failed");
        surface->context()->moveToThread(gui);
    });
    worker.quit();
    ASSERT_TRUE(worker.wait(static_cast<unsigned long>(qcltest::kWaitLimit.count())));

    EXPECT_TRUE(currentWhileHeld);
    EXPECT_FALSE(currentAfterRun);
    EXPECT_FALSE(currentAfterFailedInit);
    EXPECT_FALSE(currentAfterRelease);
    const std::vector<std::string> lines = capture.sink().lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "fake test destroyed: a"), 2);
    EXPECT_TRUE(deletedWithTheContextCurrent(lines));
}
