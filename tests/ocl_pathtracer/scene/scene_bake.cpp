/*
 * Bakes a loaded engine scene into the arrays of the scene data files. Materials are set up first
 * because the triangles store their ids; then the static geometry is built as scenery followed by
 * world-space meshes, and the dynamic geometry from the actor descriptors. Finally the
 * descriptors' ranges are moved to fit the number of static triangles really produced. Triangle
 * order is the contract here: it has to match the collection that filled the descriptors.
 */
#include <ocl_pathtracer/scene/scene_bake.h>

#include <ocl_pathtracer/scene/raytrace_scene.h>
#include <ocl_pathtracer/scenedata/static_scenery.h>

#include <rhx/rhx_mesh.h>
#include <rhx/rhx_room.h>
#include <rhx/rhx_scene.h>

#include <cmath>
#include <map>
#include <string>

namespace rtscene {
namespace {

using qx::math::Vector4;

// Normalizes v and passes w through unchanged. The negated comparison also catches a NaN length,
// so zero and NaN vectors both become +Z instead of spreading a division by zero.
Vector4 unit(const RHX::Vector3D& v, float w)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f))
        return Vector4(0.0f, 0.0f, 1.0f, w);
    return Vector4(v.x / length, v.y / length, v.z / length, w);
}

// Appends the triangles of level of detail 0 with the given corner vectors
// (positions, normals and tangents may be empty for the latter two).
void appendTriangles(Geometry& out, const RHX::Mesh3& g, const std::vector<RHX::Vector3D>& positions,
                     const std::vector<RHX::Vector3D>& normals, const std::vector<RHX::Vector3D>& tangents,
                     uint32_t material)
{
    const std::vector<uint16_t>& indices = g.m_indices[0];
    const std::vector<RHX::Vector2D>& uvs = g.m_texcoords[0];
    // The bound skips an incomplete last triangle, which agrees with the division by 3 used when
    // triangles are counted.
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        RHX::Vector3D corner[3];
        for (int c = 0; c < 3; ++c) {
            const uint16_t v = indices[t + c];
            // A vertex index past the positions yields a default vector rather than dropping the
            // triangle, since a missing triangle would shift all later ranges.
            corner[c] = v < positions.size() ? positions[v] : RHX::Vector3D();
        }
        // The first edge stands in for missing tangents, and its cross product with the second
        // edge for missing normals. The choice is made per corner, so one triangle can mix stored
        // and derived vectors.
        const RHX::Vector3D e1 = corner[1] - corner[0];
        const RHX::Vector3D face = RHX::Vector3D::Cross(e1, corner[2] - corner[0]);
        for (int c = 0; c < 3; ++c) {
            const uint16_t v = indices[t + c];
            out.points.emplace_back(corner[c].x, corner[c].y, corner[c].z, 1.0f);
            out.normals.push_back(unit(v < normals.size() ? normals[v] : face, 0.0f));
            out.tangents.push_back(unit(v < tangents.size() ? tangents[v] : e1, 1.0f));
            out.uvs.push_back(v < uvs.size() ? qx::rt::TexCoord{uvs[v].x, uvs[v].y}
                                             : qx::rt::TexCoord{0.0f, 0.0f});
        }
        out.matIds.push_back(material);
    }
}

void appendWorldMesh(Geometry& out, const RHX::Mesh& mesh, uint32_t material)
{
    std::vector<RHX::Vector3D> positions, normals, tangents;
    mesh.GetWorldPositions(positions);
    mesh.GetWorldNormals(normals);
    mesh.GetWorldTangents(tangents);
    appendTriangles(out, *mesh.m_mesh, positions, normals, tangents, material);
}

// Takes the geometry's own vectors without the node's world matrix: set 0 holds positions, set 1
// normals and set 2 tangents.
void appendSourceMesh(Geometry& out, const RHX::Mesh& mesh, uint32_t material)
{
    const RHX::Mesh3& g = *mesh.m_mesh;
    appendTriangles(out, g, g.m_vertexVectors[0], g.m_vertexVectors[1], g.m_vertexVectors[2], material);
}

// A plain material per engine material, its grey chosen from its position.
std::map<const RHX::Material*, uint32_t> addEngineMaterials(const RHX::SceneHandler& handler,
                                                            Surfaces& surfaces, uint32_t& fallback)
{
    std::map<const RHX::Material*, uint32_t> ids;
    const Vector4 specular(0.04f, 0.04f, 0.04f, 0.7f), dark(0, 0, 0, 0);
    const uint32_t none = qx::rt::kNoTexture;
    // Runs one step past the last engine material; that extra step creates the fallback, so it
    // exists even for a scene without materials. The grey repeats every 7 entries: 0.45 at i = 0,
    // 0.75 at i = 6 and 0.45 again at i = 7.
    for (size_t i = 0; i <= handler.m_materials.size(); ++i) {
        const float grey = 0.45f + 0.05f * float(i % 7);
        // The id is the list size before the push, so materials already present, such as the
        // scenery's, keep their ids.
        const uint32_t id = uint32_t(surfaces.materials.size());
        surfaces.materials.push_back({Vector4(grey, grey, grey, 1.0f), specular, dark, none, none, none, 0});
        if (i < handler.m_materials.size())
            ids[handler.m_materials[i]] = id;
        else
            fallback = id;
    }
    return ids;
}

} // namespace

SceneArrays bakeEngineScene(const RHX::SceneHandler& handler, RaytraceSceneData& scene, uint32_t sceneryCount)
{
    Surfaces surfaces;
    const uint32_t sceneryMaterial = addSceneryMaterials(surfaces);
    setSkyFaces(surfaces, kSkyFaceSize);
    uint32_t fallback = 0;
    const std::map<const RHX::Material*, uint32_t> materials =
        addEngineMaterials(handler, surfaces, fallback);
    auto materialOf = [&](const RHX::Mesh& mesh) {
        // A null material, or one the handler does not list, ends up at the fallback.
        const auto found = materials.find(mesh.m_material);
        return found == materials.end() ? fallback : found->second;
    };

    // The rooms lie around the origin of their bounds; the scenery keeps
    // clear of them.
    RHX::AABB rooms;
    // The bounds take in all room meshes, including those that staticMeshes leaves out by name.
    for (const RHX::XRoom* room : handler.m_rooms)
        for (const RHX::Mesh* mesh : room->m_meshes) {
            std::vector<RHX::Vector3D> positions;
            mesh->GetWorldPositions(positions);
            for (const RHX::Vector3D& p : positions)
                rooms.Merge(p);
        }
    SceneryLayout layout;
    // Without any room vertices the layout keeps its default values.
    if (!rooms.IsEmpty()) {
        const RHX::Vector3D lo = rooms.GetMinimum(), hi = rooms.GetMaximum();
        layout.centreX = 0.5f * (lo.x + hi.x);
        layout.centreZ = 0.5f * (lo.z + hi.z);
        layout.groundY = lo.y;
        // Half the diagonal of the rooms' footprint plus a margin of 5, so a circle around the
        // centre encloses the corners. Rooms of 60 by 80 give an inner radius of 55 and an outer
        // one of 225.
        layout.innerRadius =
            0.5f * std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.z - lo.z) * (hi.z - lo.z)) + 5.0f;
        layout.outerRadius = layout.innerRadius + 170.0f;
    }

    Geometry statics = generateScenery(sceneryCount, sceneryMaterial, layout);
    for (const RHX::Mesh* mesh : qx::rt::staticMeshes(handler))
        appendWorldMesh(statics, *mesh, materialOf(*mesh));

    Geometry dynamics;
    // The loops follow the order in which collectSceneObjects assigned firstTriangle: actor by
    // actor, skinned before rigid.
    for (const RHXActorDesc& actor : scene.actorDescs) {
        for (const RHXMeshDesc& entry : actor.skinnedMeshes)
            appendSourceMesh(dynamics, *entry.mesh, materialOf(*entry.mesh));
        for (const RHXMeshDesc& entry : actor.rigidMeshes)
            appendSourceMesh(dynamics, *entry.mesh, materialOf(*entry.mesh));
    }

    // Shift the ranges when fewer scenery triangles were baked.
    const uint32_t baked = uint32_t(statics.triangleCount());
    // Signed, because the baked count may be smaller. If 409587 static triangles were counted and
    // 1500 baked, the shift is -408087 and a range starting at 409587 now starts at 1500.
    const int64_t shift = int64_t(baked) - int64_t(scene.staticTriangleCount);
    for (RHXActorDesc& actor : scene.actorDescs) {
        for (RHXMeshDesc& entry : actor.skinnedMeshes)
            entry.firstTriangle = uint32_t(entry.firstTriangle + shift);
        for (RHXMeshDesc& entry : actor.rigidMeshes)
            entry.firstTriangle = uint32_t(entry.firstTriangle + shift);
    }
    // Storing the baked count makes a second bake with the same scenery count compute a shift of
    // 0, leaving the ranges alone.
    scene.staticTriangleCount = scene.firstDynamicTriangle = baked;
    return bakeSceneArrays(statics, dynamics, std::move(surfaces));
}

} // namespace rtscene
