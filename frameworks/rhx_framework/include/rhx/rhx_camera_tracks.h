#pragma once
// The scene's camera tracks and the free camera.
//
// CameraTracks views the key trees of a scene's cameras (numbers 0 to
// kCameraCount - 1: position, orientation, field of view, focus position)
// and the active-camera index track; it owns nothing. Evaluate reads them at
// a time and only reads, so several threads may evaluate one set at once.
//
// The free-camera controls move a position, a target and an orientation
// matrix that do not follow the tracks; the target is always recomputed as
// the position plus the orientation's first column. The pitch sum that
// bounds Pitch to +-80 degrees is module-wide, shared by every free camera.

#include <rhx/rhx_math.h>

#include <cstdint>

namespace RHX {

struct _key_node;

constexpr int kCameraCount = 32;

struct CameraTracks {
    const _key_node* index = nullptr;
    const _key_node* position[kCameraCount] = {};
    const _key_node* orientation[kCameraCount] = {};
    const _key_node* fov[kCameraCount] = {};
    const _key_node* focus[kCameraCount] = {};

    // A view of tracks laid out [kind][camera] with the kinds position,
    // orientation, field of view, focus position.
    static CameraTracks From(const _key_node* index, _key_node* const tracks[4][kCameraCount]);

    // Camera n = the index track's x at time / 1000 s truncated toward zero
    // (0 without an index track, or when n is outside 0..31 or has no
    // position track). The matrix receives the camera's translation and then
    // its rotation, pre-multiplied (the node animation's composition); a
    // camera without position and orientation tracks leaves it as given.
    // fov: the field-of-view track's x, else 45; always 47.333 for scene
    // version 0. focus: camera n's focus track, else camera 0's, else
    // (0, 0, 0).
    void Evaluate(std::uint32_t time, std::int32_t sceneVersion, Matrix4x4& matrix, float& fov,
                  Vector3D& focus) const;
    // The camera number Evaluate uses at time.
    int CameraAt(std::uint32_t time) const;
};

struct FreeCamera {
    Vector3D position;
    Vector3D target;
    Matrix4x4 orientation;

    void MoveForward(float d);  // along the first column
    void MoveSideways(float d); // along the third column
    void MoveUp(float d);       // position.y += d
    void Yaw(float degrees);    // about (0, 1, 0)
    // About the third column, when the shared pitch sum stays within +-80
    // degrees; otherwise nothing changes.
    void Pitch(float degrees);

    static float& PitchSum();

private:
    void UpdateTarget();
};

} // namespace RHX
