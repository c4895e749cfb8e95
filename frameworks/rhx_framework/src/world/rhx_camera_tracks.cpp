/*
 * Samples camera key tracks at a time in milliseconds, and steers a free camera step by step. For
 * tracks, an index track picks the active camera, whose own tracks then give its matrix, field of
 * view and focus point, with fallbacks where a track is absent. The free camera keeps its target
 * one forward axis ahead of its position, so each move or turn has to end in UpdateTarget.
 */
#include <rhx/rhx_camera_tracks.h>

#include <rhx/rhx_keytree.h>

#include <cmath>

namespace RHX {

namespace {

bool At(const _key_node* track, float t, Vector4D& out)
{
    if (!track)
        return false;
    float base = 0.0f;
    _key_node::Evaluate(out, track, t, base, false);
    return true;
}

} // namespace

CameraTracks CameraTracks::From(const _key_node* index, _key_node* const tracks[4][kCameraCount])
{
    CameraTracks view;
    view.index = index;
    for (int n = 0; n < kCameraCount; ++n) {
        view.position[n] = tracks[0][n];
        view.orientation[n] = tracks[1][n];
        view.fov[n] = tracks[2][n];
        view.focus[n] = tracks[3][n];
    }
    return view;
}

int CameraTracks::CameraAt(std::uint32_t time) const
{
    const float t = static_cast<float>(time) / 1000.0f;
    Vector4D value;
    if (!At(index, t, value))
        return 0;
    // The range is checked on the real, before it becomes an index.
    if (!(value.x > -1.0f && value.x < static_cast<float>(kCameraCount)))
        return 0;
    // Truncation sends both 0.9 and -0.5 to camera 0. A camera without a position track falls back
    // to 0 as well.
    const int n = static_cast<int>(value.x);
    return position[n] ? n : 0;
}

void CameraTracks::Evaluate(std::uint32_t time, std::int32_t sceneVersion, Matrix4x4& matrix, float& fovOut,
                            Vector3D& focusOut) const
{
    const float t = static_cast<float>(time) / 1000.0f;
    const int n = CameraAt(time);
    Vector4D p(0.0f, 0.0f, 0.0f, 1.0f);
    Vector4D q(0.0f, 0.0f, 0.0f, 1.0f);
    // The operator is | because both tracks must be sampled; || would skip the orientation
    // whenever a position track exists.
    const bool moves = At(position[n], t, p) | At(orientation[n], t, q);

    Vector4D value;
    fovOut = At(fov[n], t, value) ? value.x : 45.0f;
    if (sceneVersion == 0)
        fovOut = 47.333f;
    const _key_node* focusTrack = focus[n] ? focus[n] : focus[0];
    focusOut = At(focusTrack, t, value) ? Vector3D(value.x, value.y, value.z) : Vector3D();

    // With neither track the matrix stays as passed in, although the field of view and the focus
    // are already written.
    if (!moves)
        return;
    float degrees = 0.0f;
    Vector3D axis;
    Quaternion(q.w, q.x, q.y, q.z).ToAngleAxis(degrees, axis);
    matrix.Translate(Vector3D(p.x, p.y, p.z));
    matrix.Rotate(-degrees, axis, false);
}

float& FreeCamera::PitchSum()
{
    // There is one sum for the whole program, so all FreeCamera objects share the same pitch
    // limit.
    static float sum = 0.0f;
    return sum;
}

void FreeCamera::UpdateTarget()
{
    target = position + Vector3D(orientation[0], orientation[4], orientation[8]);
}

void FreeCamera::MoveForward(float d)
{
    position = position + Vector3D(orientation[0], orientation[4], orientation[8]) * d;
    UpdateTarget();
}

void FreeCamera::MoveSideways(float d)
{
    position = position + Vector3D(orientation[2], orientation[6], orientation[10]) * d;
    UpdateTarget();
}

void FreeCamera::MoveUp(float d)
{
    position.y += d;
    UpdateTarget();
}

void FreeCamera::Yaw(float degrees)
{
    orientation.Rotate(degrees, Vector3D(0.0f, 1.0f, 0.0f), true);
    UpdateTarget();
}

void FreeCamera::Pitch(float degrees)
{
    const float sum = PitchSum() + degrees;
    // A step past the limit is refused whole, not clamped: from 75, a pitch of 10 leaves 75. A NaN
    // is refused too.
    if (!(std::fabs(sum) <= 80.0f))
        return;
    PitchSum() = sum;
    orientation.Rotate(degrees, Vector3D(orientation[2], orientation[6], orientation[10]), true);
    UpdateTarget();
}

} // namespace RHX
