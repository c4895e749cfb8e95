// The benchmark page with the real benchmark service (built, not started, on
// the service tests' configuration; its requests read from its log) and a
// real worker thread that takes over each surface's OpenGL context, on an X
// display of the registration's size (Xvfb with Mesa), and offscreen without
// a display, where the surface has no valid context.

#include "PresentationLayer/BenchmarkPage.h"

#include <qcltest/service_test_support.h>
#include <qcltest/repository_support.h>

#include "ServiceLayer/editions/CommunityApplicationConfig.h"
#include "ServiceLayer/testexec/TestFwGateway.h"
#include "Widgets/LoadingScreen.h"
#include "Widgets/Text/Translate.h"

#include <glwidget.h>
#include <qgraphicscontext.h>
#include <wirebox/services.h>
#include <zo/log.h>

#include <gtest/gtest.h>
#include <qcltest/thread_call.h>
#include <qcltest/wait.h>

#include <QApplication>
#include <QColor>
#include <QGLContext>
#include <QLabel>
#include <QOpenGLContext>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using qcltest::runOn;
using testexec::configuration;

// A DISPLAY that is set but empty counts as no display, the same as an unset one.
bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// A started worker thread that must end within the wait limit.
class Worker : public QThread {
public:
    // The thread runs from construction on. QThread's default run() enters an event loop, and
    // quit() in stopAndWait() ends that loop.
    Worker() { start(); }
    // Waiting here matters because Qt aborts the process when a QThread object is destroyed while
    // its thread still runs.
    ~Worker() override { stopAndWait(); }
    // Returns false when the thread has not ended within the limit. A second call after a
    // successful one does no harm: quit() then has no effect and wait() returns true at once,
    // which is what happens when a test stops the worker and the destructor follows.
    bool stopAndWait()
    {
        quit();
        return wait(static_cast<unsigned long>(qcltest::kWaitLimit.count()));
    }
};

constexpr auto item = &testexec::testItem;

tfw::Configuration openGLDevice()
{
    return testexec::device("CPU");
}

// Builds a descriptor that holds only what the page reads for the OpenGL format. The colour sizes
// are fixed at 8. The value -1 stands for an unset size: the format tests expect it to switch
// depth and alpha off and to leave the samples at Qt's default.
tfw::Descriptor descriptorWith(const std::vector<tfw::ApiDefinition>& versions, int depth = 24,
                               int alpha = -1, int samples = -1)
{
    tfw::Descriptor descriptor;
    descriptor.env().graphics().versions() = versions;
    tfw::Config& config = descriptor.env().graphics().config();
    config.setRedSize(8);
    config.setGreenSize(8);
    config.setBlueSize(8);
    config.setDepthSize(depth);
    config.setAlphaSize(alpha);
    config.setSamples(samples);
    return descriptor;
}

// Counts lines that equal the text as a whole, so a line that carries anything after the text is
// not counted.
int countLogged(zo::ScopedLogCapture& capture, const std::string& line)
{
    const std::vector<std::string> lines = capture.sink().lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Finds the stack by its object name. The result is null if the name in the page changes, and the
// callers use it unchecked.
QStackedWidget* stackOf(QtUI::BenchmarkPage& page)
{
    return page.findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
}

LoadingScreen* loadingScreenOf(QtUI::BenchmarkPage& page)
{
    return page.findChild<LoadingScreen*>(QStringLiteral("loadingScreen"));
}

// The text of a label inside the shown page of the stack; "<none>" without it.
std::string labelText(QWidget* shown, const char* name)
{
    // The search goes through all levels below the shown page. A missing label gives a text that
    // matches no expectation, so the test reports a mismatch where it would otherwise dereference
    // null.
    const QLabel* label = shown->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text().toStdString() : "<none>";
}

// The page as the main window shows it: over the whole primary screen, or
// at its form size in window mode.
void showPage(QtUI::BenchmarkPage& page, bool fullScreen)
{
    if (fullScreen) {
        // The geometry is set before the page is shown, so that its size does not rest on the
        // window system's answer to the full-screen request alone.
        page.setGeometry(QGuiApplication::primaryScreen()->geometry());
        page.showFullScreen();
    } else {
        page.showNormal();
    }
    // Activation is asynchronous, and both the key shortcuts and the focus tests need the active
    // window, hence the wait. A failure is recorded but does not end the calling test.
    page.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
}

// Records, at every paint of a surface, whether the GUI thread had an
// OpenGL context current.
class PaintWatch : public QObject {
public:
    int paints = 0;
    int currentAtPaint = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // The current context is a per-thread notion. The filter runs in the thread that
            // paints, so this sees the GUI thread's context and not the one the worker may hold.
            currentAtPaint += QOpenGLContext::currentContext() ? 1 : 0;
        }
        // Returning false passes the event on, so the surface still paints as it would without the
        // watch.
        return false;
    }
};

// The service, not started, on a configuration in a temporary folder.
class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service keeps working on this fixture's m_config, so a test can change a setting
        // such as windowMode after this point.
        m_service = std::make_unique<BenchmarkService>(&m_config);
        m_page.setBenchmarkService(m_service.get());
    }
    void TearDown() override
    {
        // Hides the page and delivers what that leaves in the event queue while the service and
        // the worker still exist.
        m_page.hide();
        QApplication::processEvents();
    }

    // prepareTest as the main window calls it for the worker.
    GraphicsContext* prepare(const tfw::Descriptor& descriptor, tfw::Descriptor* written,
                             const tfw::Configuration& device = openGLDevice())
    {
        *written = descriptor;
        // A non-null marker that is never dereferenced here. A null result then proves that
        // prepareTest wrote null itself, which the DirectX test relies on.
        GraphicsContext* context = reinterpret_cast<GraphicsContext*>(0x1);
        // The descriptor goes both ways: the page reads the graphics settings from it and writes
        // the size of the surface into its environment, which is why the callers pass a fresh copy
        // each time.
        m_page.prepareTest(item("ocl_hashminer"), device, written, &context, &m_worker);
        return context;
    }

    // The order of the members matters, since they are destroyed in reverse: the worker thread
    // ends first, then the page goes with its surface, then the service the page points to, and
    // last the configuration the service points to.
    svctest::TestConfig m_config;
    std::unique_ptr<BenchmarkService> m_service;
    QtUI::BenchmarkPage m_page;
    Worker m_worker;
};

} // namespace

// --- OpenGL format -------------------------------------------------------------

TEST(BenchmarkPageFormat, VersionAndProfileFollowTheLastGLEntry)
{
    using tfw::ApiDefinition;
    // One list of API versions and the format expected from it. The last GL entry decides, not the
    // highest one: GL 4.5, ES 3.0, GL 3.2 gives 3.2. ES entries are passed over, and a list
    // without GL keeps Qt's default version. Of the versions here, 4.3 gets the core profile,
    // while 3.3 and below stay with compatibility.
    struct Case {
        const char* name;
        std::vector<ApiDefinition> versions;
        int major;
        int minor;
        QGLFormat::OpenGLContextProfile profile;
    };
    // Taken from Qt at run time, so the expectations for lists without a GL entry hold no version
    // number of their own.
    const QGLFormat defaults;
    const Case cases[] = {
        {"GL 2.0, ES 2.0",
         {{ApiDefinition::GL, 2, 0}, {ApiDefinition::ES, 2, 0}},
         2,
         0,
         QGLFormat::CompatibilityProfile},
        {"GL 4.3", {{ApiDefinition::GL, 4, 3}}, 4, 3, QGLFormat::CoreProfile},
        {"GL 3.3", {{ApiDefinition::GL, 3, 3}}, 3, 3, QGLFormat::CompatibilityProfile},
        {"GL 4.5, ES 3.0, GL 3.2",
         {{ApiDefinition::GL, 4, 5}, {ApiDefinition::ES, 3, 0}, {ApiDefinition::GL, 3, 2}},
         3,
         2,
         QGLFormat::CompatibilityProfile},
        {"ES 3.1 only",
         {{ApiDefinition::ES, 3, 1}},
         defaults.majorVersion(),
         defaults.minorVersion(),
         QGLFormat::CompatibilityProfile},
        {"none", {}, defaults.majorVersion(), defaults.minorVersion(), QGLFormat::CompatibilityProfile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QGLFormat format = QtUI::BenchmarkPage::glFormat(descriptorWith(c.versions));
        EXPECT_EQ(format.majorVersion(), c.major);
        EXPECT_EQ(format.minorVersion(), c.minor);
        EXPECT_EQ(format.profile(), c.profile);
    }
}

TEST(BenchmarkPageFormat, BufferSizesFromTheConfig)
{
    const QGLFormat defaults;
    const tfw::ApiDefinition gl(tfw::ApiDefinition::GL, 2, 0);

    // Depth 24 with alpha and samples unset. Settings the descriptor does not give, such as double
    // buffering and stencil, must stay at Qt's defaults.
    const QGLFormat shipped = QtUI::BenchmarkPage::glFormat(descriptorWith({gl}, 24, -1, -1));
    EXPECT_EQ(shipped.redBufferSize(), 8);
    EXPECT_EQ(shipped.greenBufferSize(), 8);
    EXPECT_EQ(shipped.blueBufferSize(), 8);
    EXPECT_TRUE(shipped.depth());
    EXPECT_EQ(shipped.depthBufferSize(), 24);
    EXPECT_FALSE(shipped.alpha());
    EXPECT_EQ(shipped.samples(), defaults.samples());
    EXPECT_EQ(shipped.sampleBuffers(), defaults.sampleBuffers());
    EXPECT_EQ(shipped.doubleBuffer(), defaults.doubleBuffer());
    EXPECT_EQ(shipped.stencil(), defaults.stencil());

    // The opposite choices: depth -1 switches the depth buffer off, alpha 0 is passed on as a
    // size, and 4 samples also switch the sample buffers on.
    const QGLFormat bare = QtUI::BenchmarkPage::glFormat(descriptorWith({gl}, -1, 0, 4));
    EXPECT_FALSE(bare.depth());
    EXPECT_EQ(bare.alphaBufferSize(), 0);
    EXPECT_EQ(bare.samples(), 4);
    EXPECT_TRUE(bare.sampleBuffers());

    // A negative colour size is not passed on: red -3 leaves Qt's default, although the helper had
    // set 8 before.
    tfw::Descriptor negative = descriptorWith({gl});
    negative.env().graphics().config().setRedSize(-3);
    EXPECT_EQ(QtUI::BenchmarkPage::glFormat(negative).redBufferSize(), defaults.redBufferSize());
}

// --- Preparing a test -------------------------------------------------------------

TEST_F(PageTest, WritesThePageSizeInDevicePixelsIntoTheEnvironment)
{
    struct Case {
        bool fullScreen;
        QSize logical;
    };
    // Widget sizes are logical and the environment takes device pixels. At ratio 2 the window of
    // 1280 x 720 must be written as 2560 x 1440.
    const int ratio = m_page.devicePixelRatio();
    const Case cases[] = {{true, QGuiApplication::primaryScreen()->geometry().size()},
                          {false, QSize(1280, 720)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fullScreen ? "full screen" : "window mode");
        if (!c.fullScreen) {
            // The page is still full screen from the case before. It is hidden and its state
            // cleared before the resize, so that the full-screen size does not win over 1280 x
            // 720.
            m_page.hide();
            m_page.setWindowState(Qt::WindowNoState);
            m_page.resize(1280, 720);
        }
        showPage(m_page, c.fullScreen);
        // A new size may arrive only with later window events, so the loop handles events until
        // the page has it. Preparing earlier would write the old size.
        ASSERT_TRUE(qcltest::waitFor([&] {
            QApplication::processEvents();
            return m_page.size() == c.logical;
        }));
        tfw::Descriptor written;
        prepare(descriptorWith({{tfw::ApiDefinition::GL, 2, 0}}), &written);
        EXPECT_EQ(written.env().width(), c.logical.width() * ratio);
        EXPECT_EQ(written.env().height(), c.logical.height() * ratio);
    }
    // The registration's screen: 1920 x 1080 at ratio 1, 3840 x 2160 at 2.
    if (const char* screen = std::getenv("QCL_XVFB_SCREEN")) {
        // QScreen gives its size in logical units, so the ratio turns it back into the device size
        // that the variable holds as text, for example 1920x1080. Without the variable this check
        // is left out.
        const QSize device = QGuiApplication::primaryScreen()->size() * ratio;
        EXPECT_EQ(std::to_string(device.width()) + "x" + std::to_string(device.height()), screen);
    }
}

TEST_F(PageTest, TheWorkerDrawsOnTheSurfaceWhileTheGuiThreadNeverMakesItCurrent)
{
    if (!hasDisplay())
        GTEST_SKIP() << "no X display: the surface has no OpenGL context";
    showPage(m_page, true);
    tfw::Descriptor written;
    GraphicsContext* context = prepare(descriptorWith({{tfw::ApiDefinition::GL, 2, 0}}), &written);
    ASSERT_NE(context, nullptr);
    GLWidget* surface = m_page.glSurface();
    ASSERT_NE(surface, nullptr);
    // Preparing makes the surface but does not show it; the loading screen stays until
    // showBenchmark().
    EXPECT_EQ(stackOf(m_page)->currentWidget(), loadingScreenOf(m_page));
    // Qt lets a context be made current only in the thread it belongs to, so it must have been
    // moved to the worker before the worker draws.
    EXPECT_EQ(surface->context()->contextHandle()->thread(), &m_worker);
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);

    PaintWatch watch;
    // Installed before the surface is shown, so that its first paint is counted too.
    surface->installEventFilter(&watch);
    int initialized = 0;
    QObject::connect(surface, &GLWidget::glInitialized, [&] { ++initialized; });
    m_page.showBenchmark();
    EXPECT_EQ(stackOf(m_page)->currentWidget(), surface);
    EXPECT_EQ(surface->size(), stackOf(m_page)->size());

    // OpenGL's viewport and pixel reads count device pixels, so the logical size is multiplied by
    // the ratio.
    const QSize pixels = surface->size() * surface->devicePixelRatio();
    unsigned char drawn[3][4] = {};
    GLenum errors[3] = {};
    bool available = false;
    // Each frame has a colour of its own. A pixel left from the frame before, or the black that
    // the zeroed array would give, therefore cannot pass for the expected one.
    const float colours[3][3] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    runOn(m_worker, [&] { available = context->isAvailable(); });
    for (int frame = 0; frame < 3; ++frame) {
        runOn(m_worker, [&] {
            // The order inside this call matters. The context must be current for every GL call,
            // including glGetError, so it is released last. The pixel is read before the swap,
            // because the back buffer's content is undefined after it.
            context->makeCurrent();
            glViewport(0, 0, pixels.width(), pixels.height());
            glClearColor(colours[frame][0], colours[frame][1], colours[frame][2], 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glReadPixels(pixels.width() / 2, pixels.height() / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                         drawn[frame]);
            context->swapBuffers();
            errors[frame] = glGetError();
            context->doneCurrent();
        });
        // The GUI thread paints between the frames.
        const int paintsBefore = watch.paints;
        // update() only queues a paint. The wait below handles events until the count has passed
        // the value taken before, so at least one paint falls between two frames.
        surface->update();
        m_page.update();
        EXPECT_TRUE(qcltest::waitFor([&] {
            QApplication::processEvents();
            return watch.paints > paintsBefore;
        })) << "frame "
            << frame << " was never painted";
        // Checked after every frame: had painting made the context current in the GUI thread, the
        // worker could not take it for the next frame.
        EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    }
    EXPECT_TRUE(available);
    EXPECT_GT(watch.paints, 1);
    EXPECT_EQ(watch.currentAtPaint, 0);
    EXPECT_EQ(initialized, 1);
    const char* expected[3] = {"#00ff00", "#0000ff", "#ff0000"};
    for (int frame = 0; frame < 3; ++frame) {
        // QColor::name() gives lower-case #rrggbb without alpha, so the bytes 0, 255, 0 read as
        // #00ff00.
        EXPECT_EQ(QColor(drawn[frame][0], drawn[frame][1], drawn[frame][2]).name().toStdString(),
                  expected[frame]);
        EXPECT_EQ(errors[frame], static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(PageTest, TheNextTestDeletesThePreviousSurfaceAndContextBeforeMakingItsOwn)
{
    showPage(m_page, true);
    tfw::Descriptor written;
    GraphicsContext* first = prepare(descriptorWith({{tfw::ApiDefinition::GL, 2, 0}}), &written);
    ASSERT_NE(first, nullptr);
    // A QPointer turns null when its object is deleted, so the deletion can be checked without
    // touching a dangling pointer.
    QPointer<GLWidget> firstSurface = m_page.glSurface();
    ASSERT_FALSE(firstSurface.isNull());

    // At the first surface's end no second one exists yet.
    int surfacesAtDeletion = -1;
    // destroyed is emitted from QObject's destructor, when the object no longer counts as a
    // GLWidget. The search therefore does not find the dying surface itself, and any surface it
    // finds would be the successor.
    QObject::connect(firstSurface.data(), &QObject::destroyed,
                     [&] { surfacesAtDeletion = static_cast<int>(m_page.findChildren<GLWidget*>().size()); });
    GraphicsContext* second = prepare(descriptorWith({{tfw::ApiDefinition::GL, 4, 3}}), &written);
    EXPECT_TRUE(firstSurface.isNull());
    EXPECT_EQ(surfacesAtDeletion, 0);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(m_page.glSurface(), nullptr);
    EXPECT_EQ(static_cast<QGraphicsContext*>(second)->widget(), m_page.glSurface());
    EXPECT_EQ(m_page.findChildren<GLWidget*>().size(), 1);
    // The loading screen, the stopping screen and the surface.
    EXPECT_EQ(stackOf(m_page)->count(), 3);
}

TEST_F(PageTest, ADirectXConfigurationGetsNoSurfaceAndKeepsTheLoadingScreen)
{
    showPage(m_page, true);
    const tfw::Configuration directX = configuration(
        "DX device",
        {tfw::ApiDefinition(tfw::ApiDefinition::DX, 11, 0), tfw::ApiDefinition(tfw::ApiDefinition::CL, 1, 2)},
        {});
    tfw::Descriptor written;
    // An OpenGL test comes first, so that the DirectX one has a surface to remove.
    prepare(descriptorWith({{tfw::ApiDefinition::GL, 2, 0}}), &written);
    ASSERT_NE(m_page.glSurface(), nullptr);

    EXPECT_EQ(prepare(descriptorWith({{tfw::ApiDefinition::GL, 2, 0}}), &written, directX), nullptr);
    EXPECT_EQ(m_page.glSurface(), nullptr);
    EXPECT_TRUE(m_page.findChildren<GLWidget*>().isEmpty());
    // The size is written even when no surface is made. The value cannot stem from the first call,
    // since prepare() overwrites the descriptor.
    EXPECT_GT(written.env().width(), 0);
    // Without a surface there is nothing to switch to, so the loading screen stays. The stack then
    // holds just that and the stopping screen.
    m_page.showBenchmark();
    EXPECT_EQ(stackOf(m_page)->currentWidget(), loadingScreenOf(m_page));
    EXPECT_EQ(stackOf(m_page)->count(), 2);
}

// --- Keys and window events --------------------------------------------------------

TEST_F(PageTest, EscStopsSpaceSkipsAndClosingStopsWhileThePageStaysUp)
{
    zo::ScopedLogCapture capture;
    showPage(m_page, true);
    QTest::keyClick(&m_page, Qt::Key_Escape);
    EXPECT_EQ(countLogged(capture, "stopTests"), 1);
    QTest::keyClick(&m_page, Qt::Key_Space);
    EXPECT_EQ(countLogged(capture, "skipTest"), 1);

    // close() returns false when the widget refuses the close event. The page takes the request as
    // a stop, hence the second stopTests after the one from Esc.
    EXPECT_FALSE(m_page.close());
    EXPECT_EQ(countLogged(capture, "stopTests"), 2);
    EXPECT_TRUE(m_page.isVisible());
}

// Each way of ending a test takes the page off the loading screen, and off a
// shown surface, at once, to the stopping screen that names the test: the
// test itself may take seconds to stop. The surface of the stopped test does
// not come back; the next test's loading screen does.
TEST_F(PageTest, StopSkipCloseAndFocusLossLeaveTheLoadingScreenAndTheSurfaceAtOnce)
{
    struct Way {
        const char* name;
        std::function<void(QtUI::BenchmarkPage&)> act;
    };
    const Way ways[] = {
        {"Esc", [](QtUI::BenchmarkPage& page) { QTest::keyClick(&page, Qt::Key_Escape); }},
        {"Space", [](QtUI::BenchmarkPage& page) { QTest::keyClick(&page, Qt::Key_Space); }},
        {"close", [](QtUI::BenchmarkPage& page) { page.close(); }},
        {"focus loss",
         [](QtUI::BenchmarkPage& page) {
             // Sent straight to the page, so the handler has run when sendEvent returns and no
             // second window is needed. The reason given is the one Qt uses for a change of the
             // active window.
             QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(&page, &out);
         }},
    };
    showPage(m_page, true);
    QStackedWidget* stack = stackOf(m_page);
    for (const Way& way : ways) {
        // Each way is tried twice, once on the loading screen and once with the surface shown,
        // which makes eight rounds on the same page.
        for (const bool loading : {true, false}) {
            SCOPED_TRACE(std::string(way.name) + (loading ? " while loading" : " while running"));
            tfw::Descriptor written;
            // From the second round on, this also has to bring the page back from the stopping
            // screen, which the next check confirms.
            prepare(descriptorWith({{tfw::ApiDefinition::GL, 2, 0}}), &written);
            ASSERT_EQ(stack->currentWidget(), loadingScreenOf(m_page));
            if (!loading) {
                m_page.showBenchmark();
                ASSERT_EQ(stack->currentWidget(), m_page.glSurface());
            }
            // The keys are the page's window shortcuts.
            m_page.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&m_page));
            way.act(m_page);
            QWidget* shown = stack->currentWidget();
            EXPECT_NE(shown, loadingScreenOf(m_page));
            EXPECT_NE(shown, m_page.glSurface());
            // It says what is happening, and to which test.
            EXPECT_EQ(labelText(shown, "loadingTextLabel"), "Stopping");
            EXPECT_EQ(labelText(shown, "testNameLabel"),
                      translate(QStringLiteral("ocl_hashminer")).toStdString());
            // A late showBenchmark(), as when the worker finishes creating a test that was stopped
            // meanwhile, must not replace the stopping screen.
            m_page.showBenchmark();
            EXPECT_EQ(stack->currentWidget(), shown);
        }
    }
    tfw::Descriptor written;
    prepare(descriptorWith({{tfw::ApiDefinition::GL, 2, 0}}), &written);
    EXPECT_EQ(stack->currentWidget(), loadingScreenOf(m_page));
    m_page.showBenchmark();
    EXPECT_EQ(stack->currentWidget(), m_page.glSurface());
}

// A switch to another window, while the page itself or the running test's
// surface holds the focus (the page then sees no focus-out of its own).
TEST_F(PageTest, LosingTheFocusReportsOnlyWhenFullScreen)
{
    struct Case {
        const char* name;
        bool fullScreen;
        bool surfaceHoldsFocus;
    };
    const Case cases[] = {{"full screen, page", true, false},
                          {"window mode, page", false, false},
                          {"full screen, surface", true, true},
                          {"window mode, surface", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fullScreen = c.fullScreen;
        // Each case starts from a hidden page without a window state, as the one before may have
        // left it full screen and on the stopping screen.
        m_page.hide();
        m_page.setWindowState(Qt::WindowNoState);
        // The setting must agree with the way the page is shown, and it is changed before showing
        // so that it already holds for the first window events.
        m_config.windowMode = !fullScreen;
        showPage(m_page, fullScreen);
        QWidget* holder = &m_page;
        if (c.surfaceHoldsFocus) {
            tfw::Descriptor written;
            prepare(descriptorWith({{tfw::ApiDefinition::GL, 2, 0}}), &written);
            m_page.showBenchmark();
            holder = m_page.glSurface();
            ASSERT_NE(holder, nullptr);
        }
        // Made only once the page is up, so that the count belongs to the switch below and not to
        // the showing of the page.
        zo::ScopedLogCapture capture;
        // The focus moving from the page to its own surface is no loss.
        holder->setFocus();
        ASSERT_TRUE(holder->hasFocus());
        EXPECT_EQ(countLogged(capture, "focusLost"), 0);
        QWidget other;
        other.setGeometry(0, 0, 200, 100);
        other.show();
        other.activateWindow();
        // Hiding the focused surface for the stopping screen may give the
        // page its activation back: the other window need not stay active.
        ASSERT_TRUE(qcltest::waitFor([&] {
            QApplication::processEvents();
            // In window mode no report is expected, so there only the activation of the other
            // window can end the wait.
            return other.isActiveWindow() || countLogged(capture, "focusLost") > 0;
        }));
        // One more round of events gives a second report the chance to appear; the check below
        // wants exactly one in full screen and none in window mode.
        QApplication::processEvents();
        EXPECT_EQ(countLogged(capture, "focusLost"), fullScreen ? 1 : 0);
    }
}

TEST_F(PageTest, HidingAFullScreenPageAtTheSessionsEndIsNoLoss)
{
    showPage(m_page, true);
    m_page.setFocus();
    zo::ScopedLogCapture capture;
    m_page.hide();
    // Waits until the hidden page is really inactive. Counting sooner could miss a report that
    // comes with the deactivation.
    ASSERT_TRUE(qcltest::waitFor([&] {
        QApplication::processEvents();
        return !m_page.isActiveWindow();
    }));
    QApplication::processEvents();
    EXPECT_EQ(countLogged(capture, "focusLost"), 0);
}

TEST_F(PageTest, MinimisingAFullScreenPageReportsTheLossOnce)
{
    for (const bool fullScreen : {true, false}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "window mode");
        m_page.hide();
        m_page.setWindowState(Qt::WindowNoState);
        m_config.windowMode = !fullScreen;
        showPage(m_page, fullScreen);
        zo::ScopedLogCapture capture;
        m_page.showMinimized();
        QApplication::processEvents();
        // The focus that goes with it is the same loss.
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        // Minimising and this focus-out are two signs of one loss. In full screen the count must
        // therefore stay at 1, and in window mode at 0.
        QApplication::sendEvent(&m_page, &out);
        EXPECT_EQ(countLogged(capture, "focusLost"), fullScreen ? 1 : 0);
    }
}

// --- A real test on the worker ------------------------------------------------------

namespace {

// The shipped hashing descriptor, two iterations without warm-up, reading
// the built data folder.
tfw::Descriptor hashingDescriptor(const std::string& writePath)
{
    CommunityApplicationConfig shipped;
    TestDataGateway descriptors(&shipped);
    tfw::Descriptor descriptor = descriptors.loadDescriptor("ocl_hashminer");
    descriptor.env().setReadPath(std::string(QCL_DATAFOLDER_DIR) + "/content/data/" +
                                 descriptor.dataPrefix() + "/");
    descriptor.env().setWritePath(writePath + "/");
    descriptor.env().compute().setConfigIndex(0);
    // The settings are changed in a local value and take effect only when setRawConfig hands it
    // back.
    zo::JsonValue raw = descriptor.rawConfig();
    raw["itercount"] = 2;
    raw["warmup"] = false;
    descriptor.setRawConfig(raw);
    return descriptor;
}

struct RunOutcome {
    bool available = false;
    tfw::ResultGroup group;
    // Starts as true, the failing value, so the check passes only if the worker has really
    // reported that no context is left current.
    bool currentAfterRelease = true;
};

} // namespace

class PageWithPlugins : public PageTest {
protected:
    void SetUp() override
    {
        // The base builds the service and connects the page to it, so it runs before anything is
        // added here.
        PageTest::SetUp();
        ASSERT_TRUE(m_writeDir.isValid());
        // A static local is initialised once per process, so the plugins are loaded a single time
        // however many tests use this fixture. The gateway that loads them is a temporary; the
        // tests run theirs on gateways of their own.
        static const bool loaded = [] {
            TestFwGateway().loadPlugins(QCL_PLUGIN_DIR);
            return true;
        }();
        (void)loaded;
        // The networked test opens its result-service session on the local
        // client, as the application initialises it.
        wirebox::Services::instance().initialize(m_writeDir.path().toStdString(),
                                                 m_writeDir.path().toStdString(), wirebox::Proxy());
    }

    // One test as the worker runs it: prepareTest on the GUI thread, the
    // creation on the worker, showBenchmark, the run and the release.
    RunOutcome runHashing(QtUI::BenchmarkPage& page, TestFwGateway& gateway)
    {
        tfw::Descriptor descriptor = hashingDescriptor(m_writeDir.path().toStdString());
        GraphicsContext* context = nullptr;
        // Must come before createTest, because the page writes the surface size into the
        // descriptor that the worker then reads.
        page.prepareTest(item("ocl_hashminer"), openGLDevice(), &descriptor, &context, &m_worker);
        RunOutcome outcome;
        // The lambda holds references to locals of this method, and the lines after it use the
        // results, so the code depends on runOn returning only when the worker is done.
        runOn(m_worker, [&] {
            outcome.available = context && context->isAvailable();
            gateway.createTest(descriptor, context);
        });
        page.showBenchmark();
        // Lets the surface appear and paint before the run starts on the worker.
        QApplication::processEvents();
        runOn(m_worker, [&] {
            gateway.run();
            // The results are taken over before releaseTest() gives up the test they came from.
            outcome.group = gateway.resultGroup();
            gateway.releaseTest();
            // Asked on the worker, since each thread has its own current context. One left current
            // here would stand in the way when the GUI thread deletes the surface for the next
            // test.
            outcome.currentAfterRelease = QOpenGLContext::currentContext() != nullptr;
        });
        return outcome;
    }

    QTemporaryDir m_writeDir;
};

TEST_F(PageWithPlugins, TwoSessionsOfTwoHashingTestsOnOneWorkerThenItsEnd)
{
    // Two sessions of two tests make four runs on the same worker, so anything a test or a closed
    // page leaves behind on the thread meets the next run.
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE("session " + std::to_string(session));
        // Each session has a page of its own, as the main window makes it.
        QtUI::BenchmarkPage page;
        page.setBenchmarkService(m_service.get());
        showPage(page, true);
        // Declared after the page, so it is destroyed before the page and its surface at the end
        // of each session.
        TestFwGateway gateway;
        for (int test = 0; test < 2; ++test) {
            SCOPED_TRACE("test " + std::to_string(test));
            const RunOutcome outcome = runHashing(page, gateway);
            // Without a display the context is not available, yet the hashing test must still
            // finish with a result and a score.
            EXPECT_EQ(outcome.available, hasDisplay());
            // Stops the test when the count is wrong, as the next line reads the first element.
            ASSERT_EQ(outcome.group.results().size(), 1u);
            const tfw::Result& result = outcome.group.results()[0];
            EXPECT_EQ(result.status(), tfw::OK) << result.errorString();
            EXPECT_GT(result.score(), 0.0);
            EXPECT_FALSE(outcome.currentAfterRelease);
            EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
        }
        page.hide();
    }
    // True only if the thread ends within the wait limit, so a worker still stuck in a run would
    // fail here.
    EXPECT_TRUE(m_worker.stopAndWait());
}
