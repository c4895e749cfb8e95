#pragma once
// A path of cubic Bezier segments and the node that moves a point along it.
//
// Segment k uses the points 3k .. 3k + 3 (start, two control points, end);
// points after the last complete segment are ignored. Segment lengths come
// from adaptive subdivision with a chord tolerance: an interval whose two
// half chords exceed its chord by more than the tolerance is halved, at most
// kMaxSubdivisionDepth times from the whole segment (far coordinates, where
// rounding alone exceeds the tolerance, would otherwise halve on to the
// float resolution of the parameter). A parameter x in 0..1 maps to the distance total * x along
// the path; within a segment the Bezier parameter grows linearly with that
// distance. x exactly 0 and 1 evaluate at 0.000001 and 0.999999; anything
// else outside (0, 1), a path of length 0, or a distance that falls only on
// segments of length 0 gives no point.
//
// `SplineNode` slots: 0 position out (VectorAttribute<2,float>), 1 angle of
// travel in degrees out (ValueAttribute<float>; +x is 0, +y 270, -y 90, -x
// 180), 2 the parameter (ValueAttribute<float>). Without a point it writes
// nothing; a tangent of length 0 writes the position and keeps the angle.

#include "node.h"

#include <qx/math/vector4.h>

#include <vector>

struct SplinePoint {
    float x = 0.0f;
    float y = 0.0f;
};

// The halvings of a segment's parameter range for its length; the data
// folder's paths need at most 5 (`segmentLength`'s count of chords tells).
constexpr int kMaxSubdivisionDepth = 16;

class Spline {
public:
    // Recomputes the segment lengths and the total from the points.
    void computeLengths();
    // The length of the segment starting at point index first; chords,
    // when given, receives the number of chords summed.
    float segmentLength(std::size_t first, float tolerance, std::size_t* chords = nullptr) const;
    float totalLength() const { return total; }
    // Writes the position and derivative at parameter x and returns true, or
    // returns false and writes nothing.
    bool evaluate(float x, SplinePoint& position, SplinePoint& derivative) const;

    std::vector<SplinePoint> points;
    std::vector<float> lengths;
    float total = 0.0f;
};

// Position and derivative of the cubic Bezier of the four points at t;
// either output may be null.
void cubicBezier(const SplinePoint* points, float t, SplinePoint* position, SplinePoint* derivative);

// a x b over the first three components; w is 0.
qx::math::Vector4 crossProduct(const qx::math::Vector4& a, const qx::math::Vector4& b);

// The points a spline node may hold: an update evaluates a path in steps of
// its segments. The data folder's scene holds 7.
constexpr std::size_t kMaxSplinePoints = 1024;

class SplineNode : public Node {
public:
    SplineNode() : Node("spline") {}
    void process() override;

    Spline spline;
};
