// The scene at a time: the camera from its tracks or the free camera, the
// actors at the current and the previous frame, skinning, emitters and
// video materials; and the free-camera controls.
#include <rhx/rhx_actor.h>
#include "world/rhx_camera2.h"
#include <rhx/rhx_emitter.h>
#include <rhx/rhx_keytree.h>
#include <rhx/rhx_material.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_scene.h>

#include <cmath>

namespace RHX {

namespace {

// A time in milliseconds as the emitters and the camera tracks take it:
// negative times and values beyond the range count from 0 or the end.
std::uint32_t TrackTime(std::int32_t time)
{
    return time < 0 ? 0u : std::uint32_t(time);
}

// Drops the fraction, so 2.9 gives 2 and -1.5 gives -1. Values the cast could not hold give 0
// instead of undefined behaviour.
std::int32_t Truncated(float value)
{
    // The test is negated so that NaN, which fails every ordered comparison, also ends here. The
    // bound 2.0e9 lies a little below the largest 32-bit value, 2147483647.
    if (!(std::fabs(value) < 2.0e9f))
        return 0;
    return std::int32_t(value);
}

} // namespace

void SceneHandler::AnimateCamera(std::uint32_t time, Matrix4x4& matrix, float& fov, Vector3D& focus) const
{
    CameraTracks::From(m_cameraIndexTrack, m_cameraTracks).Evaluate(time, m_version, matrix, fov, focus);
}

// The camera is placed before the actors because the emitters sort their particles against
// m_activeCamera.
void SceneHandler::Animate()
{
    const float product = float(m_currentTime) * m_animationMultiplier;
    AnimationFrame current(Matrix4x4(), Truncated(product));
    // The previous frame lies 5 ms back: a product of 1000 gives 1000 and 995. Near the start it
    // can be negative, as 3 gives -2; the camera tracks then get 0 through TrackTime, while the
    // nodes get -2 as it is.
    AnimationFrame previous(Matrix4x4(), Truncated(product - 5.0f));
    ++m_frameCounter;

    if (m_freeCamera || !m_cameraIndexTrack) {
        m_freeCameraObject->LookAt(m_fpsCam.position, m_fpsCam.target, Vector3D(0.0f, 1.0f, 0.0f));
        m_activeCamera = m_freeCameraObject;
        m_focusDistance = 5.0f;
        m_prevViewProjection = m_freeCameraObject->GetViewProjection();
    } else {
        // Made on first use, so a null pointer means that no track has placed a camera yet;
        // ToggleFreeCamera relies on that.
        if (!m_animatedCamera)
            m_animatedCamera = new Camera2;
        // The camera of a time, as the tracks place it.
        auto place = [&](Camera2& camera, std::int32_t time, Vector3D& focus) {
            Matrix4x4 m;
            float fov = 0.0f;
            AnimateCamera(TrackTime(time), m, fov, focus);
            // Elements 12 to 14 are the position, 8 to 10 the backward axis and 4 to 6 the up
            // axis. An eye at (0, 2, 5) with backward axis (0, 0, 1) looks at (0, 2, 4).
            const Vector3D eye(m[12], m[13], m[14]);
            camera.Perspective(fov, unsigned(m_viewportWidth), unsigned(m_viewportHeight), m_nearPlane,
                               m_farPlane);
            camera.LookAt(eye, eye - Vector3D(m[8], m[9], m[10]), Vector3D(m[4], m[5], m[6]));
        };
        Vector3D focus;
        place(*m_animatedCamera, current.time, focus);
        m_activeCamera = m_animatedCamera;
        // What lies in front of the camera has negative z in view space, so a focus point at z -7
        // gives a distance of 7.
        m_focusDistance = -m_activeCamera->GetView().TransformPoint(focus).z;
        // A second, local camera takes the earlier time, so that m_animatedCamera keeps the
        // current placement.
        Camera2 before;
        Vector3D unused;
        place(before, previous.time, unused);
        before.Update(false, Vector4D());
        m_prevViewProjection = before.GetViewProjection();
    }

    for (Actor* actor : m_actors) {
        Node* root = actor->m_root;
        if (!root)
            continue;
        if (actor->m_shaderTrack) {
            Vector4D v;
            float base = 0.0f;
            _key_node::Evaluate(v, actor->m_shaderTrack, float(current.time) / 1000.0f, base, false);
            // The track's x selects the material: 1 gives index 0 and 0 gives index 1. Truncation
            // keeps index 0 for values between, as 0.4 gives 0.6 and then 0.
            actor->m_shaderIndex = Truncated(1.0f - v.x);
            for (Node* node : actor->m_meshes)
                static_cast<Mesh*>(node)->SelectMaterial(actor->m_shaderIndex);
        }
        Node::Animate(root, false, current);
        Node::Animate(root, true, previous);
        actor->CalculateAABB();
        for (Node* node : actor->m_meshes) {
            auto* mesh = static_cast<Mesh*>(node);
            // Skinned geometry is moved by its joints, so the mesh itself takes the root's world
            // matrix. This reads node matrices and therefore follows the tree passes above.
            if (mesh->m_mesh && !mesh->m_mesh->m_joints.empty()) {
                mesh->m_mesh->UpdateJointMatrices();
                mesh->m_worldMatrix = root->m_worldMatrix;
            }
        }
        for (Node* node : actor->m_emitters) {
            if (auto* emitter = dynamic_cast<Emitter*>(node)) {
                emitter->Update(TrackTime(current.time));
                emitter->SortForCamera(*m_activeCamera);
            }
        }
    }
    // Videos take the untruncated time in seconds, so 1500.5 ms becomes 1.5005.
    for (Material* material : m_videoMaterials)
        material->SetVideoTime(product / 1000.0f);
    m_activeCamera->SetNearFar(m_nearPlane, m_farPlane);
    m_activeCamera->Update(false, Vector4D());
}

void SceneHandler::MoveForward(float distance)
{
    m_fpsCam.MoveForward(distance);
}

void SceneHandler::MoveSideways(float distance)
{
    m_fpsCam.MoveSideways(distance);
}

void SceneHandler::MoveUp(float distance)
{
    m_fpsCam.MoveUp(distance);
}

void SceneHandler::Yaw(float degrees)
{
    m_fpsCam.Yaw(degrees);
}

void SceneHandler::Pitch(float degrees)
{
    m_fpsCam.Pitch(degrees);
}

// The free camera takes over the eye and target of the track camera on a switch in either
// direction, so a free position is not kept across a switch back to the tracks. Without a track
// camera m_fpsCam stays as it was.
void SceneHandler::ToggleFreeCamera()
{
    m_freeCamera = !m_freeCamera;
    if (m_animatedCamera) {
        m_fpsCam.position = m_animatedCamera->GetEye();
        m_fpsCam.target = m_animatedCamera->GetCentre();
    }
}

} // namespace RHX
