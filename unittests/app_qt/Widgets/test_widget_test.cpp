// TestWidget: press and release over its areas, check columns, disabled
// rows, results and elision.
#include "Widgets/SelectableScrollWidget.h"
#include "Widgets/TestWidget.h"

#include "Widgets/Text/Translate.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QStandardItemModel>
#include <QStringList>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace widgettest;

// Results rows come from createForList like List rows, with the check panel swapped for the result
// panel; Compare rows have a factory call of their own.
enum class Kind { List, Results, Compare };
// Places a step can aim at, turned into row coordinates by TestRowHarness::point. Onscreen and
// Offscreen mean the check columns or the result columns, depending on which panel is visible.
enum class Area { Description, Onscreen, Offscreen, Line, Outside };

struct Step {
    bool press;
    Area area;
    Qt::MouseButton button;
};

const Step kPress(Area area)
{
    return Step{true, area, Qt::LeftButton};
}
const Step kRelease(Area area)
{
    return Step{false, area, Qt::LeftButton};
}
const Step kRightPress(Area area)
{
    return Step{true, area, Qt::RightButton};
}
const Step kRightRelease(Area area)
{
    return Step{false, area, Qt::RightButton};
}

// Builds a shown row of a kind and records its signals in order.
class TestRowHarness {
public:
    // The order matters: the texts are installed before the row is created, and the signals are
    // connected after the setup, so nothing the setters emit gets into events. The model has three
    // columns because the result clicks report columns 1 and 2 beside the row's own column 0.
    explicit TestRowHarness(Kind kind) : model(1, 3)
    {
        // The long texts have 184 and 492 characters (23 x 8 and 41 x 12). The elision test needs
        // the title to overflow its label even in a row 1100 pixels wide.
        useLanguage("tw", {{"ocl_test", "Gesichter"},
                           {"ocl_test_desc", "Findet Gesichter in %1"},
                           {"LongTitle", QString("A very long test title ").repeated(8)},
                           {"LongDesc", QString("Words of a long description follow here. ").repeated(12)}});
        if (kind == Kind::Compare) {
            row.reset(TestWidget::createForCompare("ocl_test", "ocl_test_desc", {"Videos"}, nullptr));
        } else {
            row.reset(TestWidget::createForList("ocl_test", "ocl_test_desc", {"Videos"}, nullptr));
            if (kind == Kind::Results) {
                row->setCheckPanelVisible(false);
                row->setResultPanelVisible(true);
            }
        }
        // The row is given column 0, while a result click reports an index of column 1 for
        // onscreen and 2 for offscreen; the result:%1 entry below makes that visible.
        row->setModelIndex(model.index(0, 0));
        row->resize(569, 75);
        settle(row.get());
        QObject::connect(row.get(), &TestWidget::toggled,
                         [this](bool checked) { events << QStringLiteral("toggled:%1").arg(int(checked)); });
        QObject::connect(row.get(), &TestWidget::clicked, [this] { events << "clicked"; });
        QObject::connect(row.get(), &TestWidget::descriptionClicked, [this] { events << "description"; });
        QObject::connect(row.get(), &TestWidget::resultClicked, [this](const QModelIndex& index) {
            events << QStringLiteral("result:%1").arg(index.column());
        });
        QObject::connect(row.get(), &SelectableWidget::selected, [this] { events << "selected"; });
    }

    // Finds a descendant by object name and type, at any depth. A wrong name or type gives null,
    // which the callers here dereference, so a part renamed in the widget has to be renamed here
    // too.
    template <typename T = QWidget> T* part(const char* name)
    {
        return row->findChild<T*>(QString::fromLatin1(name));
    }

    QPoint point(Area area)
    {
        // Read again on each call, so the areas follow the panel that is shown now. isVisible is
        // false for children of a hidden row, so this relies on the row being shown.
        const bool checks = part("checkPanel")->isVisible();
        switch (area) {
        case Area::Description:
            return centreIn(row.get(), part("descriptionPanel"));
        case Area::Onscreen:
            return centreIn(row.get(), part(checks ? "onscreenCheckWidget" : "onscreenResultWidget"));
        case Area::Offscreen:
            return centreIn(row.get(), part(checks ? "offscreenCheckWidget" : "offscreenResultWidget"));
        case Area::Line:
            // With the panel starting at the row's left edge, x = width is the first pixel after
            // it: a panel 400 wide covers x 0 to 399, and 400 lies just beside it.
            return QPoint(part("descriptionPanel")->width(), row->height() / 2);
        case Area::Outside:
            return QPoint(row->width() / 2, row->height() + 30);
        }
        return {};
    }

    // Plays the steps in order and mimics the mouse grab: a release goes to the widget that took
    // the press of the same button, wherever the pointer is by then. The grabs are local to one
    // call, so a press left open at the end is unknown to the next run.
    void run(const std::vector<Step>& steps)
    {
        std::vector<QWidget*> grabbers(8, nullptr);
        for (const Step& step : steps) {
            // Left uses slot 0 and other buttons slot 1, so a right click between a left press and
            // its release can't replace the left button's widget.
            QWidget*& grabber = grabbers[step.button == Qt::LeftButton ? 0 : 1];
            if (step.press) {
                grabber = press(row.get(), point(step.area), step.button);
            } else {
                // A release without an earlier press has no grabber and is sent to the row itself.
                release(grabber ? grabber : row.get(), row.get(), point(step.area), step.button);
                grabber = nullptr;
            }
        }
    }

    // Declared before row, so it is destroyed after it and outlives the index the row was given.
    QStandardItemModel model;
    std::unique_ptr<TestWidget> row;
    QStringList events;
};

struct ClickCase {
    const char* name;
    Kind kind;
    std::vector<Step> steps;
    // The expected events in order, joined by spaces as the test joins the recorded ones, so a
    // missing, extra or reordered signal fails the comparison.
    const char* events;
    bool onscreenChecked;
    bool offscreenChecked;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ClickCase; failures then name the case instead of dumping its bytes.
void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.name;
}

class TestRowClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(TestRowClicks, PressAndReleasePairs)
{
    const ClickCase& c = GetParam();
    TestRowHarness harness(c.kind);
    harness.run(c.steps);
    EXPECT_EQ(harness.events.join(' ').toStdString(), c.events);
    EXPECT_EQ(harness.row->isOnscreenChecked(), c.onscreenChecked);
    EXPECT_EQ(harness.row->isOffscreenChecked(), c.offscreenChecked);

    // Every left release left no pressed area: a release alone does nothing,
    // and a following click on the description part counts.
    harness.events.clear();
    // A new call starts with empty grabber slots, so this release goes straight to the row; a
    // pressed area remembered from the steps could show up as an event here.
    harness.run({kRelease(Area::Description)});
    EXPECT_TRUE(harness.events.isEmpty());
    harness.run({kPress(Area::Description), kRelease(Area::Description)});
    // QStringList::startsWith compares the whole first entry, so the selected that follows
    // description on a Compare row is accepted.
    EXPECT_TRUE(harness.events.startsWith("description"));
}

// Both columns start checked, so the first onscreen click gives toggled:0 and the second
// toggled:1. A drag from one area to another leaves the checks as they were. In
// right_button_in_between the right button has its own slot, so the left pair still starts and
// ends onscreen and unchecks that column. Result clicks report column 1 or 2 and change no check;
// a Compare click gives description and then selected.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestRowClicks,
    ::testing::Values(ClickCase{"description",
                                Kind::List,
                                {kPress(Area::Description), kRelease(Area::Description)},
                                "description",
                                true,
                                true},
                      ClickCase{"onscreen",
                                Kind::List,
                                {kPress(Area::Onscreen), kRelease(Area::Onscreen)},
                                "toggled:0 clicked",
                                false,
                                true},
                      ClickCase{"offscreen",
                                Kind::List,
                                {kPress(Area::Offscreen), kRelease(Area::Offscreen)},
                                "toggled:0 clicked",
                                true,
                                false},
                      ClickCase{"onscreen_twice",
                                Kind::List,
                                {kPress(Area::Onscreen), kRelease(Area::Onscreen), kPress(Area::Onscreen),
                                 kRelease(Area::Onscreen)},
                                "toggled:0 clicked toggled:1 clicked",
                                true,
                                true},
                      ClickCase{"onscreen_to_offscreen",
                                Kind::List,
                                {kPress(Area::Onscreen), kRelease(Area::Offscreen)},
                                "",
                                true,
                                true},
                      ClickCase{"description_to_onscreen",
                                Kind::List,
                                {kPress(Area::Description), kRelease(Area::Onscreen)},
                                "",
                                true,
                                true},
                      ClickCase{"onscreen_to_outside",
                                Kind::List,
                                {kPress(Area::Onscreen), kRelease(Area::Outside)},
                                "",
                                true,
                                true},
                      ClickCase{"line_then_description",
                                Kind::List,
                                {kPress(Area::Line), kRelease(Area::Description)},
                                "",
                                true,
                                true},
                      ClickCase{"right_button_in_between",
                                Kind::List,
                                {kPress(Area::Onscreen), kRightPress(Area::Offscreen),
                                 kRightRelease(Area::Description), kRelease(Area::Onscreen)},
                                "toggled:0 clicked",
                                false,
                                true},
                      ClickCase{"right_press_left_release",
                                Kind::List,
                                {kRightPress(Area::Onscreen), kRelease(Area::Onscreen)},
                                "",
                                true,
                                true},
                      ClickCase{"right_click_alone",
                                Kind::List,
                                {kRightPress(Area::Onscreen), kRightRelease(Area::Onscreen)},
                                "",
                                true,
                                true},
                      ClickCase{"result_onscreen",
                                Kind::Results,
                                {kPress(Area::Onscreen), kRelease(Area::Onscreen)},
                                "result:1",
                                true,
                                true},
                      ClickCase{"result_offscreen",
                                Kind::Results,
                                {kPress(Area::Offscreen), kRelease(Area::Offscreen)},
                                "result:2",
                                true,
                                true},
                      ClickCase{"result_across",
                                Kind::Results,
                                {kPress(Area::Onscreen), kRelease(Area::Offscreen)},
                                "",
                                true,
                                true},
                      ClickCase{"compare_description",
                                Kind::Compare,
                                {kPress(Area::Description), kRelease(Area::Description)},
                                "description selected",
                                true,
                                true},
                      ClickCase{"compare_right_in_between",
                                Kind::Compare,
                                {kPress(Area::Description), kRightPress(Area::Description),
                                 kRightRelease(Area::Description), kRelease(Area::Description)},
                                "description selected",
                                true,
                                true},
                      ClickCase{"compare_to_outside",
                                Kind::Compare,
                                {kPress(Area::Description), kRelease(Area::Outside)},
                                "",
                                true,
                                true}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

// GoogleTest creates the fixture anew for each test, so a test starts with a fresh List row and
// can't see the changes of another. The harness is a base class, which lets the bodies use row,
// part and events directly.
class TestRow : public ::testing::Test, public TestRowHarness {
protected:
    TestRow() : TestRowHarness(Kind::List) {}

    // The column's background at its corner and the check picture its label is given.
    QRgb columnColour(const char* column) { return shownColour(row.get(), part(column), QPoint(2, 2)); }
    QString checkPicture(const char* label) { return givenPicture(part(label)); }
};

TEST_F(TestRow, ANewRowHasBothColumnsChecked)
{
    EXPECT_TRUE(row->isOnscreenChecked());
    EXPECT_TRUE(row->isOffscreenChecked());
    for (const char* column : {"onscreenCheckWidget", "offscreenCheckWidget"})
        EXPECT_EQ(columnColour(column), 0xf5fceeu) << column;
    for (const char* label : {"onscreenCheckLabel", "offscreenCheckLabel"})
        EXPECT_EQ(checkPicture(label), pictureName("checkbox_check")) << label;
    QLabel* incompatible = part<QLabel>("incompatibleLabel");
    EXPECT_FALSE(incompatible->isVisible());
    EXPECT_TRUE(incompatible->text().isEmpty());
}

TEST_F(TestRow, UncheckedColumnShowsTheUncheckedPicture)
{
    row->setOffscreenCheckStyle(false);
    EXPECT_EQ(columnColour("offscreenCheckWidget"), 0xffffffu);
    EXPECT_EQ(checkPicture("offscreenCheckLabel"), pictureName("checkbox_uncheck"));
    EXPECT_EQ(checkPicture("onscreenCheckLabel"), pictureName("checkbox_check"));
}

TEST_F(TestRow, ADisabledRowShowsTheIncompatibleText)
{
    // The tags make the plain text format matter: as rich text the label would show a bold word
    // instead of the literal characters.
    row->setIncompatibleText("Not <b>supported</b>");
    row->setEnabled(false);
    QLabel* incompatible = part<QLabel>("incompatibleLabel");
    EXPECT_TRUE(incompatible->isVisible());
    EXPECT_EQ(incompatible->text().toStdString(), "Not <b>supported</b>");
    EXPECT_EQ(incompatible->textFormat(), Qt::PlainText);
    EXPECT_FALSE(part("onscreenCheckLabel")->isVisible());
    EXPECT_FALSE(part("offscreenCheckLabel")->isVisible());
    // On the offscreen side the column itself is hidden as well as its label, and enabling the row
    // further down doesn't bring it back.
    EXPECT_FALSE(part("offscreenCheckWidget")->isVisible());

    // Both setters are given false on a disabled row and both states have to stay true: the checks
    // can't be changed while the row is disabled.
    row->setCheckStyle(false);
    row->setOffscreenCheckStyle(false);
    EXPECT_TRUE(row->isOnscreenChecked());
    EXPECT_TRUE(row->isOffscreenChecked());
    // A click slot still reports, with the unchanged state.
    row->clickCheckOnscreen();
    // toggled:1 is the unchanged state reported again; a mouse click on a new, enabled row gives
    // toggled:0 instead.
    EXPECT_EQ(events.join(' ').toStdString(), "toggled:1 clicked");

    row->setEnabled(true);
    EXPECT_FALSE(incompatible->isVisible());
    EXPECT_TRUE(part("onscreenCheckLabel")->isVisible());
    EXPECT_FALSE(part("offscreenCheckWidget")->isVisible());
    // The offscreen column needs this explicit call after the row is enabled, whereas the onscreen
    // check label came back by itself.
    row->setOffscreenCheckVisible(true);
    EXPECT_TRUE(part("offscreenCheckWidget")->isVisible());
}

struct ResultCase {
    const char* name;
    const char* minor;
    bool minorShown;
    Qt::Alignment majorAlignment;
};

void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class TestRowResult : public ::testing::TestWithParam<ResultCase> {};

TEST_P(TestRowResult, MinorTextDecidesTheLines)
{
    TestRowHarness harness(Kind::Results);
    harness.row->setOnscreenResult("1234.6 <b>MPixels/s</b>", QString::fromLatin1(GetParam().minor));
    QLabel* major = harness.part<QLabel>("onscreenMajorLabel");
    QLabel* minor = harness.part<QLabel>("onscreenMinorLabel");
    EXPECT_EQ(major->text().toStdString(), "1234.6 <b>MPixels/s</b>");
    EXPECT_EQ(major->textFormat(), Qt::PlainText);
    EXPECT_EQ(minor->isVisible(), GetParam().minorShown);
    EXPECT_EQ(major->alignment(), GetParam().majorAlignment);
    // The text is compared when the label is shown; what a hidden label holds is left open.
    if (GetParam().minorShown) {
        EXPECT_EQ(minor->text().toStdString(), GetParam().minor);
    }
}

// With (47.667 Fps) as the minor text the major line moves to the bottom of its label; when no
// minor line is shown it is centred both ways.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestRowResult,
    ::testing::Values(ResultCase{"one_line", "", false, Qt::AlignCenter},
                      ResultCase{"two_lines", "(47.667 Fps)", true, Qt::AlignBottom | Qt::AlignHCenter}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(TestRow, TitleAndDescriptionAreElidedToTheLabelWidths)
{
    row->setTitle("LongTitle");
    row->setDescription("LongDesc");
    QLabel* title = part<QLabel>("titleLabel");
    QLabel* description = part<QLabel>("descriptionLabel");
    // Holds the title of the previous width. A row that elided once and ignored the resize would
    // show the same text at 1100 as at 569 and fail the inequality.
    QString before;
    for (int width : {569, 1100}) {
        row->resize(width, 75);
        // The layout has to be up to date first, since both expected texts are computed from the
        // label widths read below.
        settle(row.get());
        const QString expectedTitle =
            QFontMetrics(title->font())
                .elidedText(translate("LongTitle"), Qt::ElideRight, qRound(1.0 * title->width()), 0);
        // The description may take 1.75 label widths, more than one line: a label 400 pixels wide
        // gets a text cut to 700 pixels. The title above gets exactly its label's width.
        const QString expectedDescription =
            QFontMetrics(description->font())
                .elidedText(translate("LongDesc"), Qt::ElideRight, qRound(1.75 * description->width()), 0);
        EXPECT_EQ(title->text(), expectedTitle) << "width " << width;
        EXPECT_EQ(description->text(), expectedDescription) << "width " << width;
        // U+2026 is the ellipsis that elidedText puts at the cut, so the comparisons above can't
        // pass merely because the title fits.
        EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << "width " << width;
        EXPECT_NE(title->text(), before);
        before = title->text();
    }
}

TEST_F(TestRow, KeepsItsTestId)
{
    EXPECT_EQ(row->testId(), "");
    row->setTestId("ocl_facefinder_off");
    EXPECT_EQ(row->testId(), "ocl_facefinder_off");
}

// Three rows share one list, since a new selection concerns two of them: the row that gains the
// colour and the one that has to lose it.
TEST(TestRowCompare, SelectingARowRecoloursOnlyItsDescriptionPart)
{
    SelectableScrollWidget list;
    list.resize(569, 300);
    std::vector<TestWidget*> rows;
    for (int i = 0; i < 3; ++i) {
        rows.push_back(TestWidget::createForCompare("ocl_test", "ocl_test_desc", {}, nullptr));
        list.addWidget(rows.back());
    }
    // Runs after the last row is added; the click positions and the sampled pixels below depend on
    // the final geometry.
    settle(&list);
    EXPECT_FALSE(rows[0]->findChild<QWidget*>("checkPanel")->isVisible());
    EXPECT_FALSE(rows[0]->findChild<QWidget*>("verticalLine0")->isVisible());

    const auto colour = [&list](TestWidget* row) {
        return shownColour(&list, row->findChild<QWidget*>("descriptionPanel"), QPoint(2, 30));
    };
    click(&list, centreIn(&list, rows[1]));
    EXPECT_EQ(list.currentItem(), rows[1]);
    EXPECT_EQ(colour(rows[1]), 0xf5fceeu);
    // The second selection has to undo the first: rows[2] takes the colour and rows[1] goes back
    // to white.
    click(&list, centreIn(&list, rows[2]));
    EXPECT_EQ(list.currentItem(), rows[2]);
    EXPECT_EQ(colour(rows[2]), 0xf5fceeu);
    EXPECT_EQ(colour(rows[1]), 0xffffffu);
}

} // namespace
