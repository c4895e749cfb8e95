/*
 * Turns a field of view and an eye placement into matrices, and these into one ray per near-plane
 * corner. setPerspective and lookAt leave the rays alone, so update must follow them before rays
 * is read.
 */
#include <qx/math/raytracecamera.h>

#include <cmath>

namespace qx {
namespace math {

RaytraceCamera::RaytraceCamera() : left(0.0f), right(0.0f), bottom(0.0f), top(0.0f), near(0.0f), far(0.0f) {}

void RaytraceCamera::setPerspective(float fovy, float aspect, float n, float f)
{
    const float t = std::tan(degreesToRadians(fovy / 2.0f));
    // With fovy 90, n 1 and aspect 2, t is 1, so top becomes 1 and right 2.
    top = n * t;
    bottom = -top;
    right = n * t * aspect;
    left = -right;
    near = n;
    far = f;
    projection = Matrix4::perspective(fovy, aspect, n, f);
}

void RaytraceCamera::lookAt(const Vector4& eyePosition, const Vector4& centre, const Vector4& up)
{
    view = Matrix4::lookAt(eyePosition, centre, up);
    inverseView = view.inverse();
}

Vector4 RaytraceCamera::eye() const
{
    return Vector4(inverseView.m[12], inverseView.m[13], inverseView.m[14], inverseView.m[15]);
}

void RaytraceCamera::update()
{
    const Vector4 e = eye();
    const Matrix4 m = (view * projection).inverse();
    static const float corners[4][2] = {{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}};
    for (int i = 0; i < 4; ++i) {
        Vector4 p = Vector4(corners[i][0], corners[i][1], -1.0f, 1.0f) * m;
        // Undoing the projection leaves a w other than 1 in general; dividing by it gives a world
        // point, so that p - e is a direction with w = 0.
        p = p / p.w;
        Vector4 direction = p - e;
        direction.normalize();
        rays[i] = Ray(e, direction);
    }
}

} // namespace math
} // namespace qx
