#pragma once
// Geometry: per-vertex attribute arrays (one list per attribute), two
// 16-bit triangle index lists (0 full detail, 1 level of detail) and the
// skinning tables of up to kMaxJoints joints. Vertex i is entry i of every
// non-empty per-vertex list; the joint-index list holds four bytes per
// vertex and a geometry is skinned exactly when it is not empty.
//
// Readers and builders fill the lists directly. The per-frame operations
// (UpdateJointMatrices, AppendJointMatrices, AppendSkinData) allocate
// nothing of their own: the tables are fixed arrays and the appends only
// grow the caller's lists. Joint nodes are borrowed, never deleted.
//
// AABB is the axis-aligned box of meshes, actors, rooms and the camera; the
// empty box has minimum +FLT_MAX and maximum -FLT_MAX on every axis.

#include <rhx/rhx_math.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RHX {

class Node;
class Mesh3;

// Makes every geometry the engine creates, so that a renderer can supply a
// subclass; Create returns a new geometry that the caller owns.
class MeshFactory {
public:
    virtual ~MeshFactory() = default;
    virtual Mesh3* Create(const char* name) = 0;
};

struct AABB {
    Vector3D m_minimum{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vector3D m_maximum{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

    void Reset();
    bool IsEmpty() const; // minimum above maximum on some axis
    void Merge(const Vector3D& p);
    void Merge(const AABB& b);
    // Strictly inside: a point on a face is outside.
    bool ContainsStrict(const Vector3D& p) const;
    void GetHalfExtentAndCenter(Vector3D& halfExtent, Vector3D& centre) const;
    void SetHalfExtentAndCenter(const Vector3D& halfExtent, const Vector3D& centre);
    const Vector3D& GetMinimum() const { return m_minimum; }
    const Vector3D& GetMaximum() const { return m_maximum; }
    // Half extents h := (h + minimum) * scale about the same centre.
    static void Expand(AABB& box, const Vector3D& minimum, const Vector3D& scale);
};

class Mesh3 {
public:
    static constexpr int kMaxJoints = 32;

    explicit Mesh3(const char* name);
    virtual ~Mesh3() = default;
    virtual void Hook(bool) {}
    Mesh3(const Mesh3&) = delete;
    Mesh3& operator=(const Mesh3&) = delete;

    // For each joint position k with a joint node J: matrix k := J.base *
    // J.world, rows k := its first three columns as 12 floats (elements 0,
    // 4, 8, 12, 1, 5, ...), previous rows k from J.base * J.previous world.
    // Null joints keep their entries.
    void UpdateJointMatrices();
    // Per normal-carrying vertex: its four weights to weights, base + its
    // four joint bytes to indices.
    void AppendSkinData(std::int32_t base, std::vector<float>& weights,
                        std::vector<std::int32_t>& indices) const;
    // The kMaxJoints joint matrices: always 512 floats.
    void AppendJointMatrices(std::vector<float>& out) const;

    // Builders for new geometries; their indices start at 0.
    void BuildQuad(float left, float right, float bottom, float top, float z);
    // count quads whose corners all carry their number i; at most
    // kMaxParticleQuads, the most that 16-bit indices reach.
    static constexpr std::uint32_t kMaxParticleQuads = 16384;
    void BuildParticleQuads(std::uint32_t count);
    void BuildSpark();
    void BuildLensFlare();

    // Reorders the triangles of index list 0 for a post-transform vertex
    // cache, then renumbers the vertices in order of first use; unused
    // vertices go last with default values. Unchanged when a vertex has
    // more than 255 uses or a per-vertex list is shorter than the indices
    // need.
    void OptimizeForVertexCache();
    // Cuts this skinned geometry into pieces of at most budget joints each,
    // created by factory, named <name>_<piece>_joints_<budget>, given their
    // level of detail and appended to out (the caller owns them). A triangle
    // that alone needs more joints than budget is in no piece.
    void SplitByJointLimit(MeshFactory& factory, std::vector<Mesh3*>& out, std::uint32_t budget) const;

    // Empties texture sets 0 and 1, the vertex vectors and the weights.
    void ClearVertexData();
    // Tangents from index list 0 and texture set 0, orthogonal to the
    // normals; only when there are normals and no tangents.
    void GenerateTangents();
    void SkinPositions(std::vector<Vector3D>& out) const;
    void SkinNormals(std::vector<Vector3D>& out) const;

    std::int32_t m_refCount = 1;
    std::string m_name;
    std::vector<Vector2D> m_texcoords[4];
    std::vector<Vector3D> m_vertexVectors[4]; // positions, normals, tangents, unused
    std::vector<Vector4D> m_jointWeights;
    std::vector<std::uint8_t> m_jointIndices;
    std::vector<std::uint16_t> m_indices[2];
    std::vector<Node*> m_joints;
    float m_currentJointRows[kMaxJoints * 12];
    float m_previousJointRows[kMaxJoints * 12];
    Matrix4x4 m_jointMatrices[kMaxJoints];
    Vector3D m_textureScale{1.0f, 1.0f, 1.0f};
    std::int32_t m_primitiveSize = 3;

private:
    Matrix4x4 SkinMatrix(std::size_t vertex) const;
};

// Triangle order for an 8-entry vertex cache (scores in fixed point, 1.0 =
// 7281): 3 * triangles indices, or false when a vertex has a 256th use.
bool ComputeVertexCacheOrder(const std::int32_t* indices, std::int32_t triangles, std::int32_t vertices,
                             std::vector<std::int32_t>& order);
// The score tables of the vertex-cache order: cache positions 0..31 and
// valence boosts 0..31 (entry 0 unused).
void VertexCacheScoreTables(std::uint16_t positionScores[32], std::uint16_t valenceBoosts[32]);

// A unit sphere of slices x stacks cells, two triangles each.
void GenerateSphere(std::vector<Vector3D>& positions, std::vector<Vector2D>& texcoords,
                    std::vector<std::uint16_t>& indices, int slices, int stacks);
// A cone from the apex (0, 0, 1) to the unit disc at z = 0: rings of
// segments + 1 vertices, fanned from the apex and closed to the centre.
void GenerateCone(std::vector<Vector3D>& positions, std::vector<Vector2D>& texcoords,
                  std::vector<std::uint16_t>& indices, int segments, int rings);

} // namespace RHX
