// The results page on real widgets with its model, its detail page and its
// description panel: the session history and its selection, the requests it
// sends (read from the service's "selectSession: <id>" log lines), the
// switching between the history, description and detail views, the
// description picture, and the page wired to a started service over a real
// results database, as the main window wires it.
#include "PresentationLayer/ResultsPage.h"

#include "PresentationLayer/ResultDetailPage.h"
#include "PresentationLayer/ResultListModel.h"
#include "Widgets/DescriptionWidget.h"
#include "Widgets/ItemScrollWidget.h"
#include "PresentationLayer/SessionHistoryModel.h"
#include "Widgets/ResultsHistoryDelegate.h"
#include "Widgets/ResultsHistoryItemWidget.h"
#include "Widgets/TestWidget.h"

#include <qcltest/results_support.h>
#include <qcltest/service_test_support.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace resultstest;
using QtUI::ResultListModel;
using QtUI::ResultsPage;

// The test configuration with its image folder below a folder whose name
// holds a blank.
class BlankImageConfig : public svctest::TestConfig {
public:
    BlankImageConfig() { QDir().mkpath(QString::fromStdString(imagePath())); }
    std::string imagePath() const override { return root() + "/base path/images"; }
};

class ResultsPageTest : public ::testing::Test {
protected:
    ResultsPageTest() : service(&config)
    {
        model.setBenchmarkService(&service);
        page.setBenchmarkService(&service);
        page.setModel(&model);
        page.resize(1200, 700);
        settle(&page);
    }

    // As the main window passes an update on: the page, then the model.
    void deliver(const Stored& stored, int32_t flags)
    {
        const ListUpdate update = listUpdate(stored, flags);
        page.updateLists(update);
        model.update(update);
        QApplication::processEvents();
    }

    template <class T> T* part(const char* name) const
    {
        T* found = page.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QListView* history() const { return part<QListView>("resultsHistoryScrollWidget"); }
    int historyCount() const { return history()->model()->rowCount(); }
    QModelIndex historyRow(int row) const { return history()->model()->index(row, 0); }
    // The selected row, -1 for none or several.
    int currentRow() const
    {
        const QModelIndexList selected = history()->selectionModel()->selectedIndexes();
        return selected.size() == 1 ? selected.front().row() : -1;
    }
    QString majorText(int row) const { return historyRow(row).data().toString(); }
    QString minorText(int row) const
    {
        return historyRow(row).data(ResultsHistoryDelegate::MinorRole).toString();
    }
    qint64 sessionIdOf(int row) const
    {
        return historyRow(row).data(SessionHistoryModel::SessionIdRole).toLongLong();
    }
    void clickHistory(int row)
    {
        const QRect rect = history()->visualRect(historyRow(row));
        QTest::mouseClick(history()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        QApplication::processEvents();
    }
    // The row widget of the model's row, and its test cell.
    TestWidget* testRow(int modelRow) const
    {
        return qobject_cast<TestWidget*>(part<ItemScrollWidget>("resultsScrollWidget")->widgetAt(modelRow));
    }
    // Which of the three views shows: "history", "description" or "detail".
    std::string view() const
    {
        const bool results = part<QWidget>("resultsPanel")->isVisible();
        const bool list = part<QWidget>("resultsScrollWidgetContainer")->isVisible();
        const bool historyShown = history()->isVisible();
        const bool description = part<DescriptionWidget>("descriptionPanel")->isVisible();
        const bool detail = part<ResultDetailPage>("diagramPanel")->isVisible();
        if (results && list && historyShown && !description && !detail)
            return "history";
        if (results && list && !historyShown && description && !detail)
            return "description";
        if (!results && !description && detail)
            return "detail";
        return "mixed";
    }
    int requests() const
    {
        const std::vector<std::string> lines = capture.sink().lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("selectSession: ", 0) == 0;
        }));
    }
    bool requested(const std::string& line) const
    {
        const std::vector<std::string> lines = capture.sink().lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    void clickDescription(int modelRow)
    {
        testRow(modelRow)->clickDescription();
        QApplication::processEvents();
    }
    QString descriptionTitle() const
    {
        return part<DescriptionWidget>("descriptionPanel")
            ->findChild<QLabel*>("descriptionTitleLabel")
            ->text();
    }

    // Three sessions, newest first; t_var stored in both variants.
    static Stored stored()
    {
        Stored s;
        s.sessions = {session(1700000300000, "GPU"), session(1700000200000, ""),
                      session(1700000100000, "CPU")};
        s.best = {group("GPU", resultJson("t_var", "OK", 100)),
                  group("GPU", resultJson("t_var_off", "OK", 200)),
                  group("GPU", resultJson("t_plain", "FAILED", 0, "NETWORK_ERROR"))};
        return s;
    }

    mutable zo::ScopedLogCapture capture;
    BlankImageConfig config;
    BenchmarkService service;
    ResultListModel model;
    ResultsPage page;
};

TEST_F(ResultsPageTest, HistoryRowsFollowTheSessions)
{
    // No stored session: only the best results, selected.
    deliver(Stored(),
            ListUpdate::SessionsChanged | ListUpdate::BestResultsChanged | ListUpdate::ResultsChanged);
    ASSERT_EQ(historyCount(), 1);
    EXPECT_EQ(majorText(0), "Best results");
    EXPECT_EQ(currentRow(), 0);

    Stored s = stored();
    deliver(s, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    ASSERT_EQ(historyCount(), 4);
    EXPECT_EQ(currentRow(), 0);
    for (int r = 1; r < 4; ++r) {
        SCOPED_TRACE(r);
        const tfw::Session& shown = s.sessions[r - 1];
        EXPECT_EQ(sessionIdOf(r), shown.sessionId());
        EXPECT_EQ(majorText(r), QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(shown.sessionId()),
                                                           QLocale::LongFormat));
        EXPECT_EQ(minorText(r).toStdString(), shown.configurationName());
    }

    // The third session shown: the fourth row, and no request goes back.
    s.selected = s.sessions[2].sessionId();
    deliver(s, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    EXPECT_EQ(currentRow(), 3);
    EXPECT_EQ(requests(), 0);

    // Shown results alone carry no sessions: the rows stay, reselected.
    s.selected = s.sessions[0].sessionId();
    deliver(s, ListUpdate::ResultsChanged);
    EXPECT_EQ(historyCount(), 4);
    EXPECT_EQ(currentRow(), 1);
    // Neither bit: nothing changes.
    s.selected = -1;
    deliver(s, ListUpdate::CompareChanged | ListUpdate::BestResultsChanged);
    EXPECT_EQ(currentRow(), 1);
    EXPECT_EQ(requests(), 0);

    // The user's choice goes to the service through the model.
    clickHistory(3);
    EXPECT_EQ(currentRow(), 3);
    EXPECT_TRUE(requested("selectSession: 1700000100000"));
    clickHistory(0);
    EXPECT_TRUE(requested("selectSession: -1"));
    EXPECT_EQ(requests(), 2);
    // The row shown already, chosen again, asks again.
    clickHistory(0);
    EXPECT_EQ(requests(), 3);
}

// Every selection is answered with the sessions again: an equal list (a new
// copy, as each answer brings) remakes nothing, and each date is formatted
// once, however often its row is drawn; a changed list remakes the rows once.
TEST_F(ResultsPageTest, AnEqualHistoryRemakesNothing)
{
    Stored s = stored();
    deliver(s, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    auto* rows = qobject_cast<SessionHistoryModel*>(history()->model());
    ASSERT_NE(rows, nullptr);
    settle(&page);
    history()->viewport()->repaint();
    EXPECT_EQ(rows->formattedDates(), 3);

    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    const int widgets = history()->findChildren<QWidget*>().size();
    for (int i = 0; i < 3; ++i) {
        s.selected = s.sessions[i].sessionId();
        deliver(s, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
        history()->viewport()->repaint();
        EXPECT_EQ(currentRow(), i + 1);
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(rows->formattedDates(), 3);
    EXPECT_EQ(history()->findChildren<QWidget*>().size(), widgets);

    struct Case {
        const char* what;
        std::vector<tfw::Session> sessions;
    };
    for (const Case& c :
         {Case{"a session more",
               {session(1700000400000, "GPU"), s.sessions[0], s.sessions[1], s.sessions[2]}},
          Case{"a configuration renamed",
               {session(1700000400000, "GPU 2"), s.sessions[0], s.sessions[1], s.sessions[2]}},
          Case{"cleared", {}}}) {
        SCOPED_TRACE(c.what);
        resets.clear();
        s.sessions = c.sessions;
        s.selected = -1;
        deliver(s, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
        EXPECT_EQ(resets.count(), 1);
        EXPECT_EQ(historyCount(), 1 + static_cast<int>(c.sessions.size()));
        EXPECT_EQ(currentRow(), 0);
        EXPECT_EQ(history()->findChildren<QWidget*>().size(), widgets);
    }
}

// In the smallest window (1000 x 600) every history row shows its texts
// whole: each row at least as high as a history row needs for its texts at
// its width, and each row below the one before.
TEST_F(ResultsPageTest, HistoryRowsShowTheirTextsWholeInTheSmallestWindow)
{
    page.resize(1000, 600);
    Stored s;
    s.sessions = {session(1700000300000, "pthread-AMD Ryzen 7 PRO 4750U with Radeon Graphics"),
                  session(1700000200000, ""), session(1700000100000, "CPU")};
    deliver(s, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    settle(&page);
    ASSERT_EQ(historyCount(), 4);
    int previousBottom = -1;
    for (int r = 0; r < historyCount(); ++r) {
        SCOPED_TRACE(r);
        const QRect rect = history()->visualRect(historyRow(r));
        EXPECT_GT(rect.top(), previousBottom) << "rows overlap";
        previousBottom = rect.bottom();
        ResultsHistoryItemWidget row(majorText(r), minorText(r));
        row.setBold(true);
        row.ensurePolished();
        EXPECT_GE(rect.height(), row.heightForWidth(rect.width())) << majorText(r).toStdString();
        EXPECT_EQ(rect.width(), history()->viewport()->width());
    }
}

TEST_F(ResultsPageTest, DescriptionPanelOpensClosesAndChanges)
{
    deliver(stored(), ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    ASSERT_EQ(view(), "history");
    // Model rows: 0 group_a, 1 t_var, 2 t_frames, 3 group_b, 4 battery, 5 t_plain.
    clickDescription(1);
    EXPECT_EQ(view(), "description");
    EXPECT_EQ(descriptionTitle(), "t_var");
    clickDescription(1);
    EXPECT_EQ(view(), "history");

    clickDescription(1);
    clickDescription(5);
    EXPECT_EQ(view(), "description");
    EXPECT_EQ(descriptionTitle(), "t_plain");

    QTest::mouseClick(part<QPushButton>("descriptionCloseButton"), Qt::LeftButton);
    EXPECT_EQ(view(), "history");
    clickDescription(5);
    EXPECT_EQ(view(), "description");

    // Hiding and showing the tab returns to the history.
    page.hide();
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(view(), "history");
    clickDescription(5);
    EXPECT_EQ(view(), "description");
}

TEST_F(ResultsPageTest, AResultWithDetailsTakesTheWholeTab)
{
    deliver(stored(), ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    clickDescription(1);
    // A failed result has no details: nothing happens.
    testRow(5)->clickResultOnscreen();
    QApplication::processEvents();
    EXPECT_EQ(view(), "description");

    testRow(1)->clickResultOffscreen();
    QApplication::processEvents();
    EXPECT_EQ(view(), "detail");
    auto* detail = part<ResultDetailPage>("diagramPanel");
    EXPECT_EQ(detail->findChild<QLabel*>("resultNameLabel")->text(), "t_var_off");

    QTest::mouseClick(detail->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
    EXPECT_EQ(view(), "history");
}

TEST_F(ResultsPageTest, DescriptionPictureLiesInTheImageFolder)
{
    const QString folder = QString::fromStdString(config.imagePath());
    ASSERT_TRUE(folder.contains(' '));
    QImage picture(36, 21, QImage::Format_RGB32);
    picture.fill(QColor(0x12, 0x34, 0x56));
    ASSERT_TRUE(picture.save(folder + "/t_var_full.png"));
    deliver(stored(), ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    clickDescription(1);
    QApplication::processEvents();
    auto* label = part<DescriptionWidget>("descriptionPanel")->findChild<QLabel*>("testPictureLabel");
    EXPECT_TRUE(label->styleSheet().contains(folder + "/t_var_full.png"));
    const QImage shown = label->grab().toImage();
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2) & 0xffffff, 0x123456u);
}

// The page and the model wired to a started service as the main window wires
// them, over a results database that holds two sessions of the hashing test.
TEST(ResultsPageService, ShowsStoredSessionsAndFollowsClearing)
{
    class RealDataConfig : public svctest::TestConfig {
    public:
        std::unique_ptr<TestDataGateway> createTestDataGateway() override
        {
            return std::make_unique<TestDataGateway>(this);
        }
    };
    zo::ScopedLogCapture capture;
    RealDataConfig config;
    {
        TestDataGateway data(&config);
        data.open();
        tfw::Session ok = session(1700000100000, "Device A");
        data.insertSession(ok);
        data.insertResult(ok,
                          group("Device A", resultJson("ocl_hashminer", "OK", 12.5, "", -1, "mhash/sec")));
        tfw::Session failed = session(1700000200000, "Device B");
        data.insertSession(failed);
        data.insertResult(failed, group("Device B", resultJson("ocl_hashminer", "FAILED", 0, "NETWORK_ERROR",
                                                               -1, "mhash/sec")));
    }

    BenchmarkService service(&config);
    ResultListModel model;
    ResultsPage page;
    model.setBenchmarkService(&service);
    page.setBenchmarkService(&service);
    page.setModel(&model);
    QObject::connect(&service, &BenchmarkService::updateLists, &page, [&](ListUpdate update) {
        page.updateLists(update);
        model.update(update);
    });
    settle(&page);
    auto* history = page.findChild<QListView*>("resultsHistoryScrollWidget");
    QAbstractItemModel* rows = history->model();
    service.start();
    ASSERT_TRUE(svctest::waitFor([&] { return rows->rowCount() == 3; }));
    auto selectedRow = [&] {
        const QModelIndexList selected = history->selectionModel()->selectedIndexes();
        return selected.size() == 1 ? selected.front().row() : -1;
    };

    // What a click makes: no widget in the history, no history row remade;
    // only the result list follows the answer.
    const int widgets = history->findChildren<QWidget*>().size();
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(rows, &QAbstractItemModel::rowsInserted);
    // The result cell of the only test row of a shown session.
    auto shownScore = [&model] {
        return model.rowCount() == 2 ? model.data(model.index(1, 1)).toString() : QString();
    };
    auto click = [&](int row) {
        QTest::mouseClick(history->viewport(), Qt::LeftButton, Qt::NoModifier,
                          history->visualRect(rows->index(row, 0)).center());
    };
    struct Case {
        int row;
        std::string request;
        QString score;
    };
    for (const Case& c : {Case{2, "selectSession: 1700000100000", "12.5 MHash/s"},
                          Case{1, "selectSession: 1700000200000", "Failed"},
                          Case{2, "selectSession: 1700000100000", "12.5 MHash/s"}}) {
        SCOPED_TRACE(c.request);
        click(c.row);
        ASSERT_TRUE(svctest::waitFor([&] { return shownScore() == c.score; }));
        svctest::pump(50);
        EXPECT_EQ(selectedRow(), c.row);
        const std::vector<std::string> lines = capture.sink().lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.request), lines.end());
    }
    click(0);
    ASSERT_TRUE(svctest::waitFor([&] { return model.rowCount() > 2; }));
    svctest::pump(50);
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(history->findChildren<QWidget*>().size(), widgets);

    // A run stored meanwhile: the next answer carries a session more, and the
    // rows are remade once (the session asked for was not among the sessions
    // held when it was asked for: the best results are shown).
    {
        TestDataGateway data(&config);
        data.open();
        tfw::Session later = session(1700000300000, "Device C");
        data.insertSession(later);
    }
    service.selectSession(1700000300000);
    ASSERT_TRUE(svctest::waitFor([&] { return rows->rowCount() == 4; }));
    svctest::pump(50);
    EXPECT_EQ(resets.count() + inserts.count(), 1);
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(history->findChildren<QWidget*>().size(), widgets);

    service.clearResults();
    ASSERT_TRUE(svctest::waitFor([&] { return rows->rowCount() == 1; }));
    svctest::pump(50);
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(resets.count() + inserts.count(), 2);
    ASSERT_GT(model.rowCount(), 0);
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.data(model.index(r, 0), QtUI::BenchModel::RowTypeRole).toInt() != 1)
            continue;
        SCOPED_TRACE(r);
        EXPECT_EQ(model.data(model.index(r, 1)).toString(), "N/A");
    }
}

} // namespace
