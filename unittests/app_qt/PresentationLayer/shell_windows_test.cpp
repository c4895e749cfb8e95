// The splash screen and the licence and privacy dialog on real widgets, with
// the compiled-in English texts.
#include "PresentationLayer/EULADialog.h"
#include "PresentationLayer/SplashScreen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

namespace {

// Checks the windows shown around start-up by reading their child widgets back by object name and
// comparing texts, flags, geometry and results. Every lookup goes through one helper, which
// reports a missing or differently typed child by name; callers use its result directly, so
// renaming a child in a form needs the same change here. The tests share no state, since each
// builds its own windows. Where the outcome depends on several inputs, a table of cases drives the
// checks and a trace names the failing row.
template <typename T> T* part(QWidget& top, const char* name)
{
    T* found = top.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

} // namespace

TEST(SplashScreen, IsAFramelessLoadingWindowCentredOnThePrimaryScreen)
{
    SplashScreen splash;
    EXPECT_EQ(splash.windowTitle().toStdString(), "QuintorCL 1.5.8 - Loading...");
    EXPECT_EQ(part<QLabel>(splash, "messageLabel")->text().toStdString(), "Loading...");
    EXPECT_TRUE(part<QLabel>(splash, "detailLabel")->text().isEmpty());
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    // The reference is the screen's full geometry, not the available one, so a desktop panel must
    // not shift the window.
    EXPECT_EQ(splash.frameGeometry().center(), QGuiApplication::primaryScreen()->geometry().center());
    EXPECT_EQ(part<QProgressBar>(splash, "progressBar")->value(), 0);
    EXPECT_EQ(part<QProgressBar>(splash, "progressBar")->maximum(), 1000);
}

TEST(SplashScreen, ShowsTheHighResolutionLogoAboveRatioOne)
{
    SplashScreen splash;
    const QString style = part<QLabel>(splash, "logoLabel")->styleSheet();
    // Only one branch runs per machine, chosen by the pixel ratio of the screen the test runs on.
    if (splash.devicePixelRatio() > 1)
        EXPECT_TRUE(style.contains(QStringLiteral("url(:/retina_logo.png)"))) << style.toStdString();
    else
        EXPECT_TRUE(style.isEmpty()) << style.toStdString();
}

TEST(SplashScreen, ProgressIsBusyForANegativeFractionAndOutOfAThousandOtherwise)
{
    SplashScreen splash;
    QProgressBar* bar = part<QProgressBar>(splash, "progressBar");
    splash.setMessage(QStringLiteral("ConnectingToServer"), QStringLiteral("detail"));
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator, so the maximum
    // tells the two modes apart.
    splash.setProgress(-1);
    EXPECT_EQ(bar->maximum(), 0);
    // The fraction has to bring back the range that the negative value removed: 0.5 of 1000 gives
    // 500.
    splash.setProgress(0.5);
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 500);
    EXPECT_EQ(part<QLabel>(splash, "detailLabel")->text().toStdString(), "detail");
}

TEST(SplashScreen, SynchronisationProgressCountsWholeMebibytesPlusOne)
{
    struct Case {
        float progress;
        qint64 needed;
        qint64 written;
        const char* text;
        int value;
    };
    // The counts are bytes divided by 1048576, rounded down, plus one: 12582912 gives 12 + 1 = 13
    // and 262144000 gives 250 + 1 = 251, while 1048575 gives 0 + 1 = 1. As a float, 0.42 lies
    // slightly below its decimal value, so cutting off an exact product would give 419 instead of
    // 420.
    const Case cases[] = {
        {0.42f, 262144000, 12582912, "Synchronizing files 42% (13 / 251 MB)", 420},
        {0.0f, 1048576, 0, "Synchronizing files 0% (1 / 2 MB)", 0},
        {1.0f, 1048575, 1048575, "Synchronizing files 100% (1 / 1 MB)", 1000},
    };
    SplashScreen splash;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts with a detail text and a busy bar, so the checks show that the
        // synchronisation call itself clears the detail and sets the value.
        splash.setMessage(QStringLiteral("Loading"), QStringLiteral("left over"));
        splash.setProgress(-1);
        splash.setSyncProgress(c.progress, c.needed, c.written);
        EXPECT_EQ(part<QLabel>(splash, "messageLabel")->text().toStdString(), c.text);
        EXPECT_TRUE(part<QLabel>(splash, "detailLabel")->text().isEmpty());
        EXPECT_EQ(splash.windowTitle().toStdString(), std::string("QuintorCL 1.5.8 - ") + c.text);
        EXPECT_EQ(part<QProgressBar>(splash, "progressBar")->value(), c.value);
    }
}

TEST(EULADialog, TextsAndButtonsByKindAndReadOnlyFlag)
{
    struct Case {
        bool privacy;
        bool readOnly;
        const char* title;
        const char* bodyStart;
        const char* accept;
        bool rejectShown;
        const char* reject;
    };
    // The kind picks the title, the body and the reject label; the accept label depends on the
    // read-only flag as well.
    const Case cases[] = {
        {false, true, "General License", "QuintorCL General License", "OK", false, "Decline"},
        {false, false, "General License", "QuintorCL General License", "Accept", true, "Decline"},
        {true, true, "Terms of Use", "QuintorCL Terms of Use", "OK", false, "No"},
        {true, false, "Terms of Use", "QuintorCL Terms of Use", "Yes", true, "No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.readOnly ? " read-only" : ""));
        // The parent owns the dialog and deletes it at the end of each round.
        QWidget parent;
        QtUI::EULADialog* dialog = c.privacy ? QtUI::EULADialog::createPrivacyDialog(&parent, c.readOnly)
                                             : QtUI::EULADialog::createLicenseDialog(&parent, c.readOnly);
        // Children of a window that is not shown report themselves invisible, so the reject
        // button's visibility means something only after this.
        dialog->show();
        EXPECT_EQ(dialog->parent(), &parent);
        EXPECT_EQ(dialog->windowTitle().toStdString(), c.title);
        EXPECT_TRUE(part<QTextBrowser>(*dialog, "textBrowser")->toPlainText().startsWith(c.bodyStart));
        EXPECT_EQ(part<QPushButton>(*dialog, "acceptButton")->text().toStdString(), c.accept);
        EXPECT_EQ(part<QPushButton>(*dialog, "rejectButton")->isVisible(), c.rejectShown);
        EXPECT_EQ(part<QPushButton>(*dialog, "rejectButton")->text().toStdString(), c.reject);
    }
}

TEST(EULADialog, ScrollsOnlyVerticallyAndKeepsItsMinimumSize)
{
    std::unique_ptr<QtUI::EULADialog> dialog(QtUI::EULADialog::createLicenseDialog(nullptr, true));
    QTextBrowser* browser = part<QTextBrowser>(*dialog, "textBrowser");
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_EQ(browser->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(browser->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The bar shows whatever the text's length; a long unbroken line gives
    // no horizontal one.
    EXPECT_TRUE(browser->verticalScrollBar()->isVisible());
    // Without a blank to break at, the text fits the width only if it wraps inside the word.
    browser->setText(QString(4000, QLatin1Char('x')));
    QApplication::processEvents();
    EXPECT_TRUE(browser->verticalScrollBar()->isVisible());
    EXPECT_FALSE(browser->horizontalScrollBar()->isVisible());

    // Qt bounds a resize by the minimum size, so 200 x 100 ends as 760 x 480.
    dialog->resize(200, 100);
    EXPECT_EQ(dialog->size(), QSize(760, 480));
    EXPECT_EQ(dialog->minimumSize(), QSize(760, 480));
}

TEST(EULADialog, TheButtonsAndClosingEndTheDialog)
{
    struct Case {
        const char* action;
        int expected;
    };
    const Case cases[] = {
        {"accept", QDialog::Accepted}, {"reject", QDialog::Rejected}, {"close", QDialog::Rejected}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        std::unique_ptr<QtUI::EULADialog> dialog(QtUI::EULADialog::createPrivacyDialog(nullptr, false));
        QtUI::EULADialog* shown = dialog.get();
        // A string rather than the pointer, so that the comparisons in the lambda compare text and
        // not addresses.
        const std::string action = c.action;
        // Queued before exec() because that call blocks; the timer fires inside the dialog's own
        // event loop. An action that failed to end the dialog would leave the test waiting there.
        QTimer::singleShot(0, shown, [shown, action] {
            if (action == "close")
                shown->close();
            else
                QTest::mouseClick(shown->findChild<QPushButton*>(QString::fromStdString(
                                      action == "accept" ? "acceptButton" : "rejectButton")),
                                  Qt::LeftButton);
        });
        EXPECT_EQ(dialog->exec(), c.expected);
    }
}

TEST(EULADialog, GivenWindowFlagsReplaceTheDialogsOwn)
{
    std::unique_ptr<QtUI::EULADialog> plain(QtUI::EULADialog::createLicenseDialog(nullptr, true));
    // Qt::Dialog is passed too, as the argument replaces the whole set, window type included.
    std::unique_ptr<QtUI::EULADialog> flagged(
        QtUI::EULADialog::createLicenseDialog(nullptr, true, Qt::Dialog | Qt::FramelessWindowHint));
    EXPECT_FALSE(plain->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(flagged->windowFlags() & Qt::FramelessWindowHint);
}
