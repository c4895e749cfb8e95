// InfoDetailWidget: texts as given, wrapping of the value, and the column
// shares, on shown rows.
#include "Widgets/InfoDetailWidget.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QLabel>

#include <memory>

namespace {

using namespace widgettest;

// Checks a key and value row as it is laid out on screen: its texts, its wrapping and the widths
// of its two columns. shownRow() creates, sizes and settles a row, and the tests then measure its
// labels, found by object name. Because the checks read real geometry, a row must be settled again
// after a change to its layout.
QLabel* label(QWidget* row, const char* name)
{
    return row->findChild<QLabel*>(QString::fromLatin1(name));
}

std::unique_ptr<InfoDetailWidget> shownRow(const QString& key, const QString& value, int width = 548)
{
    // Created without a parent, so the returned pointer is the only owner.
    std::unique_ptr<InfoDetailWidget> row(InfoDetailWidget::create(key, value, nullptr));
    row->resize(width, 38);
    settle(row.get());
    return row;
}

TEST(InfoDetailWidget, ShowsKeyAndValueExactlyAsGiven)
{
    // Both strings used below have a translation here, so a row that translated its texts would
    // show "Information" or "nicht da" and fail.
    useLanguage("dw", {{"TabInfo", "Information"}, {"N/A", "nicht da"}});
    const auto row = shownRow("TabInfo", "");
    EXPECT_EQ(label(row.get(), "keyLabel")->text(), "TabInfo");
    EXPECT_EQ(label(row.get(), "valueLabel")->text(), "");

    row->setKey("<b>CL_DEVICE_NAME</b>");
    row->setValue("N/A");
    EXPECT_EQ(label(row.get(), "keyLabel")->text(), "<b>CL_DEVICE_NAME</b>");
    EXPECT_EQ(label(row.get(), "valueLabel")->text(), "N/A");
    EXPECT_EQ(label(row.get(), "keyLabel")->textFormat(), Qt::PlainText);
    EXPECT_EQ(label(row.get(), "valueLabel")->textFormat(), Qt::PlainText);
}

TEST(InfoDetailWidget, LongValueWrapsLongKeyDoesNot)
{
    // Twenty-four words with spaces between them, far too long for one line of a row 500 pixels
    // wide.
    const QString words = QStringLiteral("cl_khr_fp64 cl_khr_int64_base_atomics ").repeated(12);
    const auto value = shownRow("extensions", words, 500);
    QLabel* valueLabel = label(value.get(), "valueLabel");
    EXPECT_TRUE(valueLabel->wordWrap());
    // It keeps inside its column and needs several lines there.
    EXPECT_LE(valueLabel->mapTo(value.get(), valueLabel->rect().topRight()).x(), value->width());
    EXPECT_GT(valueLabel->heightForWidth(valueLabel->width()), 3 * valueLabel->fontMetrics().height());

    const QString name = QStringLiteral("CL_DEVICE_PREFERRED_VECTOR_WIDTH_");
    // A key of 66 characters joined by underscores, in a row wide enough to leave the value its
    // column.
    const auto key = shownRow(name.repeated(2), "4", 1000);
    QLabel* keyLabel = label(key.get(), "keyLabel");
    EXPECT_FALSE(keyLabel->wordWrap());
    // Even a quarter of its width keeps it on one line.
    EXPECT_LT(keyLabel->heightForWidth(keyLabel->width() / 4),
              2 * keyLabel->fontMetrics().height() + 2 * keyLabel->margin());
}

TEST(InfoDetailWidget, StretchSetsTheColumnShares)
{
    const auto plain = shownRow("key", "value", 600);
    const int plainKey = label(plain.get(), "keyLabel")->width();
    const int plainValue = label(plain.get(), "valueLabel")->width();
    // By default the key gets two shares and the value one: of 600 pixels about 400 and 200. The
    // tolerance leaves room for margins.
    EXPECT_NEAR(double(plainKey) / plainValue, 2.0, 0.1);

    const auto wide = shownRow("key", "value", 600);
    wide->setStretch(4, 6);
    // The new shares reach the labels only with the next layout, so the row is settled before its
    // widths are read. Shares of 4 and 6 give roughly 240 and 360 pixels.
    settle(wide.get());
    const int wideKey = label(wide.get(), "keyLabel")->width();
    const int wideValue = label(wide.get(), "valueLabel")->width();
    EXPECT_GT(wideValue, wideKey);
    EXPECT_NEAR(double(wideKey) / wideValue, 4.0 / 6.0, 0.1);
}

} // namespace
