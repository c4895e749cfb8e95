#pragma once
// 4 x 4 single-precision matrix, row-major (element (r, c) is number 4r + c),
// for row vectors: v x M, so a translation lies in row 3 and products read
// left to right in the order the transforms apply.

#include <qx/math/vector4.h>

namespace qx {
namespace math {

// Determinant of a 3 x 3 matrix given row by row.
float determinant3x3(float a, float b, float c, float d, float e, float f, float g, float h, float i);

class Matrix4 {
public:
    // The identity.
    Matrix4();

    float operator()(int row, int column) const { return m[4 * row + column]; }
    float& operator()(int row, int column) { return m[4 * row + column]; }
    const float* data() const { return m; }

    Matrix4 operator*(const Matrix4& other) const;

    Matrix4 transpose() const;
    float determinant() const;
    // The inverse; a matrix whose determinant is exactly 0 comes back unchanged.
    Matrix4 inverse() const;

    // Perspective projection for row vectors: (x, y, z, 1) gets clip w = -z.
    static Matrix4 perspective(float fovyDegrees, float aspect, float zNear, float zFar);
    // World-to-camera matrix of a camera at eye looking at centre.
    static Matrix4 lookAt(const Vector4& eye, const Vector4& centre, const Vector4& up);

    float m[16];
};

} // namespace math
} // namespace qx
