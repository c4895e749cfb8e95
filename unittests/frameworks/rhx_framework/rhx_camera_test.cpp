// The engine camera: portrait rotation, its matrices against the framework's
// own math (qx::math, same row-vector conventions), the frustum planes, box
// visibility, mirroring and the helpers no caller of the engine uses yet.

#include "world/rhx_camera2.h"

#include <qx/math/matrix4.h>
#include <qx/math/vector4.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectMatrix(const float* expected, const float* actual, float tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

float Side(const RHX::Vector4D& plane, const RHX::Vector3D& p)
{
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

RHX::AABB Box(RHX::Vector3D a, RHX::Vector3D b)
{
    RHX::AABB box;
    box.Merge(a);
    box.Merge(b);
    return box;
}

// p times the view-projection, divided by w.
RHX::Vector3D Ndc(const RHX::Camera2& camera, const RHX::Vector3D& p)
{
    const RHX::Vector4D c = camera.GetViewProjection().Transform(RHX::Vector4D(p));
    return RHX::Vector3D(c.x / c.w, c.y / c.w, c.z / c.w);
}

} // namespace

TEST(RhxCamera2, PortraitViewportsRotate)
{
    struct Case {
        unsigned width, height;
        bool rotated;
    } const cases[] = {{512, 1024, true}, {1024, 512, false}};
    for (const Case& c : cases) {
        RHX::Camera2 camera;
        camera.Perspective(60, c.width, c.height, 0.1f, 100);
        EXPECT_EQ(c.rotated, camera.IsRotated());
        EXPECT_EQ(2.0f, camera.GetAspect());
    }

    // The rotation applies to the view-projection only; the planes stay.
    RHX::Camera2 wide, tall;
    wide.Perspective(60, 1024, 512, 0.1f, 100);
    tall.Perspective(60, 512, 1024, 0.1f, 100);
    wide.Update(false, RHX::Vector4D());
    tall.Update(false, RHX::Vector4D());
    RHX::Matrix4x4 quarter;
    quarter.Rotate(90, {0, 0, 1}, false);
    ExpectMatrix((wide.GetViewProjection() * quarter).Data(), tall.GetViewProjection().Data(), 1e-6f);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(wide.GetPlane(i), tall.GetPlane(i));

    RHX::SetRotatePortraitCameras(false);
    RHX::Camera2 off;
    off.Perspective(60, 512, 1024, 0.1f, 100);
    RHX::SetRotatePortraitCameras(true);
    EXPECT_FALSE(off.IsRotated());
    EXPECT_EQ(0.5f, off.GetAspect());
}

TEST(RhxCamera2, ViewProjectionMatchesFrameworkMath)
{
    RHX::Camera2 camera;
    const RHX::Vector3D eye(3, 4, 5), centre(0, 1, 0), up(0, 1, 0);
    camera.LookAt(eye, centre, up);
    camera.Perspective(45, 1280, 720, 0.5f, 300);
    camera.Update(false, RHX::Vector4D());
    const qx::math::Matrix4 expected =
        qx::math::Matrix4::lookAt(qx::math::Vector4(3, 4, 5, 0), qx::math::Vector4(0, 1, 0, 0),
                                  qx::math::Vector4(0, 1, 0, 0)) *
        qx::math::Matrix4::perspective(45, 1280.0f / 720.0f, 0.5f, 300);
    ExpectMatrix(expected.data(), camera.GetViewProjection().Data(), 1e-5f);

    const float* d = camera.GetDepthParameters();
    EXPECT_FLOAT_EQ(300.0f / 299.5f, d[0]);
    EXPECT_FLOAT_EQ(150.0f / -299.5f, d[1]);
    EXPECT_EQ(0.5f, d[2]);
    EXPECT_EQ(300.0f, d[3]);

    // The sky matrix drops the eye's translation.
    RHX::Matrix4x4 view = camera.GetView();
    view[12] = view[13] = view[14] = 0;
    ExpectMatrix((view * camera.GetProjection()).Data(), camera.GetSkyViewProjection().Data(), 1e-6f);
}

TEST(RhxCamera2, DefaultFrustumPlanes)
{
    RHX::Camera2 camera;
    for (int i = 0; i < 6; ++i) {
        const RHX::Vector4D& p = camera.GetPlane(i);
        EXPECT_NEAR(1.0f, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1e-6f) << i;
        EXPECT_GT(Side(p, {0, 0, 0.5f}), 0.0f) << i;
    }
    // Looking down +z: far at 100 (single precision places it within a few
    // tenths at this depth range), near at 0.001.
    EXPECT_NEAR(-1.0f, camera.GetPlane(4).z, 1e-6f);
    EXPECT_NEAR(100.0f, camera.GetPlane(4).w, 0.5f);
    EXPECT_NEAR(1.0f, camera.GetPlane(5).z, 1e-6f);
    EXPECT_LT(Side(camera.GetPlane(5), {0, 0, 0.0005f}), 0.0f);
    EXPECT_LT(Side(camera.GetPlane(1), {10, 0, 1}) * Side(camera.GetPlane(0), {10, 0, 1}), 0.0f);
}

TEST(RhxCamera2, BoxVisibility)
{
    RHX::Camera2 camera;
    EXPECT_TRUE(camera.IsBoxVisible(Box({-1, -1, 1}, {1, 1, 2})));
    EXPECT_TRUE(camera.IsBoxVisible(Box({-1, -1, 99}, {1, 1, 101})));   // straddles the far plane
    EXPECT_TRUE(camera.IsBoxVisible(Box({-100, 0, 5}, {-1, 1, 6})));    // straddles a side plane
    EXPECT_FALSE(camera.IsBoxVisible(Box({-1, -1, -3}, {1, 1, -2})));   // behind the near plane
    EXPECT_FALSE(camera.IsBoxVisible(Box({-1, -1, 101}, {1, 1, 102}))); // beyond the far plane
    EXPECT_FALSE(camera.IsBoxVisible(Box({50, 0, 5}, {60, 1, 6})));     // right of the view
}

TEST(RhxCamera2, ReflectionMirrorsAndClipsAtThePlane)
{
    RHX::Camera2 direct, camera;
    for (RHX::Camera2* c : {&direct, &camera}) {
        c->LookAt({0, 2, 5}, {0, 2, 0}, {0, 1, 0});
        c->Perspective(60, 512, 512, 0.1f, 100);
    }
    direct.Update(false, RHX::Vector4D());
    const RHX::Vector4D floor(0, 1, 0, 0);
    camera.Update(true, floor);
    EXPECT_EQ(-2.0f, camera.GetEye().y);
    EXPECT_EQ(-2.0f, camera.GetCentre().y);
    EXPECT_EQ(-1.0f, camera.GetUp().y);
    // A point of the mirror plane inside the view lies on the near plane.
    EXPECT_NEAR(-1.0f, Ndc(camera, {0, 0, 0}).z, 1e-4f);
    EXPECT_GT(Ndc(camera, {0, 0.5f, 0}).z, -1.0f);
    // The mirrored camera shows a point above the floor where the direct one
    // shows its image below the floor.
    const RHX::Vector3D seen = Ndc(camera, {1, 3, 0});
    const RHX::Vector3D image = Ndc(direct, {1, -3, 0});
    EXPECT_NEAR(image.x, seen.x, 1e-5f);
    EXPECT_NEAR(image.y, seen.y, 1e-5f);
}

TEST(RhxCamera2, OrthographicFitsAndHelpers)
{
    RHX::Camera2 camera;
    const RHX::AABB box = Box({-1, -2, -3}, {1, 2, 3});
    camera.FitToBox(box, {0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    camera.Update(false, RHX::Vector4D());
    EXPECT_EQ(0.0f, camera.GetFov());
    EXPECT_FLOAT_EQ(7.0f, camera.GetNear());
    EXPECT_FLOAT_EQ(13.0f, camera.GetFar());
    for (int i = 0; i < 8; ++i) {
        const RHX::Vector3D corner(i & 1 ? 1 : -1, i & 2 ? 2 : -2, i & 4 ? 3 : -3);
        const RHX::Vector3D ndc = Ndc(camera, corner);
        for (float v : {ndc.x, ndc.y, ndc.z})
            EXPECT_NEAR(1.0f, std::fabs(v), 1e-5f);
    }
    camera.FitToBoxFrom(box, {10, 0, 0}, {1, 0, 0});
    EXPECT_FLOAT_EQ(9.0f, camera.GetCentre().x);
    EXPECT_FLOAT_EQ(9.0f, camera.GetNear());

    RHX::Camera2 view;
    float corners[12];
    view.NearCorners(corners);
    const float t = 0.001f * std::tan(3.14159265f / 6);
    // Looking down +z from the origin, right is -x.
    EXPECT_NEAR(t, corners[0], 1e-8f);
    EXPECT_NEAR(-t, corners[1], 1e-8f);
    EXPECT_NEAR(0.001f, corners[2], 1e-8f);
    view.TileNearCorners(14, 14, corners);
    EXPECT_NEAR(-t, corners[6], 1e-8f);
    EXPECT_NEAR(t, corners[7], 1e-8f);
    EXPECT_NEAR(-t + 2 * t / 15, corners[0], 1e-8f);
    view.CornerRays(corners, false);
    EXPECT_NEAR(1.0f, corners[2], 1e-6f);
    EXPECT_NEAR(std::tan(3.14159265f / 6), corners[0], 1e-6f);
    view.CornerRays(corners, true);
    EXPECT_NEAR(-1.0f, corners[2], 1e-6f);

    const RHX::Matrix4x4 quad = view.FarPlaneQuad();
    const RHX::Vector3D topRight = quad.TransformPoint({1, 1, 0});
    const float depth = 0.001f + 0.999f * (100 - 0.001f);
    EXPECT_NEAR(depth, topRight.z, 1e-3f);
    EXPECT_NEAR(depth * std::tan(3.14159265f / 6), topRight.y, 1e-3f);

    view.TilePerspective(0, 0, 60, 512, 512, 1, 10);
    view.Update(false, RHX::Vector4D());
    // The tile's top-right corner at the near plane is its clip corner.
    const RHX::Vector3D tileCorner(-(-std::tan(3.14159265f / 6) + 2 * std::tan(3.14159265f / 6) / 15),
                                   -std::tan(3.14159265f / 6) + 2 * std::tan(3.14159265f / 6) / 15, 1);
    const RHX::Vector3D ndc = Ndc(view, tileCorner);
    EXPECT_NEAR(1.0f, ndc.x, 1e-4f);
    EXPECT_NEAR(1.0f, ndc.y, 1e-4f);
}
