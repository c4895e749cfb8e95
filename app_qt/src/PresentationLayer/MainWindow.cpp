/*
 * Builds the application's window and turns the benchmark service's signals into what the user
 * sees. The menu buttons are the keys of a button-to-page map, and a click puts the chosen page
 * into the content layout in place of the last one. Questions to the user run as modal boxes
 * inside the slots, and the answer goes back to the service as a call such as
 * acceptSynchronization, checkNetwork or stop. One flag, raised in quit, separates the final close
 * from a close the user asks for, which is refused and turned into a question.
 */
#include "PresentationLayer/MainWindow.h"

#include "Common/BenchmarkException.h"
#include "PresentationLayer/BenchmarkPage.h"
#include "Widgets/Text/Dictionary.h"
#include "PresentationLayer/HomePage.h"
#include "PresentationLayer/MessageBox.h"
#include "PresentationLayer/OptionsPage.h"
#include "PresentationLayer/ResultListModel.h"
#include "PresentationLayer/ResultsPage.h"
#include "PresentationLayer/SplashScreen.h"
#include "PresentationLayer/TestListModel.h"
#include "Widgets/Text/TimeText.h"
#include "Widgets/Text/Translate.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "Widgets/FormParts.h"

// These two declare their forms in QtUI::Ui, which hides the global Ui
// namespace of the headers above inside QtUI: they come after them.
#include "PresentationLayer/ComparePage.h"
#include "PresentationLayer/InfoPage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QPushButton>

using namespace formparts;

namespace {

// The rules find their widgets by object name, so a name given in setupUi must match its selector
// here; a renamed widget silently loses its style. The :checked rules give the selected menu
// button its active image and dark text.
const char kWindowStyleSheet[] =
    "QWidget#menu { background: #342f27; }\n"
    "QWidget#contentWidget { background: #ffffff; }\n"
    "QWidget#resultNameLabel { font: normal 36px/1.5em sans-serif; color: #666; }\n"
    "QPushButton#homeButton,#resultsButton,#compareButton,#infoButton, #settingsButton { border: solid "
    "black; "
    "border-width: 1px 0px 0px 1px; color: #fff; font-size: 10px; font-weight: normal; text-align: bottom; "
    "padding: 0px 2px 5px 2px; }\n"
    "QPushButton#homeButton { border-image: url(:/home_base.png) 0 0 0 0 stretch stretch; }\n"
    "QPushButton#homeButton:checked { color: #342f27; border-image: url(:/home_active.png) 0 0 0 0; "
    "border-width: 0; }\n"
    "QPushButton#resultsButton { border-image: url(:/results_base.png) 0 0 0 0; }\n"
    "QPushButton#compareButton { border-image: url(:/compare_base.png) 0 0 0 0; }\n"
    "QPushButton#infoButton { border-image: url(:/info_base.png) 0 0 0 0; }\n"
    "QPushButton#resultsButton:checked { border-image: url(:/results_active.png) 0 0 0 1; border-width: 0px "
    "0px 0px 1px; color: #342f27; }\n"
    "QPushButton#compareButton:checked { border-image: url(:/compare_active.png) 0 0 0 1; border-width: 0px "
    "0px 0px 1px; color: #342f27; }\n"
    "QPushButton#infoButton:checked { border-image: url(:/info_active.png) 0 0 0 1; border-width: 0px 0px "
    "0px "
    "1px; color: #342f27; }\n"
    "QPushButton#settingsButton { border-image: url(:/settings_base.png) 1 1 0 1; border-width: 1px 1px 0px "
    "1px; color: #fff; }\n"
    "QPushButton#settingsButton:checked { border-image: url(:/settings_active.png) 0 0 0 1; border-width: "
    "0px "
    "0px 0px 1px; color: #342f27; }\n";

// The sheet of one menu button at a device pixel ratio above 1.
QString retinaButtonSheet(const QString& base)
{
    // The placeholder stands for the button's short name, in the selectors as well as in the image
    // paths. With base "home" the sheet addresses homeButton and loads :/retina_home_base.png, and
    // :/retina_home_active.png while the button is checked.
    QString sheet = QStringLiteral(
        "QPushButton#<button>Button     {     border-image: url(:/retina_<button>_base.png) 0 0 0 0 stretch "
        "stretch;     }         QPushButton#<button>Button:checked     {     border-image: "
        "url(:/retina_<button>_active.png) 0 0 0 0 stretch stretch;     }");
    // One call replaces all four occurrences of the placeholder.
    sheet.replace(QStringLiteral("<button>"), base);
    return sheet;
}

// Connections to the service are made once and must all succeed.
void expectConnected(bool success)
{
    // The assertion vanishes from a build without debug checks. The connect calls are arguments of
    // this function, not of the macro, so they run in either build; putting connect inside the
    // assertion would lose the connections in a release.
    Q_ASSERT_X(success, "MainWindow::setBenchmarkService", "success");
    Q_UNUSED(success);
}

} // namespace

namespace Ui {

// The window's widgets and layouts, as plain pointers that hold nothing usable until setupUi has
// run. The class deletes none of them: they hang below the form in Qt's parent tree and go with
// it.
class MainWindow {
public:
    QAction* quitAction;
    QWidget* centralWidget;
    QVBoxLayout* mainVerticalLayout;
    QWidget* contentPanel;
    QVBoxLayout* verticalLayout;
    QWidget* menu;
    QHBoxLayout* horizontalLayout;
    QPushButton* homeButton;
    QPushButton* resultsButton;
    QPushButton* compareButton;
    QPushButton* infoButton;
    QPushButton* settingsButton;

    // Makes one square button of the bottom bar. The name is what the style sheets select by, and
    // the text is a placeholder until localize replaces it.
    static QPushButton* menuButton(QWidget* parent, const char* name, const char* text)
    {
        auto* button = new QPushButton(parent);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(80, 80);
        button->setIconSize(QSize(16, 16));
        // The :checked style rules need a checkable button. No button group makes the five
        // exclusive; menuButtonClicked does that by hand.
        button->setCheckable(true);
        button->setFlat(true);
        button->setText(QString::fromLatin1(text));
        return button;
    }

    void setupUi(QMainWindow* form)
    {
        // A name that the form already has is kept.
        if (form->objectName().isEmpty())
            form->setObjectName(QStringLiteral("MainWindow"));
        form->resize(1280, 768);
        form->setMinimumSize(1000, 600);
        // 16777215 is Qt's own upper limit for a widget's size, so the window has no maximum in
        // practice.
        form->setMaximumSize(16777215, 16777215);
        QFont font = form->font();
        font.setFamily(QStringLiteral("Roboto"));
        form->setFont(font);
        form->setStyleSheet(QString::fromLatin1(kWindowStyleSheet));
        form->setWindowTitle(QStringLiteral("MainWindow"));

        // The form owns the action, but the Esc shortcut works just on widgets the action has been
        // added to. The constructor adds it to the window and to the splash screen.
        quitAction = new QAction(form);
        quitAction->setObjectName(QStringLiteral("quitAction"));
        quitAction->setText(QStringLiteral("quit"));
        quitAction->setShortcut(QKeySequence(QStringLiteral("Esc")));

        centralWidget = namedWidget(form, "centralWidget");
        centralWidget->setMinimumSize(0, 0);
        mainVerticalLayout = box<QVBoxLayout>(centralWidget, "mainVerticalLayout");

        contentPanel = namedWidget(centralWidget, "contentPanel");
        contentPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        contentPanel->setMinimumSize(0, 0);
        verticalLayout = box<QVBoxLayout>(contentPanel, "verticalLayout");
        mainVerticalLayout->addWidget(contentPanel);

        menu = namedWidget(centralWidget, "menu");
        menu->setMaximumHeight(80);
        horizontalLayout = box<QHBoxLayout>(menu, "horizontalLayout");
        horizontalLayout->addItem(horizontalSpacer());
        homeButton = menuButton(menu, "homeButton", "Home");
        // Matches the page the window opens with. The constructor's click toggles this state off
        // again before menuButtonClicked sets it for good.
        homeButton->setChecked(true);
        resultsButton = menuButton(menu, "resultsButton", "Results");
        compareButton = menuButton(menu, "compareButton", "Compare");
        infoButton = menuButton(menu, "infoButton", "Info");
        settingsButton = menuButton(menu, "settingsButton", "Settings");
        for (QPushButton* button : {homeButton, resultsButton, compareButton, infoButton, settingsButton})
            horizontalLayout->addWidget(button);
        horizontalLayout->addItem(horizontalSpacer());
        mainVerticalLayout->addWidget(menu);

        form->setCentralWidget(centralWidget);
        // Esc takes the same way as the title bar: close() leads to closeEvent, which asks the
        // user first.
        QObject::connect(quitAction, &QAction::triggered, form, &QWidget::close);
        QMetaObject::connectSlotsByName(form);
    }
};

} // namespace Ui

namespace QtUI {

// The order matters: the form comes first, the pages must be in the map before a button is
// clicked, and the pages and models must exist before localize reaches them. The leading :: of
// ::Ui::MainWindow is needed because a Ui namespace inside QtUI would be found first.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<::Ui::MainWindow>()),
      m_testListModel(std::make_unique<TestListModel>()),
      m_resultListModel(std::make_unique<ResultListModel>())
{
    ui->setupUi(this);
    addAction(ui->quitAction);

    // A style sheet set on the button itself wins over the window's sheet where the two conflict.
    // The sharper images therefore replace the plain ones, while text colour, font and padding
    // still come from the window's sheet.
    if (devicePixelRatio() > 1) {
        const QList<QPair<QPushButton*, QString>> bases = {{ui->homeButton, QStringLiteral("home")},
                                                           {ui->resultsButton, QStringLiteral("results")},
                                                           {ui->compareButton, QStringLiteral("compare")},
                                                           {ui->infoButton, QStringLiteral("info")},
                                                           {ui->settingsButton, QStringLiteral("settings")}};
        for (const auto& base : bases)
            base.first->setStyleSheet(retinaButtonSheet(base.second));
    }

    // A top-level window of its own; Esc on it asks to close the application.
    m_splashScreen = new SplashScreen();
    // The splash screen has no parent, so the destructor has to delete it.
    m_splashScreen->hide();
    // The same action serves both windows, so Esc on the splash screen also triggers the main
    // window's close().
    m_splashScreen->addAction(ui->quitAction);

    m_homePage = new HomePage(this);
    m_resultsPage = new ResultsPage(this);
    m_comparePage = new ComparePage(this);
    m_infoPage = new InfoPage(this);
    m_optionsPage = new OptionsPage(this);
    // The map ties each button to its page. menuButtonClicked looks pages up here, and the
    // destructor deletes them through it, so a new page needs an entry as well as a place in the
    // button loop below.
    m_pages.insert(ui->homeButton, m_homePage);
    m_pages.insert(ui->resultsButton, m_resultsPage);
    m_pages.insert(ui->compareButton, m_comparePage);
    m_pages.insert(ui->infoButton, m_infoPage);
    m_pages.insert(ui->settingsButton, m_optionsPage);

    for (QPushButton* button :
         {ui->homeButton, ui->resultsButton, ui->compareButton, ui->infoButton, ui->settingsButton}) {
        // A child widget that was not hidden explicitly would appear together with the window.
        // Hiding all the pages here leaves it to menuButtonClicked to show one.
        m_pages.value(button)->hide();
        connect(button, &QPushButton::clicked, this, &MainWindow::menuButtonClicked);
        m_menuButtons.append(button);
    }

    // No button is current in a new window, so this click selects the home page. It runs
    // menuButtonClicked at once and so must come after the connections above.
    if (!m_currentButton)
        ui->homeButton->click();

    // The desktop's screen numbers and signals are what the window follows,
    // though Qt marks them as superseded by QScreen's.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    m_desktop = QApplication::desktop();
    connect(m_desktop, &QDesktopWidget::resized, this, &MainWindow::onScreenResized);
    connect(m_desktop, &QDesktopWidget::workAreaResized, this, &MainWindow::onScreenResized);
    // Neither signal has fired yet, so the first fit to the screen is made by hand.
    onScreenResized(m_desktop->primaryScreen());
    QT_WARNING_POP

    m_homePage->setModel(m_testListModel.get());
    m_resultsPage->setModel(m_resultListModel.get());

    // Replaces the English placeholder texts from setupUi, before there is a service.
    localize();
}

// Without the explicit deletes the pages would outlive the models: the model members are destroyed
// right after this body, while child widgets go later, in the QWidget base destructor. Deleting a
// child takes it out of its parent, so nothing is deleted twice.
MainWindow::~MainWindow()
{
    // The pages show the models: they go first. A benchmark page still held
    // here belongs to a session that a stop cut short: its test may use the
    // page's graphics context until the service has joined its worker, which
    // happens after the window has gone, so that page is left to the end of
    // the process.
    for (QWidget* page : m_pages)
        delete page;
    m_pages.clear();
    delete m_splashScreen;
}

void MainWindow::setBenchmarkService(BenchmarkService* service)
{
    // The parts get the service before the signals are connected, so a slot that passes a
    // notification on finds them already holding the same service. A null service is handed on
    // too, and the method then returns before it connects anything.
    m_splashScreen->setBenchmarkService(service);
    m_homePage->setBenchmarkService(service);
    m_resultsPage->setBenchmarkService(service);
    m_comparePage->setBenchmarkService(service);
    m_optionsPage->setBenchmarkService(service);
    m_testListModel->setBenchmarkService(service);
    m_resultListModel->setBenchmarkService(service);

    localize();

    // Drops the old service's connections to this window alone; other receivers keep theirs.
    if (m_service)
        m_service->disconnect(this);
    m_service = service;
    if (!service)
        return;

    // Downloaded localisation tables take effect as soon as the
    // synchronisation has finished.
    service->setDictionaryLoader(
        [](const std::string& folder) { Dictionary::instance()->load(QString::fromStdString(folder)); });

    using S = BenchmarkService;
    expectConnected(connect(service, &S::askNetwork, this, &MainWindow::askNetwork));
    expectConnected(connect(service, &S::askSynchronization, this, &MainWindow::askSynchronization));
    expectConnected(connect(service, &S::quit, this, &MainWindow::quit, Qt::QueuedConnection));
    expectConnected(connect(service, &S::reportError, this, &MainWindow::reportError));
    expectConnected(connect(service, &S::showMessage, this, &MainWindow::showMessage));
    expectConnected(connect(service, &S::showSplash, this, &MainWindow::showSplash));
    expectConnected(connect(service, &S::showHome, this, &MainWindow::showHome));
    expectConnected(connect(service, &S::showResults, this, &MainWindow::showResults));
    expectConnected(connect(service, &S::prepareTest, this, &MainWindow::prepareTest));
    expectConnected(connect(service, &S::showBenchmark, this, &MainWindow::showBenchmark));
    expectConnected(connect(service, &S::updateSystemInfo, this, &MainWindow::updateSystemInfo));
    expectConnected(connect(service, &S::updateInitMessage, this, &MainWindow::updateInitMessage));
    expectConnected(connect(service, &S::updateSyncProgress, this, &MainWindow::updateSyncProgress));
    expectConnected(connect(service, &S::updateLists, this, &MainWindow::updateLists));
    expectConnected(connect(service, &S::updateTestLoading, this, &MainWindow::updateTestLoading));
    expectConnected(connect(service, &S::loggedIn, this, &MainWindow::loggedIn));
    expectConnected(connect(service, &S::loggedOut, this, &MainWindow::loggedOut));
    expectConnected(connect(service, &S::signedUp, this, &MainWindow::signedUp));
    expectConnected(connect(Dictionary::instance(), &Dictionary::languageChanged, this, &MainWindow::localize,
                            Qt::UniqueConnection));
}

// --- Slots of the service's signals ------------------------------------------

void MainWindow::askSynchronization(qlonglong bytesToSynchronize)
{
    // Adding a half before rounding carries a part of a megabyte to the next whole one: 2621440
    // bytes are 2.5, plus 0.5 gives 3 MB, and a few bytes show as 1 MB rather than 0.
    const QString size =
        QString::number(qRound(bytesToSynchronize / 1024.0 / 1024 + 0.5)) + QStringLiteral(" MB");
    // The translated text marks the size with %s, which QString::arg does not know, so the mark
    // becomes %1 first. The body must be translated before the size goes in, because the finished
    // sentence is no longer a message key.
    QString body = translate(QStringLiteral("SyncLotDialogBody"));
    body.replace(QStringLiteral("%s"), QStringLiteral("%1"));
    body = body.arg(size);
    const QString title = translate(QStringLiteral("SyncLotDialogTitle"));
    const bool accepted = showMessageBox(title, body, QStringLiteral("OK"), QStringLiteral("Cancel"), this,
                                         QMessageBox::NoIcon);
    // The box runs an event loop of its own, in which other slots can run, so the service pointer
    // is checked after the answer and not before the question.
    if (!m_service)
        return;
    if (accepted)
        m_service->acceptSynchronization();
    else
        m_service->stop();
}

// Here the box gets message keys and translates them itself, unlike askSynchronization, which has
// a size to fill in. Retry has the service check again, which can lead back to this question.
void MainWindow::askNetwork()
{
    const bool accepted =
        showMessageBox(QStringLiteral("NoInternetDialogTitle"), QStringLiteral("NoInternetDialogBody"),
                       QStringLiteral("Retry"), QStringLiteral("Cancel"), this, QMessageBox::NoIcon);
    if (!m_service)
        return;
    if (accepted)
        m_service->checkNetwork();
    else
        m_service->stop();
}

void MainWindow::quit()
{
    // Must be set before close(), because closeEvent reads it to tell this close from one the user
    // asked for.
    m_quitting = true;
    // A session that a fatal error stops leaves its page up, which ignores
    // being closed; hidden, it no longer keeps the event loop running.
    if (!m_benchmarkPage.isNull())
        m_benchmarkPage->hide();
    m_splashScreen->close();
    close();
}

// The error's key chooses both texts: "InvalidCredentials" gives "InvalidCredentialsBody" and
// "InvalidCredentialsTitle". The error's own text is passed along as the argument of the body.
void MainWindow::reportError(BenchmarkException error)
{
    const QString key = QString::fromStdString(error.messageKey());
    QString detail = QString::fromStdString(error.what());
    // The notice of a start with the data it has tells when that data was
    // synchronised; the service passes the time as a stamp.
    if (key == QLatin1String("DataNotUpdated"))
        detail = stampText(detail);
    const QString body = translate(key + QStringLiteral("Body"), {detail});
    const QString title = translate(key + QStringLiteral("Title"));
    showMessageBox(title, body, QStringLiteral("OK"), this, QMessageBox::NoIcon);

    // These tests use the bare key, without a suffix. The options page hears of a refused account
    // request after the user has dismissed the box; other errors end with the box.
    if (key == QLatin1String("UsernameTakenDialog"))
        m_optionsPage->onUsernameTaken();
    else if (key == QLatin1String("EmailTakenDialog"))
        m_optionsPage->onEmailTaken();
    else if (key == QLatin1String("InvalidCredentials"))
        m_optionsPage->onInvalidCredentials();
    else if (key == QLatin1String("InvalidEmailDialog"))
        m_optionsPage->onInvalidEmail();
}

void MainWindow::showMessage(std::string message)
{
    // The service's text: shown as sent, never read as markup.
    showPlainTextBox(QStringLiteral("SyncLotDialogTitle"), QString::fromStdString(message),
                     QStringLiteral("OK"));
}

void MainWindow::showSplash()
{
    m_splashScreen->show();
}

void MainWindow::showHome()
{
    dropBenchmarkPage();
    m_splashScreen->hide();
    showBelowOpenBox();
}

void MainWindow::showResults()
{
    // Clicking the button in code takes the same path as the user's click, so page, layout and
    // checked state change together. It happens before the window is shown, so the window comes up
    // with the results already in place.
    dropBenchmarkPage();
    ui->resultsButton->click();
    showBelowOpenBox();
}

void MainWindow::showBelowOpenBox()
{
    show();
    // A box that the start opened before the window (the notice that the
    // data was not updated) blocks the window's input. Without a window
    // manager the window, mapped later, would cover it; raised after the
    // window is mapped, the box stays where the user sees it.
    QWidget* box = QApplication::activeModalWidget();
    // There is nothing to raise when no modal widget is open, when it is this window itself, or
    // when it is hidden.
    if (box && box != this && box->isVisible()) {
        box->raise();
        box->activateWindow();
    }
}

void MainWindow::dropBenchmarkPage()
{
    if (m_benchmarkPage.isNull())
        return;
    BenchmarkPage* page = m_benchmarkPage.data();
    // The pointer is cleared before the page is deleted. The old page lives on until the event
    // loop runs, and a prepareTest that comes earlier must create a new page rather than pick up
    // the one about to go.
    m_benchmarkPage.clear();
    page->hide();
    // Deleted from the event loop, never inside a call that the page itself
    // may still be handling.
    page->deleteLater();
}

// Puts the benchmark page on the screen, as a normal window or full screen according to the
// configuration, and then hands it the test. Without a service it takes the full-screen branch and
// passes no worker thread.
void MainWindow::prepareTest(tfw::TestItem testItem, tfw::Configuration configuration,
                             tfw::Descriptor* descriptor, GraphicsContext** context)
{
    hide();
    if (m_benchmarkPage.isNull())
        m_benchmarkPage = new BenchmarkPage();
    BenchmarkPage* page = m_benchmarkPage.data();
    page->setBenchmarkService(m_service);

    if (m_service && m_service->config()->isWindowMode()) {
        // Changing the window flags hides a visible page, as it is from the second test of a
        // session on, so a show call must follow in both branches.
        page->setWindowFlags(page->windowFlags() & ~Qt::WindowStaysOnTopHint);
        page->setCursor(Qt::ArrowCursor);
        page->showNormal();
    } else {
        // Places the page on the screen that holds the main window, so that with several screens
        // the full-screen page opens where the user was working.
        page->setGeometry(m_desktop->screenGeometry(this));
        page->setWindowFlags(page->windowFlags() | Qt::WindowStaysOnTopHint);
        page->setCursor(Qt::BlankCursor);
        page->show();
        page->showFullScreen();
    }

    page->prepareTest(testItem, configuration, descriptor, context,
                      m_service ? m_service->workerThread() : nullptr);
}

void MainWindow::showBenchmark()
{
    // A debug build stops here when no prepareTest came first; a release build ignores the call.
    Q_ASSERT_X(!m_benchmarkPage.isNull(), "MainWindow::showBenchmark", "!m_benchmarkPage.isNull()");
    if (m_benchmarkPage.isNull())
        return;
    m_benchmarkPage->showBenchmark();
}

void MainWindow::updateInitMessage(std::string message)
{
    m_splashScreen->setMessage(QString::fromStdString(message), QString());
    m_splashScreen->setProgress(-1);
}

void MainWindow::updateSyncProgress(float progress, qlonglong bytesNeeded, qlonglong bytesWritten)
{
    m_splashScreen->setSyncProgress(progress, bytesNeeded, bytesWritten);
}

void MainWindow::updateLists(ListUpdate listUpdate)
{
    // The home page is updated after its model, so the model already has the new lists by then.
    // The results page gets the update before its model does.
    m_testListModel->update(listUpdate);
    m_homePage->updateLists(listUpdate);
    m_resultsPage->updateLists(listUpdate);
    m_resultListModel->update(listUpdate);
    m_comparePage->updateLists(listUpdate);
}

void MainWindow::updateSystemInfo(sysinf::Properties properties)
{
    m_infoPage->updateSystemInfo(properties);
}

void MainWindow::updateTestLoading(float progress)
{
    Q_UNUSED(progress);
}

void MainWindow::loggedIn(std::string username)
{
    // Successful account changes reach the options page through this slot and the two below;
    // refusals reach it through reportError.
    m_optionsPage->onLoggedIn(username);
}

void MainWindow::loggedOut()
{
    m_optionsPage->onLoggedOut();
}

void MainWindow::signedUp()
{
    m_optionsPage->onSignedUp();
}

// --- The window's own slots ---------------------------------------------------

void MainWindow::menuButtonClicked()
{
    // sender() is known just while a signal is being delivered, so a direct call of this slot
    // finds no button and returns.
    auto* clicked = qobject_cast<QPushButton*>(sender());
    if (!clicked || !m_pages.contains(clicked))
        return;
    // Null on the first click, which the constructor makes; there is then no page to take away.
    QWidget* previousPage = m_currentButton ? m_pages.value(m_currentButton) : nullptr;

    // A checkable button would otherwise uncheck itself.
    if (clicked == m_currentButton) {
        // The click has already toggled the button off by the time this slot runs. Its page is
        // showing, so restoring the check is all that is left to do.
        clicked->setChecked(true);
        return;
    }
    // Checks the clicked button and unchecks the other four, which keeps exactly one checked.
    for (QPushButton* button : m_menuButtons)
        button->setChecked(button == clicked);
    m_currentButton = clicked;

    // Taking a widget out of a layout neither hides nor deletes it. The old page is therefore
    // hidden as well, and it stays in memory with its state for the next visit.
    if (previousPage) {
        previousPage->hide();
        ui->verticalLayout->removeWidget(previousPage);
    }
    QWidget* page = m_pages.value(clicked);
    ui->verticalLayout->addWidget(page);
    page->show();
}

// On a 1920 by 1080 screen the initial 1280 by 768 window keeps its size and moves to (320, 156).
// On 1280 by 800 it shrinks to 1180 by 700 and moves to (50, 50). The window is never enlarged
// here, so it keeps the smaller size when the screen grows again.
void MainWindow::onScreenResized(int screen)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QRect geometry = m_desktop->screenGeometry(screen);
    QT_WARNING_POP
    if (width() > geometry.width() - 100)
        resize(geometry.width() - 100, height());
    if (height() > geometry.height() - 100)
        resize(width(), geometry.height() - 100);
    // Uses the size after both resizes, which the minimum size may have held up. On a 1024 by 768
    // screen the width stays at 1000 instead of 924, so the window moves to (12, 50).
    move(qRound((geometry.width() - width()) * 0.5), qRound((geometry.height() - height()) * 0.5));
}

// Runs in the constructor, when a service is set and whenever the dictionary reports a new
// language, so it must work with no service and be repeatable. The info page and the splash screen
// are not called here; the info page has its tab text set.
void MainWindow::localize()
{
    m_testListModel->localize();
    m_resultListModel->localize();
    m_homePage->localize();
    m_resultsPage->localize();
    m_comparePage->localize();
    m_optionsPage->localize();
    ui->homeButton->setText(translate(QStringLiteral("TabHome")));
    ui->resultsButton->setText(translate(QStringLiteral("TabResults")));
    ui->compareButton->setText(translate(QStringLiteral("TabCompare")));
    ui->infoButton->setText(translate(QStringLiteral("TabInfo")));
    ui->settingsButton->setText(translate(QStringLiteral("TabSettings")));
}

// A close that the user asks for never closes the window directly. Yes stops the service, whose
// quit signal leads to quit(), and that calls close() a second time with the flag set.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_quitting) {
        event->accept();
        return;
    }
    // Refused before the question is asked, so the window stays open whatever the answer is.
    event->ignore();
    // During a session the request stops the tests first; the question
    // below then takes the page's focus without counting as a switch to
    // another window, so it is the only box.
    if (!m_benchmarkPage.isNull() && m_benchmarkPage->isVisible())
        m_benchmarkPage->closeRequested();
    const bool accepted =
        showMessageBox(QStringLiteral("Close"), QStringLiteral("ConfirmDialogBody"), QStringLiteral("Yes"),
                       QStringLiteral("No"), this, QMessageBox::NoIcon);
    if (accepted && m_service)
        m_service->stop();
}

} // namespace QtUI
