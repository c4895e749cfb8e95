// The chart painter on images of a known size (pixels read back), gridStep,
// and the widget's own paint: layout, grid lines and labels, series colours,
// the legend, and the charts it refuses to lay out.
#include "Widgets/ChartWidget.h"

#include <qcltest/results_support.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace resultstest;

const QRgb kWhite = 0xffffff;
const QRgb kLightGray = QColor(Qt::lightGray).rgb() & 0xffffff;
const std::vector<QRgb> kSeriesColours = {0x4699B8, 0x8BAB4D, 0xE4902E};

tfw::Samples samples(const std::string& name, std::vector<double> values)
{
    tfw::Samples s;
    s.setName(name);
    s.values() = std::move(values);
    return s;
}

tfw::Chart chart(std::vector<double> domain, std::vector<tfw::Samples> series)
{
    tfw::Chart c;
    c.setChartId("chart");
    c.setDomainAxis("not drawn");
    c.setSampleAxis("Fps");
    c.domain() = samples("Seconds", std::move(domain));
    c.values() = std::move(series);
    return c;
}

std::vector<double> range(double first, double last, double step)
{
    std::vector<double> out;
    for (double v = first; v <= last; v += step)
        out.push_back(v);
    return out;
}

// Draws the chart on a white image of the size.
QImage paint(const tfw::Chart& c, QSize size = QSize(600, 300))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    ChartPainter painter(&image, &c);
    painter.draw();
    return image;
}

QRgb at(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xffffff;
}

bool isDark(QRgb rgb)
{
    return qGray(rgb) < 128;
}

// Whether some pixel of the rectangle is dark (text).
bool hasText(const QImage& image, const QRect& box)
{
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (image.rect().contains(x, y) && isDark(at(image, x, y)))
                return true;
    return false;
}

int count(const QImage& image, QRgb colour, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += at(image, x, y) == colour ? 1 : 0;
    return n;
}

// Domain 0..60, largest value 45 (so the y range is 0..50).
tfw::Chart standardChart()
{
    return chart(range(0, 60, 1), {samples("Flat", std::vector<double>(61, 45.0))});
}

TEST(GridStep, IsTheSmallestPowerOfTenNotBelowTheRange)
{
    EXPECT_DOUBLE_EQ(gridStep(45), 100);
    EXPECT_DOUBLE_EQ(gridStep(100), 100);
    EXPECT_DOUBLE_EQ(gridStep(0.3), 1);
}

TEST(ChartPainter, LaysTheChartOutAndDrawsTheGridOffTheOrigin)
{
    const tfw::Chart c = standardChart();
    QImage image(600, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        ChartPainter painter(&image, &c);
        painter.draw();
        EXPECT_TRUE(painter.isSound());
        EXPECT_EQ(painter.plotRect(), QRect(QPoint(70, 10), QPoint(590, 260)));
    }
    // Frame: exactly the plot's border pixels.
    EXPECT_EQ(at(image, 70, 100), 0u);
    EXPECT_EQ(at(image, 590, 100), 0u);
    EXPECT_EQ(at(image, 300, 10), 0u);
    EXPECT_EQ(at(image, 300, 260), 0u);

    // y lines every 10 (50 sits one pixel above the plot), x lines every 10
    // of the 60; a point left of the series line and right of any label.
    const double yScale = 251.0 / 50.0;
    const double xScale = 521.0 / 60.0;
    for (int v = 10; v <= 40; v += 10) {
        SCOPED_TRACE(v);
        const int py = static_cast<int>(260 - v * yScale);
        EXPECT_EQ(at(image, 75, py), kLightGray);
        EXPECT_TRUE(hasText(image, QRect(20, py - 10, 40, 20)));
    }
    for (int v = 10; v <= 50; v += 10) {
        SCOPED_TRACE(v);
        const int px = static_cast<int>(70 + v * xScale);
        EXPECT_EQ(at(image, px, 250), kLightGray);
        EXPECT_TRUE(hasText(image, QRect(px - 40, 265, 80, 20)));
    }
    // No line between the lowest line and the axis, no label at 0.
    EXPECT_EQ(count(image, kLightGray, QRect(QPoint(75, 212), QPoint(75, 258))), 0);
    EXPECT_EQ(count(image, kLightGray, QRect(QPoint(72, 250), QPoint(154, 250))), 0);
    EXPECT_FALSE(hasText(image, QRect(20, 248, 40, 10)));
    EXPECT_FALSE(hasText(image, QRect(30, 265, 70, 12)));
    // The series at 45 in the first colour; axis titles in their bands.
    EXPECT_EQ(at(image, 300, static_cast<int>(260 - 45 * yScale)), kSeriesColours[0]);
    EXPECT_TRUE(hasText(image, QRect(70, 280, 521, 20)));
    EXPECT_TRUE(hasText(image, QRect(0, 0, 20, 251)));
}

TEST(ChartPainter, GridLabelsUseFourSignificantDigits)
{
    struct Case {
        const char* name;
        double largest; // the y range is largest / 0.9
        double step;
        int line; // 1 for the first line above the axis
        QString label;
    };
    const std::vector<Case> cases = {
        {"eighth of a power of ten", 81000, 12500, 1, "1.25e+04"},
        {"fraction", 0.81, 0.125, 1, "0.125"},
        {"thousand", 4500, 1000, 1, "1000"},
        {"sum of tenths", 0.45, 0.1, 3, "0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image =
            paint(chart(range(0, 60, 1), {samples("s", std::vector<double>(61, c.largest))}));
        double value = c.step;
        for (int i = 1; i < c.line; ++i)
            value += c.step;
        const int py = static_cast<int>(260 - value * (251.0 / (c.largest / 0.9)));
        // The label at that line is the text drawn on its own.
        QImage expected(600, 300, QImage::Format_RGB32);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            painter.setPen(Qt::black);
            painter.drawText(QRect(20, py - 10, 40, 20), Qt::AlignRight | Qt::AlignVCenter, c.label);
        }
        const QRect box(20, py - 10, 40, 20);
        EXPECT_TRUE(hasText(image, box));
        EXPECT_EQ(image.copy(box), expected.copy(box));
    }
}

TEST(ChartPainter, SeriesColoursRepeatAndTheLegendIsClippedToThePlot)
{
    std::vector<tfw::Samples> series;
    for (int i = 0; i < 14; ++i)
        series.push_back(samples("series " + std::to_string(i), std::vector<double>(61, 10.0 + i)));
    const QImage image = paint(chart(range(0, 60, 1), series));
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // Swatch of row i: 20 px apart, the first box 12 px below the plot top.
        const int top = 10 + 12 + 20 * i;
        EXPECT_EQ(at(image, 470, top + 5), QColor(Qt::gray).rgb() & 0xffffff);
        EXPECT_EQ(at(image, 480, top + 8), kSeriesColours[i % 3]);
    }
    // Row 12 would start at 262, below the plot bottom: cut off.
    EXPECT_EQ(at(image, 480, 272), kWhite);
    // The fourth series is drawn in the first colour.
    const double yScale = 251.0 / ((10.0 + 13) / 0.9);
    EXPECT_EQ(at(image, 200, static_cast<int>(260 - 13 * yScale)), kSeriesColours[0]);
}

TEST(ChartPainter, ASeriesShorterThanTheDomainStopsAtItsLastValue)
{
    const QImage image = paint(chart(range(0, 60, 1), {samples("long", std::vector<double>(61, 10.0)),
                                                       samples("short", std::vector<double>(31, 40.0))}));
    const double yScale = 251.0 / (40.0 / 0.9);
    const int py = static_cast<int>(260 - 40 * yScale);
    EXPECT_EQ(at(image, 150, py), kSeriesColours[1]);
    EXPECT_EQ(count(image, kSeriesColours[1], QRect(QPoint(350, py - 3), QPoint(460, py + 3))), 0);
}

TEST(ChartPainter, UnsoundChartsShowOnlyFrameAndTitles)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> d = range(0, 60, 1);
    struct Case {
        const char* name;
        tfw::Chart chart;
    };
    const std::vector<Case> cases = {
        {"empty domain", chart({}, {samples("s", {1, 2})})},
        {"no series", chart(d, {})},
        {"empty series", chart(d, {samples("s", {})})},
        {"series longer than the domain", chart({0, 1}, {samples("s", {1, 2, 3})})},
        {"domain not rising", chart({5, 5}, {samples("s", {1, 2})})},
        {"domain falling", chart({9, 1}, {samples("s", {1, 2})})},
        {"largest value 0", chart({0, 1}, {samples("s", {0, 0})})},
        {"negative values", chart({0, 1}, {samples("s", {-1, -2})})},
        {"not a number", chart({0, 1}, {samples("s", {1, nan})})},
        {"infinite value", chart({0, 1}, {samples("s", {1, inf})})},
        {"infinite domain", chart({0, inf}, {samples("s", {1, 2})})},
        {"range overflows", chart({-1e308, 1e308}, {samples("s", {1, 2})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = paint(c.chart);
        // Inside the frame: nothing at all.
        EXPECT_EQ(count(image, kWhite, QRect(QPoint(71, 11), QPoint(589, 259))), 519 * 249);
        EXPECT_EQ(at(image, 70, 100), 0u);
        EXPECT_TRUE(hasText(image, QRect(70, 280, 521, 20)));
        EXPECT_FALSE(hasText(image, QRect(20, 0, 45, 250)));
    }
}

TEST(ChartPainter, ADomainFarFromZeroDrawsAtMostOneLinePerPixel)
{
    // The x step is 2.5, below half the spacing of doubles near 1e17: adding
    // it no longer moves the value.
    const QImage image = paint(chart({1e17, 1e17 + 16}, {samples("s", {1, 2})}));
    EXPECT_EQ(at(image, 70, 100), 0u);
}

TEST(ChartWidget, PaintsItsChartAtItsOwnSizeOverItsParent)
{
    QWidget parent;
    parent.resize(600, 300);
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::white);
    parent.setPalette(palette);
    auto* widget = new ChartWidget(&parent);
    EXPECT_EQ(widget->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(widget->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    widget->setGeometry(0, 0, 600, 300);
    settle(&parent);
    // An empty chart: only the frame.
    QImage image = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(count(image, kWhite, QRect(QPoint(71, 11), QPoint(589, 259))), 519 * 249);

    widget->setChart(standardChart());
    EXPECT_EQ(widget->chart(), standardChart());
    image = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(at(image, 300, static_cast<int>(260 - 45 * 251.0 / 50.0)), kSeriesColours[0]);
}

} // namespace
