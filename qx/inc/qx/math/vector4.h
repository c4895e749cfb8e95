#pragma once
// Four-component single-precision vector. Points carry w = 1, directions
// w = 0; nothing enforces it.

namespace qx {
namespace math {

class Matrix4;

float degreesToRadians(float angle);

class Vector4 {
public:
    // Leaves the components unset.
    Vector4() {}
    Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    float operator[](int index) const;
    float& operator[](int index);

    Vector4 operator+(const Vector4& other) const;
    Vector4 operator-(const Vector4& other) const;
    Vector4 operator/(float scalar) const;
    // The row vector times the matrix.
    Vector4 operator*(const Matrix4& matrix) const;

    // (-x, -y, -z, w).
    Vector4 negateXYZ() const;
    // Dot product and length over all four components.
    float dot(const Vector4& other) const;
    float length() const;
    // Scales all four components by 1 / length, in place (no guard for zero).
    void normalize();

    // Cross product of the first three components; w is 0.
    static Vector4 cross(const Vector4& a, const Vector4& b);

    static const Vector4 origin;
    static const Vector4 unitX;
    static const Vector4 unitY;
    static const Vector4 unitZ;

    float x, y, z, w;
};

} // namespace math
} // namespace qx
