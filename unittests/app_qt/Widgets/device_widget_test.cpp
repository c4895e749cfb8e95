// DeviceWidget: pictures by type, the check part's clicks, availability.
#include "Widgets/DeviceWidget.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>

#include <memory>
#include <ostream>

namespace {

using namespace widgettest;

// Drives one device row with simulated mouse clicks and checks its type picture, its radio button
// and how it looks when unavailable. SetUp installs a small language, sizes and settles the row,
// and attaches the signal spy last. The tests look up child widgets by object name, turn them into
// points of the row for the clicks, and then compare the spy's count, the children's states and
// single pixel colours. A second fixture reuses the same setup for a table of type strings.
class DeviceRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The translation differs from its key, so the comment test can tell a translated text
        // from the bare key.
        useLanguage("dv", {{"STATUS_OCL10", "Zu alt"}});
        row.resize(635, 54);
        settle(&row);
        // Created after the row has settled, so the count covers only what the test itself does.
        toggled = std::make_unique<QSignalSpy>(&row, &DeviceWidget::toggled);
    }

    template <typename T = QWidget> T* part(const char* name)
    {
        // findChild searches the whole tree below the row and returns null unless both the object
        // name and T match. The tests use the result at once, so the names here must follow the
        // widget's object names.
        return row.findChild<T*>(QString::fromLatin1(name));
    }
    QRadioButton* radio() { return part<QRadioButton>("radioButton"); }

    // A point of the check part clear of the radio button.
    QPoint emptyCheckPoint()
    {
        QWidget* check = part("checkWidget");
        // Four pixels in from the left edge at half height, mapped to the row because clicks are
        // given in the row's coordinates.
        return check->mapTo(&row, QPoint(4, check->height() / 2));
    }
    QPoint namePoint() { return centreIn(&row, part("deviceNameLabel")); }

    // Declared before the spy, so the spy is destroyed first, while the row it listens to still
    // exists.
    DeviceWidget row;
    std::unique_ptr<QSignalSpy> toggled;
};

struct TypeCase {
    const char* type;
    const char* picture; // without the ratio prefix; nullptr: none
};

// GoogleTest finds this by argument-dependent lookup and prints it for the parameter; the empty
// type gets a readable word.
void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << (*c.type ? c.type : "empty");
}

class DeviceType : public DeviceRow, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(DeviceType, PictureOfTheType)
{
    row.setConfigurationType(GetParam().type);
    const QString given = givenPicture(part("imageLabel"));
    if (GetParam().picture)
        EXPECT_EQ(given, pictureName(GetParam().picture));
    else
        EXPECT_EQ(given, QString()); // no picture: the white background
}

// Types match by exact case: "CPU" has a picture, "cpu" has none. The combined "CPU-iGPU" has a
// picture of its own, and an empty type shows none.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceType,
                         ::testing::Values(TypeCase{"ACC", "config_acc"}, TypeCase{"CPU", "config_cpu"},
                                           TypeCase{"dGPU", "config_dgpu"}, TypeCase{"iGPU", "config_igpu"},
                                           TypeCase{"mGPU", "config_mgpu"},
                                           TypeCase{"CPU-iGPU", "config_soc"}, TypeCase{"cpu", nullptr},
                                           TypeCase{"GPU", nullptr}, TypeCase{"", nullptr}));

// The picture before any type is "cpu", not the "config_cpu" that type "CPU" sets.
TEST_F(DeviceRow, CpuPictureBeforeAnyType)
{
    EXPECT_EQ(givenPicture(part("imageLabel")), pictureName("cpu"));
}

TEST_F(DeviceRow, ClickInTheEmptyCheckAreaChecksOnce)
{
    click(&row, emptyCheckPoint());
    ASSERT_EQ(toggled->count(), 1);
    // First emission, first argument: the new checked state.
    EXPECT_TRUE(toggled->at(0).at(0).toBool());
    EXPECT_TRUE(radio()->isChecked());
    EXPECT_EQ(shownColour(&row, part("checkWidget"), QPoint(4, 4)), 0xf5fceeu);

    // A click on a checked row neither unchecks it nor emits again, so the count stays at 1.
    click(&row, emptyCheckPoint());
    EXPECT_EQ(toggled->count(), 1);
    EXPECT_TRUE(radio()->isChecked());

    // On the radio button itself: the same.
    click(&row, centreIn(&row, radio()));
    EXPECT_EQ(toggled->count(), 1);
    EXPECT_TRUE(radio()->isChecked());
}

TEST_F(DeviceRow, SetCheckStyleFalseUnchecksSilently)
{
    click(&row, emptyCheckPoint());
    ASSERT_EQ(toggled->count(), 1);
    row.setCheckStyle(false);
    EXPECT_FALSE(radio()->isChecked());
    // Still the one emission of the click: unchecking from code emits nothing.
    EXPECT_EQ(toggled->count(), 1);
    EXPECT_EQ(shownColour(&row, part("checkWidget"), QPoint(4, 4)), 0xffffffu);
}

TEST_F(DeviceRow, PressAndReleaseInDifferentPartsDoNothing)
{
    QWidget* grabber = press(&row, namePoint());
    release(grabber, &row, emptyCheckPoint());
    grabber = press(&row, emptyCheckPoint());
    release(grabber, &row, namePoint());
    // Repeats the first pair after a press in the check part, so a press left armed by the second
    // pair would show here.
    grabber = press(&row, namePoint());
    release(grabber, &row, emptyCheckPoint());
    // Other buttons are ignored.
    click(&row, emptyCheckPoint(), Qt::RightButton);
    EXPECT_EQ(toggled->count(), 0);
    EXPECT_FALSE(radio()->isChecked());
}

TEST_F(DeviceRow, UnavailableShowsTheCommentOnGrey)
{
    row.setComment("STATUS_OCL10");
    row.setAvailable(false);
    QLabel* comment = part<QLabel>("commentLabel");
    EXPECT_FALSE(radio()->isVisible());
    EXPECT_TRUE(comment->isVisible());
    EXPECT_EQ(comment->text().toStdString(), "Zu alt");
    EXPECT_EQ(shownColour(&row, part("titleWidget"), QPoint(2, 2)), 0xeeeeeeu);

    // Turning availability back on must undo all three effects: radio button, comment and
    // background.
    row.setAvailable(true);
    EXPECT_TRUE(radio()->isVisible());
    EXPECT_FALSE(comment->isVisible());
    EXPECT_EQ(shownColour(&row, part("titleWidget"), QPoint(2, 2)), 0xffffffu);
}

TEST_F(DeviceRow, NameShowsAsTyped)
{
    row.setName("Device <b>2</b> & co");
    QLabel* name = part<QLabel>("deviceNameLabel");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text().toStdString(), "Device <b>2</b> & co");
}

} // namespace
