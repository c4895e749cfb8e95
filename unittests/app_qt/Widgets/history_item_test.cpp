// ResultsHistoryItemWidget: one or two lines, weight, colours from its
// properties.
#include "Widgets/ResultsHistoryDelegate.h"
#include "Widgets/ResultsHistoryItemWidget.h"
#include "Widgets/SelectableScrollWidget.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QStandardItemModel>

#include <ostream>
#include <string>

namespace {

using namespace widgettest;

// Checks a history row in three settings: alone, inside a selectable list, and as a picture to
// compare with what the list view's delegate paints. The tests on single rows cover the number of
// lines, the plain text and the weight of the font. The list test reads pixel colours after
// selecting rows by code and by click. The delegate test builds a matching row for each item of
// the model and compares height and image, so a change to the row's look must be made in the
// delegate as well.
QLabel* labelOf(QWidget* row, const char* name)
{
    return row->findChild<QLabel*>(QString::fromLatin1(name));
}

// The minor text and the layout it should lead to; an empty text means a single line.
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
    // Alignment tells the two layouts apart: centred when alone, at the bottom when a minor line
    // follows beneath.
    EXPECT_EQ(major->alignment(), GetParam().majorAlignment);
    EXPECT_EQ(major->text().toStdString(), "2026-12-17 02:30");
    if (!GetParam().minorShown) {
        // One line, in the row's vertical middle.
        EXPECT_NEAR(major->mapTo(&row, major->rect().center()).y(), row.height() / 2, 2);
    } else {
        EXPECT_LT(major->geometry().top(), minor->geometry().top());
    }
}

// The tags in the second text are data and count as an ordinary minor line.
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
    // Going to bold and back must keep the pixel size; a font rebuilt from defaults would lose it.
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
    // A point near the container's corner, to read its background and not its text.
    const QPoint corner(3, 3);

    list.setCurrentRow(0);
    EXPECT_EQ(shownColour(&list, firstContainer, corner), 0xf5fceeu);
    EXPECT_EQ(shownColour(&list, secondContainer, corner), 0xffffffu);

    // Set before the row is selected, so the click must pick up the new colour. Only this row has
    // it; the first row showed the default selection colour above.
    second->setProperty("selectColor", "#102030");
    click(&list, centreIn(&list, second));
    EXPECT_EQ(shownColour(&list, secondContainer, corner), 0x102030u);
    // Selecting the second row must also give the first its unselected white back.
    EXPECT_EQ(shownColour(&list, firstContainer, corner), 0xffffffu);

    // The arrow never shows.
    EXPECT_FALSE(labelOf(first, "arrowLabel")->isVisible());
    EXPECT_FALSE(labelOf(second, "arrowLabel")->isVisible());
}

// A history list view draws its rows through the delegate exactly as the
// rows themselves look, selected and not, with one line and with two, and
// makes each as high as the row would be at the view's width (and the
// overhang that runs under the view's edge).
TEST(HistoryDelegate, DrawsRowsAsHistoryRowsLook)
{
    struct Row {
        const char* major;
        const char* minor;
    };
    // Short and long texts, with and without a minor line, so that the narrow widths below can
    // make rows wrap to different heights.
    const Row rows[] = {
        {"Best results", ""},
        {"Tuesday, 14 November 2023 22:13:20 UTC", "GPU"},
        {"Wednesday, 15 November 2023 01:13:20 UTC", ""},
        {"Thursday, 16 November 2023 10:00:00 UTC", "pthread-AMD Ryzen 7 PRO 4750U with Radeon"}};
    // Outlives each view made in the loop; a view does not own its model.
    QStandardItemModel model;
    for (const Row& row : rows) {
        auto* item = new QStandardItem(QString::fromLatin1(row.major));
        item->setData(QString::fromLatin1(row.minor), ResultsHistoryDelegate::MinorRole);
        model.appendRow(item);
    }
    struct Case {
        int width;
        int overhang;
    };
    // One wide view, one narrow view, and the narrow one again with one pixel of overhang.
    for (const Case& c : {Case{410, 0}, Case{260, 0}, Case{260, 1}}) {
        const int width = c.width;
        SCOPED_TRACE(std::to_string(width) + " + " + std::to_string(c.overhang));
        QListView view;
        view.setFrameShape(QFrame::NoFrame);
        view.setWordWrap(true);
        view.setResizeMode(QListView::Adjust);
        // The view is the delegate's parent and deletes it; setItemDelegate alone takes no
        // ownership.
        view.setItemDelegate(new ResultsHistoryDelegate(&view, c.overhang));
        view.setModel(&model);
        view.resize(width, 400);
        settle(&view);
        // Selects row 1 only, matching the one row that is given select() in the loop below.
        view.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect);
        // Lays the items out again before visualRect is asked for their places.
        view.doItemsLayout();
        settle(&view);
        for (int r = 0; r < model.rowCount(); ++r) {
            SCOPED_TRACE(r);
            const QRect rect = view.visualRect(model.index(r, 0));
            ResultsHistoryItemWidget row(QString::fromLatin1(rows[r].major),
                                         QString::fromLatin1(rows[r].minor));
            // The delegate draws its major lines bold, so the row to compare with must be bold
            // too.
            row.setBold(true);
            if (r == 1)
                row.select();
            else
                row.deselect();
            // This row is never shown, so its style and fonts have to be applied by hand before
            // its height is measured.
            row.ensurePolished();
            // A row is at least 44 pixels high. The overhang counts towards the width: an item 260
            // wide with an overhang of 1 is measured as a row of 261.
            EXPECT_EQ(rect.height(), std::max(44, row.heightForWidth(rect.width() + c.overhang)));
            row.resize(rect.width() + c.overhang, rect.height());
            // Both images are converted to one format, because images of different formats do not
            // compare equal.
            const QImage drawn = view.viewport()->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
            // Grabs only the item's size from the row's left edge, which cuts off the overhang
            // that the view does not show.
            const QImage own =
                row.grab(QRect(QPoint(), rect.size())).toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_TRUE(drawn == own) << "the row is drawn otherwise than it looks";
        }
    }
}

} // namespace
