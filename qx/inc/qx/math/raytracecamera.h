#pragma once
// Camera of the ray tracer: frustum extents, view and projection matrices and
// the four rays through the corners of the near plane.

#include <qx/math/geometry.h>
#include <qx/math/matrix4.h>

namespace qx {
namespace math {

class RaytraceCamera {
public:
    enum Corner { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

    RaytraceCamera();

    void setPerspective(float fovyDegrees, float aspect, float zNear, float zFar);
    void lookAt(const Vector4& eye, const Vector4& centre, const Vector4& up);
    // Camera position: row 3 of the inverse view.
    Vector4 eye() const;
    // Recomputes the corner rays from the current view and projection.
    void update();

    float left, right, bottom, top, near, far;
    Matrix4 inverseView;
    Matrix4 view;
    Matrix4 projection;
    Ray rays[4];
};

} // namespace math
} // namespace qx
