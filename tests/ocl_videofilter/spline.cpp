/*
 * Measures a path of cubic Bezier segments and places a point at a fraction of that length.
 * computeLengths fills lengths and total from points, evaluate reads all three to find the segment
 * and its parameter, and cubicBezier turns that parameter into position and derivative. process
 * passes the node's parameter through evaluate and derives the angle from the derivative.
 * computeLengths must run after a change to points: until its first run total is 0 and process
 * writes nothing.
 */
#include "spline.h"

#include <algorithm>
#include <cmath>

namespace {

float distance(const SplinePoint& a, const SplinePoint& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dy * dy + dx * dx);
}

SplinePoint bezierAt(const SplinePoint* points, float t)
{
    SplinePoint position;
    cubicBezier(points, t, &position, nullptr);
    return position;
}

} // namespace

void cubicBezier(const SplinePoint* p, float t, SplinePoint* position, SplinePoint* derivative)
{
    // The polynomial's coefficients per axis: P0, 3 (P1 - P0), 3 (P0 - 2 P1 + P2), P3 - P0 + 3 P1 - 3 P2.
    const float bx = p[1].x - p[0].x, by = p[1].y - p[0].y;
    // The factor 3 of the second and third coefficients is applied in the sums below, not here.
    // Four x values 0, 1, 2, 3 give bx = 1, cx = 0 and dx = 0, so x(t) = 3t with derivative 3.
    const float cx = p[0].x - 2.0f * p[1].x + p[2].x, cy = p[0].y - 2.0f * p[1].y + p[2].y;
    const float dx = p[3].x - p[0].x + 3.0f * p[1].x - 3.0f * p[2].x;
    const float dy = p[3].y - p[0].y + 3.0f * p[1].y - 3.0f * p[2].y;
    if (position) {
        position->x = p[0].x + 3.0f * t * bx + 3.0f * t * t * cx + t * t * t * dx;
        position->y = p[0].y + 3.0f * t * by + 3.0f * t * t * cy + t * t * t * dy;
    }
    if (derivative) {
        derivative->x = 3.0f * bx + 6.0f * t * cx + 3.0f * t * t * dx;
        derivative->y = 3.0f * by + 6.0f * t * cy + 3.0f * t * t * dy;
    }
}

qx::math::Vector4 crossProduct(const qx::math::Vector4& a, const qx::math::Vector4& b)
{
    return qx::math::Vector4::cross(a, b);
}

// Walks the halvings with an explicit stack instead of recursion. The caller must ensure that
// first + 3 is a valid point index.
float Spline::segmentLength(std::size_t first, float tolerance, std::size_t* chords) const
{
    struct Interval {
        float t0, t1;
        SplinePoint p0, p1;
        float chord;
        int depth;
    };
    const SplinePoint* p = &points[first];
    // Open intervals, the next in increasing t on top, so that final chords
    // are summed in increasing t order.
    std::vector<Interval> open{{0.0f, 1.0f, p[0], p[3], distance(p[0], p[3]), 0}};
    float sum = 0.0f;
    std::size_t summed = 0;
    while (!open.empty()) {
        const Interval interval = open.back();
        open.pop_back();
        const float m = (interval.t0 + interval.t1) * 0.5f;
        const SplinePoint q = bezierAt(p, m);
        const float c0 = distance(interval.p0, q), c1 = distance(q, interval.p1);
        // A NaN difference compares false, so such an interval is closed rather than halved.
        if (interval.depth < kMaxSubdivisionDepth && std::fabs(c0 + c1 - interval.chord) > tolerance) {
            // The later half goes in first, so the earlier one is popped next. The midpoint and
            // half chords are handed on, which leaves one curve evaluation per interval.
            open.push_back({m, interval.t1, q, interval.p1, c1, interval.depth + 1});
            open.push_back({interval.t0, m, interval.p0, q, c0, interval.depth + 1});
        } else {
            sum += interval.chord;
            ++summed;
        }
    }
    if (chords)
        *chords = summed;
    return sum;
}

void Spline::computeLengths()
{
    lengths.clear();
    total = 0.0f;
    // Neighbouring segments share a point, hence the step of 3: with 7 points, first takes 0 and
    // 3. Adding on the left avoids unsigned wrap-around when there are fewer than 4 points.
    for (std::size_t first = 0; first + 3 < points.size(); first += 3) {
        lengths.push_back(segmentLength(first, 0.1f));
        total += lengths.back();
    }
}

bool Spline::evaluate(float x, SplinePoint& position, SplinePoint& derivative) const
{
    if (x == 0.0f)
        x = 0.000001f;
    else if (x == 1.0f)
        x = 0.999999f;
    // The negated comparisons also turn away NaN.
    if (!(total > 0.0f) || !(x > 0.0f) || !(x < 1.0f))
        return false;
    const float s = total * x;
    float start = total;
    // Walks back from the end, so a distance exactly on a joint belongs to the later segment. With
    // lengths 2 and 6 and x = 0.5, s is 4; the last segment starts at 2, so t = (4 - 2) / 6, about
    // 0.33, on points 3 to 6.
    for (std::size_t k = lengths.size(); k-- > 0;) {
        start -= lengths[k];
        // A segment of length 0 holds no distance: the walk goes on to the
        // one before it.
        if (s >= start && lengths[k] > 0.0f) {
            const float t = (s - start) / lengths[k];
            cubicBezier(&points[3 * k], t, &position, &derivative);
            return true;
        }
    }
    return false;
}

void SplineNode::process()
{
    if (!(spline.totalLength() > 0.0f))
        return;
    SplinePoint position, derivative;
    if (!spline.evaluate(slotAs<ValueAttribute<float>>(2).value, position, derivative))
        return;
    slotAs<VectorAttribute<2, float>>(0).values = {position.x, position.y};

    const float length = std::sqrt(derivative.x * derivative.x + derivative.y * derivative.y + 0.0f + 0.0f);
    // Also catches a NaN length; the division below needs a finite, positive one.
    if (!(length > 0.0f) || std::isinf(length))
        return;
    const qx::math::Vector4 n = qx::math::Vector4(derivative.x, derivative.y, 0.0f, 0.0f) / length;
    // Rounding can carry the cosine just past 1.
    float angle = std::acos(std::clamp(n.dot(qx::math::Vector4::unitX), -1.0f, 1.0f)) * 57.295776f;
    // acos only covers 0 to 180, so the sign of z, which is that of n.y, picks the half turn. A
    // derivative of (3, 4) gives n = (0.6, 0.8), acos gives about 53.13, and the positive z makes
    // it 306.87.
    const float z =
        crossProduct(qx::math::Vector4(1.0f, 0.0f, 0.0f, 0.0f), qx::math::Vector4(n.x, n.y, 0.0f, 0.0f)).z;
    if (z > 0.0f)
        angle = 360.0f - angle;
    slotAs<ValueAttribute<float>>(1).value = angle;
}
