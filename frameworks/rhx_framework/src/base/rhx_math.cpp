/*
 * Vector, quaternion and 4x4 matrix arithmetic for the engine, with table-driven random numbers
 * and a mip level count at the end. Vectors are rows multiplied from the left, so the translation
 * sits in m[12] to m[14] and A * B applies A first, then B. Translate, Rotate, Scale and the Mul
 * methods put their transform in front of the current matrix, so the last one called acts on a
 * point first. The depth range flag is shared by the whole process and read while a projection is
 * built, so it has to be set beforehand; matrices already built keep their range.
 */
#include <rhx/rhx_math.h>

#include <cmath>
#include <cstring>

namespace RHX {

namespace {

const float kPi = 3.14159265358979323846f;
bool g_zeroToOneClipDepth = false;

} // namespace

const float kDegToRadFactor = kPi / 180.0f;
const float kRadToDegFactor = 180.0f / kPi;

void Swap(float& a, float& b)
{
    const float t = a;
    a = b;
    b = t;
}

// x must lie within -1 to 1; outside that range std::acos answers NaN, as nothing is clamped here.
float Acos(float x)
{
    return std::acos(x);
}

// Affects later projection calls only. ApplyObliqueNearPlane reads the flag too, so it must not
// change between building a projection and making it oblique.
void SetZeroToOneClipDepth(bool zeroToOne)
{
    g_zeroToOneClipDepth = zeroToOne;
}

bool IsZeroToOneClipDepth()
{
    return g_zeroToOneClipDepth;
}

// Vectors ------------------------------------------------------------------

Vector3D::Vector3D(const Vector4D& v) : x(v.x / v.w), y(v.y / v.w), z(v.z / v.w) {}

float Vector3D::Length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

// A vector no longer than 1e-7 is left as it is, which avoids dividing by zero; callers therefore
// cannot count on unit length for such input.
Vector3D& Vector3D::Normalize()
{
    const float length = Length();
    if (length > 1e-7f) {
        x /= length;
        y /= length;
        z /= length;
    }
    return *this;
}

Vector3D Vector3D::Normalized() const
{
    Vector3D copy = *this;
    return copy.Normalize();
}

// Order matters: x cross y gives +z, y cross x gives -z. LookAt relies on this for the signs of
// its side and up axes.
Vector3D Vector3D::Cross(const Vector3D& a, const Vector3D& b)
{
    return Vector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// t is not clamped, so values outside 0 to 1 extrapolate. A blend of two unit vectors is in
// general shorter than 1 and needs normalizing if a direction is wanted.
Vector3D Vector3D::Lerp(const Vector3D& a, const Vector3D& b, float t)
{
    return a * (1.0f - t) + b * t;
}

float Vector4D::Length3() const
{
    return std::sqrt(x * x + y * y + z * z);
}

// w must not be zero. It is set to 1 last because the three divisions still need the old value.
void Vector4D::Homogenize()
{
    x /= w;
    y /= w;
    z /= w;
    w = 1.0f;
}

// Each operand is divided by its own w before subtracting, and the result carries w = 1: (2, 4, 6,
// 2) minus (1, 1, 1, 1) gives (0, 1, 2, 1).
Vector4D Vector4D::HomogeneousDifference(const Vector4D& o) const
{
    return Vector4D(x / w - o.x / o.w, y / w - o.y / o.w, z / w - o.z / o.w, 1.0f);
}

Vector4D Vector4D::Lerp(const Vector4D& a, const Vector4D& b, float t)
{
    return a * (1.0f - t) + b * t;
}

// Quaternions --------------------------------------------------------------

void Quaternion::FromAngleAxis(float degrees, const Vector3D& axis)
{
    // A unit quaternion holds half the angle: 90 degrees about +Y gives w = cos 45 = 0.707 and y =
    // sin 45 = 0.707. The axis must have unit length, or the quaternion will not.
    const float h = DegToRad(degrees) * 0.5f;
    const float s = std::sin(h);
    *this = Quaternion(std::cos(h), axis.x * s, axis.y * s, axis.z * s);
}

void Quaternion::ToAngleAxis(float& degrees, Vector3D& axis) const
{
    const float length = std::sqrt(x * x + y * y + z * z);
    // Without a vector part there is no axis to recover, and a w rounded above 1 would make acos
    // answer NaN; both cases report 0 degrees about +Y.
    if (std::fabs(length) < 1e-7f || w > 1.0f) {
        degrees = 0.0f;
        axis = Vector3D(0.0f, 1.0f, 0.0f);
        return;
    }
    degrees = RadToDeg(2.0f * std::acos(w));
    axis = Vector3D(x / length, y / length, z / length);
}

// Expects unit quaternions. The result is not normalized again, and t is not clamped.
Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t)
{
    Quaternion from = a;
    float d = a.Dot(b);
    // q and -q are the same rotation, so negating one end makes the blend take the shorter arc. At
    // t = 0 the result is then -a, equal to a as a rotation but not by component.
    if (d < 0.0f) {
        from = -a;
        d = -d;
    }
    float k0 = 1.0f - t;
    float k1 = t;
    // Close to parallel, sin(theta) nears zero and the division would lose its precision, so the
    // plain linear weights stay. This also keeps a dot product rounded above 1 away from acos. For
    // d = 0 and t = 0.5 both weights become sin 45 / sin 90 = 0.707.
    if (static_cast<double>(1.0f - d) > 0.0015) {
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        k0 = std::sin((1.0f - t) * theta) / s;
        k1 = std::sin(t * theta) / s;
    }
    return b * k1 + from * k0;
}

// Matrices -----------------------------------------------------------------

Matrix4x4::Matrix4x4()
{
    Identity();
}

// values must point to 16 floats in the order of m, with the translation at index 12 to 14.
Matrix4x4::Matrix4x4(const float* values)
{
    std::memcpy(m, values, sizeof(m));
}

void Matrix4x4::Identity()
{
    Zero();
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void Matrix4x4::Zero()
{
    for (float& e : m)
        e = 0.0f;
}

Matrix4x4& Matrix4x4::operator+=(const Matrix4x4& n)
{
    for (int k = 0; k < 16; ++k)
        m[k] += n.m[k];
    return *this;
}

Matrix4x4 Matrix4x4::operator+(const Matrix4x4& n) const
{
    Matrix4x4 sum = *this;
    return sum += n;
}

// The product is gathered in a separate matrix, so either operand may also be the target, as
// operator*= needs.
Matrix4x4 Matrix4x4::operator*(const Matrix4x4& n) const
{
    Matrix4x4 p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            p.m[4 * r + c] = m[4 * r] * n.m[c] + m[4 * r + 1] * n.m[4 + c] + m[4 * r + 2] * n.m[8 + c] +
                             m[4 * r + 3] * n.m[12 + c];
    return p;
}

// Appends n: points go through the old matrix first and through n afterwards, the opposite of
// Translate, Rotate and Scale.
Matrix4x4& Matrix4x4::operator*=(const Matrix4x4& n)
{
    *this = *this * n;
    return *this;
}

// Takes the point's w as 1 and drops the resulting w, so it suits affine matrices; for a
// projection use Transform and divide by w.
Vector3D Matrix4x4::TransformPoint(const Vector3D& p) const
{
    return Vector3D(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
                    p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                    p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
}

Vector4D Matrix4x4::Transform(const Vector4D& v) const
{
    float out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = v.x * m[c] + v.y * m[4 + c] + v.z * m[8 + c] + v.w * m[12 + c];
    return Vector4D(out[0], out[1], out[2], out[3]);
}

// Swaps the six pairs mirrored across the diagonal; the diagonal itself stays.
void Matrix4x4::Transpose()
{
    Swap(m[1], m[4]);
    Swap(m[2], m[8]);
    Swap(m[3], m[12]);
    Swap(m[6], m[9]);
    Swap(m[7], m[13]);
    Swap(m[11], m[14]);
}

// Equals translation * this, which changes nothing but the last row. v is thus measured in the
// space before the current transform: after Scale by 2, a translation of (1, 0, 0) moves the
// origin to x = 2.
void Matrix4x4::Translate(const Vector3D& v)
{
    for (int c = 0; c < 4; ++c)
        m[12 + c] = v.x * m[c] + v.y * m[4 + c] + v.z * m[8 + c] + m[12 + c];
}

// Puts a rotation in front of the upper 3x3 part. A selector of 1, 2 or 3 leaves that row of the
// matrix unrotated; 0 matches no row and rotates all three. With normalize false the axis must
// already have unit length.
void Matrix4x4::RotatePartial(float degrees, const Vector3D& axis, bool normalize, int selector)
{
    if (std::fabs(degrees) < 1e-7f)
        return;
    const float theta = DegToRad(degrees);
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    const float k = 1.0f - c;
    const Vector3D a = normalize ? axis.Normalized() : axis;
    const float x = a.x, y = a.y, z = a.z;
    // Axis-angle rotation laid out for row vectors: 90 degrees about +Z makes the first row (0, 1,
    // 0), turning +X into +Y.
    const float r[9] = {x * x * k + c,     x * y * k + z * s, x * z * k - y * s, //
                        x * y * k - z * s, y * y * k + c,     y * z * k + x * s, //
                        x * z * k + y * s, y * z * k - x * s, z * z * k + c};
    // Each new row mixes all three old rows, so they are read from a copy while m is overwritten.
    const Matrix4x4 copy = *this;
    for (int row = 0; row < 3; ++row) {
        if (selector == row + 1)
            continue;
        // The fourth column is not touched, which is right as long as m[3], m[7] and m[11] are
        // zero, as in an affine matrix.
        for (int j = 0; j < 3; ++j)
            m[4 * row + j] =
                r[3 * row] * copy.m[j] + r[3 * row + 1] * copy.m[4 + j] + r[3 * row + 2] * copy.m[8 + j];
    }
}

void Matrix4x4::Rotate(float degrees, const Vector3D& axis, bool normalize)
{
    RotatePartial(degrees, axis, normalize, 0);
}

// Equals scale * this: the first three rows are scaled and the translation row stays, so the
// current translation is not scaled.
void Matrix4x4::Scale(const Vector3D& s)
{
    for (int c = 0; c < 4; ++c) {
        m[c] *= s.x;
        m[4 + c] *= s.y;
        m[8 + c] *= s.z;
    }
}

// Replaces the matrix with a view that looks along -Z. up need not be perpendicular to the view
// direction but must not be parallel to it, and eye and centre must differ; otherwise the cross
// product is zero and no side axis results.
void Matrix4x4::LookAt(const Vector3D& eye, const Vector3D& centre, const Vector3D& up)
{
    Identity();
    const Vector3D f = (centre - eye).Normalized();
    const Vector3D s = Vector3D::Cross(f, up).Normalized();
    // Computed again from side and forward, so the three axes are perpendicular even when up was
    // tilted.
    const Vector3D u = Vector3D::Cross(s, f).Normalized();
    m[0] = s.x;
    m[4] = s.y;
    m[8] = s.z;
    m[1] = u.x;
    m[5] = u.y;
    m[9] = u.z;
    m[2] = -f.x;
    m[6] = -f.y;
    m[10] = -f.z;
    m[12] = m[13] = m[14] = 0.0f;
    // Set in front of the rotation, so the eye moves to the origin first. With the eye at (0, 0,
    // 5) looking at the origin, the origin lands at z = -5.
    Translate(-eye);
}

// fovyDegrees is the full vertical angle and aspect is width over height. zNear and zFar are
// positive distances along -Z and must differ.
void Matrix4x4::Perspective(float fovyDegrees, float aspect, float n, float f)
{
    Zero();
    const float e = std::tan(DegToRad(fovyDegrees / 2.0f));
    m[0] = 1.0f / e / aspect;
    m[5] = 1.0f / e;
    // Makes the clip w equal to -z, the distance in front of the eye, by which the later
    // perspective division shrinks far things.
    m[11] = -1.0f;
    // With n = 1 and f = 3, this branch gives -1.5 for both terms: z = -1 maps to depth 0 and z =
    // -3 to 3 / 3 = 1. The other gives -2 and -3, mapping the same points to -1 and 1.
    if (g_zeroToOneClipDepth) {
        m[10] = -f / (f - n);
        m[14] = -n * f / (f - n);
    } else {
        m[10] = -(n + f) / (f - n);
        m[14] = -2.0f * n * f / (f - n);
    }
    m[15] = 0.0f;
}

// The limit of Perspective's -1 to 1 form as the far distance grows without bound: z = -n gives -n
// / n = -1, and distant points approach 1.
void Matrix4x4::PerspectiveInfinite(float fovyDegrees, float aspect, float n)
{
    Identity();
    const float d = std::tan(fovyDegrees * kPi / 360.0f);
    m[0] = 1.0f / d / aspect;
    m[5] = 1.0f / d;
    m[10] = -1.0f;
    m[11] = -1.0f;
    m[14] = -2.0f * n;
    // Identity left a 1 here, which would add to the clip w and spoil the perspective division.
    m[15] = 0.0f;
}

// l, r, b and t are the window's edges on the near plane. An off-centre window shifts x and y
// through m[8] and m[9]; being multiplied by z, the shift stays constant after the division by w.
// Opposite edges, and n and f, must differ.
void Matrix4x4::Frustum(float l, float r, float b, float t, float n, float f)
{
    Zero();
    m[0] = 2.0f * n / (r - l);
    m[5] = 2.0f * n / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    m[11] = -1.0f;
    if (g_zeroToOneClipDepth) {
        m[10] = f / (n - f);
        m[14] = n * f / (n - f);
    } else {
        m[10] = -(f + n) / (f - n);
        m[14] = -2.0f * f * n / (f - n);
    }
}

// w stays 1, so size does not depend on distance. With l = 0 and r = 800, m[0] is 0.0025 and m[12]
// is -1, taking x = 800 to 1. n and f are distances along -Z, so z = -n is the near end.
void Matrix4x4::Ortho(float l, float r, float b, float t, float n, float f)
{
    Zero();
    m[0] = 2.0f / (r - l);
    m[5] = 2.0f / (t - b);
    m[12] = -(l + r) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[15] = 1.0f;
    if (g_zeroToOneClipDepth) {
        m[10] = 1.0f / (n - f);
        m[14] = n / (n - f);
    } else {
        m[10] = -2.0f / (f - n);
        m[14] = -(f + n) / (f - n);
    }
}

// Maps corner p to the low end of the clip range and q to the high end. Unlike Ortho it takes z
// coordinates, not distances: in the 0 to 1 range, z from 2 to 6 gives m[10] = 0.25 and m[14] =
// -0.5, so 2 maps to 0 and 6 to 1.
void Matrix4x4::OrthoFromBox(const Vector3D& p, const Vector3D& q)
{
    Zero();
    m[0] = 2.0f / (q.x - p.x);
    m[12] = -(q.x + p.x) / (q.x - p.x);
    m[5] = 2.0f / (q.y - p.y);
    m[13] = -(q.y + p.y) / (q.y - p.y);
    m[15] = 1.0f;
    if (g_zeroToOneClipDepth) {
        m[10] = 1.0f / (q.z - p.z);
        m[14] = -(q.z + p.z) / (2.0f * (q.z - p.z)) + 0.5f;
    } else {
        m[10] = 2.0f / (q.z - p.z);
        m[14] = -(q.z + p.z) / (q.z - p.z);
    }
}

// Puts the view in front of the current matrix. To build view * projection from an identity, call
// MulPerspective first and MulLookAt second.
void Matrix4x4::MulLookAt(const Vector3D& eye, const Vector3D& centre, const Vector3D& up)
{
    Matrix4x4 view;
    view.LookAt(eye, centre, up);
    *this = view * *this;
}

void Matrix4x4::MulPerspective(float fovyDegrees, float aspect, float zNear, float zFar)
{
    Matrix4x4 projection;
    projection.Perspective(fovyDegrees, aspect, zNear, zFar);
    *this = projection * *this;
}

// Tilts the near plane of a perspective projection onto the eye-space plane c by replacing the
// column that yields clip z. It needs the projection as built, since m[10] and m[14] are read
// before they are overwritten; the far plane tilts as well.
void Matrix4x4::ApplyObliqueNearPlane(const Vector4D& c)
{
    // The corner of the far plane on the side c faces, taken back to eye space through the
    // projection's own terms. Its z of -1 gives it a clip w of 1.
    const Vector4D q((Sign(c.x) + m[8]) / m[0], (Sign(c.y) + m[9]) / m[5], -1.0f, (1.0f + m[10]) / m[14]);
    // Scales c so that corner q lands at depth 1. In the -1 to 1 range c * k gives 2 there, and
    // the 1 added to d.z below contributes q.z = -1, which leaves 1.
    const float k = (g_zeroToOneClipDepth ? 1.0f : 2.0f) / c.Dot(q);
    const Vector4D d = c * k;
    m[2] = d.x;
    m[6] = d.y;
    m[10] = g_zeroToOneClipDepth ? d.z : d.z + 1.0f;
    m[14] = d.w;
}

// Mirrors points across the plane x * a + y * b + z * c + d = 0, whose normal must have unit
// length. For y = 1, p is (0, 1, 0, -1), giving m[5] = -1 and m[13] = 2, so y = 3 goes to -1. A
// mirror reverses triangle winding.
void Matrix4x4::Reflection(const Vector4D& p)
{
    const float a = p.x, b = p.y, c = p.z, d = p.w;
    const float values[16] = {1 - 2 * a * a, -2 * a * b,    -2 * a * c,    0, //
                              -2 * a * b,    1 - 2 * b * b, -2 * b * c,    0, //
                              -2 * a * c,    -2 * b * c,    1 - 2 * c * c, 0, //
                              -2 * a * d,    -2 * b * d,    -2 * c * d,    1};
    std::memcpy(m, values, sizeof(m));
}

float Matrix4x4::Determinant3x3() const
{
    return m[0] * (m[5] * m[10] - m[6] * m[9]) + m[1] * (m[6] * m[8] - m[4] * m[10]) +
           m[2] * (m[4] * m[9] - m[5] * m[8]);
}

// Inverts the 3x3 part by cofactors over its determinant and takes the fourth column as (0, 0, 0,
// 1). The determinant must not be zero, as this is not tested; Invert reports that case and also
// handles projections.
Matrix4x4 Matrix4x4::InverseAffine(const Matrix4x4& a)
{
    const float* e = a.m;
    const float i = 1.0f / a.Determinant3x3();
    Matrix4x4 b;
    b.m[0] = (e[5] * e[10] - e[6] * e[9]) * i;
    b.m[1] = (e[2] * e[9] - e[1] * e[10]) * i;
    b.m[2] = (e[1] * e[6] - e[2] * e[5]) * i;
    b.m[4] = (e[6] * e[8] - e[4] * e[10]) * i;
    b.m[5] = (e[0] * e[10] - e[2] * e[8]) * i;
    b.m[6] = (e[2] * e[4] - e[0] * e[6]) * i;
    b.m[8] = (e[4] * e[9] - e[5] * e[8]) * i;
    b.m[9] = (e[1] * e[8] - e[0] * e[9]) * i;
    b.m[10] = (e[0] * e[5] - e[1] * e[4]) * i;
    // The inverse must undo the translation in the inverted axes: a scale of 2 with translation
    // (4, 0, 0) gives 0.5 and (-2, 0, 0).
    for (int j = 0; j < 3; ++j)
        b.m[12 + j] = -(e[12] * b.m[j] + e[13] * b.m[4 + j] + e[14] * b.m[8 + j]);
    b.m[3] = b.m[7] = b.m[11] = 0.0f;
    b.m[15] = 1.0f;
    return b;
}

// The inverse transpose keeps normals perpendicular to surfaces under uneven scaling: a scale of
// (2, 1, 1) becomes (0.5, 1, 1). Normals it transforms may need normalizing again.
Matrix4x4 Matrix4x4::NormalMatrix(const Matrix4x4& a)
{
    Matrix4x4 linear = a;
    // Cleared first, as the transpose would otherwise carry the inverse's translation into the
    // fourth column.
    linear.m[12] = linear.m[13] = linear.m[14] = 0.0f;
    Matrix4x4 n = InverseAffine(linear);
    n.Transpose();
    return n;
}

// General inverse by cofactors. out receives 16 floats and is written only on success, after all
// cofactors are done, so it may point to this matrix's own m.
bool Matrix4x4::Invert(float* out) const
{
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, reusing the cofactors above. Only an exact zero is refused; a
    // nearly singular matrix passes and yields very large values.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0f)
        return false;
    const float i = 1.0f / det;
    for (int k = 0; k < 16; ++k)
        out[k] = inv[k] * i;
    return true;
}

// Writes 16 floats: the 3x3 part transposed, which inverts it when it is a pure rotation, with the
// negated fourth column beside it. The translation in m[12] to m[14] is not read.
void Matrix4x4::TransposedRotation(float* out) const
{
    const float values[16] = {m[0], m[4], m[8],  -m[3],  m[1], m[5], m[9], -m[7],
                              m[2], m[6], m[10], -m[11], 0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(out, values, sizeof(values));
}

bool Matrix4x4::HasNaN() const
{
    for (float e : m)
        if (IsNaN(e))
            return true;
    return false;
}

// Scalars ------------------------------------------------------------------

float TableRandom(std::int32_t& position)
{
    // Advances before reading, so position 4 reads entry 5. The caller owns the position, and the
    // same start repeats the same sequence.
    position += 1;
    // The cast comes before the remainder so that a negative position still gives an index inside
    // the table.
    const std::uint32_t index = static_cast<std::uint32_t>(position) % kRandomTableSize;
    return static_cast<float>(kRandomTable[index] / 65536.0);
}

// Stretches the table value around its middle: 0.25 becomes -0.5 and 0.5 becomes 0. Takes one
// table step, as TableRandomRange does.
float TableRandomSigned(std::int32_t& position)
{
    return (TableRandom(position) - 0.5f) * 2.0f;
}

float TableRandomRange(std::int32_t& position, float a, float b)
{
    return a + TableRandom(position) * (b - a);
}

// Counts the full-size level and the 1x1 level too. Each side halves rounding down and stops at 1:
// 5x2, 2x1, 1x1 makes 3. An empty size has no levels.
int MipLevelCount(int w, int h)
{
    if (w <= 0 || h <= 0)
        return 0;
    int levels = 1;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++levels;
    }
    return levels;
}

} // namespace RHX
