/*
 * Computes world-space data for single meshes and merges instances of one mesh into a shared
 * batch. MeshInstanceBatch::Build copies the master's geometry once per instance, moves the
 * positions to world space and gives each instance its own range of indices and its own atlas
 * cell. UpdateVisibleIndices later relies on those ranges to rebuild the visible list when the set
 * of visible instances changes, so Build must have succeeded before it. The atlas grid depends on
 * the instance count alone, which keeps Build and GetAtlasCell in agreement.
 */
#include <rhx/rhx_mesh.h>

#include <rhx/rhx_material.h>

#include <algorithm>
#include <cmath>

namespace RHX {

void Mesh::SetMaterials(Material* first, Material* second)
{
    m_materials[0] = first;
    m_materials[1] = second;
    m_material = first;
}

// Any index other than 1 selects the first material, so no value reads outside the pair.
void Mesh::SelectMaterial(std::int32_t index)
{
    m_material = m_materials[index == 1 ? 1 : 0];
}

// Judges by the current material only, so that must be chosen first. Swapping with an empty vector
// returns the memory, which clear() would keep. Without texture 3 the normals and tangents go, and
// GetWorldNormals and GetWorldTangents then give empty lists.
void Mesh::ReleaseUnusedArrays()
{
    if (!m_material || !m_mesh)
        return;
    if (!m_material->textures[1])
        std::vector<Vector2D>().swap(m_mesh->m_texcoords[1]);
    if (!m_material->textures[3]) {
        std::vector<Vector3D>().swap(m_mesh->m_vertexVectors[1]);
        std::vector<Vector3D>().swap(m_mesh->m_vertexVectors[2]);
    }
}

// m_centre is the mean of the vertices, not the middle of the box: for x values 0, 0 and 3 the
// mean is 1, while the box centre is 1.5. A mesh without positions keeps a reset box and a zero
// centre.
void Mesh::UpdateWorldBounds()
{
    m_box.Reset();
    m_centre = Vector3D();
    const std::vector<Vector3D>& positions = m_mesh->m_vertexVectors[0];
    if (positions.empty())
        return;
    Vector3D sum;
    for (const Vector3D& p : positions) {
        const Vector3D w = m_worldMatrix.TransformPoint(p);
        m_box.Merge(w);
        sum = sum + w;
    }
    const float n = static_cast<float>(positions.size());
    m_centre = Vector3D(sum.x / n, sum.y / n, sum.z / n);
    Vector3D h, c;
    m_box.GetHalfExtentAndCenter(h, c);
    // Gives a flat mesh some thickness: each half extent is at least 0.01, so a plane gets a box
    // 0.02 thick.
    for (float* e : {&h.x, &h.y, &h.z}) {
        if (*e < 0.01f)
            *e = 0.01f;
    }
    m_box.SetHalfExtentAndCenter(h, c);
}

void Mesh::GetWorldPositions(std::vector<Vector3D>& out) const
{
    const std::vector<Vector3D>& in = m_mesh->m_vertexVectors[0];
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = m_worldMatrix.TransformPoint(in[i]);
}

// Uses only the 3x3 part of the matrix, since directions must not be translated. The results are
// not normalised, so a scale in the matrix changes their length.
void Mesh::GetWorldVectors(const std::vector<Vector3D>& in, std::vector<Vector3D>& out) const
{
    const float* m = m_worldMatrix.m;
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const Vector3D& n = in[i];
        out[i] = Vector3D(n.x * m[0] + n.y * m[4] + n.z * m[8], n.x * m[1] + n.y * m[5] + n.z * m[9],
                          n.x * m[2] + n.y * m[6] + n.z * m[10]);
    }
}

void Mesh::GetWorldNormals(std::vector<Vector3D>& out) const
{
    GetWorldVectors(m_mesh->m_vertexVectors[1], out);
}

void Mesh::GetWorldTangents(std::vector<Vector3D>& out) const
{
    GetWorldVectors(m_mesh->m_vertexVectors[2], out);
}

// Instance batches -------------------------------------------------------------

MeshInstanceBatch::MeshInstanceBatch(Mesh* master, std::vector<Mesh*> instances)
    : m_instances(std::move(instances)), m_master(master)
{
}

// The batch owns the master mesh but not the instances.
MeshInstanceBatch::~MeshInstanceBatch()
{
    delete m_master;
}

bool MeshInstanceBatch::Build()
{
    Mesh3& g = *m_master->m_mesh;
    const std::size_t n = m_instances.size();
    const std::size_t vertices = g.m_vertexVectors[0].size();
    // Indices have 16 bits and so can name 65536 vertices: a mesh of 1000 vertices fits 65 times,
    // but not 66. On failure nothing has been changed yet.
    if (n == 0 || vertices * n > 65536)
        return false;

    // Copies of the single mesh are needed because the master's own arrays grow and are
    // overwritten below.
    std::vector<Vector3D> vectors[4];
    std::vector<Vector2D> texcoords[4];
    std::vector<std::uint16_t> indices[2];
    for (int a = 0; a < 4; ++a) {
        vectors[a] = g.m_vertexVectors[a];
        texcoords[a] = g.m_texcoords[a];
    }
    for (int m = 0; m < 2; ++m)
        indices[m] = g.m_indices[m];
    for (int m = 0; m < 2; ++m)
        m_indicesPerInstance[m] = static_cast<std::int32_t>(indices[m].size());
    // Starts at 1 because the master's arrays already hold the first copy.
    for (std::size_t k = 1; k < n; ++k) {
        for (int a = 0; a < 4; ++a) {
            g.m_vertexVectors[a].insert(g.m_vertexVectors[a].end(), vectors[a].begin(), vectors[a].end());
            g.m_texcoords[a].insert(g.m_texcoords[a].end(), texcoords[a].begin(), texcoords[a].end());
        }
        for (int m = 0; m < 2; ++m)
            g.m_indices[m].insert(g.m_indices[m].end(), indices[m].begin(), indices[m].end());
    }

    std::int32_t columns = 1, rows = 1;
    GetAtlasGrid(columns, rows);
    const float grid = static_cast<float>(columns);
    const std::size_t t = texcoords[1].size();
    for (std::size_t k = 0; k < n; ++k) {
        Mesh* instance = m_instances[k];
        for (std::size_t v = 0; v < vertices; ++v)
            g.m_vertexVectors[0][k * vertices + v] = instance->m_worldMatrix.TransformPoint(vectors[0][v]);
        for (int m = 0; m < 2; ++m) {
            const std::size_t per = indices[m].size();
            for (std::size_t i = 0; i < per; ++i)
                g.m_indices[m][k * per + i] = static_cast<std::uint16_t>(indices[m][i] + k * vertices);
            instance->m_batchIndexOffsets[m] = static_cast<std::int32_t>(k * per);
        }
        instance->m_batchNumber = static_cast<std::int32_t>(k);
        // Squeezes the second coordinate set into the instance's atlas cell. With 4 columns,
        // instance 5 has cell (1, 1), and (0.5, 0.5) becomes (1.5 / 4, 1.5 / 4) = (0.375, 0.375).
        // One divisor serves both axes because the grid is square.
        const float cu = static_cast<float>(k % static_cast<std::size_t>(columns));
        const float cv = static_cast<float>(k / static_cast<std::size_t>(columns));
        for (std::size_t i = 0; i < t; ++i) {
            Vector2D& uv = g.m_texcoords[1][k * t + i];
            uv = Vector2D((uv.x + cu) / grid, (uv.y + cv) / grid);
        }
    }
    // m_mergedIndices stays complete as the source for later copies, while m_visibleIndices is
    // rewritten on each change.
    for (int m = 0; m < 2; ++m) {
        m_mergedIndices[m] = g.m_indices[m];
        m_visibleIndices[m] = g.m_indices[m];
    }
    m_previousFlags.assign(n, 0);
    m_currentFlags.assign(n, 0);
    return true;
}

// Rebuilds the visible list only if the flags differ from those of the previous call, and reports
// that in m_changed. The current flags are cleared on both paths, so they must be set anew before
// each call, in step with m_visibleInstances.
void MeshInstanceBatch::UpdateVisibleIndices()
{
    if (m_currentFlags == m_previousFlags) {
        m_changed = false;
        std::fill(m_currentFlags.begin(), m_currentFlags.end(), 0);
        return;
    }
    for (int m = 0; m < 2; ++m) {
        // Hidden instances keep their place as zeros: triangles (0, 0, 0) have no area and draw
        // nothing, while the buffer size and the instances' offsets stay fixed.
        std::fill(m_visibleIndices[m].begin(), m_visibleIndices[m].end(), 0);
        const std::size_t per = static_cast<std::size_t>(m_indicesPerInstance[m]);
        for (const Mesh* node : m_visibleInstances) {
            const std::size_t first = static_cast<std::size_t>(node->m_batchIndexOffsets[m]);
            if (first + per > m_mergedIndices[m].size())
                continue;
            std::copy(m_mergedIndices[m].begin() + first, m_mergedIndices[m].begin() + first + per,
                      m_visibleIndices[m].begin() + first);
        }
    }
    m_previousFlags = m_currentFlags;
    std::fill(m_currentFlags.begin(), m_currentFlags.end(), 0);
    m_changed = true;
}

// The side is the smallest power of two above the floor of the root of the count, so the cells
// suffice for all instances. With 5 instances b starts at 2, the side doubles twice, and the grid
// is 4 x 4; with 3 it is 2 x 2.
void MeshInstanceBatch::GetAtlasGrid(std::int32_t& columns, std::int32_t& rows) const
{
    columns = rows = 1;
    auto b = static_cast<std::int32_t>(std::floor(std::sqrt(static_cast<double>(m_instances.size()))));
    for (;;) {
        columns *= 2;
        rows *= 2;
        if (b < 2)
            break;
        b /= 2;
    }
}

// u and v hold a position inside the cell on entry and the atlas position on return. For k = 5, 4
// columns and cells of 0.25, both grow by 0.25.
void MeshInstanceBatch::GetAtlasCell(std::int32_t k, float w, float h, float& u, float& v) const
{
    std::int32_t columns = 1, rows = 1;
    GetAtlasGrid(columns, rows);
    u = static_cast<float>(k % columns) * w + u;
    v = static_cast<float>(k / columns) * h + v;
}

} // namespace RHX
