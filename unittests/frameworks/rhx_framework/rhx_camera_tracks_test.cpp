// Camera tracks evaluated at a time (camera choice, field of view, focus,
// the camera matrix) and the free-camera controls.

#include "rhx_test_support.h"

#include <rhx/rhx_camera_tracks.h>
#include <rhx/rhx_keytree.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Owns the trees that a CameraTracks views.
struct Tracks {
    RHX::CameraTracks view;
    std::vector<std::unique_ptr<RHX::_key_node>> owned;

    // The vector may move its unique_ptrs as it grows, but the nodes themselves stay put, so
    // pointers handed out earlier remain valid. A track that is replaced in view stays in owned
    // until the whole struct goes.
    const RHX::_key_node* Add(RHX::Vector4D value)
    {
        owned.emplace_back(rhxtest::ConstantTrack(value));
        return owned.back().get();
    }
    void Camera(int n, RHX::Vector3D position)
    {
        view.position[n] = Add(RHX::Vector4D(position.x, position.y, position.z, 1));
        // (0, 0, 0, 1) is the identity quaternion in x, y, z, w order, so the camera is not
        // turned.
        view.orientation[n] = Add(RHX::Vector4D(0, 0, 0, 1));
    }
};

} // namespace

TEST(RhxCameraTracks, IndexTrackChoosesTheCamera)
{
    Tracks t;
    t.Camera(0, {1, 0, 0});
    // Camera 1 gets no position track on purpose: the index 1.0 below must then fall back to
    // camera 0.
    t.Camera(2, {2, 0, 0});
    EXPECT_EQ(0, t.view.CameraAt(0)); // no index track
    struct Case {
        float index;
        // 2.9 loses its fraction and gives 2; rounding to 3 would name a camera without tracks and
        // end at 0. The other indices, among them 40, -3 and NaN, end at camera 0.
        int camera;
    } cases[] = {{2.9f, 2}, {1.0f, 0} /* no position track */, {40.0f, 0}, {-3.0f, 0}, {-0.5f, 0}, {NAN, 0}};
    for (const Case& c : cases) {
        t.view.index = t.Add(RHX::Vector4D(c.index, 0, 0, 1));
        EXPECT_EQ(c.camera, t.view.CameraAt(1500)) << c.index;
    }
    // The loop leaves the index at NaN, which chooses camera 0, so camera 2 has to be selected
    // again.
    t.view.index = t.Add(RHX::Vector4D(2.9f, 0, 0, 1));
    RHX::Matrix4x4 m;
    float fov = 0.0f;
    // Starts away from zero so that the zeros checked below must have been written by Evaluate.
    RHX::Vector3D focus(9, 9, 9);
    t.view.Evaluate(0, 4, m, fov, focus);
    // Element 12 is the x translation, here that of camera 2; camera 0 would give 1.
    EXPECT_EQ(2.0f, m[12]);
    EXPECT_EQ(45.0f, fov);
    EXPECT_EQ(0.0f, focus.x); // no focus track
    EXPECT_EQ(0.0f, focus.z);
}

TEST(RhxCameraTracks, FieldOfViewAndFocus)
{
    Tracks t;
    t.Camera(0, {0, 0, 0});
    t.Camera(1, {0, 0, 0});
    t.view.index = t.Add(RHX::Vector4D(1, 0, 0, 1));
    t.view.fov[1] = t.Add(RHX::Vector4D(70, 0, 0, 1));
    // Only camera 0 gets a focus track, while camera 1 is the one selected.
    t.view.focus[0] = t.Add(RHX::Vector4D(3, 4, 5, 1));
    RHX::Matrix4x4 m;
    float fov = 0.0f;
    RHX::Vector3D focus;
    t.view.Evaluate(0, 6, m, fov, focus);
    EXPECT_EQ(70.0f, fov);
    EXPECT_EQ(4.0f, focus.y); // camera 1 has none: camera 0's
    // With 0 as the second argument the result is 47.333, although the selected camera has a field
    // of view track of 70.
    t.view.Evaluate(0, 0, m, fov, focus);
    EXPECT_FLOAT_EQ(47.333f, fov);
    // Once camera 1 has a focus track of its own, that one wins over camera 0's.
    t.view.focus[1] = t.Add(RHX::Vector4D(7, 8, 9, 1));
    t.view.Evaluate(0, 6, m, fov, focus);
    EXPECT_EQ(8.0f, focus.y);

    // The same tracks laid out by kind and camera number.
    RHX::_key_node* layout[4][RHX::kCameraCount] = {};
    // The rows are position, orientation, field of view and focus, the columns camera numbers. The
    // const_cast is needed because the table holds pointers to non-const nodes; nothing is written
    // through them here.
    for (int n = 0; n < 2; ++n) {
        layout[0][n] = const_cast<RHX::_key_node*>(t.view.position[n]);
        layout[1][n] = const_cast<RHX::_key_node*>(t.view.orientation[n]);
        layout[2][n] = const_cast<RHX::_key_node*>(t.view.fov[n]);
        layout[3][n] = const_cast<RHX::_key_node*>(t.view.focus[n]);
    }
    const RHX::CameraTracks same = RHX::CameraTracks::From(t.view.index, layout);
    same.Evaluate(0, 6, m, fov, focus);
    EXPECT_EQ(70.0f, fov);
    EXPECT_EQ(8.0f, focus.y);
}

TEST(RhxCameraTracks, MatrixTakesTranslationThenRotation)
{
    Tracks t;
    t.Camera(0, {1, 2, 3});
    // 90 degrees about y.
    const float h = std::sqrt(0.5f);
    // A quaternion holds the half angle: sin 45 and cos 45 degrees are both sqrt(0.5).
    t.view.orientation[0] = t.Add(RHX::Vector4D(0, h, 0, h));
    RHX::Matrix4x4 m;
    float fov = 0.0f;
    RHX::Vector3D focus;
    t.view.Evaluate(0, 6, m, fov, focus);
    RHX::Matrix4x4 expected;
    // The two calls do not commute: in the other order the offset (1, 2, 3) would be combined with
    // the turn and the matrix would differ.
    expected.Translate(RHX::Vector3D(1, 2, 3));
    // The sign is opposite to that of the quaternion: +90 degrees in the track matches -90 here.
    expected.Rotate(-90.0f, RHX::Vector3D(0, 1, 0), false);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(expected[k], m[k], 1e-5f) << k;

    // A camera 0 without tracks leaves the matrix as given.
    RHX::CameraTracks none;
    RHX::Matrix4x4 given;
    // A matrix other than the identity, so that a reset to the identity would be noticed as well.
    given.Translate(RHX::Vector3D(4, 5, 6));
    const RHX::Matrix4x4 before = given;
    none.Evaluate(1000, 6, given, fov, focus);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(before[k], given[k]);
    EXPECT_EQ(45.0f, fov);
}

TEST(RhxFreeCamera, MovesAndTurns)
{
    // The pitch sum is static and shared by all cameras, so it is cleared here and again at the
    // end to keep tests independent of each other.
    RHX::FreeCamera::PitchSum() = 0.0f;
    RHX::FreeCamera c;
    c.position = RHX::Vector3D(2, 3, 4);
    // A move by 0 leaves the position alone but recomputes the target, one unit ahead along +x:
    // (2, 3, 4) gives (3, 3, 4).
    c.MoveForward(0.0f);
    EXPECT_EQ(3.0f, c.target.x);
    EXPECT_EQ(3.0f, c.target.y);
    EXPECT_EQ(4.0f, c.target.z);
    c.MoveForward(2.0f);
    EXPECT_EQ(4.0f, c.position.x);
    // For a camera facing +x, sideways is +z: 4 becomes 5.
    c.MoveSideways(1.0f);
    EXPECT_EQ(5.0f, c.position.z);
    c.MoveUp(-3.0f);
    EXPECT_EQ(0.0f, c.position.y);

    c.Pitch(50.0f);
    const RHX::Matrix4x4 once = c.orientation;
    EXPECT_NE(1.0f, once[0]);
    c.Pitch(50.0f); // the sum would be 100
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(once[k], c.orientation[k]);
    // The refused step is not added to the sum. That is why -50 next returns exactly to level.
    EXPECT_EQ(50.0f, RHX::FreeCamera::PitchSum());
    c.Pitch(-50.0f);
    EXPECT_NEAR(1.0f, c.orientation[0], 1e-5f);

    c.Yaw(90.0f);
    EXPECT_NEAR(0.0f, c.orientation[0], 1e-5f);
    // The target must follow a turn too: it stays at the position plus the forward direction,
    // whose x is element 0.
    EXPECT_NEAR(c.position.x + c.orientation[0], c.target.x, 1e-5f);
    RHX::FreeCamera::PitchSum() = 0.0f;
}
