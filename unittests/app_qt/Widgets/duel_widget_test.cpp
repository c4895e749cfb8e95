// DuelWidget: score texts of both sides and the lead indicator.
#include "Widgets/DuelWidget.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

namespace {

using namespace widgettest;

// Builds a comparison row from two scores and two frame rates and checks the texts, pictures and
// hidden parts that result. Each test calls make(), which replaces the row, and then reads its
// labels by object name. The lead tests run one body over a table of score pairs, while the others
// check number formatting, missing values and the icon lookup. A label pointer is good only until
// the next make(), which deletes the row it belongs to.
class DuelRow : public ::testing::Test {
protected:
    void SetUp() override { useLanguage("dw", {{"Results_NA", "k.A."}, {"cl_fft", "Ozean"}}); }

    DuelWidget* make(double yourScore, double yourFps, double otherScore, double otherFps,
                     const QString& icon = QString())
    {
        // Created without a parent, so the unique_ptr is the sole owner; reset() deletes the row
        // of an earlier call.
        row.reset(DuelWidget::create("cl_fft", icon, yourScore, yourFps, otherScore, otherFps, "Frames/s",
                                     nullptr));
        row->resize(528, 118);
        // Settled after the resize, so the labels are read from a row that has its final size.
        settle(row.get());
        return row.get();
    }
    QLabel* label(const char* name) { return row->findChild<QLabel*>(QString::fromLatin1(name)); }

    std::unique_ptr<DuelWidget> row;
};

// One score pair with the picture and text expected on each side; an empty text means an arrow
// without a number.
struct LeadCase {
    const char* name;
    double your;
    double other;
    const char* leftPicture; // nullptr: both arrows hidden
    const char* leftText;
    const char* rightPicture;
    const char* rightText;
};

void PrintTo(const LeadCase& c, std::ostream* os)
{
    *os << c.name;
}

class DuelLead : public DuelRow, public ::testing::WithParamInterface<LeadCase> {};

TEST_P(DuelLead, ArrowsShowWhoLeadsAndByHowMuch)
{
    const LeadCase& c = GetParam();
    // Both frame rates are -1, so only the scores vary between the cases.
    make(c.your, -1, c.other, -1);
    QLabel* left = label("indicatorLabelLeft");
    QLabel* right = label("indicatorLabelRight");
    if (!c.leftPicture) {
        EXPECT_TRUE(left->isHidden());
        EXPECT_TRUE(right->isHidden());
        // With the arrows hidden, their texts and pictures are not checked; the table's empty
        // texts are mere fillers in these cases.
        return;
    }
    EXPECT_FALSE(left->isHidden());
    EXPECT_FALSE(right->isHidden());
    EXPECT_EQ(left->text(), c.leftText);
    EXPECT_EQ(right->text(), c.rightText);
    // The leading ":/" and the closing parenthesis pin the whole file name, so a picture whose
    // name merely contains the expected one does not pass.
    EXPECT_TRUE(left->styleSheet().contains(QStringLiteral(":/%1)").arg(c.leftPicture)))
        << left->styleSheet().toStdString();
    EXPECT_TRUE(right->styleSheet().contains(QStringLiteral(":/%1)").arg(c.rightPicture)))
        << right->styleSheet().toStdString();
}

// The cases fix the limits. 1040 to 1000 is a lead of 4% and counts as even, with blue arrows on
// both sides; 1050 to 1000 is 5% and already shows "5.00%". From twice the score on, a factor
// replaces the percentage: 1200 to 1000 reads "20.00%", 2000 to 1000 reads "x2.00". The trailing
// lambda turns each name into the test's name, so names must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Scores, DuelLead,
    ::testing::Values(
        LeadCase{"evenAhead", 1040, 1000, "duel_blue_arrow_left.png", "", "duel_blue_arrow_right.png", ""},
        LeadCase{"evenBehind", 1000, 1040, "duel_blue_arrow_left.png", "", "duel_blue_arrow_right.png", ""},
        LeadCase{"yourLead", 1200, 1000, "duel_green_arrow.png", "20.00%", "duel_arrow_blank.png", ""},
        LeadCase{"otherLead", 1000, 1200, "duel_arrow_blank.png", "", "duel_red_arrow.png", "20.00%"},
        LeadCase{"fivePercent", 1050, 1000, "duel_green_arrow.png", "5.00%", "duel_arrow_blank.png", ""},
        LeadCase{"yourFactor", 2500, 1000, "duel_green_arrow.png", "x2.50", "duel_arrow_blank.png", ""},
        LeadCase{"otherFactor", 1000, 2000, "duel_arrow_blank.png", "", "duel_red_arrow.png", "x2.00"},
        LeadCase{"yourMissing", -1, 1000, nullptr, "", nullptr, ""},
        LeadCase{"otherMissing", 1000, -1, nullptr, "", nullptr, ""},
        // No ratio of a score that is not above 0.
        LeadCase{"yourZero", 0, 1000, nullptr, "", nullptr, ""},
        LeadCase{"otherNegative", 1000, -7, nullptr, "", nullptr, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DuelRow, ScoreTexts)
{
    // 1234.9 rounds to the whole number 1235, and 59.96 rounds to one decimal as 60.0. A frame
    // rate of 0 hides its label just as a negative one does.
    make(1234.9, 59.96, 2098, 0);
    EXPECT_EQ(label("yourScoreLabel")->text(), "1235");
    EXPECT_EQ(label("yourFpsLabel")->text(), "(60.0 FPS)");
    EXPECT_FALSE(label("yourFpsLabel")->isHidden());
    EXPECT_EQ(label("otherScoreLabel")->text(), "2098");
    EXPECT_TRUE(label("otherFpsLabel")->isHidden());
    EXPECT_EQ(label("yourMetricLabel")->text(), "Frames/s");
    EXPECT_EQ(label("testNameLabel")->text(), "Ozean");
}

// Scores that differ below their whole part read apart on both sides, and
// the lead beside them keeps its own rule.
TEST_F(DuelRow, ScoresBelowTheirWholePartReadApart)
{
    struct Case {
        double your;
        double other;
        const char* yourText;
        const char* otherText;
        const char* leftLead;
        const char* rightLead;
    };
    // Scores below 100 show three significant digits, larger ones are whole numbers, and even 1e15
    // is written without an exponent. The lead comes from the scores, not from their texts: 1234.5
    // / 150.25 is 8.216 and reads "x8.22", while the shown 1235 / 150 would give "x8.23". 9.87 /
    // 9.12 is 1.0822, so the right side reads "8.22%"; 22.5 to 22.1 is under 2% and gets no
    // number.
    const Case cases[] = {{0.89, 0.23, "0.890", "0.230", "x3.87", ""},
                          {22.5, 22.1, "22.5", "22.1", "", ""},
                          {9.12, 9.87, "9.12", "9.87", "", "8.22%"},
                          {0.0123, 0.0456, "0.0123", "0.0456", "", "x3.71"},
                          {99.96, 100.04, "100", "100", "", ""},
                          {1234.5, 150.25, "1235", "150", "x8.22", ""},
                          {1e15 + 0.25, 3e12, "1000000000000000", "3000000000000", "x333.33", ""}};
    for (const Case& c : cases) {
        // A new row for each pair, so no text can be left over from the case before.
        make(c.your, -1, c.other, -1);
        EXPECT_EQ(label("yourScoreLabel")->text(), c.yourText) << c.your;
        EXPECT_EQ(label("otherScoreLabel")->text(), c.otherText) << c.other;
        EXPECT_EQ(label("indicatorLabelLeft")->text(), c.leftLead) << c.your;
        EXPECT_EQ(label("indicatorLabelRight")->text(), c.rightLead) << c.other;
    }
}

TEST_F(DuelRow, MissingAndZeroScores)
{
    // A negative score hides its unit and frame rate on that side only; the other side keeps all
    // its texts.
    make(-1, -1, 1000, 30);
    EXPECT_EQ(label("yourScoreLabel")->text(), "k.A.");
    EXPECT_TRUE(label("yourMetricLabel")->isHidden());
    EXPECT_TRUE(label("yourFpsLabel")->isHidden());
    EXPECT_EQ(label("otherScoreLabel")->text(), "1000");
    EXPECT_FALSE(label("otherMetricLabel")->isHidden());
    EXPECT_EQ(label("otherFpsLabel")->text(), "(30.0 FPS)");

    // 0 reads "N/A" with the unit beside it.
    make(0, -1, 1000, -1);
    EXPECT_EQ(label("yourScoreLabel")->text(), "k.A.");
    EXPECT_FALSE(label("yourMetricLabel")->isHidden());
}

TEST_F(DuelRow, IconPathWithoutSuffixFindsThePicture)
{
    QTemporaryDir dir;
    QImage icon(32, 32, QImage::Format_RGB32);
    icon.fill(Qt::blue);
    // The file has the suffix .png, but the path given to the row below has none, so the widget
    // must complete the name itself.
    ASSERT_TRUE(icon.save(dir.filePath("cl_fft.png")));
    make(1, -1, 1, -1, dir.filePath("cl_fft"));
    // The by-value overload returns a null pixmap when the label has none, so isNull() can be
    // called in both cases.
    EXPECT_FALSE(label("testIconLabel")->pixmap(Qt::ReturnByValue).isNull());

    // A path without a picture still gives a complete row, only with an empty icon label.
    make(1, -1, 1, -1, dir.filePath("missing"));
    EXPECT_TRUE(label("testIconLabel")->pixmap(Qt::ReturnByValue).isNull());
}

} // namespace
