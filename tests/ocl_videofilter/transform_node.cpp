/*
 * Computes where a scaled and rotated source image lands in the destination and queues the kernel
 * launch that draws it. process builds the two edge vectors and the corner from the slots,
 * edgeIntersection turns them into the span tables through rowSpans, and the tables are uploaded
 * ahead of the launch. buildTransformProgram sets the kernel that process launches, so it must run
 * first.
 */
#include "transform_node.h"

#include "oclQueue.h"

#include <qx/cl/memory.h>
#include <qx/cl/program.h>

#include <algorithm>
#include <cmath>

static_assert(sizeof(Span) == 8, "a span is two packed floats, as the kernel reads it");

namespace {

const float kRadiansPerDegree = 0.017453292f;

} // namespace

// With row vectors the first matrix row is the image of +x, so an angle of 90 takes (1, 0) to
// about (0, 1).
qx::math::Matrix4 rotationMatrix(float angle)
{
    const float r = angle * kRadiansPerDegree;
    const float c = std::cos(r), s = std::sin(r);
    qx::math::Matrix4 m;
    m(0, 0) = c;
    m(0, 1) = s;
    m(1, 0) = -s;
    m(1, 1) = c;
    return m;
}

TransformNode::TransformNode(int columns, int rows) : Node("transform"), columns_(columns), rows_(rows)
{
    checkImageSize("transform node", columns, rows);
    qx::cl::Context* context = poolContext();
    const auto spanBuffer = [context](int count) {
        return allocateOnDevice("transform node", "a table of " + std::to_string(count) + " spans", [&] {
            return std::make_unique<qx::cl::Buffer>(context, CL_MEM_READ_ONLY,
                                                    std::size_t(count) * sizeof(Span));
        });
    };
    columnBuffer_ = spanBuffer(columns);
    rowBuffer_ = spanBuffer(rows);
    columnTable_.resize(std::size_t(columns));
    rowTable_.resize(std::size_t(rows));
}

// Defined here because the header only forward-declares Buffer, and deleting one through
// unique_ptr needs its full type.
TransformNode::~TransformNode() = default;

void TransformNode::rowSpans(int count, float start, float extent, float limit, float slope, Span* table)
{
    for (int i = 0; i < count; ++i) {
        const float low = start + slope * float(i);
        // Uses the unclamped low; otherwise the part cut off below 0 would be added at the far
        // end. With start -2, extent 5, limit 4 and slope 1, entry 0 is {0, 3} and entry 5 is {3,
        // 4}. Entry 7 is {5, 4}, which is empty because low is not held to the limit.
        const float high = std::min(low + extent, limit);
        table[i].low = low > 0.0f ? low : 0.0f;
        table[i].high = high > 0.0f ? high : 0.0f;
    }
}

// Each table describes the endless strip between two parallel edges; only where both strips
// overlap is the image. Corner (10, 20) with A = (100, 0) and B = (0, 50) gives rows 20 to 70 for
// the columns and columns 10 to 110 for the rows.
bool TransformNode::edgeIntersection(const qx::math::Vector4& c, const qx::math::Vector4& a,
                                     const qx::math::Vector4& b, int columns, int rows, Span* columnTable,
                                     Span* rowTable)
{
    // The code below divides by a.x and b.y.
    if (std::fabs(double(a.x)) < 0.00001 || std::fabs(double(b.y)) < 0.00001)
        return false;
    // Where the two edges parallel to B cross the row y = 0, and where the
    // two edges parallel to A cross the column x = 0.
    const qx::math::Vector4 ca = c + a, cb = c + b;
    const float uC = c.x - (c.y / b.y) * b.x;
    const float uCA = ca.x - (ca.y / b.y) * b.x;
    const float vC = c.y - (c.x / a.x) * a.y;
    const float vCB = cb.y - (cb.x / a.x) * a.y;
    // Which of the two edges comes first depends on the rotation and the signs of the scale, so
    // the smaller crossing is the start and the absolute difference the extent.
    const float uMin = uCA < uC ? uCA : uC;
    const float vMin = vCB < vC ? vCB : vC;
    rowSpans(columns, vMin, std::fabs(vCB - vC), float(rows), a.y / a.x, columnTable);
    rowSpans(rows, uMin, std::fabs(uCA - uC), float(columns), b.x / b.y, rowTable);
    return true;
}

void TransformNode::process()
{
    const auto& position = slotAs<VectorAttribute<2, float>>(0).values;
    const float angle = slotAs<ValueAttribute<float>>(1).value;
    const auto& scale = slotAs<VectorAttribute<2, float>>(2).values;
    qx::cl::Image2D* source = nodeImage(*this, 3);
    qx::cl::Image2D* destination = nodeImage(*this, 4);
    OClQueue& queue = nodeQueue(*this, 6);

    const float w = float(source->width), h = float(source->height);
    const float sx = scale[0], sy = scale[1];
    // The same 360 - angle goes to the kernel in radians below; the two must stay equal or the
    // spans would not match the pixels drawn.
    const qx::math::Matrix4 m = rotationMatrix(360.0f - angle);
    const qx::math::Vector4 a = qx::math::Vector4(w * sx, 0.0f, 0.0f, 0.0f) * m;
    const qx::math::Vector4 b = qx::math::Vector4(0.0f, h * sy, 0.0f, 0.0f) * m;
    // Half the diagonal leads from the corner to the centre, so the position marks the image's
    // centre at any angle. An unrotated 100 x 50 source at position (60, 45) has its corner at
    // about (10, 20).
    qx::math::Vector4 offset = (a + b) / 2.0f;
    if (getAttribute(5)) {
        // The pivot is scaled, not rotated.
        const auto& pivot = slotAs<VectorAttribute<2, float>>(5).values;
        offset.x = sx * pivot[0];
        offset.y = sy * pivot[1];
    }
    const qx::math::Vector4 corner = qx::math::Vector4(position[0], position[1], 0.0f, 0.0f) - offset;
    edgeIntersection(corner, a, b, columns_, rows_, columnTable_.data(), rowTable_.data());

    queue.addWriteBuffer(columnBuffer_.get(), columnTable_.data(), false);
    queue.addWriteBuffer(rowBuffer_.get(), rowTable_.data(), false);
    // The arguments are added by position, so their order must match the kernel's parameters. The
    // reciprocal scales serve the mapping from destination back to source.
    queue.addKernel(VideoKernels::transformImage, false, qx::cl::WorkSize(columns_, rows_))
        .addArg(corner.x)
        .addArg(corner.y)
        .addArg(1.0f / sx)
        .addArg(1.0f / sy)
        .addArg((360.0f - angle) * kRadiansPerDegree)
        .addArg(columnBuffer_.get())
        .addArg(rowBuffer_.get())
        .addArg(source)
        .addArg(destination);
}

void buildTransformProgram(const std::string& readPath, bool binary)
{
    qx::cl::Program* program = buildPoolProgram(
        readPath, binary,
        {"src_cl/desktop/videoProc/quaternion.cl", "src_cl/desktop/videoProc/transformImage.cl"});
    VideoKernels::transformImage = program->kernel("transformImage");
}
