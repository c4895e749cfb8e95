/*
 * Reduces a triangle list by collapsing its cheapest edges, and keeps the reduced list in a cache
 * file beside the mesh. The Simplifier constructor sums plane quadrics per vertex, builds the
 * edges and puts them in a min-heap by cost. Simplify then takes the heap's root while its cost is
 * below the threshold, rewriting shared corner indices, and GetIndices reads out the triangles
 * that survived. PrepareLOD drives this for index list 0 of a mesh and leaves the result in list
 * 1, unless a valid cache already supplies it. Vertices are neither moved nor renumbered, so both
 * lists index the same arrays.
 */
#include <rhx/rhx_lod.h>

#include <rhx/rhx_io.h>
#include <rhx/rhx_mesh3.h>
#include <rhx/rhx_os.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace LOD2 {

namespace {

// (p, 1) Q (p, 1)^T, with magnitudes below 0.05 taken as exactly 0.
float QuadricError(const RHX::Matrix4x4& q, const RHX::Vector3D& p)
{
    const float v[4] = {p.x, p.y, p.z, 1.0f};
    float sum = 0.0f;
    for (int r = 0; r < 4; ++r) {
        float row = 0.0f;
        for (int c = 0; c < 4; ++c)
            row += q(r, c) * v[c];
        sum += v[r] * row;
    }
    return std::fabs(sum) < 0.05f ? 0.0f : sum;
}

} // namespace

// Works on its own copies of the indices and positions. The caller must pass indices below
// vertexCount and, with vertices present, a box whose largest side is above 0, since the scale
// divides by it; PrepareLOD checks both through Measurable.
Simplifier::Simplifier(std::int32_t indexCount, const std::uint16_t* indices, std::int32_t vertexCount,
                       const RHX::Vector3D* positions)
    : m_indexCount(indexCount), m_idxBuf(indices, indices + indexCount), m_vertexCount(vertexCount),
      m_positions(positions, positions + vertexCount)
{
    if (vertexCount > 0) {
        RHX::Vector3D lo = m_positions[0], hi = m_positions[0];
        for (const RHX::Vector3D& p : m_positions) {
            for (int a = 0; a < 3; ++a) {
                if (p.Data()[a] < lo.Data()[a])
                    lo.Data()[a] = p.Data()[a];
                else if (p.Data()[a] > hi.Data()[a])
                    hi.Data()[a] = p.Data()[a];
            }
        }
        // Scales about the box centre so that the largest side becomes 100, which gives the 0.05
        // cutoff and the threshold the same meaning for a small and a large model. With a largest
        // side of 4, s is 25, and a point 2 above the centre c goes to 25(c + 2) - 24c = c + 50.
        const RHX::Vector3D centre = (hi + lo) * 0.5f;
        const RHX::Vector3D size = hi - lo;
        const float s = 100.0f / std::max(size.x, std::max(size.y, size.z));
        for (RHX::Vector3D& p : m_positions)
            p = p * s + centre * (1.0f - s);
    }
    m_vertex.resize(static_cast<std::size_t>(vertexCount));
    for (Vertex& v : m_vertex)
        v.quadric.Zero();
    // A corner is a position in m_idxBuf, not a vertex number. Each vertex lists its corners so
    // that a collapse can redirect them without a search through the whole buffer.
    for (std::int32_t i = 0; i < indexCount; ++i)
        m_vertex[m_idxBuf[i]].corners.push_back(i);

    const std::int32_t triangles = indexCount / 3;
    m_triangles.resize(static_cast<std::size_t>(triangles));
    for (std::int32_t k = 0; k < triangles; ++k) {
        Triangle& t = m_triangles[k];
        for (int c = 0; c < 3; ++c)
            t.corners[c] = 3 * k + c;
        const RHX::Vector3D& p0 = m_positions[m_idxBuf[3 * k]];
        const RHX::Vector3D& p1 = m_positions[m_idxBuf[3 * k + 1]];
        const RHX::Vector3D& p2 = m_positions[m_idxBuf[3 * k + 2]];
        RHX::Vector3D n = RHX::Vector3D::Cross(p0 - p2, p1 - p2);
        n.Normalize();
        // The plane through p2 with normal n; the outer product of its four numbers gives the
        // squared distance of a point to it. For n = (0, 1, 0) and p2.y = 3 the plane is (0, 1, 0,
        // -3), and a point at y = 5 yields (5 - 3)^2 = 4.
        const float q[4] = {n.x, n.y, n.z, -p2.Dot(n)};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                t.quadric(r, c) = q[r] * q[c];
        for (int c = 0; c < 3; ++c)
            m_vertex[m_idxBuf[3 * k + c]].quadric += t.quadric;
    }
    for (std::int32_t k = 0; k < triangles; ++k) {
        AddEdge(3 * k, 3 * k + 1);
        AddEdge(3 * k + 1, 3 * k + 2);
        AddEdge(3 * k, 3 * k + 2);
    }
    // Margins must be complete before the first EvaluateCost, which decides from them which end
    // may move and which edges are ruled out.
    for (Edge* e : m_edges) {
        if (e->triangleCount == 1) {
            m_vertex[m_idxBuf[e->i1]].margin = true;
            m_vertex[m_idxBuf[e->i2]].margin = true;
        }
    }
    for (Edge* e : m_edges)
        EvaluateCost(*e);
    // Edges between two margin vertices were marked deleted by EvaluateCost and stay out of the
    // heap; m_edges still holds them for the destructor.
    for (Edge* e : m_edges) {
        if (!e->deleted) {
            e->heapPosition = static_cast<std::int32_t>(m_heap.size());
            m_heap.push_back(e);
        }
    }
    // Entries before a already form a heap, so sifting each one up in turn orders the whole array.
    for (std::int32_t a = 0; a < static_cast<std::int32_t>(m_heap.size()); ++a)
        SiftUp(a);
}

// m_edges owns the edges; the heap and the vertices' edge lists only borrow them. A collapse just
// flags an edge as deleted, so each one is freed here once.
Simplifier::~Simplifier()
{
    for (Edge* e : m_edges)
        delete e;
}

// Takes corners but compares the vertices they name, in both directions, so that neighbouring
// triangles share one Edge. Triangles (0, 1, 2) and (2, 1, 3) meet on 1-2 and 2-1, which raises
// the count instead of adding an edge. Because the Edge stores corners, it follows its vertices
// when a collapse rewrites m_idxBuf.
void Simplifier::AddEdge(std::int32_t a, std::int32_t b)
{
    const std::uint16_t va = m_idxBuf[a], vb = m_idxBuf[b];
    for (const std::uint16_t v : {va, vb}) {
        for (Edge* e : m_vertex[v].edges) {
            const std::uint16_t x = m_idxBuf[e->i1], y = m_idxBuf[e->i2];
            if (!e->deleted && ((x == va && y == vb) || (x == vb && y == va))) {
                ++e->triangleCount;
                return;
            }
        }
    }
    Edge* e = new Edge;
    e->i1 = a;
    e->i2 = b;
    m_edges.push_back(e);
    m_vertex[va].edges.push_back(e);
    m_vertex[vb].edges.push_back(e);
}

// Sets the cost and the direction of a collapse. A margin end stays where it is, which preserves
// the outline, and an edge with two margin ends is ruled out. Otherwise the summed quadric is
// tried at both ends and the cheaper end is kept: errors of 2 at a and 5 at b keep a at cost 2,
// while a tie keeps b. An edge ruled out while in the heap stays there with its old cost until
// CollapseTop discards it.
void Simplifier::EvaluateCost(Edge& e)
{
    const std::uint16_t a = m_idxBuf[e.i1], b = m_idxBuf[e.i2];
    const Vertex& va = m_vertex[a];
    const Vertex& vb = m_vertex[b];
    if (va.margin && vb.margin) {
        e.deleted = true;
    } else if (va.margin) {
        e.cost = QuadricError(vb.quadric, m_positions[a]);
        e.removeCorner = e.i2;
        e.keepCorner = e.i1;
    } else if (vb.margin) {
        e.cost = QuadricError(va.quadric, m_positions[b]);
        e.removeCorner = e.i1;
        e.keepCorner = e.i2;
    } else {
        const RHX::Matrix4x4 q = va.quadric + vb.quadric;
        const float c1 = QuadricError(q, m_positions[a]);
        const float c2 = QuadricError(q, m_positions[b]);
        if (c2 > c1) {
            e.cost = c1;
            e.removeCorner = e.i2;
            e.keepCorner = e.i1;
        } else {
            e.cost = c2;
            e.removeCorner = e.i1;
            e.keepCorner = e.i2;
        }
    }
}

// heapPosition must match the slot after each move, because Reposition and RemoveFromHeap find an
// edge through it.
void Simplifier::Swap(std::int32_t a, std::int32_t b)
{
    std::swap(m_heap[a], m_heap[b]);
    m_heap[a]->heapPosition = a;
    m_heap[b]->heapPosition = b;
}

void Simplifier::SiftUp(std::int32_t a)
{
    while (a > 0) {
        const std::int32_t parent = (a - 1) / 2;
        if (!(m_heap[parent]->cost > m_heap[a]->cost))
            break;
        Swap(parent, a);
        a = parent;
    }
}

void Simplifier::SiftDown(std::int32_t a)
{
    const auto size = static_cast<std::int32_t>(m_heap.size());
    for (;;) {
        std::int32_t child = 2 * a + 1;
        if (child >= size)
            return;
        // Takes the cheaper child, so that after the swap the new parent is not dearer than the
        // other child.
        if (2 * a + 2 < size && m_heap[2 * a + 1]->cost > m_heap[2 * a + 2]->cost)
            child = 2 * a + 2;
        if (!(m_heap[a]->cost > m_heap[child]->cost))
            return;
        Swap(a, child);
        a = child;
    }
}

void Simplifier::PopTop()
{
    // The last edge replaces the root and sinks to its place. A single entry needs its own branch:
    // it is both root and last, and would get position 0 back after being marked as outside with
    // -1.
    if (m_heap.size() > 1) {
        m_heap[0]->heapPosition = -1;
        m_heap[0] = m_heap.back();
        m_heap[0]->heapPosition = 0;
        m_heap.pop_back();
        SiftDown(0);
    } else if (!m_heap.empty()) {
        m_heap[0]->heapPosition = -1;
        m_heap.pop_back();
    }
}

// Restores the order after a cost has changed either way; one direction is enough, since only this
// entry is out of place. Edges outside the heap (position -1) are ignored.
void Simplifier::Reposition(Edge* e)
{
    const std::int32_t a = e->heapPosition;
    if (a < 0)
        return;
    if (a > 0 && m_heap[(a - 1) / 2]->cost > m_heap[a]->cost)
        SiftUp(a);
    else
        SiftDown(a);
}

// Skips deleted edges and those already in the heap, so an edge has at most one slot.
void Simplifier::InsertIntoHeap(Edge* e)
{
    if (e->deleted || e->heapPosition >= 0)
        return;
    e->heapPosition = static_cast<std::int32_t>(m_heap.size());
    m_heap.push_back(e);
    SiftUp(e->heapPosition);
}

void Simplifier::RemoveFromHeap(Edge* e)
{
    const std::int32_t a = e->heapPosition;
    if (a < 0)
        return;
    e->heapPosition = -1;
    const auto last = static_cast<std::int32_t>(m_heap.size()) - 1;
    // The last edge fills the hole. It may come from another branch and be cheaper than its new
    // parent or dearer than its new children, so Reposition picks the direction.
    if (a != last) {
        m_heap[a] = m_heap[last];
        m_heap[a]->heapPosition = a;
    }
    m_heap.pop_back();
    if (a != last && m_heap.size() > 1)
        Reposition(m_heap[a]);
}

// Needs a non-empty heap. Merges the removed vertex into the kept one, then prices the kept
// vertex's edges again. The top edge is flagged deleted first so that the clean-up of the edge
// list below drops it.
void Simplifier::CollapseTop()
{
    Edge* e = m_heap[0];
    e->deleted = true;
    PopTop();
    const std::uint16_t target = m_idxBuf[e->removeCorner];
    const std::uint16_t keep = m_idxBuf[e->keepCorner];
    Vertex& vt = m_vertex[target];
    Vertex& vk = m_vertex[keep];
    // Discards stale entries: earlier collapses may have joined both ends of this edge or left it
    // between two margin vertices.
    if (target == keep || (vt.margin && vk.margin))
        return;
    // The kept vertex inherits the planes of the removed one, so later costs include the error
    // already made.
    vk.quadric += vt.quadric;
    // Cost evaluation keeps the border end, so target is an inner vertex.
    vt.deleted = true;
    // Rewriting the corners also redirects the triangles and edges that refer to them.
    for (const std::int32_t corner : vt.corners)
        m_idxBuf[corner] = keep;
    vk.corners.insert(vk.corners.end(), vt.corners.begin(), vt.corners.end());
    vt.corners.clear();

    // Deleted edges are never evaluated again: drop them from keep's list,
    // then append target's live edges that keep does not list yet.
    ++m_stamp;
    vk.edges.erase(std::remove_if(vk.edges.begin(), vk.edges.end(), [](const Edge* x) { return x->deleted; }),
                   vk.edges.end());
    // A new stamp for each collapse marks the edges that keep lists, which spares a nested search
    // for duplicates and any clearing of old marks.
    for (Edge* x : vk.edges)
        x->stamp = m_stamp;
    for (Edge* x : vt.edges) {
        if (!x->deleted && x->stamp != m_stamp) {
            x->stamp = m_stamp;
            vk.edges.push_back(x);
        }
    }
    vt.edges.clear();
    // These edges have a new end or a new quadric, so their costs are out of date and the heap
    // must be reordered before its root is read again.
    for (Edge* x : vk.edges) {
        if (!x->deleted && (m_idxBuf[x->i1] == keep || m_idxBuf[x->i2] == keep)) {
            EvaluateCost(*x);
            Reposition(x);
        }
    }
}

// A collapse can give two corners of a triangle the same vertex: when 7 moves to 4, (4, 7, 9)
// becomes (4, 4, 9) and has no area left.
void Simplifier::MarkDegenerate()
{
    for (Triangle& t : m_triangles) {
        const std::uint16_t a = m_idxBuf[t.corners[0]], b = m_idxBuf[t.corners[1]],
                            c = m_idxBuf[t.corners[2]];
        if (a == b || b == c || a == c)
            t.deleted = true;
    }
}

// The comparison is strict, so an edge whose cost equals the threshold stays. The loop ends
// because each CollapseTop removes one heap entry and adds none.
void Simplifier::Simplify(float threshold)
{
    while (!m_heap.empty() && threshold > m_heap[0]->cost)
        CollapseTop();
    MarkDegenerate();
}

// One turn of the loop in Simplify. The turn may just discard a stale edge and leave the triangles
// unchanged.
void Simplifier::CollapseStep(float threshold)
{
    if (!m_heap.empty() && threshold > m_heap[0]->cost) {
        CollapseTop();
        MarkDegenerate();
    }
}

void Simplifier::GetIndices(std::vector<std::uint16_t>& out) const
{
    out.clear();
    for (const Triangle& t : m_triangles) {
        if (!t.deleted) {
            for (const std::int32_t c : t.corners)
                out.push_back(m_idxBuf[c]);
        }
    }
}

} // namespace LOD2

namespace RHX {

// Reads a 32-bit count and then that many 16-bit indices, in the machine's byte order. A count of
// 0 is valid, and bytes after the list are ignored. The first three failures leave indices
// untouched; a bad index clears it.
bool ParseLodCache(const unsigned char* data, std::size_t size, std::size_t vertexCount,
                   std::vector<std::uint16_t>& indices, std::string& error)
{
    std::uint32_t count = 0;
    if (size < 4) {
        error = "shorter than its count";
        return false;
    }
    std::memcpy(&count, data, 4);
    if (count % 3 != 0) {
        error = "count " + std::to_string(count) + " is not a multiple of 3";
        return false;
    }
    // Dividing the size avoids the overflow that doubling a huge count could cause. A file of 16
    // bytes has room for (16 - 4) / 2 = 6 indices.
    if (count > (size - 4) / 2) {
        error = "count " + std::to_string(count) + " exceeds the file";
        return false;
    }
    indices.resize(count);
    if (count > 0)
        std::memcpy(indices.data(), data + 4, 2 * static_cast<std::size_t>(count));
    for (const std::uint16_t i : indices) {
        if (i >= vertexCount) {
            error = "index " + std::to_string(i) + " names a missing vertex";
            indices.clear();
            return false;
        }
    }
    return true;
}

// Writes the layout that ParseLodCache reads; 6 indices take 4 + 12 = 16 bytes.
std::vector<unsigned char> SerializeLodCache(const std::vector<std::uint16_t>& indices)
{
    const auto count = static_cast<std::uint32_t>(indices.size());
    std::vector<unsigned char> out(4 + 2 * indices.size());
    std::memcpy(out.data(), &count, 4);
    if (!indices.empty())
        std::memcpy(out.data() + 4, indices.data(), 2 * indices.size());
    return out;
}

namespace {

// Index list 0 without the triangles that repeat a vertex or name a missing
// one: the list of a geometry the simplifier cannot measure.
void WithoutDegenerate(const Mesh3& g, std::vector<std::uint16_t>& out)
{
    out.clear();
    const std::vector<std::uint16_t>& in = g.m_indices[0];
    const std::size_t vertices = g.m_vertexVectors[0].size();
    // The bound i + 2 drops one or two left-over indices at the end.
    for (std::size_t i = 0; i + 2 < in.size(); i += 3) {
        const std::uint16_t a = in[i], b = in[i + 1], c = in[i + 2];
        if (a != b && b != c && a != c && a < vertices && b < vertices && c < vertices)
            out.insert(out.end(), {a, b, c});
    }
}

// Tells whether the Simplifier's preconditions hold: each index names a vertex, and the box has an
// extent to divide by.
bool Measurable(const Mesh3& g)
{
    const std::vector<Vector3D>& p = g.m_vertexVectors[0];
    for (const std::uint16_t i : g.m_indices[0]) {
        if (i >= p.size())
            return false;
    }
    AABB box;
    for (const Vector3D& v : p)
        box.Merge(v);
    const Vector3D size = box.GetMaximum() - box.GetMinimum();
    return !p.empty() && std::max(size.x, std::max(size.y, size.z)) > 0.0f;
}

} // namespace

// The threshold matters only when no valid cache is found; a cached list is taken as it is.
void PrepareLOD(Mesh3& g, float threshold)
{
    const std::string name = g.m_name + ".lod";
    if (File::Exists(name)) {
        AssetFile cache(name, 0, 0);
        // A cache that exists but fails to open leaves list 1 as it was, with no rebuild.
        if (cache.Error() != 0)
            return;
        std::vector<std::uint16_t> indices;
        std::string error;
        const char* bytes = cache.GetBuffer();
        if (bytes && ParseLodCache(reinterpret_cast<const unsigned char*>(bytes),
                                   static_cast<std::size_t>(cache.Length()), g.m_vertexVectors[0].size(),
                                   indices, error)) {
            g.m_indices[1] = std::move(indices);
            return;
        }
        // A rejected cache is not fatal: the list is computed below and written under the same
        // name.
        EngineLog("Level-of-detail cache %s ignored: %s", name.c_str(), error.c_str());
    }

    const std::vector<std::uint16_t>& list = g.m_indices[0];
    if (list.size() < 3 || !Measurable(g)) {
        WithoutDegenerate(g, g.m_indices[1]);
    } else {
        // The count is rounded down to whole triangles, so 10 indices pass as 9.
        LOD2::Simplifier simplifier(static_cast<std::int32_t>(list.size() - list.size() % 3), list.data(),
                                    static_cast<std::int32_t>(g.m_vertexVectors[0].size()),
                                    g.m_vertexVectors[0].data());
        simplifier.Simplify(threshold);
        simplifier.GetIndices(g.m_indices[1]);
    }
    const std::vector<unsigned char> bytes = SerializeLodCache(g.m_indices[1]);
    AssetFile out(name, 1, 0);
    out.Write(bytes.data(), 1, bytes.size());
    out.Close();
}

} // namespace RHX
