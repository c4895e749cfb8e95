// The home page on real widgets (offscreen) with the real test list model and
// the real benchmark service (not started): start buttons, the two modes, the
// description panel, the run-alone confirmation and the version line.
#include "PresentationLayer/HomePage.h"

#include "Widgets/DescriptionWidget.h"
#include "Widgets/ItemScrollWidget.h"
#include "Widgets/TestWidget.h"

#include "selection_support.h"
#include <qcltest/widget_support.h>

#include <gtest/gtest.h>
#include <qcltest/modal_answer.h>

#include <QLabel>
#include <QPushButton>

#include <string>
#include <vector>

namespace {

using namespace selectiontest;
using QtUI::HomePage;
using QtUI::TestListModel;

// The words match neither their keys nor English, so a caption test can only pass through this
// dictionary. StabilityTestTitle has no entry here, and the run-alone test expects that bare key
// as the dialog title.
const widgettest::Texts kGerman = {{"Start", "Los"},
                                   {"StartAll", "Alle los"},
                                   {"Close", "Zu"},
                                   {"SelectTests", "Wahl"},
                                   {"ocl_pair", "Paar"},
                                   {"ocl_single", "Einzeln"},
                                   {"AppVersionCorporate", "Fassung %1 (Firma)"}};

// Each test gets a fresh page, model and service. The page is built as a member before SetUp()
// selects the language, so its captions turn German only through the localize() call there.
class HomePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        widgettest::useLanguage("hp", kGerman);
        service = std::make_unique<BenchmarkService>(&config);
        model.setBenchmarkService(service.get());
        page.setBenchmarkService(service.get());
        page.setModel(&model);
        // As the main window does once the service is set.
        page.localize();
        page.resize(1280, 600);
        widgettest::settle(&page);
    }

    // The fixture list on two devices; the first selected unless told.
    TestRepository repository(int selected = 0)
    {
        // An index of -1 leaves no device selected, which the tests use as the state with nothing
        // to run. The default 0 selects "Dev A".
        TestRepository result = testexec::repositoryWith(fixtureEntries());
        result.addConfiguration(typedDevice("Dev A", "CPU"));
        result.addConfiguration(typedDevice("Dev B", "dGPU"));
        result.selectConfiguration(selected);
        return result;
    }
    // What the main window does with an update.
    void apply(const ListUpdate& update)
    {
        // Model and page are updated separately. Tests that call page.updateLists() alone change
        // what the page was told while the model keeps its old rows.
        model.update(update);
        page.updateLists(update);
    }
    // Looks a child up by object name and class at any depth. ASSERT macros need a void function,
    // so a missing part is recorded as a failure and null is still returned to the caller.
    template <class T = QWidget> T* part(const char* name)
    {
        T* found = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QPushButton* startButton() { return part<QPushButton>("startButton"); }
    QPushButton* selectorStartButton() { return part<QPushButton>("selectorStartButton"); }
    bool selectionShown() { return part("testSelectionPanel")->isVisible(); }
    TestWidget* testRow(int row)
    {
        // The cast gives null when the widget at that row is of another class, so callers check
        // the result before using it.
        return qobject_cast<TestWidget*>(part<ItemScrollWidget>("testSelectScrollWidget")->widgetAt(row));
    }
    // A left click on a part of a test row, as the user makes it.
    void clickRowPart(int row, const char* name)
    {
        // The ASSERTs here leave only this helper, not the calling test. The click is sent to the
        // page at the target's centre in page coordinates, so it goes through the page rather than
        // straight to a slot.
        TestWidget* widget = testRow(row);
        ASSERT_TRUE(widget);
        QWidget* target = widget->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_TRUE(target);
        widgettest::click(&page, widgettest::centreIn(&page, target));
    }
    void letQueuedCallsRun()
    {
        // The condition is never true, so the wait lasts its full limit. That gives queued work
        // its chance to run before a test claims that nothing was sent.
        widgettest::waitUntil([] { return false; }, 150);
    }

    // Members are destroyed in reverse order: the page goes first, then the model, the service and
    // the configuration, so each outlives what was given a pointer to it.
    svctest::TestConfig config;
    std::unique_ptr<BenchmarkService> service;
    TestListModel model;
    HomePage page;
};

TEST_F(HomePageTest, StartButtonsFollowOnlyConfigurationAndSelectionUpdates)
{
    apply(listUpdate(repository(-1))); // nothing runnable, nothing selected
    EXPECT_FALSE(startButton()->isEnabled());
    EXPECT_FALSE(selectorStartButton()->isEnabled());

    const TestRepository ready = repository(0);
    for (int32_t flags : {int32_t(ListUpdate::TestsChanged), int32_t(ListUpdate::SessionsChanged),
                          int32_t(ListUpdate::BestResultsChanged), int32_t(ListUpdate::ResultsChanged)}) {
        // The repository could run now, but these flags do not announce a change of configuration
        // or selection, so both buttons must stay as they were.
        page.updateLists(listUpdate(ready, flags));
        EXPECT_FALSE(startButton()->isEnabled()) << flags;
        EXPECT_FALSE(selectorStartButton()->isEnabled()) << flags;
    }
    for (int32_t flags :
         {int32_t(ListUpdate::ConfigurationsChanged), int32_t(ListUpdate::SelectionChanged)}) {
        // Disables the buttons again before each flag. Without this, the second flag would pass on
        // the enabled state left by the first.
        page.updateLists(listUpdate(repository(-1), flags));
        page.updateLists(listUpdate(ready, flags));
        EXPECT_TRUE(startButton()->isEnabled()) << flags;
        EXPECT_TRUE(selectorStartButton()->isEnabled()) << flags;
    }
}

TEST_F(HomePageTest, ModesSwitchCaptionsAndStartRequests)
{
    apply(listUpdate(repository(-1)));
    // The start requests are read back from the captured log, so the capture must exist before the
    // first click.
    zo::ScopedLogCapture capture;
    EXPECT_FALSE(selectionShown());
    EXPECT_EQ(startButton()->text(), "Alle los");

    // Entering the selection with nothing selected disables start.
    part<QPushButton>("selectButton")->click();
    EXPECT_TRUE(selectionShown());
    EXPECT_FALSE(startButton()->isEnabled());
    EXPECT_EQ(startButton()->text(), "Los");
    EXPECT_EQ(part<QPushButton>("selectButton")->text(), "Zu");

    // Leaving it enables start, although nothing is runnable.
    part<QPushButton>("selectorCloseButton")->click();
    EXPECT_FALSE(selectionShown());
    EXPECT_TRUE(startButton()->isEnabled());
    EXPECT_EQ(startButton()->text(), "Alle los");
    EXPECT_EQ(part<QPushButton>("selectButton")->text(), "Wahl");

    // Overview: all tests; selection: the selected ones.
    startButton()->click();
    apply(listUpdate(repository(0)));
    part<QPushButton>("selectButton")->click();
    EXPECT_TRUE(startButton()->isEnabled());
    startButton()->click();
    selectorStartButton()->click();
    // In click order: the start button in the overview, the same button in selection mode, then
    // the selector's own button, which sends the same request.
    EXPECT_EQ(requests(capture),
              (std::vector<std::string>{"runAllTests", "runSelectedTests", "runSelectedTests"}));
}

TEST_F(HomePageTest, DescriptionPanelTogglesAndFollowsTheRows)
{
    apply(listUpdate(repository(0)));
    part<QPushButton>("selectButton")->click();
    QWidget* description = part("descriptionPanel");
    QWidget* control = part("controlPanel");
    // The title label is searched for inside the description panel, so a label of that name
    // elsewhere on the page cannot be taken for it.
    QLabel* title = part<DescriptionWidget>("descriptionPanel")->findChild<QLabel*>("descriptionTitleLabel");
    ASSERT_TRUE(title);

    // Rows: 0, 1 devices, 2 group_a, 3 ocl_pair, 4 ocl_single.
    clickRowPart(3, "descriptionPanel");
    ASSERT_TRUE(widgettest::waitUntil([&] { return description->isVisible(); }));
    EXPECT_FALSE(control->isVisible());
    EXPECT_EQ(title->text(), "Paar");

    // Another row only replaces the content.
    clickRowPart(4, "descriptionPanel");
    // The panel is already visible from the first click, so waiting for visibility would succeed
    // at once. The new title is what shows that the second click has arrived.
    ASSERT_TRUE(widgettest::waitUntil([&] { return title->text() == "Einzeln"; }));
    EXPECT_TRUE(description->isVisible());

    // The same row again hides it.
    clickRowPart(4, "descriptionPanel");
    ASSERT_TRUE(widgettest::waitUntil([&] { return !description->isVisible(); }));
    EXPECT_TRUE(control->isVisible());
    // Opens the panel once more so that closing the selection below has something to hide.
    clickRowPart(4, "descriptionPanel");
    ASSERT_TRUE(widgettest::waitUntil([&] { return description->isVisible(); }));

    // Closing the selection closes the description too.
    part<QPushButton>("selectorCloseButton")->click();
    EXPECT_FALSE(description->isVisible());
    EXPECT_TRUE(control->isVisible());
    EXPECT_FALSE(selectionShown());
}

struct RunAloneCase {
    const char* name;
    qcltest::ModalAnswer answer;
    // The requests expected in the log after the answer; empty when the question is rejected.
    std::vector<std::string> requests;
};

class HomePageRunAlone : public HomePageTest, public ::testing::WithParamInterface<RunAloneCase> {};

TEST_P(HomePageRunAlone, ConfirmationSelectsTheTestOnlyWhenAccepted)
{
    const RunAloneCase& c = GetParam();
    apply(listUpdate(repository(0)));
    part<QPushButton>("selectButton")->click();
    zo::ScopedLogCapture capture;
    // Rows: 5 group_b, 6 ocl_solo (runs alone, not selected).
    TestWidget* solo = testRow(6);
    ASSERT_TRUE(solo);
    ASSERT_FALSE(solo->isOnscreenChecked());
    // Must exist before the click, because the question is modal and nothing else in the test
    // would answer it.
    qcltest::ModalAnswerer answerer(c.answer);
    clickRowPart(6, "onscreenCheckWidget");
    EXPECT_TRUE(solo->isOnscreenChecked());
    ASSERT_TRUE(widgettest::waitUntil([&] { return answerer.snapshot().seen; }));
    // Seeing the dialog does not mean its answer has been acted on. This leaves time for the
    // request to be sent, or to show that none follows.
    letQueuedCallsRun();
    EXPECT_EQ(answerer.snapshot().title.toStdString(), "StabilityTestTitle");
    // The refused write put the box back before the question.
    EXPECT_FALSE(solo->isOnscreenChecked());
    // Accepting sends a request but does not tick the box, as no updated list is applied in this
    // test.
    EXPECT_EQ(requests(capture), c.requests);
}

INSTANTIATE_TEST_SUITE_P(Cases, HomePageRunAlone,
                         ::testing::Values(RunAloneCase{"accepted",
                                                        qcltest::ModalAnswer::Accept,
                                                        {"setTestSelection: ocl_solo 1"}},
                                           RunAloneCase{"rejected", qcltest::ModalAnswer::Reject, {}}),
                         [](const ::testing::TestParamInfo<RunAloneCase>& info) {
                             // Names the cases by their label, as in "accepted", instead of by
                             // index. Test names allow only letters, digits and underscores, so
                             // new labels must keep to these.
                             return std::string(info.param.name);
                         });

TEST_F(HomePageTest, ResetBetweenClickAndWriteSendsNothing)
{
    TestRepository repo = repository(0);
    apply(listUpdate(repo));
    part<QPushButton>("selectButton")->click();
    zo::ScopedLogCapture capture;
    clickRowPart(4, "onscreenCheckWidget");
    // A new configuration resets the model before the queued write runs.
    repo.addConfiguration(typedDevice("Dev C", "iGPU"));
    // Applied straight after the click, without a wait in between, so the write is still queued
    // when the rows change.
    apply(listUpdate(repo));
    letQueuedCallsRun();
    EXPECT_TRUE(requests(capture).empty());
}

TEST_F(HomePageTest, LanguageChangeInSelectionModeKeepsStartAndClose)
{
    part<QPushButton>("selectButton")->click();
    // StartAll gets a text of its own, so a page that fell back to the overview caption would show
    // "Go all" instead of "Go".
    widgettest::useLanguage("hq", {{"Start", "Go"}, {"Close", "Shut"}, {"StartAll", "Go all"}});
    page.localize();
    EXPECT_EQ(startButton()->text(), "Go");
    EXPECT_EQ(part<QPushButton>("selectButton")->text(), "Shut");
    EXPECT_EQ(part<QPushButton>("selectorStartButton")->text(), "Go");
    EXPECT_EQ(part<QPushButton>("selectorCloseButton")->text(), "Shut");
}

TEST_F(HomePageTest, VersionLineByEdition)
{
    const std::string version = config.applicationVersion();
    EXPECT_EQ(part<QLabel>("versionLabel")->text().toStdString(), "Fassung " + version + " (Firma)");

    // Wraps the same configuration, so the version number is equal and only the wording around it
    // can differ.
    CommunityTestConfig networked(config);
    BenchmarkService networkedService(&networked);
    // Declared after its service so that it is destroyed before it.
    HomePage other;
    EXPECT_EQ(other.findChild<QLabel*>("versionLabel")->text(), "Version"); // no service yet
    other.setBenchmarkService(&networkedService);
    other.localize();
    // The German dictionary is still selected, yet this edition shows the bare number without
    // "Fassung" or "(Firma)".
    EXPECT_EQ(other.findChild<QLabel*>("versionLabel")->text().toStdString(), version);
}

// The sheets come from a static function, so their text is checked without a page or the fixture.
TEST(HomePageStyle, HighResolutionButtonSheets)
{
    const QString start = HomePage::buttonStyleSheet("start");
    EXPECT_TRUE(start.contains("QPushButton#startButton"));
    EXPECT_TRUE(start.contains("color: #000;"));
    EXPECT_TRUE(start.contains("font-size: 28px;"));
    EXPECT_TRUE(start.contains("url(:/retina_start_pressed.png)"));
    EXPECT_TRUE(start.contains("url(:/retina_start_disabled.png)"));
    const QString select = HomePage::buttonStyleSheet("select");
    EXPECT_TRUE(select.contains("color: #fff;"));
    EXPECT_TRUE(select.contains("font-size: 20px;"));
    const QString other = HomePage::buttonStyleSheet("other");
    // A name other than the two above still has its button name filled in, but the colour and font
    // size placeholders stay in the sheet.
    EXPECT_TRUE(other.contains("<color>"));
    EXPECT_TRUE(other.contains("<font-size>"));
    EXPECT_FALSE(other.contains("<buttonName>"));
}

} // namespace
