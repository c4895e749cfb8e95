// ResultsHistoryItemWidget: one or two lines, weight, colours from its
// properties.
#include "Widgets/ResultsHistoryItemWidget.h"
#include "Widgets/SelectableScrollWidget.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QLabel>

#include <ostream>

namespace {

using namespace widgettest;

QLabel* labelOf(QWidget* row, const char* name)
{
    return row->findChild<QLabel*>(QString::fromLatin1(name));
}

struct LinesCase {
    const char* minor;
    bool minorShown;
    Qt::Alignment majorAlignment;
};

void PrintTo(const LinesCase& c, std::ostream* os)
{
    *os << (c.minorShown ? "two_lines" : "one_line");
}

class HistoryLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(HistoryLines, MinorTextDecidesTheLines)
{
    ResultsHistoryItemWidget row("2026-12-17 02:30", QString::fromLatin1(GetParam().minor));
    row.resize(410, 44);
    settle(&row);
    QLabel* major = labelOf(&row, "majorLabel");
    QLabel* minor = labelOf(&row, "minorLabel");
    EXPECT_EQ(minor->isVisible(), GetParam().minorShown);
    EXPECT_EQ(major->alignment(), GetParam().majorAlignment);
    EXPECT_EQ(major->text().toStdString(), "2026-12-17 02:30");
    if (!GetParam().minorShown) {
        // One line, in the row's vertical middle.
        EXPECT_NEAR(major->mapTo(&row, major->rect().center()).y(), row.height() / 2, 2);
    } else {
        EXPECT_LT(major->geometry().top(), minor->geometry().top());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryLines,
                         ::testing::Values(LinesCase{"", false, Qt::AlignVCenter},
                                           LinesCase{"CPU <b>x</b>", true, Qt::AlignLeft | Qt::AlignBottom}));

TEST(HistoryItem, LinesShowDataAsTyped)
{
    ResultsHistoryItemWidget row("<i>a</i>", "dev <b>1</b>");
    EXPECT_EQ(labelOf(&row, "majorLabel")->textFormat(), Qt::PlainText);
    EXPECT_EQ(labelOf(&row, "minorLabel")->textFormat(), Qt::PlainText);
    EXPECT_EQ(labelOf(&row, "minorLabel")->text().toStdString(), "dev <b>1</b>");
}

TEST(HistoryItem, BoldThenNormalLeavesNormalWeightAt14Pixels)
{
    ResultsHistoryItemWidget row("major", "");
    settle(&row);
    QLabel* major = labelOf(&row, "majorLabel");
    row.setBold(true);
    EXPECT_TRUE(major->font().bold());
    row.setBold(false);
    EXPECT_FALSE(major->font().bold());
    EXPECT_EQ(major->font().pixelSize(), 14);
}

TEST(HistoryItem, SelectionColoursComeFromTheProperties)
{
    SelectableScrollWidget list;
    list.resize(410, 200);
    auto* first = new ResultsHistoryItemWidget("first", "cfg");
    auto* second = new ResultsHistoryItemWidget("second", "");
    list.addWidget(first);
    list.addWidget(second);
    settle(&list);
    QWidget* firstContainer = first->findChild<QWidget*>("containerWidget");
    QWidget* secondContainer = second->findChild<QWidget*>("containerWidget");
    const QPoint corner(3, 3);

    list.setCurrentRow(0);
    EXPECT_EQ(shownColour(&list, firstContainer, corner), 0xf5fceeu);
    EXPECT_EQ(shownColour(&list, secondContainer, corner), 0xffffffu);

    second->setProperty("selectColor", "#102030");
    click(&list, centreIn(&list, second));
    EXPECT_EQ(shownColour(&list, secondContainer, corner), 0x102030u);
    EXPECT_EQ(shownColour(&list, firstContainer, corner), 0xffffffu);

    // The arrow never shows.
    EXPECT_FALSE(labelOf(first, "arrowLabel")->isVisible());
    EXPECT_FALSE(labelOf(second, "arrowLabel")->isVisible());
}

} // namespace
