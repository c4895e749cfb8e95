/*
 * Turns a stored chart into pixels anew at each paint event. The layout step measures the device,
 * decides whether the data can be drawn and builds the transform from data values to pixels. The
 * grids and series rely on that transform and on the scales, so they run only after layout has
 * found the chart sound. Steps that change the pen, clip or rotation for their own use save and
 * restore the painter, which keeps the later steps unaffected.
 */
#include "Widgets/ChartWidget.h"

#include <QPaintDevice>
#include <QPen>
#include <QPolygonF>
#include <QSizePolicy>

#include <algorithm>
#include <cmath>

namespace {

const int kLegendColumn = 120;
const int kXLabelGap = 5;
// Share of the plot height that the largest value reaches: a largest value of 90 puts the top of
// the axis at 100.
const double kHeadroom = 0.9;

bool allFinite(const std::vector<double>& values)
{
    // Rejects NaN and both infinities. An empty vector passes, so hasSoundData tests for emptiness
    // separately.
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

ChartWidget::ChartWidget(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));
}

ChartWidget::~ChartWidget() = default;

void ChartWidget::setChart(const tfw::Chart& chart)
{
    m_chart = chart;
}

void ChartWidget::paintEvent(QPaintEvent*)
{
    ChartPainter painter(this, &m_chart);
    painter.draw();
}

double gridStep(double range)
{
    // The range must be above 0: log10(0) is minus infinity, which would make the step 0. layout
    // guarantees this for both axes before a grid is drawn.
    return std::pow(10.0, std::ceil(std::log10(range)));
}

ChartPainter::ChartPainter(QPaintDevice* device, const tfw::Chart* chart)
    : m_painter(device), m_chart(chart),
      m_colours({QColor(0x46, 0x99, 0xB8), QColor(0x8B, 0xAB, 0x4D), QColor(0xE4, 0x90, 0x2E)})
{
}

void ChartPainter::draw()
{
    // Has to come first, since it sets the rectangles, the sound flag and the transform used by
    // the steps below.
    layout();
    drawXAxisTitle();
    drawYAxisTitle();
    if (m_sound) {
        drawYGrid();
        drawXGrid();
        drawSeries();
    }
    drawFrame();
    if (m_sound)
        drawLegend();
}

bool ChartPainter::hasSoundData() const
{
    const std::vector<double>& domain = m_chart->domain().values();
    // Compares just the two ends, which is what keeps the x scale from dividing by zero; the order
    // of the values between them is not tested.
    if (domain.empty() || !allFinite(domain) || !(domain.front() < domain.back()))
        return false;
    if (m_chart->values().empty())
        return false;
    for (const tfw::Samples& series : m_chart->values()) {
        const std::vector<double>& values = series.values();
        // A series may be shorter than the domain and then covers its first points. A longer one
        // would make drawSeries read past the end of the domain.
        if (values.empty() || values.size() > domain.size() || !allFinite(values))
            return false;
    }
    return true;
}

void ChartPainter::layout()
{
    const QPaintDevice* device = m_painter.device();
    const int width = device->width();
    const int height = device->height();

    // QRect edges are inclusive, so width is right - left + 1. On a 600 x 400 device the plot runs
    // from (70, 10) to (590, 360) and measures 521 x 351.
    m_outer = QRect();
    m_outer.setTop(0);
    m_outer.setLeft(kLineHeight);
    m_outer.setBottom(height - kLineHeight);
    m_outer.setRight(width);

    m_plot = QRect();
    m_plot.setTop(m_outer.top() + kPadding);
    m_plot.setLeft(m_outer.left() + kYAxisWidth);
    m_plot.setBottom(m_outer.bottom() - kLineHeight);
    m_plot.setRight(m_outer.right() - kPadding);

    m_sound = hasSoundData();
    if (!m_sound)
        return;

    const std::vector<double>& domain = m_chart->domain().values();
    m_xMin = domain.front();
    m_xMax = domain.back();
    m_xScale = m_plot.width() / (m_xMax - m_xMin);

    // Starts below any finite value. Dereferencing max_element is valid because hasSoundData has
    // refused empty series.
    double largest = -HUGE_VAL;
    for (const tfw::Samples& series : m_chart->values())
        largest = std::max(largest, *std::max_element(series.values().begin(), series.values().end()));
    m_yMin = 0.0;
    m_yMax = largest / kHeadroom;
    m_yScale = m_plot.height() / (m_yMax - m_yMin);

    // A range that overflows or a scale that does not stay finite cannot be
    // drawn either.
    m_sound = largest > 0.0 && std::isfinite(m_xMax - m_xMin) && std::isfinite(m_yMax) &&
              std::isfinite(m_xScale) && std::isfinite(m_yScale);
    if (!m_sound)
        return;

    m_transform.reset();
    // The last call acts first on a point: subtract m_xMin, scale with y flipped upwards, then
    // move to the plot's bottom left corner. With a domain of 10 to 20 on a plot 521 wide starting
    // at 70, x = 15 becomes 5 * 52.1 + 70 = 330.5.
    m_transform.translate(m_plot.left(), m_plot.bottom());
    m_transform.scale(m_xScale, -m_yScale);
    m_transform.translate(-m_xMin, 0.0);
}

void ChartPainter::drawXAxisTitle()
{
    const QRect box(m_plot.left(), m_outer.bottom(), m_plot.width(), kLineHeight);
    m_painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter,
                       QString::fromStdString(m_chart->domain().name()));
}

void ChartPainter::drawYAxisTitle()
{
    m_painter.save();
    // After this turn a point (x, y) lands at (y, -x) on the device. The box's negative x range
    // thus becomes the strip 20 px wide at the left edge, from the top down to the plot height,
    // with text reading upwards.
    m_painter.rotate(270);
    const QRect box(-m_plot.height(), 0, m_plot.height(), kLineHeight);
    m_painter.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter,
                       QString::fromStdString(m_chart->sampleAxis()));
    m_painter.restore();
}

namespace {

// Refines a power-of-ten step so that neighbouring lines stay more than
// spacing pixels apart: first by tenths, then by halves.
double refinedStep(double step, double scale, int spacing)
{
    // Step 100 at 3.51 px per unit with spacing 30: a tenth gives 35.1 px and is taken, the next
    // tenth gives 3.51 px and is not, so the step is 10.
    while (0.1 * step * scale > spacing)
        step *= 0.1;
    // Step 10 at 52.1 px per unit with spacing 80 halves to 5 and then 2.5 (130 px); 1.25 would
    // give 65 px, so it stops.
    while (0.5 * step * scale > spacing)
        step *= 0.5;
    return step;
}

} // namespace

void ChartPainter::drawYGrid()
{
    const double step = refinedStep(gridStep(m_yMax - m_yMin), m_yScale, kYGridSpacing);
    double v = m_yMin + step - std::fmod(m_yMin, step);
    m_painter.save();
    for (int lines = 0; v <= m_yMax && lines < m_plot.height(); ++lines) {
        const int py = static_cast<int>(m_transform.map(QPointF(0.0, v)).y());
        m_painter.setPen(QPen(Qt::lightGray));
        m_painter.drawLine(m_plot.left(), py, m_plot.right(), py);
        m_painter.setPen(QPen(Qt::black));
        // The label box covers x from 20 to 60, which leaves 10 px before the plot, and is centred
        // on the line's height.
        m_painter.drawText(QRect(kLineHeight, py - kLineHeight / 2, kYAxisWidth - kPadding, kLineHeight),
                           Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'g', 4));
        v += step;
    }
    m_painter.restore();
}

void ChartPainter::drawXGrid()
{
    const double step = refinedStep(gridStep(m_xMax - m_xMin), m_xScale, kXGridSpacing);
    // Moves to the next multiple of the step: an origin of 12 with step 5 starts at 12 + 5 - 2 =
    // 15.
    double v = m_xMin + step - std::fmod(m_xMin, step);
    m_painter.save();
    for (int lines = 0; v <= m_xMax && lines < m_plot.width(); ++lines) {
        const int px = static_cast<int>(m_transform.map(QPointF(v, 0.0)).x());
        m_painter.setPen(QPen(Qt::lightGray));
        m_painter.drawLine(px, m_plot.top(), px, m_plot.bottom());
        m_painter.setPen(QPen(Qt::black));
        m_painter.drawText(
            QRect(px - kXGridSpacing / 2, m_plot.bottom() + kXLabelGap, kXGridSpacing, kLineHeight),
            Qt::AlignHCenter | Qt::AlignTop, QString::number(v, 'g', 4));
        v += step;
    }
    m_painter.restore();
}

void ChartPainter::drawSeries()
{
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing);
    m_painter.setClipRect(m_plot, Qt::ReplaceClip);
    QPen pen;
    pen.setWidth(2);
    const std::vector<double>& domain = m_chart->domain().values();
    const std::vector<tfw::Samples>& series = m_chart->values();
    for (size_t i = 0; i < series.size(); ++i) {
        const std::vector<double>& values = series[i].values();
        QPolygonF polygon;
        for (size_t j = 0; j < values.size(); ++j)
            polygon << QPointF(domain[j], values[j]);
        // The colour list wraps round, so the fourth series gets the first colour again.
        pen.setColor(m_colours[static_cast<int>(i % m_colours.size())]);
        m_painter.setPen(pen);
        // The points are mapped here instead of setting the transform on the painter, which would
        // scale the 2 px pen as well.
        m_painter.drawPolyline(m_transform.map(polygon));
    }
    m_painter.restore();
}

void ChartPainter::drawFrame()
{
    m_painter.setPen(QPen(Qt::black));
    // An outline reaches one pixel beyond the given size, hence the - 1 to stay inside the plot.
    // No brush is set at this point, so the frame doesn't cover the series.
    m_painter.drawRect(m_plot.left(), m_plot.top(), m_plot.width() - 1, m_plot.height() - 1);
}

void ChartPainter::drawLegend()
{
    m_painter.save();
    m_painter.setClipRect(m_plot, Qt::ReplaceClip);
    const std::vector<tfw::Samples>& series = m_chart->values();
    for (size_t i = 0; i < series.size(); ++i) {
        const QColor colour = m_colours[static_cast<int>(i % m_colours.size())];
        // One text line per series: with the plot's top at 10, the second box starts at 10 + 10 +
        // 20 + 2 = 42 and is 16 high.
        const QRect box(m_plot.right() - kLegendColumn,
                        m_plot.top() + kPadding + static_cast<int>(i) * kLineHeight + 2, 20, kLineHeight - 4);
        // Drawn without a pen, so the fill leaves one white pixel between the colour and the grey
        // outline on each side.
        const QRect swatch(box.left() + 2, box.top() + 2, box.width() - 3, box.height() - 3);
        m_painter.setPen(QPen(Qt::gray));
        m_painter.setBrush(QBrush(Qt::white));
        m_painter.drawRect(box);
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(QBrush(colour));
        m_painter.drawRect(swatch);
        m_painter.setPen(QPen(colour));
        // This box reaches past the plot's right edge; the clip set above cuts off long names
        // there.
        m_painter.drawText(QRect(box.right() + kPadding, box.top(), kLegendColumn, box.height()),
                           Qt::AlignVCenter, QString::fromStdString(series[i].name()));
    }
    m_painter.restore();
}
