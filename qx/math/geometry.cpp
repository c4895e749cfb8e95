/*
 * Builds planes from a normal and a point or from three points, and places points, spheres and
 * boxes by their signed distance, positive on the side the normal points to. Box tests come down
 * to point tests on the corners that nearFar picks. Points need w = 1, because d is multiplied by
 * w.
 */
#include <qx/math/geometry.h>

namespace qx {
namespace math {

Plane::Plane(const Vector4& normal, const Vector4& point)
{
    Vector4 n = normal;
    n.normalize();
    a = n.x;
    b = n.y;
    c = n.z;
    d = n.w;
    // The normal must have w = 0, so that d is still 0 while this dot product is taken. Normal (0,
    // 0, 1, 0) and point (0, 0, 5, 1) give d = -5.
    d = -asVector().dot(point);
}

Plane::Plane(const Vector4& p0, const Vector4& p1, const Vector4& p2)
{
    Vector4 n = Vector4::cross(p1 - p0, p2 - p0);
    n.normalize();
    a = n.x;
    b = n.y;
    c = n.z;
    d = -n.dot(p0);
}

float Plane::distance(const Vector4& p) const
{
    return a * p.x + b * p.y + c * p.z + d * p.w;
}

int Plane::classify(const Vector4& point) const
{
    const float dist = distance(point);
    if (dist > 0.0f)
        return InFront;
    if (dist < 0.0f)
        return Behind;
    return On;
}

int Plane::classify(const Sphere& sphere) const
{
    const float dist = distance(sphere.centre);
    if (dist > sphere.radius)
        return InFront;
    if (dist < sphere.radius)
        return Behind;
    return On;
}

void Plane::nearFar(const AABB& box, Vector4& nearPoint, Vector4& farPoint) const
{
    nearPoint = Vector4::origin;
    farPoint = Vector4::origin;
    const float normal[3] = {a, b, c};
    for (int axis = 0; axis < 3; ++axis) {
        // The near corner is the one least far along the normal, so each axis can be chosen by the
        // sign of its component alone.
        if (normal[axis] >= 0.0f) {
            nearPoint[axis] = box.minimum[axis];
            farPoint[axis] = box.maximum[axis];
        } else {
            nearPoint[axis] = box.maximum[axis];
            farPoint[axis] = box.minimum[axis];
        }
    }
}

int Plane::classify(const AABB& box) const
{
    Vector4 nearPoint, farPoint;
    nearFar(box, nearPoint, farPoint);
    if (classify(nearPoint) == Behind)
        return Behind;
    if (classify(farPoint) == InFront)
        return InFront;
    return On;
}

bool Plane::isBehind(const Vector4& point) const
{
    // A point exactly on the plane counts as behind here, while classify gives On for it.
    return !(distance(point) > 0.0f);
}

bool Plane::isBehind(const Sphere& sphere) const
{
    return !(distance(sphere.centre) > sphere.radius);
}

bool Plane::isBehind(const AABB& box) const
{
    Vector4 nearPoint, farPoint;
    nearFar(box, nearPoint, farPoint);
    return isBehind(nearPoint);
}

bool Plane::intersect(const Ray& ray, float* t) const
{
    const Vector4 plane = asVector();
    const float x = plane.dot(ray.direction);
    // Only a ray running against the normal hits, which also rules out dividing by zero. t is
    // negative when the plane lies behind the ray's origin.
    if (x >= 0.0f)
        return false;
    if (t)
        *t = -plane.dot(ray.origin) / x;
    return true;
}

} // namespace math
} // namespace qx
