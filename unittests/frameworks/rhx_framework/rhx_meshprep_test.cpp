// Geometry preparation: the vertex-cache order (score tables, renumbering,
// unused vertices, the valence limit, fewer cache misses on a shuffled grid)
// and the split of skinned geometry by joint budget.

#include "rhx_test_support.h"

#include <rhx/rhx_mesh3.h>
#include <rhx/rhx_node.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Misses of a FIFO cache of 8 vertices.
int Misses(const std::vector<std::uint16_t>& indices)
{
    // A hit does not move its vertex, so the oldest entry leaves first however recently it was
    // used. Adding before removing lets the cache reach nine entries for a moment and settle at
    // eight.
    std::deque<std::uint16_t> cache;
    int misses = 0;
    for (std::uint16_t i : indices) {
        if (std::find(cache.begin(), cache.end(), i) != cache.end())
            continue;
        ++misses;
        cache.push_back(i);
        if (cache.size() > 8)
            cache.pop_front();
    }
    return misses;
}

using PlainFactory = rhxtest::PlainMeshFactory;

} // namespace

TEST(RhxVertexCache, ScoreTables)
{
    std::uint16_t positions[32], boosts[32];
    RHX::VertexCacheScoreTables(positions, boosts);
    // Positions 0 and 2 score the same and lower than position 3, and from there the score falls
    // again. The vertices of the triangle just emitted are thus not favoured over slightly older
    // ones.
    EXPECT_EQ(5460, positions[0]);
    EXPECT_EQ(5460, positions[2]);
    EXPECT_EQ(7281, positions[3]);
    EXPECT_GT(positions[3], positions[4]);
    // Entry 4 is half of entry 1, 14562 / 2 = 7281, so a vertex with few uses left gets the larger
    // boost and is finished off sooner.
    EXPECT_EQ(14562, boosts[1]);
    EXPECT_EQ(7281, boosts[4]);
}

TEST(RhxVertexCache, RenumbersInOrderOfFirstUseAndPutsUnusedVerticesLast)
{
    RHX::Mesh3 g("one");
    for (int i = 0; i < 9; ++i) {
        g.m_vertexVectors[0].emplace_back(float(i), 0.0f, 0.0f);
        g.m_texcoords[0].emplace_back(float(i), 1.0f);
        g.m_jointWeights.emplace_back(float(i), 0.0f, 0.0f, 0.0f);
        // Joint slots carry 10 * vertex + slot, so a value tells both where it came from and
        // whether the four slots moved together.
        for (int k = 0; k < 4; ++k)
            g.m_jointIndices.push_back(static_cast<std::uint8_t>(10 * i + k));
    }
    // A single triangle leaves no choice of order, so what is seen is the renumbering alone: 5
    // becomes 0, 2 becomes 1 and 7 becomes 2.
    g.m_indices[0] = {5, 2, 7};
    g.m_indices[1] = {1, 2, 3};
    g.OptimizeForVertexCache();
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2}), g.m_indices[0]);
    // The second index list is left exactly as it was; the renumbering applies to the first list.
    EXPECT_EQ((std::vector<std::uint16_t>{1, 2, 3}), g.m_indices[1]);
    ASSERT_EQ(9u, g.m_vertexVectors[0].size());
    EXPECT_EQ(5.0f, g.m_vertexVectors[0][0].x);
    EXPECT_EQ(2.0f, g.m_vertexVectors[0][1].x);
    EXPECT_EQ(7.0f, g.m_texcoords[0][2].x);
    // Old vertex 7 is now vertex 2, so its slots 70 to 73 are found at 4 * 2 = 8 up to 11.
    EXPECT_EQ(70, g.m_jointIndices[8]);
    EXPECT_EQ(73, g.m_jointIndices[11]);
    // Vertex 8 lies beyond the largest index; 0, 1, 3, 4, 6 are unused:
    // everything from position 3 on holds default values.
    for (std::size_t k = 3; k < 9; ++k) {
        EXPECT_EQ(0.0f, g.m_vertexVectors[0][k].x);
        EXPECT_EQ(0.0f, g.m_texcoords[0][k].y);
        // A default weight vector has w = 1, while the source vertices had w = 0, so this tells a
        // default from a copied vertex.
        EXPECT_EQ(1.0f, g.m_jointWeights[k].w);
        EXPECT_EQ(0, g.m_jointIndices[4 * k]);
    }
}

TEST(RhxVertexCache, ShuffledGridGetsFewerMisses)
{
    RHX::Mesh3 g("grid");
    rhxtest::Grid(g, 21);
    std::vector<std::array<std::uint16_t, 3>> triangles;
    for (std::size_t i = 0; i < g.m_indices[0].size(); i += 3)
        triangles.push_back({g.m_indices[0][i], g.m_indices[0][i + 1], g.m_indices[0][i + 2]});
    // The fixed seed gives the same shuffle on each run with a given standard library;
    // std::shuffle may order differently under another one.
    std::mt19937 random(7);
    std::shuffle(triangles.begin(), triangles.end(), random);
    g.m_indices[0].clear();
    for (const auto& t : triangles)
        g.m_indices[0].insert(g.m_indices[0].end(), t.begin(), t.end());
    // Optimising renumbers the vertices, so the old positions must be kept to look up the old
    // triangles afterwards.
    const std::vector<RHX::Vector3D> before = g.m_vertexVectors[0];
    const int missesBefore = Misses(g.m_indices[0]);

    g.OptimizeForVertexCache();
    // The misses must drop to less than half, not merely drop.
    EXPECT_LT(Misses(g.m_indices[0]) * 2, missesBefore);
    // The same triangles, over the same positions.
    std::multiset<std::vector<float>> a, b;
    for (const auto& t : triangles) {
        std::vector<float> key;
        for (std::uint16_t i : t)
            key.insert(key.end(), {before[i].x, before[i].y});
        // A triangle's key is the x and y of its corners in order, so vertex numbers play no part
        // but a changed corner order would show. A multiset also notices a triangle that was lost
        // or doubled.
        a.insert(key);
    }
    for (std::size_t i = 0; i < g.m_indices[0].size(); i += 3) {
        std::vector<float> key;
        for (int k = 0; k < 3; ++k) {
            const RHX::Vector3D& p = g.m_vertexVectors[0][g.m_indices[0][i + k]];
            key.insert(key.end(), {p.x, p.y});
        }
        b.insert(key);
    }
    EXPECT_EQ(a, b);
}

TEST(RhxVertexCache, AVertexWithA256thUseLeavesTheGeometry)
{
    RHX::Mesh3 g("fan");
    g.m_vertexVectors[0].resize(300);
    // Each triangle uses vertex 0 once, which gives it 128 uses here and leaves the other vertices
    // with one or two.
    for (std::uint16_t i = 1; i <= 128; ++i)
        g.m_indices[0].insert(g.m_indices[0].end(), {0, i, static_cast<std::uint16_t>(i + 1)});
    g.m_indices[0].insert(g.m_indices[0].end(), {0, 200, 201}); // 129 uses: fine
    const std::vector<std::uint16_t> small = g.m_indices[0];
    g.OptimizeForVertexCache();
    // The list names 132 distinct vertices, so after renumbering all indices lie below 132. The
    // 200 and 201 cannot survive, whatever order is chosen.
    EXPECT_NE(small, g.m_indices[0]);

    RHX::Mesh3 h("fan");
    h.m_vertexVectors[0].resize(300);
    // Now vertex 0 has 256 uses, and the index list must come back untouched rather than partly
    // reordered.
    for (std::uint16_t i = 1; i <= 256; ++i)
        h.m_indices[0].insert(h.m_indices[0].end(), {0, i, static_cast<std::uint16_t>(i + 1)});
    const std::vector<std::uint16_t> big = h.m_indices[0];
    h.OptimizeForVertexCache();
    EXPECT_EQ(big, h.m_indices[0]);

    std::vector<std::int32_t> in(big.begin(), big.end()), out;
    EXPECT_FALSE(RHX::ComputeVertexCacheOrder(in.data(), 256, 300, out));
    // Dropping the last triangle brings vertex 0 to 255 uses, the highest count that is accepted.
    in.resize(255 * 3);
    EXPECT_TRUE(RHX::ComputeVertexCacheOrder(in.data(), 255, 300, out));
    EXPECT_EQ(255u * 3, out.size());
}

TEST(RhxJointSplit, BudgetSixteenPiecesKeepTheirJointsInRange)
{
    rhxtest::EngineFolders folders;
    std::vector<std::unique_ptr<RHX::Node>> nodes;
    RHX::Mesh3 g("actors/skinned.mesh");
    for (int j = 0; j < 20; ++j) {
        // The nodes have no parent, so the test owns each of them, and they outlive the pieces
        // that point to them.
        nodes.emplace_back(new RHX::Node("joint" + std::to_string(j), RHX::NODE, nullptr, nullptr));
        g.m_joints.push_back(nodes.back().get());
    }
    // Ten triangles, each over four joints (groups of four out of twenty),
    // one vertex per corner; position x carries the vertex's first joint.
    for (int t = 0; t < 10; ++t) {
        // Gives the groups 0, 2, 4, 1, 3 and then the same again, so triangles that share joints
        // are not neighbours in the index list.
        const int group = (t * 7) % 5;
        for (int c = 0; c < 3; ++c) {
            const auto v = static_cast<std::uint16_t>(g.m_vertexVectors[0].size());
            g.m_vertexVectors[0].emplace_back(float(4 * group + c), float(t), 0.0f);
            g.m_vertexVectors[1].emplace_back(0.0f, 0.0f, 1.0f);
            g.m_texcoords[0].emplace_back(0.0f, 0.0f);
            // Corners 0 and 1 have weight 0 in slot 3, and corner 2 uses all four slots. Together
            // the three corners still use the four joints of their group.
            g.m_jointWeights.emplace_back(0.4f, 0.3f, 0.2f, c == 2 ? 0.1f : 0.0f);
            // The slots are rotated by the corner: in group 2, corner 1 gets joints 9, 10, 11, 8.
            // Slot 0 is therefore 4 * group + c, the same number as position x.
            for (int k = 0; k < 4; ++k)
                g.m_jointIndices.push_back(static_cast<std::uint8_t>(4 * group + (c + k) % 4));
            g.m_indices[0].push_back(v);
        }
    }
    PlainFactory factory;
    std::vector<RHX::Mesh3*> out;
    g.SplitByJointLimit(factory, out, 16);
    // The caller owns the pieces, and declaring this after the factory destroys them before it.
    std::vector<std::unique_ptr<RHX::Mesh3>> owned(out.begin(), out.end());
    // Five groups of four joints need 20 places and a piece has 16, so one piece cannot hold them
    // all. The exact number is left open.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ("actors/skinned.mesh_0_joints_16", out[0]->m_name);
    EXPECT_EQ("actors/skinned.mesh_1_joints_16", out[1]->m_name);
    std::size_t triangles = 0;
    for (const RHX::Mesh3* piece : out) {
        SCOPED_TRACE(piece->m_name);
        EXPECT_LE(piece->m_joints.size(), 16u);
        EXPECT_FALSE(piece->m_indices[1].empty()); // level of detail prepared
        EXPECT_TRUE(RHX::File::Exists(piece->m_name + ".lod"));
        triangles += piece->m_indices[0].size() / 3;
        for (std::size_t v = 0; v < piece->m_vertexVectors[0].size(); ++v) {
            const float weights[4] = {piece->m_jointWeights[v].x, piece->m_jointWeights[v].y,
                                      piece->m_jointWeights[v].z, piece->m_jointWeights[v].w};
            // Slot 0 names the joint that position x records.
            const std::uint8_t slot0 = piece->m_jointIndices[4 * v];
            ASSERT_LT(slot0, piece->m_joints.size());
            // Compares nodes, not numbers: the slot is an index into the piece's own joint list,
            // while position x is an index into the source's.
            EXPECT_EQ(g.m_joints[static_cast<int>(piece->m_vertexVectors[0][v].x)], piece->m_joints[slot0]);
            for (int k = 0; k < 4; ++k) {
                // Slots of weight 0 are not renumbered, so their numbers may lie outside the
                // piece's joint list.
                if (weights[k] > 0.0f) {
                    EXPECT_LT(piece->m_jointIndices[4 * v + k], piece->m_joints.size());
                }
            }
        }
    }
    // Over all pieces no triangle is lost or stored twice.
    EXPECT_EQ(10u, triangles);
}

TEST(RhxJointSplit, ATriangleOverTheBudgetIsInNoPiece)
{
    rhxtest::EngineFolders folders;
    RHX::Mesh3 g("wide");
    for (int v = 0; v < 6; ++v) {
        g.m_vertexVectors[0].emplace_back(float(v), float(v % 2), 0.0f);
        g.m_jointWeights.emplace_back(1.0f, 0.0f, 0.0f, 0.0f);
        // Vertices 0 to 2 use joints 0, 1 and 2, and vertices 3 to 5 use joint 0. Slots 1 to 3
        // name joint 9 at weight 0, a number that is easy to recognise in the result.
        g.m_jointIndices.insert(g.m_jointIndices.end(), {static_cast<std::uint8_t>(v < 3 ? v : 0), 9, 9, 9});
    }
    g.m_indices[0] = {0, 1, 2, 3, 4, 5}; // three joints, then joint 0 alone
    PlainFactory factory;
    std::vector<RHX::Mesh3*> out;
    g.SplitByJointLimit(factory, out, 2);
    std::vector<std::unique_ptr<RHX::Mesh3>> owned(out.begin(), out.end());
    // The first triangle leaves an empty piece 0 behind, which takes the
    // second one.
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ("wide_0_joints_2", out[0]->m_name);
    // The three vertices of the refused triangle are not copied either.
    EXPECT_EQ(3u, out[0]->m_vertexVectors[0].size());
    // Slots of weight 0 keep the source joint number.
    EXPECT_EQ(0, out[0]->m_jointIndices[0]);
    EXPECT_EQ(9, out[0]->m_jointIndices[1]);
}
