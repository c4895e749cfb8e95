#pragma once
// A result's line chart drawn with QPainter alone. ChartWidget keeps a copy of
// one chart and, at every paint, lets a short-lived ChartPainter lay the chart
// out from the widget's current size and draw, in this order: the x-axis title
// (the domain series' name) under the plot, the y-axis title (the chart's
// sample axis) rotated along the left edge, the y and x grids with their
// labels, the series as 2-px polylines clipped to the plot, the plot's black
// frame and the legend (clipped to the plot). Nothing is cached between paints.
//
// Layout of a W x H device: plot from (70, 10) to (W - 10, H - 40); x from the
// first to the last domain value across the plot width, y from 0 to the
// largest value / 0.9 across its height. Grid steps are a power of ten times
// 1, 1/2, 1/4 or 1/8, lines at least 80 px (x) or 30 px (y) apart, the first
// one step above the axis origin; labels in 'g' format with 4 digits. Series
// colours #4699B8, #8BAB4D, #E4902E, repeating.
//
// A chart draws only when it is sound: a domain whose first value is below
// its last, at least one series, every series non-empty and not longer than
// the domain, every value finite, the largest value above 0, and scales that
// stay finite. Any other chart shows only its frame and axis titles and no
// value of it is read past its data. Each grid draws at most as many lines as
// the plot has pixels along its axis, so a step too small to move the value
// forward cannot keep the painter looping. GUI thread only.

#include <tfw/chart.h>

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QTransform>
#include <QVector>
#include <QWidget>

class QPaintDevice;

class ChartWidget : public QWidget {
    Q_OBJECT
public:
    explicit ChartWidget(QWidget* parent = nullptr);
    ~ChartWidget() override;

    // Copies the chart; it is shown at the next paint (no repaint is asked).
    void setChart(const tfw::Chart& chart);
    const tfw::Chart& chart() const { return m_chart; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    tfw::Chart m_chart;
};

// The smallest power of ten not below range (45 -> 100, 100 -> 100, 0.3 -> 1).
double gridStep(double range);

// Draws one chart on a paint device; lives for one paint. The painter is open
// from construction to destruction.
class ChartPainter {
public:
    static constexpr int kLineHeight = 20;
    static constexpr int kYAxisWidth = 50;
    static constexpr int kXGridSpacing = 80;
    static constexpr int kYGridSpacing = 30;
    static constexpr int kPadding = 10;

    ChartPainter(QPaintDevice* device, const tfw::Chart* chart);

    void draw();

    // Valid after layout.
    QRect outerRect() const { return m_outer; }
    QRect plotRect() const { return m_plot; }
    bool isSound() const { return m_sound; }

private:
    void layout();
    void drawXAxisTitle();
    void drawYAxisTitle();
    void drawYGrid();
    void drawXGrid();
    void drawSeries();
    void drawFrame();
    void drawLegend();
    bool hasSoundData() const;

    QPainter m_painter;
    const tfw::Chart* m_chart;
    QVector<QColor> m_colours;
    QRect m_outer;
    QRect m_plot;
    QTransform m_transform;
    double m_xMin = 0.0;
    double m_xMax = 0.0;
    double m_xScale = 0.0;
    double m_yMin = 0.0;
    double m_yMax = 0.0;
    double m_yScale = 0.0;
    bool m_sound = false;
};
