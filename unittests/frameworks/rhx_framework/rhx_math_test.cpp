// The engine's math kit: the documented cases, and agreement with the
// framework's own matrix (qx::math::Matrix4, same row-vector conventions).

#include <rhx/rhx_math.h>

#include <qx/math/matrix4.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares element by element and goes on after a mismatch, so one run shows the whole pattern of
// wrong entries. With row vectors, element k lies in row k / 4 and column k % 4, and a translation
// is in elements 12 to 14. A tolerance of 0 asks for equal values.
void expectMatrix(const float* expected, const float* actual, float tolerance, const char* what)
{
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(expected[k], actual[k], tolerance) << what << " element " << k;
}

TEST(RhxMath, RotationsAreRightHandedAndPreMultiplied)
{
    RHX::Matrix4x4 m;
    m.Rotate(90.0f, RHX::Vector3D(0, 0, 1), false);
    // With row vectors the first row is the image of the x axis, here (0, 1, 0), which is why (1,
    // 0, 0) is expected at (0, 1, 0).
    const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    expectMatrix(expected, m.Data(), 1e-6f, "90 degrees about z");
    const RHX::Vector3D p = m.TransformPoint(RHX::Vector3D(1, 0, 0));
    EXPECT_NEAR(0.0f, p.x, 1e-6f);
    EXPECT_NEAR(1.0f, p.y, 1e-6f);

    // A rotation acts before a translation already in the matrix.
    RHX::Matrix4x4 moved;
    moved.Translate(RHX::Vector3D(5, 0, 0));
    // The point (1, 0, 0) first turns to (0, 1, 0) and then moves to (5, 1, 0); in the other order
    // it would land at (0, 6, 0). The axis has length 2, so the result is right only if it is
    // normalised.
    moved.Rotate(90.0f, RHX::Vector3D(0, 0, 2), true);
    const RHX::Vector3D q = moved.TransformPoint(RHX::Vector3D(1, 0, 0));
    EXPECT_NEAR(5.0f, q.x, 1e-5f);
    EXPECT_NEAR(1.0f, q.y, 1e-5f);

    RHX::Matrix4x4 still;
    // An angle this small must leave the matrix exactly as it was, hence the tolerance of 0.
    still.Rotate(1e-8f, RHX::Vector3D(0, 1, 0), true);
    expectMatrix(RHX::Matrix4x4().Data(), still.Data(), 0.0f, "tiny angle");
}

TEST(RhxMath, ViewAndProjectionBuilders)
{
    RHX::Matrix4x4 view;
    // The camera looks along its negative z axis, so the point five units in front of it gets z =
    // -5.
    view.LookAt(RHX::Vector3D(0, 0, 5), RHX::Vector3D(0, 0, 0), RHX::Vector3D(0, 1, 0));
    const RHX::Vector3D origin = view.TransformPoint(RHX::Vector3D(0, 0, 0));
    EXPECT_NEAR(0.0f, origin.x, 1e-6f);
    EXPECT_NEAR(0.0f, origin.y, 1e-6f);
    EXPECT_NEAR(-5.0f, origin.z, 1e-6f);

    RHX::Matrix4x4 projection;
    // With 90 degrees the scale is 1 / tan(45) = 1. For near 1 and far 3 the depth terms are (3 +
    // 1) / (1 - 3) = -2 and 2 * 3 * 1 / (1 - 3) = -3, which holds only for the -1 to 1 depth
    // range.
    projection.Perspective(90.0f, 1.0f, 1.0f, 3.0f);
    EXPECT_NEAR(1.0f, projection[0], 1e-6f);
    EXPECT_NEAR(1.0f, projection[5], 1e-6f);
    EXPECT_FLOAT_EQ(-2.0f, projection[10]);
    EXPECT_FLOAT_EQ(-3.0f, projection[14]);
    EXPECT_FLOAT_EQ(-1.0f, projection[11]);
    EXPECT_FLOAT_EQ(0.0f, projection[15]);

    // The near plane maps to -1 and the far plane to 1, or 0..1 when switched.
    for (bool zeroToOne : {false, true}) {
        // The depth range is a global switch read by the builders, so the matrices have to be
        // built after it is set.
        RHX::SetZeroToOneClipDepth(zeroToOne);
        projection.Perspective(60.0f, 1.5f, 2.0f, 50.0f);
        // Points in front of the camera have negative z, so the near plane at distance 2 is tested
        // with z = -2. Depth is meaningful only after the division by w.
        const RHX::Vector4D nearPoint = projection.Transform(RHX::Vector4D(0, 0, -2, 1));
        const RHX::Vector4D farPoint = projection.Transform(RHX::Vector4D(0, 0, -50, 1));
        EXPECT_NEAR(zeroToOne ? 0.0f : -1.0f, nearPoint.z / nearPoint.w, 1e-5f) << zeroToOne;
        EXPECT_NEAR(1.0f, farPoint.z / farPoint.w, 1e-5f) << zeroToOne;
        RHX::Matrix4x4 box;
        // The box is mapped without turning z round: its minimum corner goes to the near value and
        // its maximum corner to 1.
        box.OrthoFromBox(RHX::Vector3D(-1, -2, -3), RHX::Vector3D(1, 2, 3));
        EXPECT_NEAR(zeroToOne ? 0.0f : -1.0f, box.TransformPoint(RHX::Vector3D(-1, -2, -3)).z, 1e-6f);
        EXPECT_NEAR(1.0f, box.TransformPoint(RHX::Vector3D(1, 2, 3)).z, 1e-6f);
    }
    // The switch outlives this test, and other tests here expect the -1 to 1 range.
    RHX::SetZeroToOneClipDepth(false);
}

TEST(RhxMath, AgreesWithTheFrameworkMatrix)
{
    // The cases vary angle, aspect and up vector. In the last one the eye is almost straight above
    // the centre; the 0.01 in z keeps the view direction from being parallel to up, where no side
    // axis could be found.
    struct Case {
        float fovy, aspect, zNear, zFar;
        RHX::Vector3D eye, centre, up;
    } const cases[] = {
        {60.0f, 16.0f / 9.0f, 0.1f, 1000.0f, {3, 4, 5}, {0, 1, 0}, {0, 1, 0}},
        {45.0f, 1.0f, 1.0f, 10.0f, {-2, 0.5f, -7}, {1, 1, 1}, {0, 0, 1}},
        {90.0f, 0.75f, 0.5f, 3.0f, {0, 10, 0.01f}, {0, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        RHX::Matrix4x4 projection;
        projection.Perspective(c.fovy, c.aspect, c.zNear, c.zFar);
        const qx::math::Matrix4 qxProjection =
            qx::math::Matrix4::perspective(c.fovy, c.aspect, c.zNear, c.zFar);
        expectMatrix(qxProjection.data(), projection.Data(), 1e-4f, "perspective");

        RHX::Matrix4x4 view;
        view.LookAt(c.eye, c.centre, c.up);
        const qx::math::Matrix4 qxView =
            qx::math::Matrix4::lookAt(qx::math::Vector4(c.eye.x, c.eye.y, c.eye.z, 0),
                                      qx::math::Vector4(c.centre.x, c.centre.y, c.centre.z, 0),
                                      qx::math::Vector4(c.up.x, c.up.y, c.up.z, 0));
        expectMatrix(qxView.data(), view.Data(), 1e-4f, "look-at");

        // With row vectors the transform applied first stands on the left: view, then projection.
        const RHX::Matrix4x4 product = view * projection;
        const qx::math::Matrix4 qxProduct = qxView * qxProjection;
        expectMatrix(qxProduct.data(), product.Data(), 1e-3f, "product");

        float inverse[16];
        ASSERT_TRUE(product.Invert(inverse));
        const qx::math::Matrix4 qxInverse = qxProduct.inverse();
        expectMatrix(qxInverse.data(), inverse, 1e-3f, "inverse");
        // Multiplying back checks the inverse by itself, apart from its agreement with the other
        // library.
        const RHX::Matrix4x4 identity = product * RHX::Matrix4x4(inverse);
        expectMatrix(RHX::Matrix4x4().Data(), identity.Data(), 1e-4f, "product with its inverse");

        // The affine inverse undoes the view.
        const RHX::Matrix4x4 back = view * RHX::Matrix4x4::InverseAffine(view);
        expectMatrix(RHX::Matrix4x4().Data(), back.Data(), 1e-5f, "affine inverse");
    }
    RHX::Matrix4x4 singular;
    singular.Zero();
    // The first element is 7 and the others are 0. A matrix without an inverse must return false
    // and leave the output untouched.
    float untouched[16] = {7};
    EXPECT_FALSE(singular.Invert(untouched));
    EXPECT_EQ(7.0f, untouched[0]);
}

TEST(RhxMath, QuaternionAngleAxisAndSlerp)
{
    // The start value of -1 makes sure that the 0 below was really written.
    float angle = -1.0f;
    RHX::Vector3D axis;
    RHX::Quaternion().ToAngleAxis(angle, axis);
    EXPECT_EQ(0.0f, angle);
    EXPECT_EQ(1.0f, axis.y);
    // The arguments are w, x, y, z. With w = 0 the angle is 2 * acos(0) = 180 degrees, about x.
    RHX::Quaternion(0, 1, 0, 0).ToAngleAxis(angle, axis);
    EXPECT_NEAR(180.0f, angle, 1e-4f);
    EXPECT_FLOAT_EQ(1.0f, axis.x);

    RHX::Quaternion q;
    q.FromAngleAxis(90.0f, RHX::Vector3D(0, 0, 1));
    q.ToAngleAxis(angle, axis);
    EXPECT_NEAR(90.0f, angle, 1e-3f);
    EXPECT_NEAR(1.0f, axis.z, 1e-6f);

    const RHX::Quaternion a(1, 0, 0, 0);
    RHX::Quaternion b;
    b.FromAngleAxis(90.0f, RHX::Vector3D(0, 1, 0));
    const RHX::Quaternion start = RHX::Quaternion::Slerp(a, b, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, start.w);
    // Half way is 45 degrees about the same axis.
    RHX::Quaternion::Slerp(a, b, 0.5f).ToAngleAxis(angle, axis);
    EXPECT_NEAR(45.0f, angle, 1e-3f);
    // A negative dot product takes the shorter arc from the negated start.
    const RHX::Quaternion flipped = RHX::Quaternion::Slerp(-a, b, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, flipped.w);
    // Nearly equal quaternions blend linearly.
    const RHX::Quaternion c(0.9999f, 0.0141f, 0, 0);
    const RHX::Quaternion blended = RHX::Quaternion::Slerp(a, c, 0.25f);
    // The linear blend is not normalised again: w is 0.75 + 0.25 * 0.9999 = 0.999975 and x is
    // 0.003525.
    EXPECT_FLOAT_EQ(0.75f * 1.0f + 0.25f * 0.9999f, blended.w);
    EXPECT_FLOAT_EQ(0.25f * 0.0141f, blended.x);
}

TEST(RhxMath, TableRandomRepeatsTheFixedTable)
{
    // The caller holds the position, and each draw moves it on, so the same start repeats the same
    // sequence.
    std::int32_t position = 0;
    EXPECT_FLOAT_EQ(5383.0f / 65536.0f, RHX::TableRandom(position));
    EXPECT_EQ(1, position);
    float last = 0.0f;
    position = 0;
    for (int i = 0; i < 1000; ++i)
        last = RHX::TableRandom(position);
    // Reading the entry at the given position and then stepping by one would make the thousandth
    // draw the last entry, 19745. The expected 26775 pins the real order.
    EXPECT_FLOAT_EQ(26775.0f / 65536.0f, last);

    const std::uint16_t tail[] = {57028, 61659, 49973, 16711, 19745};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tail[i], RHX::kRandomTable[995 + i]);
    for (int i = 0; i < RHX::kRandomTableSize; ++i) {
        EXPECT_GE(RHX::kRandomTable[i], 43) << i;
        EXPECT_LE(RHX::kRandomTable[i], 65391) << i;
    }
    position = 1;
    // The signed form stretches 0..1 to -1..1: 31395 / 65536 is about 0.479, which becomes about
    // -0.042. The next draw goes on from the moved position and gives about 13.47 between 10 and
    // 20.
    EXPECT_FLOAT_EQ((31395.0f / 65536.0f - 0.5f) * 2.0f, RHX::TableRandomSigned(position));
    EXPECT_FLOAT_EQ(10.0f + 22768.0f / 65536.0f * 10.0f, RHX::TableRandomRange(position, 10.0f, 20.0f));
}

TEST(RhxMath, ScalarHelpers)
{
    EXPECT_FLOAT_EQ(0.017453292f, RHX::DegToRad(1.0f));
    EXPECT_FLOAT_EQ(57.295776f, RHX::RadToDeg(1.0f));
    EXPECT_EQ(1.0f, RHX::Sign(0.5f));
    EXPECT_EQ(-1.0f, RHX::Sign(-2.0f));
    EXPECT_EQ(0.0f, RHX::Sign(0.0f));
    EXPECT_TRUE(RHX::IsNaN(std::nanf("")));
    // The longer side sets the number of levels: 5 halves to 2 and 1, giving 3, and 256 x 1 has as
    // many as 256 x 256. A side of 0 gives no levels.
    struct Case {
        int w, h, levels;
    } const cases[] = {{0, 8, 0}, {1, 1, 1}, {256, 256, 9}, {256, 1, 9}, {5, 3, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(c.levels, RHX::MipLevelCount(c.w, c.h)) << c.w << "x" << c.h;
    // A NaN differs from itself, so a vector holding one must not compare equal even to itself.
    const RHX::Vector4D nanVector(std::nanf(""), 0, 0, 1);
    EXPECT_NE(nanVector, nanVector);
}

} // namespace
