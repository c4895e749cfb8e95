#pragma once
// Mesh nodes place a geometry in the scene: a scene-graph node of type MESH
// that borrows its geometries (full detail and an optional lower detail),
// its materials and its room, and keeps a world-space box. Several nodes may
// share one geometry.
//
// MeshInstanceBatch merges nodes that share one geometry into one geometry
// holding a copy per instance (its master node's, which the batch owns) and
// keeps index lists of the visible instances. Merging is refused when the
// copies would not fit 16-bit indices.

#include <rhx/rhx_mesh3.h>
#include <rhx/rhx_node.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RHX {

class Material;
class XRoom;
class MeshInstanceOwner2;

class Mesh : public Node {
public:
    Mesh() : Mesh("", nullptr, nullptr) {}
    Mesh(const std::string& name, Node* parent, Object* actor) : Node(name, MESH, parent, actor) {}
    ~Mesh() override = default;

    void SetMaterials(Material* first, Material* second);
    // index 0 or 1.
    void SelectMaterial(std::int32_t index);
    // The box of the current geometry's positions in world space, each half
    // extent at least 0.01, and their mean as the centre. A geometry without
    // positions leaves an empty box and the centre (0, 0, 0).
    void UpdateWorldBounds();
    // With a current material and geometry: empties texture coordinates 1
    // when the material has no light map (slot 1), and the normals and
    // tangents when it has no normal map (slot 3).
    void ReleaseUnusedArrays();

    // Positions as points, normals and tangents by the upper 3x3 of the
    // world matrix (not normalised); out is resized to the geometry's list.
    void GetWorldPositions(std::vector<Vector3D>& out) const;
    void GetWorldNormals(std::vector<Vector3D>& out) const;
    void GetWorldTangents(std::vector<Vector3D>& out) const;

    AABB m_box;
    std::uint32_t m_flags = 0;
    Vector3D m_centre;
    Mesh3* m_mesh = nullptr; // the current geometry
    Mesh3* m_meshes[2] = {nullptr, nullptr};
    Material* m_material = nullptr;
    std::string m_fileName;
    Vector3D m_colour;
    std::int32_t m_batchIndexOffsets[2] = {0, 0};
    std::int32_t m_batchNumber = 0;
    std::int32_t m_envMapIndex = 0;
    Material* m_materials[2] = {nullptr, nullptr};
    XRoom* m_room = nullptr;
    std::uint32_t m_frameStamp = 0;
    MeshInstanceOwner2* m_instanceGroup = nullptr;

private:
    void GetWorldVectors(const std::vector<Vector3D>& in, std::vector<Vector3D>& out) const;
};

class MeshInstanceBatch {
public:
    // Takes ownership of master, whose current geometry receives the merge.
    MeshInstanceBatch(Mesh* master, std::vector<Mesh*> instances);
    ~MeshInstanceBatch();
    MeshInstanceBatch(const MeshInstanceBatch&) = delete;
    MeshInstanceBatch& operator=(const MeshInstanceBatch&) = delete;

    // One copy of the geometry per instance, positions in world space, index
    // copies shifted, second texture set moved into atlas cells. False and
    // nothing changed when the copies exceed 65536 vertices.
    bool Build();
    // Copies the index ranges of the visible instances when the flags
    // changed since the last call.
    void UpdateVisibleIndices();
    bool IsChanged() const { return m_changed; }
    // Square grid, doubled from 1 once more than floor(sqrt(n)) halves: 2
    // up to 3 instances, 4 up to 15, 8 up to 63.
    void GetAtlasGrid(std::int32_t& columns, std::int32_t& rows) const;
    void GetAtlasCell(std::int32_t instance, float cellWidth, float cellHeight, float& u, float& v) const;

    std::vector<std::uint16_t> m_mergedIndices[2];
    std::vector<std::uint16_t> m_visibleIndices[2];
    std::int32_t m_indicesPerInstance[2] = {0, 0};
    std::vector<Mesh*> m_visibleInstances;
    std::vector<Mesh*> m_instances;
    Mesh* m_master;
    std::vector<std::uint8_t> m_previousFlags;
    std::vector<std::uint8_t> m_currentFlags;
    bool m_changed = false;
};

} // namespace RHX
