/*
 * Builds, animates and skins triangle geometry kept as parallel per-vertex lists, and keeps
 * axis-aligned boxes. In m_vertexVectors, list 0 holds positions, list 1 normals and list 2
 * tangents; one index into m_indices[0] addresses the same vertex in all of them.
 * UpdateJointMatrices turns node transforms into joint matrices, which SkinMatrix blends for
 * SkinPositions and SkinNormals, so it has to run after the nodes move and before skinning. The
 * Build methods and the sphere and cone generators append to their lists and never clear them.
 */
#include <rhx/rhx_mesh3.h>

#include <rhx/rhx_node.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace RHX {

// Boxes ----------------------------------------------------------------------

void AABB::Reset()
{
    *this = AABB();
}

bool AABB::IsEmpty() const
{
    // One inverted axis is enough to make the box empty. A box holding a single point has equal
    // corners and is not empty.
    return m_minimum.x > m_maximum.x || m_minimum.y > m_maximum.y || m_minimum.z > m_maximum.z;
}

void AABB::Merge(const Vector3D& p)
{
    // The two tests are independent, not an else pair, because the first point merged into an
    // inverted box must set both corners. A NaN coordinate fails both comparisons and leaves that
    // axis as it was.
    for (int a = 0; a < 3; ++a) {
        if (m_minimum.Data()[a] >= p.Data()[a])
            m_minimum.Data()[a] = p.Data()[a];
        if (p.Data()[a] >= m_maximum.Data()[a])
            m_maximum.Data()[a] = p.Data()[a];
    }
}

void AABB::Merge(const AABB& b)
{
    for (int a = 0; a < 3; ++a) {
        if (m_minimum.Data()[a] >= b.m_minimum.Data()[a])
            m_minimum.Data()[a] = b.m_minimum.Data()[a];
        if (b.m_maximum.Data()[a] >= m_maximum.Data()[a])
            m_maximum.Data()[a] = b.m_maximum.Data()[a];
    }
}

bool AABB::ContainsStrict(const Vector3D& p) const
{
    for (int a = 0; a < 3; ++a) {
        // Points on a face are outside, so a box that is flat on one axis contains nothing. The
        // negated form also rejects NaN coordinates.
        if (!(m_minimum.Data()[a] < p.Data()[a] && p.Data()[a] < m_maximum.Data()[a]))
            return false;
    }
    return true;
}

void AABB::GetHalfExtentAndCenter(Vector3D& h, Vector3D& c) const
{
    // For corners (0, 0, 0) and (4, 2, 2) this gives h = (2, 1, 1) and c = (2, 1, 1).
    h = (m_maximum - m_minimum) * 0.5f;
    c = m_minimum + h;
}

void AABB::SetHalfExtentAndCenter(const Vector3D& h, const Vector3D& c)
{
    // A negative component in h swaps the corners on that axis, and IsEmpty then reports true.
    m_minimum = c - h;
    m_maximum = c + h;
}

// Geometry -------------------------------------------------------------------

Mesh3::Mesh3(const char* name) : m_name(name ? name : "")
{
    std::memset(m_currentJointRows, 0, sizeof(m_currentJointRows));
    std::memset(m_previousJointRows, 0, sizeof(m_previousJointRows));
}

namespace {

void JointRows(const Matrix4x4& m, float* rows)
{
    // Picks the elements so that each run of four floats yields one output coordinate as a dot
    // product with (x, y, z, 1), matching the row-vector convention in SkinNormals. Elements 3, 7,
    // 11 and 15 are dropped; in an affine matrix they are 0, 0, 0, 1.
    static const int kElements[12] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
    for (int i = 0; i < 12; ++i)
        rows[i] = m[kElements[i]];
}

// Both tables follow BuildQuad's corner order: left bottom, right bottom, right top, left top. Set
// 0 has v = 1 at the bottom edge; set 1 gives the signs of each corner around the centre.
const Vector2D kQuadTexcoords0[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
const Vector2D kQuadTexcoords1[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

} // namespace

void Mesh3::UpdateJointMatrices()
{
    // Joints past kMaxJoints are ignored, since the matrix arrays have no slots for them.
    const std::size_t count = std::min<std::size_t>(m_joints.size(), kMaxJoints);
    for (std::size_t k = 0; k < count; ++k) {
        const Node* joint = m_joints[k];
        // A missing node keeps the slot's earlier matrices, and the slots after it keep their
        // numbers.
        if (!joint)
            continue;
        // With row vectors the base matrix acts first, then the node's world matrix. The previous
        // matrix uses the same base, so the two differ only by the node's movement.
        const Matrix4x4 current = joint->m_baseMatrix * joint->m_worldMatrix;
        const Matrix4x4 previous = joint->m_baseMatrix * joint->m_prevWorldMatrix;
        m_jointMatrices[k] = current;
        JointRows(current, m_currentJointRows + 12 * k);
        JointRows(previous, m_previousJointRows + 12 * k);
    }
}

void Mesh3::AppendSkinData(std::int32_t base, std::vector<float>& weights,
                           std::vector<std::int32_t>& indices) const
{
    // Stops at the shortest list, counted in vertices, so nothing is read past an end. The vertex
    // count comes from the normals: geometry without normals appends nothing.
    const std::size_t count =
        std::min({m_vertexVectors[1].size(), m_jointWeights.size(), m_jointIndices.size() / 4});
    for (std::size_t v = 0; v < count; ++v) {
        const Vector4D& w = m_jointWeights[v];
        weights.insert(weights.end(), {w.x, w.y, w.z, w.w});
        // Shifts the joint numbers to where this mesh's matrices start in a shared list: with base
        // 40, joint 3 becomes 43.
        for (std::size_t j = 0; j < 4; ++j)
            indices.push_back(base + static_cast<std::int32_t>(m_jointIndices[4 * v + j]));
    }
}

void Mesh3::AppendJointMatrices(std::vector<float>& out) const
{
    // Writes all slots, including those without a node, so the amount appended does not depend on
    // m_joints.
    for (const Matrix4x4& m : m_jointMatrices)
        out.insert(out.end(), m.m, m.m + 16);
}

void Mesh3::BuildQuad(float left, float right, float bottom, float top, float z)
{
    // The indices start at 0 whatever the lists already hold, so the quad has to be the first
    // geometry in this mesh. Both triangles share the diagonal from corner 0 to corner 2.
    m_indices[0].insert(m_indices[0].end(), {0, 1, 2, 0, 2, 3});
    m_vertexVectors[0].insert(m_vertexVectors[0].end(),
                              {{left, bottom, z}, {right, bottom, z}, {right, top, z}, {left, top, z}});
    m_texcoords[0].insert(m_texcoords[0].end(), kQuadTexcoords0, kQuadTexcoords0 + 4);
    m_texcoords[1].insert(m_texcoords[1].end(), kQuadTexcoords1, kQuadTexcoords1 + 4);
}

void Mesh3::BuildParticleQuads(std::uint32_t count)
{
    // Indices are 16 bits wide and quad i uses 4i to 4i + 3, so the limit must keep 4i + 3 at or
    // below 65535.
    count = std::min(count, kMaxParticleQuads);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto b = static_cast<std::uint16_t>(4 * i);
        m_indices[0].insert(m_indices[0].end(),
                            {b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2), b,
                             static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 3)});
        const float f = static_cast<float>(i);
        // All four corners carry the quad's number as their position, such as (5, 5, 5) for quad
        // 5. Only the texture coordinates tell the corners apart, so whatever draws this must
        // place and spread them itself.
        m_vertexVectors[0].insert(m_vertexVectors[0].end(), 4, Vector3D(f, f, f));
        m_texcoords[0].insert(m_texcoords[0].end(), kQuadTexcoords0, kQuadTexcoords0 + 4);
        m_texcoords[1].insert(m_texcoords[1].end(), kQuadTexcoords1, kQuadTexcoords1 + 4);
    }
}

void Mesh3::BuildSpark()
{
    // Two upright quads crossing at the y axis, one in the plane z = 0 and one in x = 0, both
    // reaching from y = 0 down to y = -1.
    m_vertexVectors[0].insert(
        m_vertexVectors[0].end(),
        {{-1, 0, 0}, {1, 0, 0}, {-1, -1, 0}, {1, -1, 0}, {0, 0, -1}, {0, 0, 1}, {0, -1, -1}, {0, -1, 1}});
    m_indices[0].insert(m_indices[0].end(), {0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7});
}

void Mesh3::BuildLensFlare()
{
    struct Row {
        float sx, sy;
        Vector2D uv[4];
    };
    // Each row is a width factor, a height factor and the slice of the texture shown. The slices
    // are quarters of its width, and some rows share one.
    static const Row kRows[5] = {
        {10.0f, 0.5f, {{0, 0}, {0.25f, 0}, {0, 1}, {0.25f, 1}}},
        {1.0f, 1.0f, {{0.75f, 0}, {1, 0}, {0.75f, 1}, {1, 1}}},
        {0.5f, 0.5f, {{0.5f, 0}, {0.75f, 0}, {0.5f, 1}, {0.75f, 1}}},
        {1.25f, 1.25f, {{0.5f, 0}, {0.75f, 0}, {0.5f, 1}, {0.75f, 1}}},
        {1.8f, 1.8f, {{0.75f, 0}, {1, 0}, {0.75f, 1}, {1, 1}}},
    };
    for (int k = 0; k < 5; ++k) {
        const Row& r = kRows[k];
        // The quads lie at z = 0, 0.35, 0.6, 0.85 and 1.1; the extra 0.1 sets the first apart from
        // the rest.
        const float z = static_cast<float>(k) / 4.0f + (k > 0 ? 0.1f : 0.0f);
        const float x = 0.1f * r.sx;
        const float y = 0.1f * r.sy;
        m_vertexVectors[0].insert(m_vertexVectors[0].end(), {{-x, -y, z}, {x, -y, z}, {-x, y, z}, {x, y, z}});
        m_texcoords[0].insert(m_texcoords[0].end(), r.uv, r.uv + 4);
    }
    for (int k = 0; k < 5; ++k) {
        const auto b = static_cast<std::uint16_t>(4 * k);
        // Corners run left to right, then bottom to top, unlike BuildQuad's loop around the edge,
        // so the shared diagonal is b + 1 to b + 2.
        m_indices[0].insert(m_indices[0].end(),
                            {b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2),
                             static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 1),
                             static_cast<std::uint16_t>(b + 3)});
    }
}

void Mesh3::ClearVertexData()
{
    m_texcoords[0].clear();
    m_texcoords[1].clear();
    for (auto& list : m_vertexVectors)
        list.clear();
    m_jointWeights.clear();
}

void Mesh3::GenerateTangents()
{
    const std::vector<Vector3D>& positions = m_vertexVectors[0];
    const std::vector<Vector3D>& normals = m_vertexVectors[1];
    std::vector<Vector3D>& tangents = m_vertexVectors[2];
    // Existing tangents are kept, and without normals there is nothing to make them perpendicular
    // to.
    if (normals.empty() || !tangents.empty())
        return;
    tangents.assign(positions.size(), Vector3D());
    const std::vector<std::uint16_t>& idx = m_indices[0];
    const std::vector<Vector2D>& uv = m_texcoords[0];
    // Sums a tangent per triangle into its three corners, so shared vertices get a blend. Leftover
    // indices that form no whole triangle are skipped, as are triangles naming a missing vertex.
    for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
        const std::uint16_t i0 = idx[i], i1 = idx[i + 1], i2 = idx[i + 2];
        if (i0 >= positions.size() || i1 >= positions.size() || i2 >= positions.size())
            continue;
        const Vector3D e1 = positions[i1] - positions[i0];
        const Vector3D e2 = positions[i2] - positions[i0];
        float du1 = 0, dv1 = 0, du2 = 0, dv2 = 0;
        if (i0 < uv.size() && i1 < uv.size() && i2 < uv.size()) {
            du1 = uv[i1].x - uv[i0].x;
            dv1 = uv[i1].y - uv[i0].y;
            du2 = uv[i2].x - uv[i0].x;
            dv2 = uv[i2].y - uv[i0].y;
        }
        float d = du1 * dv2 - du2 * dv1;
        if (d == 0.0f)
            d = 1.0f;
        // Solves for the direction in which u grows. Corners (0, 0, 0), (2, 0, 0), (0, 2, 0) with
        // texture pairs (0, 0), (1, 0), (0, 1) give d = 1 and t = (2, 0, 0).
        const Vector3D t = (e1 * dv2 - e2 * dv1) * (1.0f / d);
        tangents[i0] = tangents[i0] + t;
        tangents[i1] = tangents[i1] + t;
        tangents[i2] = tangents[i2] + t;
    }
    for (std::size_t v = 0; v < tangents.size() && v < normals.size(); ++v) {
        const Vector3D& n = normals[v];
        const Vector3D& s = tangents[v];
        // Removes the part of the sum along the normal, then scales to unit length; this assumes
        // unit normals.
        tangents[v] = (s - n * n.Dot(s)).Normalized();
    }
}

Matrix4x4 Mesh3::SkinMatrix(std::size_t v) const
{
    Matrix4x4 m;
    m.Zero();
    // All four joint slots of the vertex must exist. Otherwise the zero matrix is returned, not
    // the identity.
    if (v >= m_jointWeights.size() || 4 * v + 3 >= m_jointIndices.size())
        return m;
    const float weights[4] = {m_jointWeights[v].x, m_jointWeights[v].y, m_jointWeights[v].z,
                              m_jointWeights[v].w};
    for (int slot = 0; slot < 4; ++slot) {
        const std::uint8_t joint = m_jointIndices[4 * v + slot];
        if (joint >= kMaxJoints)
            continue;
        // Weights are used as they stand, without rescaling their sum to 1.
        for (int e = 0; e < 16; ++e)
            m[e] += weights[slot] * m_jointMatrices[joint][e];
    }
    return m;
}

void Mesh3::SkinPositions(std::vector<Vector3D>& out) const
{
    for (std::size_t v = 0; v < m_vertexVectors[0].size(); ++v)
        out.push_back(SkinMatrix(v).TransformPoint(m_vertexVectors[0][v]));
}

void Mesh3::SkinNormals(std::vector<Vector3D>& out) const
{
    for (std::size_t v = 0; v < m_vertexVectors[1].size(); ++v) {
        const Matrix4x4 m = SkinMatrix(v);
        const Vector3D& n = m_vertexVectors[1][v];
        // Uses only the upper 3x3 part, since a translation must not move a direction. The results
        // are not normalised again.
        out.emplace_back(n.x * m[0] + n.y * m[4] + n.z * m[8], n.x * m[1] + n.y * m[5] + n.z * m[9],
                         n.x * m[2] + n.y * m[6] + n.z * m[10]);
    }
}

void GenerateSphere(std::vector<Vector3D>& positions, std::vector<Vector2D>& texcoords,
                    std::vector<std::uint16_t>& indices, int a, int b)
{
    // New indices are offset by the vertices already present. Both a and b are divisors and must
    // be at least 1, and the last vertex number must fit 16 bits.
    const auto first = static_cast<int>(positions.size());
    for (int i = 0; i <= b; ++i) {
        // Column a repeats column 0 in space but with u = 1, so the texture does not run backwards
        // across the seam. With a = 8 and b = 4 this makes 45 vertices and 192 indices.
        for (int j = 0; j <= a; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(a);
            const float v = static_cast<float>(i) / static_cast<float>(b);
            const float phi = 6.2831855f * u;
            const float theta = 3.1415927f * v;
            positions.emplace_back(std::cos(phi) * std::sin(theta), std::cos(theta),
                                   std::sin(phi) * std::sin(theta));
            texcoords.emplace_back(u, v);
        }
    }
    auto at = [&](int l, int k) { return static_cast<std::uint16_t>(first + l * (a + 1) + k); };
    for (int l = 0; l < b; ++l) {
        for (int k = 0; k < a; ++k) {
            indices.insert(indices.end(), {at(l, k), at(l, k + 1), at(l + 1, k)});
            indices.insert(indices.end(), {at(l + 1, k), at(l, k + 1), at(l + 1, k + 1)});
        }
    }
}

void GenerateCone(std::vector<Vector3D>& positions, std::vector<Vector2D>& texcoords,
                  std::vector<std::uint16_t>& indices, int a, int b)
{
    const auto first = static_cast<int>(positions.size());
    positions.emplace_back(0.0f, 0.0f, 1.0f);
    positions.emplace_back(0.0f, 0.0f, 0.0f);
    texcoords.emplace_back(0.5f, 0.5f);
    texcoords.emplace_back(0.5f, 0.5f);
    for (int i = 0; i < b; ++i) {
        // Rings run from near the apex to the base: with b = 4 the radii are 0.25, 0.5, 0.75 and
        // 1, at heights 0.75, 0.5, 0.25 and 0.
        const float r = static_cast<float>(i + 1) / static_cast<float>(b);
        for (int j = 0; j <= a; ++j) {
            const float phi = 6.2831855f * static_cast<float>(j) / static_cast<float>(a);
            positions.emplace_back(r * std::cos(phi), r * std::sin(phi), 1.0f - r);
            texcoords.emplace_back(0.5f + 0.5f * r * std::cos(phi), 0.5f + 0.5f * r * std::sin(phi));
        }
    }
    const auto apex = static_cast<std::uint16_t>(first);
    const auto centre = static_cast<std::uint16_t>(first + 1);
    auto at = [&](int ring, int j) { return static_cast<std::uint16_t>(first + 2 + ring * (a + 1) + j); };
    for (int j = 0; j < a; ++j)
        indices.insert(indices.end(), {apex, at(0, j), at(0, j + 1)});
    for (int i = 0; i + 1 < b; ++i) {
        for (int j = 0; j < a; ++j) {
            indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i, j + 1)});
            indices.insert(indices.end(), {at(i, j + 1), at(i + 1, j), at(i + 1, j + 1)});
        }
    }
    // The base fan takes its ring corners in reverse, because it faces down while the apex fan
    // faces up.
    for (int j = 0; j < a && b > 0; ++j)
        indices.insert(indices.end(), {centre, at(b - 1, j + 1), at(b - 1, j)});
}

} // namespace RHX
