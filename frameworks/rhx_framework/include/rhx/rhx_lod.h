#pragma once
// Level of detail: a coarser triangle list over the same vertices (index
// list 1 of a geometry). PrepareLOD reads it from the cache file <name>.lod
// in the data folder or, without a usable cache, makes it with the LOD2
// simplifier and writes the cache.
//
// The simplifier performs half-edge collapses in order of quadric error,
// measured on a copy of the positions scaled about their centre so that the
// largest extent is 100; vertices never move and none is created, border
// vertices are never removed. Its bookkeeping keeps, per vertex, the corners
// that name it, so a collapse touches only the two vertices' corners and
// edges.
//
// Cache file: u32 count n (a multiple of 3), then n u16 indices,
// little-endian, no header. Cache files are outside data: ParseLodCache
// refuses a count that is not a multiple of 3, exceeds the file or names a
// vertex the geometry lacks, and PrepareLOD then simplifies and rewrites.

#include <rhx/rhx_math.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RHX {

class Mesh3;

void PrepareLOD(Mesh3& geometry, float threshold);

// The indices of a cache file for a geometry of vertexCount vertices; false
// and error set when the file cannot be used.
bool ParseLodCache(const unsigned char* data, std::size_t size, std::size_t vertexCount,
                   std::vector<std::uint16_t>& indices, std::string& error);
// The cache file's bytes for indices.
std::vector<unsigned char> SerializeLodCache(const std::vector<std::uint16_t>& indices);

} // namespace RHX

namespace LOD2 {

struct Edge;

struct Vertex {
    bool deleted = false;
    bool margin = false;
    RHX::Matrix4x4 quadric; // zero at the start
    std::vector<Edge*> edges;
    std::vector<std::int32_t> corners; // positions in m_idxBuf naming it
};

struct Edge {
    bool deleted = false;
    std::int32_t i1 = 0, i2 = 0; // corners, not vertex numbers
    std::int32_t triangleCount = 1;
    std::int32_t removeCorner = 0, keepCorner = 0;
    float cost = 0.0f;
    std::int32_t heapPosition = -1;
    std::uint32_t stamp = 0; // collapse bookkeeping
};

struct Triangle {
    bool deleted = false;
    std::int32_t corners[3] = {0, 0, 0};
    RHX::Matrix4x4 quadric;
};

class Simplifier {
public:
    // indices: count entries below vertexCount; positions: vertexCount.
    Simplifier(std::int32_t indexCount, const std::uint16_t* indices, std::int32_t vertexCount,
               const RHX::Vector3D* positions);
    ~Simplifier();
    Simplifier(const Simplifier&) = delete;
    Simplifier& operator=(const Simplifier&) = delete;

    // Collapses the cheapest edge while threshold > its cost, then drops the
    // degenerate triangles.
    void Simplify(float threshold);
    // The triangles left, three indices each.
    void GetIndices(std::vector<std::uint16_t>& out) const;
    // One step of Simplify.
    void CollapseStep(float threshold);
    void InsertIntoHeap(Edge* edge);
    void RemoveFromHeap(Edge* edge);

    std::vector<Edge*> m_heap;
    std::int32_t m_indexCount;
    std::vector<std::uint16_t> m_idxBuf;
    std::int32_t m_vertexCount;
    std::vector<RHX::Vector3D> m_positions;
    std::vector<Vertex> m_vertex;
    std::vector<Edge*> m_edges;
    std::vector<Triangle> m_triangles;

private:
    void AddEdge(std::int32_t a, std::int32_t b);
    void EvaluateCost(Edge& e);
    void CollapseTop();
    void MarkDegenerate();
    void Swap(std::int32_t a, std::int32_t b);
    void SiftUp(std::int32_t a);
    void SiftDown(std::int32_t a);
    void PopTop();
    void Reposition(Edge* e);

    std::uint32_t m_stamp = 0;
};

} // namespace LOD2
