// The transform node on PoCL: its geometry and span tables, the edge test
// near 90 degrees, the launched "transformImage" against a CPU reference
// (and the covered pixels against the transformed rectangle), composition of
// two transforms into one image, and its scene errors.

#include <ocl_videofilter/transform_node.h>
#include "videofilter_cl_support.h"
#include "videofilter_graph_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace vftest;

namespace {

// Where one test image goes: x and y are the position in destination pixels, angle is in degrees,
// sx and sy scale the source. px and py count in unscaled source pixels and are read only while
// pivot is true.
struct Placement {
    float x, y, angle, sx, sy;
    bool pivot;
    float px, py;
};

class VideofilterTransform : public NodeFixture {
protected:
    void SetUp() override
    {
        NodeFixture::SetUp();
        buildTransformProgram(plugtest::dataReadPath(), false);
    }

    // A node of columns x rows from source into destination, placed as p.
    std::unique_ptr<TransformNode> transform(int columns, int rows, ImageAttribute* source,
                                             ImageAttribute* destination, const Placement& p)
    {
        // The node takes raw attribute pointers, so whatever value() and the caller hand in has to
        // outlive it.
        std::unique_ptr<TransformNode> node(new TransformNode(columns, rows));
        node->setAttribute(0, value<VectorAttribute<2, float>>(std::array<float, 2>{p.x, p.y}));
        node->setAttribute(1, value<ValueAttribute<float>>(p.angle));
        node->setAttribute(2, value<VectorAttribute<2, float>>(std::array<float, 2>{p.sx, p.sy}));
        node->setAttribute(3, source);
        node->setAttribute(4, destination);
        // Without a pivot slot 5 stays unset, and the node then centres the image on the position
        // instead of hanging it from a pivot point.
        if (p.pivot)
            node->setAttribute(5, value<VectorAttribute<2, float>>(std::array<float, 2>{p.px, p.py}));
        node->setAttribute(6, value<ValueAttribute<int>>(0));
        return node;
    }
};

// The index has to name an argument that holds a float, because the result of get is dereferenced
// directly.
float floatArg(const OClKernel& kernel, std::size_t index)
{
    return *kernel.args.at(index).get<float>();
}

// What "transformImage" does, from the node's span tables and its launch
// arguments, in double precision. Pixels whose source position lies within
// 0.001 of a source pixel's edge may take either neighbour: they are marked.
struct Reference {
    Pixels pixels;
    // One flag per destination pixel, while pixels holds four bytes for each, so pixel p starts at
    // byte 4 * p.
    std::vector<bool> unsure;
};

// Draws over what ref already holds, so calling it once per launch, in queue order, composes
// several transforms. The node must have been processed first, since its tables and the launch
// arguments are the input. Width and height are the destination's.
void applyReference(Reference& ref, std::size_t width, std::size_t height, const Pixels& source,
                    std::size_t sourceWidth, std::size_t sourceHeight, const TransformNode& node,
                    const OClKernel& launch)
{
    // Arguments 0 and 1 are the image's corner in the destination, 2 and 3 the inverse scales, and
    // 4 the turn in radians.
    const double cx = floatArg(launch, 0), cy = floatArg(launch, 1);
    const double isx = floatArg(launch, 2), isy = floatArg(launch, 3), r = floatArg(launch, 4);
    const double c = std::cos(r), s = std::sin(r);
    const std::size_t columns = launch.global.x(), rows = launch.global.y();
    // Only pixels in both the launch and the destination can change: a launch of 90 x 70 on 61 x
    // 45 stops at 61 x 45, and one of 45 x 31 leaves the remaining pixels as background.
    for (std::size_t y = 0; y < std::min(height, rows); ++y) {
        for (std::size_t x = 0; x < std::min(width, columns); ++x) {
            // The column table is indexed by x and holds a range of y, the row table the reverse.
            // A pixel is covered only if it lies in both ranges, which include low and exclude
            // high.
            const Span column = node.columnTable()[x], row = node.rowTable()[y];
            if (!(column.low <= float(y) && float(y) < column.high && row.low <= float(x) &&
                  float(x) < row.high))
                continue;
            // Coverage is decided at the integer point but the colour is taken at the pixel's
            // centre. With the corner at (15, 12), no turn and scale 1, pixel (15, 12) gives 0.5,
            // 0.5 and so source pixel (0, 0).
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double u = (dx * c + dy * s) * isx, v = (-dx * s + dy * c) * isy;
            const auto nearEdge = [](double t) { return std::fabs(t - std::round(t)) < 0.001; };
            // The half pixel between coverage and sampling can carry a covered pixel past the
            // source. With a corner at x = 15.2 and a width of 10 the row span ends at 25.2, so x
            // = 25 is covered, yet u is 10.3 and has to be clamped to 9.
            const long tx = std::clamp(long(std::floor(u)), 0L, long(sourceWidth) - 1);
            const long ty = std::clamp(long(std::floor(v)), 0L, long(sourceHeight) - 1);
            const std::size_t to = y * width + x;
            std::copy_n(&source[(std::size_t(ty) * sourceWidth + std::size_t(tx)) * 4], 4,
                        &ref.pixels[to * 4]);
            // The mark is never taken back, so a pixel left unsure by one transform stays unsure
            // even if a later one paints over it.
            if (nearEdge(u) || nearEdge(v))
                ref.unsure[to] = true;
        }
    }
}

// Compares whole pixels and skips the unsure ones. The width serves only to turn a pixel's index
// into coordinates for the message.
void expectSameAsReference(const Pixels& actual, const Reference& ref, std::size_t width,
                           const std::string& what)
{
    ASSERT_EQ(ref.pixels.size(), actual.size());
    std::size_t unsure = 0, differing = 0;
    for (std::size_t p = 0; p < ref.unsure.size(); ++p) {
        if (ref.unsure[p]) {
            ++unsure;
            continue;
        }
        // The counter goes up only for pixels that differ, so the first five are reported one by
        // one and the rest just add to the total.
        if (!std::equal(&actual[p * 4], &actual[p * 4 + 4], &ref.pixels[p * 4]) && differing++ < 5)
            ADD_FAILURE() << what << ": pixel " << p % width << ", " << p / width << " differs";
    }
    EXPECT_EQ(0u, differing) << what;
    // Rows or columns that fall on source pixel edges are unsure; most
    // pixels must not be.
    EXPECT_LT(unsure, ref.unsure.size() / 8) << what;
}

// Whether the integer point (x, y) lies inside the transformed source
// rectangle, computed from the placement alone: 1 inside, 0 outside, -1
// within 0.01 pixels of its border.
int insideRectangle(const Placement& p, double w, double h, double x, double y)
{
    // The node turns by 360 minus the angle, so 30 degrees becomes 330. The product is rounded to
    // float before the double sine and cosine, to start from the same radians as the launch
    // argument.
    const double r = double(float((360.0f - p.angle) * 0.017453292f)), c = std::cos(r), s = std::sin(r);
    // (ax, ay) is the scaled width edge and (bx, by) the scaled height edge. An unturned 10 x 6
    // source gives (10, 0) and (0, 6).
    const double ax = w * p.sx * c, ay = w * p.sx * s, bx = -h * p.sy * s, by = h * p.sy * c;
    // The offset from the corner to the position is half of both edges, or the scaled pivot, which
    // is not turned. At 30 degrees with scale 1.5, 0.75 and pivot (10, 5) it is (15, 3.75), so
    // position (31.1, 20.4) puts the corner at (16.1, 16.65).
    const double ox = p.pivot ? p.sx * p.px : (ax + bx) / 2, oy = p.pivot ? p.sy * p.py : (ay + by) / 2;
    const double dx = x - (p.x - ox), dy = y - (p.y - oy);
    const double det = ax * by - ay * bx;
    // Solves d = alpha * a + beta * b by Cramer's rule, so both fractions run from 0 to 1 inside
    // the rectangle. The determinant equals the scaled area and must not be 0.
    const double alpha = (dx * by - dy * bx) / det, beta = (ax * dy - ay * dx) / det;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    const auto near = [](double t, double length) {
        // A fraction times its edge's length is a distance in pixels, which keeps the 0.01 limit
        // the same for every scale.
        return std::fabs(t) * length < 0.01 || std::fabs(t - 1) * length < 0.01;
    };
    // An edge counts along its whole line, so a point far outside that lies on the extension of an
    // edge is also left undecided.
    if (near(alpha, la) || near(beta, lb))
        return -1;
    return alpha > 0 && alpha < 1 && beta > 0 && beta < 1 ? 1 : 0;
}

TEST_F(VideofilterTransform, UnturnedUnscaledSourceIsCentredOnThePosition)
{
    ImageAttribute *source = imageAttribute(10, 6), *destination = imageAttribute(40, 30);
    auto node = transform(40, 30, source, destination, {20.0f, 15.0f, 0.0f, 1.0f, 1.0f, false, 0, 0});
    node->process();
    // Each process() queues three items with the kernel launch last, which is why launches are
    // found at index 2 and, for a second node, at 5.
    ASSERT_EQ(3u, queue_->items.size());
    const OClKernel& launch = kernelItem(*queue_, 2);
    EXPECT_EQ(VideoKernels::transformImage, launch.kernel);
    EXPECT_EQ(40u, launch.global.x());
    EXPECT_EQ(30u, launch.global.y());
    // Half the source size comes off the position: 20 - 10 / 2 = 15 and 15 - 6 / 2 = 12.
    EXPECT_NEAR(15.0f, floatArg(launch, 0), 1e-4f);
    EXPECT_NEAR(12.0f, floatArg(launch, 1), 1e-4f);
    EXPECT_EQ(1.0f, floatArg(launch, 2));
    // An angle of 0 arrives as a full turn. Its float sine is not exactly 0, hence the tolerances
    // on the corner and the spans.
    EXPECT_FLOAT_EQ(360.0f * 0.017453292f, floatArg(launch, 4));
    EXPECT_EQ(node->columnBuffer(), *launch.args.at(5).get<qx::cl::Buffer*>());
    EXPECT_EQ(node->rowBuffer(), *launch.args.at(6).get<qx::cl::Buffer*>());
    EXPECT_EQ(source->image.get(), *launch.args.at(7).get<qx::cl::Image2D*>());
    EXPECT_EQ(destination->image.get(), *launch.args.at(8).get<qx::cl::Image2D*>());
    // Column 0 lies left of the image and still has the span 12 to 18, because the row spans of 15
    // to 25 are what exclude it.
    EXPECT_NEAR(12.0f, node->columnTable()[0].low, 1e-3f);
    EXPECT_NEAR(18.0f, node->columnTable()[39].high, 1e-3f);
    EXPECT_NEAR(15.0f, node->rowTable()[0].low, 1e-3f);
    EXPECT_NEAR(25.0f, node->rowTable()[29].high, 1e-3f);
}

TEST_F(VideofilterTransform, NearlyVerticalEdgesKeepTheTablesAndStillLaunch)
{
    ImageAttribute *source = imageAttribute(64, 16), *destination = imageAttribute(80, 60);
    // The tables start as empty spans.
    auto fresh = transform(80, 60, source, destination, {40.0f, 30.0f, 90.0f, 1.0f, 1.0f, false, 0, 0});
    fresh->process();
    for (const Span& s : fresh->columnTable())
        ASSERT_FALSE(s.low < s.high);
    // The launch is queued even though the edge test failed; the empty spans then cover no pixel.
    EXPECT_EQ(3u, queue_->items.size());
    queue_->clear();

    auto node = transform(80, 60, source, destination, {40.0f, 30.0f, 0.0f, 1.0f, 1.0f, false, 0, 0});
    node->process();
    const std::vector<Span> unturned = node->columnTable();
    // The casts match the types transform() put into slots 1 and 2. The node reads the values anew
    // on each process(), so changing them in place is enough.
    auto* angle = static_cast<ValueAttribute<float>*>(node->getAttribute(1));
    auto* scale = static_cast<VectorAttribute<2, float>*>(node->getAttribute(2));
    angle->value = 90.0f; // w x sx = 64: |A.x| about 8e-7
    node->process();
    EXPECT_EQ(6u, queue_->items.size());
    for (std::size_t i = 0; i < unturned.size(); ++i)
        ASSERT_EQ(unturned[i].low, node->columnTable()[i].low) << i;

    // The edges are 30 times as long as before, so the same rounding error of the cosine grows 30
    // times and passes the limit that kept the tables.
    scale->values = {30.0f, 120.0f}; // w x sx = h x sy = 1920: |A.x| about 2.3e-5
    node->process();
    EXPECT_EQ(9u, queue_->items.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < unturned.size(); ++i)
        changed +=
            unturned[i].low != node->columnTable()[i].low || unturned[i].high != node->columnTable()[i].high;
    EXPECT_GT(changed, 0u);
}

TEST_F(VideofilterTransform, PixelsMatchTheReferenceAndOthersStayUntouched)
{
    const std::size_t w = 37, h = 23, dw = 61, dh = 45;
    const Pixels sourcePixels = pattern(w, h, 3), background = pattern(dw, dh, 8);
    ImageAttribute* source = imageAttribute(w, h, &sourcePixels);
    // At 90 degrees the scales 35 and 50 stretch the edges to 1295 and 1150 pixels. Unscaled edges
    // of 37 and 23 would be taken for parallel to an axis and leave the tables empty.
    const struct {
        const char* what;
        Placement placement;
        int columns, rows;
    } cases[] = {
        {"0 degrees", {30.3f, 22.7f, 0.0f, 1.0f, 1.0f, false, 0, 0}, 61, 45},
        {"0 degrees, scale and pivot", {20.2f, 10.6f, 0.0f, 1.3f, 0.7f, true, 3.5f, 2.0f}, 61, 45},
        {"30 degrees, scale and pivot", {31.1f, 20.4f, 30.0f, 1.5f, 0.75f, true, 10.0f, 5.0f}, 61, 45},
        {"30 degrees, shrunk", {29.6f, 24.2f, 30.0f, 0.8f, 0.9f, false, 0, 0}, 61, 45},
        {"90 degrees, wide enough for the spans", {30.4f, 21.8f, 90.0f, 35.0f, 50.0f, false, 0, 0}, 61, 45},
        {"180 degrees, scale", {33.3f, 19.9f, 180.0f, 1.4f, 1.2f, false, 0, 0}, 61, 45},
        {"-150 degrees, pivot", {25.5f, 25.5f, -150.0f, 1.0f, 1.0f, true, 0.0f, 0.0f}, 61, 45},
        {"launch beyond the destination", {50.3f, 40.7f, 30.0f, 1.0f, 1.0f, false, 0, 0}, 90, 70},
        {"launch inside the destination", {40.3f, 22.7f, 30.0f, 1.0f, 1.0f, false, 0, 0}, 45, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageAttribute* destination = imageAttribute(dw, dh, &background);
        auto node = transform(c.columns, c.rows, source, destination, c.placement);
        node->process();
        Reference ref{background, std::vector<bool>(dw * dh, false)};
        // The reference reads the queued launch, so it has to be built before runAndRead, which
        // empties the queue; index 2 is then right again in the next pass.
        applyReference(ref, dw, dh, sourcePixels, w, h, *node, kernelItem(*queue_, 2));
        expectSameAsReference(runAndRead(destination), ref, dw, c.what);

        // The reference trusts the node's own tables and could not show an error in them. This
        // second check holds the tables against the rectangle worked out from the placement alone.
        std::size_t wrong = 0;
        for (std::size_t y = 0; y < std::min<std::size_t>(dh, std::size_t(c.rows)); ++y)
            for (std::size_t x = 0; x < std::min<std::size_t>(dw, std::size_t(c.columns)); ++x) {
                const int inside = insideRectangle(c.placement, double(w), double(h), double(x), double(y));
                const Span column = node->columnTable()[x], row = node->rowTable()[y];
                const bool covered = column.low <= float(y) && float(y) < column.high &&
                                     row.low <= float(x) && float(x) < row.high;
                // Undecided border points, -1, add nothing; any other disagreement adds one.
                wrong += inside >= 0 && covered != (inside == 1);
            }
        EXPECT_EQ(0u, wrong);
    }
}

TEST_F(VideofilterTransform, TwoTransformsComposeOneImage)
{
    const std::size_t w = 37, h = 23, dw = 61, dh = 45;
    const Pixels first = pattern(w, h, 4), second = pattern(w, h, 5), background = pattern(dw, dh, 6);
    ImageAttribute *a = imageAttribute(w, h, &first), *b = imageAttribute(w, h, &second);
    ImageAttribute* destination = imageAttribute(dw, dh, &background);
    auto left = transform(61, 45, a, destination, {20.5f, 20.5f, 20.0f, 1.0f, 1.0f, false, 0, 0});
    auto right = transform(61, 45, b, destination, {40.5f, 25.5f, -40.0f, 0.9f, 0.9f, false, 0, 0});
    // Both nodes write to one destination, so where they overlap the right one wins. The reference
    // is painted in the same order.
    left->process();
    right->process();
    Reference ref{background, std::vector<bool>(dw * dh, false)};
    applyReference(ref, dw, dh, first, w, h, *left, kernelItem(*queue_, 2));
    applyReference(ref, dw, dh, second, w, h, *right, kernelItem(*queue_, 5));
    expectSameAsReference(runAndRead(destination), ref, dw, "two transforms");
}

TEST_F(VideofilterTransform, BadScenesRaiseTheSceneError)
{
    // Each pair has one size that is not positive, and the constructor itself must refuse it.
    for (const auto& size : {std::pair<int, int>{0, 5}, {5, -1}}) {
        try {
            TransformNode node(size.first, size.second);
            ADD_FAILURE() << "no error for " << size.first << " x " << size.second;
        } catch (const SceneError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("is not positive")) << e.what();
        }
    }
    ImageAttribute *source = imageAttribute(8, 8), *destination = imageAttribute(8, 8);
    auto node = transform(8, 8, source, destination, {4, 4, 0, 1, 1, false, 0, 0});
    node->setAttribute(6, value<ValueAttribute<int>>(7));
    EXPECT_EQ("transform node: there is no queue 7", sceneErrorOf(*node));
    // The queue slot is put right before the next slot is broken, so each error comes from one
    // fault only.
    node->setAttribute(6, value<ValueAttribute<int>>(0));
    node->setAttribute(5, value<ValueAttribute<float>>(1.0f));
    EXPECT_NE(std::string::npos, sceneErrorOf(*node).find("expected VectorAttribute<2,float>"));
    node->setAttribute(5, nullptr);
    // attributes_ owns the imageless attribute, since the node keeps only a pointer to it.
    attributes_.emplace_back(new ImageAttribute);
    node->setAttribute(4, attributes_.back().get());
    EXPECT_NE(std::string::npos, sceneErrorOf(*node).find("slot 4 holds no image"));
    // Every refusal came before anything was queued, so no half-finished frame is left behind.
    EXPECT_TRUE(queue_->items.empty());
}

} // namespace
