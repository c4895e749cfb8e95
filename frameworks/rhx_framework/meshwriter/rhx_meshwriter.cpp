/*
 * Turns records into file bytes by appending to one buffer, so the order of the calls is the file
 * layout. Both formats open with the vertex count, the index count and the 16-bit indices. Vertex
 * lists then follow one after another, not interleaved.
 */
#include "rhx_meshwriter.h"

#include <cstdint>

namespace RHX {

namespace {

// Copies the value's bytes as they lie in memory, so the byte order is the host's and T must hold
// no pointers.
template <typename T> void Put(std::vector<unsigned char>& out, const T& v)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), b, b + sizeof(T));
}

void PutVector3(std::vector<unsigned char>& out, const Vector3D& v)
{
    Put(out, v.x);
    Put(out, v.y);
    Put(out, v.z);
}

void PutHead(std::vector<unsigned char>& out, std::size_t vertices, const std::vector<std::uint16_t>& indices)
{
    Put(out, static_cast<std::uint32_t>(vertices));
    Put(out, static_cast<std::uint32_t>(indices.size()));
    for (const std::uint16_t i : indices)
        Put(out, i);
}

} // namespace

std::vector<unsigned char> SerializeMeshFile(const MeshFileRecord& r)
{
    std::vector<unsigned char> out;
    const std::size_t n = r.positions.size();
    PutHead(out, n, r.indices);
    // The position count n rules: a shorter list is filled up with default vectors, and entries
    // past n are dropped.
    for (const std::vector<Vector3D>* list : {&r.positions, &r.normals, &r.tangents})
        for (std::size_t v = 0; v < n; ++v)
            PutVector3(out, v < list->size() ? (*list)[v] : Vector3D());
    for (std::size_t v = 0; v < n; ++v) {
        const Vector2D t = v < r.texcoords0.size() ? r.texcoords0[v] : Vector2D();
        Put(out, t.x);
        Put(out, t.y);
    }
    Put(out, static_cast<std::uint32_t>(r.skinned ? 1 : 0));
    if (!r.skinned) {
        for (std::size_t v = 0; v < n; ++v) {
            const Vector2D t = v < r.texcoords1.size() ? r.texcoords1[v] : Vector2D();
            Put(out, t.x);
            Put(out, t.y);
        }
        return out;
    }
    for (std::size_t v = 0; v < n; ++v) {
        const std::uint32_t k = v < r.influenceCounts.size() ? r.influenceCounts[v] : 0;
        Put(out, k);
        // Each vertex has four slots in influenceJoints, so influence 1 of vertex 2 is slot 9;
        // at() throws for an index outside its list.
        for (std::uint32_t j = 0; j < k; ++j) {
            const std::string& name = r.jointNames.at(r.influenceJoints.at(4 * v + j));
            Put(out, static_cast<std::uint32_t>(name.size()));
            out.insert(out.end(), name.begin(), name.end());
            const float* w = &r.weights.at(v).x;
            // Influences past the fourth repeat weight 3, so the index into w stays within 0 to 3.
            Put(out, w[j < 4 ? j : 3]);
        }
    }
    return out;
}

std::vector<unsigned char> SerializeBezierMeshFile(const BezierFileRecord& r)
{
    std::vector<unsigned char> out;
    PutHead(out, r.controlPoints.size(), r.indices);
    for (const Vector3D& p : r.controlPoints)
        PutVector3(out, p);
    return out;
}

} // namespace RHX
