/*
 * Matrix arithmetic plus the view and projection builders, all for row vectors: element (row, c)
 * sits at m[4 * row + c] and translation in m[12] to m[14]. In a product the left matrix acts
 * first, so view * projection goes from world to clip space. The inverse is built from signed 3x3
 * minors.
 */
#include <qx/math/matrix4.h>

#include <cmath>

namespace qx {
namespace math {

float determinant3x3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    return a * e * i + b * f * g + c * d * h - g * e * c - h * f * a - i * d * b;
}

namespace {

// Determinant of m without the given row and column.
float minor(const float* m, int row, int column)
{
    float v[9];
    int n = 0;
    for (int r = 0; r < 4; ++r) {
        if (r == row)
            continue;
        for (int c = 0; c < 4; ++c) {
            if (c != column)
                v[n++] = m[4 * r + c];
        }
    }
    return determinant3x3(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

} // namespace

Matrix4::Matrix4()
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

Matrix4 Matrix4::operator*(const Matrix4& b) const
{
    Matrix4 r;
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += m[4 * row + k] * b.m[4 * k + c];
            r.m[4 * row + c] = sum;
        }
    }
    return r;
}

Matrix4 Matrix4::transpose() const
{
    Matrix4 r;
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c)
            r.m[4 * row + c] = m[4 * c + row];
    }
    return r;
}

float Matrix4::determinant() const
{
    // Expansion along column 3.
    return m[15] * minor(m, 3, 3) - m[11] * minor(m, 2, 3) + m[7] * minor(m, 1, 3) - m[3] * minor(m, 0, 3);
}

Matrix4 Matrix4::inverse() const
{
    const float det = determinant();
    // A matrix with determinant zero has no inverse and comes back unchanged; a caller that must
    // know the difference has to test determinant itself.
    if (det == 0.0f)
        return *this;
    const Matrix4 t = transpose();
    const float invDet = 1.0f / det;
    Matrix4 r;
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c) {
            const float sign = ((row + c) % 2 == 0) ? 1.0f : -1.0f;
            // Minors of the transpose give the adjugate directly, so the result needs no
            // transposing afterwards.
            r.m[4 * row + c] = sign * minor(t.m, row, c) * invDet;
        }
    }
    return r;
}

Matrix4 Matrix4::perspective(float fovy, float aspect, float n, float f)
{
    Matrix4 r;
    const float t = std::tan(degreesToRadians(fovy * 0.5f));
    const float s = 1.0f / t;
    r.m[0] = s / aspect;
    r.m[5] = s;
    // After division by w, which m[11] makes -z, depth runs from -1 at n to 1 at f. With n = 1 and
    // f = 3, m[10] is -2 and m[14] is -3: z = -1 gives -1 / 1 and z = -3 gives 3 / 3.
    r.m[10] = (n + f) / (n - f);
    r.m[14] = 2.0f * n * f / (n - f);
    r.m[11] = -1.0f;
    r.m[15] = 0.0f;
    return r;
}

Matrix4 Matrix4::lookAt(const Vector4& eye, const Vector4& centre, const Vector4& up)
{
    Matrix4 r;
    Vector4 forward = centre - eye;
    forward.normalize();
    // up must not be parallel to forward, or the cross product is zero and normalize has no length
    // to divide by.
    Vector4 side = Vector4::cross(forward, up);
    side.normalize();
    const Vector4 trueUp = Vector4::cross(side, forward);

    r.m[0] = side.x;
    r.m[4] = side.y;
    r.m[8] = side.z;
    r.m[1] = trueUp.x;
    r.m[5] = trueUp.y;
    r.m[9] = trueUp.z;
    r.m[2] = -forward.x;
    r.m[6] = -forward.y;
    r.m[10] = -forward.z;
    // The dot products include w, but the axes have w = 0 when eye and centre carry the same w, so
    // eye's own w adds nothing.
    r.m[12] = -eye.dot(side);
    r.m[13] = -eye.dot(trueUp);
    r.m[14] = -eye.dot(forward.negateXYZ());
    return r;
}

} // namespace math
} // namespace qx
