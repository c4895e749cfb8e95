// PushButton drawn from the pictures of its own style sheet, offscreen.
#include "Widgets/PushButton.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QEvent>
#include <QFontMetrics>
#include <QSignalSpy>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace widgettest;

// Gives the three states one picture each, all from the resource root. The caption colour and font
// stand in the base block alone, so a search for them must look there. Every selector names
// startButton, so the sheet fits a button with that object name.
QString buttonSheet(const QString& normal, const QString& hover, const QString& pressed,
                    const QString& colour)
{
    return QStringLiteral(
               "QPushButton#startButton { color: %4; font-weight: normal; font-size: 28px; "
               "border-image: url(:/%1) 0 0 0 0 stretch stretch; }\n"
               "QPushButton#startButton:hover { border-image: url(:/%2) 0 0 0 0 stretch stretch; }\n"
               "QPushButton#startButton:pressed { border-image: url(:/%3) 0 0 0 0 stretch stretch; }")
        .arg(normal, hover, pressed, colour);
}

class ImageButton : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The id selectors of the sheet match this name; under another name the button would get
        // none of the pictures.
        button.setObjectName(QStringLiteral("startButton"));
        button.setStyleSheet(buttonSheet("start.png", "start_hover.png", "start_pressed.png", "#000"));
        button.resize(166, 166);
        button.move(300, 200);
        settle(&button);
    }

    // Delivers the event synchronously, so the button's state has changed when this returns. The
    // event can live on the stack because sendEvent() does not take ownership. No real cursor
    // movement is involved.
    void send(QEvent::Type type)
    {
        QEvent event(type);
        QApplication::sendEvent(&button, &event);
    }

    // The picture the button paints in its present state.
    QString shown() { return button.shownPicture(); }

    PushButton button;
};

enum class Step { Enter, Leave, Press, Release };

// Steps are applied in order to a fresh button, and the picture is compared once, after the last
// of them.
struct PictureCase {
    const char* name;
    std::vector<Step> steps;
    const char* picture;
};

// Keeps failure messages to the case name instead of a byte dump of the struct.
void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

// ImageButton derives from plain Test so that the TEST_F cases can share it; WithParamInterface
// adds the parameter that TEST_P needs.
class PictureByFlags : public ImageButton, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureByFlags, ShowsThePictureOfTheFlags)
{
    // Press and release both happen inside the button, so leaving it is expressed by the Leave
    // step alone.
    const QPoint middle = button.rect().center();
    for (Step step : GetParam().steps) {
        switch (step) {
        case Step::Enter:
            send(QEvent::Enter);
            break;
        case Step::Leave:
            send(QEvent::Leave);
            break;
        case Step::Press:
            QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, middle);
            break;
        case Step::Release:
            QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, middle);
            break;
        }
    }
    EXPECT_EQ(shown(), QStringLiteral(":/") + QString::fromLatin1(GetParam().picture));
}

// Leave clears the hover and the pressed state together. After Enter, Press, Leave the normal
// picture returns, and a further Enter gives the hover picture, not the pressed one, although the
// mouse button was never released. Release inside the button falls back to hover.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureByFlags,
    ::testing::Values(PictureCase{"untouched", {}, "start.png"},
                      PictureCase{"hovered", {Step::Enter}, "start_hover.png"},
                      PictureCase{"hovered_and_left", {Step::Enter, Step::Leave}, "start.png"},
                      PictureCase{"pressed", {Step::Enter, Step::Press}, "start_pressed.png"},
                      PictureCase{"released", {Step::Enter, Step::Press, Step::Release}, "start_hover.png"},
                      PictureCase{"left_while_pressed", {Step::Enter, Step::Press, Step::Leave}, "start.png"},
                      PictureCase{"back_without_a_new_press",
                                  {Step::Enter, Step::Press, Step::Leave, Step::Enter},
                                  "start_hover.png"}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// Pixels of exactly the colour inside the button, as a bounding rectangle.
QRect extentOf(const QImage& image, QRgb colour)
{
    // Starts as a null rectangle, which the first match replaces and later ones enlarge. Without a
    // match it stays null, so isValid() answers whether the colour occurs at all. The mask drops
    // alpha, and the comparison is exact, so blended edge pixels of glyphs do not count.
    QRect extent;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == colour)
                extent |= QRect(x, y, 1, 1);
    return extent;
}

TEST_F(ImageButton, ANewStyleSheetTakesEffectAtTheNextPaint)
{
    // The colour is recognised by the pixels of the caption, so there has to be one.
    button.setText(QStringLiteral("HI"));
    button.setStyleSheet(buttonSheet("start.png", "start_hover.png", "start_pressed.png", "#ff0000"));
    EXPECT_TRUE(extentOf(button.grab().toImage(), 0xff0000).isValid());

    // Changes pictures and caption colour at once: blue must appear and red must vanish, which a
    // button still using values of the former sheet would fail.
    button.setStyleSheet(buttonSheet("select.png", "select_hover.png", "select_pressed.png", "#0000ff"));
    const QImage image = button.grab().toImage();
    EXPECT_EQ(shown(), ":/select.png");
    EXPECT_TRUE(extentOf(image, 0x0000ff).isValid());
    EXPECT_FALSE(extentOf(image, 0xff0000).isValid());

    // The hover block of the new sheet is used too, not just its base block.
    send(QEvent::Enter);
    EXPECT_EQ(shown(), ":/select_hover.png");
}

TEST_F(ImageButton, ADisabledButtonShowsItsDisabledPictureAndCaption)
{
    button.setText(QStringLiteral("HI"));
    const QString sheet = buttonSheet("start.png", "start_hover.png", "start_pressed.png", "#ff0000");
    // The disabled block has its own picture and its own colour. Blue without red shows that the
    // caption follows that block as well, not the picture alone.
    button.setStyleSheet(
        sheet + QStringLiteral("\nQPushButton#startButton:disabled { color: #0000ff; "
                               "border-image: url(:/start_disabled.png) 0 0 0 0 stretch stretch; }"));
    button.setEnabled(false);
    EXPECT_EQ(shown(), ":/start_disabled.png");
    const QImage image = button.grab().toImage();
    EXPECT_TRUE(extentOf(image, 0x0000ff).isValid());
    EXPECT_FALSE(extentOf(image, 0xff0000).isValid());

    // Same sheet, enabled again: the picture must come back from the state change alone.
    button.setEnabled(true);
    EXPECT_EQ(shown(), ":/start.png");
    // Without a disabled block a disabled button keeps the normal picture.
    button.setStyleSheet(sheet);
    button.setEnabled(false);
    EXPECT_EQ(shown(), ":/start.png");
}

TEST_F(ImageButton, ALongCaptionWrapsCentredAsABlock)
{
    button.setStyleSheet(buttonSheet("start.png", "start_hover.png", "start_pressed.png", "#ff0000"));
    button.setText(QStringLiteral("Start all tests of the whole list now"));
    const QImage image = button.grab().toImage();
    // grab() returns device pixels while font metrics are in logical ones. Sizes are divided by
    // this ratio, and tolerances multiplied by it, to compare like with like.
    const qreal ratio = image.devicePixelRatio();
    const QRect extent = extentOf(image, 0xff0000);
    ASSERT_TRUE(extent.isValid());

    const int lineHeight = QFontMetrics(button.font()).height();
    // A single line stays within about one line height, so more than one and a half means that the
    // caption wrapped.
    EXPECT_GT(extent.height() / ratio, 1.5 * lineHeight); // more than one line
    EXPECT_LE(extent.width(), image.width());
    // Centred both ways, within a few pixels of glyph bearings.
    EXPECT_NEAR(extent.left(), image.width() - 1 - extent.right(), 12 * ratio);
    // right() and bottom() are the last pixel inside the rectangle, hence the extra 1: in a height
    // of 166 a bottom of 150 leaves 15 free rows. The vertical tolerance is a whole line, since
    // the inked area leaves out the unused space above and below the letters.
    EXPECT_NEAR(extent.top(), image.height() - 1 - extent.bottom(), lineHeight * ratio);
}

TEST_F(ImageButton, ClickingStaysThePushButtons)
{
    QSignalSpy clicked(&button, &QPushButton::clicked);
    // No position is given, so QTest clicks the centre of the button.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(StyleSheetPiece, TextBetweenTheMarkersUntrimmed)
{
    const QString sheet = buttonSheet("start.png", "start_hover.png", "start_pressed.png", "#000");
    // An empty state name selects the base block. The end marker is not part of the result.
    EXPECT_EQ(PushButton::styleSheetPiece(sheet, {}, "color: ", ";").toStdString(), "#000");
    // With "px" as the end marker the bare number remains, ready to be converted.
    EXPECT_EQ(PushButton::styleSheetPiece(sheet, {}, "font-size: ", "px").toStdString(), "28");
    // The same markers occur in all three blocks, so the state name alone decides which picture is
    // found.
    EXPECT_EQ(PushButton::styleSheetPiece(sheet, "hover", "border-image: url(", ")").toStdString(),
              ":/start_hover.png");
    EXPECT_EQ(PushButton::styleSheetPiece(sheet, "pressed", "border-image: url(", ")").toStdString(),
              ":/start_pressed.png");
}

} // namespace
