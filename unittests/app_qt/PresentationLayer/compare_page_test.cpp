// ComparePage with a real started benchmark service: its worker answers the
// page's requests from a compare database in the synchronised folder, so the
// arguments that the service's log lines leave out (the filter and the API)
// show in the answers. The requests themselves are counted from the log.
#include "PresentationLayer/ComparePage.h"

#include "PersistenceLayer/LocalDatabase.h"
#include "Widgets/Text/PresentationResources.h"
#include "Widgets/CompareWidget.h"
#include "Widgets/DuelWidget.h"
#include "Widgets/ScrollWidget.h"
#include "Widgets/SelectableScrollWidget.h"

#include <qcltest/compiled_dictionary.h>
#include <qcltest/service_fixture.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <map>
#include <utility>

using namespace svctest;

namespace {

const int kDevices = 60;

QString deviceName(int i)
{
    return QStringLiteral("Device %1").arg(i, 2, 10, QLatin1Char('0'));
}

// The compare database of the synchronised folder: kDevices devices ranked in
// the first test (t_a), device i scoring 1000 - i; "Device 00" also has the
// second test (t_b).
void writeCompareDatabase(const std::string& syncRoot)
{
    QDir().mkpath(QString::fromStdString(syncRoot + "/compare"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "compare_fixture");
        db.setDatabaseName(QString::fromStdString(syncRoot + "/compare/top-results.sqlite"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("CREATE TABLE device (_id INTEGER PRIMARY KEY, name TEXT, image TEXT)"));
        ASSERT_TRUE(q.exec("CREATE TABLE test (_id INTEGER PRIMARY KEY, string_id TEXT, subresult_id TEXT)"));
        ASSERT_TRUE(q.exec("CREATE TABLE result (test_id INTEGER, device_id INTEGER, score REAL, fps REAL, "
                           "api TEXT, test_base TEXT, variant TEXT, sub_type TEXT)"));
        ASSERT_TRUE(q.exec("INSERT INTO test VALUES (1, 't_a', 't_a'), (2, 't_b', 't_b')"));
        db.transaction();
        for (int i = 0; i < kDevices; ++i) {
            q.prepare("INSERT INTO device VALUES (?, ?, '/devices/dev.png')");
            q.addBindValue(i + 1);
            q.addBindValue(deviceName(i));
            ASSERT_TRUE(q.exec());
            q.prepare("INSERT INTO result VALUES (1, ?, ?, 0, 'OpenCL 3.0', 'a', 'on', '')");
            q.addBindValue(i + 1);
            q.addBindValue(1000.0 - i);
            ASSERT_TRUE(q.exec());
        }
        ASSERT_TRUE(q.exec("INSERT INTO result VALUES (2, 1, 77, 0, 'OpenCL 3.0', 'b', 'on', '')"));
        // The same device under another API: only the API of the clicked row pairs.
        ASSERT_TRUE(q.exec("INSERT INTO result VALUES (2, 1, 55, 0, 'OpenCL 1.2', 'b', 'on', '')"));
        db.commit();
    }
    QSqlDatabase::removeDatabase("compare_fixture");
}

class ComparePageTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        static bool resources = (initPresentationResources(), true);
        (void)resources;
        loadCompiledDictionary();
        Dictionary::instance()->setLanguage(QStringLiteral("en"));
        ServiceFixture::SetUp();
        listTests();
        writeCompareDatabase(config->synchronizationPath());
        ASSERT_NO_FATAL_FAILURE(writeResults());
        ASSERT_NO_FATAL_FAILURE(startReady());
        page = std::make_unique<QtUI::ComparePage>();
        page->resize(1280, 716);
        page->setBenchmarkService(service.get());
        QObject::connect(service.get(), &BenchmarkService::updateLists, page.get(),
                         [this](ListUpdate update) { page->updateLists(update); });
        page->show();
        // The start-up update carries every bit: it fills the test list,
        // whose first row asks for its comparison again.
        page->updateLists(gui->lastLists());
        ASSERT_TRUE(waitForComparison());
    }

    void TearDown() override
    {
        page.reset();
        ServiceFixture::TearDown();
    }

    // The user's results database before the start; none by default.
    virtual void writeResults() {}
    // The test list before the start; the configuration's three by default.
    virtual void listTests() {}

    template <typename T = QWidget> T* part(const char* name)
    {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    ScrollWidget* ranking() { return part<ScrollWidget>("compareScrollWidget"); }
    CompareWidget* rankingRow(int i) { return qobject_cast<CompareWidget*>(ranking()->widgetAt(i)); }
    CompareWidget* pinnedRow()
    {
        for (CompareWidget* row : page->findChildren<CompareWidget*>())
            if (row->subtitle().isNull())
                return row;
        return nullptr;
    }
    bool duelView() { return part("duelPanel")->isVisible() && !part("testListWidget")->isVisible(); }

    int logCount(const std::string& line)
    {
        const std::vector<std::string> lines = capture.sink().lines();
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(line) != std::string::npos; }));
    }
    int answers(int32_t bit)
    {
        return int(std::count_if(gui->lists.begin(), gui->lists.end(),
                                 [&](const ListUpdate& u) { return u.flags() == bit; }));
    }
    // Waits for one more answer with exactly that bit than before.
    bool waitForAnswer(int32_t bit, int before)
    {
        return waitFor([&] { return answers(bit) > before; }) && waitFor([] {
                   QApplication::processEvents();
                   return true;
               });
    }
    bool waitForComparison() { return waitForAnswer(ListUpdate::CompareChanged, 0); }
    // The texts of one label of every duel row, once the service's answer
    // has filled the duel.
    std::vector<QString> duelColumn(const char* label)
    {
        ScrollWidget* duel = part<ScrollWidget>("duelScrollWidget");
        EXPECT_EQ(duel->count(), int(config->tests.size()));
        std::vector<QString> texts;
        for (int i = 0; i < duel->count(); ++i)
            texts.push_back(duel->widgetAt(i)->findChild<QLabel*>(label)->text());
        return texts;
    }

    // An update made from the repository the worker would send, with bits.
    ListUpdate updateWith(int32_t flags)
    {
        TestRepository repository;
        repository.loadTestList(testListJson(config->tests));
        ListUpdate update;
        update.update(repository, flags);
        return update;
    }

    std::unique_ptr<QtUI::ComparePage> page;
};

TEST_F(ComparePageTest, RankingShowsPagesOfTwentyFiveAsTheUserScrolls)
{
    EXPECT_EQ(ranking()->count(), 25);
    EXPECT_EQ(rankingRow(0)->name(), deviceName(0));
    EXPECT_EQ(rankingRow(0)->subtitle(), "OpenCL 3.0");
    EXPECT_EQ(rankingRow(0)->barWidth(), rankingRow(0)->width());
    page->onScrolled(0.9);
    EXPECT_EQ(ranking()->count(), 25);
    page->onScrolled(0.95);
    EXPECT_EQ(ranking()->count(), 50);

    // An update without the comparison bit keeps ranking and pinned row.
    const double pinnedBar = pinnedRow()->barWidth();
    page->updateLists(updateWith(ListUpdate::ResultsChanged | ListUpdate::SessionsChanged));
    EXPECT_EQ(ranking()->count(), 50);
    EXPECT_EQ(pinnedRow()->barWidth(), pinnedBar);
    page->onScrolled(1.0);
    EXPECT_EQ(ranking()->count(), kDevices);
    EXPECT_EQ(rankingRow(kDevices - 1)->name(), deviceName(kDevices - 1));
    page->onScrolled(1.0);
    EXPECT_EQ(ranking()->count(), kDevices);
}

TEST_F(ComparePageTest, PinnedRowShowsTheUsersScoreOrNotAvailable)
{
    CompareWidget* pinned = pinnedRow();
    ASSERT_NE(pinned, nullptr);
    // The user has no result for the test: "N/A", no bar.
    EXPECT_EQ(pinned->findChild<QLabel*>("scoreLabel")->text(), "N/A");
    EXPECT_EQ(pinned->barWidth(), 0);
    EXPECT_EQ(pinned->findChild<QLabel*>("deviceNameLabel")->text(), "Your Device");

    // A click on the pinned row sends nothing and keeps the view.
    const int duels = logCount("selectDuelDevice");
    QTest::mouseClick(pinned, Qt::LeftButton);
    EXPECT_EQ(logCount("selectDuelDevice"), duels);
    EXPECT_FALSE(duelView());
}

TEST_F(ComparePageTest, ARowClickOpensTheDuelAtOnceAndItsAnswerFillsIt)
{
    const int duelAnswers = answers(ListUpdate::DuelChanged);
    QTest::mouseClick(rankingRow(0), Qt::LeftButton);
    // The view changes before the service answers.
    EXPECT_TRUE(duelView());
    EXPECT_EQ(logCount("selectDuelDevice: Device 00"), 1);
    ASSERT_TRUE(waitForAnswer(ListUpdate::DuelChanged, duelAnswers));

    // The row's API reached the worker: t_b pairs with the OpenCL 3.0 row.
    EXPECT_EQ(duelColumn("otherScoreLabel"), (std::vector<QString>{"1000", "77.0", "N/A"}));

    // A best-results update re-requests the first test; the view stays.
    const int requests = logCount("selectCompareTest: t_a");
    page->updateLists(updateWith(ListUpdate::BestResultsChanged));
    EXPECT_EQ(logCount("selectCompareTest: t_a"), requests + 1);
    EXPECT_TRUE(duelView());

    QTest::mouseClick(part<QWidget>("duelSectionCloseButton"), Qt::LeftButton);
    EXPECT_FALSE(duelView());
    EXPECT_TRUE(part("testListWidget")->isVisible());
}

// A duel left open shows the user's new score once a session has stored it,
// beside the other device's scores it had.
TEST_F(ComparePageTest, AnOpenDuelShowsAResultThatArrives)
{
    const int duelAnswers = answers(ListUpdate::DuelChanged);
    QTest::mouseClick(rankingRow(0), Qt::LeftButton);
    ASSERT_TRUE(waitForAnswer(ListUpdate::DuelChanged, duelAnswers));
    ASSERT_EQ(duelColumn("yourScoreLabel"), (std::vector<QString>{"N/A", "N/A", "N/A"}));

    const int32_t sessionEnd =
        ListUpdate::SessionsChanged | ListUpdate::BestResultsChanged | ListUpdate::ResultsChanged;
    const int sessionEnds = answers(sessionEnd);
    selectOnly({"t_a"});
    ASSERT_NO_FATAL_FAILURE(runSession());
    ASSERT_TRUE(waitForAnswer(sessionEnd, sessionEnds));
    EXPECT_TRUE(duelView());
    EXPECT_EQ(duelColumn("yourScoreLabel"), (std::vector<QString>{"100", "N/A", "N/A"}));
    EXPECT_EQ(duelColumn("otherScoreLabel"), (std::vector<QString>{"1000", "77.0", "N/A"}));
}

// Eight tests, whose duel rows need the scroll bar in the smallest window;
// the user has results of the two tests that the compared device has, so
// that their rows show the lead between the scores.
class CompareEightTestsTest : public ComparePageTest {
protected:
    void listTests() override
    {
        for (const char* name : {"t_d", "t_e", "t_f", "t_g", "t_h"}) {
            config->tests.emplace_back(name);
            config->addDescriptor(name);
        }
    }
    void writeResults() override
    {
        LocalDatabase db;
        db.open(config->appDataPath() + "/results.sqlite");
        tfw::Session session;
        session.setSessionId(1000);
        session.setFinished(true);
        db.insertSession(session);
        for (const auto& [id, score] : {std::make_pair("t_a", 1234.5), std::make_pair("t_b", 12.5)}) {
            tfw::Result result;
            result.setTestId(id);
            result.setResultId(id);
            result.setStatus(tfw::OK);
            result.setScore(score);
            result.setUnit("Frames/s");
            tfw::ResultGroup group;
            group.addResult(result);
            db.insertResults(session, group);
        }
    }
};

// In the smallest window (1000x600 less the menu bar) every score, unit and
// fps text of the duel shows whole and inside the duel's visible width,
// beside the scroll bar.
TEST_F(CompareEightTestsTest, TheDuelsTextsShowWholeInTheSmallestWindow)
{
    page->resize(1000, 520);
    const int duelAnswers = answers(ListUpdate::DuelChanged);
    QTest::mouseClick(rankingRow(0), Qt::LeftButton);
    ASSERT_TRUE(waitForAnswer(ListUpdate::DuelChanged, duelAnswers));
    ScrollWidget* duel = part<ScrollWidget>("duelScrollWidget");
    const QWidget* viewport = duel->scrollArea()->viewport();
    ASSERT_EQ(duel->count(), 8);
    // Once the rows are laid out.
    ASSERT_TRUE(waitFor([&] {
        QApplication::processEvents();
        return duel->scrollArea()->verticalScrollBar()->isVisible();
    }));
    int checked = 0;
    for (int i = 0; i < duel->count(); ++i) {
        for (const char* name : {"yourScoreLabel", "yourMetricLabel", "yourFpsLabel", "otherScoreLabel",
                                 "otherMetricLabel", "otherFpsLabel"}) {
            const QLabel* label = duel->widgetAt(i)->findChild<QLabel*>(name);
            if (!label->isVisibleTo(page.get()))
                continue;
            SCOPED_TRACE(std::to_string(i) + " " + name + " " + label->text().toStdString());
            ++checked;
            EXPECT_GE(label->width(), label->sizeHint().width());
            const QRect shown(label->mapTo(viewport, QPoint(0, 0)), label->size());
            EXPECT_GE(shown.left(), 0);
            EXPECT_LE(shown.right(), viewport->rect().right());
        }
    }
    // Every row's score and unit on the user's side; on the other, the units
    // of the two tests the device has.
    EXPECT_EQ(checked, 8 * 2 + 8 + 2);
    EXPECT_TRUE(duel->widgetAt(0)->findChild<QLabel*>("indicatorLabelLeft")->isVisibleTo(page.get()));
}

TEST_F(ComparePageTest, TypingNarrowsTheRankingAndCodeSetTextSendsNothing)
{
    auto* filter = part<QLineEdit>("searchLineEdit");
    const int before = answers(ListUpdate::CompareChanged);
    const int requests = logCount("selectCompareTest");
    QTest::keyClicks(filter, "device 0");
    EXPECT_EQ(logCount("selectCompareTest"), requests + 8);
    ASSERT_TRUE(waitFor([&] { return answers(ListUpdate::CompareChanged) >= before + 8; }));
    QApplication::processEvents();
    // The last answer stays: the filter reached the worker, in lower case.
    ASSERT_EQ(ranking()->count(), 10);
    EXPECT_EQ(rankingRow(9)->name(), deviceName(9));

    filter->setText("Device 59");
    QApplication::processEvents();
    EXPECT_EQ(logCount("selectCompareTest"), requests + 8);
}

TEST_F(ComparePageTest, AFilterEditWithoutTestRowsSendsNothing)
{
    QtUI::ComparePage empty;
    empty.setBenchmarkService(service.get());
    empty.show();
    const int requests = logCount("selectCompareTest");
    QTest::keyClicks(empty.findChild<QLineEdit*>("searchLineEdit"), "x");
    EXPECT_EQ(logCount("selectCompareTest"), requests);
}

// The user's history as an earlier version stored it: t_a completed with 5
// and was stopped in a later session at 900, and t_b was only ever stopped
// (a stopped run kept what it had counted, in Frames/s).
class CompareStoppedResultsTest : public ComparePageTest {
protected:
    void writeResults() override
    {
        const auto result = [](const std::string& id, double score, tfw::ResultStatus status) {
            tfw::Result r;
            r.setTestId(id);
            r.setResultId(id);
            r.setStatus(status);
            r.setErrorString(status == tfw::OK ? "" : "Test cancelled");
            r.setScore(score);
            r.setUnit("Frames/s");
            tfw::ResultGroup group;
            group.addResult(r);
            return group;
        };
        LocalDatabase db;
        db.open(config->appDataPath() + "/results.sqlite");
        tfw::Session completed, stopped;
        completed.setSessionId(1000);
        completed.setFinished(true);
        stopped.setSessionId(2000);
        stopped.setFinished(true);
        db.insertSession(completed);
        db.insertSession(stopped);
        db.insertResults(completed, result("t_a", 5.0, tfw::OK));
        db.insertResults(stopped, result("t_a", 900.0, tfw::CANCELLED));
        db.insertResults(stopped, result("t_b", 326.0, tfw::CANCELLED));
    }
};

TEST_F(CompareStoppedResultsTest, OnlyCompletedResultsAreTheUsersInTheBestResultsPinnedRowAndDuel)
{
    std::map<std::string, std::pair<tfw::ResultStatus, double>> best;
    for (const ListUpdate& update : gui->lists) {
        if (update.flags() & ListUpdate::BestResultsChanged) {
            for (const tfw::ResultItem& item : update.bestResults())
                best[item.resultId()] = {item.status(), item.score()};
        }
    }
    EXPECT_EQ(best["t_a"], std::make_pair(tfw::OK, 5.0));
    EXPECT_NE(best["t_b"].first, tfw::OK);

    const QString completed = pinnedRow()->findChild<QLabel*>("scoreLabel")->text();
    EXPECT_EQ(completed.toDouble(), 5.0) << completed.toStdString();

    const int duelAnswers = answers(ListUpdate::DuelChanged);
    QTest::mouseClick(rankingRow(0), Qt::LeftButton);
    ASSERT_TRUE(waitForAnswer(ListUpdate::DuelChanged, duelAnswers));
    EXPECT_EQ(duelColumn("yourScoreLabel"), (std::vector<QString>{completed, "N/A", "N/A"}));
}

struct PathCase {
    const char* name;
    const char* image;
    const char* expected; // below the synchronised folder; nullptr: nothing loads
};

class ComparePagePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ComparePagePaths, DevicePicturesStayInTheImageFolder)
{
    QTemporaryDir sync;
    QDir().mkpath(sync.filePath("image/device"));
    QDir().mkpath(sync.filePath("outside"));
    QFile(sync.filePath("outside/secret.png")).open(QIODevice::WriteOnly);
    QFile::link(sync.filePath("outside"), sync.filePath("image/device/link"));
    const PathCase& c = GetParam();
    const QString path = QtUI::ComparePage::devicePicturePath(sync.path(), QString::fromUtf8(c.image));
    EXPECT_EQ(path, c.expected ? sync.path() + "/" + c.expected : QString());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ComparePagePaths,
    ::testing::Values(PathCase{"devicesFolder", "/devices/sample.png", "image/device/sample.png"},
                      PathCase{"everyOccurrence", "/devices/devices/a.png", "image/device/device/a.png"},
                      PathCase{"upwards", "/../outside/secret.png", nullptr},
                      PathCase{"upwardsInside", "/devices/../../outside/secret.png", nullptr},
                      PathCase{"symbolicLink", "/devices/link/secret.png", nullptr},
                      PathCase{"folderItself", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
