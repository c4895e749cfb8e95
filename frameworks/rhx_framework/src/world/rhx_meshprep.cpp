// Preparation of geometry for a renderer: vertex-cache order and the split
// of skinned geometry by joint budget.

#include <rhx/rhx_lod.h>
#include <rhx/rhx_mesh3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace RHX {

namespace {

const int kCacheEntries = 8;
const int kCacheSlots = 11; // the entries and room for one triangle
// Keeps a triangle's score within 16 bits. The best vertex scores 1.0 for position plus 2.0 for
// its boost, so three of them reach 9 * 7281 = 65529, just below 65535.
const float kScoreScale = 7281.0f;

// Rates a vertex by its cache position and by how few unemitted triangles still use it. cache is
// -1 for a vertex outside the cache, which then gets only the boost; with 32 or more triangles
// left the boost is 0. A finished vertex scores 0.
std::uint16_t VertexScore(const std::uint16_t* positions, const std::uint16_t* boosts, int valence, int cache)
{
    if (valence == 0)
        return 0;
    std::uint16_t score = cache >= 0 ? positions[cache] : 0;
    score = static_cast<std::uint16_t>(score + (valence < 32 ? boosts[valence] : 0));
    return score;
}

} // namespace

void VertexCacheScoreTables(std::uint16_t positions[32], std::uint16_t boosts[32])
{
    for (int i = 0; i < 32; ++i) {
        // Positions 0 to 2 belong to the triangle just emitted and share one flat score, 5460 once
        // scaled. Position 3 scores the full 7281, and the curve falls from there, the factor
        // being 1/29.
        const float score = i < 3 ? 0.75f : std::pow(1.0f - static_cast<float>(i - 3) * 0.03448276f, 1.5f);
        positions[i] = static_cast<std::uint16_t>(score * kScoreScale);
    }
    boosts[0] = 0;
    // The boost shrinks with the square root of the triangles left: 14562 for one and 7281 for
    // four. This favours finishing off nearly used-up vertices.
    for (int v = 1; v < 32; ++v)
        boosts[v] = static_cast<std::uint16_t>(2.0f * std::pow(static_cast<float>(v), -0.5f) * kScoreScale);
}

// Greedy ordering: emit the best-scoring triangle, move its corners to the front of a simulated
// cache, rescore the vertices in that cache, and choose the next triangle among those touching it.
// On success order holds all 3 * triangles indices, with corner order inside each triangle
// unchanged. A false return happens before order is touched.
bool ComputeVertexCacheOrder(const std::int32_t* indices, std::int32_t triangles, std::int32_t vertices,
                             std::vector<std::int32_t>& order)
{
    std::uint16_t positionScores[32], boosts[32];
    VertexCacheScoreTables(positionScores, boosts);

    const auto T = static_cast<std::size_t>(std::max(triangles, 0));
    const auto V = static_cast<std::size_t>(std::max(vertices, 0));
    std::vector<std::uint8_t> valence(V, 0);
    for (std::size_t c = 0; c < 3 * T; ++c) {
        const std::int32_t u = indices[c];
        // Refuses an index out of range, and a vertex with more than 255 corners, whose 8-bit
        // count would wrap to 0.
        if (u < 0 || static_cast<std::size_t>(u) >= V || valence[u] == 255)
            return false;
        ++valence[u];
    }
    // Running sums give each vertex its own stretch of adjacency: valences 2, 0, 3 give offsets 0,
    // 2, 2, 5.
    std::vector<std::uint32_t> offset(V + 1, 0);
    for (std::size_t v = 0; v < V; ++v)
        offset[v + 1] = offset[v] + valence[v];
    // Write positions, one per vertex, that advance as triangles are entered; offset itself must
    // stay unchanged for later lookups.
    std::vector<std::uint32_t> fill(offset.begin(), offset.end() - 1);
    std::vector<std::int32_t> adjacency(3 * T);
    for (std::size_t t = 0; t < T; ++t)
        for (int k = 0; k < 3; ++k)
            adjacency[fill[indices[3 * t + k]]++] = static_cast<std::int32_t>(t);
    // Live entries of vertex v: adjacency[offset[v] .. offset[v] + valence[v]).

    std::vector<std::int8_t> cachePosition(V, -1);
    std::vector<std::uint16_t> vertexScore(V);
    for (std::size_t v = 0; v < V; ++v)
        vertexScore[v] = VertexScore(positionScores, boosts, valence[v], -1);
    std::vector<std::uint16_t> triangleScore(T);
    for (std::size_t t = 0; t < T; ++t)
        triangleScore[t] = static_cast<std::uint16_t>(
            vertexScore[indices[3 * t]] + vertexScore[indices[3 * t + 1]] + vertexScore[indices[3 * t + 2]]);
    std::vector<bool> emitted(T, false);

    std::int64_t best = -1;
    for (std::size_t t = 0; t < T; ++t) {
        // The strict comparison lets the lowest triangle number win a tie, which keeps the result
        // repeatable.
        if (best < 0 || triangleScore[t] > triangleScore[best])
            best = static_cast<std::int64_t>(t);
    }
    // Only moves forward, so all the fallback searches together pass over the triangles once.
    std::size_t cursor = 0;
    std::int32_t cache[kCacheSlots];
    std::fill(cache, cache + kCacheSlots, -1);
    order.clear();
    order.reserve(3 * T);

    while (best >= 0) {
        const auto t = static_cast<std::size_t>(best);
        emitted[t] = true;
        order.insert(order.end(), indices + 3 * t, indices + 3 * t + 3);
        for (int k = 0; k < 3; ++k) {
            const std::int32_t u = indices[3 * t + k];
            // A corner repeating an earlier corner of this triangle stays
            // where it is: a vertex holds one cache slot at most.
            if (cachePosition[u] < 0 || cachePosition[u] >= k) {
                // A cached vertex leaves its own slot, and those before it shift back by one: with
                // A B C D cached and C as corner 0, the result is C A B D. A new vertex starts
                // from slot 8 + k, which is still free because at most k vertices were added
                // before it.
                const int p = cachePosition[u] >= 0 ? cachePosition[u] : k + kCacheEntries;
                for (int j = p; j > k; --j) {
                    cache[j] = cache[j - 1];
                    if (cache[j] >= 0)
                        ++cachePosition[cache[j]];
                }
                cache[k] = u;
                cachePosition[u] = static_cast<std::int8_t>(k);
            }
            const std::uint32_t first = offset[u];
            // The valence is at least 1 here, because this corner's own entry is still in the
            // list.
            const std::uint32_t last = first + valence[u] - 1;
            for (std::uint32_t a = first; a <= last; ++a) {
                if (adjacency[a] == static_cast<std::int32_t>(t)) {
                    // Overwrites the entry with the last live one; lowering the valence below then
                    // cuts off the tail. A triangle naming the same vertex twice has two entries,
                    // and each corner removes one.
                    adjacency[a] = adjacency[last];
                    break;
                }
            }
            --valence[u];
        }
        for (int j = 0; j < kCacheSlots && cache[j] >= 0; ++j) {
            const std::int32_t u = cache[j];
            // Vertices pushed into the three spare slots leave the cache now, before scoring, so
            // they are rated as uncached.
            if (j >= kCacheEntries) {
                cache[j] = -1;
                cachePosition[u] = -1;
            }
            const std::uint16_t score = VertexScore(positionScores, boosts, valence[u], cachePosition[u]);
            // A falling score wraps in 16 bits and the addition wraps back. From 100 to 60 the
            // delta is 65496, and a triangle at 300 becomes 65796 - 65536 = 260.
            const auto delta = static_cast<std::uint16_t>(score - vertexScore[u]);
            for (std::uint32_t a = offset[u]; a < offset[u] + valence[u]; ++a)
                triangleScore[adjacency[a]] = static_cast<std::uint16_t>(triangleScore[adjacency[a]] + delta);
            vertexScore[u] = score;
        }
        best = -1;
        // Scores changed only for vertices in or just out of the cache, so searching around the
        // cached ones replaces a scan of all triangles.
        for (int j = 0; j < kCacheEntries && cache[j] >= 0; ++j) {
            const std::int32_t u = cache[j];
            for (std::uint32_t a = offset[u]; a < offset[u] + valence[u]; ++a) {
                const std::int32_t candidate = adjacency[a];
                if (best < 0 || triangleScore[candidate] > triangleScore[best])
                    best = candidate;
            }
        }
        // No unemitted triangle touches the cache, so continue with the first one left in input
        // order. When none is left, best stays -1 and the loop ends.
        if (best < 0) {
            while (cursor < T && emitted[cursor])
                ++cursor;
            if (cursor < T)
                best = static_cast<std::int64_t>(cursor);
        }
    }
    return true;
}

namespace {

// Moves element order[k] to place k, in groups of per values. The list must cover all the vertices
// named in order. It keeps its length, and places beyond the order are filled with T().
template <typename T>
bool Reorder(std::vector<T>& list, const std::vector<std::uint16_t>& order, std::size_t per)
{
    if (list.empty())
        return true;
    std::vector<T> out(list.size(), T());
    for (std::size_t k = 0; k < order.size(); ++k)
        for (std::size_t e = 0; e < per; ++e)
            out[per * k + e] = list[per * order[k] + e];
    list.swap(out);
    return true;
}

template <typename T> bool Covers(const std::vector<T>& list, std::size_t vertices, std::size_t per)
{
    // An empty list means the mesh lacks that attribute, which is no obstacle.
    return list.empty() || list.size() >= per * vertices;
}

} // namespace

// Reorders the triangles, then renumbers vertices by first use so that vertex data is also read
// roughly in sequence. All attribute lists must be permuted together, or vertices would mix data
// from different sources.
void Mesh3::OptimizeForVertexCache()
{
    std::vector<std::uint16_t>& list = m_indices[0];
    if (list.empty())
        return;
    // Counts vertices from the highest index used, not from the length of the positions.
    const std::size_t V = static_cast<std::size_t>(*std::max_element(list.begin(), list.end())) + 1;
    const std::size_t T = list.size() / 3;
    bool covered = Covers(m_jointWeights, V, 1) && Covers(m_jointIndices, V, 4);
    for (int a = 0; a < 4; ++a)
        covered = covered && Covers(m_texcoords[a], V, 1) && Covers(m_vertexVectors[a], V, 1);
    // Checked before the first change, so a mesh with a list that is too short stays exactly as it
    // was.
    if (!covered)
        return;

    const std::vector<std::int32_t> input(list.begin(), list.begin() + 3 * T);
    std::vector<std::int32_t> r;
    if (!ComputeVertexCacheOrder(input.data(), static_cast<std::int32_t>(T), static_cast<std::int32_t>(V), r))
        return;
    std::vector<std::uint16_t> map(V, 0xFFFF);
    std::vector<std::uint16_t> vertexOrder;
    for (const std::int32_t u : r) {
        // An order of 7, 2, 7, 5 maps 7 to 0, 2 to 1 and 5 to 2; the indices become 0, 1, 0, 2 and
        // vertexOrder is 7, 2, 5.
        if (map[u] == 0xFFFF) {
            map[u] = static_cast<std::uint16_t>(vertexOrder.size());
            vertexOrder.push_back(static_cast<std::uint16_t>(u));
        }
    }
    // Shrinks the list when it ended in an incomplete triangle.
    list.resize(r.size());
    for (std::size_t p = 0; p < r.size(); ++p)
        list[p] = map[r[p]];
    for (int a = 0; a < 4; ++a) {
        Reorder(m_texcoords[a], vertexOrder, 1);
        Reorder(m_vertexVectors[a], vertexOrder, 1);
    }
    Reorder(m_jointWeights, vertexOrder, 1);
    Reorder(m_jointIndices, vertexOrder, 4);
}

namespace {

struct WorkVertex {
    Vector2D texcoord;
    Vector3D position, normal, tangent;
    float weights[4] = {0, 0, 0, 0};
    // Holds joint numbers of the source mesh until Offer stores the vertex; from then on, weighted
    // slots hold positions in the piece's own joint list.
    std::uint16_t joints[4] = {0, 0, 0, 0};
};

// One output mesh in the making. joints lists source joint numbers by their new slot, and
// vertexMap leads from a source vertex to its copy here, so triangles within a piece share
// vertices.
struct JointPiece {
    std::vector<std::uint8_t> joints;
    std::vector<WorkVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::map<std::uint16_t, std::uint16_t> vertexMap;

    int JointSlot(std::uint16_t joint) const
    {
        for (std::size_t k = 0; k < joints.size(); ++k) {
            if (joints[k] == joint)
                return static_cast<int>(k);
        }
        return -1;
    }

    // Takes the triangle whole or refuses it without changing the piece. The joints it would add
    // are counted first: with a budget of 4 and three joints held, a triangle bringing two new
    // ones is refused.
    bool Offer(const WorkVertex corners[3], const std::uint16_t sources[3], std::uint32_t budget)
    {
        // Three corners with four slots each can bring at most twelve new joints.
        std::uint16_t found[12];
        int count = 0;
        for (int c = 0; c < 3; ++c) {
            for (int s = 0; s < 4; ++s) {
                // Slots without weight must not use up the budget.
                if (!(corners[c].weights[s] > 0.0f))
                    continue;
                const std::uint16_t joint = corners[c].joints[s];
                if (std::find(found, found + count, joint) == found + count && JointSlot(joint) < 0)
                    found[count++] = joint;
            }
        }
        if (joints.size() + static_cast<std::size_t>(count) > budget)
            return false;
        // The joints have to be added before the corners are stored, since JointSlot looks them up
        // there.
        for (int i = 0; i < count; ++i)
            joints.push_back(static_cast<std::uint8_t>(found[i]));
        for (int c = 0; c < 3; ++c) {
            auto it = vertexMap.find(sources[c]);
            if (it != vertexMap.end()) {
                indices.push_back(it->second);
                continue;
            }
            WorkVertex v = corners[c];
            for (int s = 0; s < 4; ++s) {
                if (v.weights[s] != 0.0f)
                    v.joints[s] = static_cast<std::uint16_t>(JointSlot(v.joints[s]));
            }
            const auto number = static_cast<std::uint16_t>(vertices.size());
            vertices.push_back(v);
            vertexMap.emplace(sources[c], number);
            indices.push_back(number);
        }
        return true;
    }
};

} // namespace

// Distributes the triangles over pieces that each use at most budget joints, then makes one mesh
// per piece. A source vertex needed by several pieces is copied into each. This mesh itself is not
// changed.
void Mesh3::SplitByJointLimit(MeshFactory& factory, std::vector<Mesh3*>& out, std::uint32_t budget) const
{
    const std::vector<std::uint16_t>& list = m_indices[0];
    const std::vector<Vector3D>& positions = m_vertexVectors[0];
    const std::size_t vertices = positions.size();
    // A vertex is usable when every non-empty list holds it.
    auto usable = [&](std::size_t v) {
        return v < vertices && (m_texcoords[0].empty() || v < m_texcoords[0].size()) &&
               (m_vertexVectors[1].empty() || v < m_vertexVectors[1].size()) &&
               (m_vertexVectors[2].empty() || v < m_vertexVectors[2].size()) && v < m_jointWeights.size() &&
               4 * v + 3 < m_jointIndices.size();
    };

    std::vector<JointPiece> pieces;
    for (std::size_t t = 0; t + 2 < list.size(); t += 3) {
        WorkVertex corners[3];
        std::uint16_t sources[3];
        bool ok = true;
        for (int c = 0; c < 3; ++c) {
            const std::uint16_t s = list[t + c];
            sources[c] = s;
            if (!usable(s)) {
                ok = false;
                break;
            }
            WorkVertex& w = corners[c];
            if (!m_texcoords[0].empty())
                w.texcoord = m_texcoords[0][s];
            w.position = positions[s];
            if (!m_vertexVectors[1].empty())
                w.normal = m_vertexVectors[1][s];
            if (!m_vertexVectors[2].empty())
                w.tangent = m_vertexVectors[2][s];
            const Vector4D& weight = m_jointWeights[s];
            const float weights[4] = {weight.x, weight.y, weight.z, weight.w};
            for (int k = 0; k < 4; ++k) {
                w.weights[k] = weights[k];
                w.joints[k] = m_jointIndices[4 * s + k];
            }
        }
        if (!ok)
            continue;
        bool taken = false;
        // First fit: the earliest piece with room wins, so older pieces go on filling up after
        // newer ones were opened.
        for (JointPiece& piece : pieces) {
            if (piece.Offer(corners, sources, budget)) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            pieces.emplace_back();
            // A fresh piece still refuses a triangle that alone needs more joints than the budget;
            // such a triangle is left out.
            pieces.back().Offer(corners, sources, budget);
        }
    }

    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const JointPiece& piece = pieces[i];
        // Skipped pieces still use up their number i, so the names may have gaps.
        if (piece.vertices.empty() || piece.indices.empty())
            continue;
        char suffix[64];
        // A mesh called "body" yields "body_0_joints_24" for its first piece and a budget of 24.
        std::snprintf(suffix, sizeof(suffix), "_%u_joints_%u", static_cast<unsigned>(i), budget);
        Mesh3* g = factory.Create((m_name + suffix).c_str());
        for (const std::uint8_t joint : piece.joints)
            g->m_joints.push_back(joint < m_joints.size() ? m_joints[joint] : nullptr);
        for (const WorkVertex& v : piece.vertices) {
            // Optional lists are filled only if the source has them, so each one is either empty
            // or as long as the positions.
            if (!m_texcoords[0].empty())
                g->m_texcoords[0].push_back(v.texcoord);
            g->m_vertexVectors[0].push_back(v.position);
            if (!m_vertexVectors[1].empty())
                g->m_vertexVectors[1].push_back(v.normal);
            if (!m_vertexVectors[2].empty())
                g->m_vertexVectors[2].push_back(v.tangent);
            g->m_jointWeights.emplace_back(v.weights[0], v.weights[1], v.weights[2], v.weights[3]);
            for (const std::uint16_t j : v.joints)
                g->m_jointIndices.push_back(static_cast<std::uint8_t>(j & 0xFF));
        }
        g->m_indices[0] = piece.indices;
        out.push_back(g);
        // Runs last, once the new mesh has its joints, vertices and indices.
        PrepareLOD(*g, 100.0f);
    }
}

} // namespace RHX
