// QtUI::MainWindow on real widgets with a real benchmark service on the
// service tests' configuration (folders in a temporary folder, scripted
// gateways). Unstarted, the service's signals are emitted by the test and
// the window's requests read from the service's log lines; started, it runs
// its worker up to a scripted download. Boxes are answered by the modal
// answerer. Offscreen, and on X displays of their own for the benchmark page
// (an OpenGL surface) and the screen sizes.
#include "PresentationLayer/BenchmarkPage.h"
#include "Widgets/Text/Dictionary.h"
#include "PresentationLayer/MainWindow.h"
#include "PresentationLayer/SplashScreen.h"
#include "ServiceLayer/worker/BenchmarkService.h"

#include <qcltest/service_test_support.h>
#include <qcltest/repository_support.h>

#include <qcltest/modal_answer.h>
#include <qcltest/wait.h>
#include <zo/log.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kMenuButtons[] = {"homeButton", "resultsButton", "compareButton", "infoButton",
                                    "settingsButton"};
const char* const kPages[] = {"HomePage", "ResultsPage", "ComparePage", "InfoPage", "OptionsPage"};

QPushButton* menuButton(QWidget& window, const char* name)
{
    auto* button = window.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
}

// The page of that form name among the window's children.
QWidget* page(QWidget& window, const char* name)
{
    for (QWidget* child : window.findChildren<QWidget*>())
        if (child->objectName() == QLatin1String(name) && child->parentWidget() &&
            child->parentWidget()->objectName() == QLatin1String("contentPanel"))
            return child;
    for (QWidget* child : window.findChildren<QWidget*>())
        if (child->objectName() == QLatin1String(name))
            return child;
    ADD_FAILURE() << "no page " << name;
    return nullptr;
}

// The menu buttons that are checked and the pages shown, by name.
std::vector<std::string> checkedButtons(QWidget& window)
{
    std::vector<std::string> names;
    for (const char* name : kMenuButtons)
        if (menuButton(window, name)->isChecked())
            names.push_back(name);
    return names;
}

std::vector<std::string> shownPages(QWidget& window)
{
    std::vector<std::string> names;
    for (const char* name : kPages)
        if (QWidget* p = page(window, name); p && p->isVisibleTo(&window))
            names.push_back(name);
    return names;
}

template <typename T> std::vector<T*> topLevels()
{
    std::vector<T*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* typed = qobject_cast<T*>(widget))
            found.push_back(typed);
    return found;
}

SplashScreen* splashScreen()
{
    const std::vector<SplashScreen*> all = topLevels<SplashScreen>();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? nullptr : all.front();
}

// Runs the application's event loop as main does; 99 when it has not ended
// after 20 s.
int runEventLoop()
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    return QApplication::exec();
}

bool logged(zo::ScopedLogCapture& capture, const std::string& line)
{
    return capture.sink().contains(line);
}

// A window and an unstarted service, wired as main wires them.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_service = std::make_unique<BenchmarkService>(&m_config);
        m_window = std::make_unique<QtUI::MainWindow>();
        m_window->setBenchmarkService(m_service.get());
    }
    void TearDown() override
    {
        m_window.reset();
        m_service.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    zo::ScopedLogCapture m_log;
    svctest::TestConfig m_config;
    std::unique_ptr<BenchmarkService> m_service;
    std::unique_ptr<QtUI::MainWindow> m_window;
};

TEST_F(MainWindowTest, ANewWindowIsHiddenWithTheHomePageAndTheSplashScreenHidden)
{
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(checkedButtons(*m_window), std::vector<std::string>{"homeButton"});
    EXPECT_EQ(shownPages(*m_window), std::vector<std::string>{"HomePage"});
    ASSERT_NE(splashScreen(), nullptr);
    EXPECT_FALSE(splashScreen()->isVisible());
    EXPECT_EQ(m_window->minimumSize(), QSize(1000, 600));
    const QStringList captions = {
        menuButton(*m_window, "homeButton")->text(), menuButton(*m_window, "resultsButton")->text(),
        menuButton(*m_window, "compareButton")->text(), menuButton(*m_window, "infoButton")->text(),
        menuButton(*m_window, "settingsButton")->text()};
    EXPECT_EQ(captions, QStringList({"Home", "Results", "Compare", "Info", "Settings"}));
}

TEST_F(MainWindowTest, MenuClicksSwitchPagesAndTheCurrentButtonStaysChecked)
{
    m_window->show();
    menuButton(*m_window, "homeButton")->click();
    EXPECT_EQ(checkedButtons(*m_window), std::vector<std::string>{"homeButton"});
    EXPECT_EQ(shownPages(*m_window), std::vector<std::string>{"HomePage"});

    menuButton(*m_window, "compareButton")->click();
    EXPECT_EQ(checkedButtons(*m_window), std::vector<std::string>{"compareButton"});
    EXPECT_EQ(shownPages(*m_window), std::vector<std::string>{"ComparePage"});
    menuButton(*m_window, "compareButton")->click();
    EXPECT_EQ(checkedButtons(*m_window), std::vector<std::string>{"compareButton"});
    EXPECT_EQ(shownPages(*m_window), std::vector<std::string>{"ComparePage"});
}

TEST_F(MainWindowTest, ShowResultsWhileCompareIsShownSwitchesToResultsAndShowsTheWindow)
{
    menuButton(*m_window, "compareButton")->click();
    ASSERT_FALSE(m_window->isVisible());
    emit m_service->showResults();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(checkedButtons(*m_window), std::vector<std::string>{"resultsButton"});
    EXPECT_EQ(shownPages(*m_window), std::vector<std::string>{"ResultsPage"});
}

TEST_F(MainWindowTest, SplashThenHome)
{
    emit m_service->showSplash();
    EXPECT_TRUE(splashScreen()->isVisible());
    EXPECT_FALSE(m_window->isVisible());
    emit m_service->showHome();
    EXPECT_FALSE(splashScreen()->isVisible());
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(MainWindowTest, AskSynchronizationShowsTheSizeAndAnswersTheService)
{
    struct Case {
        qlonglong bytes;
        qcltest::ModalAnswer answer;
        const char* size;
        const char* request;
    };
    const Case cases[] = {{1, qcltest::ModalAnswer::Accept, "1 MB", "acceptSynchronization"},
                          {1048576, qcltest::ModalAnswer::Accept, "2 MB", "acceptSynchronization"},
                          {0, qcltest::ModalAnswer::Reject, "1 MB", "stop"},
                          {5 * 1048576 + 1, qcltest::ModalAnswer::Close, "6 MB", "stop"}};
    for (const Case& c : cases) {
        m_log.sink().clear();
        qcltest::ModalAnswerer answer(c.answer);
        emit m_service->askSynchronization(c.bytes);
        const qcltest::ModalSnapshot& box = answer.snapshot();
        ASSERT_TRUE(box.seen) << c.bytes;
        EXPECT_EQ(box.title, "Data synchronization");
        EXPECT_EQ(box.text, QStringLiteral("The benchmark will now synchronize the application data with the "
                                           "server. This requires downloading %1. Do you allow this?")
                                .arg(QLatin1String(c.size)));
        EXPECT_EQ(box.buttonTexts, QStringList({"OK", "Cancel"}));
        EXPECT_TRUE(logged(m_log, c.request)) << c.bytes;
        EXPECT_FALSE(logged(m_log, std::string(c.request) == "stop" ? "acceptSynchronization" : "stop"));
    }
}

TEST_F(MainWindowTest, AskNetworkRetriesOrStops)
{
    // Without a network, each check logs "disconnected".
    m_window.reset();
    m_service.reset();
    m_config.networkScript.connected = false;
    SetUp();
    {
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept);
        emit m_service->askNetwork();
        EXPECT_EQ(answer.snapshot().title, "No net found");
        EXPECT_EQ(answer.snapshot().text,
                  "Internet connection not found. Please connect to a network and try again!");
        EXPECT_EQ(answer.snapshot().buttonTexts, QStringList({"Retry", "Cancel"}));
    }
    // The immediate check answers through the event loop.
    EXPECT_TRUE(svctest::waitFor([&] { return logged(m_log, "disconnected"); }));
    EXPECT_FALSE(logged(m_log, "stop"));
    {
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Close);
        emit m_service->askNetwork();
        EXPECT_TRUE(answer.snapshot().seen);
    }
    EXPECT_TRUE(logged(m_log, "stop"));
}

TEST_F(MainWindowTest, ReportErrorShowsTheKeysTitleAndBodyWithTheText)
{
    qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept);
    emit m_service->reportError(BenchmarkException("NetworkError", "timeout"));
    EXPECT_EQ(answer.snapshot().title, "Network error");
    EXPECT_EQ(answer.snapshot().text, "Network error: timeout");
    EXPECT_EQ(answer.snapshot().buttonTexts, QStringList({"OK"}));
    // Outside text shows as typed.
    qcltest::ModalAnswerer second(qcltest::ModalAnswer::Accept);
    emit m_service->reportError(BenchmarkException("NetworkError", "<b>5 < 6</b>"));
    EXPECT_EQ(second.snapshot().text, "Network error: &lt;b&gt;5 &lt; 6&lt;/b&gt;");
}

TEST_F(MainWindowTest, ShowMessageShowsTheServersTextAsPlainTextUnderTheSynchronizationTitle)
{
    // The sender's markup shows as typed: nothing in it is read as rich text.
    const char* message = "Maintenance <b>tonight</b> &amp; <a href=\"https://x.example/\">here</a>";
    qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept);
    emit m_service->showMessage(message);
    EXPECT_EQ(answer.snapshot().title, "Data synchronization");
    EXPECT_EQ(answer.snapshot().text, message);
    EXPECT_EQ(answer.snapshot().textFormat, Qt::PlainText);
    EXPECT_EQ(answer.snapshot().buttonTexts, QStringList({"OK"}));
}

TEST_F(MainWindowTest, ClosingAsksNoKeepsRunningYesStopsAndTheQueuedQuitClosesEverything)
{
    emit m_service->showSplash();
    m_window->show();
    {
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Reject);
        m_window->close();
        EXPECT_EQ(answer.snapshot().title, "Close");
        EXPECT_EQ(answer.snapshot().text, "Are you sure?");
        EXPECT_EQ(answer.snapshot().buttonTexts, QStringList({"Yes", "No"}));
    }
    // A stop would have been logged before the box returned, and the quit
    // that follows it is queued to the window: a call queued to the window
    // now runs after it.
    bool queuedWorkDone = false;
    QMetaObject::invokeMethod(
        m_window.get(), [&] { queuedWorkDone = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(svctest::waitFor([&] { return queuedWorkDone; }));
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(splashScreen()->isVisible());
    EXPECT_FALSE(logged(m_log, "stop"));

    // Yes, in the application's event loop, which the queued quit ends.
    bool asked = false;
    bool shownAfterStop = false;
    QTimer::singleShot(0, [&] {
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept);
        m_window->close();
        asked = answer.snapshot().seen;
        shownAfterStop = m_window->isVisible();
    });
    EXPECT_EQ(runEventLoop(), 0);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(logged(m_log, "stop"));
    EXPECT_TRUE(shownAfterStop) << "quit must arrive queued, after stop has returned";
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(splashScreen()->isVisible());
}

// The service's account signals reach the settings page through the
// window's own connections: logged in, logged out, signed up.
TEST_F(MainWindowTest, AccountSignalsOfTheServiceReachTheSettingsPage)
{
    m_window->show();
    menuButton(*m_window, "settingsButton")->click();
    QWidget* options = page(*m_window, "OptionsPage");
    ASSERT_NE(options, nullptr);
    auto* welcome = options->findChild<QLabel*>(QStringLiteral("loggedInLabel"));
    auto* account = options->findChild<QPushButton*>(QStringLiteral("loginButton"));
    auto* form = options->findChild<QWidget*>(QStringLiteral("registerPanel"));
    ASSERT_TRUE(welcome && account && form);
    EXPECT_FALSE(welcome->isVisible());

    emit m_service->loggedIn("Ann");
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(welcome->text(), "Welcome! You are now logged in as: Ann");
    EXPECT_EQ(account->text(), "Log out");

    emit m_service->loggedOut();
    EXPECT_FALSE(welcome->isVisible());
    EXPECT_EQ(account->text(), "Log in");

    form->show(); // the service configuration here is the offline edition: no register button
    ASSERT_TRUE(form->isVisible());
    qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept);
    emit m_service->signedUp();
    EXPECT_EQ(answer.snapshot().title, "Successful registration");
    EXPECT_FALSE(form->isVisible()) << "the feedback closes the form";
}

TEST_F(MainWindowTest, UpdateTestLoadingChangesNothingVisible)
{
    emit m_service->showSplash();
    const QString title = splashScreen()->windowTitle();
    emit m_service->updateTestLoading(0.5f);
    EXPECT_EQ(splashScreen()->windowTitle(), title);
    EXPECT_FALSE(m_window->isVisible());
    emit m_service->updateInitMessage("ConnectingToServer");
    EXPECT_NE(splashScreen()->windowTitle(), title);
}

// --- A started service --------------------------------------------------------

TEST(MainWindowStarted, ADownloadedEnglishTableChangesTheMenuCaptions)
{
    zo::ScopedLogCapture log;
    svctest::TestConfig config;
    config.networkScript.bytesToSynchronize = 3 * 1048576;
    QDir().mkpath(QString::fromStdString(config.synchronizationPath() + "/localization"));
    svctest::writeFile(config.synchronizationPath() + "/localization/strings_en.xml",
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>\n"
                       "    <string name=\"TabHome\">Start page</string>\n"
                       "    <string name=\"TabSettings\">Options</string>\n</resources>\n");
    {
        BenchmarkService service(&config);
        QtUI::MainWindow window;
        window.setBenchmarkService(&service);
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept, 30000);
        service.start();
        EXPECT_TRUE(svctest::waitFor([&] { return window.isVisible(); }, 30000))
            << "the home page never came";
        EXPECT_EQ(answer.snapshot().title, "Data synchronization");
        EXPECT_TRUE(log.sink().contains("acceptSynchronization"));
        EXPECT_EQ(menuButton(window, "homeButton")->text(), "Start page");
        EXPECT_EQ(menuButton(window, "settingsButton")->text(), "Options");
        EXPECT_EQ(menuButton(window, "resultsButton")->text(), "Results");
        service.stop();
    }
    // The compiled-in English texts again, for the cases that follow.
    Dictionary::instance()->load(QStringLiteral(":/localization"));
}

// --- Layout at the window sizes a user meets ------------------------------------

// "parent: a [x,y wxh] / b [x,y wxh]" for every two visible sibling widgets
// below root (root included as a parent) that share a pixel: their
// rectangles, or the part a mask leaves of one (a round button owns only its
// round face). A widget and its own descendants are never compared: only
// children of one parent, which the parent's layout places side by side.
std::vector<std::string> overlappingSiblings(QWidget* root)
{
    auto describe = [](const QWidget* w) {
        const QRect r = w->geometry();
        return w->objectName().toStdString() + "(" + w->metaObject()->className() + ") [" +
               std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height()) + "]";
    };
    std::vector<QWidget*> parents{root};
    for (QWidget* child : root->findChildren<QWidget*>())
        parents.push_back(child);
    std::vector<std::string> found;
    for (QWidget* parent : parents) {
        if (!parent->isVisible())
            continue;
        std::vector<QWidget*> shown;
        for (QObject* object : parent->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child && !child->isWindow() && child->isVisible() && !child->geometry().isEmpty())
                shown.push_back(child);
        }
        auto owned = [](const QWidget* w) {
            return w->mask().isEmpty() ? QRegion(w->geometry()) : w->mask().translated(w->pos());
        };
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                if (owned(shown[i]).intersects(owned(shown[j])))
                    found.push_back(parent->objectName().toStdString() + ": " + describe(shown[i]) + " / " +
                                    describe(shown[j]));
    }
    return found;
}

// Every page of the window, filled by a started service (the service tests'
// test list, the best results, this machine's system information), at the
// smallest window the window fitting gives (1180 x 620 on a 1280 x 720
// screen), at 1920 x 1080 and at 3840 x 2160: no two visible sibling widgets
// overlap.
TEST(MainWindowLayout, NoTwoSiblingWidgetsOfAPageOverlapFromTheSmallestWindowUp)
{
    zo::ScopedLogCapture log;
    svctest::TestConfig config;
    {
        BenchmarkService service(&config);
        QtUI::MainWindow window;
        window.setBenchmarkService(&service);
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Accept, 30000);
        service.start();
        ASSERT_TRUE(svctest::waitFor([&] { return window.isVisible(); }, 30000))
            << "the home page never came";
        svctest::pump(200);
        const QSize sizes[] = {QSize(1180, 620), QSize(1920, 1080), QSize(3840, 2160)};
        // The settings page at every size, in the state it is in.
        const auto expectSettingsApartAtEverySize = [&](const char* state) {
            for (const QSize size : sizes) {
                window.resize(size);
                svctest::pump(50);
                EXPECT_EQ(overlappingSiblings(page(window, "OptionsPage")), std::vector<std::string>())
                    << state << " at " << size.width() << "x" << size.height();
            }
        };
        for (const QSize size : sizes) {
            window.resize(size);
            for (size_t i = 0; i < std::size(kMenuButtons); ++i) {
                menuButton(window, kMenuButtons[i])->click();
                svctest::pump(50);
                ASSERT_EQ(window.size(), size);
                QWidget* shown = page(window, kPages[i]);
                ASSERT_TRUE(shown && shown->isVisible()) << kPages[i];
                EXPECT_EQ(overlappingSiblings(shown), std::vector<std::string>())
                    << kPages[i] << " at " << size.width() << "x" << size.height();
            }
            // The first heading of the settings column keeps its distance
            // from the title bar.
            QWidget* settings = page(window, "OptionsPage");
            const QWidget* topBar = settings->findChild<QWidget*>("topBar");
            const int gap = settings->findChild<QWidget*>("userLabel")->mapTo(settings, QPoint(0, 0)).y() -
                            topBar->mapTo(settings, QPoint(0, topBar->height())).y();
            EXPECT_GE(gap, 16) << size.width() << "x" << size.height();
        }
        // The registration form beside the settings column, then both halves
        // of the settings column once it has closed (this configuration is
        // the corporate edition: its account buttons are disabled, so the
        // form is opened as a community user would open it).
        menuButton(window, "settingsButton")->click();
        auto* registerButton = window.findChild<QPushButton*>("registerButton");
        registerButton->setEnabled(true);
        registerButton->click();
        ASSERT_TRUE(window.findChild<QWidget*>("registerPanel")->isVisible());
        expectSettingsApartAtEverySize("registration");
        window.findChild<QPushButton*>("registerCloseButton")->click();
        ASSERT_TRUE(window.findChild<QWidget*>("rightPanel")->isVisible());
        expectSettingsApartAtEverySize("settings column");
        service.stop();
    }
}

// --- On X displays --------------------------------------------------------------

std::vector<QPointer<QtUI::BenchmarkPage>> benchmarkPages()
{
    std::vector<QPointer<QtUI::BenchmarkPage>> pages;
    for (QtUI::BenchmarkPage* p : topLevels<QtUI::BenchmarkPage>())
        pages.emplace_back(p);
    return pages;
}

TEST_F(MainWindowTest, OnScreenTheTestsOfASessionShareAPageAndTheNextSessionGetsANewOne)
{
    emit m_service->showHome();
    auto prepare = [&] {
        tfw::Descriptor descriptor;
        GraphicsContext* context = nullptr;
        emit m_service->prepareTest(testexec::testItem("ocl_hashminer"), tfw::Configuration(), &descriptor,
                                    &context);
        return context;
    };
    prepare();
    EXPECT_FALSE(m_window->isVisible());
    std::vector<QPointer<QtUI::BenchmarkPage>> first = benchmarkPages();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0]->isVisible());
    EXPECT_TRUE(first[0]->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(first[0]->geometry(), QApplication::desktop()->screenGeometry(m_window.get()));
    emit m_service->showBenchmark();

    prepare();
    std::vector<QPointer<QtUI::BenchmarkPage>> second = benchmarkPages();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].data(), first[0].data());

    emit m_service->showResults();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_FALSE(first[0]->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first[0].isNull()) << "the dropped page was not deleted";

    prepare();
    std::vector<QPointer<QtUI::BenchmarkPage>> next = benchmarkPages();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_TRUE(next[0]->isVisible());
    emit m_service->showHome();
    EXPECT_TRUE(m_window->isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(benchmarkPages().empty());
}

TEST_F(MainWindowTest, OnScreenAQuitDuringASessionEndsTheEventLoop)
{
    tfw::Descriptor descriptor;
    GraphicsContext* context = nullptr;
    emit m_service->prepareTest(testexec::testItem("ocl_hashminer"), tfw::Configuration(), &descriptor,
                                &context);
    ASSERT_EQ(benchmarkPages().size(), 1u);
    QTimer::singleShot(0, [&] { m_service->stop(); });
    EXPECT_EQ(runEventLoop(), 0);
    for (const auto& p : benchmarkPages())
        EXPECT_FALSE(p->isVisible());
}

// Closing the application while a test runs full screen is a stop: the
// tests stop and the one question is whether to quit; the focus that the
// question takes from the page is no switch to another window.
TEST_F(MainWindowTest, ClosingDuringASessionStopsTheTestsAndAsksOnce)
{
    tfw::Descriptor descriptor;
    GraphicsContext* context = nullptr;
    emit m_service->prepareTest(testexec::testItem("ocl_hashminer"), tfw::Configuration(), &descriptor,
                                &context);
    const std::vector<QPointer<QtUI::BenchmarkPage>> pages = benchmarkPages();
    ASSERT_EQ(pages.size(), 1u);
    pages[0]->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pages[0].data()));
    m_log.sink().clear();
    {
        qcltest::ModalAnswerer answer(qcltest::ModalAnswer::Reject);
        m_window->close();
        EXPECT_EQ(answer.snapshot().text, "Are you sure?");
    }
    QApplication::processEvents();
    const std::vector<std::string> lines = m_log.sink().lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "stopTests"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "focusLost"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "stop"), 0);
    EXPECT_TRUE(pages[0]->isVisible()) << "the page stays up until the session ends";
}

// The place of each window among the root window's children, bottom first,
// as the X server stacks them (-1: not a child of the root).
std::vector<int> stackPlaces(const std::vector<WId>& windows)
{
    std::vector<int> places(windows.size(), -1);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
                for (size_t w = 0; w < windows.size(); ++w)
                    if (children[i] == windows[w])
                        places[w] = i;
            free(tree);
        }
    }
    xcb_disconnect(connection);
    return places;
}

// On a display without a window manager, the box that the start opens
// before the window (the data was not updated) stays above the window when
// the window appears, so the user can answer it.
TEST_F(MainWindowTest, OnScreenABoxOpenedBeforeTheWindowStaysAboveIt)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    bool seen = false;
    std::vector<int> places;
    // Runs inside the box's own event loop, once the box is up.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible())
            return;
        poll.stop();
        seen = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
        emit m_service->showHome();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // The order the server settles on once both windows are through.
        qcltest::waitFor(
            [&] {
                QCoreApplication::processEvents();
                places = stackPlaces({box->winId(), m_window->winId()});
                return places[0] > places[1];
            },
            std::chrono::milliseconds(3000));
        if (auto* accept = box->findChild<QPushButton*>(QStringLiteral("acceptButton")))
            accept->click();
        else
            box->close();
    });
    poll.start();
    emit m_service->reportError(BenchmarkException("DataNotUpdated", std::string()));
    ASSERT_TRUE(seen);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_GE(places[1], 0);
    EXPECT_GT(places[0], places[1]) << "the box lies below the window";
}

// The window fitted into the screen it starts on: less 100 pixels each way,
// never below its minimum size, centred from the screen's origin.
TEST_F(MainWindowTest, OnScreenTheWindowFitsAndCentresOnThePrimaryScreen)
{
    struct Case {
        QSize screen;
        QSize window;
        QPoint position;
    };
    const Case cases[] = {{{1280, 720}, {1180, 620}, {50, 50}},
                          {{1024, 600}, {1000, 600}, {12, 0}},
                          {{1920, 1080}, {1280, 768}, {320, 156}},
                          {{800, 600}, {1000, 600}, {-100, 0}}};
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const auto found =
        std::find_if(std::begin(cases), std::end(cases), [&](const Case& c) { return c.screen == screen; });
    ASSERT_NE(found, std::end(cases))
        << "no case for a screen of " << screen.width() << "x" << screen.height();
    EXPECT_EQ(m_window->size(), found->window);
    EXPECT_EQ(m_window->pos(), found->position);
}

} // namespace
