// Frames per second of a clear-and-swap loop at full screen through the
// benchmark page: its surface's context handed to a worker thread and used
// there through the page's QGraphicsContext, as a test plug-in uses it;
// beside the same loop on a plain QGLWidget made current and swapped on the
// GUI thread, in the same run. Rounds of the two kinds alternate, each shown
// alone over the whole screen; the median and best rounds are reported, and
// the page's median as a share of the reference's (goal: at least 95%: the
// hand-over adds no work per frame).
//
//   page_surface_bench [frames per round] [rounds]
// Needs an X display with OpenGL, e.g. xvfb-run -a -s "-screen 0 1920x1080x24".

#include "PresentationLayer/BenchmarkPage.h"
#include "bench_conditions.h"

#include <testfw/graphicscontext.h>
#include <tfw/descriptor.h>
#include <tfw/listrecords.h>

#include <qcltest/thread_call.h>

#include <QApplication>
#include <QGLWidget>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using qcltest::runOn;

// Frames per second of `frames` clears and swaps; the context is current.
double loop(int frames, const QSize& pixels, const std::function<void()>& swap)
{
    glViewport(0, 0, pixels.width(), pixels.height());
    const Clock::time_point start = Clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        const float shade = static_cast<float>(frame % 64) / 64.0f;
        glClearColor(shade, 1.0f - shade, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        swap();
    }
    glFinish();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return frames / seconds;
}

// The reference: a QGLWidget drawn on the GUI thread.
class PlainSurface : public QGLWidget {
public:
    explicit PlainSurface(const QGLFormat& format) : QGLWidget(format) { setAutoBufferSwap(false); }

protected:
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent*) override {}
};

void showFullScreen(QWidget& window)
{
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.showFullScreen();
    if (!QTest::qWaitForWindowExposed(&window, 10000))
        std::fprintf(stderr, "a window was not shown within 10 s\n");
    QApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        std::fprintf(stderr, "page_surface_bench needs an X display\n");
        return 1;
    }
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // The shipped tests' framebuffer: OpenGL 2.0, 8-bit colour, 24-bit depth.
    tfw::Descriptor descriptor;
    descriptor.env().graphics().versions().push_back(tfw::ApiDefinition(tfw::ApiDefinition::GL, 2, 0));
    tfw::Config& config = descriptor.env().graphics().config();
    config.setRedSize(8);
    config.setGreenSize(8);
    config.setBlueSize(8);
    config.setDepthSize(24);
    tfw::Configuration device;
    device.setName("device");
    device.setApiDefinitions({tfw::ApiDefinition(tfw::ApiDefinition::GL, 4, 5)});

    QThread worker;
    worker.start();
    QtUI::BenchmarkPage page;
    showFullScreen(page);
    GraphicsContext* context = nullptr;
    page.prepareTest(tfw::TestItem(), device, &descriptor, &context, &worker);
    page.showBenchmark();
    QApplication::processEvents();
    if (!context || !context->isValid()) {
        std::fprintf(stderr, "the page's surface has no OpenGL context\n");
        return 1;
    }
    const QSize pagePixels(descriptor.env().width(), descriptor.env().height());
    page.hide();

    PlainSurface plain(QtUI::BenchmarkPage::glFormat(descriptor));
    plain.hide();

    std::vector<double> pageRates;
    std::vector<double> plainRates;
    for (int round = 0; round < rounds; ++round) {
        showFullScreen(page);
        runOn(worker, [&] {
            context->makeCurrent();
            pageRates.push_back(loop(frames, pagePixels, [&] { context->swapBuffers(); }));
            context->doneCurrent();
        });
        page.hide();

        showFullScreen(plain);
        const QSize plainPixels = plain.size() * plain.devicePixelRatio();
        plain.makeCurrent();
        plainRates.push_back(loop(frames, plainPixels, [&] { plain.swapBuffers(); }));
        plain.doneCurrent();
        plain.hide();
    }

    const double pageMedian = bench::median(pageRates);
    const double plainMedian = bench::median(plainRates);
    std::printf("clear and swap, %dx%d, %d frames x %d rounds\n", pagePixels.width(), pagePixels.height(),
                frames, rounds);
    std::printf("  page surface, worker thread: median %.1f fps, best %.1f fps\n", pageMedian,
                *std::max_element(pageRates.begin(), pageRates.end()));
    std::printf("  QGLWidget, GUI thread:       median %.1f fps, best %.1f fps\n", plainMedian,
                *std::max_element(plainRates.begin(), plainRates.end()));
    std::printf("  page / QGLWidget: %.1f%% (goal at least 95%%)\n", 100.0 * pageMedian / plainMedian);

    worker.quit();
    worker.wait();
    return 0;
}
