// The host side of the animation nodes: spline lengths and evaluation, the
// spline node's outputs, the transform's span tables, the timer set and the
// video node's plane buffer sizes.

#include <qcltest/plugin_test_support.h>
#include <ocl_videofilter/spline.h>
#include <ocl_videofilter/transform_node.h>
#include <ocl_videofilter/video_node.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

Spline splineOf(const std::vector<SplinePoint>& points)
{
    Spline spline;
    spline.points = points;
    spline.computeLengths();
    return spline;
}

// A straight segment from a to b with its control points on the chord.
std::vector<SplinePoint> straight(SplinePoint a, SplinePoint b)
{
    return {a,
            {a.x + (b.x - a.x) / 3.0f, a.y + (b.y - a.y) / 3.0f},
            {a.x + 2.0f * (b.x - a.x) / 3.0f, a.y + 2.0f * (b.y - a.y) / 3.0f},
            b};
}

TEST(VideofilterSpline, SegmentsComeFromEveryCompleteRunOfFourPoints)
{
    const struct {
        int points;
        std::size_t segments;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 2}};
    for (const auto& c : cases) {
        std::vector<SplinePoint> points;
        for (int i = 0; i < c.points; ++i)
            points.push_back({float(10 * i), 0.0f});
        const Spline spline = splineOf(points);
        EXPECT_EQ(c.segments, spline.lengths.size()) << c.points << " points";
        EXPECT_FLOAT_EQ(10.0f * 3.0f * float(c.segments), spline.totalLength()) << c.points << " points";
    }
}

TEST(VideofilterSpline, LengthsAreChordsOfStraightSegmentsAndCloseToArcsOfCurvedOnes)
{
    // 3-4-5 triangle: the chord, exactly.
    EXPECT_EQ(15.0f, splineOf(straight({0, 0}, {9, 12})).segmentLength(0, 0.1f));
    // A quarter circle of radius 100 as one cubic (control distance
    // 0.5523 r): its arc is 157.08 and the cubic runs within 0.03 % of it.
    // Chords fall short of the arc, each final one by the tolerance at most.
    const Spline arc = splineOf({{100, 0}, {100, 55.228f}, {55.228f, 100}, {0, 100}});
    EXPECT_LT(arc.totalLength(), 157.1f);
    EXPECT_GT(arc.totalLength(), 156.7f);
    // Far coordinates, where rounding alone exceeds the tolerance: the
    // halving still ends.
    const Spline far = splineOf({{1e7f, 0}, {1e7f, 3e6f}, {-1e7f, 3e6f}, {-1e7f, 0}});
    EXPECT_GT(far.totalLength(), 2e7f);
    // Farther still, where the halving would run on to the parameter's
    // float resolution: it stops at kMaxSubdivisionDepth halvings.
    std::size_t chords = 0;
    const Spline farther = splineOf({{1e10f, 0}, {3e9f, 7e9f}, {-9e9f, 2e9f}, {-1e10f, 1e10f}});
    EXPECT_GT(farther.segmentLength(0, 0.1f, &chords), 2e10f);
    EXPECT_LE(chords, std::size_t(1) << kMaxSubdivisionDepth);
    EXPECT_GT(chords, 1000u) << "a segment that halves deep";
    // The data folder's path halves at most 5 times: 16 and 13 chords.
    const Spline shipped =
        splineOf({{160, 160}, {480, -60}, {900, 240}, {760, 520}, {620, 800}, {980, 940}, {512, 880}});
    for (const auto& [first, expected] : {std::pair<std::size_t, std::size_t>{0, 16}, {3, 13}}) {
        shipped.segmentLength(first, 0.1f, &chords);
        EXPECT_EQ(expected, chords) << first;
    }
}

TEST(VideofilterSpline, EvaluationMapsTheParameterToDistanceAlongThePath)
{
    std::vector<SplinePoint> points = straight({0, 0}, {10, 0});
    const std::vector<SplinePoint> second = straight({10, 0}, {10, 30});
    points.insert(points.end(), second.begin() + 1, second.end());
    const Spline spline = splineOf(points);
    ASSERT_FLOAT_EQ(40.0f, spline.totalLength());

    SplinePoint position, derivative;
    ASSERT_TRUE(spline.evaluate(0.625f, position, derivative)); // 25 of 40: half way up the second
    EXPECT_NEAR(10.0f, position.x, 1e-4f);
    EXPECT_NEAR(15.0f, position.y, 1e-4f);
    EXPECT_NEAR(0.0f, derivative.x, 1e-4f);
    EXPECT_GT(derivative.y, 0.0f);

    // The ends evaluate just inside the path, in the segment's own parameter.
    const struct {
        float x, expected;
    } ends[] = {{0.0f, 0.000001f}, {1.0f, 0.999999f}};
    for (const auto& end : ends) {
        ASSERT_TRUE(spline.evaluate(end.x, position, derivative)) << end.x;
        const float s = 40.0f * end.expected;
        const bool first = s < 10.0f;
        SplinePoint expected;
        cubicBezier(&points[first ? 0 : 3], first ? s / 10.0f : (s - 10.0f) / 30.0f, &expected, nullptr);
        EXPECT_EQ(expected.x, position.x) << end.x;
        EXPECT_EQ(expected.y, position.y) << end.x;
    }

    for (const float outside :
         {-0.5f, -0.0000001f, 1.0000001f, 2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SplinePoint p{7, 7}, d{7, 7};
        EXPECT_FALSE(spline.evaluate(outside, p, d)) << outside;
        EXPECT_EQ(7.0f, p.x);
        EXPECT_EQ(7.0f, d.y);
    }
    SplinePoint p, d;
    EXPECT_FALSE(Spline().evaluate(0.5f, p, d));
}

struct SplineNodeFixture {
    SplineNodeFixture()
    {
        node.setAttribute(0, &position);
        node.setAttribute(1, &angle);
        node.setAttribute(2, &parameter);
    }
    SplineNode node;
    VectorAttribute<2, float> position;
    ValueAttribute<float> angle{123.0f};
    ValueAttribute<float> parameter{0.5f};
};

TEST(VideofilterSpline, NodeWritesPositionAndAngleOfTravel)
{
    const struct {
        SplinePoint to;
        float angle;
    } cases[] = {{{10, 0}, 0.0f}, {{0, 10}, 270.0f}, {{0, -10}, 90.0f}, {{-10, 0}, 180.0f}};
    for (const auto& c : cases) {
        SplineNodeFixture f;
        f.node.spline = splineOf(straight({0, 0}, c.to));
        f.node.process();
        EXPECT_NEAR(c.angle, f.angle.value, 1e-3f) << c.to.x << ", " << c.to.y;
        EXPECT_NEAR(c.to.x / 2, f.position.values[0], 1e-4f);
        EXPECT_NEAR(c.to.y / 2, f.position.values[1], 1e-4f);
    }
}

TEST(VideofilterSpline, NodeLeavesOutputsWithoutAPointAndTheAngleWithoutATangent)
{
    {
        SplineNodeFixture f; // too few points
        f.node.spline = splineOf({{0, 0}, {5, 5}});
        f.node.process();
        EXPECT_EQ(0.0f, f.position.values[0]);
        EXPECT_EQ(123.0f, f.angle.value);
    }
    {
        SplineNodeFixture f; // parameter outside 0..1
        f.node.spline = splineOf(straight({0, 0}, {10, 0}));
        f.parameter.value = 1.5f;
        f.node.process();
        EXPECT_EQ(0.0f, f.position.values[0]);
        EXPECT_EQ(123.0f, f.angle.value);
    }
    {
        // Half way lands on the start of the second segment, whose first
        // control point sits on its start: a tangent of length 0.
        SplineNodeFixture f;
        f.node.spline = splineOf({{0, 0}, {3, 0}, {6, 0}, {10, 0}, {10, 0}, {15, 0}, {20, 0}});
        ASSERT_FLOAT_EQ(20.0f, f.node.spline.totalLength());
        f.node.process();
        EXPECT_FLOAT_EQ(10.0f, f.position.values[0]);
        EXPECT_EQ(123.0f, f.angle.value);
    }
}

TEST(VideofilterTransform, SpansClampToTheLimitAndStayEmptyBeyondIt)
{
    Span table[4];
    // start -3, extent 10, limit 12, slope 5: rows 0..3 start at -3, 2, 7, 12.
    TransformNode::rowSpans(4, -3.0f, 10.0f, 12.0f, 5.0f, table);
    const Span expected[4] = {{0.0f, 7.0f}, {2.0f, 12.0f}, {7.0f, 12.0f}, {12.0f, 12.0f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i].low, table[i].low) << i;
        EXPECT_EQ(expected[i].high, table[i].high) << i;
    }
    // A span starting beyond its limit: low above high, an empty range.
    TransformNode::rowSpans(1, 20.0f, 5.0f, 12.0f, 0.0f, table);
    EXPECT_GT(table[0].low, table[0].high);
    // Entirely before 0, and NaN from a broken scene: empty at 0.
    TransformNode::rowSpans(1, -20.0f, 5.0f, 12.0f, 0.0f, table);
    EXPECT_EQ(0.0f, table[0].high);
    TransformNode::rowSpans(1, std::nanf(""), 5.0f, 12.0f, 0.0f, table);
    EXPECT_EQ(0.0f, table[0].low);
    EXPECT_EQ(0.0f, table[0].high);
}

TEST(VideofilterTransform, EdgeIntersectionGivesTheCoveredRangeOfEveryColumnAndRow)
{
    // An unrotated 10 x 6 image with its corner at (3, 2) in 16 x 12.
    using qx::math::Vector4;
    std::vector<Span> columns(16), rows(12);
    ASSERT_TRUE(TransformNode::edgeIntersection(Vector4(3, 2, 0, 0), Vector4(10, 0, 0, 0),
                                                Vector4(0, 6, 0, 0), 16, 12, columns.data(), rows.data()));
    for (const Span& s : columns) {
        EXPECT_EQ(2.0f, s.low);
        EXPECT_EQ(8.0f, s.high);
    }
    for (const Span& s : rows) {
        EXPECT_EQ(3.0f, s.low);
        EXPECT_EQ(13.0f, s.high);
    }
    // A 45-degree square: the spans move one pixel a column.
    ASSERT_TRUE(TransformNode::edgeIntersection(Vector4(8, 0, 0, 0), Vector4(4, 4, 0, 0),
                                                Vector4(-4, 4, 0, 0), 16, 12, columns.data(), rows.data()));
    EXPECT_EQ(0.0f, columns[8].low);
    EXPECT_EQ(8.0f, columns[8].high);
    EXPECT_EQ(1.0f, columns[9].low); // edge from (8, 0) along (4, 4)
    EXPECT_EQ(9.0f, columns[9].high);
    // Edges too close to an axis leave the tables alone.
    const Span before = columns[3];
    EXPECT_FALSE(TransformNode::edgeIntersection(Vector4(0, 0, 0, 0), Vector4(0.000009f, 5, 0, 0),
                                                 Vector4(-5, 0.5f, 0, 0), 16, 12, columns.data(),
                                                 rows.data()));
    EXPECT_FALSE(TransformNode::edgeIntersection(Vector4(0, 0, 0, 0), Vector4(5, 0.5f, 0, 0),
                                                 Vector4(-5, -0.000009f, 0, 0), 16, 12, columns.data(),
                                                 rows.data()));
    EXPECT_EQ(before.low, columns[3].low);
    EXPECT_EQ(before.high, columns[3].high);
}

TEST(VideofilterTimers, LinesHoldTheTimesBetweenSamplesAndAppend)
{
    plugtest::TempDir dir;
    const std::string file = dir.path() + "timers.txt";
    {
        std::ofstream earlier(file);
        earlier << "earlier 1 \n";
    }
    plugtest::ScriptedClock clock(1, {100, 5, 250, 5, 7});
    qx::Timer a(clock), idle(clock);
    TimerSet set;
    set.add(&a, "a.ogg");
    set.add(&a, "renamed"); // already present: kept
    set.add(&idle, "idle.ogg");
    for (int frame = 0; frame < 3; ++frame) {
        a.start();
        a.stop();
        set.sample();
    }
    set.write(file);
    ASSERT_EQ(2u, set.entries().size());
    const std::string lineA = "a.ogg 100 250 7 \n", lineIdle = "idle.ogg 0 0 0 \n";
    const std::string expected = &a < &idle ? lineA + lineIdle : lineIdle + lineA;
    EXPECT_EQ("earlier 1 \n" + expected, plugtest::readFile(file));

    TimerSet empty;
    empty.add(&idle, "never");
    empty.write(file);
    EXPECT_EQ("earlier 1 \n" + expected + "never \n", plugtest::readFile(file));
    empty.write(dir.path() + "missing/timers.txt"); // cannot be opened: skipped
}

TEST(VideofilterVideo, PlaneBuffersHoldHeightRowsOfLumaAndHalfAsManyOfChroma)
{
    EXPECT_EQ((std::array<std::size_t, 3>{384, 128, 128}), planeBufferSizes(8, 48, 32, 32));
    EXPECT_EQ((std::array<std::size_t, 3>{512 * 544, 512 * 288 / 2, 512 * 288 / 2}),
              planeBufferSizes(512, 544, 288, 288));
    EXPECT_EQ((std::array<std::size_t, 3>{99999ull * 100032, 99999ull * 50016 / 2, 99999ull * 50017 / 2}),
              planeBufferSizes(99999, 100032, 50016, 50017));
}

} // namespace
