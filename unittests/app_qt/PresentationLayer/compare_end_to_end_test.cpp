// The compare tab end to end with nothing faked: the built data folder served
// by the loopback data server, the networked configuration in temporary
// folders with the local result-service client naming its manifest, the real
// service synchronising and opening the generated compare database of
// measured results, and the compare page showing it.
#include "PresentationLayer/ComparePage.h"

#include "Widgets/Text/Dictionary.h"
#include "Widgets/Text/PresentationResources.h"
#include "Widgets/Text/ScoreText.h"
#include "Widgets/CompareWidget.h"
#include "Widgets/ScrollWidget.h"
#include "Widgets/SelectableScrollWidget.h"
#include "Widgets/TestWidget.h"

#include <qcltest/end_to_end_support.h>

#include <dataserver/data_server.h>
#include <wirebox/services.h>
#include <zo/json.h>
#include <zo/log.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace svctest;

namespace {

struct Measured {
    QString name;
    double score;
};

// The hashing test's rows of a compare file, best first.
std::vector<Measured> hashingRanking(const std::string& file)
{
    std::vector<Measured> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "measured");
        db.setDatabaseName(QString::fromStdString(file));
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(
            q.exec("SELECT device.name, result.score FROM result JOIN device ON device._id = "
                   "result.device_id WHERE result.test_base = 'hashminer' ORDER BY result.score DESC"));
        while (q.next())
            rows.push_back({q.value(0).toString(), q.value(1).toDouble()});
    }
    QSqlDatabase::removeDatabase("measured");
    return rows;
}

} // namespace

TEST(CompareEndToEnd, TheHashingTestRanksTheMeasuredDevices)
{
    initPresentationResources();
    Dictionary::instance()->load(QStringLiteral(":/localization"));
    Dictionary::instance()->setLanguage(QStringLiteral("en"));
    zo::ScopedLogCapture capture;
    ServedDataFolder served(QCL_DATAFOLDER_DIR);
    ASSERT_TRUE(served.root.isValid());

    EndToEndConfig config(served.base());
    config.writeServiceSettings(served.manifestUrl(), "");

    {
        BenchmarkService service(&config);
        GuiStandIn gui(service);
        QtUI::ComparePage page;
        page.resize(1280, 716);
        page.setBenchmarkService(&service);
        QObject::connect(&service, &BenchmarkService::updateLists, &page,
                         [&page](ListUpdate update) { page.updateLists(update); });
        page.show();

        service.start();
        ASSERT_TRUE(waitFor([&] { return gui.log.has("showHome") || gui.log.has("quit"); }, 120000));
        ASSERT_FALSE(gui.log.has("quit"));

        // The synchronised file is the one the data folder's build generated.
        const std::vector<Measured> measured =
            hashingRanking(config.synchronizationPath() + "/compare/top-results.sqlite");
        ASSERT_GE(measured.size(), 2u);

        auto* tests = page.findChild<SelectableScrollWidget*>("testListWidget");
        auto* ranking = page.findChild<ScrollWidget*>("compareScrollWidget");
        int hashing = -1;
        for (int i = 0; i < tests->count(); ++i)
            if (static_cast<TestWidget*>(tests->widgetAt(i))->testId() == "ocl_hashminer")
                hashing = i;
        ASSERT_GE(hashing, 0);
        // The tests that this build cannot run are not in the list.
        for (int i = 0; i < tests->count(); ++i) {
            const std::string id = static_cast<TestWidget*>(tests->widgetAt(i))->testId();
            EXPECT_TRUE(id != "cl_fft" && id != "cl_fluid_64k") << id;
        }

        auto answersWith = [&gui](int32_t bit) {
            return int(std::count_if(gui.lists.begin(), gui.lists.end(),
                                     [bit](const ListUpdate& u) { return u.flags() == bit; }));
        };
        auto rowName = [ranking](int i) { return static_cast<CompareWidget*>(ranking->widgetAt(i))->name(); };

        int before = answersWith(ListUpdate::CompareChanged);
        tests->setCurrentRow(hashing);
        ASSERT_TRUE(waitFor([&] { return answersWith(ListUpdate::CompareChanged) > before; }));
        QApplication::processEvents();
        ASSERT_EQ(ranking->count(), int(measured.size()));
        for (size_t i = 0; i < measured.size(); ++i)
            EXPECT_EQ(rowName(int(i)), measured[i].name);

        // Typing narrows the ranking to the names that hold the text.
        const QString best = measured.front().name;
        const QString typed = best.mid(best.indexOf('(')).toLower();
        before = answersWith(ListUpdate::CompareChanged);
        QTest::keyClicks(page.findChild<QLineEdit*>("searchLineEdit"), typed);
        ASSERT_TRUE(
            waitFor([&] { return answersWith(ListUpdate::CompareChanged) >= before + int(typed.size()); }));
        QApplication::processEvents();
        ASSERT_GE(ranking->count(), 1);
        for (int i = 0; i < ranking->count(); ++i)
            EXPECT_TRUE(rowName(i).contains(typed, Qt::CaseInsensitive)) << rowName(i).toStdString();
        EXPECT_LT(ranking->count(), int(measured.size()));

        // A click fills the duel with the device's measured score.
        before = answersWith(ListUpdate::DuelChanged);
        QTest::mouseClick(ranking->widgetAt(0), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return answersWith(ListUpdate::DuelChanged) > before; }));
        QApplication::processEvents();
        auto* duel = page.findChild<ScrollWidget*>("duelScrollWidget");
        bool found = false;
        for (int i = 0; i < duel->count(); ++i) {
            const QString text = duel->widgetAt(i)->findChild<QLabel*>("otherScoreLabel")->text();
            found = found || text == scoreText(measured.front().score);
        }
        EXPECT_TRUE(found);
        EXPECT_TRUE(page.findChild<QWidget*>("duelPanel")->isVisible());
        // Nor in the duel: no row of theirs sets N/A against N/A.
        for (QLabel* label : duel->findChildren<QLabel*>())
            for (const char* absent : {"Ocean Surface Simulation", "Particle fluid"})
                EXPECT_FALSE(label->text().contains(QLatin1String(absent))) << label->text().toStdString();

        service.stop();
        waitFor([&] { return service.state() == BenchmarkService::Stopped; }, 30000);
    }
    served.server.stop();
}
