#pragma once
// The window on which a benchmark session runs: a stack of the loading screen
// of the test being prepared and the OpenGL surface (GLWidget) the running
// test draws on. The control panel (progress bar, skip and stop buttons,
// logo) stays hidden; only the stack shows.
//
// For every test, prepareTest shows the loading screen with a busy bar,
// deletes the previous surface and its QGraphicsContext, writes the page's
// size in device pixels into the descriptor's environment, and (unless the
// configuration's API mask has DirectX) makes a new surface whose format
// follows the descriptor (glFormat): its OpenGL context is created on the GUI
// thread, released, and moved to the worker thread, and the surface is
// wrapped in a QGraphicsContext that the test borrows. From then on the GUI
// thread never makes that context current. showBenchmark brings the surface
// in front of the loading screen.
//
// Keys and window events become service calls: Esc stopTests, Space
// skipTest, closing (the page, or the application through closeRequested)
// stopTests (the page stays up until the session ends);
// losing the focus (the page's own to anything but its surface, or its
// window's while a widget inside holds it) or being minimised while shown full screen focusLost, once
// per loss (again only after the page has been active again); being hidden
// is no loss. The service decides what each call does. Each of them also
// takes the page off the loading screen or the surface at once, to the
// stopping screen (the loading screen's band over black, with the test's
// name and "Stopping") that stays until the next test's loading screen (or
// the session's end): the stopped test may take seconds to reach its next
// step, and the user sees at once that the key was taken and that the
// application is busy with it.
//
// GUI thread only; prepareTest and showBenchmark run while the worker waits
// for them.

#include <tfw/descriptor.h>
#include <tfw/listrecords.h>

#include <QGLFormat>
#include <QWidget>

#include <memory>

class BenchmarkService;
class GLWidget;
class LoadingScreen;
class GraphicsContext;
class QGraphicsContext;
class QThread;

namespace Ui {
class BenchmarkPage;
}

namespace QtUI {

class BenchmarkPage : public QWidget {
    Q_OBJECT
public:
    explicit BenchmarkPage(QWidget* parent = nullptr);
    ~BenchmarkPage() override;

    // Not owned; set before the first prepareTest and before any key or
    // window event can reach the page.
    void setBenchmarkService(BenchmarkService* service);
    // *context receives the test's graphics context, null for a DirectX
    // configuration. The page keeps owning the context.
    void prepareTest(const tfw::TestItem& testItem, const tfw::Configuration& configuration,
                     tfw::Descriptor* descriptor, GraphicsContext** context, QThread* workerThread);
    void showBenchmark();

    // The OpenGL format of a descriptor: the version of its last GL entry
    // (no entry keeps the default version), the core profile for major 4 and
    // compatibility otherwise, its colour sizes, no depth buffer or alpha
    // channel for a negative size, its sample count unless negative.
    static QGLFormat glFormat(const tfw::Descriptor& descriptor);

    // The current surface; null before the first and in the DirectX case.
    GLWidget* glSurface() const { return m_glSurface; }

    // A request to close, of the page or of the application during the
    // session: the stopping screen and stopTests, as Esc gives them. The
    // page's focus loss that follows (a question the application asks
    // about closing takes the focus) is no switch to another window: it is
    // not reported until the page has been active again.
    void closeRequested();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onSkipTriggered();
    void onStopTriggered();

private:
    void createGLSurface(const tfw::Descriptor& descriptor, QThread* workerThread);
    void reportFocusLost();
    // Whether the page is shown (not hidden) full screen (not in window mode).
    bool shownFullScreen() const;
    // Shows the stopping screen; showBenchmark does nothing until the next
    // prepareTest.
    void leaveTest();

    std::unique_ptr<::Ui::BenchmarkPage> ui;
    GLWidget* m_glSurface = nullptr;
    BenchmarkService* m_service = nullptr;
    std::unique_ptr<QGraphicsContext> m_graphicsContext;
    bool m_focusLossReported = false;
    // A page of the stack, shown from a stop, skip or focus loss until
    // prepareTest shows the loading screen; it names the last prepared test.
    LoadingScreen* m_stoppedScreen = nullptr;
    // Within prepareTest, whose own focus moves are no loss.
    bool m_preparing = false;
};

} // namespace QtUI
