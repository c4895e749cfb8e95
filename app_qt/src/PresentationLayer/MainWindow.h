#pragma once
// The application's main window: one page at a time above a bottom bar of
// five menu buttons (home, results, compare, info, settings). It owns the five
// pages, the test list model of the home page and the result list model of
// the results page, the start-up splash screen (a top-level window of its
// own) and, while a session runs, the full-screen benchmark page.
//
// It is the one receiver of the benchmark service's notifications: each of
// the service's signals reaches the slot of the same name and signature
// (quit through a queued connection, so that BenchmarkService::stop has
// finished before the window closes; the others directly, as the service
// lives on the GUI thread). Setting the service also makes the dictionary
// reload the synchronised tables after a download.
//
// Life cycle: the new window is hidden with the home page selected and the
// splash screen hidden; showSplash shows the splash screen; showHome hides it
// and shows the window; prepareTest hides the window and shows the benchmark
// page, which the next tests of the session reuse; showResults or showHome
// hide the page and delete it (once back in the event loop, after its test
// has released its graphics context), so the next session gets a new one.
//
// Closing the window (title bar, or Esc on the window or the splash screen)
// asks first; Yes stops the service, whose queued quit then closes the splash
// screen and the window for real. During a session the request first stops
// the tests as closing the benchmark page does, so the question is the one
// box the user answers (No leaves the stopped session to end). The window
// throws nothing: failures of the service's work arrive as reportError and
// are shown as modal boxes.
//
// GUI thread only.

#include "Common/BenchmarkException.h"
#include "ServiceLayer/testexec/ListUpdate.h"

#include <sysinf/properties.h>
#include <tfw/descriptor.h>
#include <tfw/listrecords.h>

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QtGlobal>

#include <memory>
#include <string>

class BenchmarkService;
class GraphicsContext;
class QCloseEvent;
class QDesktopWidget;
class QPushButton;
class SplashScreen;

namespace Ui {
class MainWindow;
}

namespace QtUI {

class BenchmarkPage;
class ComparePage;
class HomePage;
class InfoPage;
class OptionsPage;
class ResultListModel;
class ResultsPage;
class TestListModel;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Hands the service to the splash screen, the pages (not the info page)
    // and the models, translates the window again and connects the service's
    // signals to the slots below. Called once, before the service starts; a
    // second call drops the connections to the previous service.
    void setBenchmarkService(BenchmarkService* service);

public slots:
    // The slots of the service's signals, in the service's order.
    void askSynchronization(qlonglong bytesToSynchronize);
    void askNetwork();
    void quit();
    void reportError(BenchmarkException error);
    void showMessage(std::string message);
    void showSplash();
    void showHome();
    void showResults();
    void prepareTest(tfw::TestItem testItem, tfw::Configuration configuration, tfw::Descriptor* descriptor,
                     GraphicsContext** context);
    void showBenchmark();
    void updateInitMessage(std::string message);
    void updateSyncProgress(float progress, qlonglong bytesNeeded, qlonglong bytesWritten);
    void updateLists(ListUpdate listUpdate);
    void updateSystemInfo(sysinf::Properties properties);
    void updateTestLoading(float progress);
    void loggedIn(std::string username);
    void loggedOut();
    void signedUp();

    // The sender is the clicked menu button.
    void menuButtonClicked();
    // Fits the window into the screen less 100 pixels each way (never below
    // its minimum size) and centres it, measured from the screen's origin.
    void onScreenResized(int screen);
    void localize();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Hides the benchmark page of the last session and deletes it.
    void dropBenchmarkPage();
    // Shows the window below a modal box that is already open.
    void showBelowOpenBox();

    std::unique_ptr<::Ui::MainWindow> ui;
    BenchmarkService* m_service = nullptr;
    bool m_quitting = false;
    QList<QPushButton*> m_menuButtons;
    QMap<QPushButton*, QWidget*> m_pages;
    QPushButton* m_currentButton = nullptr;
    QDesktopWidget* m_desktop = nullptr;
    SplashScreen* m_splashScreen = nullptr;
    HomePage* m_homePage = nullptr;
    ResultsPage* m_resultsPage = nullptr;
    ComparePage* m_comparePage = nullptr;
    InfoPage* m_infoPage = nullptr;
    OptionsPage* m_optionsPage = nullptr;
    QPointer<BenchmarkPage> m_benchmarkPage;
    std::unique_ptr<TestListModel> m_testListModel;
    std::unique_ptr<ResultListModel> m_resultListModel;
};

} // namespace QtUI
