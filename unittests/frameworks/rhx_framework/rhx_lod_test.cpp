// Level of detail: the simplifier's collapse rules on small meshes, the
// threshold's strictness, and the ".lod" cache files in a temporary data
// folder: used whatever the threshold, written once, damaged ones replaced.

#include "rhx_test_support.h"

#include <rhx/rhx_lod.h>
#include <rhx/rhx_mesh3.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A square of four vertices around a centre vertex 4, four triangles.
void Fan(RHX::Mesh3& g)
{
    // The outer edges each belong to a single triangle and form the border; vertex 4 is the only
    // one inside and therefore the only candidate for removal.
    g.m_vertexVectors[0] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0}};
    g.m_indices[0] = {4, 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0};
}

std::string ReadAll(const std::string& path)
{
    // Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that
    // cannot be opened yields an empty string, which fails the comparisons below.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a cache file image: a 4-byte count, then 2 bytes for each index, in the machine's byte
// order. The count is passed separately so that a test can make it disagree with the list.
std::string Cache(std::uint32_t count, std::vector<std::uint16_t> indices)
{
    std::string bytes(4, '\0');
    std::memcpy(&bytes[0], &count, 4);
    for (std::uint16_t i : indices)
        bytes.append(reinterpret_cast<const char*>(&i), 2);
    return bytes;
}

} // namespace

// The centre lies in the plane of its neighbours, so removing it changes no shape, while the eight
// border vertices must stay. An outline of eight vertices needs 8 - 2 = 6 triangles, hence 18
// indices.
TEST(RhxLod, FlatGridLosesItsCentreOnly)
{
    rhxtest::EngineFolders folders;
    RHX::Mesh3 g("grid.mesh");
    rhxtest::Grid(g, 3);
    RHX::PrepareLOD(g, 100);
    ASSERT_EQ(18u, g.m_indices[1].size());
    std::set<std::uint16_t> used(g.m_indices[1].begin(), g.m_indices[1].end());
    EXPECT_EQ((std::set<std::uint16_t>{0, 1, 2, 3, 5, 6, 7, 8}), used);
    // The cache holds the same list.
    EXPECT_EQ(Cache(18, g.m_indices[1]), ReadAll(folders.data() + "grid.mesh.lod"));
}

// Triangles that repeat an index are dropped even when nothing collapses: "zero" loses 4, 1, 1 and
// "point" loses 0, 0, 1. The test is on indices and not on area, since "point" keeps 0, 1, 2 with
// all three corners in one place.
TEST(RhxLod, BorderOnlyMeshesAndThresholdZeroStayAsTheyAre)
{
    rhxtest::EngineFolders folders;
    struct Case {
        const char* name;
        std::vector<RHX::Vector3D> positions;
        std::vector<std::uint16_t> indices, expected;
        float threshold;
    } const cases[] = {
        {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, {0, 1, 2}, 100},
        {"quad", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}, {0, 1, 2, 0, 2, 3}, 100},
        {"zero",
         {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 0}},
         {4, 0, 1, 4, 1, 1, 4, 2, 3, 4, 3, 0},
         {4, 0, 1, 4, 2, 3, 4, 3, 0},
         0},
        // All positions coincide: nothing can be measured.
        {"point", {{2, 2, 2}, {2, 2, 2}, {2, 2, 2}}, {0, 1, 2, 0, 0, 1}, {0, 1, 2}, 100},
        {"empty", {}, {}, {}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RHX::Mesh3 g(c.name);
        g.m_vertexVectors[0] = c.positions;
        g.m_indices[0] = c.indices;
        RHX::PrepareLOD(g, c.threshold);
        EXPECT_EQ(c.expected, g.m_indices[1]);
        // The cache is written even when nothing was simplified; for "empty" it is just a count of
        // 0.
        EXPECT_EQ(Cache(c.expected.size(), c.expected), ReadAll(folders.data() + c.name + ".lod"));
    }
}

TEST(RhxLod, ACostEqualToTheThresholdIsNotCollapsed)
{
    // A grid whose centre is raised: collapsing the centre costs something.
    RHX::Mesh3 g("raised");
    rhxtest::Grid(g, 3);
    g.m_vertexVectors[0][4].z = 0.5f;
    const auto count = static_cast<std::int32_t>(g.m_indices[0].size());
    // Only built and never simplified, to read the cheapest cost from the front of the heap. The
    // loop below confirms that no other edge costs less.
    LOD2::Simplifier probe(count, g.m_indices[0].data(), 9, g.m_vertexVectors[0].data());
    ASSERT_FALSE(probe.m_heap.empty());
    const float cost = probe.m_heap[0]->cost;
    ASSERT_GT(cost, 0.0f);
    for (const LOD2::Edge* e : probe.m_heap)
        EXPECT_GE(e->cost, cost);

    std::vector<std::uint16_t> out;
    LOD2::Simplifier same(count, g.m_indices[0].data(), 9, g.m_vertexVectors[0].data());
    // Only a cost strictly below the threshold collapses, so passing the cheapest cost itself must
    // leave the list unchanged.
    same.Simplify(cost);
    same.GetIndices(out);
    EXPECT_EQ(g.m_indices[0], out);
    LOD2::Simplifier above(count, g.m_indices[0].data(), 9, g.m_vertexVectors[0].data());
    // The next representable float above the cost is the smallest change that lets the centre go.
    // A new Simplifier keeps this run independent of the one before.
    above.Simplify(std::nextafter(cost, 1e30f));
    // The same vector is passed again and ends with 18 entries, so GetIndices replaces its
    // contents and does not append.
    above.GetIndices(out);
    EXPECT_EQ(18u, out.size());
}

TEST(RhxLod, FourTrianglesToTwoWriteSixteenBytes)
{
    rhxtest::EngineFolders folders;
    RHX::Mesh3 g("models/fan");
    Fan(g);
    RHX::PrepareLOD(g, 100);
    EXPECT_EQ(6u, g.m_indices[1].size());
    // Each index is narrowed to one character, which is lossless here because no vertex number
    // exceeds 4. Finding no character 4 means that the centre is gone.
    EXPECT_EQ(std::string::npos, std::string(g.m_indices[1].begin(), g.m_indices[1].end()).find('\4'));
    // 4 bytes of count and 6 indices of 2 bytes each: 4 + 12 = 16.
    EXPECT_EQ(16u, ReadAll(folders.data() + "models/fan.lod").size());
}

TEST(RhxLod, CacheIsUsedWhateverItsThresholdUnlessDamaged)
{
    rhxtest::EngineFolders folders;
    folders.dir().write("data/models/fan.lod", Cache(3, {3, 2, 1}));
    RHX::Mesh3 g("models/fan");
    Fan(g);
    // Threshold 0 would leave all 12 indices, so the list 3, 2, 1 can only have come from the
    // file.
    RHX::PrepareLOD(g, 0.0f);
    EXPECT_EQ((std::vector<std::uint16_t>{3, 2, 1}), g.m_indices[1]);

    // Each entry breaks one rule of the format: whole triangles, as many indices as the count
    // says, indices below the vertex count of 5, and a full 4-byte count. The last string needs
    // its explicit length because the literal contains a zero byte.
    struct Case {
        const char* what;
        std::string bytes;
    } const cases[] = {
        {"count not a multiple of 3", Cache(4, {0, 1, 2, 3})},
        {"count beyond the file", Cache(6, {0, 1, 2})},
        {"missing vertex", Cache(3, {0, 1, 5})},
        {"short count", std::string("\3\0", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folders.dir().write("data/models/fan.lod", c.bytes);
        RHX::Mesh3 h("models/fan");
        Fan(h);
        RHX::PrepareLOD(h, 100);
        // The damaged list is discarded, the mesh is simplified again from its 4 triangles to 2,
        // and the file is overwritten with the new result.
        EXPECT_EQ(6u, h.m_indices[1].size());
        EXPECT_EQ(Cache(6, h.m_indices[1]), ReadAll(folders.data() + "models/fan.lod"));
    }
}
