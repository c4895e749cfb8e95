#pragma once
// The node that draws a source image rotated, scaled and moved into a
// destination image.
//
// Slots: 0 position P (VectorAttribute<2,float>, destination pixels), 1
// angle a in degrees (ValueAttribute<float>), 2 scale (VectorAttribute<2,
// float>), 3 source image, 4 destination image (ImageAttributes), 5 pivot in
// source pixels (VectorAttribute<2,float>, optional: the source's centre
// when absent), 6 queue index (ValueAttribute<int>).
//
// The host works out where the source's edges land: for every destination
// column the range of rows the transformed image covers, and for every row
// the range of columns (the span tables, {low, high} float pairs). One
// launch of "transformImage" over columns x rows fills the pixels (x, y)
// with low <= y < high in column x's span and low <= x < high in row y's
// span, each from the nearest source pixel to the pixel's centre mapped
// back into the source; every other pixel keeps its value, so several
// transforms compose one image. When an edge is too close to an axis for
// the spans (|A.x| or |B.y| below 0.00001) the tables keep the previous
// frame's spans; they start empty, so such a first frame draws nothing.

#include "image_nodes.h"

#include <qx/math/matrix4.h>
#include <qx/math/vector4.h>

#include <memory>
#include <vector>

namespace qx {
namespace cl {
class Buffer;
}
} // namespace qx

struct Span {
    float low = 0.0f;
    float high = 0.0f;
};

// The rotation by angle degrees for row vectors, angle * 0.017453292 radians.
qx::math::Matrix4 rotationMatrix(float angle);

class TransformNode : public Node {
public:
    // columns x rows: the destination size the tables cover and the launch
    // (checkImageSize).
    TransformNode(int columns, int rows);
    ~TransformNode() override;
    void process() override;

    // Recomputes both tables from the corner C and the transformed edges A
    // and B; false (tables unchanged) when an edge is too close to an axis.
    static bool edgeIntersection(const qx::math::Vector4& corner, const qx::math::Vector4& a,
                                 const qx::math::Vector4& b, int columns, int rows, Span* columnTable,
                                 Span* rowTable);
    // Entry i := {max(start + slope * i, 0), start + slope * i + extent
    // clamped to 0..limit}, for i below count.
    static void rowSpans(int count, float start, float extent, float limit, float slope, Span* table);

    const std::vector<Span>& columnTable() const { return columnTable_; }
    const std::vector<Span>& rowTable() const { return rowTable_; }
    qx::cl::Buffer* columnBuffer() const { return columnBuffer_.get(); }
    qx::cl::Buffer* rowBuffer() const { return rowBuffer_.get(); }

private:
    std::unique_ptr<qx::cl::Buffer> columnBuffer_;
    std::unique_ptr<qx::cl::Buffer> rowBuffer_;
    std::vector<Span> columnTable_;
    std::vector<Span> rowTable_;
    int columns_;
    int rows_;
};

void buildTransformProgram(const std::string& readPath, bool binary);
