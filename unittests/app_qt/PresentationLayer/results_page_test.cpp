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
#include "Widgets/ResultsHistoryItemWidget.h"
#include "Widgets/SelectableScrollWidget.h"
#include "Widgets/TestWidget.h"

#include <qcltest/results_support.h>
#include <qcltest/service_test_support.h>

#include <zo/log.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLocale>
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
    SelectableScrollWidget* history() const
    {
        return part<SelectableScrollWidget>("resultsHistoryScrollWidget");
    }
    ResultsHistoryItemWidget* historyRow(int row) const
    {
        return qobject_cast<ResultsHistoryItemWidget*>(history()->widgetAt(row));
    }
    int currentRow() const
    {
        for (int r = 0; r < history()->count(); ++r)
            if (history()->widgetAt(r) == history()->currentItem())
                return r;
        return -1;
    }
    QString majorText(int row) const { return historyRow(row)->findChild<QLabel*>("majorLabel")->text(); }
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
    ASSERT_EQ(history()->count(), 1);
    EXPECT_EQ(majorText(0), "Best results");
    EXPECT_EQ(currentRow(), 0);

    Stored s = stored();
    deliver(s, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    ASSERT_EQ(history()->count(), 4);
    EXPECT_EQ(currentRow(), 0);
    for (int r = 1; r < 4; ++r) {
        SCOPED_TRACE(r);
        const tfw::Session& shown = s.sessions[r - 1];
        EXPECT_EQ(historyRow(r)->sessionId(), shown.sessionId());
        EXPECT_EQ(majorText(r), QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(shown.sessionId()),
                                                           QLocale::LongFormat));
        EXPECT_EQ(historyRow(r)->findChild<QLabel*>("minorLabel")->isVisible(),
                  !shown.configurationName().empty());
    }

    // The third session shown: the fourth row, and no request goes back.
    s.selected = s.sessions[2].sessionId();
    deliver(s, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    EXPECT_EQ(currentRow(), 3);
    EXPECT_EQ(requests(), 0);

    // Shown results alone carry no sessions: the rows stay, reselected.
    ResultsHistoryItemWidget* kept = historyRow(1);
    s.selected = s.sessions[0].sessionId();
    deliver(s, ListUpdate::ResultsChanged);
    EXPECT_EQ(history()->count(), 4);
    EXPECT_EQ(historyRow(1), kept);
    EXPECT_EQ(currentRow(), 1);
    // Neither bit: nothing changes.
    s.selected = -1;
    deliver(s, ListUpdate::CompareChanged | ListUpdate::BestResultsChanged);
    EXPECT_EQ(currentRow(), 1);
    EXPECT_EQ(requests(), 0);

    // The user's choice goes to the service through the model.
    QTest::mouseClick(historyRow(3), Qt::LeftButton, Qt::NoModifier, historyRow(3)->rect().center());
    EXPECT_TRUE(requested("selectSession: 1700000100000"));
    QTest::mouseClick(historyRow(0), Qt::LeftButton, Qt::NoModifier, historyRow(0)->rect().center());
    EXPECT_TRUE(requested("selectSession: -1"));
    EXPECT_EQ(requests(), 2);
}

// In the smallest window (1000 x 600) every history row shows its texts
// whole: each line as high as its wrapped text needs, inside its own row,
// the minor line below the major one, and each row below the one before.
TEST_F(ResultsPageTest, HistoryRowsShowTheirTextsWholeInTheSmallestWindow)
{
    page.resize(1000, 600);
    Stored s;
    s.sessions = {session(1700000300000, "pthread-AMD Ryzen 7 PRO 4750U with Radeon Graphics"),
                  session(1700000200000, ""), session(1700000100000, "CPU")};
    deliver(s, ListUpdate::SessionsChanged | ListUpdate::ResultsChanged);
    settle(&page);
    ASSERT_EQ(history()->count(), 4);
    int previousBottom = -1;
    for (int r = 0; r < history()->count(); ++r) {
        SCOPED_TRACE(r);
        ResultsHistoryItemWidget* row = historyRow(r);
        EXPECT_GT(row->geometry().top(), previousBottom) << "rows overlap";
        previousBottom = row->geometry().bottom();
        QRect major;
        for (const char* name : {"majorLabel", "minorLabel"}) {
            auto* label = row->findChild<QLabel*>(name);
            if (!label->isVisible())
                continue;
            const QRect inRow(label->mapTo(row, QPoint(0, 0)), label->size());
            EXPECT_TRUE(row->rect().contains(inRow)) << name << " leaves its row";
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << name << " cut: " << label->text().toStdString();
            if (major.isNull())
                major = inRow;
            else
                EXPECT_GT(inRow.top(), major.bottom()) << "the lines overlap";
        }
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
    auto* history = page.findChild<SelectableScrollWidget*>("resultsHistoryScrollWidget");
    service.start();
    ASSERT_TRUE(svctest::waitFor([&] { return history->count() == 3; }));

    // The result cell of the only test row of a shown session.
    auto shownScore = [&model] {
        return model.rowCount() == 2 ? model.data(model.index(1, 1)).toString() : QString();
    };
    struct Case {
        int row;
        std::string request;
        QString score;
    };
    for (const Case& c : {Case{2, "selectSession: 1700000100000", "12.5 MHash/s"},
                          Case{1, "selectSession: 1700000200000", "Failed"}}) {
        SCOPED_TRACE(c.request);
        QWidget* row = history->widgetAt(c.row);
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        ASSERT_TRUE(svctest::waitFor([&] { return shownScore() == c.score; }));
        EXPECT_EQ(history->currentItem(), history->widgetAt(c.row));
        const std::vector<std::string> lines = capture.sink().lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.request), lines.end());
    }

    service.clearResults();
    ASSERT_TRUE(svctest::waitFor([&] { return history->count() == 1; }));
    EXPECT_EQ(history->currentItem(), history->widgetAt(0));
    ASSERT_GT(model.rowCount(), 0);
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.data(model.index(r, 0), QtUI::BenchModel::RowTypeRole).toInt() != 1)
            continue;
        SCOPED_TRACE(r);
        EXPECT_EQ(model.data(model.index(r, 1)).toString(), "N/A");
    }
}

} // namespace
