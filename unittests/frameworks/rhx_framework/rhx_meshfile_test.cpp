// Mesh and Bezier mesh files: the writer's bytes read back by the engine's
// readers, the geometry filled from them with joints looked up in a node
// tree, and each malformed file refused with a reason.

#include <rhx/rhx_mesh3.h>
#include <rhx/rhx_meshfile.h>
#include <rhx_meshwriter.h>
#include <rhx/rhx_node.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds small mesh records in memory, turns them into file bytes and checks what the parsers and
// the geometry fill make of them. The usual path is record, SerializeMeshFile, Parse into a fresh
// record, then FillGeometry into a Mesh3. The two triangle builders feed the mesh tests, and the
// refusal tests overwrite or shorten valid bytes so that the parser gets as far as the check being
// tried. Bezier patches follow the same path through their own record type and functions.
RHX::MeshFileRecord StaticTriangle()
{
    RHX::MeshFileRecord r;
    r.indices = {0, 1, 2};
    r.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    r.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    r.tangents = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    r.texcoords0 = {{0, 0}, {1, 0}, {0, 1}};
    r.texcoords1 = {{0.5f, 0.5f}, {1, 1}, {0.25f, 0}};
    return r;
}

// Vertex 0 with joints a (0.75) and b (0.25), vertex 1 with b, vertex 2
// with a name that no node carries.
RHX::MeshFileRecord SkinnedTriangle()
{
    RHX::MeshFileRecord r = StaticTriangle();
    r.texcoords1.clear();
    r.skinned = true;
    r.jointNames = {"a", "b", "ghost"};
    r.influenceCounts = {2, 1, 1};
    // Four joint slots per vertex: vertex v owns entries 4 * v to 4 * v + 3, and influenceCounts
    // tells how many of them count. Vertex 1 has count 1, so of its entries 1, 0, 0, 0 the first
    // names joint b and the zeros are filler.
    r.influenceJoints = {0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    // Vertex 2 has a total weight of 0.5, so a fill that scaled weights up to a sum of 1 would be
    // noticed.
    r.weights = {{0.75f, 0.25f, 0, 0}, {1, 0, 0, 0}, {0.5f, 0, 0, 0}};
    return r;
}

// root -> a, b.
struct Skeleton {
    // Must stay declared before a and b: members are initialised in declaration order, and both
    // children take the address of root.
    RHX::Node root{"root", RHX::NODE, nullptr, nullptr};
    RHX::Node* a = new RHX::Node("a", RHX::NODE, &root, nullptr);
    RHX::Node* b = new RHX::Node("b", RHX::NODE, &root, nullptr);
};

bool Parse(const std::vector<unsigned char>& bytes, RHX::MeshFileRecord& r, std::string& error)
{
    return RHX::ParseMeshFile(bytes.data(), bytes.size(), r, error);
}

// Copies v in the host's byte order over four existing bytes. There is no bounds check, so at + 4
// must not exceed the size.
void PutU32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t v)
{
    std::memcpy(bytes.data() + at, &v, 4);
}

} // namespace

TEST(RhxMeshFile, StaticMeshIs174BytesAndReadsBackIntoTheGeometry)
{
    const std::vector<unsigned char> bytes = RHX::SerializeMeshFile(StaticTriangle());
    // 8 bytes for the two counts, 3 * 2 for the indices, 3 * 44 for positions, normals, tangents
    // and first texture set (12 + 12 + 12 + 8 per vertex), 4 for the skinned flag and 3 * 8 for
    // the second texture set: 174.
    ASSERT_EQ(174u, bytes.size());

    RHX::MeshFileRecord r;
    std::string error;
    ASSERT_TRUE(Parse(bytes, r, error)) << error;
    RHX::Mesh3 g("meshes/tri");
    // With no joints to look up, a static record is filled without a node tree.
    ASSERT_TRUE(RHX::FillGeometry(r, nullptr, 32, g, error)) << error;
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2}), g.m_indices[0]);
    ASSERT_EQ(3u, g.m_vertexVectors[0].size());
    EXPECT_EQ(1.0f, g.m_vertexVectors[0][1].x);
    EXPECT_EQ(1.0f, g.m_vertexVectors[1][2].z);
    EXPECT_EQ(1.0f, g.m_vertexVectors[2][0].x);
    EXPECT_EQ(1.0f, g.m_texcoords[0][2].y);
    EXPECT_EQ(0.25f, g.m_texcoords[1][2].x);
    EXPECT_TRUE(g.m_jointIndices.empty());
    EXPECT_TRUE(g.m_joints.empty());
}

TEST(RhxMeshFile, SkinnedVerticesFillTheirSlotsAndJointsComeInFirstUseOrder)
{
    const std::vector<unsigned char> bytes = RHX::SerializeMeshFile(SkinnedTriangle());
    RHX::MeshFileRecord r;
    std::string error;
    ASSERT_TRUE(Parse(bytes, r, error)) << error;
    // Writing the parsed record again must give identical bytes, which shows that the parser keeps
    // all that the writer stores, joint order included.
    EXPECT_EQ(bytes, RHX::SerializeMeshFile(r));

    Skeleton s;
    RHX::Mesh3 g("meshes/skin");
    ASSERT_TRUE(RHX::FillGeometry(r, &s.root, 32, g, error)) << error;
    // a, b, then one null joint for the name found nowhere.
    EXPECT_EQ((std::vector<RHX::Node*>{s.a, s.b, nullptr}), g.m_joints);
    // The numbers are positions in m_joints. The unknown name keeps a slot of its own, number 2,
    // so the numbering does not shift when a node is absent.
    EXPECT_EQ((std::vector<std::uint8_t>{0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}), g.m_jointIndices);
    // Two influences leave weights 2 and 3 at 0.
    EXPECT_EQ(0.75f, g.m_jointWeights[0].x);
    EXPECT_EQ(0.25f, g.m_jointWeights[0].y);
    EXPECT_EQ(0.0f, g.m_jointWeights[0].z);
    EXPECT_EQ(0.0f, g.m_jointWeights[0].w);
    EXPECT_EQ(0.5f, g.m_jointWeights[2].x);
    // A skinned file has no second texture set; the geometry's is sized.
    EXPECT_EQ(3u, g.m_texcoords[1].size());

    // A second load gives the same list, whatever the node addresses.
    RHX::Mesh3 again("meshes/skin");
    ASSERT_TRUE(RHX::FillGeometry(r, &s.root, 32, again, error));
    EXPECT_EQ(g.m_joints, again.m_joints);
    EXPECT_EQ(g.m_jointIndices, again.m_jointIndices);
}

TEST(RhxMeshFile, SkinnedGeometryNeedsARootAndFitsTheJointLimit)
{
    RHX::MeshFileRecord r = SkinnedTriangle();
    std::string error;
    RHX::Mesh3 g("meshes/skin");
    EXPECT_FALSE(RHX::FillGeometry(r, nullptr, 32, g, error));
    EXPECT_NE(std::string::npos, error.find("root")) << error;
    // The missing root is noticed before any position is stored, so the geometry stays empty.
    EXPECT_TRUE(g.m_vertexVectors[0].empty());

    // 33 distinct joints, all present in the tree.
    RHX::Node root("root", RHX::NODE, nullptr, nullptr);
    r.jointNames.clear();
    r.influenceCounts.assign(3, 0);
    r.influenceJoints.assign(12, 0);
    for (int j = 0; j < 33; ++j) {
        r.jointNames.push_back("j" + std::to_string(j));
        new RHX::Node(r.jointNames.back(), RHX::NODE, &root, nullptr);
    }
    for (int v = 0; v < 3; ++v)
        r.influenceCounts[v] = 4;
    for (int k = 0; k < 12; ++k)
        r.influenceJoints[k] = static_cast<std::uint8_t>(k);
    // Entries 0 to 10 name joints 0 to 10 and the last names joint 32, which makes 12 distinct
    // joints, one of them numbered past the limit of 32.
    r.influenceJoints[11] = 32;
    std::vector<unsigned char> bytes = RHX::SerializeMeshFile(r);
    // The record is read back over itself, so the joints the fill sees are those the file named,
    // not the 33 listed above.
    ASSERT_TRUE(Parse(bytes, r, error)) << error;
    // The file names only 12 of them: within 32.
    EXPECT_TRUE(RHX::FillGeometry(r, &root, 32, g, error)) << error;
    // The limit is inclusive and counts joints in use: 12 fit within 32 but not within 11.
    EXPECT_FALSE(RHX::FillGeometry(r, &root, 11, g, error));
    EXPECT_NE(std::string::npos, error.find("more than 11 joints")) << error;
}

TEST(RhxMeshFile, MalformedFilesAreRefusedWithAReason)
{
    const std::vector<unsigned char> good = RHX::SerializeMeshFile(SkinnedTriangle());
    // Offsets follow the layout of the three-vertex file: the indices start after the two counts,
    // the skinned flag at 8 + 6 + 132 = 146, and the influence count of vertex 0 at 150.
    const std::size_t indicesAt = 8, skinnedAt = 8 + 6 + 3 * 44, firstInfluence = skinnedAt + 4;
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"counts cut short", {1, 0, 0, 0, 3}, "two counts"});
    {
        Case c{"index past the vertices", good, "index 0 names vertex 3 of 3"};
        // Sets the first 16-bit index to 3, low byte first. With three vertices the last valid
        // index is 2.
        c.bytes[indicesAt] = 3;
        c.bytes[indicesAt + 1] = 0;
        cases.push_back(c);
    }
    {
        Case c{"too many vertices", good, "above 65536"};
        // One more than 16-bit indices can address, since they end at 65535.
        PutU32(c.bytes, 0, 65537);
        cases.push_back(c);
    }
    {
        Case c{"index count past the end", good, "index count"};
        // At two bytes an index this asks for 4294967294 bytes, so the count has to be checked
        // against the file size before anything is read or reserved.
        PutU32(c.bytes, 4, 0x7fffffff);
        cases.push_back(c);
    }
    {
        Case c{"vertex arrays past the end", good, "exceeds the file"};
        // Below the vertex limit on purpose, so that the size check is what refuses it: 60000 * 44
        // bytes are far more than the file has.
        PutU32(c.bytes, 0, 60000);
        cases.push_back(c);
    }
    {
        Case c{"five influences", good, "5 influences"};
        // One more than the four joint slots and four weights that a vertex has.
        PutU32(c.bytes, firstInfluence, 5);
        cases.push_back(c);
    }
    {
        Case c{"joint name past the end", good, "runs past the end"};
        // The length of the first joint name directly follows the influence count.
        PutU32(c.bytes, firstInfluence + 4, 1000);
        cases.push_back(c);
    }
    {
        Case c{"second texture set cut short", RHX::SerializeMeshFile(StaticTriangle()),
               "second texture set"};
        c.bytes.resize(c.bytes.size() - 1);
        cases.push_back(c);
    }
    {
        Case c{"influences cut short", good, "ends"};
        c.bytes.resize(c.bytes.size() - 2);
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RHX::MeshFileRecord r;
        std::string error;
        EXPECT_FALSE(Parse(c.bytes, r, error));
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        // After a refusal the caller finds an empty record, even where the fault lies behind
        // arrays that were intact.
        EXPECT_TRUE(r.positions.empty() && r.indices.empty() && r.jointNames.empty());
    }
}

TEST(RhxMeshFile, EveryShortenedFileIsRefused)
{
    for (const RHX::MeshFileRecord& record : {StaticTriangle(), SkinnedTriangle()}) {
        const std::vector<unsigned char> bytes = RHX::SerializeMeshFile(record);
        // Stops one byte short of the full size, so the cuts fall inside every field and on every
        // boundary between fields.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            RHX::MeshFileRecord r;
            std::string error;
            EXPECT_FALSE(RHX::ParseMeshFile(bytes.data(), size, r, error)) << size;
        }
    }
}

TEST(RhxMeshFile, BezierPatchHasPrimitiveSize16AndTwoEqualIndexLists)
{
    RHX::BezierFileRecord patch;
    for (int i = 0; i < 16; ++i) {
        // Indices run from 15 down to 0, so a reader that numbered the control points itself would
        // not pass.
        patch.indices.push_back(static_cast<std::uint16_t>(15 - i));
        patch.controlPoints.emplace_back(float(i % 4), float(i / 4), 0.0f);
    }
    const std::vector<unsigned char> bytes = RHX::SerializeBezierMeshFile(patch);
    // Two counts, 16 indices of two bytes and 16 control points of three floats: 232 bytes.
    EXPECT_EQ(8u + 32u + 16u * 12u, bytes.size());

    RHX::BezierFileRecord r;
    std::string error;
    ASSERT_TRUE(RHX::ParseBezierMeshFile(bytes.data(), bytes.size(), r, error)) << error;
    RHX::Mesh3 g("bezier_meshes/patch");
    RHX::FillGeometry(r, g);
    EXPECT_EQ(16, g.m_primitiveSize);
    EXPECT_EQ(patch.indices, g.m_indices[0]);
    EXPECT_EQ(g.m_indices[0], g.m_indices[1]);
    // Control point 15 was built with x = 15 % 4 = 3.
    EXPECT_EQ(3.0f, g.m_vertexVectors[0][15].x);

    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(RHX::ParseBezierMeshFile(bytes.data(), size, r, error)) << size;
    std::vector<unsigned char> bad = bytes;
    // The first index was 15, stored low byte first, so changing this one byte makes it 16.
    bad[8] = 16; // index 16 of 16 control points
    EXPECT_FALSE(RHX::ParseBezierMeshFile(bad.data(), bad.size(), r, error));
    EXPECT_NE(std::string::npos, error.find("names vertex 16")) << error;
}
