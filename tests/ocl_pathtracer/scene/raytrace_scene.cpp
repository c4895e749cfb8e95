/*
 * Turns the engine's loaded scene into triangle ranges, skinning inputs and per-frame matrices.
 * Preparation runs from collection to corner data to matrix arrays, and each step sizes its output
 * from the one before, so the order matters. Animation then poses the actors and walks the same
 * descriptors in the same order, which is what ties a mesh's matrices to its joint indices. The
 * handler and the mesh pointers in the descriptors are borrowed, so the engine scene has to
 * outlive their use here.
 */
#include <ocl_pathtracer/scene/raytrace_scene.h>

#include <ocl_pathtracer/scene/cl_rhx_scene.h>

#include <rhx/rhx_actor.h>
#include <rhx/rhx_mesh.h>
#include <rhx/rhx_room.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace qx {
namespace rt {
namespace {

bool contains(const std::string& name, const char* text)
{
    return name.find(text) != std::string::npos;
}

// Integer division drops an incomplete last triangle: 11 indices count as 3 triangles. The
// geometry must have a level 0 index list.
std::uint32_t triangleCount(const RHX::Mesh3& geometry)
{
    return std::uint32_t(geometry.m_indices[0].size() / 3);
}

bool skinned(const RHX::Mesh3& geometry)
{
    return !geometry.m_jointIndices.empty();
}

// An unchecked downcast: it relies on every node in an actor's mesh list really being a Mesh.
RHX::Mesh* meshNode(RHX::Node* node)
{
    return static_cast<RHX::Mesh*>(node);
}

// Copies whole matrices of 16 floats, as many as both sides hold: 40 floats fill 2 matrices and
// the last 8 floats are ignored. Matrices beyond the supplied values keep what they held. The
// target is never resized, so pointers to its data stay valid.
void copyMatrices(const std::vector<float>& values, std::vector<math::Matrix4>& matrices)
{
    const std::size_t count = std::min(matrices.size(), values.size() / 16);
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(matrices[i].m, &values[16 * i], sizeof(matrices[i].m));
}

} // namespace

std::vector<const RHX::Mesh*> staticMeshes(const RHX::SceneHandler& handler)
{
    std::vector<const RHX::Mesh*> meshes;
    for (const RHX::XRoom* room : handler.m_rooms) {
        for (const RHX::Mesh* mesh : room->m_meshes) {
            const std::string& name = mesh->m_mesh->m_name;
            if (!contains(name, "vollight2Shape") && !contains(name, "vollight1") && !contains(name, "decal"))
                meshes.push_back(mesh);
        }
    }
    // Starting at 1 also covers an empty sky list or a single sky mesh: neither adds anything.
    for (std::size_t i = 1; i < handler.m_skyMeshes.size(); ++i)
        meshes.push_back(handler.m_skyMeshes[i]);
    return meshes;
}

void collectSceneObjects(const RHX::SceneHandler& handler, RaytraceSceneData& scene)
{
    scene.staticTriangleCount = kStaticSceneryTriangles;
    for (const RHX::Mesh* mesh : staticMeshes(handler))
        scene.staticTriangleCount += triangleCount(*mesh->m_mesh);

    // From here on every total restarts from zero, so collecting again replaces the earlier result
    // instead of adding to it.
    scene.firstDynamicTriangle = scene.staticTriangleCount;
    scene.actorDescs.clear();
    scene.dynamicTriangleCount = scene.skinnedMeshCount = scene.rigidMeshCount = 0;
    scene.skinnedTriangleCount = scene.rigidTriangleCount = 0;
    for (const RHX::Actor* actor : handler.m_actors) {
        if (contains(actor->GetName(), "decal"))
            continue;
        RHXActorDesc desc;
        // base is fixed before the actor's meshes raise dynamicTriangleCount, and running supplies
        // the offset within the actor. With 409087 static triangles, a skinned mesh of 100 and a
        // rigid one of 20 start at 409087 and 409187, and the next actor starts at 409207.
        const std::uint32_t base = scene.staticTriangleCount + scene.dynamicTriangleCount;
        std::uint32_t running = 0;
        // Two passes over the same list put the skinned meshes first while keeping the actor's
        // order within each kind.
        for (bool takeSkinned : {true, false}) {
            for (RHX::Node* node : actor->m_meshes) {
                RHX::Mesh* mesh = meshNode(node);
                if (skinned(*mesh->m_mesh) != takeSkinned)
                    continue;
                const std::uint32_t n = triangleCount(*mesh->m_mesh);
                RHXMeshDesc entry;
                entry.mesh = mesh;
                entry.firstTriangle = base + running;
                entry.triangleCount = n;
                (takeSkinned ? desc.skinnedMeshes : desc.rigidMeshes).push_back(entry);
                ++(takeSkinned ? scene.skinnedMeshCount : scene.rigidMeshCount);
                (takeSkinned ? scene.skinnedTriangleCount : scene.rigidTriangleCount) += n;
                scene.dynamicTriangleCount += n;
                running += n;
            }
        }
        // An actor without meshes still gets a descriptor, with two empty lists and no triangles.
        scene.actorDescs.push_back(desc);
    }
}

std::uint32_t sceneTime(const RHX::SceneHandler& handler, std::uint32_t ms)
{
    // 1500 ms at a multiplier of 0.5 gives 750. Going through a signed 64-bit integer makes a
    // negative product wrap modulo 2^32, where a direct float to unsigned conversion would be
    // undefined.
    return std::uint32_t(static_cast<std::int64_t>(float(ms) * handler.m_animationMultiplier));
}

void RaytraceSceneGeometry::prepare(CLRHXSceneHandler& handler)
{
    m_handler = &handler;
    collectSceneObjects();
    buildDynamicGeometry();
    allocateMatrixArrays();
}

void RaytraceSceneGeometry::collectSceneObjects()
{
    rt::collectSceneObjects(*m_handler, m_sceneData);
}

void RaytraceSceneGeometry::buildDynamicGeometry()
{
    m_skinWeights.clear();
    m_skinJoints.clear();
    // k numbers the skinned meshes across all actors. animateScene appends joint matrices in this
    // same order, so a change to one loop must be made in the other.
    std::uint32_t k = 0;
    for (const RHXActorDesc& actor : m_sceneData.actorDescs) {
        for (const RHXMeshDesc& entry : actor.skinnedMeshes) {
            const RHX::Mesh3& g = *entry.mesh->m_mesh;
            std::vector<float> weights;
            std::vector<std::int32_t> joints;
            g.AppendSkinData(std::int32_t(kJointsPerSkinnedMesh * k), weights, joints);
            // Vertices are expanded to one entry per index, so a vertex shared by several
            // triangles is repeated and corner i of the skinned triangles is entry i. Vertex 10
            // needs elements 40 to 43 in both tables.
            for (std::uint16_t v : g.m_indices[0]) {
                // A corner past the skinning tables keeps weight 0 on joint
                // 32k, so the skinning step reads no other mesh's matrices.
                const bool known = 4u * v + 3 < weights.size() && 4u * v + 3 < joints.size();
                for (std::size_t c = 0; c < 4; ++c) {
                    m_skinWeights.push_back(known ? weights[4u * v + c] : 0.0f);
                    m_skinJoints.push_back(known ? std::uint32_t(joints[4u * v + c])
                                                 : kJointsPerSkinnedMesh * k);
                }
            }
            ++k;
        }
    }
}

void RaytraceSceneGeometry::allocateMatrixArrays()
{
    // Repacks the flat arrays, four values per corner, into the vector form handed out by
    // vertexWeights and vertexJoints.
    const std::size_t n = m_skinWeights.size() / 4;
    m_vertexWeights.assign(n, math::Vector4(0, 0, 0, 0));
    m_vertexJoints.assign(n, UInt4{0, 0, 0, 0});
    for (std::size_t i = 0; i < n; ++i) {
        m_vertexWeights[i] = math::Vector4(m_skinWeights[4 * i], m_skinWeights[4 * i + 1],
                                           m_skinWeights[4 * i + 2], m_skinWeights[4 * i + 3]);
        m_vertexJoints[i] = UInt4{m_skinJoints[4 * i], m_skinJoints[4 * i + 1], m_skinJoints[4 * i + 2],
                                  m_skinJoints[4 * i + 3]};
    }
    // Three skinned meshes give 96 matrices. The arrays get their final size here, and
    // animateScene overwrites the contents in place.
    m_jointMatrices.assign(std::size_t(m_sceneData.skinnedMeshCount) * kJointsPerSkinnedMesh,
                           math::Matrix4());
    m_rigidMatrices.assign(m_sceneData.rigidMeshCount, math::Matrix4());
}

void RaytraceSceneGeometry::animateCamera(std::uint32_t ms, float aspect, math::RaytraceCamera& camera)
{
    RHX::Matrix4x4 m;
    float fov = 0.0f;
    RHX::Vector3D focus;
    m_handler->AnimateCamera(sceneTime(*m_handler, ms), m, fov, focus);
    // Eye and target are points, hence w = 1, while up is a direction with w = 0.
    const math::Vector4 eye(m[12], m[13], m[14], 1.0f);
    const math::Vector4 target(m[12] - m[8], m[13] - m[9], m[14] - m[10], 1.0f);
    const math::Vector4 up(m[4], m[5], m[6], 0.0f);
    camera.lookAt(eye, target, up);
    camera.setPerspective(fov, aspect, 1.0f, 100.0f);
    camera.update();
}

void RaytraceSceneGeometry::animateScene(std::uint32_t ms)
{
    // Actors skipped during collection are posed here too. Posing has to come before the gathering
    // below, which reads the meshes' resulting state.
    RHX::AnimationFrame frame(RHX::Matrix4x4(), std::int32_t(sceneTime(*m_handler, ms)));
    for (RHX::Actor* actor : m_handler->m_actors)
        RHX::Node::Animate(actor->m_root, false, frame);
    std::vector<float> joints, rigid;
    joints.reserve(m_jointMatrices.size() * 16);
    rigid.reserve(m_rigidMatrices.size() * 16);
    for (const RHXActorDesc& actor : m_sceneData.actorDescs) {
        for (const RHXMeshDesc& entry : actor.skinnedMeshes) {
            // The joint matrices are refreshed from the new pose before they are appended; the
            // other order would hand out those of an earlier pose.
            entry.mesh->m_mesh->UpdateJointMatrices();
            entry.mesh->m_mesh->AppendJointMatrices(joints);
        }
        for (const RHXMeshDesc& entry : actor.rigidMeshes)
            entry.mesh->AppendWorldMatrix(rigid);
    }
    copyMatrices(joints, m_jointMatrices);
    copyMatrices(rigid, m_rigidMatrices);
}

} // namespace rt
} // namespace qx
