#pragma once
// Rays, spheres, boxes and planes with point, sphere and box tests.

#include <qx/math/vector4.h>

namespace qx {
namespace math {

struct Ray {
    Ray() : origin(0.0f, 0.0f, 0.0f, 1.0f), direction(0.0f, 1.0f, 0.0f, 0.0f) {}
    Ray(const Vector4& origin_, const Vector4& direction_) : origin(origin_), direction(direction_) {}

    Vector4 origin;
    Vector4 direction;
};

struct Sphere {
    Sphere() {}
    Sphere(const Vector4& centre_, float radius_) : centre(centre_), radius(radius_) {}

    Vector4 centre;
    float radius;
};

struct AABB {
    AABB() {}
    AABB(const Vector4& minimum_, const Vector4& maximum_) : minimum(minimum_), maximum(maximum_) {}

    Vector4 minimum;
    Vector4 maximum;
};

// A plane (a, b, c, d); the signed distance of p is the four-component dot
// product a*p.x + b*p.y + c*p.z + d*p.w.
class Plane {
public:
    enum Side { Behind = 0, On = 1, InFront = 2 };

    // Leaves the coefficients unset.
    Plane() {}
    Plane(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
    // Through point, facing along normal (normalised over all four components).
    Plane(const Vector4& normal, const Vector4& point);
    // Through three points; the normal is cross(p1 - p0, p2 - p0), normalised.
    Plane(const Vector4& p0, const Vector4& p1, const Vector4& p2);

    float distance(const Vector4& point) const;

    // 2 = in front, 0 = behind, 1 = otherwise.
    int classify(const Vector4& point) const;
    int classify(const Sphere& sphere) const;
    int classify(const AABB& box) const;

    bool isBehind(const Vector4& point) const;
    bool isBehind(const Sphere& sphere) const;
    bool isBehind(const AABB& box) const;

    // True when the ray runs into the plane's front side; t (when given)
    // receives the ray parameter of the hit. Otherwise t is left alone.
    bool intersect(const Ray& ray, float* t = nullptr) const;

    Vector4 asVector() const { return Vector4(a, b, c, d); }

    float a, b, c, d;

private:
    void nearFar(const AABB& box, Vector4& nearPoint, Vector4& farPoint) const;
};

} // namespace math
} // namespace qx
