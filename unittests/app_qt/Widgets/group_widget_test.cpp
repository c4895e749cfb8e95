// GroupWidget: pictures, translated texts and the click on the row.
#include "Widgets/GroupWidget.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QStringList>

#include <memory>

namespace {

using namespace widgettest;

// Clicks on a group row and checks the order of its signals, its check picture and which parts
// show. make() builds a row and connects both signals to one string list, so a test can compare
// whole sequences such as "toggled:0 clicked". The tests send presses and releases separately
// where the moment of the click matters, and read the check state both from the row and from its
// picture.
class GroupRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        useLanguage("gr", {{"group_vision", "Sehen"}, {"Onscreen", "Sichtbar"}, {"Offscreen", "Unsichtbar"}});
    }

    // A shown row of the given parts, recording its signals in order.
    void make(bool captions, bool check)
    {
        // Replaces any earlier row, but leaves the recorded events alone; a test that calls make()
        // twice goes on with the same list.
        row.reset(GroupWidget::create("group_vision", nullptr, captions, check));
        row->resize(763, 35);
        settle(row.get());
        // Connected after the row has settled, so signals sent while it is built are not recorded.
        // The state is stored as 0 or 1.
        QObject::connect(row.get(), &GroupWidget::toggled,
                         [this](bool checked) { events << QStringLiteral("toggled:%1").arg(int(checked)); });
        QObject::connect(row.get(), &GroupWidget::clicked, [this] { events << QStringLiteral("clicked"); });
    }

    template <typename T = QWidget> T* part(const char* name)
    {
        return row->findChild<T*>(QString::fromLatin1(name));
    }
    QString checkPicture() { return givenPicture(part("checkLabel")); }

    std::unique_ptr<GroupWidget> row;
    QStringList events;
};

TEST_F(GroupRow, ANewRowIsCheckedWithTranslatedTexts)
{
    make(true, true);
    EXPECT_TRUE(row->isChecked());
    EXPECT_EQ(checkPicture(), pictureName("group_checkbox_check"));
    EXPECT_EQ(part<QLabel>("groupLabel")->text().toStdString(), "Sehen");
    EXPECT_EQ(part<QLabel>("onscreenLabel")->text().toStdString(), "Sichtbar");
    EXPECT_EQ(part<QLabel>("offscreenLabel")->text().toStdString(), "Unsichtbar");
}

TEST_F(GroupRow, ReleaseAnywhereCompletesTheClick)
{
    make(true, true);
    const QPoint onName = centreIn(row.get(), part("groupLabel"));
    QWidget* grabber = press(row.get(), onName);
    // The point lies outside the 763 x 35 row. The release still goes to the widget that took the
    // press, the way Qt delivers it while a button is held.
    release(grabber, row.get(), QPoint(-40, 200)); // moved off the row
    // The order matters: toggled comes before clicked, so a listener of clicked finds the new
    // state.
    EXPECT_EQ(events.join(' ').toStdString(), "toggled:0 clicked");
    EXPECT_FALSE(row->isChecked());
    EXPECT_EQ(checkPicture(), pictureName("group_checkbox_uncheck"));
}

TEST_F(GroupRow, RightButtonNeitherClicksNorDisturbsALeftPress)
{
    make(true, true);
    const QPoint onName = centreIn(row.get(), part("groupLabel"));
    click(row.get(), onName, Qt::RightButton);
    EXPECT_TRUE(events.isEmpty());

    QWidget* grabber = press(row.get(), onName);
    // A full right click between the left press and its release must neither finish nor cancel the
    // pending left click.
    click(row.get(), onName, Qt::RightButton);
    EXPECT_TRUE(events.isEmpty());
    release(grabber, row.get(), onName);
    EXPECT_EQ(events.join(' ').toStdString(), "toggled:0 clicked");
}

// Without the check part a click leaves the state alone: the row stays checked and only clicked is
// sent.
TEST_F(GroupRow, HiddenCheckOnlyClicks)
{
    make(true, false);
    click(row.get(), centreIn(row.get(), part("groupLabel")));
    EXPECT_EQ(events.join(' ').toStdString(), "clicked");
    EXPECT_TRUE(row->isChecked());
}

TEST_F(GroupRow, SetCheckedShowsThePictureSilently)
{
    make(true, true);
    // Goes through both states, as a new row is already checked and setting true alone would
    // change nothing.
    row->setChecked(false);
    EXPECT_EQ(checkPicture(), pictureName("group_checkbox_uncheck"));
    row->setChecked(true);
    EXPECT_EQ(checkPicture(), pictureName("group_checkbox_check"));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(GroupRow, APartlyCheckedGroupShowsTheMixedPictureAndAClickChecksIt)
{
    make(true, true);
    row->setCheckState(Qt::PartiallyChecked);
    // isChecked() is true only for the full state, so a partly checked group counts as not
    // checked.
    EXPECT_FALSE(row->isChecked());
    EXPECT_EQ(checkPicture(), pictureName("group_checkbox_mixed"));
    EXPECT_TRUE(events.isEmpty());

    // A click leads from partly checked to checked, not to unchecked, hence "toggled:1".
    click(row.get(), centreIn(row.get(), part("checkLabel")));
    EXPECT_EQ(events.join(' ').toStdString(), "toggled:1 clicked");
    EXPECT_TRUE(row->isChecked());
    EXPECT_EQ(checkPicture(), pictureName("group_checkbox_check"));
}

TEST_F(GroupRow, HiddenCaptionsHideTheLineBeforeThem)
{
    make(false, true);
    EXPECT_FALSE(part("onOffscreenWidget")->isVisible());
    EXPECT_FALSE(part("verticalLine0")->isVisible());
    // The name part takes the whole width (less the right margin).
    EXPECT_GE(part("widget")->width(), row->width() - 1);

    make(true, true);
    EXPECT_TRUE(part("verticalLine0")->isVisible());
    // With captions shown, the name part and the captions share the width equally, give or take
    // two pixels of rounding.
    EXPECT_NEAR(part("widget")->width(), part("onOffscreenWidget")->width(), 2);
}

} // namespace
