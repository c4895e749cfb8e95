#include "PresentationLayer/BenchmarkPage.h"

#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "Widgets/FormParts.h"
#include "Widgets/LoadingScreen.h"

#include <glwidget.h>
#include <qgraphicscontext.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGLContext>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QWindowStateChangeEvent>

using namespace formparts;

namespace Ui {

class BenchmarkPage {
public:
    QAction* stopAction;
    QAction* skipAction;
    QVBoxLayout* verticalLayout_2;
    QWidget* controlPanel;
    QVBoxLayout* verticalLayout;
    QHBoxLayout* horizontalLayout_3;
    QProgressBar* progressBar;
    QPushButton* skipButton;
    QPushButton* stopButton;
    QLabel* logoLabel;
    QLabel* topLine;
    QStackedWidget* stackedWidget;
    ::LoadingScreen* loadingScreen;

    void setupUi(QWidget* form)
    {
        form->setObjectName(QStringLiteral("BenchmarkPage"));
        form->resize(1280, 720);
        form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        form->setMinimumSize(0, 0);
        form->setMaximumSize(16777215, 16777215);
        form->setStyleSheet(QStringLiteral(
            "QWidget, QWidget#contentWidget, QWidget#controlPanel { background-color: #000000; }\n"
            "QLabel#topLine { background-color: #58AD25; }\n"
            "QProgressBar { border: none; text-align: left; background-color: #3d5624; color: #FFFFFF; "
            "font-size: 14px; }\n"
            "QProgressBar::chunk { background-color: #83b553; }\n"
            "QLabel#logoLabel { border-image: url(:/logo.png) 0 0 0 0 stretch stretch; }\n"
            "QPushButton#skipButton { border-image: url(:/skip.png) 0 0 0 0 stretch stretch; }\n"
            "QPushButton#skipButton:hover { border-image: url(:/skip_hover.png) 0 0 0 0 stretch stretch; }\n"
            "QPushButton#stopButton { border-image: url(:/stop.png) 0 0 0 0 stretch stretch; }\n"
            "QPushButton#stopButton:hover { border-image: url(:/stop_hover.png) 0 0 0 0 stretch stretch; "
            "}\n"));

        stopAction = new QAction(form);
        stopAction->setObjectName(QStringLiteral("stopAction"));
        stopAction->setText(QStringLiteral("stopTests"));
        stopAction->setShortcut(QKeySequence(QStringLiteral("Esc")));
        skipAction = new QAction(form);
        skipAction->setObjectName(QStringLiteral("skipAction"));
        skipAction->setText(QStringLiteral("skipTest"));
        skipAction->setShortcut(QKeySequence(QStringLiteral("Space")));

        verticalLayout_2 = box<QVBoxLayout>(form, "verticalLayout_2");
        controlPanel = namedWidget(form, "controlPanel");
        controlPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        verticalLayout = box<QVBoxLayout>(controlPanel, "verticalLayout");
        horizontalLayout_3 = box<QHBoxLayout>(nullptr, "horizontalLayout_3", 10, 10, 10, 10);
        horizontalLayout_3->setSpacing(20);
        progressBar = new QProgressBar(controlPanel);
        progressBar->setObjectName(QStringLiteral("progressBar"));
        progressBar->setFixedHeight(33);
        progressBar->setOrientation(Qt::Horizontal);
        progressBar->setFormat(QString());
        horizontalLayout_3->addWidget(progressBar);
        skipButton = button(controlPanel, "skipButton");
        horizontalLayout_3->addWidget(skipButton);
        stopButton = button(controlPanel, "stopButton");
        horizontalLayout_3->addWidget(stopButton);
        logoLabel = new QLabel(controlPanel);
        logoLabel->setObjectName(QStringLiteral("logoLabel"));
        logoLabel->setFixedSize(244, 44);
        horizontalLayout_3->addWidget(logoLabel);
        verticalLayout->addLayout(horizontalLayout_3);
        topLine = new QLabel(controlPanel);
        topLine->setObjectName(QStringLiteral("topLine"));
        topLine->setFixedHeight(4);
        verticalLayout->addWidget(topLine);
        verticalLayout_2->addWidget(controlPanel);

        stackedWidget = new QStackedWidget(form);
        stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
        loadingScreen = new ::LoadingScreen();
        loadingScreen->setObjectName(QStringLiteral("loadingScreen"));
        stackedWidget->addWidget(loadingScreen);
        verticalLayout_2->addWidget(stackedWidget);

        form->setWindowTitle(QStringLiteral("BenchmarkPage"));
        QObject::connect(skipButton, &QPushButton::clicked, skipAction, &QAction::trigger);
        QObject::connect(stopButton, &QPushButton::clicked, stopAction, &QAction::trigger);
        QMetaObject::connectSlotsByName(form);
    }

private:
    static QPushButton* button(QWidget* parent, const char* name)
    {
        auto* result = new QPushButton(parent);
        result->setObjectName(QString::fromLatin1(name));
        result->setFixedSize(90, 33);
        result->setIconSize(QSize(90, 33));
        return result;
    }
};

} // namespace Ui

namespace QtUI {

namespace {

// The high-resolution pictures of a control-panel button.
QString retinaButtonStyle(const QString& name)
{
    return QStringLiteral(
               "QPushButton#<name>Button { border-image: url(:/retina_<name>.png) 0 0 0 0 stretch "
               "stretch; }\n"
               "QPushButton#<name>Button:hover { border-image: url(:/retina_<name>_hover.png) 0 0 0 "
               "0 stretch stretch; }")
        .replace(QStringLiteral("<name>"), name);
}

} // namespace

BenchmarkPage::BenchmarkPage(QWidget* parent) : QWidget(parent), ui(new Ui::BenchmarkPage)
{
    ui->setupUi(this);
    ui->topLine->hide();
    ui->progressBar->setRange(0, 100);
    ui->controlPanel->hide();
    setFocusPolicy(Qt::StrongFocus);

    if (devicePixelRatio() > 1) {
        ui->logoLabel->setStyleSheet(QStringLiteral(
            "QLabel#logoLabel{ border-image: url(:/retina_logo.png) 0 0 0 0 stretch stretch; }"));
        ui->stopButton->setStyleSheet(retinaButtonStyle(QStringLiteral("stop")));
        ui->skipButton->setStyleSheet(retinaButtonStyle(QStringLiteral("skip")));
    }

    bool success = connect(ui->skipAction, &QAction::triggered, this, &BenchmarkPage::onSkipTriggered);
    Q_ASSERT_X(success, "BenchmarkPage", "success");
    addAction(ui->skipAction);
    success = connect(ui->stopAction, &QAction::triggered, this, &BenchmarkPage::onStopTriggered);
    Q_ASSERT_X(success, "BenchmarkPage", "success");
    addAction(ui->stopAction);
    Q_UNUSED(success);

    // What shows once a key has stopped or skipped the test, until the next
    // test's loading screen or the end.
    m_stoppedScreen = new LoadingScreen(ui->stackedWidget);
    m_stoppedScreen->setObjectName(QStringLiteral("stoppedScreen"));
    m_stoppedScreen->setStopping(tfw::TestItem());
    ui->stackedWidget->addWidget(m_stoppedScreen);
}

BenchmarkPage::~BenchmarkPage()
{
    // The context wraps the surface: it goes first.
    m_graphicsContext.reset();
}

void BenchmarkPage::setBenchmarkService(BenchmarkService* service)
{
    m_service = service;
}

void BenchmarkPage::prepareTest(const tfw::TestItem& testItem, const tfw::Configuration& configuration,
                                tfw::Descriptor* descriptor, GraphicsContext** context, QThread* workerThread)
{
    // Making the surface may move the focus about (a platform without a
    // window manager gives it to the new native window): no user left.
    m_preparing = true;
    if (m_service) {
        const ApplicationConfig& config = *m_service->config();
        ui->loadingScreen->setTest(testItem, config.imagePath(), config.applicationName());
    }
    ui->loadingScreen->setProgress(-1.0f);
    m_stoppedScreen->setStopping(testItem);
    ui->loadingScreen->repaint();
    ui->stackedWidget->setCurrentWidget(ui->loadingScreen);
    repaint();
    setFocus();
    m_focusLossReported = false;

    // The previous test has released its context (the plug-in host does so
    // when a run ends), so the surface can go.
    m_graphicsContext.reset();
    if (m_glSurface) {
        ui->stackedWidget->removeWidget(m_glSurface);
        delete m_glSurface;
        m_glSurface = nullptr;
    }

    const int ratio = devicePixelRatio();
    descriptor->env().setWidth(width() * ratio);
    descriptor->env().setHeight(height() * ratio);

    if (!(configuration.apiTypeMask() & tfw::ApiDefinition::DX))
        createGLSurface(*descriptor, workerThread);
    *context = m_graphicsContext.get();

    ui->stackedWidget->setCurrentWidget(ui->loadingScreen);
    setFocus();
    m_preparing = false;
}

void BenchmarkPage::showBenchmark()
{
    // A test stopped or skipped while it loaded keeps the page off it.
    if (!m_glSurface || ui->stackedWidget->currentWidget() == m_stoppedScreen)
        return;
    m_glSurface->resize(ui->stackedWidget->size());
    ui->stackedWidget->setCurrentWidget(m_glSurface);
}

void BenchmarkPage::createGLSurface(const tfw::Descriptor& descriptor, QThread* workerThread)
{
    auto* surface = new GLWidget(glFormat(descriptor), this);
    ui->stackedWidget->addWidget(surface);
    ui->stackedWidget->setCurrentWidget(surface);
    // Creates the context on this thread and releases it again; from now on
    // only the worker makes it current.
    surface->makeCurrent();
    surface->doneCurrent();
    surface->context()->moveToThread(workerThread);
    surface->resize(0, 0);
    m_graphicsContext = std::make_unique<QGraphicsContext>(surface);
    m_glSurface = surface;
}

QGLFormat BenchmarkPage::glFormat(const tfw::Descriptor& descriptor)
{
    const tfw::Graphics& graphics = descriptor.env().graphics();
    QGLFormat format;

    tfw::ApiDefinition gl(tfw::ApiDefinition::GL, -1, -1);
    for (const tfw::ApiDefinition& version : graphics.versions())
        if (version.type() == tfw::ApiDefinition::GL)
            gl = version;
    // QGLFormat would refuse a version below 1.0 and keep its own.
    if (gl.major() >= 1 && gl.minor() >= 0)
        format.setVersion(gl.major(), gl.minor());
    format.setProfile(gl.major() == 4 ? QGLFormat::CoreProfile : QGLFormat::CompatibilityProfile);

    const tfw::Config& config = graphics.config();
    // Negative colour sizes are refused by QGLFormat, which keeps its default.
    format.setRedBufferSize(config.redSize());
    format.setGreenBufferSize(config.greenSize());
    format.setBlueBufferSize(config.blueSize());
    if (config.depthSize() < 0)
        format.setDepth(false);
    else
        format.setDepthBufferSize(config.depthSize());
    if (config.alphaSize() < 0)
        format.setAlpha(false);
    else
        format.setAlphaBufferSize(config.alphaSize());
    if (config.samples() >= 0)
        format.setSamples(config.samples());
    return format;
}

void BenchmarkPage::onSkipTriggered()
{
    leaveTest();
    if (m_service)
        m_service->skipTest();
}

void BenchmarkPage::onStopTriggered()
{
    leaveTest();
    if (m_service)
        m_service->stopTests();
}

void BenchmarkPage::closeEvent(QCloseEvent* event)
{
    closeRequested();
    event->ignore();
}

void BenchmarkPage::closeRequested()
{
    leaveTest();
    m_focusLossReported = true;
    if (m_service)
        m_service->stopTests();
}

void BenchmarkPage::leaveTest()
{
    // The test stops at its next step, which may be seconds away: the page
    // shows at once that the key was taken.
    ui->stackedWidget->setCurrentWidget(m_stoppedScreen);
}

void BenchmarkPage::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    // The focus moving to a widget of the page (the surface) stays with it.
    const QWidget* next = QApplication::focusWidget();
    if (next && next != this && isAncestorOf(next))
        return;
    if (shownFullScreen())
        reportFocusLost();
}

void BenchmarkPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_focusLossReported = false;
    } else if (event->type() == QEvent::ActivationChange) {
        // The window lost the focus while a widget inside it (the surface)
        // held it: the page itself sees no focus-out.
        if (shownFullScreen())
            reportFocusLost();
    } else if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        const Qt::WindowStates now = windowState();
        // Minimising keeps the full-screen bit, and a window manager may
        // drop it: either state counts.
        if ((now & Qt::WindowMinimized) && !(old & Qt::WindowMinimized) &&
            ((now | old) & Qt::WindowFullScreen))
            reportFocusLost();
    }
}

bool BenchmarkPage::shownFullScreen() const
{
    // A page that is being hidden (the session has ended) loses the focus
    // too, but the user has not switched away.
    if (isHidden())
        return false;
    // The main window shows the page full screen unless in window mode; the
    // window's own state is not kept without a window manager, which never
    // confirms it.
    if (m_service && m_service->config())
        return !m_service->config()->isWindowMode();
    return isFullScreen();
}

void BenchmarkPage::reportFocusLost()
{
    // Focus out and minimising both come with one switch away from the
    // page: the service hears of it once.
    if (m_focusLossReported || m_preparing || !m_service)
        return;
    m_focusLossReported = true;
    leaveTest();
    m_service->focusLost();
}

} // namespace QtUI
