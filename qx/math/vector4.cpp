/*
 * Does the vector arithmetic with w as an ordinary component, except in negateXYZ, which keeps it,
 * and cross, which sets it to 0. The difference of two points is therefore a direction.
 */
#include <qx/math/matrix4.h>
#include <qx/math/vector4.h>

#include <cassert>
#include <cmath>

namespace qx {
namespace math {

// The constructor is not constexpr, so static initialisers in other source files must not count on
// these constants being ready.
const Vector4 Vector4::origin(0.0f, 0.0f, 0.0f, 1.0f);
const Vector4 Vector4::unitX(1.0f, 0.0f, 0.0f, 0.0f);
const Vector4 Vector4::unitY(0.0f, 1.0f, 0.0f, 0.0f);
const Vector4 Vector4::unitZ(0.0f, 0.0f, 1.0f, 0.0f);

float degreesToRadians(float angle)
{
    return angle * 0.017453292f;
}

namespace {

// The component of either constness; any index other than 0, 1, 2 gives w.
template <typename V> auto& component(V& v, int index)
{
    assert(index >= 0 && index < 4);
    switch (index) {
    case 0:
        return v.x;
    case 1:
        return v.y;
    case 2:
        return v.z;
    default:
        return v.w;
    }
}

} // namespace

float Vector4::operator[](int index) const
{
    return component(*this, index);
}

float& Vector4::operator[](int index)
{
    return component(*this, index);
}

Vector4 Vector4::operator+(const Vector4& o) const
{
    return Vector4(x + o.x, y + o.y, z + o.z, w + o.w);
}

Vector4 Vector4::operator-(const Vector4& o) const
{
    return Vector4(x - o.x, y - o.y, z - o.z, w - o.w);
}

Vector4 Vector4::operator/(float s) const
{
    return Vector4(x / s, y / s, z / s, w / s);
}

Vector4 Vector4::operator*(const Matrix4& m) const
{
    Vector4 r;
    // Row 3 is weighted by w, so a point with w = 1 takes on a matrix's translation and a
    // direction with w = 0 does not.
    for (int c = 0; c < 4; ++c)
        r[c] = x * m(0, c) + y * m(1, c) + z * m(2, c) + w * m(3, c);
    return r;
}

Vector4 Vector4::negateXYZ() const
{
    return Vector4(-x, -y, -z, w);
}

float Vector4::dot(const Vector4& o) const
{
    return x * o.x + y * o.y + z * o.z + w * o.w;
}

float Vector4::length() const
{
    return std::sqrt(dot(*this));
}

void Vector4::normalize()
{
    // A zero vector makes this factor infinite, and 0 times infinity leaves NaN in the components.
    const float inv = 1.0f / length();
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
}

Vector4 Vector4::cross(const Vector4& a, const Vector4& b)
{
    // The order of the arguments sets the sign: unitX with unitY gives z = 1 * 1 - 0 * 0 = 1,
    // which is unitZ, and swapping them gives -1.
    return Vector4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f);
}

} // namespace math
} // namespace qx
