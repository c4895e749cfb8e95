// Geometry, boxes and mesh nodes: defaults, the skinning tables and what the
// test program gathers from them, the built-in shapes, world bounds and
// instance batches.

#include "rhx_alloc_count.h"

#include <rhx/rhx_mesh.h>
#include <rhx/rhx_mesh3.h>
#include <rhx/rhx_node.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Builds a pure translation. With row vectors the offset lies in elements 12, 13 and 14, which the
// joint checks below index directly.
RHX::Matrix4x4 Translation(float x, float y, float z)
{
    RHX::Matrix4x4 m;
    m.Translate(RHX::Vector3D(x, y, z));
    return m;
}

// Compares without a tolerance, which suits matrices that were left at or set to identity and not
// computed.
bool IsIdentity(const RHX::Matrix4x4& m)
{
    const RHX::Matrix4x4 identity;
    for (int i = 0; i < 16; ++i) {
        if (m[i] != identity[i])
            return false;
    }
    return true;
}

} // namespace

TEST(RhxMesh3, NewGeometryDefaults)
{
    RHX::Mesh3 g("common/particle");
    EXPECT_EQ("common/particle", g.m_name);
    // The creator already counts as one user of the geometry.
    EXPECT_EQ(1, g.m_refCount);
    EXPECT_EQ(3, g.m_primitiveSize);
    EXPECT_EQ(RHX::Vector3D(1, 1, 1).x, g.m_textureScale.x);
    EXPECT_EQ(1.0f, g.m_textureScale.z);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(g.m_texcoords[i].empty());
        EXPECT_TRUE(g.m_vertexVectors[i].empty());
    }
    EXPECT_TRUE(g.m_indices[0].empty() && g.m_indices[1].empty() && g.m_joints.empty());
    EXPECT_TRUE(g.m_jointWeights.empty() && g.m_jointIndices.empty());
    for (const RHX::Matrix4x4& m : g.m_jointMatrices)
        EXPECT_TRUE(IsIdentity(m));
    // A joint takes twelve floats here, three rows of four. The rows start at zero although the
    // matrices start as identity, so they are not usable before an update.
    for (int i = 0; i < RHX::Mesh3::kMaxJoints * 12; ++i) {
        EXPECT_EQ(0.0f, g.m_currentJointRows[i]);
        EXPECT_EQ(0.0f, g.m_previousJointRows[i]);
    }
}

TEST(RhxMesh3, JointTablesFollowTheJointNodes)
{
    RHX::Mesh3 g("skinned");
    std::vector<float> out;
    g.UpdateJointMatrices();
    g.AppendJointMatrices(out);
    // The whole table is appended whatever the number of joints: 512 floats are 32 matrices of 16.
    // Element 511 is the last diagonal entry of the last matrix.
    ASSERT_EQ(512u, out.size());
    EXPECT_EQ(1.0f, out[0]);
    EXPECT_EQ(1.0f, out[511]);
    EXPECT_EQ(0.0f, out[12]);

    RHX::Node j0("j0", RHX::NODE, nullptr, nullptr);
    RHX::Node j2("j2", RHX::NODE, nullptr, nullptr);
    // The current and the previous world matrix get different offsets, so a mix-up of the two row
    // tables would show.
    j0.m_worldMatrix = Translation(1, 2, 3);
    j0.m_prevWorldMatrix = Translation(4, 5, 6);
    j2.m_baseMatrix = Translation(-1, 0, 0);
    j2.m_worldMatrix = Translation(0, 0, 7);
    g.m_joints = {&j0, nullptr, &j2};

    std::vector<float> matrices;
    // The room is reserved before the allocations are counted, so appending 512 floats has no need
    // to grow the vector.
    matrices.reserve(512);
    const std::size_t allocations = rhxtest::AllocationCount();
    g.UpdateJointMatrices();
    g.AppendJointMatrices(matrices);
    EXPECT_EQ(allocations, rhxtest::AllocationCount());

    const std::vector<float> rows0(g.m_currentJointRows, g.m_currentJointRows + 12);
    // The rows are the transposed matrix without its constant last column: the x offset, element
    // 12 of the matrix, becomes the fourth value of the first row.
    EXPECT_EQ((std::vector<float>{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}), rows0);
    const std::vector<float> prev0(g.m_previousJointRows, g.m_previousJointRows + 12);
    EXPECT_EQ((std::vector<float>{1, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6}), prev0);
    // The null joint keeps its entries; the third is base times world.
    EXPECT_TRUE(IsIdentity(g.m_jointMatrices[1]));
    // Entry 12 + 3 is the x offset of joint 1, the null one, still zero from construction.
    EXPECT_EQ(0.0f, g.m_currentJointRows[12 + 3]);
    // Joint 2 starts at float 24. Its base offset (-1, 0, 0) followed by the world offset (0, 0,
    // 7) gives (-1, 0, 7), with x at 24 + 3 and z at 24 + 11.
    EXPECT_EQ(-1.0f, g.m_currentJointRows[24 + 3]);
    EXPECT_EQ(7.0f, g.m_currentJointRows[24 + 11]);
    EXPECT_EQ(-1.0f, matrices[2 * 16 + 12]);
    EXPECT_EQ(7.0f, matrices[2 * 16 + 14]);
}

TEST(RhxMesh3, SkinDataIndicesAddTheBase)
{
    RHX::Mesh3 g("skinned");
    g.m_jointWeights = {{0.5f, 0.25f, 0.125f, 0.125f}, {1, 0, 0, 0}};
    // Four indices belong to each vertex, matching the four weights.
    g.m_jointIndices = {0, 1, 2, 3, 3, 2, 1, 0};
    std::vector<float> weights;
    std::vector<std::int32_t> indices;
    g.AppendSkinData(64, weights, indices);
    EXPECT_TRUE(weights.empty() && indices.empty()); // no normals

    g.m_vertexVectors[1].assign(2, RHX::Vector3D(0, 1, 0));
    // Values already in the vectors must survive, since the data is appended behind them.
    weights = {9};
    indices = {-5};
    g.AppendSkinData(64, weights, indices);
    EXPECT_EQ((std::vector<float>{9, 0.5f, 0.25f, 0.125f, 0.125f, 1, 0, 0, 0}), weights);
    // The base is added to each index of the geometry, so 3 becomes 67; the -5 that was there
    // before is not shifted.
    EXPECT_EQ((std::vector<std::int32_t>{-5, 64, 65, 66, 67, 67, 66, 65, 64}), indices);
    indices.clear();
    // A negative base is added like any other: 0 + -2 stays -2 and is not clamped.
    g.AppendSkinData(-2, weights, indices);
    EXPECT_EQ(-2, indices[0]);
}

TEST(RhxMesh3, BuiltInShapes)
{
    RHX::Mesh3 quad("q");
    // The arguments are the x range, the y range and z, so corner 2 is (3, 4). The first texture
    // set has y = 1 at corner 0, and the second set runs from -1 to 1.
    quad.BuildQuad(-1, 3, -2, 4, 0.5f);
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}), quad.m_indices[0]);
    EXPECT_EQ(3.0f, quad.m_vertexVectors[0][2].x);
    EXPECT_EQ(4.0f, quad.m_vertexVectors[0][2].y);
    EXPECT_EQ(0.5f, quad.m_vertexVectors[0][3].z);
    EXPECT_EQ(1.0f, quad.m_texcoords[0][0].y);
    EXPECT_EQ(-1.0f, quad.m_texcoords[1][3].x);

    RHX::Mesh3 particles("common/particle");
    // Each particle takes four vertices and six indices. Its four corners carry the particle's
    // number in x and z, so the last quad holds 99 and its last index is 99 * 4 + 3 = 399.
    particles.BuildParticleQuads(100);
    ASSERT_EQ(400u, particles.m_vertexVectors[0].size());
    ASSERT_EQ(600u, particles.m_indices[0].size());
    EXPECT_EQ(400u, particles.m_texcoords[1].size());
    for (int c = 396; c < 400; ++c) {
        EXPECT_EQ(99.0f, particles.m_vertexVectors[0][c].x);
        EXPECT_EQ(99.0f, particles.m_vertexVectors[0][c].z);
    }
    EXPECT_EQ(399, particles.m_indices[0].back());
    RHX::Mesh3 many("many");
    // 20000 quads would need 80000 vertices, more than 16-bit indices can address. The last index
    // is expected at 65535, where 16384 quads end.
    many.BuildParticleQuads(20000);
    EXPECT_EQ(65535, many.m_indices[0].back());

    RHX::Mesh3 flare("common/lensflare");
    flare.BuildLensFlare();
    // Twenty vertices and thirty indices make five quads, each at its own z, from 0 for the first
    // to 1.1 for the last.
    ASSERT_EQ(20u, flare.m_vertexVectors[0].size());
    ASSERT_EQ(30u, flare.m_indices[0].size());
    EXPECT_FLOAT_EQ(-1.0f, flare.m_vertexVectors[0][0].x);
    EXPECT_FLOAT_EQ(-0.05f, flare.m_vertexVectors[0][0].y);
    EXPECT_FLOAT_EQ(1.0f, flare.m_vertexVectors[0][3].x);
    EXPECT_FLOAT_EQ(0.05f, flare.m_vertexVectors[0][3].y);
    EXPECT_EQ(0.0f, flare.m_vertexVectors[0][0].z);
    EXPECT_FLOAT_EQ(1.1f, flare.m_vertexVectors[0][19].z);
    // The corners are stored in strip order, so the second triangle is 18, 17, 19, unlike
    // BuildQuad with its 0, 2, 3.
    EXPECT_EQ((std::vector<std::uint16_t>{16, 17, 18, 18, 17, 19}),
              std::vector<std::uint16_t>(flare.m_indices[0].end() - 6, flare.m_indices[0].end()));

    RHX::Mesh3 spark("common/spark");
    spark.BuildSpark();
    EXPECT_EQ(8u, spark.m_vertexVectors[0].size());
    EXPECT_EQ(12u, spark.m_indices[0].size());
    EXPECT_TRUE(spark.m_texcoords[0].empty());
}

TEST(RhxMesh3, TangentsSkinningAndGeneratedShapes)
{
    RHX::Mesh3 g("t");
    g.m_vertexVectors[0] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g.m_vertexVectors[1].assign(3, RHX::Vector3D(0, 0, 1));
    // Texture coordinates on one line: d = 0 is replaced by 1.
    g.m_texcoords[0] = {{0, 0}, {1, 1}, {2, 2}};
    g.m_indices[0] = {0, 1, 2};
    g.GenerateTangents();
    ASSERT_EQ(3u, g.m_vertexVectors[2].size());
    for (const RHX::Vector3D& t : g.m_vertexVectors[2]) {
        EXPECT_NEAR(1.0f, t.Length(), 1e-6f);
        // The normals point along z, so a tangent has to lie in the xy plane, even for these
        // coordinates.
        EXPECT_NEAR(0.0f, t.z, 1e-6f);
    }

    RHX::Node a("a", RHX::NODE, nullptr, nullptr), b("b", RHX::NODE, nullptr, nullptr);
    a.m_worldMatrix = Translation(2, 0, 0);
    b.m_worldMatrix = Translation(0, 4, 0);
    g.m_joints = {&a, &b};
    // Two joints share each vertex equally. Vertex 1 at (1, 0, 0) goes to (3, 0, 0) with a and to
    // (1, 4, 0) with b, and the mean is (2, 2, 0).
    g.m_jointWeights.assign(3, RHX::Vector4D(0.5f, 0.5f, 0, 0));
    g.m_jointIndices = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    // Skinning reads the joint matrices, so they have to be brought up to date from the nodes
    // first.
    g.UpdateJointMatrices();
    std::vector<RHX::Vector3D> skinned, normals;
    g.SkinPositions(skinned);
    g.SkinNormals(normals);
    ASSERT_EQ(3u, skinned.size());
    EXPECT_FLOAT_EQ(2.0f, skinned[1].x);
    EXPECT_FLOAT_EQ(2.0f, skinned[1].y);
    // Translations must not reach the normals: the joints move the positions while z stays 1.
    EXPECT_FLOAT_EQ(1.0f, normals[0].z);

    // Positions, coordinates and weights go, but the joint indices (three vertices of four) and
    // the triangle indices stay.
    g.ClearVertexData();
    EXPECT_TRUE(g.m_vertexVectors[0].empty() && g.m_texcoords[0].empty() && g.m_jointWeights.empty());
    EXPECT_EQ(12u, g.m_jointIndices.size());
    EXPECT_EQ(3u, g.m_indices[0].size());

    // A sphere of 8 by 4 has 9 * 5 = 45 vertices, one column more than its segments, and 8 * 4 * 6
    // = 192 indices. A cone of 8 by 3 has 9 * 3 + 2 = 29 vertices, with two fans of 8 * 3 indices
    // and two bands of 8 * 6 between them. With a single ring there is no band: 15 + 15 = 30.
    struct Case {
        bool sphere;
        int a, b;
        std::size_t vertices, indices;
    } const cases[] = {{true, 8, 4, 45, 192}, {false, 8, 3, 29, 24 + 96 + 24}, {false, 5, 1, 8, 30}};
    for (const Case& c : cases) {
        std::vector<RHX::Vector3D> positions;
        std::vector<RHX::Vector2D> uv;
        std::vector<std::uint16_t> indices;
        if (c.sphere)
            RHX::GenerateSphere(positions, uv, indices, c.a, c.b);
        else
            RHX::GenerateCone(positions, uv, indices, c.a, c.b);
        EXPECT_EQ(c.vertices, positions.size());
        EXPECT_EQ(c.vertices, uv.size());
        EXPECT_EQ(c.indices, indices.size());
        for (std::uint16_t i : indices)
            EXPECT_LT(i, positions.size());
        for (const RHX::Vector3D& p : positions)
            EXPECT_LE(p.Length(), 1.0f + 1e-5f);
    }
}

TEST(RhxAABB, MergeContainAndExtents)
{
    RHX::AABB box;
    EXPECT_TRUE(box.IsEmpty());
    // One point makes the box non-empty although it has no size.
    box.Merge(RHX::Vector3D(1, 2, 3));
    EXPECT_FALSE(box.IsEmpty());
    EXPECT_EQ(1.0f, box.GetMinimum().x);
    EXPECT_EQ(3.0f, box.GetMaximum().z);
    EXPECT_EQ(box.GetMinimum().y, box.GetMaximum().y);
    // The test is strict, so even the single point that forms the box is not inside it.
    for (const RHX::Vector3D& p : {RHX::Vector3D(1, 2, 3), RHX::Vector3D(0, 0, 0), RHX::Vector3D(1.5f, 2, 3)})
        EXPECT_FALSE(box.ContainsStrict(p));

    RHX::AABB other;
    other.Merge(RHX::Vector3D(-1, 5, 3));
    box.Merge(other);
    EXPECT_EQ(-1.0f, box.GetMinimum().x);
    EXPECT_EQ(5.0f, box.GetMaximum().y);
    EXPECT_TRUE(box.ContainsStrict({0, 3, 3}) == false); // z is flat
    // The box is now -1..1 in x, 0..5 in y and 3..4 in z. A point with x = 1 lies on a face and
    // still counts as outside.
    box.Merge(RHX::Vector3D(0, 0, 4));
    EXPECT_TRUE(box.ContainsStrict({0, 3, 3.5f}));
    EXPECT_FALSE(box.ContainsStrict({1, 3, 3.5f}));

    RHX::Vector3D h, c;
    box.GetHalfExtentAndCenter(h, c);
    EXPECT_EQ(1.0f, h.x);
    EXPECT_EQ(3.5f, c.z);
    // The margin is added before the scaling: (-1 - 1) * 2 = -4 and (1 + 1) * 2 = 4.
    RHX::AABB::Expand(box, {1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(-4.0f, box.GetMinimum().x);
    EXPECT_EQ(4.0f, box.GetMaximum().x);
    box.Reset();
    EXPECT_TRUE(box.IsEmpty());
    // An empty box has the largest float as its minimum, so the first merged point replaces it.
    EXPECT_EQ(3.4028235e38f, box.GetMinimum().z);
}

TEST(RhxMesh, WorldBoundsOfAFlatQuad)
{
    RHX::Mesh3 g("room/floor");
    g.m_vertexVectors[0] = {{-1, 0, -2}, {1, 0, -2}, {1, 0, 2}, {-1, 0, 2}};
    RHX::Mesh node("floor", nullptr, nullptr);
    node.m_meshes[0] = node.m_mesh = &g;
    node.m_worldMatrix = Translation(0, 5, 0);
    // A flat box is widened by 0.01 to each side, 4.99 to 5.01 around y = 5. The second pass shows
    // that the widening does not add up from call to call.
    for (int pass = 0; pass < 2; ++pass) {
        node.UpdateWorldBounds();
        EXPECT_FLOAT_EQ(4.99f, node.m_box.GetMinimum().y);
        EXPECT_FLOAT_EQ(5.01f, node.m_box.GetMaximum().y);
        EXPECT_EQ(-2.0f, node.m_box.GetMinimum().z);
        EXPECT_EQ(1.0f, node.m_box.GetMaximum().x);
        EXPECT_EQ(5.0f, node.m_centre.y);
        EXPECT_EQ(0.0f, node.m_centre.x);
    }

    RHX::Mesh3 empty("empty");
    node.m_mesh = &empty;
    // With no vertices the old bounds must be dropped. The centre becomes 0 and is not worked out
    // from the huge limits of an empty box.
    node.UpdateWorldBounds();
    EXPECT_TRUE(node.m_box.IsEmpty());
    EXPECT_EQ(0.0f, node.m_centre.y);
    EXPECT_TRUE(std::isfinite(node.m_box.GetMinimum().x));
}

TEST(RhxMesh, DefaultsMaterialsAndWorldVectors)
{
    RHX::Mesh node;
    EXPECT_EQ("", node.GetName());
    EXPECT_EQ(nullptr, node.m_parent);
    EXPECT_EQ(RHX::MESH, node.GetType());
    EXPECT_TRUE(node.m_box.IsEmpty());
    EXPECT_EQ(nullptr, node.m_mesh);

    // Materials are only pointed to here; two addresses stand for them.
    int a = 0, b = 0;
    // These pointers are only stored and compared. Reading through them would be invalid, so
    // nothing called here may look into a material.
    auto* first = reinterpret_cast<RHX::Material*>(&a);
    auto* second = reinterpret_cast<RHX::Material*>(&b);
    node.SetMaterials(first, second);
    EXPECT_EQ(first, node.m_material);
    node.SelectMaterial(1);
    EXPECT_EQ(second, node.m_material);
    node.SelectMaterial(0);
    EXPECT_EQ(first, node.m_material);

    RHX::Mesh3 g("g");
    g.m_vertexVectors[0] = {{1, 0, 0}};
    g.m_vertexVectors[1] = {{1, 0, 0}};
    node.m_mesh = &g;
    node.m_worldMatrix = Translation(0, 0, 9);
    // The rotation acts before the translation already in the matrix, so (1, 0, 0) turns to (0, 1,
    // 0) and then gets z = 9. The normal takes only the rotation and keeps z = 0.
    node.m_worldMatrix.Rotate(90, {0, 0, 1}, false);
    std::vector<RHX::Vector3D> positions, normals;
    node.GetWorldPositions(positions);
    node.GetWorldNormals(normals);
    EXPECT_NEAR(1.0f, positions[0].y, 1e-6f);
    EXPECT_EQ(9.0f, positions[0].z);
    EXPECT_NEAR(1.0f, normals[0].y, 1e-6f);
    EXPECT_EQ(0.0f, normals[0].z);
}

TEST(RhxMeshInstanceBatch, MergesInstancesIntoAtlasCells)
{
    auto* g = new RHX::Mesh3("shared");
    g->BuildQuad(0, 1, 0, 1, 0);
    auto* master = new RHX::Mesh("master", nullptr, nullptr);
    master->m_mesh = g;
    RHX::Mesh i0("i0", nullptr, nullptr), i1("i1", nullptr, nullptr);
    i1.m_worldMatrix = Translation(10, 0, 0);
    RHX::MeshInstanceBatch batch(master, {&i0, &i1});
    std::int32_t columns = 0, rows = 0;
    batch.GetAtlasGrid(columns, rows);
    EXPECT_EQ(2, columns);
    ASSERT_TRUE(batch.Build());

    // The shared geometry itself is rewritten: two copies of four vertices, each in the world
    // position of its instance. The indices of copy 1 are raised by 4.
    ASSERT_EQ(8u, g->m_vertexVectors[0].size());
    EXPECT_EQ(10.0f, g->m_vertexVectors[0][4].x);
    EXPECT_EQ(0.0f, g->m_vertexVectors[0][0].x);
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}), g->m_indices[0]);
    // Each instance remembers where its indices begin, so the second starts after the six of the
    // first.
    EXPECT_EQ(6, i1.m_batchIndexOffsets[0]);
    EXPECT_EQ(1, i1.m_batchNumber);
    // Second texture set: copy 1 lies in cell (1, 0) of the 2 x 2 atlas.
    EXPECT_EQ(-0.5f, g->m_texcoords[1][0].x); // copy 0: (-1 + 0) / 2
    EXPECT_EQ(-0.5f, g->m_texcoords[1][0].y);
    EXPECT_EQ(0.0f, g->m_texcoords[1][4].x); // copy 1: (-1 + 1) / 2
    EXPECT_EQ(-0.5f, g->m_texcoords[1][4].y);
    EXPECT_EQ(1.0f, g->m_texcoords[1][6].x); // (1 + 1) / 2

    batch.m_visibleInstances = {&i1};
    // There is one flag for each instance. The indices of a hidden instance become 0, which makes
    // triangles without area, so the list keeps its length and the offsets stay valid.
    batch.m_currentFlags = {0, 1};
    batch.UpdateVisibleIndices();
    EXPECT_TRUE(batch.IsChanged());
    EXPECT_EQ((std::vector<std::uint16_t>{0, 0, 0, 0, 0, 0, 4, 5, 6, 4, 6, 7}), batch.m_visibleIndices[0]);
    batch.m_currentFlags = {0, 1};
    batch.UpdateVisibleIndices();
    // The same flags as in the last update mean that there is nothing new to pass on.
    EXPECT_FALSE(batch.IsChanged());

    float u = 0.5f, v = 0.25f;
    // Cell 3 of the 2 x 2 grid is column 1, row 1. Its origin (0.5, 0.5) is added to the given
    // coordinates, making 0.5 + 0.5 = 1 and 0.25 + 0.5 = 0.75.
    batch.GetAtlasCell(3, 0.5f, 0.5f, u, v);
    EXPECT_EQ(1.0f, u);
    EXPECT_EQ(0.75f, v);
    // The batch is still alive here, so nothing in its destruction may use the geometry.
    delete g;
}

TEST(RhxMeshInstanceBatch, AtlasGridAndOversizedMerges)
{
    // The grid is the smallest power of two, from 2 up, whose square is greater than the number of
    // instances: 3 fit 2 x 2, but 4 already need 4 x 4, and 64 need 16 x 16.
    struct Case {
        std::size_t instances;
        std::int32_t grid;
    } const cases[] = {{1, 2}, {3, 2}, {4, 4}, {15, 4}, {16, 8}, {63, 8}, {64, 16}};
    for (const Case& c : cases) {
        // Null entries and a null master are enough, because the grid depends only on the number
        // of instances.
        std::vector<RHX::Mesh*> instances(c.instances, nullptr);
        RHX::MeshInstanceBatch batch(nullptr, instances);
        std::int32_t columns = 0, rows = 0;
        batch.GetAtlasGrid(columns, rows);
        EXPECT_EQ(c.grid, columns) << c.instances;
        EXPECT_EQ(c.grid, rows);
    }

    RHX::Mesh3 g("big");
    // Two copies would make 80000 vertices, past the 65536 that 16-bit indices reach. Build must
    // refuse and leave the geometry as it was.
    g.m_vertexVectors[0].assign(40000, RHX::Vector3D());
    auto* master = new RHX::Mesh;
    master->m_mesh = &g;
    RHX::Mesh a, b;
    RHX::MeshInstanceBatch batch(master, {&a, &b});
    EXPECT_FALSE(batch.Build());
    EXPECT_EQ(40000u, g.m_vertexVectors[0].size());
}
