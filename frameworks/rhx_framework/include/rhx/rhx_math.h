#pragma once
// The engine's linear-algebra kit, single precision and allocation-free.
//
// Conventions binding every user:
// - Matrices are 16 floats, row-major: element (r, c) is number 4r + c.
// - Points are row vectors multiplied from the left, p' = p * M, so the
//   translation lies in elements 12..14 and p * (A * B) applies A first.
// - Builders that pre-multiply replace M by X * M: X acts on points first.
// - Angles at interfaces are degrees; rotations are right-handed.
// - Views look down -z; projections put -z into w (element 11 = -1) and map
//   depth to -1..1, or 0..1 after SetZeroToOneClipDepth(true) (a module-wide
//   switch, off at start).
// - Quaternions are (w, x, y, z); key data stores them as Vector4D (x, y, z, w).

#include <cstdint>

namespace RHX {

extern const float kDegToRadFactor; // float pi / 180
extern const float kRadToDegFactor; // 180 / float pi

inline float DegToRad(float degrees)
{
    return degrees * kDegToRadFactor;
}
inline float RadToDeg(float radians)
{
    return radians * kRadToDegFactor;
}
inline float Sign(float x)
{
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}
inline bool IsNaN(float x)
{
    return x != x;
}
void Swap(float& a, float& b);
float Acos(float x);

void SetZeroToOneClipDepth(bool zeroToOne);
bool IsZeroToOneClipDepth();

struct Vector2D {
    float x = 0.0f, y = 0.0f;
    Vector2D() = default;
    Vector2D(float x_, float y_) : x(x_), y(y_) {}
};

struct Vector4D;

struct Vector3D {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    Vector3D() = default;
    Vector3D(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // x, y and z divided by w.
    explicit Vector3D(const Vector4D& v);

    Vector3D operator-() const { return Vector3D(-x, -y, -z); }
    Vector3D operator+(const Vector3D& o) const { return Vector3D(x + o.x, y + o.y, z + o.z); }
    Vector3D operator-(const Vector3D& o) const { return Vector3D(x - o.x, y - o.y, z - o.z); }
    Vector3D operator*(float s) const { return Vector3D(x * s, y * s, z * s); }
    float Dot(const Vector3D& o) const { return x * o.x + y * o.y + z * o.z; }
    float Length() const;
    // Divided by its length when that exceeds 1e-7; otherwise unchanged.
    Vector3D& Normalize();
    Vector3D Normalized() const;
    const float* Data() const { return &x; }
    float* Data() { return &x; }

    static Vector3D Cross(const Vector3D& a, const Vector3D& b);
    static Vector3D Lerp(const Vector3D& a, const Vector3D& b, float t);
};
inline Vector3D operator*(float s, const Vector3D& v)
{
    return v * s;
}

struct Vector4D {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    Vector4D() = default;
    Vector4D(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    explicit Vector4D(const Vector3D& v) : x(v.x), y(v.y), z(v.z), w(1.0f) {}
    Vector4D(const Vector4D& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
    Vector4D(const Vector4D&) = default;
    Vector4D& operator=(const Vector4D&) = default;

    bool operator==(const Vector4D& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Vector4D& o) const { return !(*this == o); }
    Vector4D operator-() const { return Vector4D(-x, -y, -z, -w); }
    Vector4D operator+(const Vector4D& o) const { return Vector4D(x + o.x, y + o.y, z + o.z, w + o.w); }
    Vector4D operator*(float s) const { return Vector4D(x * s, y * s, z * s, w * s); }
    Vector4D operator/(float s) const { return Vector4D(x / s, y / s, z / s, w / s); }
    float Dot(const Vector4D& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    // Length of x, y, z only.
    float Length3() const;
    // x, y, z divided by w, then w = 1.
    void Homogenize();
    // The difference of the two homogenised points, with w = 1.
    Vector4D HomogeneousDifference(const Vector4D& o) const;

    static Vector4D Lerp(const Vector4D& a, const Vector4D& b, float t);
};

struct Quaternion {
    float w = 1.0f, x = 0.0f, y = 0.0f, z = 0.0f;
    Quaternion() = default;
    Quaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}
    // From key data (x, y, z, w).
    explicit Quaternion(const Vector4D& v) : w(v.w), x(v.x), y(v.y), z(v.z) {}

    void Reset() { *this = Quaternion(); }
    void Set(float w_, float x_, float y_, float z_) { *this = Quaternion(w_, x_, y_, z_); }
    Quaternion operator-() const { return Quaternion(-w, -x, -y, -z); }
    Quaternion operator+(const Quaternion& o) const { return Quaternion(w + o.w, x + o.x, y + o.y, z + o.z); }
    Quaternion operator-(const Quaternion& o) const { return Quaternion(w - o.w, x - o.x, y - o.y, z - o.z); }
    Quaternion operator*(float s) const { return Quaternion(w * s, x * s, y * s, z * s); }
    Quaternion& operator*=(float s)
    {
        *this = *this * s;
        return *this;
    }
    float Dot(const Quaternion& o) const { return w * o.w + x * o.x + y * o.y + z * o.z; }

    // Angle in degrees about an axis that is not normalised.
    void FromAngleAxis(float degrees, const Vector3D& axis);
    // Angle 0 about (0, 1, 0) when the vector part is shorter than 1e-7 or
    // w > 1.
    void ToAngleAxis(float& degrees, Vector3D& axis) const;
    // Spherical blend along the shorter arc (a is negated when a . b < 0);
    // linear when the two are nearly equal; not normalised.
    static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
};
inline Quaternion operator*(float s, const Quaternion& q)
{
    return q * s;
}

class Matrix4x4 {
public:
    // The identity.
    Matrix4x4();
    explicit Matrix4x4(const float* values);

    float& operator[](int k) { return m[k]; }
    float operator[](int k) const { return m[k]; }
    float& operator()(int r, int c) { return m[4 * r + c]; }
    float operator()(int r, int c) const { return m[4 * r + c]; }

    Matrix4x4& operator+=(const Matrix4x4& n);
    Matrix4x4 operator+(const Matrix4x4& n) const;
    Matrix4x4 operator*(const Matrix4x4& n) const;
    Matrix4x4& operator*=(const Matrix4x4& n);

    // p * M with w = 1, no division.
    Vector3D TransformPoint(const Vector3D& p) const;
    // The row vector v * M.
    Vector4D Transform(const Vector4D& v) const;
    float* Data() { return m; }
    const float* Data() const { return m; }

    void Identity();
    void Zero();
    void Transpose();
    // Pre-multiplies the translation: the offset acts before M.
    void Translate(const Vector3D& v);
    // Pre-multiplies a rotation by degrees about axis; below 1e-7 degrees
    // nothing changes.
    void Rotate(float degrees, const Vector3D& axis, bool normalize);
    // As Rotate; selector 1, 2 or 3 leaves row 0, 1 or 2 unchanged.
    void RotatePartial(float degrees, const Vector3D& axis, bool normalize, int selector);
    // Pre-multiplies a scale.
    void Scale(const Vector3D& s);

    void LookAt(const Vector3D& eye, const Vector3D& centre, const Vector3D& up);
    void Perspective(float fovyDegrees, float aspect, float zNear, float zFar);
    void PerspectiveInfinite(float fovyDegrees, float aspect, float zNear);
    void Frustum(float left, float right, float bottom, float top, float zNear, float zFar);
    void Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
    // z is not negated: minimum z maps to -1 (or 0), maximum z to 1.
    void OrthoFromBox(const Vector3D& minimum, const Vector3D& maximum);
    void MulLookAt(const Vector3D& eye, const Vector3D& centre, const Vector3D& up);
    void MulPerspective(float fovyDegrees, float aspect, float zNear, float zFar);
    // Makes the view-space plane the near plane of this perspective projection.
    void ApplyObliqueNearPlane(const Vector4D& plane);
    void Reflection(const Vector4D& plane);

    // Inverse of an affine matrix (no check of a singular 3x3).
    static Matrix4x4 InverseAffine(const Matrix4x4& a);
    // The inverse transpose of a's 3x3 with the translation dropped.
    static Matrix4x4 NormalMatrix(const Matrix4x4& a);
    float Determinant3x3() const;
    // General inverse by cofactors; false and out untouched when the
    // determinant is exactly 0.
    bool Invert(float* out) const;
    void TransposedRotation(float* out) const;
    bool HasNaN() const;

    float m[16];
};

// A deterministic sequence over a fixed table; position is the caller's
// counter, advanced by one per draw.
const int kRandomTableSize = 1000;
extern const std::uint16_t kRandomTable[kRandomTableSize];
float TableRandom(std::int32_t& position);       // [0, 1)
float TableRandomSigned(std::int32_t& position); // [-1, 1)
float TableRandomRange(std::int32_t& position, float a, float b);

// 0 when w or h is 0; else 1 + the halvings until both are 1.
int MipLevelCount(int w, int h);

} // namespace RHX
