// InfoWidget: the icon of each section name, which lines show, the arrow, and
// the click rule over the info panel, on shown widgets with real mouse
// events.
#include "Widgets/InfoWidget.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using namespace widgettest;

// Checks an information section by its icon, its lines, its arrow and its click rule. Each test
// puts the section into a parent that counts mouse events, so a click that leaks through the
// section is noticed. The texts and pictures are compared over tables of names and lines. For
// clicks, a table of presses and releases is replayed at named places, and the number of clicked
// signals is compared at the end. The arrow is the switch for clicking: while it is hidden, no
// click is reported.
QWidget* part(QWidget* section, const char* name)
{
    return section->findChild<QWidget*>(QString::fromLatin1(name));
}

QLabel* label(QWidget* section, const char* name)
{
    return section->findChild<QLabel*>(QString::fromLatin1(name));
}

// A shown section inside a parent that counts the mouse events reaching it.
class CountingParent : public QWidget {
public:
    int mouseEvents = 0;

protected:
    // A widget that ignores a mouse event passes it on to its parent, where these two handlers
    // count it.
    void mousePressEvent(QMouseEvent*) override { ++mouseEvents; }
    void mouseReleaseEvent(QMouseEvent*) override { ++mouseEvents; }
};

struct Section {
    explicit Section(const QString& name, const QString& major = QStringLiteral("major line"),
                     const QString& minor = QStringLiteral("minor line"))
    {
        // The parent owns the section and deletes it along with itself, so the plain pointer needs
        // no cleanup. The name also serves as the second argument.
        widget = new InfoWidget(name, name, major, minor, &parent);
        parent.resize(751, 80);
        // Shorter than the parent's 80 pixels, but just as wide and starting at its origin.
        widget->setGeometry(0, 0, 751, 70);
        settle(&parent);
    }
    CountingParent parent;
    InfoWidget* widget = nullptr;
};

TEST(InfoWidget, EachSectionNameShowsItsIconAndHeading)
{
    // Only the two camera names have translations; the other headings are expected to fall back to
    // the name itself.
    useLanguage("iw", {{"FrontCamera", "Front camera"}, {"BackCamera", "Back camera"}});
    struct Row {
        const char* name;
        const char* icon; // empty: no picture
        const char* heading;
    };
    // Names match as a whole and by case: "3D API - METAL" gets no icon although "3D API" has one,
    // and neither does "cpu". Two names may share a picture, as "CL API" does with "3D API".
    const std::vector<Row> table = {
        {"Device", "device", "Device"},
        {"Display", "display", "Display"},
        {"Chipset", "chipset", "Chipset"},
        {"CPU", "cpu", "CPU"},
        {"GPU", "gpu", "GPU"},
        {"3D API", "3d_api", "3D API"},
        {"CL API", "3d_api", "CL API"},
        {"Memory", "ram", "Memory"},
        {"Storage", "storage", "Storage"},
        {"Features", "features", "Features"},
        {"Battery", "battery", "Battery"},
        {"FrontCamera", "front_camera", "Front camera"},
        {"BackCamera", "back_camera", "Back camera"},
        {"OS", "windows", "OS"},
        {"3D API - METAL", "", "3D API - METAL"},
        {"cpu", "", "cpu"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        Section section(QString::fromLatin1(row.name));
        // An empty icon in the table stands for no picture at all, so the expected name is empty
        // as well.
        const QString expected = *row.icon ? pictureName(QString::fromLatin1(row.icon)) : QString();
        EXPECT_EQ(givenPicture(part(section.widget, "titleIcon")), expected);
        EXPECT_EQ(label(section.widget, "titleLabel")->text().toStdString(), row.heading);
        EXPECT_TRUE(label(section.widget, "titleLabel")->isVisible());
        // iconFile gives the plain file name with its suffix, and an empty string for a name it
        // does not know.
        EXPECT_EQ(InfoWidget::iconFile(QString::fromLatin1(row.name)).toStdString(),
                  *row.icon ? std::string(row.icon) + ".png" : std::string());
    }
}

TEST(InfoWidget, PicturesHaveTheirSizesAndTwiceAsLargeTwins)
{
    for (const char* name : {"Device", "Display", "Chipset", "CPU", "GPU", "3D API", "CL API", "Memory",
                             "Storage", "Features", "Battery", "FrontCamera", "BackCamera", "OS"}) {
        const QString file = InfoWidget::iconFile(QString::fromLatin1(name));
        // An image that cannot be loaded has the size 0 x 0, so comparing sizes also proves that
        // both files are in the resources.
        EXPECT_EQ(QImage(":/" + file).size(), QSize(40, 40)) << name;
        EXPECT_EQ(QImage(":/retina_" + file).size(), QSize(80, 80)) << name;
    }
    EXPECT_EQ(QImage(":/arrow.png").size(), QSize(22, 23));
    EXPECT_EQ(QImage(":/retina_arrow.png").size(), QSize(44, 46));
}

TEST(InfoWidget, ArrowStartsHiddenAndShowsItsPicture)
{
    Section section("3D API");
    QWidget* arrow = part(section.widget, "openArrowLabel");
    EXPECT_FALSE(section.widget->isArrowVisible());
    section.widget->setArrowVisible(true);
    EXPECT_TRUE(section.widget->isArrowVisible());
    // The label is 22 x 22, one pixel lower than the 22 x 23 picture it shows.
    EXPECT_EQ(arrow->size(), QSize(22, 22));
    EXPECT_EQ(givenPicture(arrow), pictureName("arrow"));
    // Visible means shown on screen: a hidden section has no visible arrow.
    section.widget->hide();
    EXPECT_FALSE(section.widget->isArrowVisible());
}

TEST(InfoWidget, EmptyLinesAreHiddenAndStayHidden)
{
    struct Row {
        const char* major;
        const char* minor;
        bool majorShown;
        bool minorShown;
        // The gadget part takes the place of the lines, and so shows only when both are empty.
        bool gadgetShown;
    };
    const std::vector<Row> table = {
        {"", "", false, false, true},
        {"Octa Processor", "", true, false, false},
        {"", "8 cores", false, true, false},
        {"Octa Processor", "8 cores", true, true, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(std::string(row.major) + "|" + row.minor);
        Section section("CPU", row.major, row.minor);
        EXPECT_EQ(label(section.widget, "majorLabel")->isVisible(), row.majorShown);
        EXPECT_EQ(label(section.widget, "minorLabel")->isVisible(), row.minorShown);
        EXPECT_EQ(part(section.widget, "gadgetWidget")->isVisible(), row.gadgetShown);

        // A text given later changes the label but not whether it shows.
        section.widget->setMajorText("99%, Charging");
        section.widget->setMinorText("4324 mAh");
        EXPECT_EQ(label(section.widget, "majorLabel")->isVisible(), row.majorShown);
        EXPECT_EQ(label(section.widget, "minorLabel")->isVisible(), row.minorShown);
        EXPECT_EQ(label(section.widget, "majorLabel")->text(), "99%, Charging");
        EXPECT_EQ(section.widget->majorText(), "99%, Charging");
        EXPECT_EQ(section.widget->minorText(), "4324 mAh");
    }
}

TEST(InfoWidget, LinesAreTranslatedKeysShownAsPlainText)
{
    // The minor line is a key with a translation. The major line below has none and must appear as
    // typed, tags included.
    useLanguage("ix", {{"GPU", "Grafik"}, {"BatteryCharging", "Laden"}});
    Section section("GPU", "<b>Adapter</b> & co", "BatteryCharging");
    EXPECT_EQ(label(section.widget, "titleLabel")->text(), "Grafik");
    for (const char* name : {"titleLabel", "majorLabel", "minorLabel"})
        EXPECT_EQ(label(section.widget, name)->textFormat(), Qt::PlainText) << name;
    EXPECT_EQ(label(section.widget, "majorLabel")->text(), "<b>Adapter</b> & co");
    EXPECT_EQ(label(section.widget, "minorLabel")->text(), "Laden");
    // The stored lines stay untranslated, and localize translates them anew.
    EXPECT_EQ(section.widget->minorText(), "BatteryCharging");
    EXPECT_EQ(section.widget->name(), "GPU");
    // A change of language alone is not relied on to update the labels; localize() is called
    // before the new texts are expected.
    useLanguage("iy", {{"GPU", "Graphics"}, {"BatteryCharging", "Charging"}});
    section.widget->localize();
    EXPECT_EQ(label(section.widget, "titleLabel")->text(), "Graphics");
    EXPECT_EQ(label(section.widget, "minorLabel")->text(), "Charging");
}

// Places for a press or release: the middle and the left edge of the info panel, the icon, and the
// spot just left of the divider.
enum class Where { Info, InfoEdge, Icon, Divider };

// One mouse event of a case; press is false for a release.
struct Step {
    bool press;
    Where where;
    Qt::MouseButton button;
};

// A sequence of events and the number of clicked signals expected after all of them.
struct ClickCase {
    const char* what;
    bool arrow;
    std::vector<Step> steps;
    int clicks;
};

void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.what;
}

class InfoWidgetClicks : public ::testing::TestWithParam<ClickCase> {};

QPoint pointOf(InfoWidget* section, Where where)
{
    QWidget* info = part(section, "infoPanel");
    switch (where) {
    case Where::Info:
        return info->mapTo(section, info->rect().center());
    case Where::InfoEdge:
        // The leftmost column of pixels, which still belongs to the panel, so a click there
        // counts.
        return info->mapTo(section, QPoint(0, info->height() / 2));
    case Where::Icon: {
        QWidget* icon = part(section, "iconPanel");
        return icon->mapTo(section, icon->rect().center());
    }
    case Where::Divider: {
        QWidget* line = part(section, "verticalLine");
        // One pixel left of the line's own left edge, which is outside the info panel.
        return line->mapTo(section, QPoint(0, line->height() / 2)) - QPoint(1, 0);
    }
    }
    // Reached by no listed place; it gives the function a return value on every path.
    return QPoint();
}

TEST_P(InfoWidgetClicks, EmitsOnlyForALeftClickInsideTheInfoPanel)
{
    const ClickCase& c = GetParam();
    Section section("CL API");
    section.widget->setArrowVisible(c.arrow);
    QSignalSpy clicked(section.widget, &InfoWidget::clicked);
    // The widget that took the latest press, of either button. Releases go to it wherever the
    // pointer is, as in a real drag.
    QWidget* grabber = nullptr;
    for (const Step& step : c.steps) {
        // Events are sent through the parent, so the point is converted from the section's
        // coordinates to the parent's.
        const QPoint point = section.widget->mapTo(&section.parent, pointOf(section.widget, step.where));
        if (step.press)
            grabber = press(&section.parent, point, step.button);
        else
            release(grabber ? grabber : section.widget, &section.parent, point, step.button);
    }
    EXPECT_EQ(clicked.count(), c.clicks);
    // Whatever the button, nothing travels on to the parent.
    EXPECT_EQ(section.parent.mouseEvents, 0);
}

// down() and up() keep the table below short; both use the left button unless told otherwise.
Step down(Where where, Qt::MouseButton button = Qt::LeftButton)
{
    return Step{true, where, button};
}
Step up(Where where, Qt::MouseButton button = Qt::LeftButton)
{
    return Step{false, where, button};
}

// A click needs a left press inside the panel, then a left release inside it, with the arrow
// shown. In "disarmed_by_release" the first release, on the icon, uses up the press, so the second
// one inside finds nothing armed and the count is 0. In "right_between" the right-button pair on
// the icon changes nothing, so the left release still completes the click and the count is 1.
// "two_clicks" shows that a finished click can be followed by a new one.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoWidgetClicks,
    ::testing::Values(
        ClickCase{"inside", true, {down(Where::Info), up(Where::Info)}, 1},
        ClickCase{"on_the_edge", true, {down(Where::InfoEdge), up(Where::InfoEdge)}, 1},
        ClickCase{"arrow_hidden", false, {down(Where::Info), up(Where::Info)}, 0},
        ClickCase{"release_outside", true, {down(Where::Info), up(Where::Icon)}, 0},
        ClickCase{"press_outside", true, {down(Where::Icon), up(Where::Info)}, 0},
        ClickCase{"press_on_divider", true, {down(Where::Divider), up(Where::Info)}, 0},
        // A release outside disarms: the next release inside needs a new press.
        ClickCase{"disarmed_by_release", true, {down(Where::Info), up(Where::Icon), up(Where::Info)}, 0},
        ClickCase{
            "right_button", true, {down(Where::Info, Qt::RightButton), up(Where::Info, Qt::RightButton)}, 0},
        // Right-button events neither arm, nor disarm, nor fire.
        ClickCase{"right_between",
                  true,
                  {down(Where::Info), down(Where::Icon, Qt::RightButton), up(Where::Icon, Qt::RightButton),
                   up(Where::Info)},
                  1},
        ClickCase{
            "two_clicks", true, {down(Where::Info), up(Where::Info), down(Where::Info), up(Where::Info)}, 2}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.what); });

TEST(InfoWidget, ClickSlotEmitsOnlyWithTheArrowShown)
{
    Section section("3D API");
    QSignalSpy clicked(section.widget, &InfoWidget::clicked);
    // Calling the slot directly involves no mouse event, yet it follows the same arrow rule.
    section.widget->click();
    EXPECT_EQ(clicked.count(), 0);
    section.widget->setArrowVisible(true);
    section.widget->click();
    EXPECT_EQ(clicked.count(), 1);
}

} // namespace
