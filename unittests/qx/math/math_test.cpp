/*
 * Pins down vector, matrix, plane and corner-ray camera behaviour with small inputs whose results
 * can be worked by hand. Vectors are rows multiplied from the left, so a product of matrices
 * applies its left factor first. Points carry w = 1 and directions w = 0, which decides whether a
 * translation moves them. The camera tests build on those conventions: view and projection are set
 * first, then update() derives the rays that are compared.
 */
#include <qx/math/geometry.h>
#include <qx/math/matrix4.h>
#include <qx/math/raytracecamera.h>
#include <qx/math/vector4.h>

#include <gtest/gtest.h>

#include <cmath>

using qx::math::AABB;
using qx::math::Matrix4;
using qx::math::Plane;
using qx::math::Ray;
using qx::math::RaytraceCamera;
using qx::math::Sphere;
using qx::math::Vector4;

namespace {

// Absolute tolerance, fit for values near 1 in single precision; the perspective camera test
// passes a wider 1e-4f for its rays.
const float kTol = 1e-5f;

void expectVector(const Vector4& v, float x, float y, float z, float w, float tol = kTol)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
    EXPECT_NEAR(v.w, w, tol);
}

// Fills the elements in storage order, so a list reads row by row with the translation in its last
// four values. The list must hold no more than 16 values, since the index is not checked.
Matrix4 fromValues(std::initializer_list<float> values)
{
    Matrix4 m;
    int i = 0;
    for (float v : values)
        m.m[i++] = v;
    return m;
}

} // namespace

TEST(Vector4, ComponentOperations)
{
    const Vector4 a(1.0f, 2.0f, 3.0f, 1.0f);
    expectVector(a.negateXYZ(), -1.0f, -2.0f, -3.0f, 1.0f);
    expectVector(a + Vector4(1.0f, 1.0f, 1.0f, 1.0f), 2.0f, 3.0f, 4.0f, 2.0f);
    expectVector(a - Vector4(1.0f, 1.0f, 1.0f, 1.0f), 0.0f, 1.0f, 2.0f, 0.0f);
    expectVector(a / 2.0f, 0.5f, 1.0f, 1.5f, 0.5f);
    // The dot product counts w too: 1 + 4 + 9 + 1 = 15. A point is therefore longer than its xyz
    // part alone.
    EXPECT_FLOAT_EQ(a.dot(a), 15.0f);
    EXPECT_FLOAT_EQ(a.length(), std::sqrt(15.0f));
    expectVector(Vector4::cross(Vector4::unitX, Vector4::unitY), 0.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(a[2], 3.0f);
    Vector4 b = a;
    b[3] = 0.0f;
    EXPECT_FLOAT_EQ(b.w, 0.0f);
    EXPECT_FLOAT_EQ(qx::math::degreesToRadians(180.0f), 3.1415926f);
    expectVector(Vector4::origin, 0.0f, 0.0f, 0.0f, 1.0f);
}

TEST(Vector4, NormalizeScalesAllFourAndZeroGivesNonFinite)
{
    // The length is sqrt(9 + 16) = 5 with w included, hence 3/5 and 4/5.
    Vector4 v(3.0f, 0.0f, 0.0f, 4.0f);
    v.normalize();
    expectVector(v, 0.6f, 0.0f, 0.0f, 0.8f);
    // A zero vector has no direction, and normalizing it must give a non-finite value rather than
    // zero, so callers have to rule it out beforehand.
    Vector4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    zero.normalize();
    EXPECT_FALSE(std::isfinite(zero.x));
}

TEST(Matrix4, RowVectorConventionAndProduct)
{
    // A new matrix is the identity, so setting three elements is enough to make a translation.
    Matrix4 translate;
    translate.m[12] = 1.0f;
    translate.m[13] = 2.0f;
    translate.m[14] = 3.0f;
    expectVector(Vector4::origin * translate, 1.0f, 2.0f, 3.0f, 1.0f);
    // Directions ignore the translation.
    expectVector(Vector4::unitX * translate, 1.0f, 0.0f, 0.0f, 0.0f);

    Matrix4 scale;
    scale.m[0] = 2.0f;
    // Left to right: translate, then scale.
    expectVector(Vector4::origin * (translate * scale), 2.0f, 2.0f, 3.0f, 1.0f);
    // Element 12 is row 3, column 0; transposing moves it to row 0, column 3, which is element 3.
    EXPECT_FLOAT_EQ(translate.transpose().m[3], 1.0f);
}

TEST(Matrix4, DeterminantAndInverse)
{
    const Matrix4 m = fromValues({2, 0, 0, 1, 1, 3, 0, 0, 0, 1, 4, 0, 0, 0, 1, 5});
    // Checked by hand: expansion along the last column.
    EXPECT_NEAR(m.determinant(), 119.0f, 1e-3f);
    // Multiplying back checks all 16 elements of the inverse without writing out its fractions.
    const Matrix4 product = m * m.inverse();
    const Matrix4 identity;
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product.m[i], identity.m[i], kTol) << "element " << i;

    Matrix4 translate;
    translate.m[12] = 1.0f;
    translate.m[13] = 2.0f;
    translate.m[14] = 3.0f;
    const Matrix4 inverse = translate.inverse();
    EXPECT_NEAR(inverse.m[12], -1.0f, kTol);
    EXPECT_NEAR(inverse.m[13], -2.0f, kTol);
    EXPECT_NEAR(inverse.m[14], -3.0f, kTol);
    EXPECT_NEAR(inverse.m[0], 1.0f, kTol);
}

// A matrix with determinant zero has no inverse, and inverse() hands back its input without an
// error. Callers that must know the difference have to look at the determinant.
TEST(Matrix4, SingularMatrixComesBackUnchanged)
{
    const Matrix4 zero = fromValues({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Matrix4 twoEqualRows = fromValues({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 1});
    for (const Matrix4& m : {zero, twoEqualRows}) {
        // The exact comparison holds because the entries are small integers, which floats multiply
        // and add without rounding.
        ASSERT_EQ(m.determinant(), 0.0f);
        const Matrix4 inverse = m.inverse();
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(inverse.m[i], m.m[i]);
    }
}

TEST(Matrix4, Perspective)
{
    // With 90 degrees and aspect 1 both scales are 1 / tan(45) = 1. The depth terms are -(100 + 1)
    // / 99 = -1.0202 and -2 * 100 * 1 / 99 = -2.0202.
    const Matrix4 p = Matrix4::perspective(90.0f, 1.0f, 1.0f, 100.0f);
    EXPECT_NEAR(p.m[0], 1.0f, kTol);
    EXPECT_NEAR(p.m[5], 1.0f, kTol);
    EXPECT_FLOAT_EQ(p.m[10], -1.0202020406723022f);
    EXPECT_FLOAT_EQ(p.m[14], -2.0202019214630127f);
    EXPECT_EQ(p.m[11], -1.0f);
    EXPECT_EQ(p.m[15], 0.0f);
    // A point on the near plane maps to depth -1.
    const Vector4 clip = Vector4(0.0f, 0.0f, -1.0f, 1.0f) * p;
    // Here z becomes 1.0202 - 2.0202 = -1 and w becomes 1, the negated view z, so the quotient is
    // -1.
    EXPECT_NEAR(clip.z / clip.w, -1.0f, kTol);
}

TEST(Matrix4, LookAt)
{
    const Matrix4 view = Matrix4::lookAt(Vector4(0.0f, 0.0f, 5.0f, 1.0f), Vector4::origin, Vector4::unitY);
    // The centre lies 5 units in front of the camera (negative z).
    expectVector(Vector4::origin * view, 0.0f, 0.0f, -5.0f, 1.0f);
    expectVector(Vector4(1.0f, 0.0f, 0.0f, 1.0f) * view, 1.0f, 0.0f, -5.0f, 1.0f);
}

TEST(Plane, ClassifyPointsSpheresAndBoxes)
{
    // y = 1, facing +y.
    const Plane plane(Vector4::unitY, Vector4(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_NEAR(plane.d, -1.0f, kTol);

    struct PointCase {
        float y;
        int side;
        bool behind;
    };
    // classify gives 2 in front, 1 on the plane and 0 behind, while isBehind also counts a point
    // on the plane.
    for (const PointCase& c :
         {PointCase{2.0f, 2, false}, PointCase{1.0f, 1, true}, PointCase{0.0f, 0, true}}) {
        const Vector4 p(5.0f, c.y, -3.0f, 1.0f);
        EXPECT_EQ(plane.classify(p), c.side) << c.y;
        EXPECT_EQ(plane.isBehind(p), c.behind) << c.y;
    }

    // The centre's distance is compared with the radius: 3 - 1 = 2 exceeds 1 and is in front, 2 -
    // 1 = 1 only touches, and 1.5 - 1 = 0.5 crosses.
    EXPECT_EQ(plane.classify(Sphere(Vector4(0.0f, 3.0f, 0.0f, 1.0f), 1.0f)), 2);
    EXPECT_EQ(plane.classify(Sphere(Vector4(0.0f, 2.0f, 0.0f, 1.0f), 1.0f)), 1);
    // A sphere crossing the plane counts as behind.
    EXPECT_EQ(plane.classify(Sphere(Vector4(0.0f, 1.5f, 0.0f, 1.0f), 1.0f)), 0);
    EXPECT_FALSE(plane.isBehind(Sphere(Vector4(0.0f, 3.0f, 0.0f, 1.0f), 1.0f)));

    const AABB above(Vector4(-1.0f, 2.0f, -1.0f, 1.0f), Vector4(1.0f, 3.0f, 1.0f, 1.0f));
    const AABB crossing(Vector4(-1.0f, 0.0f, -1.0f, 1.0f), Vector4(1.0f, 3.0f, 1.0f, 1.0f));
    const AABB resting(Vector4(-1.0f, 1.0f, -1.0f, 1.0f), Vector4(1.0f, 3.0f, 1.0f, 1.0f));
    const AABB flat(Vector4(-1.0f, 1.0f, -1.0f, 1.0f), Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(plane.classify(above), 2);
    EXPECT_EQ(plane.classify(crossing), 0);
    // A box resting on the plane is in front; one lying in it is neither.
    EXPECT_EQ(plane.classify(resting), 2);
    EXPECT_EQ(plane.classify(flat), 1);
    // As with points, side 1 counts as behind.
    EXPECT_TRUE(plane.isBehind(flat));
    EXPECT_FALSE(plane.isBehind(above));
    EXPECT_TRUE(plane.isBehind(crossing));
}

TEST(Plane, FromThreePointsAndIntersect)
{
    // The order of the points fixes the facing: (1,0,0) cross (0,1,0) is +z. Swapping the last two
    // would turn the plane round.
    const Plane plane(Vector4(0.0f, 0.0f, 0.0f, 1.0f), Vector4(1.0f, 0.0f, 0.0f, 1.0f),
                      Vector4(0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_NEAR(plane.c, 1.0f, kTol);
    EXPECT_NEAR(plane.d, 0.0f, kTol);

    // A marker value: a miss must leave the caller's variable untouched. The first ray runs
    // parallel to the plane, the second points away from it.
    float t = -7.0f;
    EXPECT_FALSE(plane.intersect(Ray(Vector4(0.0f, 0.0f, 1.0f, 1.0f), Vector4::unitX), &t));
    EXPECT_FALSE(plane.intersect(Ray(Vector4(0.0f, 0.0f, 1.0f, 1.0f), Vector4::unitZ), &t));
    EXPECT_EQ(t, -7.0f);
    // The result counts steps of the direction as given, not distance: from z = 4 at -2 a step,
    // the plane is reached after 2.
    EXPECT_TRUE(plane.intersect(Ray(Vector4(0.0f, 0.0f, 4.0f, 1.0f), Vector4(0.0f, 0.0f, -2.0f, 0.0f)), &t));
    EXPECT_NEAR(t, 2.0f, kTol);
    EXPECT_TRUE(plane.intersect(Ray(Vector4(0.0f, 0.0f, 4.0f, 1.0f), Vector4(0.0f, 0.0f, -2.0f, 0.0f))));
}

TEST(RaytraceCamera, IdentityCornerRays)
{
    RaytraceCamera camera;
    // Until update() runs, the rays hold their initial values, here +y, and do not describe the
    // corners.
    expectVector(camera.rays[0].origin, 0.0f, 0.0f, 0.0f, 1.0f);
    expectVector(camera.rays[0].direction, 0.0f, 1.0f, 0.0f, 0.0f);
    camera.update();
    expectVector(camera.eye(), 0.0f, 0.0f, 0.0f, 1.0f);
    expectVector(camera.rays[RaytraceCamera::TopLeft].direction, -0.57735026f, 0.57735026f, -0.57735026f,
                 0.0f);
    expectVector(camera.rays[RaytraceCamera::BottomRight].direction, 0.57735026f, -0.57735026f, -0.57735026f,
                 0.0f);
}

TEST(RaytraceCamera, PerspectiveCornerRaysFollowTheView)
{
    RaytraceCamera camera;
    // Looking straight down -z keeps the camera's axes parallel to the world's, so the expected
    // directions follow from the frustum alone.
    camera.lookAt(Vector4(1.0f, 2.0f, 3.0f, 1.0f), Vector4(1.0f, 2.0f, 0.0f, 1.0f), Vector4::unitY);
    camera.setPerspective(90.0f, 2.0f, 1.0f, 100.0f);
    // top is near * tan(45) = 1, and right is top times the aspect ratio of 2.
    EXPECT_NEAR(camera.top, 1.0f, kTol);
    EXPECT_NEAR(camera.bottom, -1.0f, kTol);
    EXPECT_NEAR(camera.right, 2.0f, kTol);
    EXPECT_NEAR(camera.left, -2.0f, kTol);
    EXPECT_EQ(camera.near, 1.0f);
    EXPECT_EQ(camera.far, 100.0f);
    camera.update();
    expectVector(camera.eye(), 1.0f, 2.0f, 3.0f, 1.0f, 1e-4f);
    // The near plane spans x in [-2, 2] and y in [-1, 1] at distance 1.
    const float n = 1.0f / std::sqrt(6.0f);
    // A corner such as (-2, 1, -1) has length sqrt(4 + 1 + 1) = sqrt(6). The rows follow the ray
    // order: top left, top right, bottom left, bottom right.
    const float expected[4][3] = {{-2 * n, n, -n}, {2 * n, n, -n}, {-2 * n, -n, -n}, {2 * n, -n, -n}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        expectVector(camera.rays[i].origin, 1.0f, 2.0f, 3.0f, 1.0f, 1e-4f);
        expectVector(camera.rays[i].direction, expected[i][0], expected[i][1], expected[i][2], 0.0f, 1e-4f);
    }
}
