// Mesh and Bezier mesh files of a scene: one geometry per resolved file,
// counted by its users, checked before use and prepared for the scene's
// version (vertex-cache order for versions 2 and 3, level of detail).
#include <rhx/rhx_actor.h>
#include <rhx/rhx_io.h>
#include <rhx/rhx_lod.h>
#include <rhx/rhx_meshfile.h>
#include <rhx/rhx_os.h>
#include <rhx/rhx_scene.h>

#include <memory>

namespace RHX {

Mesh3* SceneHandler::LoadMesh(const std::string& name, Node*, Actor* actor, bool bezier)
{
    const std::string relative = (bezier ? "bezier_meshes/" : "meshes/") + name;
    std::string resolved;
    OpenSceneFile(relative, &resolved, true);
    if (!resolved.empty()) {
        for (Mesh3* geometry : m_geometries) {
            if (geometry->m_name == resolved) {
                ++geometry->m_refCount;
                return geometry;
            }
        }
    }
    std::unique_ptr<AssetFile> file(OpenSceneFile(relative, &resolved));
    if (!file) {
        if (relative.find("lod/") == std::string::npos)
            EngineLog("!!!error: mesh not found for %s\n", relative.c_str());
        return nullptr;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(file->GetBuffer());
    const std::size_t size = bytes && file->Length() > 0 ? std::size_t(file->Length()) : 0;

    std::string error;
    std::unique_ptr<Mesh3> geometry;
    if (bezier) {
        BezierFileRecord record;
        if (ParseBezierMeshFile(bytes, size, record, error)) {
            geometry.reset(GetMeshFactory()->Create(resolved.c_str()));
            FillGeometry(record, *geometry);
        }
    } else {
        MeshFileRecord record;
        if (ParseMeshFile(bytes, size, record, error)) {
            // With a joint budget below the geometry's table the actor's
            // finisher splits the geometry, so it may name more joints.
            const std::uint32_t jointLimit =
                m_jointsPerBatch < std::uint32_t(Mesh3::kMaxJoints) ? kMaxMeshFileJoints : Mesh3::kMaxJoints;
            geometry.reset(GetMeshFactory()->Create(resolved.c_str()));
            if (FillGeometry(record, actor ? actor->m_root : nullptr, jointLimit, *geometry, error)) {
                if (m_version == 2 || m_version == 3)
                    geometry->OptimizeForVertexCache();
                PrepareLOD(*geometry, 100.0f);
            } else {
                geometry.reset();
            }
        }
    }
    if (!geometry) {
        EngineLog("!!!error: mesh file %s refused: %s", resolved.c_str(), error.c_str());
        return nullptr;
    }
    m_geometries.push_back(geometry.get());
    return geometry.release();
}

} // namespace RHX
